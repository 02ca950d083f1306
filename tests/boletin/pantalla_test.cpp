// The debtors bulletin driven offscreen as a clerk would: "Informes" >
// "Boletín de Deudores del Estado", option 1, "Aceptar"; the tables it
// leaves read back with an independent reader (python3-dbfread).
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeySequence>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <array>
#include <cstdio>
#include <functional>

#include "carpeta.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/settings.h"
#include "core/ui/main_window.h"
#include "core/workspace.h"
#include "reports/boletin.h"
#include "reports/ui/boletin_form.h"
#include "reports/ui/modules.h"
#include "test_support/fake_dialogs.h"
#include "test_support/qt_environment.h"
#include "test_support/recording_process_runner.h"

// Each test builds its own Programa, whose tables and session settings are what the bulletin
// reads. The screen is modal, so the menu action returns only after it closes: the screen tests
// first arm cuandoAbra, whose step then drives the form while the action is still running. Once
// the action returns, the tests check the recorded dialogs, the session and the tables left on
// disk. The last test skips the screen and calls the logic object directly. The environment is
// registered during static initialisation, before any test runs, and gtest owns and deletes it.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("boletin_ui_test"));

namespace {

namespace fs = std::filesystem;
using billing_test::D;
using billing_test::fechaDe;
using billing_test::Fila;

// Runs the reader script as a child process and returns its output, one string for each line.
// Standard error is merged into standard output, so a missing table or a failing script shows up
// as unexpected text in the comparison. If the process can't be started the result is empty.
std::vector<std::string> leerDbf(const fs::path& tabla) {
    const std::string cmd = "/usr/bin/python3 '" LEER_DBF "' '" + tabla.string() + "' 2>&1";
    std::vector<std::string> out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::array<char, 4096> buf{};
        while (fgets(buf.data(), buf.size(), p)) {
            std::string l = buf.data();
            // fgets keeps the line end, so it is dropped here to let the tests compare against
            // plain strings. The last line may come without one.
            if (!l.empty() && l.back() == '\n') l.pop_back();
            out.push_back(l);
        }
        pclose(p);
    }
    return out;
}

// A whole program in miniature: data folder, session, fake dialogs and dispatcher, filled with one
// debtor who owes on two accounts. Members are built in declaration order, so ctx must stay below
// the four objects it is made from, and dispatcher below ctx.
struct Programa {
    billing_test::Carpeta carpeta;
    core::Session session;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::Context ctx{session, dialogs, runner, workspace};
    core::Dispatcher dispatcher{ctx};

    Programa() {
        // The session date, 15/06/2011, is the day up to which the tests expect interest to be
        // counted. Changing it changes DIAS, INTERES and VALOBL in the expected rows.
        billing_test::prepararSesion(session, fechaDe(2011, 6, 15));
        session.set(core::settings::kCamino, carpeta.data().string());
        session.set("g_liqinteres", 1);
        session.set("g_fechaliq", 2);
        reports::ui::registerModules(dispatcher);
        // Both accounts carry the same numero_ide on purpose: the bulletin is expected to merge
        // them into one row, while the debts table keeps one row for each account.
        carpeta.crear("ICMAE", {{{"matricula", std::string("AB001")},
                                 {"cuotas", 1},
                                 {"numero_ide", 79111222},
                                 {"tipo_ident", 1},
                                 {"nombres", std::string("LUIS ALBERTO")},
                                 {"apellidos", std::string("DIAZ")}},
                                {{"matricula", std::string("AB002")},
                                 {"cuotas", 1},
                                 {"numero_ide", 79111222},
                                 {"tipo_ident", 1},
                                 {"nombres", std::string("LUIS ALBERTO")},
                                 {"apellidos", std::string("DIAZ")}}});
        Fila base = {{"periodo", std::string("2010")},
                     {"registro", std::string("01")},
                     {"ingresosbr", D("1000000")},
                     {"emision", fechaDe(2011, 3, 1)}};
        std::vector<Fila> bases;
        for (const char* m : {"AB001", "AB002"}) {
            // The copy is stored first and the account added to the copy, so base stays without a
            // matricula and can serve the next account.
            bases.push_back(base);
            bases.back().push_back({"matricula", std::string(m)});
        }
        carpeta.crear("ICLIQBAS", bases);
        carpeta.crear("ICMLQPRV", {{{"renglon", 1},
                                    {"actividad", std::string("RORAZ")},
                                    {"codcon", std::string("RORAZ")}}});
        carpeta.crear("ICCONCEP", {{{"codcon", std::string("RORAZ")},
                                    {"cntblzar", std::string("F")},
                                    {"generar", std::string("F")}}});
        carpeta.reglas("RORAZ", {{}});
        carpeta.crear("ICPARAME", {{{"autodesc", 0}}});
        // The rate of 3 is what the expected interest rests on: 1000000 at 3 percent for two
        // months of 30 days gives 60000.
        carpeta.crear("ICDIAAC", {{{"periodo", std::string("2010")},
                                   {"mes", 6},
                                   {"intereses", D("3")},
                                   {"conceptos", std::string("RORAZ")}}});
        carpeta.crear("ICRECIBO");
        carpeta.crear("ICFRMPGO");
        // Builds one movement. Only account, number, amount and due date vary; the issue date
        // stays at 01/03/2011 for both, so the difference in days overdue comes from vence alone.
        auto mov = [](const char* mat, const char* numero, const char* monto, expr::Date vence) {
            return Fila{{"apu_dir", std::string(mat)},
                        {"tipo", std::string("FC")},
                        {"numero", std::string(numero)},
                        {"codcon", std::string("RORAZ")},
                        {"prdopago", 2010},
                        {"monto", D(monto)},
                        {"emision", fechaDe(2011, 3, 1)},
                        {"vence", vence},
                        {"codigo", std::string("130505")}};
        };
        // Up to 15/06/2011 the first debt is 60 days overdue and the second 30, which gives
        // interest of 60000 and 15000.
        carpeta.crear("ICTRAKEL", {mov("AB001", "IC000001", "1000000", fechaDe(2011, 4, 16)),
                                   mov("AB002", "IC000007", "500000", fechaDe(2011, 5, 16))});
    }
};

// Queues a step to run on the modal window that the next action opens. It must be called before
// that action, because the action blocks and the zero timer fires only inside the dialog's own
// event loop. The step is captured by value, since this function has returned by then. A failed
// ASSERT inside leaves just the lambda, not the test.
void cuandoAbra(std::function<void(QWidget*)> step) {
    QTimer::singleShot(0, [step] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        step(w);
    });
}

TEST(PantallaBoletin, DesdeElMenuOpcionUnoYAceptar) {
    Programa p;
    core::ui::MainWindow w(p.ctx, p.dispatcher);
    bool visto = false;
    // Capturing by reference works because the step runs while trigger() is still on the stack, so
    // the test's locals are alive.
    cuandoAbra([&](QWidget* top) {
        auto* form = dynamic_cast<reports::ui::BoletinForm*>(top);
        ASSERT_NE(form, nullptr);
        form->activateWindow();
        // Keyboard focus is given only to a widget of the active window, so the setFocus calls
        // below depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        EXPECT_EQ(form->windowTitle(), "Deudores Morosos del Estado  - Rerirezar o Zedadeze");
        EXPECT_TRUE(form->opcion(1)->isChecked());
        EXPECT_EQ(form->opcion(2)->text(), "Morosos Personas Jurídicas");
        EXPECT_EQ(form->opcion(6)->text(), "Incumplimientos Persona Jurídica");
        // Keyboard only: option 2 chosen, then 1 again, then "Aceptar".
        form->opcion(2)->setFocus();
        QTest::keyClick(form->opcion(2), Qt::Key_Space);
        EXPECT_TRUE(form->opcion(2)->isChecked());
        form->opcion(1)->setFocus();
        QTest::keyClick(form->opcion(1), Qt::Key_Space);
        EXPECT_TRUE(form->opcion(1)->isChecked());
        EXPECT_EQ(form->aceptar()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_A));
        form->aceptar()->setFocus();
        QTest::keyClick(form->aceptar(), Qt::Key_Space);
        // Whatever happened above, the screen must not stay open.
        if (QApplication::activeModalWidget() == form) form->reject();
        // Stays false when the form had the wrong type, as the ASSERT above returns early. The
        // check after trigger() then ends the test before it reads results that were never
        // produced.
        visto = true;
    });
    w.barAction("informes", 6)->trigger();
    ASSERT_TRUE(visto);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // it closed by itself
    // Must be an ASSERT: the next lines index the first entry. It also proves that the run showed
    // exactly one dialog.
    ASSERT_EQ(p.dialogs.log().size(), 1u);
    EXPECT_EQ(p.dialogs.log()[0].text,
              "         Reporte Generado Satisfactoriamente        \r"
              "      Si tiene el Programa de Impuesto Predial...   \r"
              "    Por favor Generar el MISMO Reporte en ese Módulo");
    EXPECT_EQ(p.dialogs.log()[0].icon, core::Icon::Information);

    const auto deudas = leerDbf(p.carpeta.data() / "deudasRoraz.dbf");
    ASSERT_EQ(deudas.size(), 2u);
    // AB001 in full: from 16/04 to 15/06 are 60 days, interest is 60000, and NETO is 1000000 +
    // 60000 = 1060000.
    EXPECT_EQ(deudas[0],
              "VLRLIQ=1000000|RORAZ=1000000|NUMERO=IC000001|EMISION=01/03/2011|"
              "VENCE=16/04/2011|INTERES=60000|DESCUEN=0|NETO=1060000|DIAS=60|ANO=2010|"
              "CUENTA=AB001|INIMPRE=0|INCON2=0|INIMPRE3=0|INCON3=0|INIMPRE4=0|INCON4=0");
    // One row for both accounts: 1060000 from AB001 plus 515000 from AB002 (500000 and 15000
    // interest) makes 1575000. NOMOBL carries the number of the second debt, and the given names
    // are split into PRINOM and SEGNOM.
    EXPECT_EQ(leerDbf(p.carpeta.data() / "boletinI.dbf"),
              std::vector<std::string>{"NUMIDE=79111222|NOMOBL=IC000007|CODIDE=1|PRINOM=LUIS|"
                                       "SEGNOM=ALBERTO|PRIAPE=DIAZ|SEGAPE=|VALOBL=1575000"});
    // The settings the run leaves, and the copy of the movements gone.
    EXPECT_EQ(p.session.integer(core::settings::kAutodesc), 2);
    EXPECT_EQ(core::settings::fecCa(p.session), fechaDe(2011, 6, 15));
    EXPECT_FALSE(p.carpeta.existe("temptrakel"));
    EXPECT_TRUE(p.carpeta.existe("TEMPOPAGOSIC"));
    EXPECT_TRUE(p.carpeta.existe("TEMFORMPAGOIC"));
}

// Leaving through the cancel button must show no dialog and write no debts table, even though the
// data would produce one.
TEST(PantallaBoletin, CancelarNoHaceNada) {
    Programa p;
    core::ui::MainWindow w(p.ctx, p.dispatcher);
    cuandoAbra([&](QWidget* top) {
        auto* form = dynamic_cast<reports::ui::BoletinForm*>(top);
        ASSERT_NE(form, nullptr);
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        EXPECT_EQ(form->cancelar()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
        form->cancelar()->setFocus();
        QTest::keyClick(form->cancelar(), Qt::Key_Space);
        EXPECT_NE(QApplication::activeModalWidget(), form);
        // Closes the form if the button failed to, since otherwise trigger() would never return
        // and the test would hang.
        if (QApplication::activeModalWidget() == form) form->reject();
    });
    w.barAction("informes", 6)->trigger();
    EXPECT_TRUE(p.dialogs.log().empty());
    EXPECT_FALSE(p.carpeta.existe("deudasRoraz"));
}

// While the payments screen holds ICRECIBO the bulletin does not open.
TEST(PantallaBoletin, ConReciboTomadoNoAbre) {
    Programa p;
    storage::OpenOptions o;
    o.mode = storage::OpenMode::Exclusive;
    // The Programa constructor has already created ICRECIBO, so findFile has something to find.
    // The exclusive handle lives in recibo until the test ends and is therefore still held when
    // abrir() runs.
    auto recibo = storage::Table::open(*storage::findFile(p.carpeta.data(), "ICRECIBO"), o);
    ASSERT_TRUE(recibo.isOk());
    reports::BoletinDeudores logic(p.session, p.dialogs);
    // The refusal has two halves: a false result and exactly one message, the one about the
    // receipts table being in use.
    EXPECT_FALSE(logic.abrir());
    EXPECT_EQ(p.dialogs.messageTexts(),
              std::vector<std::string>{std::string(reports::boletin::kReciboEnUso)});
}

}  // namespace
