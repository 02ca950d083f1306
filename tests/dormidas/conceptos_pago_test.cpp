// The concept dialog opened directly over a loaded payments screen: the
// coded non-zero sheet rows go into the first debt row only, a concept the
// row has billed already is left out, and the numbers are drawn over every
// movement row with the system's title on the question.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "core/lookups/targets.h"
#include "core/workspace.h"
#include "pagos_env.h"
#include "payments/ui/conceptos_pago_form.h"
#include "payments/ui/pagos_form.h"
#include "test_support/command.h"
#include "test_support/fake_dialogs.h"
#include "test_support/qt_environment.h"
#include "test_support/recording_process_runner.h"

using namespace pagos_test;

namespace {

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("dormidas_test"));

// One row of the sheet. The two budget codes are the same in every row and differ from each other,
// so the test can tell in which position of the new breakdown line each one lands.
Fila hoja(int renglon, const char* codcon, const char* contribuye) {
    return {{"renglon", renglon},
            {"codcon", std::string(codcon)},
            {"actividad", std::string("Hoja ") + codcon},
            {"contribuye", D(contribuye)},
            {"cod_prc", std::string("P1")},
            {"cod_prdo", std::string("P3")}};
}

}  // namespace

// Of the six sheet rows three are carried over: FORMU, RECIB and PESAS. RORAZ is left out because
// the first debt has it billed already, row 3 because it has no code and AVISO because its amount
// is zero.
TEST(ConceptosPagoForm, LlevaLosConceptosALaPrimeraFilaYDejaFueraLoFacturado) {
    Carpeta carpeta;
    core::Session s;
    prepararCarpeta(carpeta, s);
    // A second sheet concept with nothing billed: its breakdown line waits empty.
    carpeta.crear("ICMLQPRV", {{{"renglon", 1},
                                {"actividad", std::string("RORAZ")},
                                {"codcon", std::string("RORAZ")},
                                {"cxcvac", std::string("CXC")}},
                               {{"renglon", 2},
                                {"actividad", std::string("PESAS")},
                                {"codcon", std::string("PESAS")},
                                {"cxcvac", std::string("CXP")}}});
    // The next invoice number, IC000050, is the one expected in the session after the question is
    // answered.
    carpeta.crear("ICCONSEC", {{{"periodo", std::string("2011")},
                                {"numfc", std::string("IC000050")},
                                {"numnc", std::string("IC000020")}}});
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::lookups::Targets targets;
    core::Context ctx{s, dialogs, runner, workspace};
    ctx.targets = &targets;

    // The concept dialog works on the debts this screen holds, so the screen must be loaded, dated
    // and given its account before the dialog is built over it.
    payments::ui::PagosForm pagos(ctx, targets);
    ASSERT_TRUE(pagos.load("KEL34"));
    ASSERT_TRUE(pagos.logic().cambiarFecha(pago));
    ASSERT_TRUE(pagos.logic().cargar("AB123"));
    pagos.refresh();
    // Forgets what loading may have said, so that the log checked later holds the dialog's
    // question and nothing else.
    dialogs.clear();
    // The sheet as the payment-time evaluation leaves it: three coded
    // amounts, a row without code, a zero amount and the billed tax.
    carpeta.crear("TEMLQPRV",
                  {hoja(1, "RORAZ", "999"), hoja(2, "FORMU", "1000"), hoja(3, "", "7"),
                   hoja(4, "RECIB", "2000"), hoja(5, "AVISO", "0"), hoja(6, "PESAS", "3000")},
                  "ICMLQPRV");

    payments::ui::ConceptosPagoForm form(ctx, pagos);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Liquidación de Conceptos en el Pago");
    // The grid shows all the rows of the sheet, including those that will not be carried over; the
    // selection is made on accepting.
    ASSERT_EQ(form.grid()->rowCount(), 6);
    EXPECT_EQ(form.grid()->horizontalHeaderItem(0)->text(), "Renglón");
    // Rows count from 0, so this is the fourth one, RECIB with 2000.
    EXPECT_EQ(form.grid()->item(3, 2)->text(), "2,000.00");
    EXPECT_EQ(form.logic().fechasCuotas().size(), 12u);

    // The answer has to be waiting before the key is sent, because the question is asked while the
    // key press is being handled.
    dialogs.expectAsk(true);
    QTest::keyClick(form.grid(), Qt::Key_Escape);  // Esc is "Aceptar"
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(dialogs.log().size(), 1u);
    EXPECT_EQ(dialogs.log()[0].title, "Rerirezar o Zedadeze");
    EXPECT_EQ(s.text("elnumeroes"), "IC000050");
    // The codes keep the order of the sheet, and the session is left with the last of them.
    EXPECT_EQ(form.logic().codConca(), (std::vector<std::string>{"FORMU", "RECIB", "PESAS"}));
    EXPECT_EQ(s.text("g_codconca"), "PESAS");

    const auto& deudas = pagos.logic().deudas();
    ASSERT_EQ(deudas.size(), 4u);
    EXPECT_EQ(deudas[0].neto, D("106000"));
    EXPECT_EQ(deudas[1].neto, D("150000"));
    const auto* v = pagos.logic().valoracion();
    ASSERT_NE(v, nullptr);
    const auto* g = v->desglose(v->deudas[0]);
    ASSERT_NE(g, nullptr);
    // Two lines, one for each concept of ICMLQPRV: the billed RORAZ and PESAS. FORMU and RECIB are
    // among the chosen codes but have no row in that table and get no line here.
    ASSERT_EQ(g->size(), 2u);
    EXPECT_EQ((*g)[0].capital, D("100000"));  // the billed tax stays
    EXPECT_EQ((*g)[1].capital, D("3000"));
    EXPECT_EQ((*g)[1].base, D("3000"));
    EXPECT_EQ((*g)[1].detalle, "Hoja PESAS");
    // The added line takes the number and the due date of the debt it joins, not the new number
    // IC000050.
    EXPECT_EQ((*g)[1].numero, "IC000001");
    EXPECT_EQ((*g)[1].vence, (*g)[0].vence);
    EXPECT_EQ((*g)[1].presupuesto[0], "P1");
    EXPECT_EQ((*g)[1].presupuesto[2], "P3");  // cod_prdo third
    const int pesas = v->columna("PESAS");
    // Must stop here on a negative column: converted to size_t it would become a huge index.
    ASSERT_GE(pesas, 0);
    EXPECT_EQ(v->filasConceptos[0].valores[static_cast<size_t>(pesas)], D("3000"));
    // The second debt gets nothing from the sheet: the amounts go to the first row and are not
    // repeated.
    EXPECT_TRUE(v->filasConceptos[1].valores[static_cast<size_t>(pesas)].isZero());

    // Reads the table from disk with a separate DBF reader, so the check covers the file itself
    // and not just the values in memory.
    const auto out = test_support::runCommand(
        "/usr/bin/python3 -c \"import sys; from dbfread import DBF; "
        "[print(r['FILA'], r['NETO']) for r in DBF(sys.argv[1])]\" " +
        test_support::shellQuoted(carpeta.data() / "TEMPOPAGOSIC.DBF") + " 2>&1");
    EXPECT_EQ(out.status, 0) << out.out;
    // Keeps the text up to the second line break, that is the first two of the rows, whose net
    // amounts agree with those in memory.
    EXPECT_EQ(out.out.substr(0, out.out.find('\n', out.out.find('\n') + 1) + 1),
              "1 106000\n2 150000\n");
}
