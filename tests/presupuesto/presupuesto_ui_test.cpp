// "Cuentas presupuestales" driven offscreen through its module code: the
// question, No changing nothing, Yes rewriting the codes with the screen
// left open, Esc closing it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "core/dispatch.h"
#include "core/text.h"
#include "entorno.h"
#include "processes/ui/modules.h"
#include "processes/ui/presupuesto_form.h"
#include "test_support/qt_environment.h"

namespace cierre_test {
namespace {

// GoogleTest takes ownership of the environment, so nothing deletes it here. Initialising this
// constant registers it before the tests run; the pointer itself is not read again.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("presupuesto_ui_test"));

TEST(PantallaPresupuesto, ActualizarAsksRewritesAndStaysOpenUntilEsc) {
    Entorno e;
    e.session.set("g_periodo", "2008");
    // The rule row and the movement below share codcon RORAZ, and that match is what lets the run
    // turn the blank an_prc into C-PRC.
    e.carpeta.table("ICMLQPRV", {{{"codcon", "RORAZ"}, {"cod_prc", "C-PRC"}}});
    auto m = mov("130501", "A0001", "IC000001", 2008, dia(1, 3, 2008), "100");
    m.push_back({"codcon", std::string("RORAZ")});
    e.carpeta.table("ICTRAKEL", {m});
    core::Dispatcher d(e.ctx);
    processes::ui::registerModules(d);
    d.callmodulo("KEL56");
    processes::ui::PresupuestoForm* f = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* c = dynamic_cast<processes::ui::PresupuestoForm*>(top); c && c->isVisible())
            f = c;
    ASSERT_NE(f, nullptr);
    // Goes null if closing deletes the form, so the last check never reads through a dangling
    // pointer.
    QPointer<processes::ui::PresupuestoForm> vivo(f);
    EXPECT_EQ(f->windowTitle(), "Cuentas presupuestales");
    EXPECT_FALSE(f->isModal());
    // Reads the stored row again at each call, so the checks after No and after Yes see the table
    // and not an older copy.
    auto anPrc = [&] {
        return core::text::trimmed(
            e.carpeta.field("ICTRAKEL", e.carpeta.rows("ICTRAKEL")[0], "an_prc").text());
    };
    e.dialogs.expectAsk("Está Seguro que Desea hacer el Cambio de los Códigos Presupuestales",
                        false);
    f->actualizar()->click();
    EXPECT_EQ(anPrc(), "");
    EXPECT_TRUE(e.dialogs.log().back().defaultNo);
    e.dialogs.expectAsk(true);
    f->actualizar()->click();
    EXPECT_EQ(anPrc(), "C-PRC");
    EXPECT_EQ(e.dialogs.messageTexts().front(), "Proceso Realizado con Exito");
    EXPECT_TRUE(f->isVisible());
    QTest::keyClick(f, Qt::Key_Escape);
    QApplication::processEvents();
    // Carries out deletions asked for with deleteLater; the check below accepts a form that is
    // either gone or merely hidden.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(vivo.isNull() || !vivo->isVisible());
}

}  // namespace
}  // namespace cierre_test
