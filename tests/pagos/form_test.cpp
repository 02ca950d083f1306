// The payments screen offscreen, opened from the menu bar "Movimiento" >
// "Pagos": an establishment typed, two rows marked with Enter, a card and
// cash entered in their dialogs, the grids and boxes checked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "core/dispatch.h"
#include "core/lookups/targets.h"
#include "core/ui/main_window.h"
#include "core/workspace.h"
#include "pagos_env.h"
#include "payments/ui/modules.h"
#include "payments/ui/pagos_form.h"
#include "test_support/fake_dialogs.h"
#include "test_support/modal.h"
#include "test_support/qt_environment.h"
#include "test_support/recording_process_runner.h"

using namespace pagos_test;
using payments::ui::PagosForm;

namespace {

// GoogleTest takes ownership of the environment and sets it up before the first test runs. The
// initialiser of a namespace-scope variable does the registering, so the pointer itself is never
// read, hence maybe_unused.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("pagos_form_test"));

using test_support::onNextModal;

}  // namespace

TEST(PagosForm, PagoConTarjetaYEfectivo) {
    Carpeta carpeta;
    core::Session s;
    prepararCarpeta(carpeta, s);
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::lookups::Targets targets;
    core::Context ctx{s, dialogs, runner, workspace};
    ctx.targets = &targets;
    core::Dispatcher dispatcher(ctx);
    payments::ui::registerModules(dispatcher);

    // Set on the handler's last lines, so a form that never opens, and whose checks never run,
    // still fails the test.
    bool checked = false;
    // Armed before trigger() further down: the form opens, is worked and closes inside that call.
    onNextModal([&](QWidget* w) {
        auto* form = dynamic_cast<PagosForm*>(w);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Pagos");
        // A second workstation on the same data folder is refused.
        const pid_t hijo = fork();
        // The child answers through its exit status, because expectations recorded in its copy of
        // the process would be lost to the parent. _exit ends it without running exit handlers or
        // the destructors of objects copied from the parent.
        if (hijo == 0) {
            test_support::FakeDialogs otros;
            auto segunda = payments::Pagos::abrir(s, otros, "KEL34");
            _exit(!segunda.isOk() && otros.messages().size() == 1 &&
                          otros.messages()[0].icon == core::Icon::Stop
                      ? 0
                      : 1);
        }
        int estado = 0;
        ASSERT_EQ(waitpid(hijo, &estado, 0), hijo);
        EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
        // The payment date before every due date: no interest. A date that
        // does not exist is refused and the box keeps the focus.
        QLineEdit* date = form->dateBox();
        date->setFocus();
        date->setText("31/02/2010");
        QTest::keyClick(date, Qt::Key_Return);
        EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"La fecha no es válida"});
        EXPECT_EQ(form->focusWidget(), date);
        // Emptied so that the last check for an empty message list covers everything after this
        // refusal.
        dialogs.clear();
        date->setText("01/04/2010");
        QTest::keyClick(date, Qt::Key_Return);
        EXPECT_EQ(form->logic().fechaPago(), pago);
        form->matriculaBox()->setText("AB123");
        QTest::keyClick(form->matriculaBox(), Qt::Key_Return);
        QTableWidget* grid = form->debtGrid();
        ASSERT_EQ(grid->rowCount(), 4);
        EXPECT_EQ(grid->item(1, 8)->text(), "150,000.00");
        // Marks 100,000 and 150,000, a net of 250,000, which the 30,000 by card and 220,000 in
        // cash below bring to a balance of 0.
        for (int r : {0, 1}) {
            grid->setCurrentCell(r, 0);
            QTest::keyClick(grid, Qt::Key_Return);
        }
        EXPECT_EQ(form->findChild<QLineEdit*>()->text(), "AB123");

        // Armed before the key press, since the dialog runs inside it. The boxes are filled in the
        // order entity, number, amount.
        onNextModal(
            [](QWidget* d) {
                test_support::fillBoxes(d, {"TJ01", "4444", "30000"});
            },
            form);
        QTest::keyClick(grid, Qt::Key_F6);
        // Esc in a box of the cheque dialog records nothing and hides nothing.
        onNextModal(
            [](QWidget* d) {
                ASSERT_NE(d, nullptr);
                QTest::keyClick(d->findChildren<QLineEdit*>().front(), Qt::Key_Escape);
            },
            form);
        QTest::keyClick(grid, Qt::Key_F7);
        EXPECT_EQ(form->meansGrid()->rowCount(), 1);
        EXPECT_EQ(form->logic().ttalrecibido(), D("30000"));
        onNextModal([](QWidget* d) { test_support::fillBoxes(d, {"110505", "220000"}); }, form);
        QTest::keyClick(grid, Qt::Key_F5);

        QTableWidget* means = form->meansGrid();
        ASSERT_EQ(means->rowCount(), 2);
        EXPECT_EQ(means->item(0, 0)->text(), "TJ");
        EXPECT_EQ(means->item(1, 3)->text(), "220,000.00");
        // Recorded means lock the debt grid, so the marks they were entered for stay as they are.
        EXPECT_FALSE(grid->isEnabled());
        EXPECT_EQ(form->logic().netoAPagar(), D("250000"));
        EXPECT_EQ(form->logic().saldo(), D("0"));
        // A key is the row's number, counted from 1, followed by the debt's year.
        EXPECT_EQ(form->logic().filasMarcadas(), (std::vector<std::string>{"12010", "22010"}));
        EXPECT_EQ(grid->item(0, 0)->foreground().color(), QColor(0, 128, 0));
        checked = true;
        form->close();
    });
    core::ui::MainWindow main(ctx, dispatcher);
    // The entry is found by position, so its text is checked before it is triggered.
    QAction* pagos = main.barAction("movimiento", 3);
    ASSERT_NE(pagos, nullptr);
    EXPECT_EQ(pagos->text(), "Pagos");
    pagos->trigger();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(dialogs.messageTexts().empty());
    // The working table temptrakel exists while the screen is open, so its absence shows that
    // closing the form released it.
    EXPECT_FALSE(carpeta.existe("temptrakel"));
}
