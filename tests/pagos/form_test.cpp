// The payments screen offscreen, opened through the dispatch as the menu bar
// opens it: an establishment typed, two rows marked with Enter, a card and
// cash entered in their dialogs, the grids and boxes checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "core/dispatch.h"
#include "core/lookups/targets.h"
#include "core/workspace.h"
#include "pagos_env.h"
#include "payments/ui/modules.h"
#include "payments/ui/pagos_form.h"
#include "test_support/fake_dialogs.h"
#include "test_support/qt_environment.h"
#include "test_support/recording_process_runner.h"

using namespace pagos_test;
using payments::ui::PagosForm;

namespace {

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("pagos_form_test"));

// Runs `f` on the next modal window other than `notThis`, once it is open.
void onNextModal(std::function<void(QWidget*)> f, QWidget* notThis = nullptr, int tries = 400) {
    QTimer::singleShot(5, [f = std::move(f), notThis, tries]() mutable {
        QWidget* w = QApplication::activeModalWidget();
        if ((!w || w == notThis) && tries > 0) return onNextModal(std::move(f), notThis, tries - 1);
        f(w);
    });
}

// Fills the boxes of a means dialog in order and leaves the last with Enter.
void fillMeans(QWidget* dialog, const std::vector<QString>& texts) {
    ASSERT_NE(dialog, nullptr);
    auto boxes = dialog->findChildren<QLineEdit*>();
    ASSERT_EQ(boxes.size(), static_cast<qsizetype>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) boxes[static_cast<qsizetype>(i)]->setText(texts[i]);
    QTest::keyClick(boxes.back(), Qt::Key_Return);
}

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

    bool checked = false;
    onNextModal([&](QWidget* w) {
        auto* form = dynamic_cast<PagosForm*>(w);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Pagos");
        // The payment date before every due date: no interest.
        form->logic().cambiarFecha(pago);
        form->matriculaBox()->setText("AB123");
        QTest::keyClick(form->matriculaBox(), Qt::Key_Return);
        QTableWidget* grid = form->debtGrid();
        ASSERT_EQ(grid->rowCount(), 4);
        EXPECT_EQ(grid->item(1, 8)->text(), "150,000.00");
        for (int r : {0, 1}) {
            grid->setCurrentCell(r, 0);
            QTest::keyClick(grid, Qt::Key_Return);
        }
        EXPECT_EQ(form->findChild<QLineEdit*>()->text(), "AB123");

        onNextModal([](QWidget* d) { fillMeans(d, {"TJ01", "4444", "30000"}); }, form);
        QTest::keyClick(grid, Qt::Key_F6);
        onNextModal([](QWidget* d) { fillMeans(d, {"110505", "220000"}); }, form);
        QTest::keyClick(grid, Qt::Key_F5);

        QTableWidget* means = form->meansGrid();
        ASSERT_EQ(means->rowCount(), 2);
        EXPECT_EQ(means->item(0, 0)->text(), "TJ");
        EXPECT_EQ(means->item(1, 3)->text(), "220,000.00");
        EXPECT_FALSE(grid->isEnabled());
        EXPECT_EQ(form->logic().netoAPagar(), D("250000"));
        EXPECT_EQ(form->logic().saldo(), D("0"));
        EXPECT_EQ(form->logic().filasMarcadas(), (std::vector<std::string>{"12010", "22010"}));
        EXPECT_EQ(grid->item(0, 0)->foreground().color(), QColor(0, 128, 0));
        checked = true;
        form->close();
    });
    dispatcher.callmodulo("KEL34");
    EXPECT_TRUE(checked);
    EXPECT_TRUE(dialogs.messageTexts().empty());
    EXPECT_FALSE(carpeta.existe("temptrakel"));
}
