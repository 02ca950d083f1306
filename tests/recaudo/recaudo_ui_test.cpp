// The screen "Recaudo Banco" driven offscreen as a clerk drives it: opened
// from "Procesos" > "Reacudo Bancos", a bank file of three rows typed and
// accepted with Enter, the screen left open, then "Cancelar". The result
// table is read back by python3-dbfread.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "banco.h"
#include "core/dispatch.h"
#include "core/ui/main_window.h"
#include "processes/ui/modules.h"
#include "processes/ui/recaudo_form.h"
#include "test_support/qt_environment.h"

using recaudo_test::Entorno;

namespace {

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("recaudo_ui_test"));

processes::ui::RecaudoBancoForm* pantalla() {
    return dynamic_cast<processes::ui::RecaudoBancoForm*>(QApplication::activeModalWidget());
}

}  // namespace

TEST(RecaudoBancoPantalla, FromTheMenuBarAFileOfThreeRowsAndTheScreenStaysOpen) {
    Entorno e;
    e.banco("BANCO01.TXT", "20240115", {{"P1", "10", ""}, {"P9", "10", ""}, {"P2", "10", ""}});
    core::Dispatcher d(e.ctx);
    processes::ui::registerModules(d);
    core::ui::MainWindow w(e.ctx, d);
    QAction* bar = w.barAction("procesos", 6);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), "Reacudo Bancos");

    std::vector<std::string> visto;
    bool segundaVez = false;
    QTimer::singleShot(0, [&] {
        auto* f = pantalla();
        ASSERT_NE(f, nullptr);
        visto.push_back(f->windowTitle().toStdString());
        visto.push_back(f->findChild<QLabel*>()->text().toStdString());
        visto.push_back(f->aceptar()->text().toStdString() + "|" +
                        f->cancelar()->text().toStdString());
        EXPECT_TRUE(f->aceptar()->isDefault());
        EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
        // A refused name first, then the file in lower case (names are
        // found without regard to case); Enter is "Aceptar".
        QTest::keyClicks(f->nombre(), "../BANCO01.TXT");
        QTest::keyClick(f->nombre(), Qt::Key_Return);
        f->nombre()->clear();
        QTest::keyClicks(f->nombre(), "banco01.txt  ");
        QTest::keyClick(f->nombre(), Qt::Key_Return);
        segundaVez = pantalla() == f;  // still open for another file
        f->cancelar()->click();
    });
    bar->trigger();
    EXPECT_TRUE(segundaVez);
    EXPECT_EQ(pantalla(), nullptr);
    EXPECT_EQ(visto, (std::vector<std::string>{"Recaudo Banco", "Nombre del  Archivo",
                                               "Aceptar|Cancelar"}));

    const auto textos = e.dialogs.messageTexts();
    ASSERT_EQ(textos.size(), 3u);
    EXPECT_EQ(textos[0].rfind("Nombre de archivo no válido", 0), 0u);
    EXPECT_EQ(textos[1], "CODIGO NO EXISTE P9");
    EXPECT_EQ(textos[2], "Proceso Finalizado\nResultado en la tabla " +
                             (e.carpeta.path() / "temp0000.dbf").string());
    const auto filas = recaudo_test::leerConDbfread(e.carpeta.path() / "temp0000.dbf");
    ASSERT_EQ(filas.size(), 3u);
    EXPECT_EQ(filas[0],
              "CTADIR=AB123|FILA=1|PERIODO=2023|TOTALBASE=5000000|VLRLIQ=120000|EMISION=01/03/"
              "2023|VENCE=30/04/2023|INTERES=10400|DESCUEN=0|NETO=133400|DIAS=260|MARCAR=False|"
              "CODIGO=");
    EXPECT_EQ(filas[2].substr(0, 20), "CTADIR=CD456|FILA=1|");
}
