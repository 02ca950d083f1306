#pragma once
// The "Informes" > "Otros Informes" bars of the spreadsheet reports:
// "Informe de Cartera" (frmcartera), "Informe del Censo por
// Establecimientos" (frmcenso) and "Informe de Rentas" (frmrentas), each
// opening its screen modally.
// "Paz y Salvo" (frmpazsalvo) and the parameters' "Consecutivo Paz y Salvo"
// (frmconsesalvo) open their screens modeless.
#include "core/dispatch.h"

namespace reports::ui {

void registerModules(core::Dispatcher& dispatcher);

}  // namespace reports::ui
