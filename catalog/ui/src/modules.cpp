#include "catalog/ui/modules.h"

#include <QApplication>
#include <memory>

#include "catalog/ui/conceptos_form.h"
#include "catalog/ui/tablas_form.h"
#include "core/lookups/targets.h"

namespace catalog::ui {

void registerModules(core::Dispatcher& dispatcher) {
    // The lookups write through the program's targets; a context without
    // them (a test harness) gets targets of its own.
    auto own = std::make_shared<core::lookups::Targets>();
    dispatcher.registerModule("KEL11", [own](core::Context& ctx) {
        ConceptosForm form(ctx, ctx.targets ? *ctx.targets : *own, QApplication::activeWindow());
        if (form.load()) form.exec();
    });
    dispatcher.registerModule("KEL12", [own](core::Context& ctx) {
        TablasForm form(ctx, ctx.targets ? *ctx.targets : *own, QApplication::activeWindow());
        if (form.load()) form.exec();
    });
    dispatcher.registerDirect("TABCO", [own](core::Context& ctx) {
        openSheet(ctx, ctx.targets ? *ctx.targets : *own, QApplication::activeWindow());
    });
}

}  // namespace catalog::ui
