#include "payments/ui/modules.h"

#include <QApplication>
#include <memory>

#include "core/lookups/targets.h"
#include "core/settings.h"
#include "payments/ui/pagos_form.h"

namespace payments::ui {

void registerModules(core::Dispatcher& dispatcher) {
    // The screen's lookups write through the program's targets; a context
    // without them (a test harness) gets targets of the screen's own.
    auto own = std::make_shared<core::lookups::Targets>();
    for (const char* codigo : {"KEL34", "KEL35", "KEL36"}) {
        dispatcher.registerModule(codigo, [own](core::Context& ctx) {
            core::lookups::Targets& targets = ctx.targets ? *ctx.targets : *own;
            PagosForm form(ctx, targets, QApplication::activeWindow());
            if (!form.load(ctx.session.text(core::settings::kModulo))) return;
            form.exec();
        });
    }
}

}  // namespace payments::ui
