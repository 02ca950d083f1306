#pragma once
// The process screens the menu bars open.
#include "core/dispatch.h"

namespace processes::ui {

// "Procesos" > "Reacudo Bancos" opens "recaudo_banco".
// KEL14 opens the import screen "Saldos"; KEL55 the capture "Captura de Saldos".
void registerModules(core::Dispatcher& dispatcher);

}  // namespace processes::ui
