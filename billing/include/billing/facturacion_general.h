#pragma once
// General billing "Facturación General" (KEL32) without widgets: every
// active establishment with stored bases of the year and no movement of
// that year, within a range of codes, is billed from its stored total base
// with the sheet rows marked to be billed, each under its own invoice and
// note numbers. The evaluation is the billing engine's, under the general
// billing policy. Each establishment is one transaction: a fault or a kill
// leaves it billed whole or not at all; nothing is handed over.
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/dialogs.h"
#include "core/session.h"
#include "expr/value.h"

namespace billing {

namespace textos_facturacion_general {
inline constexpr std::string_view kCaption = "Facturación General";
inline constexpr std::string_view kFechaIncorrecta = "Fecha incorrecta";
inline constexpr std::string_view kSinVencimientos =
    "No ha definido las fechas de vencimiento de liquidación\n"
    "Vaya a parametrización y defínalas si desea continuar ";
inline constexpr std::string_view kTituloVencimientos = "rerirezar o Zedadeze";
}  // namespace textos_facturacion_general

class FacturacionGeneral {
public:
    FacturacionGeneral(core::Session& session, core::Dialogs& dialogs);

    // "Liquidar Año:": refused with "Fecha incorrecta" below 1900 or above
    // the working year; g_periodo_fc <- year + 1.
    bool fijarAnio(std::string_view texto);
    // "Fecha de Proceso": g_fec_fc only.
    void fijarFechaProceso(const expr::Date& fecha);
    // "Código Desde:", "Código Hasta:" as the boxes hold them.
    void fijarRango(std::string_view desde, std::string_view hasta);

    // "Aceptar": the run. Returns how many establishments were billed, or
    // nullopt when it was refused or stopped (the message shown).
    std::optional<int> aceptar();

private:
    core::Session& m_session;
    core::Dialogs& m_dialogs;
    std::string m_anio, m_desde, m_hasta;
};

}  // namespace billing
