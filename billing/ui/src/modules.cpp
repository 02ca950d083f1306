#include "billing/ui/modules.h"

#include <QApplication>
#include <memory>

#include "billing/ui/correcciones_form.h"
#include "billing/ui/facturacion_form.h"
#include "billing/ui/facturacion_general_form.h"
#include "core/lookups/targets.h"

namespace billing::ui {

void registerModules(core::Dispatcher& dispatcher) {
    // The screen's lookups write through the program's targets; a context
    // without them (a test harness) gets targets of the screen's own.
    auto own = std::make_shared<core::lookups::Targets>();
    dispatcher.registerModule("KEL31", [own](core::Context& ctx) {
        core::lookups::Targets& targets = ctx.targets ? *ctx.targets : *own;
        FacturacionForm form(ctx, targets, QApplication::activeWindow());
        if (!form.load()) return;
        form.exec();
    });
    dispatcher.registerModule("KEL37", [own](core::Context& ctx) {
        core::lookups::Targets& targets = ctx.targets ? *ctx.targets : *own;
        CorreccionesForm form(ctx, targets, QApplication::activeWindow());
        if (!form.load()) return;
        form.exec();
    });
    // General billing: no menu bar or toolbar button names it.
    dispatcher.registerModule("KEL32", [own](core::Context& ctx) {
        core::lookups::Targets& targets = ctx.targets ? *ctx.targets : *own;
        FacturacionGeneralForm form(ctx, targets, QApplication::activeWindow());
        form.exec();
    });
}

}  // namespace billing::ui
