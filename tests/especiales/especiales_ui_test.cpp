// "Procesos Especiales" driven offscreen from the menu bar: the name typed,
// "Aceptar" hides the screen, the process asks and runs, the screen closes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "core/dispatch.h"
#include "core/text.h"
#include "core/ui/main_window.h"
#include "entorno.h"
#include "processes/ui/especiales_form.h"
#include "test_support/qt_environment.h"

namespace cierre_test {
namespace {

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("especiales_ui_test"));

TEST(PantallaProcesos, FromTheMenuANameRunsItsProcessAndTheScreenCloses) {
    Entorno e;
    auto fila = mov("130501", "A0001", "IC000001", 2007, dia(1, 3, 2007), "-100");
    fila.push_back({"tipo", std::string("CA")});
    fila.push_back({"tipo_comp", std::string("NC")});
    e.carpeta.table("ICTRAKEL", {fila});
    catalog::Access acceso;
    core::Dispatcher d(e.ctx);
    processes::ui::registerEspeciales(d, acceso);
    core::ui::MainWindow w(e.ctx, d);
    QAction* bar = w.barAction("otrosproce", 1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text().remove('&'), "Procesos Especiales");
    bar->trigger();  // modeless
    processes::ui::EspecialesForm* f = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* c = dynamic_cast<processes::ui::EspecialesForm*>(top); c && c->isVisible()) f = c;
    ASSERT_NE(f, nullptr);
    QPointer<processes::ui::EspecialesForm> vivo(f);
    EXPECT_EQ(f->windowTitle(), "Procesos");
    EXPECT_EQ(f->mes()->maxLength(), 2);
    QTest::keyClicks(f->nombre(), "  Tipos ");
    e.dialogs.expectAsk(true);
    f->aceptar()->click();
    QApplication::processEvents();
    EXPECT_TRUE(vivo.isNull() || !vivo->isVisible());
    EXPECT_EQ(e.dialogs.messageTexts(), std::vector<std::string>{"Proceso Realizado con Exito"});
    const auto filas = e.carpeta.rows("ICTRAKEL");
    EXPECT_EQ(core::text::trimRight(e.carpeta.field("ICTRAKEL", filas[0], "tipo_comp").text()),
              "IN");
}

}  // namespace
}  // namespace cierre_test
