// vorka_app [folder [word]]: starts the treasury system on a data folder of
// the program root and runs the main window until "Salir".
#include <QApplication>
#include <QDate>

#include <filesystem>
#include <string>
#include <vector>

#include "billing/anula_ui/anula_forms.h"
#include "billing/ui/modules.h"
#include "catalog/ui/modules.h"
#include "catalog/ui/parametros_forms.h"
#include "catalog/ui/users_modules.h"
#include "catalog/users.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/install_settings.h"
#include "core/lookups/targets.h"
#include "core/messages.h"
#include "core/ports/posix_process_runner.h"
#include "core/report/engine.h"
#include "core/session.h"
#include "core/startup.h"
#include "core/ui/buttons.h"
#include "core/ui/main_window.h"
#include "core/ui/qt_dialogs.h"
#include "core/ui/report_preview.h"
#include "core/workspace.h"
#include "payments/ui/modules.h"
#include "processes/ui/especiales_form.h"
#include "processes/ui/modules.h"
#include "registry/ui/modules.h"
#include "reports/ui/modules.h"

namespace fs = std::filesystem;

// The test of the whole program compiles this file under another name.
#ifndef VORKA_APP_ENTRY
#define VORKA_APP_ENTRY main
#endif

int VORKA_APP_ENTRY(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(core::ui::kCaption);
    core::ui::installSpanish();
    core::ui::enterPressesFocusedButton();

    std::vector<std::string> words;
    for (int i = 1; i < argc && words.size() < 2; ++i) words.emplace_back(argv[i]);

    const fs::path startFolder = fs::current_path();
    // The installation settings stand in the program root beside the
    // executable; a copy in the folder the program starts in wins.
    std::optional<core::InstallSettings> install = core::InstallSettings::loadFromRoot(startFolder);
    if (!install)
        install = core::InstallSettings::loadFromRoot(
            QCoreApplication::applicationDirPath().toStdString());
    if (!install) install = core::InstallSettings{};

    core::Session session;
    session.setClock([] {
        QDate d = QDate::currentDate();
        return expr::Date::fromYmd(d.year(), d.month(), d.day()).value_or(expr::Date{});
    });
    core::ui::QtDialogs dialogs;
    core::PosixProcessRunner runner;
    core::Workspace workspace;
    core::lookups::Targets targets;  // where the lookups write the chosen codes
    core::Context ctx{session, dialogs, runner, workspace, &*install};
    ctx.targets = &targets;
    core::ui::QtReportViewer viewer(dialogs);  // the report preview
    ctx.viewer = &viewer;

    // With users stored, nobody works without a login; the user's flags then
    // gate the menu bars, the toolbar buttons and the dispatch.
    catalog::Access access;
    core::Startup startup(ctx);
    startup.setLogin([&access](core::Context& c) { return catalog::ui::runLogin(c, access); });
    if (!startup.run(words, startFolder)) return 1;

    core::Dispatcher dispatcher(ctx);
    core::registerCoreModules(dispatcher);
    core::report::registerPreview(dispatcher);
    // The subsystems register the routines of their module codes and the
    // openers of the report and process bars here as they are built.
    registry::ui::registerModules(dispatcher);
    payments::ui::registerModules(dispatcher);
    billing::ui::registerModules(dispatcher);
    catalog::ui::registerModules(dispatcher);
    catalog::ui::registerUsersModules(dispatcher, access);
    reports::ui::registerModules(dispatcher);
    processes::ui::registerModules(dispatcher);
    processes::ui::registerEspeciales(dispatcher, access);
    billing::anula_ui::registerModules(dispatcher);
    dispatcher.setGate([&](std::string_view code) { return access.gate(code, dialogs); });
    catalog::ui::registerParametrosModules(dispatcher);

    int rc = 0;
    {
        core::ui::MainWindow window(ctx, dispatcher);
        dialogs.setParent(&window);
        viewer.setParent(&window);
        ctx.shell = &window;
        catalog::ui::applyAccess(window, access);
        window.show();
        if (!window.isVisible()) {
            dialogs.stop(core::msg::kApplicationCannotRun, core::ui::kCaption);
            return 1;
        }
        rc = app.exec();
        ctx.shell = nullptr;
        dialogs.setParent(nullptr);
        viewer.setParent(nullptr);
    }
    workspace.closeAll();
    return rc;
}
