// End to end through the real screens, offscreen, on the fixture of
// e2e_env.h. "FACTURACIÓN" is opened through KEL31 and worked from the
// keyboard; the movements, the bases and the stand-in's month file are read
// back.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "billing/ui/facturacion_form.h"
#include "e2e_env.h"
#include "test_support/command.h"
#include "test_support/qt_environment.h"

// Drives two billing screens with simulated keys and clicks, then compares the tables they leave
// behind with expected amounts. Each test first hands whenShown a lambda that works the screen,
// then calls dispatcher.callmodulo, and reads the tables only after that call. The first bills one
// establishment in two instalments through KEL31 and follows its charges into the month file; the
// second bills a range through KEL32 and checks the rows with a Python script. The initialiser of
// kQtEnv registers the Qt environment with GoogleTest before the tests run.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("facturacion_form_test"));

namespace {

using namespace e2e_test;

TEST_F(FacturacionE2E, AnEstablishmentBilledInTwoInstalmentsAndHandedOver) {
    // The lambda has to be registered before callmodulo brings the screen up. A failed ASSERT
    // inside it leaves only the lambda, so the checks after callmodulo still run.
    whenShown([](QWidget* w) {
        auto* form = dynamic_cast<billing::ui::FacturacionForm*>(w);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "FACTURACIÓN");
        // Year, emission (the working date), then the code.
        EXPECT_EQ(focused(), form->yearBox());
        type("2025");
        key(Qt::Key_Tab);
        EXPECT_EQ(form->emisionBox()->text(), "14/05/2026");
        key(Qt::Key_Tab);
        // Typed in lower case on purpose: the due-date dialog's title and apu_dir are both
        // expected as "AB123".
        type("ab123");
        key(Qt::Key_Return);
        ASSERT_EQ(form->baseGrid()->rowCount(), 1);
        EXPECT_EQ(form->baseGrid()->item(0, 1)->text(), "101");
        // The gross income typed in its cell.
        EXPECT_EQ(focused(), form->baseGrid());
        type("10000000");
        key(Qt::Key_Return);
        // The rate is 7 per thousand: 10,000,000 x 7 / 1000 = 70,000.
        EXPECT_EQ(form->totalBox(0)->text(), "70.000,00");
        form->pages()->setCurrentIndex(1);
        ASSERT_EQ(form->sheetGrid()->rowCount(), 5);
        // Row 4 is the total of the four charges above it: RORAZ 70,000 + AVYTA 10,500 + BOMBE
        // 3,500 + FORMU 5,000 = 89,000.
        EXPECT_EQ(form->sheetGrid()->item(4, 2)->text(), "89.000,00");
        // The due-date dialog comes up from the click on "Guardar", so its handler must be in
        // place before that click.
        whenShown(
            [](QWidget* d) {
                EXPECT_EQ(d->objectName(), "vencimientos");
                EXPECT_EQ(d->windowTitle(), "AB123");
                // Two dates give two instalments: 30 June becomes vence of the first row of each
                // concept and 31 July that of the second.
                d->findChild<QLineEdit*>("cajab1")->setText("30/06/2026");
                d->findChild<QLineEdit*>("cajab2")->setText("31/07/2026");
                d->findChild<QPushButton*>("boton1")->click();
            },
            w);
        form->button("Guardar")->click();
        // After a save the button stays disabled, so a second click cannot bill the establishment
        // again from this screen.
        EXPECT_FALSE(form->button("Guardar")->isEnabled());
        form->button("Salir")->click();
    });
    dispatcher.callmodulo("KEL31");

    // The whole list is compared, so an extra warning or error fails the test as surely as a
    // missing confirmation.
    EXPECT_EQ(dialogs.messageTexts(),
              std::vector<std::string>{"Liquidación Integrada Correctamente"});

    struct Esperado {
        const char* codcon;
        const char* monto;
        expr::Date vence;
    };
    // Rows are matched by position: concept first, then due date. RORAZ, AVYTA and BOMBE are split
    // in halves (70,000 into 35,000 twice), while FORMU falls entirely on the first instalment and
    // still gets a second row of 0.
    const Esperado esperados[] = {
        {"RORAZ", "35000", fechaDe(2026, 6, 30)}, {"RORAZ", "35000", fechaDe(2026, 7, 31)},
        {"AVYTA", "5250", fechaDe(2026, 6, 30)},  {"AVYTA", "5250", fechaDe(2026, 7, 31)},
        {"BOMBE", "1750", fechaDe(2026, 6, 30)},  {"BOMBE", "1750", fechaDe(2026, 7, 31)},
        {"FORMU", "5000", fechaDe(2026, 6, 30)},  {"FORMU", "0", fechaDe(2026, 7, 31)},
    };
    auto kel = rows("ICTRAKEL");
    // Must stop the test on a mismatch, because the loop uses the row index to read esperados.
    ASSERT_EQ(kel.size(), std::size(esperados));
    for (size_t i = 0; i < kel.size(); ++i) {
        SCOPED_TRACE(i);
        const Row& r = kel[i];
        EXPECT_EQ(r.text("codcon"), esperados[i].codcon);
        EXPECT_EQ(r.number("monto"), D(esperados[i].monto));
        // The base follows the instalment and not the whole charge: 35,000 on each RORAZ row, not
        // 70,000.
        EXPECT_EQ(r.number("base_imp"), D(esperados[i].monto));
        EXPECT_EQ(r.get("vence").date(), esperados[i].vence);
        EXPECT_EQ(r.get("emision").date(), fechaDe(2026, 5, 14));
        EXPECT_EQ(r.text("apu_dir"), "AB123");
        EXPECT_EQ(r.number("prdopago"), D("2025"));
        EXPECT_EQ(r.text("tipo"), "FC");
        EXPECT_EQ(r.text("tipo_comp"), "NC");
        // One numero and one comproba cover the whole bill, so all eight rows carry the same pair.
        EXPECT_EQ(r.text("numero"), "IC000100");
        EXPECT_EQ(r.text("comproba"), "IC000200");
        EXPECT_EQ(r.text("codigo"), "1305");
        EXPECT_EQ(r.text("conta_cont"), "4105");
        EXPECT_EQ(r.text("cod_prc"), "1101");
        EXPECT_EQ(r.text("detalle"), esperados[i].codcon);
        EXPECT_EQ(r.text("orden_mov"), "1");
    }

    auto bases = rows("ICLIQBAS");
    ASSERT_EQ(bases.size(), 1u);
    EXPECT_EQ(bases[0].text("matricula"), "AB123");
    EXPECT_EQ(bases[0].text("periodo"), "2025");
    EXPECT_EQ(bases[0].text("registro"), "01");
    EXPECT_EQ(bases[0].text("actividad"), "101");
    EXPECT_EQ(bases[0].number("ingresosbr"), D("10000000"));
    EXPECT_EQ(bases[0].number("basegravab"), D("10000000"));
    EXPECT_EQ(bases[0].number("tarifa"), D("7"));
    // The same 70,000 as in the screen's total box; with a single activity, totalbase equals it.
    EXPECT_EQ(bases[0].number("baseimpues"), D("70000"));
    EXPECT_EQ(bases[0].number("totalbase"), D("70000"));
    EXPECT_EQ(bases[0].number("avoin"), D("10000000"));
    EXPECT_EQ(bases[0].text("corrige"), "N");
    EXPECT_EQ(bases[0].get("emision").date(), fechaDe(2026, 5, 14));

    EXPECT_EQ(rows("ICMAE")[0].number("cuotas"), D("2"));
    // Handed over: the staging emptied, the month file holding a balanced
    // pair per charge.
    EXPECT_TRUE(rows("ICTRACON").empty());
    // The 05 matches the month of the emission date, 14/05/2026. Eight charges with two entries
    // each make 16 rows, the zero FORMU instalment included.
    auto mes = rows("TRACON05.DBF");
    ASSERT_EQ(mes.size(), 16u);
    Decimal suma;
    // Stepping by two relies on both entries of a pair being written next to each other.
    for (size_t i = 0; i < mes.size(); i += 2) {
        EXPECT_EQ(mes[i].number("monto"), -mes[i + 1].number("monto"));
        EXPECT_EQ(mes[i].text("comproba"), "IC000200");
        suma += mes[i].number("monto") + mes[i + 1].number("monto");
    }
    EXPECT_EQ(suma, D("0"));
}

}  // namespace

namespace {

// General billing through KEL32 over a range of three establishments, one
// of them billed already; the movements read back by an independent reader.
TEST_F(FacturacionE2E, GeneralBillingOverARangeOfThree) {
    std::vector<test_support::NamedRow> fechas;
    // With cuotas at 1 only the first date is used, which is why the billed rows below fall due on
    // 2026-01-28, earlier than their emission.
    for (int m = 1; m <= 12; ++m) fechas.push_back({{"cuota", m}, {"vence", fechaDe(2026, m, 28)}});
    root.table("ICFCHVEN", fechas);
    root.table("ICMLQPRV", {{{"renglon", 1},
                             {"actividad", std::string("Impuesto")},
                             {"codcon", std::string("RORAZ")},
                             {"cxcvac", std::string("1305")},
                             {"genfac", true}},
                            {{"renglon", 2},
                             {"actividad", std::string("Formulario")},
                             {"codcon", std::string("FORMU")},
                             {"cxcvac", std::string("1306")},
                             {"genfac", true}}});
    for (const char* m : {"AB124", "AB125", "AB126"})
        root.append("ICMAE", {{"matricula", std::string(m)}, {"activo", true}, {"cuotas", 1}});
    // AB126 can be billed like the others but lies beyond the upper end typed below, so a row for
    // it would show that the range is not respected.
    for (const char* m : {"AB123", "AB124", "AB125", "AB126"})
        root.append("ICLIQBAS", {{"matricula", std::string(m)},
                                 {"periodo", std::string("2025")},
                                 {"registro", std::string("01")},
                                 {"totalbase", D("70000")}});
    // AB123 has a movement of 2025 already.
    root.append("ICTRAKEL", {{"apu_dir", std::string("AB123")},
                             {"prdopago", 2025},
                             {"tipo", std::string("FC")},
                             {"numero", std::string("IC000100")},
                             {"comproba", std::string("IC000200")},
                             {"monto", D("5")}});
    whenShown([](QWidget* w) {
        EXPECT_EQ(w->objectName(), "frmfacgral");
        EXPECT_EQ(w->windowTitle(), "Facturación General");
        type("2025");
        key(Qt::Key_Tab);
        // This second Tab passes over a box without typing in it; the new rows are expected with
        // the working date, 2026-05-14, as emission.
        key(Qt::Key_Tab);
        type("AB123");
        key(Qt::Key_Tab);
        type("AB125");
        key(Qt::Key_Tab);
        for (auto* b : w->findChildren<QPushButton*>())
            if (b->text() == "Aceptar") b->click();
    });
    dispatcher.callmodulo("KEL32");
    EXPECT_TRUE(dialogs.messages().empty());
    // The script compares the full list in file order. AB123 keeps its single old row, whose empty
    // dates read as 'None'. AB124 continues from 100 and 200 with 101 and 201, and AB125 takes 102
    // and 202; both concepts of an establishment share its numbers.
    const std::string out = test_support::runPythonScript(R"(import sys, dbfread
d = sys.argv[1]
rows = [(r['APU_DIR'].strip(), r['CODCON'].strip(), float(r['MONTO']), r['NUMERO'].strip(),
         r['COMPROBA'].strip(), r['PRDOPAGO'], str(r['EMISION']), str(r['VENCE']))
        for r in dbfread.DBF(d + '/ICTRAKEL.DBF', load=True).records]
assert rows == [('AB123', '', 5.0, 'IC000100', 'IC000200', 2025, 'None', 'None'),
                ('AB124', 'RORAZ', 70000.0, 'IC000101', 'IC000201', 2025, '2026-05-14', '2026-01-28'),
                ('AB124', 'FORMU', 5000.0, 'IC000101', 'IC000201', 2025, '2026-05-14', '2026-01-28'),
                ('AB125', 'RORAZ', 70000.0, 'IC000102', 'IC000202', 2025, '2026-05-14', '2026-01-28'),
                ('AB125', 'FORMU', 5000.0, 'IC000102', 'IC000202', 2025, '2026-05-14', '2026-01-28')], rows
print('ok')
)",
                                                          root.data());
    // A failed assert in the script ends it before the print, so "ok" appears only when every row
    // matched.
    EXPECT_EQ(out, "ok\n");
}

}  // namespace
