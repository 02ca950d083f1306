#pragma once
// The module routines of the concepts and parameters: KEL11 ("Dodizo" >
// "Conceptos" and the start-up toolbar's first button) opens the screen
// "Conceptos", KEL12 ("Dodizo" > "Edición de Tablas") the list "Parametrización
// de Tablas"; the direct opener "TABCO" opens the assessment sheet in the
// editor window. Each opens its screen modally and returns when it closes.
#include "core/dispatch.h"

namespace catalog::ui {

void registerModules(core::Dispatcher& dispatcher);

}  // namespace catalog::ui
