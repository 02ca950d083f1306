#pragma once
// The print of the liquidations paid with advances `anticipopagaliq`
// ("Impresión Liquidaciones pagadas"): for one establishment, each advance
// row ("AT") of the working year or the year before issued within the
// working year, paired with the declared-base rows of the same year and issue
// date; the amounts of the liquidation's voucher per tax year in TMPCAMPOS
// (the instalments of one concept added), one TmpFactura row per pair, and
// the layout REPORTS\malvoraliq previewed over TmpFactura.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "reports/informe.h"

namespace reports {

namespace anticipos {
inline constexpr std::string_view kPantalla = "anticipopagaliq";
inline constexpr std::string_view kCaption = "Impresión Liquidaciones pagadas";
inline constexpr std::string_view kLayout = "REPORTS\\malvoraliq";
inline constexpr std::string_view kTabla = "TMPCAMPOS";
inline constexpr std::string_view kFactura = "TmpFactura";
inline constexpr std::string_view kSinMatricula = "Debe Digitar Una Matricula Valida";
inline constexpr std::string_view kSinAnticipos =
    "Esta Matricula NO tiene Anticipos en los Movimientos";
// A concept the print needs that is not in ICCONCEP, and a missing or empty
// ICANTIC: the code or table follows.
inline constexpr std::string_view kFaltaConcepto =
    "Falta en la tabla de conceptos (ICCONCEP) el concepto ";
inline constexpr std::string_view kFaltaFactor =
    "Debe Crear o Llenar El Concepto del Anticipo (ANTIC) Con Su Respectivo Factor: tabla ";
}  // namespace anticipos

// What a print builds: TMPCAMPOS and TmpFactura, or the stop message that
// says why nothing was built.
struct Anticipos {
    Resultado tmpcampos;
    Resultado factura;
    std::string error;
};
storage::Result<Anticipos> calcularAnticipos(const std::filesystem::path& dataFolder,
                                             std::string_view matricula, int anioTrabajo,
                                             int liqredondeo);

class ImpresionAnticipos {
public:
    explicit ImpresionAnticipos(core::Context& ctx);
    // Takes the hold on TMPCAMPOS and TmpFactura and sets F4DE "FICHASLIQ";
    // false, after a stop box, when another workstation holds them.
    bool abrir();
    std::string matricula;  // the box KELF41
    // "Imprimir": builds both tables and previews the layout over
    // TmpFactura. `antes` and `despues` run around the preview (the screen
    // hides and shows again). false when a stop box said why not.
    bool imprimir(const std::function<void()>& antes = {},
                  const std::function<void()>& despues = {});

private:
    core::Context& m_ctx;
    Retencion m_hold, m_holdFactura;
};

}  // namespace reports
