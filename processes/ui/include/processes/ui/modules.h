#pragma once
// The process screens the menu bars open.
#include "core/dispatch.h"

namespace processes::ui {

// "Procesos" > "Reacudo Bancos" opens "recaudo_banco".
void registerModules(core::Dispatcher& dispatcher);

}  // namespace processes::ui
