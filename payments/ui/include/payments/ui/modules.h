#pragma once
// The module routines of the payments screen: KEL34 ("Pagos"), KEL35
// ("Prescipción de Deuda") and KEL36 ("Anulación de Deuda") open the screen
// modally in the mode of their code and return when it closes.
#include "core/dispatch.h"

namespace payments::ui {

void registerModules(core::Dispatcher& dispatcher);

}  // namespace payments::ui
