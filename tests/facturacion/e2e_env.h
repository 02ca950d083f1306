/*
 * Drives the billing screens as a clerk would, from a program folder built on disk to keystrokes
 * in real widgets. SetUp runs the real startup, fixes the rounding, lets the accounting program
 * lay down its files, fills the billing tables and last registers the billing modules with the
 * dispatcher, so a test starts from there. The key helpers look up the focused widget at each
 * stroke, and whenShown queues the work for a modal window before the call that opens it. Rows
 * read back point into layouts held by the fixture and must not outlive it.
 */
#pragma once
// The end-to-end fixture of the billing screens, offscreen: a new data
// folder provisioned from the built templates, the accounting stand-in in
// the program root with its own files, the clock and the working date on
// 14/05/2026, concepts RORAZ, AVYTA, BOMBE and FORMU with their rule tables,
// a sheet with its total row, activity 101 with its tariff, establishment
// AB123 with that activity and two instalments, and the series of 2026.
// Keys are typed into the focused widget, as a clerk types them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "billing/ui/modules.h"
#include "carpeta.h"
#include "core/dispatch.h"
#include "core/install_settings.h"
#include "core/lookups/targets.h"
#include "core/ports/posix_process_runner.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/text.h"
#include "core/workspace.h"
#include "storage/table.h"
#include "test_support/fake_dialogs.h"
#include "test_support/modal.h"

namespace e2e_test {

namespace fs = std::filesystem;
using billing_test::D;
using billing_test::fechaDe;
using billing_test::Fila;
using expr::Decimal;

// A modal window's own focus widget comes first, then the application's, then the modal window
// itself. The result is null only when there is neither a focus widget nor a modal window.
inline QWidget* focused() {
    QWidget* m = QApplication::activeModalWidget();
    if (m && m->focusWidget()) return m->focusWidget();
    return QApplication::focusWidget() ? QApplication::focusWidget() : m;
}
// The target is looked up again for each character, because a keystroke may move the focus or open
// a window; the events are processed in between so that such a move has taken effect. A failed
// assert leaves this function only, and the calling test goes on.
inline void type(const QString& text) {
    for (QChar c : text) {
        QWidget* w = focused();
        ASSERT_NE(w, nullptr);
        QTest::keyClicks(w, QString(c));
        QCoreApplication::processEvents();
    }
}
inline void key(Qt::Key k, Qt::KeyboardModifiers mod = Qt::NoModifier) {
    QWidget* w = focused();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, k, mod);
    QCoreApplication::processEvents();
}
// Runs `step` on the next modal window once it is open and active.
inline void whenShown(std::function<void(QWidget*)> step, QWidget* notThis = nullptr) {
    // Call this before the action that opens the window: a modal loop holds its caller until the
    // window closes.
    test_support::onNextModal(
        [step](QWidget* w) {
            ASSERT_NE(w, nullptr);
            // Keys go to the focus widget of the active modal window, so the step waits for
            // activation. The wait's result is dropped: a timeout does not fail the test by
            // itself.
            w->activateWindow();
            (void)QTest::qWaitForWindowActive(w);
            step(w);
        },
        notThis);
}

// A visible row of a table as name -> value.
struct Row {
    // Not owned: it points into the fixture's `layouts`. Field i of the layout describes value i
    // of `rec`.
    const storage::Layout* layout;
    storage::Record rec;
    // The name matches in either case. An unknown name records a failure but returns a default
    // value, so the test runs on.
    expr::Value get(std::string_view name) const {
        for (size_t i = 0; i < layout->size(); ++i)
            if (core::text::upper((*layout)[i].name) == core::text::upper(name)) return rec[i];
        ADD_FAILURE() << "no field " << name;
        return {};
    }
    // A field that is not text also gives "", so an expected "" does not prove the field's type.
    std::string text(std::string_view name) const {
        expr::Value v = get(name);
        return v.isText() ? core::text::trimmed(v.text()) : std::string();
    }
    // A field that is not a number reads as zero.
    Decimal number(std::string_view name) const {
        expr::Value v = get(name);
        return v.isNumber() ? v.number() : Decimal();
    }
};

class FacturacionE2E : public ::testing::Test {
protected:
    // The asserts here are fatal, and gtest then skips the test body, so a test never runs on a
    // half-built folder.
    void SetUp() override {
        ASSERT_TRUE(root.hasTemplates());
        const fs::path program = root.root() / "FALMIR.EXE";
        fs::copy_file(ACCOUNTING_STANDIN, program, fs::copy_options::overwrite_existing);
        // The runner starts this copy as a process, so it needs the execute permission; `add`
        // keeps the permissions it already has.
        fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
        // Fixed before the startup runs, so that whatever asks the session for the date during it
        // gets 2026 as well.
        session.setClock([] { return fechaDe(2026, 5, 14); });
        core::Startup s(ctx);
        ASSERT_TRUE(s.run({"DATOS"}, root.root(), false));
        session.setWorkingDate(fechaDe(2026, 5, 14));
        core::settings::setRedondeo(session, 0);
        core::settings::setLiqredondeo(session, 0);
        // Drops what the startup may have shown, so a test counts only its own dialogs.
        dialogs.clear();
        ctx.targets = &targets;
        // The accounting program's own files: charts, directory, month files.
        core::ProcessResult setup =
            runner.run(program, {"SETUP", root.data().string()}, root.root(), true);
        ASSERT_EQ(setup.exitCode, 0) << setup.error;

        struct Concepto {
            const char* codigo;
            billing_test::Regla regla;
        };
        // AVYTA and BOMBE are computed on RORAZ, so they move with it; FORMU is a fixed 5000 that
        // does not depend on the tax.
        const Concepto conceptos[] = {
            {"RORAZ", {.porcentaje = "1"}},
            {"AVYTA", {.porcentaje = "0.15", .base = "RORAZ"}},
            {"BOMBE", {.porcentaje = "0.05", .base = "RORAZ"}},
            {"FORMU", {.valor = "5000"}},
        };
        int renglon = 0;
        for (const Concepto& c : conceptos) {
            root.append("ICCONCEP", {{"codcon", std::string(c.codigo)},
                                     {"descripcio", std::string("Concepto ") + c.codigo},
                                     {"cntblzar", std::string("F")},
                                     {"generar", std::string("F")}});
            billing_test::reglas(root, c.codigo, {c.regla});
            // The row's label equals its concept code, which is the word the total's formula uses.
            root.append("ICMLQPRV", {{"renglon", ++renglon},
                                     {"actividad", std::string(c.codigo)},
                                     {"codcon", std::string(c.codigo)},
                                     {"cxcvac", std::string("1305")},
                                     {"ingvac", std::string("4105")},
                                     {"cod_prc", std::string("1101")}});
        }
        // No codcon: this is a formula row, "label=expression". The counter has run through the
        // four concepts, so it is row 5.
        root.append("ICMLQPRV", {{"renglon", ++renglon},
                                 {"actividad", std::string("TOTAL=RORAZ+AVYTA+BOMBE+FORMU")}});
        // The tariff is filed under 2025, the year before the working year.
        root.append("ICACTIV", {{"periodo", std::string("2025")},
                                {"grupo", std::string("C")},
                                {"codigo", std::string("101")},
                                {"actividad", std::string("VENTA DE ALIMENTOS")},
                                {"porcentaje", D("7")}});
        root.append("ICMAE", {{"matricula", std::string("AB123")},
                              {"nombre_est", std::string("TIENDA LA 14")},
                              {"nombres", std::string("ANA")},
                              {"apellidos", std::string("RUIZ")},
                              {"num_ide_es", std::string("900123")},
                              {"activo", true},
                              {"comercial", true},
                              {"cuotas", 2}});
        // Code and group together match the catalogue row above.
        root.append("ICMATACT", {{"matricula", std::string("AB123")},
                                 {"cod_activ", std::string("101")},
                                 {"grupo", std::string("C")}});
        // The three series start at different numbers, so a test can tell which one a number was
        // drawn from.
        root.append("ICCONSEC", {{"periodo", std::string("2026")},
                                 {"numfc", std::string("IC000100")},
                                 {"numnc", std::string("IC000200")},
                                 {"numin", std::string("IC000001")}});
        billing::ui::registerModules(dispatcher);
    }

    // Reads the file again on each call, so a call after a save shows what was stored. A missing
    // table records a failure and gives an empty list.
    std::vector<Row> rows(const char* table) {
        auto path = storage::findFile(root.data(), table);
        EXPECT_TRUE(path.has_value()) << table;
        std::vector<Row> out;
        if (!path) return out;
        layouts.push_back(std::make_unique<storage::Layout>(*storage::readLayout(*path)));
        for (auto& r : test_support::readRows(*path)) out.push_back({layouts.back().get(), r});
        return out;
    }

    // Declared first and so destroyed last, after the members that work on the folder.
    test_support::TempProgramRoot root{true, "DATOS"};
    core::Session session;
    test_support::FakeDialogs dialogs;
    core::PosixProcessRunner runner;
    core::Workspace workspace;
    core::InstallSettings install;
    core::lookups::Targets targets;
    // Built from the members above it, and the dispatcher from it, so this order of declaration
    // must stay.
    core::Context ctx{session, dialogs, runner, workspace, &install};
    core::Dispatcher dispatcher{ctx};
    // One layout is added by each rows() call. They are held by pointer, so growth of the vector
    // leaves the rows already handed out valid.
    std::vector<std::unique_ptr<storage::Layout>> layouts;
};

}  // namespace e2e_test
