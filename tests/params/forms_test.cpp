// The parameter forms offscreen, worked from the keyboard: the whole road
// from "Dodizo" > "Parametrizar" through three sub-screens to a restart, and
// the refusals that keep the focus in their box.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <deque>
#include <functional>

#include "catalog/parameter_texts.h"
#include "catalog/series.h"
#include "catalog/ui/parametros_forms.h"
#include "core/dispatch.h"
#include "core/ui/main_window.h"
#include "params_env.h"
#include "test_support/qt_environment.h"

using params_test::Env;
using params_test::fecha;

namespace {

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("params_forms_test"));

// A script of steps, each run once the modal window of its name is up. The
// next step is armed before a step runs, since a step may open the next
// window and wait inside it.
class Guion {
public:
    using Paso = std::function<void(QWidget*)>;
    // Only queues a step. Steps run strictly in the order given, so a window that comes up several
    // times, such as the list between sub-screens, needs a step for each time.
    void paso(QString ventana, Paso p) { m_pasos.push_back({std::move(ventana), std::move(p)}); }
    void empezar() { armar(); }
    // An empty queue is not enough: the last step leaves the queue when it is armed, and
    // m_esperando stays true until its window has come up.
    bool terminado() const { return m_pasos.empty() && !m_esperando; }

private:
    // Takes one step off the queue and polls for its window every 10 ms. The timer also fires in
    // the event loop of a modal window, so steps run while the call that opened the window has not
    // yet returned.
    void armar() {
        if (m_pasos.empty()) return;
        // Copies the pair, since pop_front destroys the original while the timer's lambda still
        // needs both parts.
        auto [name, fn] = m_pasos.front();
        m_pasos.pop_front();
        m_esperando = true;
        auto* t = new QTimer;
        t->setInterval(10);
        QObject::connect(t, &QTimer::timeout, [this, t, name, fn] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w) w = QApplication::activeWindow();
            // Another window is in front, or none yet; the timer simply tries again on its next
            // tick.
            if (!w || w->objectName() != name) return;
            t->stop();
            t->deleteLater();
            // Cleared before armar(), which sets it again if a step is left. The other way round,
            // terminado() would report the end while the last step was still waiting.
            m_esperando = false;
            armar();
            w->activateWindow();
            // Key presses and focus checks depend on an active window, so this waits for it, at
            // most 100 times 10 ms.
            for (int i = 0; i < 100 && !w->isActiveWindow(); ++i) QTest::qWait(10);
            fn(w);
        });
        t->start();
    }
    std::deque<std::pair<QString, Paso>> m_pasos;
    bool m_esperando = false;
};

// Finds a child by type and object name. A miss records a failure that names the widget, and null
// is returned.
template <class T>
T* hijo(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QString::fromUtf8(name));
    EXPECT_TRUE(c) << name;
    return c;
}

// Lets events run until the condition holds, for at most 200 rounds of 10 ms, about two seconds.
// The condition is asked once more at the end, so the result tells success from running out of
// time.
bool esperar(const std::function<bool()>& cond) {
    for (int i = 0; i < 200 && !cond(); ++i) QTest::qWait(10);
    return cond();
}

// Moves the list to the row of a code and presses Enter.
void elegir(QWidget* list, std::string_view descripcion) {
    // The description has to equal the whole text of the first column. It is converted with its
    // length, since a string_view need not end in a null character.
    auto* grid = hijo<QTableWidget>(list, "grid1");
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->text() ==
            QString::fromUtf8(descripcion.data(), int(descripcion.size())))
            grid->setCurrentCell(r, 0);
    QTest::keyClick(grid, Qt::Key_Return);
}

// A cell editor of the grid has the focus.
bool editando(QWidget* grid) {
    QWidget* f = QApplication::focusWidget();
    return f && f != grid && grid->isAncestorOf(f);
}

// Types into a cell as a clerk does: F2 opens its editor, Enter stores.
void escribirCelda(QTableWidget* grid, int row, int column, const QString& text) {
    grid->setCurrentCell(row, column);
    grid->setFocus();
    esperar([&] { return grid->hasFocus(); });
    QTest::keyClick(grid, Qt::Key_F2);
    // The editor exists only after F2 has been handled; the focus widget read next must be that
    // editor and not the grid.
    esperar([&] { return editando(grid); });
    QWidget* editor = QApplication::focusWidget();
    // Selected so that the typing replaces the old content instead of being added to it.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view stores what was typed once the events in progress are done.
    QTest::qWait(20);
}

// Replaces the content of a line edit; in another kind of widget the keys go in at its current
// position.
void escribir(QWidget* w, const QString& text) {
    w->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(w)) line->selectAll();
    QTest::keyClicks(w, text);
}

}  // namespace

TEST(ParametrosForms, FromTheMenuThroughThreeSubScreensToARestart) {
    Env env;
    core::Dispatcher dispatcher(env.ctx);
    catalog::ui::registerParametrosModules(dispatcher);
    env.ctx.targets = &env.targets;
    core::ui::MainWindow window(env.ctx, dispatcher);
    env.ctx.shell = &window;
    window.show();
    // Fixes the year for the whole test: the calendar opens on this day and the series are stored
    // under period 2026.
    env.session.setWorkingDate(fecha(2026, 6, 15));

    Guion g;
    bool toolbarsOff = false;
    g.paso("frmparam", [&](QWidget* list) {
        // Has to be read while the list is open, since the toolbar is enabled again once trigger()
        // has returned.
        toolbarsOff = !window.startupToolbar()->isEnabled();
        elegir(list, "Parametrizar Redondeos");
    });
    g.paso("frmredondeo", [&](QWidget* d) {
        auto* general = hijo<QComboBox>(d, "cmbgeneral");
        auto* liq = hijo<QComboBox>(d, "cmbliquidacion");
        EXPECT_EQ(general->currentText(), "Al peso");
        general->setFocus();
        QTest::keyClick(general, Qt::Key_Up);  // "A diez"
        QTest::keyClick(general, Qt::Key_Up);  // "A cien"
        liq->setFocus();
        QTest::keyClick(liq, Qt::Key_Home);  // "A miles"
        // The choices are stored as negative powers of ten: "A cien" becomes -2 and "A miles" -3,
        // as the checks at the end show.
        hijo<QPushButton>(d, "cmdaceptar")->click();
    });
    g.paso("frmparam", [&](QWidget* list) {
        // The running session already has the new rounding when the list comes back, without a
        // restart.
        EXPECT_EQ(env.session.integer("g_liqredondeo"), -3);
        elegir(list, "Fechas de Vencimiento para la Liquidación");
    });
    g.paso("frmfecven", [&](QWidget* d) {
        auto* grid = hijo<QTableWidget>(d, "grdfechas");
        auto* cal = hijo<QCalendarWidget>(d, "calendario");
        EXPECT_EQ(cal->selectedDate(), QDate(2026, 6, 15));
        // Instalments 1 to 11 typed (a bad date first: refused, the cell
        // edited again), the twelfth chosen in the calendar.
        escribirCelda(grid, 0, 1, "31/02/2026");
        EXPECT_TRUE(esperar([&] { return editando(grid); }));
        EXPECT_EQ(env.ultimo(), "\"31/02/2026\" no es una fecha válida (día/mes/año).");
        // This Esc goes to the cell's editor and only gives up the refused text; the screen stays
        // open for the loop.
        QTest::keyClick(grid->focusWidget(), Qt::Key_Escape);
        // Row r gets month r + 1, padded to two digits: row 0 is 28/01/2026 and row 10 is
        // 28/11/2026. Day 28 exists in every month.
        for (int r = 0; r < 11; ++r) {
            escribirCelda(grid, r, 1, QStringLiteral("28/%1/2026").arg(r + 1, 2, 10, QChar('0')));
        }
        // The current cell decides which instalment the calendar's date goes to.
        grid->setCurrentCell(11, 1);
        cal->setSelectedDate(QDate(2026, 12, 15));
        // The calendar handles Enter in its inner table view, so the key is sent there and not to
        // the calendar itself.
        auto* view = cal->findChild<QTableView*>();
        ASSERT_TRUE(view);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Return);
        EXPECT_EQ(grid->item(11, 1)->text(), "15/12/2026");
        // With no editor open, Esc leaves the screen; the dates are kept, as the table shows
        // later.
        QTest::keyClick(grid, Qt::Key_Escape);
    });
    g.paso("frmparam", [&](QWidget* list) { elegir(list, "Parametrización de Consecutivos"); });
    g.paso("frmconse", [&](QWidget* d) {
        auto* fc = hijo<QLineEdit>(d, "txtnumfc");
        auto* nc = hijo<QLineEdit>(d, "txtnumnc");
        auto* in = hijo<QLineEdit>(d, "txtnumin");
        // Typed in lower case and stored as IC000100.
        escribir(fc, "ic000100");
        // Lacks the six digits of the other two numbers, so leaving the screen is refused.
        escribir(nc, "IC12");
        escribir(in, "IC000300");
        hijo<QPushButton>(d, "cmdsalir")->click();
        // Refused: the screen stays and the note box has the focus.
        EXPECT_EQ(env.ultimo(), catalog::textos::kNumeroSerie);
        // The focus may move only after pending events have run, so it is awaited rather than
        // checked at once.
        EXPECT_TRUE(esperar([&] { return nc->hasFocus(); }));
        escribir(nc, "IC000200");
        hijo<QPushButton>(d, "cmdsalir")->click();
    });
    g.paso("frmparam", [&](QWidget* list) { QTest::keyClick(list, Qt::Key_Escape); });
    g.empezar();
    // Returns only when the list has closed, so the whole script has run by the next line.
    window.barAction("dodizo", 3)->trigger();  // "Parametrizar"
    EXPECT_TRUE(g.terminado());
    EXPECT_TRUE(toolbarsOff);
    EXPECT_TRUE(window.startupToolbar()->isEnabled());

    // The row and the running program's settings.
    EXPECT_EQ(env.entero("ICPARAME", "redgnral"), -2);
    EXPECT_EQ(env.entero("ICPARAME", "redlqdar"), -3);
    EXPECT_EQ(env.session.integer("g_redondeo"), -2);
    EXPECT_EQ(env.session.integer("g_liqredondeo"), -3);
    // Table rows count from 0, so row 0 is January, row 10 November and row 11 the date from the
    // calendar.
    EXPECT_EQ(env.campo("ICFCHVEN", "vence", 0), expr::Value(fecha(2026, 1, 28)));
    EXPECT_EQ(env.campo("ICFCHVEN", "vence", 10), expr::Value(fecha(2026, 11, 28)));
    EXPECT_EQ(env.campo("ICFCHVEN", "vence", 11), expr::Value(fecha(2026, 12, 15)));
    ASSERT_EQ(env.filas("ICCONSEC"), 1u);
    EXPECT_EQ(env.texto("ICCONSEC", "periodo"), "2026");
    EXPECT_EQ(env.texto("ICCONSEC", "numfc"), "IC000100");
    EXPECT_EQ(env.texto("ICCONSEC", "numnc"), "IC000200");
    EXPECT_EQ(env.texto("ICCONSEC", "numin"), "IC000300");

    // A restart reads them back.
    env.ctx.shell = nullptr;
    // A new session holds none of the values set above, so what it gives back must have been read
    // from the tables of the same folder.
    core::Session again;
    again.setClock([] { return fecha(2026, 6, 15); });
    test_support::FakeDialogs dialogs;
    core::Context ctx{again, dialogs, env.runner, env.workspace, &env.install};
    ASSERT_TRUE(params_test::arrancar(ctx, env.root));
    again.setWorkingDate(fecha(2026, 6, 15));
    EXPECT_EQ(again.integer("g_redondeo"), -2);
    EXPECT_EQ(again.integer("g_liqredondeo"), -3);
    catalog::Consecutivos series(ctx);
    ASSERT_TRUE(series.open().isOk());
    EXPECT_EQ(series.numeros().numnc, "IC000200");
}

TEST(ParametrosForms, RefusedWidthsAndBankCodesKeepTheFocus) {
    Env env;
    QWidget top;
    top.show();
    Guion g;
    g.paso("auxiliares", [&](QWidget* d) {
        // The limit itself is refused: 10 keeps the focus in the box, 11 lets it go. The check
        // runs when Tab leaves the box.
        auto* spin = hijo<QSpinBox>(d, "spnancho1");
        spin->setFocus();
        spin->selectAll();
        QTest::keyClicks(spin, "10");
        QTest::keyClick(spin, Qt::Key_Tab);
        EXPECT_EQ(env.ultimo(), "El valor debe ser mayor a 10");
        EXPECT_TRUE(esperar([&] { return spin->hasFocus(); }));
        spin->selectAll();
        QTest::keyClicks(spin, "11");
        QTest::keyClick(spin, Qt::Key_Tab);
        EXPECT_TRUE(esperar([&] { return !spin->hasFocus(); }));
        hijo<QPushButton>(d, "cmdaceptar")->click();
    });
    g.empezar();
    catalog::ui::abrirPantalla(env.ctx, env.targets, catalog::Pantalla::CamposAuxiliares, &top);
    EXPECT_TRUE(g.terminado());
    // Only the refusal of 10; the valid width and the accept button added no message.
    EXPECT_EQ(env.dialogs.messages().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(env.data() / "ICAMPAUX"));

    env.dialogs.clear();
    Guion b;
    b.paso("frmebade", [&](QWidget* d) {
        hijo<QPushButton>(d, "cmdnuevo")->click();
        auto* grid = hijo<QTableWidget>(d, "Gridtabla1");
        // The new row takes the focus through later events, and typing before that would miss the
        // code column.
        ASSERT_TRUE(esperar([&] { return grid->hasFocus() && grid->currentColumn() == 1; }));
        // The code with its final dot is refused as a major account, and the cell's editor opens
        // again.
        escribirCelda(grid, 0, 1, "11.");
        EXPECT_EQ(env.ultimo(), "¡Ha seleccionado una Cuenta Mayor!");
        EXPECT_TRUE(esperar([&] { return editando(grid); }));
        EXPECT_EQ(grid->currentColumn(), 1);
        // Typed straight into the reopened editor, because escribirCelda would take the focus away
        // from it first. The cell ends as 1105 and not 11.1105, so the refused text gives way to
        // the new one.
        QWidget* editor = QApplication::focusWidget();
        QTest::keyClicks(editor, "1105");
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(20);
        EXPECT_EQ(grid->item(0, 1)->text(), "1105");
        QTest::keyClick(grid, Qt::Key_Escape);
    });
    b.empezar();
    catalog::ui::abrirPantalla(env.ctx, env.targets, catalog::Pantalla::Bancos, &top);
    EXPECT_TRUE(b.terminado());
    EXPECT_EQ(env.texto("ICEBADE", "codigo"), "1105");
}

TEST(ParametrosForms, TheInvoiceEditorPutsTheChosenFieldAtTheCursor) {
    Env env;
    // Reads a table's structure and then drops the table, so that it can be written again with
    // rows of the test's own. The layout has to be read first, as it goes with the table.
    auto layout = [&](std::string_view t) {
        storage::Layout l = *storage::readLayout(env.table(t));
        EXPECT_TRUE(storage::dropTable(env.table(t)).isOk());
        return l;
    };
    ASSERT_TRUE(test_support::writeNamedRows(
                    env.table("ICFCTRA"), layout("ICFCTRA"),
                    {{{"codigo", "FAC1"}, {"descripcio", "PRIMERA"}, {"laforma", "Total "}}})
                    .isOk());
    ASSERT_TRUE(test_support::writeNamedRows(env.table("ICCONCEP"), layout("ICCONCEP"),
                                             {{{"codcon", "RORAZ"}, {"descripcio", "Rerirezar"}}})
                    .isOk());
    QWidget top;
    top.show();
    Guion g;
    // F4 opens the field list inside keyClick, so the frmf4lista step below runs in the middle of
    // this one. That works because a step is armed before its predecessor runs; when keyClick
    // returns, the chosen field is already in the text.
    g.paso("frmpararec", [&](QWidget* d) {
        auto* texto = hijo<QPlainTextEdit>(d, "laforma");
        EXPECT_EQ(texto->toPlainText(), "Total ");
        texto->setFocus();
        // The field goes in at the cursor, here after the trailing blank of "Total ". The cursor
        // then stands behind the field, which is where " fin" is typed.
        texto->moveCursor(QTextCursor::End);
        QTest::keyClick(texto, Qt::Key_F4);
        EXPECT_EQ(texto->toPlainText(), "Total [XRORAZ]");
        QTest::keyClicks(texto, " fin");
        QTest::keyClick(texto, Qt::Key_Escape);
    });
    g.paso("frmf4lista", [&](QWidget* list) {
        // Enter takes the list's current row, the concept RORAZ, which arrives in the text as
        // [XRORAZ].
        auto* grid = list->findChild<QTableView*>();
        ASSERT_TRUE(grid);
        QTest::keyClick(grid, Qt::Key_Return);
    });
    g.empezar();
    catalog::ui::abrirFormatosFactura(env.ctx, &top);
    EXPECT_TRUE(g.terminado());
    // Esc in the editor has stored the text, including what was typed after the field.
    EXPECT_EQ(env.texto("ICFCTRA", "laforma"), "Total [XRORAZ] fin");
}
