#pragma once
// The distribution of money `FRMREPORTE` ("Reporte"): the receipts ("CA"
// with "IN") issued between two dates, spread by account and tax year over
// the concepts paid with the interest and the discount of each concept, kept
// in TMPCAMPOS and written in one of six shapes as
// "DistribucionDineroRureRo.XLS" in the data folder.
//
// Interest and discount columns are the concepts' own "INT" + code and
// "DSCTO" + code, recognised by their whole names: a concept whose code
// begins with "INT" stays capital. A receipt of a concept no longer in
// ICCONCEP gets its three columns after the catalogue's, so `Total` is the
// money received.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/dialogs.h"
#include "core/session.h"
#include "expr/value.h"
#include "reports/informe.h"

namespace reports {

namespace distribucion {
inline constexpr std::string_view kPantalla = "FRMREPORTE";
inline constexpr std::string_view kCaption = "Reporte";
inline constexpr std::string_view kTabla = "TMPCAMPOS";
inline constexpr std::string_view kArchivo = "DistribucionDineroRureRo.XLS";
inline constexpr std::string_view kSinNombre = "Debe escoger el nombre del informe";
inline constexpr std::string_view kSeGenero = "Se generó el archivo tipo Excel en ";
}  // namespace distribucion

struct ParametrosDistribucion {
    enum Tipo { kDetallado = 1, kResumido };
    enum Agrupado { kMatricula = 1, kConceptos, kConceptosVigencia, kIntereses, kDescuentos };
    enum Vigencias { kActual = 1, kAnterior, kTodas };
    expr::Date desde, hasta;
    int tipo = kDetallado;
    int agrupado = kMatricula;
    int vigencias = kActual;
    int anioActual = 0;  // the computer's year
};

// The two results of a run: TMPCAMPOS (account, tax year and the three
// columns of each concept) and the sheet of the chosen shape.
struct Distribucion {
    Resultado tmpcampos;
    Resultado hoja;
};
storage::Result<Distribucion> calcularDistribucion(const std::filesystem::path& dataFolder,
                                                   const ParametrosDistribucion& p);

// The screen's logic: its controls as plain values and one method per action.
class InformeDistribucion {
public:
    InformeDistribucion(core::Session& session, core::Dialogs& dialogs);

    // Takes the hold on TMPCAMPOS for as long as the screen is open and
    // reads the definitions' names; false, after a stop box, when another
    // workstation holds it or ICDISTRI cannot be read.
    bool abrir();

    // "Nombre del Informe": a blank entry, then every non-empty name.
    const std::vector<std::string>& nombres() const { return m_nombres; }
    int nombre = 0;  // index into nombres()

    ParametrosDistribucion parametros;
    // "Agrupado Por : " becomes enabled at the first change of the kind.
    void elegirTipo(int tipo);
    bool agrupadoHabilitado() const { return m_agrupado; }

    // "Aceptar": checks, builds, writes and says where. true when written.
    bool aceptar();

private:
    core::Session& m_session;
    core::Dialogs& m_dialogs;
    std::filesystem::path m_folder;
    std::vector<std::string> m_nombres;
    bool m_agrupado = false;
    Retencion m_hold;
};

}  // namespace reports
