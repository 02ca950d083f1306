// Both screens driven offscreen as a clerk drives them, from the menu bar
// and by the keyboard: "Consultar Tablas" with a query on ICMAE shown in its
// browse window, and "Cierre de Ejercico" on a small data folder, whose
// movement table python3-dbfread then reads.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "core/dispatch.h"
#include "core/ui/main_window.h"
#include "entorno.h"
#include "processes/mensajes_cierre.h"
#include "processes/ui/cierre_form.h"
#include "processes/ui/consulta_form.h"
#include "processes/ui/modules.h"
#include "test_support/command.h"
#include "test_support/qt_environment.h"

namespace cierre_test {
namespace {

// Namespace-scope initialisation runs before main starts the tests, so the environment is
// registered in time to be set up ahead of the first one. googletest takes ownership of the
// object, and the pointer is kept just to hang the call on.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("cierre_ui_test"));

// Lets the queued focus moves happen.
bool enFoco(QWidget* w) {
    // Polls for at most 50 waits of 10 ms, about half a second, and stops as soon as the focus
    // arrives. The state is read again for the result, so a move that lands in the last wait still
    // counts.
    for (int i = 0; i < 50 && !w->hasFocus(); ++i) QTest::qWait(10);
    return w->hasFocus();
}

// Null both when no modal window is open and when the active one is of another type, so
// modal<QWidget>() equal to null means that no modal window is left.
template <class T>
T* modal() {
    return dynamic_cast<T*>(QApplication::activeModalWidget());
}

// The query form is modal: trigger() does not return until it closes. The keystrokes therefore run
// from zero timers queued beforehand, which fire inside the event loops of the two nested windows,
// and what the lambda collects is checked once trigger() is back.
TEST(PantallaConsulta, FromTheMenuAQueryOnTheEstablishmentsInItsBrowseWindow) {
    Entorno e;
    e.carpeta.table("ICMAE", {{{"matricula", "A0001"}, {"nombre_est", "TIENDA LA ESQUINA"}},
                              {{"matricula", "C0003"}, {"nombre_est", "FERRETERÍA PEÑA"}}});
    core::Dispatcher d(e.ctx);
    processes::ui::registerModules(d);
    core::ui::MainWindow w(e.ctx, d);
    QAction* bar = w.barAction("procesos", 4);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text().remove('&'), "Consultar Tablas");

    std::vector<std::string> visto;
    bool abiertaDespues = false;
    // Must be queued before trigger(), which blocks. An ASSERT in here leaves just the lambda, not
    // the test.
    QTimer::singleShot(0, [&] {
        auto* f = modal<processes::ui::ConsultaForm>();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->windowTitle(), "Consulta");
        EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
        for (auto* l : f->findChildren<QLabel*>()) visto.push_back(l->text().toStdString());
        f->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(f));
        EXPECT_TRUE(enFoco(f->tabla()));
        // Leaving the empty name box: the information box, the cursor moves on.
        QTest::keyClick(f->tabla(), Qt::Key_Tab);
        EXPECT_TRUE(enFoco(f->condicion()));
        // Goes back to fill in the name. Leaving the box a second time, now with text, adds no
        // message, which is why exactly one is expected at the end.
        QTest::keyClick(f->condicion(), Qt::Key_Backtab);
        QTest::keyClicks(f->tabla(), "icmae");
        QTest::keyClick(f->tabla(), Qt::Key_Tab);
        QTest::keyClicks(f->condicion(), "matricula = 'C0003'");
        // Enter presses no button.
        QTest::keyClick(f->condicion(), Qt::Key_Return);
        EXPECT_EQ(modal<processes::ui::ConsultaForm>(), f);
        QTest::keyClick(f->condicion(), Qt::Key_Tab);
        QTest::keyClicks(f->campos(), "matricula, nombre_est, LEN(TRIM(nombre_est))");
        QTest::keyClick(f->campos(), Qt::Key_Tab);
        EXPECT_TRUE(enFoco(f->aceptar()));
        // Queued before the button is pressed, because the browse window opens inside that key
        // press and holds it until Escape closes it.
        QTimer::singleShot(0, [&] {
            auto* r = modal<processes::ui::ResultadoConsulta>();
            ASSERT_NE(r, nullptr);
            auto* m = r->grilla()->model();
            EXPECT_EQ(r->windowTitle(), "ICMAE");
            // Asserted before the cells are read, so that the indexes below refer to an existing
            // row and column.
            ASSERT_EQ(m->rowCount(), 1);
            ASSERT_EQ(m->columnCount(), 3);
            EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "LEN(TRIM(nombre_est))");
            EXPECT_EQ(m->data(m->index(0, 1)).toString(), "FERRETERÍA PEÑA");
            // LEN counts characters, not bytes: FERRETERÍA is 10, the blank 1 and PEÑA 4, which
            // makes 15, although Í and Ñ take two bytes each in UTF-8.
            EXPECT_EQ(m->data(m->index(0, 2)).toString(), "15");
            EXPECT_FALSE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);
            QTest::keyClick(r, Qt::Key_Escape);
        });
        // Space presses the focused button; the call comes back after the browse window has
        // closed, and the query form must then be the active modal window again.
        QTest::keyClick(f->aceptar(), Qt::Key_Space);
        abiertaDespues = modal<processes::ui::ConsultaForm>() == f;
        // Closes the query form, which ends its event loop and lets trigger() return.
        QTest::keyClick(f, Qt::Key_Escape);
    });
    bar->trigger();
    EXPECT_TRUE(abiertaDespues);
    EXPECT_EQ(modal<QWidget>(), nullptr);
    EXPECT_EQ(visto, (std::vector<std::string>{"Nombre de la tabla", "Condición", "Campos"}));
    EXPECT_EQ(e.dialogs.messageTexts(),
              std::vector<std::string>{std::string(processes::msg::kDigiteTabla)});
}

TEST(PantallaCierre, FromTheMenuTheClosingOfASmallFolderReadBackByDbfread) {
    Entorno e;
    // Invoice IC000001 nets to zero (100 - 100) by the cut-off date and should vanish. IC000008
    // still owes 40 (100 - 60), so both its rows stay, and IC000009 is dated after the cut-off.
    // The last two are stored out of invoice order on purpose of the check on sorting below.
    e.carpeta.table("ICTRAKEL", {mov("130501", "A0001", "IC000001", 2006, dia(10, 3, 2006), "100"),
                                 mov("130501", "A0001", "IC000001", 2006, dia(5, 5, 2007), "-100"),
                                 mov("130501", "A0002", "IC000009", 2008, dia(2, 2, 2008), "300"),
                                 mov("130501", "A0002", "IC000008", 2006, dia(10, 3, 2006), "100"),
                                 mov("130501", "A0002", "IC000008", 2006, dia(5, 5, 2007), "-60")});
    core::Dispatcher d(e.ctx);
    processes::ui::registerModules(d);
    core::ui::MainWindow w(e.ctx, d);
    QAction* bar = w.barAction("dodizo", 5);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text().remove('&'), "Cierre de Ejercico");
    bar->trigger();  // modeless: the dispatch returns at once
    // A modeless form is not the active modal window, so it is looked for among the visible
    // top-level widgets.
    processes::ui::CierreForm* f = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* c = dynamic_cast<processes::ui::CierreForm*>(top); c && c->isVisible()) f = c;
    ASSERT_NE(f, nullptr);
    // Turns null if the form deletes itself on closing, so the check after the process does not
    // touch a dangling pointer.
    QPointer<processes::ui::CierreForm> vivo(f);
    EXPECT_EQ(f->windowTitle(), "Cierre del Ejercicio");
    EXPECT_EQ(f->carpeta()->text().toStdString(), e.carpeta.path().string());
    EXPECT_EQ(f->carpeta()->toolTip(), "Ingrese el nombre de la empresa anterior");
    // Proposed for the working date 15/01/2008 that Entorno sets in the session.
    EXPECT_EQ(f->corte()->text(), "31/12/2007");
    EXPECT_EQ(f->digitos()->text(), "10");

    // A bad date keeps the focus; then the year before, by the keyboard.
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    ASSERT_TRUE(enFoco(f->corte()));
    // Selecting the text first makes the typing replace the proposed date instead of adding to it.
    f->corte()->selectAll();
    QTest::keyClicks(f->corte(), "31/02/2007");
    QTest::keyClick(f->corte(), Qt::Key_Tab);
    // Gives the queued focus moves time to run, so that the check sees where the focus settles.
    QTest::qWait(20);
    EXPECT_TRUE(enFoco(f->corte()));
    f->corte()->selectAll();
    QTest::keyClicks(f->corte(), "31/12/2007");
    QTest::keyClick(f->corte(), Qt::Key_Tab);
    ASSERT_TRUE(enFoco(f->digitos()));
    f->digitos()->selectAll();
    QTest::keyClicks(f->digitos(), "20");
    QTest::keyClick(f->digitos(), Qt::Key_Tab);
    EXPECT_TRUE(enFoco(f->aceptar()));
    // The answer has to be scripted before the button is pressed, since the question comes up
    // during that key press.
    e.dialogs.expectAsk(true);
    QTest::keyClick(f->aceptar(), Qt::Key_Space);
    QApplication::processEvents();
    // Deleted or merely hidden, both count as closed.
    EXPECT_TRUE(vivo.isNull() || !vivo->isVisible());  // closed once done

    auto textos = e.dialogs.messageTexts();
    ASSERT_EQ(textos.size(), 2u);
    EXPECT_EQ(textos[0], "\"31/02/2007\" no es una fecha válida (día/mes/año).");
    EXPECT_EQ(textos[1], "Proceso Finalizado");
    // A reader independent of the program checks the file on disk. dbfread skips deleted records
    // by default and gives amounts as Python floats, hence "100.0".
    const std::string filas = test_support::runPythonScript(
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1] + '/ICTRAKEL.DBF')\n"
        "for r in t: print(r['APU_DIR'], r['NUMERO'], r['MONTO'], r['CODIGO'])\n",
        e.carpeta.path());
    // IC000001 is gone, the rows come out by invoice number, and the account 130501 has become
    // 130520 with the 20 typed in the digits box.
    EXPECT_EQ(filas,
              "A0002 IC000008 100.0 130520\n"
              "A0002 IC000008 -60.0 130520\n"
              "A0002 IC000009 300.0 130520\n");
}

}  // namespace
}  // namespace cierre_test
