/*
 * Links the toolbar to the session and the dispatcher: a date becomes the working date, and a
 * button press becomes a module call or a report preview.
 */
#include "core/toolbar.h"

#include <system_error>

#include "core/menu_model.h"

namespace core {

expr::Date StartupToolbar::create() {
    expr::Date d = m_ctx.session.today();
    dateChanged(d);
    return d;
}

void StartupToolbar::dateChanged(const expr::Date& d) {
    m_ctx.session.setWorkingDate(d);
}

// Buttons count from 1; a number outside the list is ignored.
void StartupToolbar::press(int button) {
    const auto& buttons = toolbarButtons();
    if (button < 1 || static_cast<size_t>(button) > buttons.size()) return;
    const ToolbarButton& b = buttons[static_cast<size_t>(button - 1)];
    if (b.code.empty())
        pickReport();
    else
        m_dispatcher.callmodulo(b.code);
}

void StartupToolbar::pickReport() {
    std::error_code ec;
    const auto before = std::filesystem::current_path(ec);
    const std::string data = m_ctx.session.dataFolder().string();
    auto picked = m_ctx.dialogs.openFile("Reportes", data, kReportFilter);
    // Puts back the folder that was current before the dialog, provided it could be read, so the
    // preview starts from there.
    if (!ec) std::filesystem::current_path(before, ec);
    if (picked) m_dispatcher.previewReport(*picked);
}

}  // namespace core
