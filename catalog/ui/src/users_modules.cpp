/*
 * Ties the login and the users screen to the main program. runLogin() runs the login dialog and
 * applies the resulting Access to the main window; the KEL15 routine runs the users screen and,
 * once a first user has been added, demands a login and quits the shell if that is not completed.
 */
#include "catalog/ui/users_modules.h"

#include <QApplication>
#include <algorithm>

#include "catalog/ui/users_forms.h"
#include "catalog/users_login.h"
#include "catalog/users_messages.h"
#include "core/ui/main_window.h"

namespace catalog::ui {

bool runLogin(core::Context& ctx, Access& access) {
    Acceso logic(ctx, access, workstationIdentity());
    LoginForm form(logic, ctx.dialogs, QApplication::activeWindow());
    if (form.exec() != QDialog::Accepted) return false;
    // The cast gives null for a missing shell or another kind of shell; the login still succeeds.
    if (auto* window = dynamic_cast<core::ui::MainWindow*>(ctx.shell)) applyAccess(*window, access);
    return true;
}

void applyAccess(core::ui::MainWindow& window, const Access& access) {
    access.applyTo(window);
    const auto denied = access.deniedToolbarButtons();
    // Sets both states, so a button denied earlier is enabled again when the new access allows it.
    for (int n = 1; n <= 4; ++n)
        if (QAction* b = window.toolbarButton(n))
            b->setEnabled(std::find(denied.begin(), denied.end(), n) == denied.end());
}

void registerUsersModules(core::Dispatcher& dispatcher, Access& access) {
    dispatcher.registerModule("KEL15", [&access](core::Context& ctx) {
        Usuarios logic(ctx);
        if (!logic.open()) return;
        {
            // The inner block destroys the form before the logic it uses is closed.
            UsersForm form(ctx, logic, QApplication::activeWindow());
            form.exec();
        }
        logic.close();
        if (!logic.firstUserAdded()) return;
        // From the first user on, nobody works without a login.
        ctx.dialogs.warn(msg::kUsuarioAgregadoTodos, msg::kTituloAtencion);
        if (!runLogin(ctx, access) && ctx.shell) ctx.shell->quit();
    });
}

}  // namespace catalog::ui
