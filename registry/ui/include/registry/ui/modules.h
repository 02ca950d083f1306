#pragma once
// The module routines of the register: KEL21 ("Fichas" > "Establecimientos"
// and the start-up toolbar's second button) opens the screen
// "Establecimientos" modally and returns when it closes.
#include "core/dispatch.h"

namespace registry::ui {

void registerModules(core::Dispatcher& dispatcher);

}  // namespace registry::ui
