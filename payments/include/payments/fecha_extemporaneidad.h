#pragma once
// The promise-date dialog `FRMFECEXT` ("Fecha para pago por
// Extemporaneidad") without widgets: the date by which the establishment
// named by `xmatricula` commits to pay its late-filing penalty, written into
// ICMAE.fechaextem. The payment posting empties it again.
#include <filesystem>
#include <string_view>

#include "core/ports/dialogs.h"
#include "core/session.h"
#include "expr/value.h"

namespace payments {

namespace textos_fecha_extem {
inline constexpr std::string_view kCaption = "Fecha para pago por Extemporaneidad";
inline constexpr std::string_view kVencido =
    "Se ha vencido el plazo para el cobro de la Sanción por Extemporaneidad";
inline constexpr std::string_view kDefina = "Defina una fecha de compromiso de pago";
inline constexpr std::string_view kEtiqueta = "Fecha de pago :";
inline constexpr std::string_view kFechaVacia = "Debe digitar la fecha de compromiso de pago";
}  // namespace textos_fecha_extem

class FechaExtemporaneidad {
public:
    FechaExtemporaneidad(core::Session& session, core::Dialogs& dialogs);
    // Leaving the date box: a text that is no date is refused with `error`,
    // the reason the box's parsing gives; an empty date with kFechaVacia
    // (false, the box keeps the focus).
    bool salirDeFecha(const expr::Date& fecha, std::string_view error = {});
    // "Aceptar": writes the date for `xmatricula`; false when refused or the
    // table could not be written (said already).
    bool aceptar(const expr::Date& fecha, std::string_view error = {});

private:
    core::Session& m_session;
    core::Dialogs& m_dialogs;
};

}  // namespace payments
