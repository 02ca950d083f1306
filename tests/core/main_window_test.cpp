// The shell: the start-up toolbar's logic, the main window's menu bar and
// toolbar driven offscreen, the Spanish standard buttons, and a screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <iostream>

#include "core/dispatch.h"
#include "core/toolbar.h"
#include "core/ui/buttons.h"
#include "core/ui/main_window.h"
#include "core/ui/qt_dialogs.h"
#include "core_fixture.h"
#include "test_support/qt_environment.h"

using core_test::CoreEnv;

namespace {

// Exercises the start-up toolbar, the main window and the real message boxes. The toolbar logic is
// tested without a window; the window tests trigger actions and read the result from routines
// registered in the Dispatcher or from the session. Boxes and modal dialogs block their caller, so
// those tests queue a timer callback first, and it inspects and closes the box from inside its
// event loop. The environment registered here prepares Qt and the Spanish texts for the whole run.
[[maybe_unused]] auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(
    new test_support::QtEnvironment("core_ui_test", [] { core::ui::installSpanish(); }));

// The result is dereferenced unchecked, so pass real calendar dates only.
expr::Date ymd(int y, int m, int d) {
    return *expr::Date::fromYmd(y, m, d);
}

}  // namespace

// The toolbar writes g_periodo, g_fec_fc, g_fec_ca and g_fecha, once in create() from the session
// clock and again at each dateChanged().
TEST(StartupToolbarLogic, DateControlSetsTheFourWorkingDates) {
    CoreEnv env;
    core::Dispatcher d(env.ctx);
    core::StartupToolbar bar(env.ctx, d);
    EXPECT_EQ(bar.create(), ymd(2026, 12, 31));  // the injected clock
    EXPECT_EQ(env.session.text("g_periodo"), "2026");
    // A screen set its own charge date; it stays until the control changes.
    env.session.set("g_fec_fc", ymd(2026, 6, 15));
    EXPECT_EQ(env.session.date("g_fec_fc"), ymd(2026, 6, 15));
    bar.dateChanged(ymd(2027, 1, 1));
    EXPECT_EQ(env.session.text("g_periodo"), "2027");
    EXPECT_EQ(env.session.date("g_fec_fc"), ymd(2027, 1, 1));
    EXPECT_EQ(env.session.date("g_fec_ca"), ymd(2027, 1, 1));
    // g_fecha holds a date-time where the other two hold dates, so the raw value is fetched and
    // its type checked before it is read.
    const expr::Value* f = env.session.get("g_fecha");
    ASSERT_TRUE(f && f->isDateTime());
    EXPECT_EQ(f->dateTime(), expr::DateTime::fromDate(ymd(2027, 1, 1)));
}

TEST(StartupToolbarLogic, ButtonsDispatchAndTheReportPicker) {
    CoreEnv env;
    core::Dispatcher d(env.ctx);
    std::vector<std::string> seen;
    for (const char* code : {"KEL11", "KEL21", "KEL31"})
        d.registerModule(code, [&seen, code](core::Context&) { seen.push_back(code); });
    d.setReportPreview(
        [&](core::Context&, const std::string& l) { seen.push_back("preview " + l); });
    core::StartupToolbar bar(env.ctx, d);
    // Kept to show that choosing a report in another folder leaves the working folder of the
    // process as it was.
    const auto cwd = std::filesystem::current_path();
    bar.press(1);
    bar.press(2);
    bar.press(3);
    // Each file answer is queued before its press, and an empty one stands for a cancelled picker.
    env.dialogs.expectFile(std::nullopt);  // cancelled: nothing happens
    bar.press(4);
    env.dialogs.expectFile("/otra/carpeta/establecimientos.rpt");
    bar.press(4);
    EXPECT_EQ(seen, (std::vector<std::string>{"KEL11", "KEL21", "KEL31",
                                              "preview /otra/carpeta/establecimientos.rpt"}));
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    // The picker logs an entry at both presses of button 4, the cancelled one included; buttons 1
    // to 3 open no dialog.
    ASSERT_EQ(env.dialogs.log().size(), 2u);
    EXPECT_EQ(env.dialogs.log()[0].text, "Reportes");
    EXPECT_EQ(env.dialogs.log()[0].title, env.data().string());  // starts in the data folder
}

TEST(MainWindow, MenuBarHasTheSixPadsAndTheirBars) {
    CoreEnv env;
    core::Dispatcher d(env.ctx);
    core::ui::MainWindow w(env.ctx, d);
    EXPECT_EQ(w.windowTitle(), "vorka");
    QStringList pads;
    // The texts keep their & marks, so this list fixes the order of the pads and their shortcut
    // letters together.
    for (QAction* a : w.menuBar()->actions()) pads << a->text();
    EXPECT_EQ(pads, (QStringList{"Dodizo", "&Fichas", "&Movimiento", "&Informes", "P&rocesos",
                                 "&Salir"}));
    // Stops the test here if the bar is absent, since the next line dereferences it.
    ASSERT_NE(w.barAction("dodizo", 5), nullptr);
    EXPECT_EQ(w.barAction("dodizo", 5)->text(), "Cierre de E&jercico");
    EXPECT_EQ(w.barAction("procesos", 3)->text(), "&Reindexar");
    EXPECT_EQ(w.barAction("otrosproce", 3)->text(), "Actualizar ctas presupuestales");
    EXPECT_EQ(w.submenu("dodizo")->menuAction()->statusTip(),
              "Permite realizar la parametrización General");
}

TEST(MainWindow, BarsDispatchTheirCodesAndSalirEndsTheLoop) {
    CoreEnv env;
    core::Dispatcher d(env.ctx);
    std::vector<std::string> seen;
    for (const char* code : {"KEL15", "KEL16", "KEL21"})
        d.registerModule(code, [&seen, code](core::Context&) { seen.push_back(code); });
    // This opener is a screen name and not a module code, so it is registered apart from the
    // codes.
    d.registerDirect("frmprocesos", [&](core::Context&) { seen.push_back("frmprocesos"); });
    core::ui::MainWindow w(env.ctx, d);
    bool quit = false;
    // The handler only notes the request, so the test can go on after Salir.
    w.setQuitHandler([&] { quit = true; });
    // Bar 5 runs KEL16 and bar 6 runs KEL15, so the expected list starts with the higher code.
    w.barAction("dodizo", 5)->trigger();  // "Cierre de Ejercico"
    w.barAction("dodizo", 6)->trigger();  // "Claves de Acceso"
    w.toolbarButton(2)->trigger();
    w.barAction("otrosproce", 1)->trigger();
    w.barAction("informes", 1)->trigger();  // "Imprimir Factura": nothing
    EXPECT_EQ(seen, (std::vector<std::string>{"KEL16", "KEL15", "KEL21", "frmprocesos"}));
    // Checked before Salir is triggered, to show that none of the earlier bars asks to quit.
    EXPECT_FALSE(quit);
    w.barAction("salir", 1)->trigger();
    EXPECT_TRUE(quit);
    EXPECT_TRUE(env.dialogs.log().empty());
}

TEST(MainWindow, ToolbarIsFixedAndHoldsTheDateAndFourButtons) {
    CoreEnv env;
    core::Dispatcher d(env.ctx);
    core::ui::MainWindow w(env.ctx, d);
    QToolBar* t = w.startupToolbar();
    EXPECT_FALSE(t->isMovable());
    EXPECT_FALSE(t->isFloatable());
    EXPECT_EQ(w.toolbars().size(), 1);
    EXPECT_EQ(w.dateControl()->date(), QDate(2026, 12, 31));
    EXPECT_EQ(w.dateControl()->displayFormat(), "dd/MM/yyyy");
    EXPECT_EQ(w.toolbarButton(1)->toolTip(), "Parametrizar Tablas");
    EXPECT_EQ(w.toolbarButton(2)->toolTip(), "Establecimientos");
    EXPECT_EQ(w.toolbarButton(3)->toolTip(), "Liquidar");
    EXPECT_EQ(w.toolbarButton(4)->toolTip(), "");
    // The buttons carry an icon alone; the tool tip is what names the first three.
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(w.toolbarButton(i)->text().isEmpty());
    // Changing the control must reach the session by its own signal: nothing here calls
    // dateChanged().
    w.dateControl()->setDate(QDate(2027, 1, 1));
    EXPECT_EQ(env.session.text("g_periodo"), "2027");
    EXPECT_EQ(env.session.date("g_fec_ca"), ymd(2027, 1, 1));
    w.setToolbarsEnabled(false);
    EXPECT_FALSE(t->isEnabled());
    w.setPadEnabled("dodizo", false);
    EXPECT_FALSE(w.submenu("dodizo")->menuAction()->isEnabled());
}

TEST(MainWindow, AltShortcutsOpenThePads) {
    CoreEnv env;
    core::Dispatcher d(env.ctx);
    core::ui::MainWindow w(env.ctx, d);
    w.show();
    // The window has to be on screen before it is sent keys, or the shortcuts may not be active
    // yet.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    struct Case {
        Qt::Key key;
        const char* pad;
    } cases[] = {{Qt::Key_C, "dodizo"},   {Qt::Key_F, "fichas"},   {Qt::Key_M, "movimiento"},
                 {Qt::Key_I, "informes"}, {Qt::Key_P, "procesos"}, {Qt::Key_S, "salir"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pad);
        QTest::keyClick(&w, c.key, Qt::AltModifier);
        // Lets the menu open before the active pad is read.
        QApplication::processEvents();
        QAction* active = w.menuBar()->activeAction();
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active, w.submenu(c.pad)->menuAction());
        if (QMenu* m = w.submenu(c.pad)) m->hide();
        // Together with hiding the menu this returns the bar to rest; otherwise the next key would
        // meet an open menu and the next check could see the pad of this one.
        w.menuBar()->setActiveAction(nullptr);
        QApplication::processEvents();
    }
}

TEST(QtDialogs, SpanishYesNoButtons) {
    core::ui::QtDialogs dialogs;
    QString yes, no, title, text;
    // Queued before ask(), which does not return until the box closes. The callback runs in the
    // event loop of the box, and its click on No is what makes ask() return false.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        yes = box->button(QMessageBox::Yes)->text();
        no = box->button(QMessageBox::No)->text();
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::No)->click();
    });
    // Called through the base class with the question alone, so the title expected below is one
    // the caller never passes.
    core::Dialogs& port = dialogs;
    EXPECT_FALSE(port.ask("Desea Reindexar los archivos"));
    // The shortcut mark is removed so that only the word is compared.
    EXPECT_EQ(yes.remove('&'), "Sí");
    EXPECT_EQ(no.remove('&'), "No");
    EXPECT_EQ(title, "Rerirezar o Zedadeze");
    EXPECT_EQ(text, "Desea Reindexar los archivos");
}

TEST(QtDialogs, ATimedBoxClosesItselfByItsTimer) {
    core::ui::QtDialogs dialogs;
    int intervalo = 0;
    QString title, text;
    bool activo = false, icono = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icono = box->icon() == QMessageBox::Critical;
        // The timer is found by its object name among the children of the box, so that name is
        // part of what the test relies on.
        auto* timer = box->findChild<QTimer*>(QStringLiteral("cierre_automatico"));
        ASSERT_NE(timer, nullptr);
        // Read before the restart below, which sets the interval to 0.
        intervalo = timer->interval();
        activo = timer->isActive() && timer->isSingleShot();
        // Firing the box's own timer at once shows that it closes the box, without a wait of 30
        // seconds.
        timer->start(0);  // its time is up now: no button is pressed
    });
    dialogs.timedMessage(core::Icon::Stop, "Error Nº: 1", "Error", 30);
    // The argument is in seconds and the timer counts milliseconds: 30 becomes 30000.
    EXPECT_EQ(intervalo, 30000);
    EXPECT_TRUE(activo);
    EXPECT_TRUE(icono);
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(text, "Error Nº: 1");
}

TEST(QtDialogs, ABoxBelongsToTheModelessWindowOpenedOverAModalOne) {
    // A modal list, a modeless screen opened from it and active: the screen
    // asks, so the box is the screen's and not the list's.
    core::ui::QtDialogs dialogs;
    QDialog lista;
    QDialog* pantalla = nullptr;
    QWidget* dueno = nullptr;
    // Runs once lista.exec() has started its loop, so the list is already modal when the screen
    // opens over it.
    QTimer::singleShot(0, [&] {
        // As a child of the list the screen is not blocked by the list's modality, and it is
        // deleted along with it.
        pantalla = new QDialog(&lista);
        pantalla->setModal(false);
        pantalla->show();
        pantalla->activateWindow();
        // The screen must be the active window before the message is asked for, since that is the
        // situation under test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(pantalla));
        // Queued ahead of info(), which blocks; it notes the parent of the box and then closes it.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            dueno = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        });
        dialogs.info("Registro grabado");
        // Ends lista.exec(), which would otherwise keep the test waiting.
        lista.reject();
    });
    lista.exec();
    ASSERT_NE(pantalla, nullptr);
    EXPECT_EQ(dueno, pantalla);
}

TEST(Buttons, EnterPressesTheButtonWithTheFocusAndNoOther) {
    // Has to be in force before the keys are sent; the rest of the test depends on it.
    core::ui::enterPressesFocusedButton();
    QDialog pantalla;
    auto* caja = new QLineEdit(&pantalla);
    auto fila = core::ui::botones(&pantalla, new QVBoxLayout(&pantalla));
    pantalla.layout()->addWidget(caja);
    int aceptado = 0, cancelado = 0;
    QObject::connect(fila.aceptar, &QPushButton::clicked, [&] { ++aceptado; });
    QObject::connect(fila.cancelar, &QPushButton::clicked, [&] { ++cancelado; });
    pantalla.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pantalla));
    // Enter in a box presses no button.
    caja->setFocus();
    // A plain QDialog would pass this key on to its default button, so the zero below is a real
    // check.
    QTest::keyClick(caja, Qt::Key_Return);
    EXPECT_EQ(aceptado + cancelado, 0);
    // Enter (either key) on the button with the focus presses that one.
    fila.cancelar->setFocus();
    // Enter on the number pad arrives with KeypadModifier, which must not count as a modifier that
    // cancels the press.
    QTest::keyClick(fila.cancelar, Qt::Key_Enter, Qt::KeypadModifier);
    fila.aceptar->setFocus();
    QTest::keyClick(fila.aceptar, Qt::Key_Return);
    EXPECT_EQ(aceptado, 1);
    EXPECT_EQ(cancelado, 1);
    // With a modifier it is no press.
    QTest::keyClick(fila.aceptar, Qt::Key_Return, Qt::ControlModifier);
    // Still 1 from the earlier Return: Ctrl+Return added nothing.
    EXPECT_EQ(aceptado, 1);
}

TEST(MainWindow, ScreenshotShowsThePadsAndTheDate) {
    CoreEnv env;
    core::Dispatcher d(env.ctx);
    core::ui::MainWindow w(env.ctx, d);
    w.resize(900, 300);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    QPixmap shot = w.grab();
    ASSERT_FALSE(shot.isNull());
    // The picture goes beside the program root, not inside it.
    const auto file = env.root.root().parent_path() / "main_window.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string())));
    std::cout << "screenshot: " << file.string() << std::endl;
    // What the picture shows: the pads on the menu bar and the date on the
    // toolbar, each visible and inside the window.
    EXPECT_TRUE(w.menuBar()->isVisible());
    for (QAction* a : w.menuBar()->actions()) {
        QRect r = w.menuBar()->actionGeometry(a);
        EXPECT_FALSE(r.isEmpty()) << a->text().toStdString();
        // The centre of each pad is converted to window coordinates, so a pad pushed beyond the
        // edge of the 900 pixel window fails.
        EXPECT_TRUE(w.rect().contains(w.menuBar()->mapTo(&w, r.center())))
            << a->text().toStdString();
    }
    EXPECT_TRUE(w.dateControl()->isVisible());
    EXPECT_EQ(w.dateControl()->text(), "31/12/2026");
    for (int i = 1; i <= 4; ++i) {
        // An action has no size of its own; the widget the toolbar made for it is what can be
        // measured.
        QWidget* b = w.startupToolbar()->widgetForAction(w.toolbarButton(i));
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->isVisible() && b->width() > 8) << "button " << i;
        EXPECT_FALSE(w.toolbarButton(i)->icon().pixmap(16).isNull()) << "button " << i;
    }
    QRect dr(w.dateControl()->mapTo(&w, QPoint(0, 0)), w.dateControl()->size());
    EXPECT_TRUE(w.rect().contains(dr));
    // The picture is not blank where the date is drawn.
    QImage img = shot.toImage();
    // The grabbed image is in device pixels while dr is in logical ones. At a ratio of 2, a
    // control at (10, 40) starts at pixel (20, 80).
    QImage dateArea =
        img.copy(QRect(dr.topLeft() * img.devicePixelRatio(), dr.size() * img.devicePixelRatio()));
    // One pixel that differs from the corner is enough, and both loops stop at the first; a blank
    // area leaves varied false.
    QRgb first = dateArea.pixel(0, 0);
    bool varied = false;
    for (int y = 0; y < dateArea.height() && !varied; ++y)
        for (int x = 0; x < dateArea.width() && !varied; ++x)
            varied = dateArea.pixel(x, y) != first;
    EXPECT_TRUE(varied);
}
