// End to end through the real screen, offscreen, on the billing screens'
// fixture (e2e_env.h): AB123 was billed for 2025 on two activities, and
// "CORRECIÓN" is opened through KEL37 and worked from the keyboard, once
// for a voluntary correction and once after a summons. The movements, the
// correction's bases and the accounting stand-in's month file are read back
// by an independent reader.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <sstream>

#include "billing/ui/correcciones_form.h"
#include "e2e_env.h"
#include "test_support/command.h"
#include "test_support/qt_environment.h"

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("correcciones_e2e_test"));

namespace {

using namespace e2e_test;
using billing::TipoCorreccion;

// The sheet: RORAZ the correction base, AVYTA and BOMBE shares of it, the
// correction penalty CORRE for a voluntary correction and the inaccuracy
// penalty INEXA after a summons, each from the year's billed tax (103,500).
class CorreccionE2E : public FacturacionE2E {
protected:
    void SetUp() override {
        FacturacionE2E::SetUp();
        if (HasFatalFailure()) return;
        std::vector<test_support::NamedRow> fechas;
        for (int m = 1; m <= 12; ++m)
            fechas.push_back({{"cuota", m}, {"vence", fechaDe(2026, m, 28)}});
        root.table("ICFCHVEN", fechas);
        struct Penalidad {
            const char *codigo, *modo, *base;
        };
        for (const Penalidad& p : {Penalidad{"CORRE", "A", "CORRECCION(RORAZ, 1, 1, g_fecha, 10)"},
                                   Penalidad{"INEXA", "L", "INEXA(RORAZ, 1, 1, g_fecha, 20)"}}) {
            root.append("ICCONCEP", {{"codcon", std::string(p.codigo)},
                                     {"descripcio", std::string("Sanción ") + p.codigo},
                                     {"cntblzar", std::string("F")},
                                     {"generar", std::string("F")}});
            billing_test::reglas(root, p.codigo,
                                 {{.porcentaje = "1",
                                   .condicion = std::string("g_modo = '") + p.modo + "'",
                                   .base = p.base}});
        }
        std::vector<test_support::NamedRow> hoja;
        int renglon = 0;
        for (const char* c : {"RORAZ", "AVYTA", "BOMBE", "CORRE", "INEXA"})
            hoja.push_back({{"renglon", ++renglon},
                            {"actividad", std::string(c)},
                            {"codcon", std::string(c)},
                            {"cxcvac", std::string("1305")},
                            {"ingvac", std::string("4105")},
                            {"cod_prc", std::string("1101")}});
        hoja.push_back({{"renglon", ++renglon},
                        {"actividad", std::string("TOTAL=RORAZ+AVYTA+BOMBE+CORRE+INEXA")}});
        root.table("ICMLQPRV", hoja);
        root.append("ICACTIV", {{"periodo", std::string("2025")},
                                {"grupo", std::string("C")},
                                {"codigo", std::string("102")},
                                {"actividad", std::string("VENTA DE ROPA")},
                                {"porcentaje", D("5")}});
        root.append("ICMATACT", {{"matricula", std::string("AB123")},
                                 {"cod_activ", std::string("102")},
                                 {"grupo", std::string("C")}});
        // The first liquidation of 2025: 10,000,000 on 101 at 7 per thousand
        // and 4,000,000 on 102 at 5, billed on 10/02/2026.
        const struct {
            const char *registro, *actividad, *ingresos, *tarifa, *impuesto;
        } bases[] = {{"01", "101", "10000000", "7", "70000"},
                     {"02", "102", "4000000", "5", "20000"}};
        for (const auto& b : bases)
            root.append("ICLIQBAS", {{"matricula", std::string("AB123")},
                                     {"periodo", std::string("2025")},
                                     {"registro", std::string(b.registro)},
                                     {"actividad", std::string(b.actividad)},
                                     {"ingresosbr", D(b.ingresos)},
                                     {"basegravab", D(b.ingresos)},
                                     {"tarifa", D(b.tarifa)},
                                     {"baseimpues", D(b.impuesto)},
                                     {"totalbase", D("90000")},
                                     {"corrige", std::string("N")},
                                     {"emision", fechaDe(2026, 2, 10)}});
        for (auto [codcon, monto] :
             {std::pair{"RORAZ", "90000"}, std::pair{"AVYTA", "13500"}, std::pair{"BOMBE", "4500"}})
            root.append("ICTRAKEL", {{"apu_dir", std::string("AB123")},
                                     {"codcon", std::string(codcon)},
                                     {"tipo", std::string("FC")},
                                     {"numero", std::string("IC000100")},
                                     {"comproba", std::string("IC000200")},
                                     {"monto", D(monto)},
                                     {"prdopago", 2025},
                                     {"emision", fechaDe(2026, 2, 10)},
                                     {"vence", fechaDe(2026, 3, 31)}});
    }

    // Opens KEL37 and corrects AB123's 2025 from the keyboard: the new
    // income of each row ("" leaves the row untouched), the kind, page 2 and
    // "Guardar" with the due dates of June and July.
    void corregir(TipoCorreccion tipo, std::vector<QString> ingresos) {
        whenShown([tipo, ingresos](QWidget* w) {
            auto* form = dynamic_cast<billing::ui::CorreccionesForm*>(w);
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->windowTitle(), "CORRECIÓN");
            EXPECT_EQ(focused(), form->yearBox());
            type("2025");
            key(Qt::Key_Tab);
            key(Qt::Key_Tab);
            type("ab123");
            key(Qt::Key_Return);
            ASSERT_EQ(form->baseGrid()->rowCount(), 2);
            EXPECT_EQ(form->vlrLiquidadoBox()->text(), "14.000.000,00");
            // Nothing is charged again until an income is typed.
            EXPECT_EQ(form->totalBox(0)->text(), "0,00");
            for (size_t i = 0; i < ingresos.size(); ++i) {
                EXPECT_EQ(focused(), form->baseGrid());
                if (!ingresos[i].isEmpty()) {
                    type(ingresos[i]);
                    key(Qt::Key_Return);
                }
                key(Qt::Key_Down);
            }
            // The kind from the grid with its key, page 2, and Tab out of the
            // sheet to "Guardar", wherever the page leaves the focus.
            key(tipo == TipoCorreccion::Llamado ? Qt::Key_L : Qt::Key_A, Qt::AltModifier);
            // The mnemonic clicks the button as a click is animated.
            for (int i = 0; i < 100 && !form->kindButton(tipo)->isChecked(); ++i) QTest::qWait(10);
            EXPECT_TRUE(form->kindButton(tipo)->isChecked());
            key(Qt::Key_PageDown, Qt::ControlModifier);
            ASSERT_EQ(form->pages()->currentIndex(), 1);
            for (int i = 0; i < 8 && focused() != form->button("Guardar"); ++i) key(Qt::Key_Tab);
            ASSERT_EQ(focused(), form->button("Guardar"));
            whenShown(
                [](QWidget* d) {
                    EXPECT_EQ(d->objectName(), "vencimientos");
                    d->findChild<QLineEdit*>("cajab1")->setText("30/06/2026");
                    d->findChild<QLineEdit*>("cajab2")->setText("31/07/2026");
                    d->findChild<QPushButton*>("boton1")->click();
                },
                w);
            key(Qt::Key_Space);
        });
        dispatcher.callmodulo("KEL37");
        // The year was billed: said on loading, and the correction goes on.
        EXPECT_EQ(dialogs.messageTexts(),
                  (std::vector<std::string>{"El código AB123 ya fue liquidado el 10/02/2026",
                                            "Corrección Integrada Correctamente"}));
    }

    // The charges, the correction's bases and the month file as the
    // independent reader sees them, one line each.
    std::vector<std::string> leidos() {
        std::istringstream in(test_support::runPythonScript(R"(import sys, os, dbfread
d = sys.argv[1]
def tabla(nombre):
    f = [x for x in os.listdir(d) if x.upper() == nombre]
    return list(dbfread.DBF(os.path.join(d, f[0]), load=True).records) if f else []
for r in tabla('ICTRAKEL.DBF'):
    if r['CORRECION'].strip():
        print('cargo', r['CODCON'].strip(), int(r['MONTO']), r['VENCE'], r['CORRECION'],
              r['NUMERO'].strip(), r['COMPROBA'].strip(), r['TIPO_COMP'], r['EMISION'])
for r in tabla('ICLIQBAS.DBF'):
    if r['CORRIGE'] != 'N':
        print('base', r['ACTIVIDAD'].strip(), int(r['INGRESOSBR']), int(r['BASEIMPUES']),
              int(r['TOTALBASE']), r['CORRIGE'])
mes = tabla('TRACON05.DBF')
pares = all(mes[i]['MONTO'] == -mes[i + 1]['MONTO'] for i in range(0, len(mes), 2))
print('mes', len(mes), pares, sorted(set(r['COMPROBA'].strip() for r in mes)))
print('staged', len(tabla('ICTRACON.DBF')))
)",
                                                            root.data()));
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

TEST_F(CorreccionE2E, AVoluntaryCorrectionChargesEachActivitysDifference) {
    // 101: 3,000,143 more (21,001 of tax); 102: 1,000,000 less (-5,000).
    corregir(TipoCorreccion::Autocorreccion, {"13000143", "3000000"});
    // RORAZ 16,001 in two instalments that add up; CORRE 10% of
    // |16,001 - 103,500|; every instalment marked "A".
    EXPECT_EQ(leidos(), (std::vector<std::string>{
                            "cargo RORAZ 8000 2026-06-30 A IC000101 IC000201 NC 2026-05-14",
                            "cargo RORAZ 8001 2026-07-31 A IC000101 IC000201 NC 2026-05-14",
                            "cargo AVYTA 1200 2026-06-30 A IC000101 IC000201 NC 2026-05-14",
                            "cargo AVYTA 1200 2026-07-31 A IC000101 IC000201 NC 2026-05-14",
                            "cargo BOMBE 400 2026-06-30 A IC000101 IC000201 NC 2026-05-14",
                            "cargo BOMBE 400 2026-07-31 A IC000101 IC000201 NC 2026-05-14",
                            "cargo CORRE 4375 2026-06-30 A IC000101 IC000201 NC 2026-05-14",
                            "cargo CORRE 4375 2026-07-31 A IC000101 IC000201 NC 2026-05-14",
                            "base 101 3000143 21001 16001 A",
                            "base 102 -1000000 -5000 16001 A",
                            "mes 16 True ['IC000201']",
                            "staged 0",
                        }));
}

TEST_F(CorreccionE2E, AfterASummonsALowerDeclarationPostsACredit) {
    // 101: 1,000,000 less; 102 not retyped, so it changes nothing.
    corregir(TipoCorreccion::Llamado, {"9000000", ""});
    // RORAZ -7,000 and its shares, credited; INEXA 20% of |-7,000 - 103,500|.
    EXPECT_EQ(leidos(), (std::vector<std::string>{
                            "cargo RORAZ -3500 2026-06-30 L IC000101 IC000201 NC 2026-05-14",
                            "cargo RORAZ -3500 2026-07-31 L IC000101 IC000201 NC 2026-05-14",
                            "cargo AVYTA -525 2026-06-30 L IC000101 IC000201 NC 2026-05-14",
                            "cargo AVYTA -525 2026-07-31 L IC000101 IC000201 NC 2026-05-14",
                            "cargo BOMBE -175 2026-06-30 L IC000101 IC000201 NC 2026-05-14",
                            "cargo BOMBE -175 2026-07-31 L IC000101 IC000201 NC 2026-05-14",
                            "cargo INEXA 11050 2026-06-30 L IC000101 IC000201 NC 2026-05-14",
                            "cargo INEXA 11050 2026-07-31 L IC000101 IC000201 NC 2026-05-14",
                            "base 101 -1000000 -7000 -7000 L",
                            "base 102 0 0 -7000 L",
                            "mes 16 True ['IC000201']",
                            "staged 0",
                        }));
}

}  // namespace
