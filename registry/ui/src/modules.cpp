#include "registry/ui/modules.h"

#include <QApplication>
#include <memory>

#include "core/lookups/targets.h"
#include "registry/ui/fichas_form.h"

namespace registry::ui {

void registerModules(core::Dispatcher& dispatcher) {
    // The register's lookups write through the program's targets; a context
    // without them (a test harness) gets targets of the register's own.
    auto own = std::make_shared<core::lookups::Targets>();
    dispatcher.registerModule("KEL21", [&dispatcher, own](core::Context& ctx) {
        core::lookups::Targets& targets = ctx.targets ? *ctx.targets : *own;
        FichasForm form(ctx, targets, ctx.session.dataFolder(), QApplication::activeWindow());
        if (!form.load()) return;
        form.onPreview = [&dispatcher](const std::filesystem::path& layout) {
            dispatcher.previewReport(layout.string());
        };
        form.exec();
    });
}

}  // namespace registry::ui
