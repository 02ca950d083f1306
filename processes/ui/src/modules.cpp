#include "processes/ui/modules.h"

#include <QApplication>

#include "processes/ui/recaudo_form.h"

namespace processes::ui {

void registerModules(core::Dispatcher& dispatcher) {
    dispatcher.registerDirect("recaudo_banco", [](core::Context& ctx) {
        abrirRecaudoBanco(ctx, QApplication::activeWindow());
    });
}

}  // namespace processes::ui
