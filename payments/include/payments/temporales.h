#pragma once
// The fixed-name scratch tables of a debt valuation, which reports and the
// payment screens read: temptrakel (the establishment's copy of its
// movements, with Varias_cuo), TEMPOPAGOSIC (debt rows), campoconcepic (the
// empty concept layout), TEMPOCAMPOIC (concept rows) and LASSUMASIC (year
// totals).
//
// A holder takes them for exclusive use while the screen that values debts is
// open, so that a second workstation on the same data folder gets a clear
// stop message instead of mixing rows; the destructor releases them.
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/dialogs.h"
#include "payments/valoracion.h"
#include "storage/status.h"
#include "storage/table.h"

namespace payments {

// The five tables in this order: the copy of the movements, the debt rows,
// the empty concept layout, the concept rows and the year totals.
using NombresValoracion = std::array<const char*, 5>;
inline constexpr NombresValoracion kTablasDeValoracion = {
    "temptrakel", "TEMPOPAGOSIC", "campoconcepic", "TEMPOCAMPOIC", "LASSUMASIC"};

// The layouts of TEMPOPAGOSIC and TEMPOCAMPOIC and a row of each as they
// are written, for the tables built from them (the bill's CamPago).
storage::Layout layoutDeudas();
storage::Layout layoutConceptos(const Valoracion& v);
std::vector<expr::Value> valoresDeuda(const FilaDeuda& d);
std::vector<expr::Value> valoresConceptos(const Valoracion& v, const FilaConceptos& f);

class TablasDeValoracion {
public:
    // Creates the tables that are missing and opens all of them exclusively.
    // A table held by another workstation gives the stop message naming it.
    // `nombres`: the names a screen gives them (the earlier payments form
    // keeps its copy and concept layout under names of its own).
    static storage::Result<std::unique_ptr<TablasDeValoracion>> reservar(
        const std::filesystem::path& carpeta, core::Dialogs& dialogs,
        const NombresValoracion& nombres = kTablasDeValoracion);
    ~TablasDeValoracion();

    // Replaces the rows of every table with the valuation's (a concept table
    // whose columns no longer match the sheet is made again). A failure has
    // been shown.
    storage::Status escribir(const Valoracion& v);

    // A held table by its name (any case), for the screen that reads or
    // updates its rows while it holds them; nullptr for another name.
    storage::Table* tabla(std::string_view nombre);
    const NombresValoracion& nombres() const { return m_nombres; }

private:
    TablasDeValoracion(std::filesystem::path carpeta, core::Dialogs& dialogs,
                       const NombresValoracion& nombres);
    storage::Status rehacer(size_t i, const storage::Layout& layout);

    std::filesystem::path m_carpeta;
    core::Dialogs& m_dialogs;
    NombresValoracion m_nombres;
    std::vector<std::unique_ptr<storage::Table>> m_tablas;
};

}  // namespace payments
