#pragma once
// The users subsystem in the running program: the login that start-up runs
// when users exist, the users screen KEL15 ("Dodizo" > "Claves de Acceso"),
// and the user's flags applied to the main window's bars and buttons.
#include "catalog/users.h"
#include "core/context.h"
#include "core/dispatch.h"

namespace core::ui {
class MainWindow;
}

namespace catalog::ui {

// The login "Autorizacion" over the active window (none at start-up): true
// after a successful login, whose flags `access` then holds and the main
// window, when it exists, shows.
bool runLogin(core::Context& ctx, Access& access);

// Disables the bars and toolbar buttons the logged-in user may not use.
void applyAccess(core::ui::MainWindow& window, const Access& access);

// KEL15: the users screen, modal. Once a first user has been added there,
// closing the screen leads to the login; without a successful one the
// program ends.
void registerUsersModules(core::Dispatcher& dispatcher, Access& access);

}  // namespace catalog::ui
