#include "registry/ui/modules.h"

#include <QApplication>
#include <memory>

#include "core/lookups/targets.h"
#include "registry/ui/fichas_form.h"

namespace registry::ui {

void registerModules(core::Dispatcher& dispatcher) {
    // The screens the register's lookups write into are reached through
    // these targets while the register is open.
    auto targets = std::make_shared<core::lookups::Targets>();
    dispatcher.registerModule("KEL21", [&dispatcher, targets](core::Context& ctx) {
        FichasForm form(ctx, *targets, ctx.session.dataFolder(), QApplication::activeWindow());
        if (!form.load()) return;
        form.onPreview = [&dispatcher](const std::filesystem::path& layout) {
            dispatcher.previewReport(layout.string());
        };
        form.exec();
    });
}

}  // namespace registry::ui
