#pragma once
// The census report `frmcenso` ("Informe del Censo por Establecimientos"):
// the establishments registered by "Año Hasta :", either listed with their
// dates ("Detalle.XLS") or summed per year with the running number of open
// establishments (`Resumen`, "Resumen.XLS").
//
// An establishment registered by "Año Hasta :" and inactivated after it is
// open at that year: listed in the detail with its stored dates, counted in
// the summary under its registration year and under no inactivation year.
// An empty date counts as year 0. "Año Desde :" and the account range take
// part in no selection (the year only in the check of the range).
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/ports/dialogs.h"
#include "core/ports/process_runner.h"
#include "core/session.h"
#include "reports/informe.h"

namespace reports {

namespace censo {
inline constexpr std::string_view kPantalla = "frmcenso";
inline constexpr std::string_view kCaption = "Informe del Censo por Establecimientos";
inline constexpr std::string_view kArchivoDetalle = "Detalle.XLS";
inline constexpr std::string_view kTablaResumen = "Resumen";
inline constexpr std::string_view kArchivoResumen = "Resumen.XLS";
}  // namespace censo

// The detail: one row per establishment of the census, ordered by
// registration code and registration date.
storage::Result<Resultado> calcularCensoDetalle(const std::filesystem::path& dataFolder,
                                                int anioHasta);
// The summary: one row per year with registrations or inactivations, in
// order of year: `Año`, the running `Total`, `Inscritos`, `Inactivos`.
storage::Result<Resultado> calcularCensoResumen(const std::filesystem::path& dataFolder,
                                                int anioHasta);

// The headers: captions, green fill and bold over the captioned cells,
// fitted widths.
core::xls::Sheet estiloCensoDetalle();
core::xls::Sheet estiloCensoResumen();

class InformeCenso : public PantallaRango {
public:
    enum Tipo { kDetallado = 1, kResumido = 2 };

    InformeCenso(core::Session& session, core::Dialogs& dialogs, core::ProcessRunner& runner);

    // Takes the hold on `Resumen` and the two files; false, after a stop
    // box, when another workstation has it.
    bool abrir();

    Rango& rango() override { return m_rango; }
    const Rango& rango() const { return m_rango; }
    int tipo() const override { return m_tipo; }
    void elegirTipo(int tipo) override { m_tipo = tipo == kResumido ? kResumido : kDetallado; }

    // "Aceptar": checks the years, writes the chosen report, says where, and
    // offers the file. True when the file was written.
    bool aceptar() override;

    // The spreadsheet program the file is offered to (found on the PATH when
    // not set).
    void setPrograma(std::filesystem::path p) { m_programa = std::move(p); }

private:
    std::optional<std::filesystem::path> m_programa;
    core::Session& m_session;
    core::Dialogs& m_dialogs;
    core::ProcessRunner& m_runner;
    std::filesystem::path m_folder;
    Rango m_rango;
    int m_tipo = kDetallado;
    Retencion m_hold;
};

}  // namespace reports
