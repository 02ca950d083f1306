/*
 * Tests the valuation of a liquidation sheet by writing small tables into a temporary folder,
 * running EvaluadorHoja and reading the amounts back from TEMLQPRV. A row of the sheet ICMLQPRV
 * either names a concept, whose amount comes from the rule table IC plus its code, or carries a
 * formula after an equals sign in its text. The tables have to exist before the evaluation, and an
 * evaluator kept across a change of rules or sheet gets recargar first. Billing runs load the
 * establishment and then call evaluarFacturacion; payment runs go through iniciarValoracion,
 * evaluarDeuda and terminarValoracion. The session is shared with the evaluator, which changes
 * some of its variables.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "billing/evaluation.h"
#include "carpeta.h"
#include "core/text.h"
#include "storage/folder.h"
#include "test_support/fake_dialogs.h"

using namespace billing;
using billing_test::Carpeta;
using billing_test::D;
using billing_test::fechaDe;
using billing_test::Fila;
using billing_test::Regla;
using test_support::FakeDialogs;

namespace {

// Builds one sheet row whose accounts can be traced back to it: the row number ends cxcvac and
// cod_prc, so row 3 carries 13053 and P3. An empty codcon makes a row without a concept, which is
// how the formula rows are written.
Fila filaHoja(int renglon, std::string actividad, std::string codcon = "") {
    return {{"renglon", renglon},
            {"actividad", std::move(actividad)},
            {"codcon", std::move(codcon)},
            {"cxcvac", std::string("1305") + std::to_string(renglon)},
            {"ingvac", std::string("4105")},
            {"cod_prc", std::string("P") + std::to_string(renglon)}};
}

// Builds a row of the concept catalogue, with the code doubling as description. The payment tests
// pass P for both marks on concepts charged when the payment is made, such as RECIB, and keep the
// default F for others, such as RORAZ.
Fila concepto(const char* codigo, const char* cntblzar = "F", const char* generar = "F") {
    return {{"codcon", std::string(codigo)},
            {"descripcio", std::string(codigo)},
            {"cntblzar", std::string(cntblzar)},
            {"generar", std::string(generar)}};
}

class Evaluacion : public ::testing::Test {
protected:
    void SetUp() override {
        billing_test::prepararSesion(s, fechaDe(2011, 6, 15));
        // A value of -3 rounds to thousands and 0 to whole units. Tests that want amounts to the
        // unit set it to 0 again before they evaluate.
        s.set("g_liqredondeo", -3);
        s.set("g_periodo_fc", 2011);
        carpeta.crear("ICMAE", {establecimiento("AB123", false)});
        carpeta.crear("ICPARAME", {{{"sdmlv", D("20000")}, {"redgnral", 0}, {"redlqdar", -3}}});
        // This table and the next start empty. A test that needs catalogue or ledger rows calls
        // crear again, which replaces the table.
        carpeta.crear("ICCONCEP");
        carpeta.crear("ICTRAKEL");
    }

    // Gives the establishment the fields that rule texts read as variables with an X in front:
    // valorjuego is 1000 as XVALORJUEGO, and exento, bomberos and avisosytab are the logical
    // XEXENTO, XBOMBEROS and XAVISOSYTAB.
    static Fila establecimiento(const char* matricula, bool exento) {
        return {{"matricula", std::string(matricula)},
                {"avisosytab", true},
                {"bomberos", true},
                {"exento", exento},
                {"valorjuego", D("1000")},
                {"cuotas", 3},
                {"num_ide_es", std::string("1234567-8")}};
    }

    // Replaces the fixture's evaluator, so a reference from an earlier call dangles after this
    // one. A test that needs state to survive between evaluations keeps the reference and reuses
    // it. A null policy gives the plain billing rules.
    EvaluadorHoja& evaluador(std::shared_ptr<const PoliticaEvaluacion> p = nullptr) {
        m_eval = std::make_unique<EvaluadorHoja>(carpeta.data(), s, dialogs, std::move(p));
        EXPECT_TRUE(m_eval->cargarEstablecimiento("AB123").isOk());
        return *m_eval;
    }

    // contribuye of TEMLQPRV, in stored order.
    std::vector<expr::Decimal> temporal() {
        // Read from the stored table and not from the returned rows, so a comparison shows what
        // was really written.
        std::vector<expr::Decimal> out;
        for (const auto& r : carpeta.filas("TEMLQPRV"))
            out.push_back(carpeta.campo("TEMLQPRV", r, "contribuye").number());
        return out;
    }

    Carpeta carpeta;
    core::Session s;
    FakeDialogs dialogs;
    // Declared last, so it is destroyed before the folder, the session and the dialogs that its
    // constructor was given.
    std::unique_ptr<EvaluadorHoja> m_eval;
};

}  // namespace

// A small real sheet: tax, notices and boards, fire surcharge, form fee and
// the total, for one establishment, thousands rounding of the rule results.
TEST_F(Evaluacion, HojaRealFilaPorFila) {
    // The rows are stored as 3, 1, 2, 4, 5 and have to be valued by renglon: the base of AVYTA
    // needs RORAZ, and that of BOMBE needs both.
    carpeta.crear("ICMLQPRV",
                  {filaHoja(3, "Sobretasa Bomberil", "BOMBE"),
                   filaHoja(1, "Impuesto de Industria y Comercio", "RORAZ"),
                   filaHoja(2, "Avisos y Tableros", "AVYTA"), filaHoja(4, "Formulario", "FORMU"),
                   filaHoja(5, "Total= RORAZ + AVYTA + BOMBE + FORMU")});
    // A porcentaje of 1 means the whole base, not one per cent. From 315,000, RORAZ is 315,000 and
    // AVYTA 47,250, rounded to 47,000. BOMBE works on the rounded figure: (315,000 + 47,000) x 0.1
    // = 36,200, rounded to 36,000. With the 10,500 of FORMU the total is 408,500.
    carpeta.reglas("RORAZ", {{.porcentaje = "1"}});
    carpeta.reglas("AVYTA", {{.porcentaje = "0.15", .condicion = "XAVISOSYTAB", .base = "RORAZ"}});
    carpeta.reglas("BOMBE",
                   {{.porcentaje = "0.1", .condicion = "XBOMBEROS", .base = "RORAZ + AVYTA"}});
    carpeta.reglas("FORMU", {{.valor = "10500"}});

    auto filas = evaluador().evaluarFacturacion("2010", D("315000"));
    ASSERT_TRUE(filas.isOk()) << filas.status().message();
    // The evaluation leaves the amount it was given in the session.
    EXPECT_EQ(s.number("g_rurero"), D("315000"));

    auto tem = carpeta.filas("TEMLQPRV");
    // Ends the test on a wrong count, since the loop below indexes esperadas with the positions of
    // tem.
    ASSERT_EQ(tem.size(), 5u);
    struct Esperada {
        int renglon;
        const char* codcon;
        const char* contribuye;
        bool marcar;
    } esperadas[] = {
        {1, "RORAZ", "315000", false}, {2, "AVYTA", "47000", false},  // 47,250 to thousands
        {3, "BOMBE", "36000", false},                                 // 36,200
        {4, "FORMU", "10500", false},  // a fixed value is not rounded
        {5, "", "408500", true},
    };
    for (size_t i = 0; i < tem.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = esperadas[i];
        EXPECT_EQ(carpeta.campo("TEMLQPRV", tem[i], "renglon").number(),
                  D(std::to_string(e.renglon)));
        // codcon comes back padded with blanks to five characters: RORAZ needs none, and the empty
        // code of the total row becomes five spaces.
        EXPECT_EQ(carpeta.campo("TEMLQPRV", tem[i], "codcon").text(),
                  std::string(e.codcon) + std::string(5 - std::string(e.codcon).size(), ' '));
        EXPECT_EQ(carpeta.campo("TEMLQPRV", tem[i], "contribuye").number(), D(e.contribuye));
        EXPECT_EQ(carpeta.campo("TEMLQPRV", tem[i], "marcar").logical(), e.marcar);
        // the rest of the sheet row comes along for the posting
        EXPECT_EQ(carpeta.campo("TEMLQPRV", tem[i], "cxcvac").text().substr(0, 5),
                  "1305" + std::to_string(e.renglon));
    }
    // The returned rows must give the same total as the formula row stored in TEMLQPRV.
    EXPECT_EQ(totalDeLaHoja(*filas), D("408500"));
    EXPECT_EQ(m_eval->variableConcepto("AVYTA"), D("47000"));
    // Concept variables are found without regard to upper or lower case.
    EXPECT_EQ(m_eval->variableConcepto("bombe"), D("36000"));
    EXPECT_TRUE(dialogs.log().empty());
}

// Runs one concept per case through billing and compares both the stored amount and the variable
// that formulas read. In the first two cases 1,234,567 x 0.15 = 185,185.05, which becomes 185,000
// or 185,185 depending on the rounding. A base that starts with an equals sign drops the
// percentage but is rounded: 1000 x 3.3 = 3300 gives 3000. A fixed value, or a plain numeric base
// without a percentage, is left unrounded, so 12345 and 1000.4 survive a rounding of -3.
TEST_F(Evaluacion, RamasDeUnConcepto) {
    struct Caso {
        const char* nombre;
        const char* codigo;
        std::vector<Regla> reglas;
        // Year to liquidate. A rule applies when the year lies from desde to hasta, both included:
        // 2008 to 2010 covers 2010 but not 2011.
        const char* anio;
        int liq;
        const char* contribuye;  // as stored in TEMLQPRV (two decimals)
        const char* variable;
    };
    // Where several rules apply, the last one decides, and a rule that does not apply leaves the
    // earlier result alone: 100 then 200 gives 200, but 100 followed by a rule with condition .F.
    // stays at 100. RECOF gives 0 here in spite of its 5000, which payment mode does charge.
    const Caso casos[] = {
        {"porcentaje sobre la base, a miles",
         "PRUEB",
         {{.porcentaje = "0.15"}},
         "2010",
         -3,
         "185000",
         "185000"},
        {"porcentaje sobre la base, a pesos",
         "PRUEB",
         {{.porcentaje = "0.15"}},
         "2010",
         0,
         "185185",
         "185185"},
        {"porcentaje sobre una base numerica",
         "PRUEB",
         {{.porcentaje = "2", .base = "XVALORJUEGO"}},
         "2010",
         -3,
         "2000",
         "2000"},
        {"porcentaje con base de formula: sin porcentaje",
         "PRUEB",
         {{.porcentaje = "5", .base = "=XVALORJUEGO * 3.3"}},
         "2010",
         -3,
         "3000",
         "3000"},
        {"valor fijo sin redondeo", "PRUEB", {{.valor = "12345"}}, "2010", -3, "12345", "12345"},
        {"base numerica sin porcentaje, sin redondeo",
         "PRUEB",
         {{.base = "XVALORJUEGO + 0.4"}},
         "2010",
         -3,
         "1000.40",
         "1000.4"},
        {"base con igual, redondeada",
         "PRUEB",
         {{.base = "=XVALORJUEGO + 600"}},
         "2010",
         -3,
         "2000",
         "2000"},
        {"base de texto: 0", "PRUEB", {{.base = "'texto'"}}, "2010", -3, "0", "0"},
        {"la ultima regla que aplica decide",
         "PRUEB",
         {{.valor = "100"}, {.valor = "200"}},
         "2010",
         0,
         "200",
         "200"},
        {"vigencia incluida",
         "PRUEB",
         {{.desde = "2008", .hasta = "2010", .valor = "100"}},
         "2010",
         0,
         "100",
         "100"},
        {"vigencia vencida",
         "PRUEB",
         {{.desde = "2008", .hasta = "2010", .valor = "100"}},
         "2011",
         0,
         "0",
         "0"},
        {"condicion falsa",
         "PRUEB",
         {{.valor = "100", .condicion = "XEXENTO"}},
         "2010",
         0,
         "0",
         "0"},
        {"regla posterior que no aplica deja la anterior",
         "PRUEB",
         {{.valor = "100"}, {.valor = "200", .condicion = ".F."}},
         "2010",
         0,
         "100",
         "100"},
        {"RECOF siempre 0 al facturar", "RECOF", {{.valor = "5000"}}, "2010", 0, "0", "0"},
        {"JUEGO por su descripcion",
         "JUEGO",
         {{.porcentaje = "1", .descripcio = "XVALORJUEGO * 2"}},
         "2010",
         -3,
         "2000",
         "2000"},
        {"FUNCION: sancion minima",
         "SANMI",
         {{.base = "sanmi(0, '15', '03', g_fecha, 0, 'Mensual', 'FUNCION', 0)"}},
         "2010",
         -3,
         "60000",
         "60000"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        s.set("g_liqredondeo", c.liq);
        // Sheet and rules are written before evaluador() builds a new evaluator for the case, so
        // no recargar is needed.
        carpeta.crear("ICMLQPRV", {filaHoja(1, "Concepto", c.codigo)});
        carpeta.reglas(c.codigo, c.reglas);
        auto filas = evaluador().evaluarFacturacion(c.anio, D("1234567"));
        ASSERT_TRUE(filas.isOk()) << filas.status().message();
        EXPECT_EQ(temporal(), std::vector<expr::Decimal>{D(c.contribuye)});
        EXPECT_EQ(m_eval->variableConcepto(c.codigo), D(c.variable));
        EXPECT_TRUE(dialogs.log().empty());
    }
}

TEST_F(Evaluacion, FormulasSegunSuPosicion) {
    s.set("g_liqredondeo", 0);
    // AVYTA stands between two formulas that both use it. The one above gives 0 as a whole, not
    // the 500,000 of RORAZ alone; the one below gives 500,000 + 75,000 = 575,000.
    carpeta.crear("ICMLQPRV",
                  {filaHoja(1, "Impuesto", "RORAZ"), filaHoja(2, "Antes= RORAZ + AVYTA"),
                   filaHoja(3, "Avisos", "AVYTA"), filaHoja(4, "Despues= RORAZ + AVYTA"),
                   filaHoja(5, "Sin formula"), filaHoja(6, "Mala= RORAZ +")});
    carpeta.reglas("RORAZ", {{.porcentaje = "1"}});
    carpeta.reglas("AVYTA", {{.valor = "75000"}});
    auto filas = evaluador().evaluarFacturacion("2010", D("500000"));
    ASSERT_TRUE(filas.isOk()) << filas.status().message();
    // Above the AVYTA row the name holds the logical true: not a number, 0.
    EXPECT_EQ(temporal(), (std::vector<expr::Decimal>{D("500000"), D("0"), D("75000"), D("575000"),
                                                      D("0"), D("0")}));
    // A broken formula in the sheet counts 0 and shows no message, unlike a broken text in a rule
    // table, which stops the evaluation.
    EXPECT_TRUE(dialogs.log().empty());
    // marcar follows the presence of a formula, not its success: row 5 has no equals sign, while
    // row 6 has one followed by a text that cannot be computed.
    EXPECT_FALSE((*filas)[4].marcar);
    EXPECT_TRUE((*filas)[5].marcar);
}

TEST_F(Evaluacion, EstablecimientoExentoSoloPagaSuelo) {
    // The exemption sets the stored amount of RORAZ to 0 but not its variable. The total formula
    // reads variables, so it still gives 500,000 + 5,000 = 505,000 rather than 5,000. SUELO is
    // charged in spite of the exemption.
    carpeta.crear("ICMAE", {establecimiento("AB123", true)});
    s.set("g_liqredondeo", 0);
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Impuesto", "RORAZ"), filaHoja(2, "Suelo", "SUELO"),
                               filaHoja(3, "Total= RORAZ + SUELO")});
    carpeta.reglas("RORAZ", {{.porcentaje = "1"}});
    carpeta.reglas("SUELO", {{.valor = "5000"}});
    ASSERT_TRUE(evaluador().evaluarFacturacion("2010", D("500000")).isOk());
    EXPECT_EQ(temporal(), (std::vector<expr::Decimal>{D("0"), D("5000"), D("505000")}));
}

// Each evaluation starts with the sheet's concept variables at 0, so a formula
// above a concept never reads the amount of an earlier evaluation.
TEST_F(Evaluacion, ConceptosEmpiezanEnCero) {
    s.set("g_liqredondeo", 0);
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Previo= BOMBE + 1"), filaHoja(2, "Bomberos", "BOMBE")});
    carpeta.reglas("BOMBE", {{.valor = "9000"}});
    // The same evaluator has to run twice, because a new one would have no earlier amount to carry
    // over. If BOMBE kept its 9000, the first row of the second run would be 9001 instead of 0 +
    // 1.
    EvaluadorHoja& e = evaluador();
    ASSERT_TRUE(e.evaluarFacturacion("2010", D("1")).isOk());
    ASSERT_TRUE(e.cargarEstablecimiento("AB123").isOk());
    ASSERT_TRUE(e.evaluarFacturacion("2010", D("1")).isOk());
    EXPECT_EQ(temporal(), (std::vector<expr::Decimal>{D("1"), D("9000")}));
}

// One good result of 100 goes into TEMLQPRV first, so that a write by a failing evaluation would
// show as a changed amount. A failure has to give a single Stop message naming the rule table, the
// row counted from 1 and the text at fault.
TEST_F(Evaluacion, ExpresionInvalidaDetieneSinEscribir) {
    s.set("g_liqredondeo", 0);
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Prueba", "PRUEB")});
    carpeta.reglas("PRUEB", {{.valor = "100"}});
    EvaluadorHoja& e = evaluador();
    ASSERT_TRUE(e.evaluarFacturacion("2010", D("1")).isOk());

    // A condition has to be logical: XVALORJUEGO is a valid expression but holds the number 1000,
    // so it stops the evaluation too. A base of the wrong type is treated differently and counts
    // 0.
    struct Caso {
        const char* nombre;
        Regla regla;
        const char* texto;
    } casos[] = {
        {"condicion que no compila",
         {.valor = "200", .condicion = "XBOMBEROS AND"},
         "XBOMBEROS AND"},
        {"condicion que no es logica", {.valor = "200", .condicion = "XVALORJUEGO"}, "XVALORJUEGO"},
        {"nombre desconocido en la base",
         {.porcentaje = "1", .base = "NOEXISTE * 2"},
         "NOEXISTE * 2"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        carpeta.reglas("PRUEB", {c.regla});
        dialogs.clear();
        // The evaluator outlives the change of table and must read the rules again. The messages
        // are cleared beforehand because exactly one is expected for each case.
        e.recargar();
        auto r = e.evaluarFacturacion("2010", D("1"));
        EXPECT_FALSE(r.isOk());
        ASSERT_EQ(dialogs.messages().size(), 1u);
        const auto m = dialogs.messages()[0];
        EXPECT_EQ(m.icon, core::Icon::Stop);
        EXPECT_NE(m.text.find("ICPRUEB"), std::string::npos) << m.text;
        EXPECT_NE(m.text.find("fila 1"), std::string::npos) << m.text;
        EXPECT_NE(m.text.find(c.texto), std::string::npos) << m.text;
        // TEMLQPRV keeps the last good evaluation.
        EXPECT_EQ(temporal(), std::vector<expr::Decimal>{D("100")});
    }

    // No table ICNOHAY has been created. In billing, a concept without its rule table is an error
    // and not an amount of 0.
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Sin tabla", "NOHAY")});
    dialogs.clear();
    e.recargar();
    EXPECT_FALSE(e.evaluarFacturacion("2010", D("1")).isOk());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              "No existe la tabla de reglas ICNOHAY del concepto NOHAY");

    // A code that is no concept code never becomes a file name.
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Ruta", "../X")});
    dialogs.clear();
    e.recargar();
    EXPECT_FALSE(e.evaluarFacturacion("2010", D("1")).isOk());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "El código de concepto \"../X\" no es válido");
}

TEST_F(Evaluacion, ExtemporaneidadDesdeLaHoja) {
    // From 15 March to 14 April 2011 there are 30 days, the count that the legend reports further
    // down. prepararSesion sets a rounding and a billing period itself, so the values for this
    // test come after it.
    billing_test::prepararSesion(s, fechaDe(2011, 4, 14));
    s.set("g_liqredondeo", 0);
    s.set("g_periodo_fc", 2011);
    carpeta.crear("ICMLQPRV",
                  {filaHoja(1, "Impuesto", "RORAZ"), filaHoja(2, "Extemporaneidad", "EXTEM")});
    carpeta.reglas("RORAZ", {{.porcentaje = "1"}});
    // The daily rate gives 1,000,000 x 10% x 30 / 30 = 100,000. The 10 comes from the call to
    // extempo, since the establishment has not been summoned yet and por_empl is 0.
    carpeta.reglas("EXTEM",
                   {{.valor = "0",
                     .base = "extempo(RORAZ, '15', '03', g_fecha, 10, 'Diario', 'FUNCION', 0)",
                     .porEmpl = "0"}});
    EvaluadorHoja& e = evaluador();
    ASSERT_TRUE(e.evaluarFacturacion("2010", D("1000000")).isOk());
    EXPECT_EQ(temporal(), (std::vector<expr::Decimal>{D("1000000"), D("100000")}));
    EXPECT_EQ(e.leyenda(), "30 días liquidados");
    // The variable has to exist even though its amount is 0, so the pointer is asserted before it
    // is read.
    ASSERT_NE(e.valor("VALOREXTEM"), nullptr);
    EXPECT_TRUE(e.valor("VALOREXTEM")->number().isZero());

    // Without a minimum wage the warning is shown and the penalty still computed.
    carpeta.crear("ICPARAME", {{{"sdmlv", D("0")}}});
    // Makes the kept evaluator see the new ICPARAME. The establishment loaded earlier stays in
    // force, so cargarEstablecimiento is not repeated here.
    e.recargar();
    ASSERT_TRUE(e.evaluarFacturacion("2010", D("1000000")).isOk());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, std::string(kAvisoSalarioExtemporaneidad));
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Exclamation);
    EXPECT_EQ(temporal()[1], D("100000"));

    // Summoned: the rate of the ICEXTEM row covering the year to liquidate.
    carpeta.crear("ICPARAME", {{{"sdmlv", D("20000")}}});
    // The summons is a field of ICMAE, so after the table is replaced the establishment has to be
    // loaded again for it to count.
    Fila emplazado = establecimiento("AB123", false);
    emplazado.push_back({"emplazam", true});
    carpeta.crear("ICMAE", {emplazado});
    // Once the establishment is summoned, por_empl takes the place of the 10 passed to extempo:
    // 20% of 1,000,000 over the 30 days gives 200,000. Taking the rate of the 2000 to 2009 row
    // would give 500,000.
    carpeta.reglas("EXTEM",
                   {{.desde = "2000", .hasta = "2009", .porEmpl = "50"},
                    {.desde = "2010",
                     .hasta = "2010",
                     .base = "extempo(RORAZ, '15', '03', g_fecha, 10, 'Diario', 'FUNCION', 0)",
                     .porEmpl = "20"}});
    e.recargar();
    ASSERT_TRUE(e.cargarEstablecimiento("AB123").isOk());
    ASSERT_TRUE(e.evaluarFacturacion("2010", D("1000000")).isOk());
    EXPECT_EQ(temporal()[1], D("200000"));

    // The identification number's last digit before the hyphen is 7.
    carpeta.reglas(
        "EXTEM",
        {{.base = "extempo(RORAZ, '15', '03', g_fecha, 10, 'Diario', 'FUNCION', 0, '0123')",
          .porEmpl = "20"}});
    e.recargar();
    dialogs.clear();
    ASSERT_TRUE(e.evaluarFacturacion("2010", D("1000000")).isOk());
    EXPECT_EQ(temporal()[1], D("0"));
    EXPECT_TRUE(dialogs.log().empty());
    carpeta.reglas(
        "EXTEM", {{.base = "extempo(RORAZ, '15', '03', g_fecha, 10, 'Diario', 'FUNCION', 0, '789')",
                   .porEmpl = "20"}});
    e.recargar();
    ASSERT_TRUE(e.evaluarFacturacion("2010", D("1000000")).isOk());
    EXPECT_EQ(temporal()[1], D("200000"));
}

TEST_F(Evaluacion, PoliticaDeCorrecciones) {
    s.set("g_liqredondeo", 0);
    // The 2010 rows of RORAZ net to 800,000 - 300,000 = 500,000, the amount that correccion
    // compares with the new one. The 2009 row has to be left out; counting it would change the
    // difference that CORRE is charged on.
    carpeta.crear("ICTRAKEL", {{{"apu_dir", std::string("AB123")},
                                {"codcon", std::string("RORAZ")},
                                {"prdopago", 2010},
                                {"monto", D("800000")},
                                {"tipo", std::string("FC")}},
                               {{"apu_dir", std::string("AB123")},
                                {"codcon", std::string("RORAZ")},
                                {"prdopago", 2010},
                                {"monto", D("-300000")},
                                {"tipo", std::string("CA")}},
                               {{"apu_dir", std::string("AB123")},
                                {"codcon", std::string("RORAZ")},
                                {"prdopago", 2009},
                                {"monto", D("999999")},
                                {"tipo", std::string("FC")}}});
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Impuesto", "RORAZ"), filaHoja(2, "Correccion", "CORRE"),
                               filaHoja(3, "Formulario oficial", "RECOF"),
                               filaHoja(4, "Extemp", "EXTEM"), filaHoja(5, "Otra", "PRUEB")});
    carpeta.reglas("RORAZ", {{.porcentaje = "1"}});
    // With a porcentaje of 1 the result of correccion passes through unchanged.
    carpeta.reglas(
        "CORRE", {{.porcentaje = "1",
                   .base = "correccion(RORAZ, '15', '03', g_fecha, 10, 'Mensual', 'FUNCION', 0)"}});
    carpeta.reglas("RECOF", {{.valor = "5000"}});
    carpeta.reglas("EXTEM",
                   {{.base = "extempo(RORAZ, '15', '03', g_fecha, 10, 'Mensual', 'FUNCION', 0)"}});
    carpeta.reglas("PRUEB", {{.porcentaje = "1", .base = "=RORAZ"}});

    // Both policies run over the same tables, so a difference between the two sets of amounts
    // comes from the policy. The second call of evaluador() passes none and gets plain billing.
    auto corr = evaluador(std::make_shared<PoliticaCorrecciones>())
                    .evaluarFacturacion("2010", D("1000000"));
    ASSERT_TRUE(corr.isOk()) << corr.status().message();
    // |1,000,000 - (800,000 - 300,000)| x 10%; no late filing; no "=" formula base.
    EXPECT_EQ(temporal(),
              (std::vector<expr::Decimal>{D("1000000"), D("50000"), D("0"), D("0"), D("0")}));

    ASSERT_TRUE(evaluador().evaluarFacturacion("2010", D("1000000")).isOk());
    EXPECT_EQ(temporal()[1], D("0"));        // billing: CORRE is charged only by corrections
    EXPECT_EQ(temporal()[4], D("1000000"));  // billing: "=" base without the percentage
}

TEST_F(Evaluacion, PoliticaDeFacturacionGeneral) {
    billing_test::prepararSesion(s, fechaDe(2011, 4, 14));
    s.set("g_liqredondeo", -3);
    s.set("g_periodo_fc", 2011);
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Impuesto", "RORAZ")});
    // Plain billing would take the 1000 of this equals base and drop the percentage; the general
    // policy counts 0 instead.
    carpeta.reglas("RORAZ", {{.porcentaje = "1", .base = "=XVALORJUEGO"}});
    // The period is in lower case and the call stops after 'FUNCION', one argument fewer than in
    // the other tests. Both forms have to be accepted.
    carpeta.reglas("EXTEM",
                   {{.base = "extempo(1000000, '15', '03', g_fecha, 10.5, 'diario', 'FUNCION')"}});
    carpeta.reglas("SUELO", {{.valor = "5000"}});
    // Built directly and not with evaluador(), which would load AB123 from ICMAE. Here the
    // variables come from the list below through fijarEstablecimiento.
    auto e = std::make_unique<EvaluadorHoja>(carpeta.data(), s, dialogs,
                                             std::make_shared<PoliticaFacturacionGeneral>());
    std::vector<std::pair<std::string, expr::Value>> x{{"XCUOTAS", expr::Value(1)},
                                                       {"XEXENTO", expr::Value(true)},
                                                       {"XVALORJUEGO", expr::Value(1000)}};
    e->fijarEstablecimiento("AB123", x);
    auto roraz = e->evaluarConcepto("RORAZ", "2010", D("315000"));
    ASSERT_TRUE(roraz.isOk());
    EXPECT_TRUE(roraz->isZero());  // any other base gives 0
    auto extem = e->evaluarConcepto("EXTEM", "2010", D("0"));
    ASSERT_TRUE(extem.isOk()) << extem.status().message();
    EXPECT_EQ(*extem, D("105000"));  // 30 days x 10.5% x 1,000,000 / 30, to thousands
    EXPECT_EQ(*e->evaluarConcepto("SUELO", "2010", D("0")), D("5000"));
    // A concept evaluated alone, outside a sheet, sets its variable as well as returning the
    // amount.
    EXPECT_EQ(e->variableConcepto("EXTEM"), D("105000"));
}

// Values two debts within one payment, 2009 and then 2010, to show what is worked out per debt and
// what is charged once for the whole payment.
TEST_F(Evaluacion, ModoPago) {
    s.set("g_liqredondeo", 0);
    // NOCAT, used in the last sheet row, is not in this catalogue. Payment mode gives it 0 and
    // goes on, although it has no rule table either.
    carpeta.crear("ICCONCEP", {concepto("RORAZ"), concepto("EXTEM"), concepto("AVYTA"),
                               concepto("RECIB", "P", "P"), concepto("UNOAA", "P", "P"),
                               concepto("UNOBB", "P", "P")});
    auto mov = [](const char* codcon, int anio, const char* monto, const expr::Date& emision) {
        return Fila{{"apu_dir", std::string("AB123")},
                    {"codcon", std::string(codcon)},
                    {"prdopago", anio},
                    {"monto", D(monto)},
                    {"tipo", std::string("FC")},
                    {"emision", emision}};
    };
    // In payment mode the percentage of RORAZ applies to what the ledger shows as billed for the
    // debt's year: 500,000 for 2009 and 600,000 for 2010. EXTEM has no 2009 row and is still
    // valued that year, from the 30,000 of its rule.
    carpeta.crear("ICTRAKEL", {mov("RORAZ", 2009, "500000", fechaDe(2009, 3, 1)),
                               mov("RORAZ", 2010, "600000", fechaDe(2010, 3, 1)),
                               mov("EXTEM", 2010, "30000", fechaDe(2010, 3, 1))});
    // Previa reads RECIB before that row has been valued and gives 0. Cobros stands below the
    // three concepts marked P and adds them up. Facturado gives 0 although AVYTA, marked F, stands
    // above it with 75,000.
    carpeta.crear("ICMLQPRV",
                  {filaHoja(1, "Previa= RECIB"), filaHoja(2, "Impuesto", "RORAZ"),
                   filaHoja(3, "Extemp", "EXTEM"), filaHoja(4, "Recibo", "RECIB"),
                   filaHoja(5, "Una vez A", "UNOAA"), filaHoja(6, "Una vez B", "UNOBB"),
                   filaHoja(7, "Cobros= RECIB + UNOAA + UNOBB"), filaHoja(8, "Avisos", "AVYTA"),
                   filaHoja(9, "Facturado= AVYTA"), filaHoja(10, "No es concepto", "NOCAT")});
    carpeta.reglas("RORAZ", {{.porcentaje = "1"}});
    carpeta.reglas("EXTEM", {{.valor = "30000"}});
    carpeta.reglas("RECIB", {{.valor = "2000"}});
    carpeta.reglas("UNOAA", {{.valor = "1000"}});
    carpeta.reglas("UNOBB", {{.valor = "500"}});
    // Only the first rule covers 2009: 500,000 x 0.15 = 75,000. Both cover 2010 and the later one
    // wins: 600,000 x 0.2 = 120,000.
    carpeta.reglas("AVYTA",
                   {{.porcentaje = "0.15", .base = "RORAZ"},
                    {.desde = "2010", .hasta = "2010", .porcentaje = "0.2", .base = "RORAZ"}});

    EvaluadorHoja e(carpeta.data(), s, dialogs);
    // Opens the valuation with 3 instalments, the payment date and the list of once-only concepts.
    // It also moves g_periodo_fc to the year after the payment, 2012.
    ASSERT_TRUE(e.iniciarValoracion("AB123", 3, fechaDe(2011, 6, 15), "UNOAA,UNOBB").isOk());
    EXPECT_EQ(s.integer("g_periodo_fc"), 2012);

    auto d2009 =
        e.evaluarDeuda({"2009", fechaDe(2009, 3, 1), fechaDe(2009, 4, 30), fechaDe(2009, 3, 1)});
    ASSERT_TRUE(d2009.isOk()) << d2009.status().message();
    EXPECT_EQ(s.text("g_periodo"), "2009");
    // Indexes count from 0 in sheet order, so 3 is row 4 and 1 is row 2.
    EXPECT_TRUE((*d2009)[3].seCobraAlPagar());  // RECIB
    EXPECT_FALSE((*d2009)[1].noSeFactura());    // RORAZ
    // EXTEM: 30,000 over 3 instalments; only the first once-only concept is
    // charged, while the formula reads the variables (the second one's 500 too).
    EXPECT_EQ(temporal(),
              (std::vector<expr::Decimal>{D("0"), D("500000"), D("10000"), D("2000"), D("1000"),
                                          D("0"), D("3500"), D("75000"), D("0"), D("0")}));
    // Has to be called between the two debts: RECIB is then 0 for the next one. Cobros for 2010
    // becomes 0 + 1000 + 500 = 1500, as UNOAA and UNOBB keep their variables even where their
    // stored amount is 0.
    e.marcarReciboCobrado();

    auto d2010 =
        e.evaluarDeuda({"2010", fechaDe(2010, 3, 1), fechaDe(2010, 4, 30), fechaDe(2010, 3, 1)});
    ASSERT_TRUE(d2010.isOk()) << d2010.status().message();
    EXPECT_EQ(s.date("g_fec_fc"), fechaDe(2010, 3, 1));  // the year before the payment's year
    // The receipt once per payment; the second rule of AVYTA decides in 2010.
    EXPECT_EQ(temporal(),
              (std::vector<expr::Decimal>{D("0"), D("600000"), D("10000"), D("0"), D("0"), D("0"),
                                          D("1500"), D("120000"), D("0"), D("0")}));
    // Closes the valuation, after which the session is back on 2011 and on the payment date. Until
    // then g_fec_fc still holds 1 March 2010 from the last debt.
    e.terminarValoracion();
    EXPECT_EQ(s.text("g_periodo"), "2011");
    EXPECT_EQ(s.date("g_fec_fc"), fechaDe(2011, 6, 15));
}

// Bimonthly liquidations: the billed amount is the first charge of the debt's
// emission and due date, never a payment.
TEST_F(Evaluacion, ModoPagoBimestral) {
    s.set("g_liqredondeo", 0);
    s.set("g_tipliquida", 2);
    carpeta.crear("ICCONCEP", {concepto("RORAZ"), concepto("AVYTA")});
    auto mov = [](const char* codcon, const char* tipo, const char* monto,
                  const expr::Date& emision, const expr::Date& vence) {
        return Fila{{"apu_dir", std::string("AB123")},
                    {"codcon", std::string(codcon)},
                    {"prdopago", 2010},
                    {"monto", D(monto)},
                    {"tipo", std::string(tipo)},
                    {"emision", emision},
                    {"vence", vence}};
    };
    const expr::Date e1 = fechaDe(2010, 2, 1), v1 = fechaDe(2010, 3, 1), e2 = fechaDe(2010, 4, 1),
                     v2 = fechaDe(2010, 5, 1);
    // The CA row of -100 comes first and has the same dates as the charge of 2000, so a search by
    // dates alone would pick the wrong row.
    carpeta.crear("ICTRAKEL",
                  {mov("RORAZ", "CA", "-100", e2, v2), mov("RORAZ", "FC", "1000", e1, v1),
                   mov("RORAZ", "FC", "2000", e2, v2)});
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Impuesto", "RORAZ"), filaHoja(2, "Avisos", "AVYTA")});
    carpeta.reglas("RORAZ", {{.porcentaje = "1"}});
    carpeta.reglas("AVYTA", {{.porcentaje = "0.1", .base = "RORAZ"}});
    EvaluadorHoja e(carpeta.data(), s, dialogs);
    ASSERT_TRUE(e.iniciarValoracion("AB123", 1, fechaDe(2011, 6, 15)).isOk());
    // The later liquidation is valued first. Its dates lead to the 2000 charge and AVYTA takes a
    // tenth of it, 200; the dates of the other one lead to 1000 and 100.
    ASSERT_TRUE(e.evaluarDeuda({"2010", e2, v2, e1}).isOk());
    EXPECT_EQ(temporal(), (std::vector<expr::Decimal>{D("2000"), D("200")}));
    ASSERT_TRUE(e.evaluarDeuda({"2010", e1, v1, e1}).isOk());
    EXPECT_EQ(temporal(), (std::vector<expr::Decimal>{D("1000"), D("100")}));
    e.terminarValoracion();
}

// While EXTEM is valued the working year is the payment's year and the filing
// year the debt year + 1, its validity year stays the debt year, and the
// invoice date is that of the year's RORAZ charge; both years come back for
// the rows after it.
TEST_F(Evaluacion, ModoPagoExtemporaneidad) {
    s.set("g_liqredondeo", 0);
    carpeta.crear("ICCONCEP", {concepto("RORAZ"), concepto("EXTEM"), concepto("AVYTA")});
    auto mov = [](const char* codcon, const char* monto, const expr::Date& emision) {
        return Fila{{"apu_dir", std::string("AB123")},
                    {"codcon", std::string(codcon)},
                    {"prdopago", 2009},
                    {"monto", D(monto)},
                    {"tipo", std::string("FC")},
                    {"emision", emision}};
    };
    // EXTEM has a charge of its own on 5 May. The condition below asks for 20090301, so it can
    // hold only if the invoice date is taken from the RORAZ row.
    carpeta.crear("ICTRAKEL", {mov("RORAZ", "500000", fechaDe(2009, 3, 1)),
                               mov("EXTEM", "900", fechaDe(2009, 5, 5))});
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Impuesto", "RORAZ"), filaHoja(2, "Extemp", "EXTEM"),
                               filaHoja(3, "Avisos", "AVYTA")});
    carpeta.reglas("RORAZ", {{.porcentaje = "1"}});
    // The condition serves as a probe of the session during the valuation of EXTEM: if one of the
    // three values is off, the rule does not apply and the amount is 0. When it holds, 900 over 3
    // instalments gives 300.
    carpeta.reglas(
        "EXTEM",
        {{.desde = "2009",
          .hasta = "2009",
          .valor = "900",
          .condicion =
              "g_periodo = '2011' AND g_periodo_fc = 2010 AND DTOS(g_fec_fac) = '20090301'"}});
    // Probes that both years are back once EXTEM is done; a wrong one would turn the 50 into 0.
    // The instalments do not divide this amount.
    carpeta.reglas("AVYTA",
                   {{.valor = "50", .condicion = "g_periodo = '2009' AND g_periodo_fc = 2012"}});
    EvaluadorHoja e(carpeta.data(), s, dialogs);
    ASSERT_TRUE(e.iniciarValoracion("AB123", 3, fechaDe(2011, 6, 15)).isOk());
    auto r = e.evaluarDeuda({"2009", fechaDe(2009, 3, 1), fechaDe(2009, 4, 30), {}});
    ASSERT_TRUE(r.isOk()) << r.status().message();
    EXPECT_EQ(temporal(), (std::vector<expr::Decimal>{D("500000"), D("300"), D("50")}));
    e.terminarValoracion();
}

TEST_F(Evaluacion, TemporalDeOtraEstructuraSeRehace) {
    s.set("g_liqredondeo", 0);
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Formulario", "FORMU")});
    carpeta.reglas("FORMU", {{.valor = "7000"}});
    // Leaves a TEMLQPRV with the fields of ICCONSEC in the folder. The evaluation has to replace
    // it with a table that has the layout of the sheet before it writes the rows.
    carpeta.crear("TEMLQPRV", {{{"periodo", std::string("2010")}}}, "ICCONSEC");
    ASSERT_TRUE(evaluador().evaluarFacturacion("2010", D("0")).isOk());
    EXPECT_EQ(carpeta.layout("TEMLQPRV"), carpeta.layout("ICMLQPRV"));
    EXPECT_EQ(temporal(), std::vector<expr::Decimal>{D("7000")});
}

// A concept without a valid rule for the debt year keeps its variable, which
// starts every debt row at 0: the 2010 amount never reaches the 2009 row.
TEST_F(Evaluacion, ModoPagoCadaDeudaEmpiezaEnCero) {
    s.set("g_liqredondeo", 0);
    carpeta.crear("ICCONCEP", {concepto("RECIB", "P", "P")});
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Recibo", "RECIB"), filaHoja(2, "Total= RECIB + 1")});
    carpeta.reglas("RECIB", {{.desde = "2010", .hasta = "2010", .valor = "2000"}});
    EvaluadorHoja e(carpeta.data(), s, dialogs);
    ASSERT_TRUE(e.iniciarValoracion("AB123", 1, fechaDe(2011, 6, 15)).isOk());
    // 2010 goes first so that there is an amount that could be carried over. A variable left at
    // 2000 would make the 2009 total 2001, where 0 + 1 = 1 is expected.
    ASSERT_TRUE(e.evaluarDeuda({"2010", fechaDe(2010, 3, 1), fechaDe(2010, 4, 30), {}}).isOk());
    EXPECT_EQ(temporal(), (std::vector<expr::Decimal>{D("2000"), D("2001")}));
    ASSERT_TRUE(e.evaluarDeuda({"2009", fechaDe(2009, 3, 1), fechaDe(2009, 4, 30), {}}).isOk());
    EXPECT_EQ(temporal(), (std::vector<expr::Decimal>{D("0"), D("1")}));
    e.terminarValoracion();
}

TEST_F(Evaluacion, RamasDelModoPago) {
    struct Caso {
        const char* nombre;
        const char* codigo;
        std::vector<Regla> reglas;
        const char* contribuye;
    };
    // correccion compares its first argument with the amount billed for RORAZ: |1,000,000 -
    // 500,000| x 10% = 50,000. Taking the 600,000 of PRUEB would give 40,000. The three
    // instalments passed to iniciarValoracion divide none of the amounts in these cases.
    const Caso casos[] = {
        {"porcentaje sobre lo facturado", "PRUEB", {{.porcentaje = "0.5"}}, "300000"},
        {"porcentaje sobre lo facturado de otro concepto",
         "PRUEB",
         {{.porcentaje = "0.1", .base = "RORAZ"}},
         "50000"},
        {"base que no es concepto: su valor, sin porcentaje",
         "PRUEB",
         {{.porcentaje = "0.1", .base = "XVALORJUEGO + 0.4"}},
         "1000.40"},
        {"base de texto: 0", "PRUEB", {{.porcentaje = "0.1", .base = "'abc'"}}, "0"},
        {"base con igual, redondeada", "PRUEB", {{.base = "=XVALORJUEGO + 0.4"}}, "1000"},
        {"extemporaneidad al pagar: 0",
         "PRUEB",
         {{.base = "extempo(1000000, '15', '03', g_fecha, 10, 'Diario', 'FUNCION', 0)"}},
         "0"},
        {"correccion sobre lo facturado del anio",
         "PRUEB",
         {{.base = "correccion(1000000, '15', '03', g_fecha, 10, 'Mensual', 'FUNCION', 0)"}},
         "50000"},
        {"sancion minima sin ingresos",
         "PRUEB",
         {{.base = "sanmi(0, '15', '03', g_fecha, 10, 'Mensual', 'FUNCION', 0)"}},
         "60000"},
        {"JUEGO por su descripcion",
         "JUEGO",
         {{.porcentaje = "1", .descripcio = "XVALORJUEGO * 2"}},
         "2000"},
        {"RECOF se cobra al pagar", "RECOF", {{.valor = "5000"}}, "5000"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Only the concept under test is in the catalogue. RORAZ is missing from it, and its
        // billed amount is still found through the ledger.
        carpeta.crear("ICCONCEP", {concepto(c.codigo, "P", "P")});
        auto mov = [](const char* codcon, const char* monto) {
            return Fila{{"apu_dir", std::string("AB123")},
                        {"codcon", std::string(codcon)},
                        {"prdopago", 2010},
                        {"monto", D(monto)},
                        {"tipo", std::string("FC")},
                        {"emision", fechaDe(2010, 3, 1)}};
        };
        carpeta.crear("ICTRAKEL", {mov("RORAZ", "500000"), mov(c.codigo, "600000")});
        carpeta.crear("ICMLQPRV", {filaHoja(1, "Concepto", c.codigo)});
        carpeta.reglas(c.codigo, c.reglas);
        EvaluadorHoja e(carpeta.data(), s, dialogs);
        ASSERT_TRUE(e.iniciarValoracion("AB123", 3, fechaDe(2011, 6, 15)).isOk());
        auto r = e.evaluarDeuda({"2010", fechaDe(2010, 3, 1), fechaDe(2010, 4, 30), {}});
        ASSERT_TRUE(r.isOk()) << r.status().message();
        EXPECT_EQ(temporal(), std::vector<expr::Decimal>{D(c.contribuye)});
        // The session is shared by all the cases, so the valuation is closed before the next one
        // opens.
        e.terminarValoracion();
        EXPECT_TRUE(dialogs.log().empty());
    }
}

namespace {

// Every file of the folder with its bytes, to show that nothing was written.
std::map<std::string, std::string> contenidoDe(const std::filesystem::path& carpeta) {
    // Keyed by file name, so two snapshots compare equal whatever order the directory is listed
    // in.
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(carpeta)) {
        // Binary mode keeps the bytes as stored, without translation of line ends.
        std::ifstream f(e.path(), std::ios::binary);
        std::ostringstream ss;
        ss << f.rdbuf();
        out[e.path().filename().string()] = ss.str();
    }
    return out;
}

}  // namespace

// A rule text that does not compile or names an unknown variable never counts
// 0 silently: in every branch and mode the evaluation stops with a message
// naming the rule table, the row and the stored text, and writes nothing.
TEST_F(Evaluacion, TextoMalFormadoDetieneEnCadaRamaYModo) {
    enum class Modo { Facturacion, Correcciones, General, Pago };
    struct Caso {
        const char* nombre;
        Modo modo;
        Regla regla;
        const char* citado;  // the stored text the message must quote
    };
    // An equals sign is part of the stored text, so the message has to quote it too: =NOEXISTE +
    // 1, not NOEXISTE + 1.
    const Caso casos[] = {
        {"facturacion: condicion sin terminar",
         Modo::Facturacion,
         {.valor = "1", .condicion = "XBOMBEROS AND"},
         "XBOMBEROS AND"},
        {"facturacion: condicion con nombre desconocido",
         Modo::Facturacion,
         {.valor = "1", .condicion = "XBOMBERO"},
         "XBOMBERO"},
        {"facturacion: porcentaje con base desconocida",
         Modo::Facturacion,
         {.porcentaje = "1", .base = "NOEXISTE * 2"},
         "NOEXISTE * 2"},
        {"facturacion: porcentaje con base de igual mala",
         Modo::Facturacion,
         {.porcentaje = "1", .base = "=XVALORJUEGO +"},
         "=XVALORJUEGO +"},
        {"facturacion: base sola que no compila",
         Modo::Facturacion,
         {.base = "XVALORJUEGO +"},
         "XVALORJUEGO +"},
        {"facturacion: base sola con nombre desconocido",
         Modo::Facturacion,
         {.base = "XVALORJUEG * 2"},
         "XVALORJUEG * 2"},
        {"facturacion: base de igual con nombre desconocido",
         Modo::Facturacion,
         {.base = "=NOEXISTE + 1"},
         "=NOEXISTE + 1"},
        {"facturacion: descripcion de JUEGO mala",
         Modo::Facturacion,
         {.porcentaje = "1", .descripcio = "XVALORJUEGO * * 2"},
         "XVALORJUEGO * * 2"},
        {"correcciones: porcentaje con base desconocida",
         Modo::Correcciones,
         {.porcentaje = "1", .base = "NOEXISTE * 2"},
         "NOEXISTE * 2"},
        {"correcciones: base sola desconocida",
         Modo::Correcciones,
         {.base = "NOEXISTE"},
         "NOEXISTE"},
        {"correcciones: base de igual que no compila",
         Modo::Correcciones,
         {.base = "=XVALORJUEGO +"},
         "=XVALORJUEGO +"},
        {"correcciones: condicion mala",
         Modo::Correcciones,
         {.valor = "1", .condicion = "XEXENTO AND"},
         "XEXENTO AND"},
        {"general: porcentaje con base que no compila",
         Modo::General,
         {.porcentaje = "1", .base = "XVALORJUEGO )"},
         "XVALORJUEGO )"},
        {"general: porcentaje con base de igual desconocida",
         Modo::General,
         {.porcentaje = "1", .base = "=NOEXISTE"},
         "=NOEXISTE"},
        {"general: base sola desconocida", Modo::General, {.base = "NOEXISTE + 1"}, "NOEXISTE + 1"},
        {"pago: condicion mala",
         Modo::Pago,
         {.valor = "1", .condicion = "g_periodo = )"},
         "g_periodo = )"},
        {"pago: porcentaje con base que no es concepto ni variable",
         Modo::Pago,
         {.porcentaje = "1", .base = "NOEXISTE * 2"},
         "NOEXISTE * 2"},
        {"pago: porcentaje con base de igual mala",
         Modo::Pago,
         {.porcentaje = "1", .base = "=XVALORJUEGO +"},
         "=XVALORJUEGO +"},
        {"pago: base sola que no compila", Modo::Pago, {.base = "XVALORJUEGO +"}, "XVALORJUEGO +"},
        {"pago: base sola desconocida", Modo::Pago, {.base = "NOEXISTE"}, "NOEXISTE"},
        {"pago: base de igual desconocida",
         Modo::Pago,
         {.base = "=XVALORJUEGO + NOEXISTE"},
         "=XVALORJUEGO + NOEXISTE"},
    };
    s.set("g_liqredondeo", 0);
    // Payment mode counts 0 without an error for a concept missing from the catalogue, so JUEGO
    // has to be listed here for the Pago cases to stop.
    carpeta.crear("ICCONCEP", {concepto("JUEGO", "P", "P")});
    carpeta.crear("ICTRAKEL", {{{"apu_dir", std::string("AB123")},
                                {"codcon", std::string("JUEGO")},
                                {"prdopago", 2010},
                                {"monto", D("600000")},
                                {"tipo", std::string("FC")}}});
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Juego", "JUEGO")});
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A good evaluation first, so that TEMLQPRV exists and must stay as it is.
        carpeta.reglas("JUEGO", {{.valor = "100"}});
        {
            // Lives only in this block, so it is gone before its rule table is replaced.
            EvaluadorHoja bien(carpeta.data(), s, dialogs);
            ASSERT_TRUE(bien.cargarEstablecimiento("AB123").isOk());
            ASSERT_TRUE(bien.evaluarFacturacion("2010", D("1")).isOk());
        }
        carpeta.reglas("JUEGO", {c.regla});
        // Taken after the bad rule has been written, so a difference found later comes from the
        // evaluation under test and not from its preparation.
        const auto antes = contenidoDe(carpeta.data());
        dialogs.clear();

        std::shared_ptr<const PoliticaEvaluacion> politica;
        // Facturacion and Pago leave the policy null; what sets those two apart is the calls made
        // further down.
        if (c.modo == Modo::Correcciones) politica = std::make_shared<PoliticaCorrecciones>();
        if (c.modo == Modo::General) politica = std::make_shared<PoliticaFacturacionGeneral>();
        EvaluadorHoja e(carpeta.data(), s, dialogs, politica);
        bool ok = true;
        if (c.modo == Modo::Pago) {
            ASSERT_TRUE(e.iniciarValoracion("AB123", 1, fechaDe(2011, 6, 15)).isOk());
            // The outcome is kept in ok and checked later, so that terminarValoracion also runs
            // after a failed evaluation and the next case finds the session closed.
            ok = e.evaluarDeuda({"2010", fechaDe(2010, 3, 1), fechaDe(2010, 4, 30), {}}).isOk();
            e.terminarValoracion();
        } else {
            ASSERT_TRUE(e.cargarEstablecimiento("AB123").isOk());
            ok = e.evaluarFacturacion("2010", D("1")).isOk();
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        const auto m = dialogs.messages()[0];
        EXPECT_EQ(m.icon, core::Icon::Stop);
        // A result of 0 from rfind started at position 0 means that the message begins with this
        // text. What comes after the quoted expression is left open.
        EXPECT_EQ(m.text.rfind("Error en la expresión de la tabla ICJUEGO, fila 1:\n" +
                                   std::string(c.citado) + "\n",
                               0),
                  0u)
            << m.text;
        // The whole maps are compared, so a file that was added or removed counts as a change too.
        // EXPECT_TRUE keeps the raw bytes of the tables out of a failure message, where EXPECT_EQ
        // would print them.
        EXPECT_TRUE(contenidoDe(carpeta.data()) == antes) << "a file changed";
    }
}

// A valid base of another type still counts 0 where the rule says so, in the
// policies too: only texts that are not valid expressions stop.
TEST_F(Evaluacion, BaseValidaNoNumericaCuentaCero) {
    s.set("g_liqredondeo", 0);
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Prueba", "PRUEB")});
    // XEXENTO is logical and 'abc' is text. The middle base is a number, 2000, but these two
    // policies count 0 for an equals base that comes with a percentage.
    for (const char* base : {"XEXENTO", "=XVALORJUEGO * 2", "'abc'"}) {
        SCOPED_TRACE(base);
        carpeta.reglas("PRUEB", {{.porcentaje = "1", .base = base}});
        // The pointers are converted to the base type here, because the braced list of a range for
        // needs elements of one type.
        for (std::shared_ptr<const PoliticaEvaluacion> p :
             {std::shared_ptr<const PoliticaEvaluacion>(std::make_shared<PoliticaCorrecciones>()),
              std::shared_ptr<const PoliticaEvaluacion>(
                  std::make_shared<PoliticaFacturacionGeneral>())}) {
            auto r = evaluador(p).evaluarFacturacion("2010", D("1"));
            ASSERT_TRUE(r.isOk()) << r.status().message();
            EXPECT_EQ(temporal(), std::vector<expr::Decimal>{D("0")});
        }
    }
    EXPECT_TRUE(dialogs.log().empty());
}

// One concept of the sheet on its own, as the billing and payment screens
// call it: only that row's contribuye changes, in either mode.
TEST_F(Evaluacion, UnConceptoEscribeSoloSuFila) {
    s.set("g_liqredondeo", 0);
    carpeta.crear("ICCONCEP", {concepto("RORAZ"), concepto("UNOAA", "P", "P")});
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Impuesto", "RORAZ"), filaHoja(2, "Una vez", "UNOAA"),
                               filaHoja(3, "Total= RORAZ + UNOAA")});
    carpeta.reglas("RORAZ", {{.porcentaje = "1"}});
    carpeta.reglas("UNOAA", {{.porcentaje = "0.5"}});
    EvaluadorHoja& e = evaluador();
    // The full run fills the three rows with 1000, its half and their sum. The calls below then
    // work on this same table.
    ASSERT_TRUE(e.evaluarFacturacion("2010", D("1000")).isOk());
    EXPECT_EQ(temporal(), (std::vector<expr::Decimal>{D("1000"), D("500"), D("1500")}));

    // The blank at the end of the code is accepted. The total stays at 1500 although the two parts
    // now add up to 4500: valuing a single row does not run the formulas again.
    auto r = e.evaluarConceptoDeFila(1, "RORAZ ", "2010", D("4000"));
    ASSERT_TRUE(r.isOk()) << r.status().message();
    EXPECT_EQ(*r, D("4000"));
    EXPECT_EQ(e.variableConcepto("RORAZ"), D("4000"));
    EXPECT_EQ(temporal(), (std::vector<expr::Decimal>{D("4000"), D("500"), D("1500")}));

    // Payment mode with the amount the caller gives; a once-only concept is
    // written by its first evaluation of the valuation only.
    ASSERT_TRUE(e.iniciarValoracion("AB123", 1, fechaDe(2011, 6, 15), "UNOAA").isOk());
    const EvaluadorHoja::Deuda deuda{"2010", fechaDe(2010, 3, 1), fechaDe(2010, 4, 30), {}};
    // The amount given by the caller is the base, as the ledger has no rows here: 3000 x 0.5 =
    // 1500.
    auto p = e.valorConceptoPago(deuda, 2, "UNOAA", D("3000"));
    ASSERT_TRUE(p.isOk()) << p.status().message();
    EXPECT_EQ(p->valor, D("1500"));
    EXPECT_TRUE(p->escrito);
    EXPECT_EQ(temporal(), (std::vector<expr::Decimal>{D("4000"), D("1500"), D("1500")}));
    auto otra = e.valorConceptoPago(deuda, 2, "UNOAA", D("5000"));
    ASSERT_TRUE(otra.isOk());
    EXPECT_FALSE(otra->escrito);
    // The variable moves on to 5000 x 0.5 = 2500 although nothing is written, so it can differ
    // from the 1500 in the table.
    EXPECT_EQ(e.variableConcepto("UNOAA"), D("2500"));
    EXPECT_EQ(temporal()[1], D("1500"));
    e.terminarValoracion();
    EXPECT_TRUE(dialogs.log().empty());
}

// Another workstation saving the sheet holds its table: the evaluation waits,
// then stops with a message and writes nothing rather than read half a sheet.
TEST_F(Evaluacion, HojaGuardandoseEnOtraEstacionDetiene) {
    carpeta.crear("ICCONCEP", {concepto("RORAZ")});
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Impuesto", "RORAZ")});
    carpeta.reglas("RORAZ", {{.porcentaje = "1"}});
    // A second DataFolder on the same path plays the other workstation. Its lock is taken before
    // the evaluation and held until the checks are done.
    auto otra = storage::DataFolder::open(carpeta.data());
    ASSERT_TRUE(otra.isOk());
    auto hoja = (*otra)->openTable("ICMLQPRV");
    ASSERT_TRUE(hoja.isOk());
    ASSERT_TRUE((*hoja)->lockTable().isOk());
    EvaluadorHoja& e = evaluador();
    EXPECT_FALSE(e.evaluarFacturacion("2010", D("1000")).isOk());
    ASSERT_EQ(dialogs.log().size(), 1u);
    EXPECT_EQ(dialogs.log()[0].text,
              "La hoja de liquidación (ICMLQPRV) se está guardando en otra estación. "
              "Intente de nuevo.");
    // Looks at the file names themselves, without extension and in upper case, so a TEMLQPRV would
    // be found however its name is written.
    for (const auto& f : std::filesystem::directory_iterator(carpeta.data()))
        EXPECT_NE(core::text::upper(f.path().stem().string()), "TEMLQPRV");
    ASSERT_TRUE((*hoja)->unlockTable().isOk());
}

// A concept is charged once only when its code is an item of the once-only
// list, whole: a longer code that begins with it leaves it charged each time.
TEST_F(Evaluacion, ConceptoUnaVezSoloPorCodigoEntero) {
    s.set("g_liqredondeo", 0);
    carpeta.crear("ICCONCEP", {concepto("UNOAA", "P", "P")});
    carpeta.crear("ICMLQPRV", {filaHoja(1, "Una vez", "UNOAA")});
    carpeta.reglas("UNOAA", {{.porcentaje = "0.5"}});
    EvaluadorHoja& e = evaluador();
    const EvaluadorHoja::Deuda deuda{"2010", fechaDe(2010, 3, 1), fechaDe(2010, 4, 30), {}};
    // UNOAAB begins with UNOAA but is another item, so both calls write. In the second list the
    // blank after the comma is ignored and UNOAA is an item of its own, so the second call reports
    // escrito as false.
    for (const char* lista : {"UNOAAB,BOMBE", "FORMU, UNOAA"}) {
        // The list belongs to the valuation, so each turn opens and closes its own while the
        // evaluator stays the same.
        ASSERT_TRUE(e.iniciarValoracion("AB123", 1, fechaDe(2011, 6, 15), lista).isOk());
        auto primera = e.valorConceptoPago(deuda, 1, "UNOAA", D("3000"));
        auto segunda = e.valorConceptoPago(deuda, 1, "UNOAA", D("3000"));
        ASSERT_TRUE(primera.isOk() && segunda.isOk()) << lista;
        EXPECT_TRUE(primera->escrito) << lista;
        EXPECT_EQ(segunda->escrito, std::string_view(lista) == "UNOAAB,BOMBE") << lista;
        e.terminarValoracion();
    }
    EXPECT_TRUE(dialogs.log().empty());
}
