#pragma once
// The module routine of the billing screen: KEL31 ("Facturación Individual",
// and the toolbar's "Liquidar") opens "FACTURACIÓN" modally and returns
// when it closes; KEL32 opens "Facturación General".
#include "core/dispatch.h"

namespace billing::ui {

void registerModules(core::Dispatcher& dispatcher);

}  // namespace billing::ui
