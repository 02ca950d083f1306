/*
 * Checks how the open debt of one establishment is valued on a payment date. The fixture writes
 * small tables to a folder and sets the session, a new engine reads both, and the resulting debt
 * rows are compared as short text lines, followed where needed by concept rows, year totals and
 * breakdowns. Tables must be in place before the valuation runs, and creating one again replaces
 * its rows, which is how the cases of one test follow each other. Session settings and dialog
 * messages, by contrast, carry over from one valuation to the next within a test. One test also
 * writes the scratch tables and reads them back with a separate program.
 */
#include "payments/valoracion.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <tuple>

#include "carpeta.h"
#include "payments/mensajes.h"
#include "payments/temporales.h"
#include "test_support/fake_dialogs.h"

using namespace payments;
using billing_test::Carpeta;
using billing_test::D;
using billing_test::fechaDe;
using billing_test::Fila;
using billing_test::Regla;
using expr::Date;
using test_support::FakeDialogs;

namespace {

// One movement of the account, with amounts as text so that they become exact decimals. Charges
// are positive and payments negative. The interest paid has a field of its own, so a payment with
// monto 0 and interes 300 paid interest alone.
struct Mov {
    const char* tipo;
    const char* numero;
    const char* codcon;
    int anio;
    const char* monto;
    Date emision;
    Date vence;
    const char* interes = "0";
};

// Builds the table row of a movement. The owner must stay the first field, because the real-folder
// test replaces it by position. The taxable base is 1000 on each row, so two invoices of one
// concept add up to 2000. Only the first budget code of each pair is filled; the missing second
// one is what the test of earlier-year codes relies on.
Fila fila(const Mov& m) {
    return {{"apu_dir", std::string("AB123")},
            {"tipo", std::string(m.tipo)},
            {"numero", std::string(m.numero)},
            {"codcon", std::string(m.codcon)},
            {"prdopago", m.anio},
            {"monto", D(m.monto)},
            {"emision", m.emision},
            {"vence", m.vence},
            {"interes", D(m.interes)},
            {"codigo", std::string("1305") + m.codcon},
            {"cod_prc", std::string("C") + m.codcon},
            {"an_prc", std::string("A") + m.codcon},
            {"detalle", std::string("Detalle ") + m.codcon},
            {"base_imp", D("1000")}};
}

// Each account column gets a prefix of its own before the concept code, so an expected value such
// as CXARORAZ tells which column was taken: cxcvan here, where cxcvac would give CXCRORAZ. Without
// an activity text the code itself is used.
Fila filaHoja(int renglon, const char* codcon, const char* actividad = "") {
    const std::string c(codcon);
    return {{"renglon", renglon},  {"actividad", std::string(actividad[0] ? actividad : codcon)},
            {"codcon", c},         {"cxcvac", "CXC" + c},
            {"cxcvan", "CXA" + c}, {"intvac", "INA" + c},
            {"intvan", "INV" + c}, {"descuento", "DES" + c},
            {"cod_prc", "SC" + c}, {"cod_prd", "SD" + c},
            {"an_prc", "SA" + c},  {"an_prd", "SB" + c},
            {"in_prc", "SI" + c}};
}

// With both marks at F the concept is an ordinary billed one. The tests pass P for both to get a
// concept that is charged at payment time.
Fila concepto(const char* codigo, const char* cntblzar = "F", const char* generar = "F") {
    return {{"codcon", std::string(codigo)},
            {"descripcio", std::string(codigo)},
            {"cntblzar", std::string(cntblzar)},
            {"generar", std::string(generar)}};
}

// A declared base: the year it belongs to, the income that becomes the debt row's total base, and
// the emission date by which bimonthly valuations tell two bases of one year apart.
Fila base(const char* periodo, const char* ingresos, Date emision) {
    return {{"matricula", std::string("AB123")},
            {"periodo", std::string(periodo)},
            {"registro", std::string("01")},
            {"ingresosbr", D(ingresos)},
            {"emision", emision}};
}

// A debt row as "year due-date value interest discount net days".
std::string texto(const FilaDeuda& d) {
    // Amounts are written without decimals, so an expected line such as "2010 30/04/2010 40 0 0 40
    // 0" compares whole units; a test that needs the exact value reads the field itself.
    return d.periodo + " " + d.vence.dmy() + " " + d.vlrliq.toString(0) + " " +
           d.interes.toString(0) + " " + d.descuen.toString(0) + " " + d.neto.toString(0) + " " +
           std::to_string(d.dias);
}

std::vector<std::string> textos(const Valoracion& v) {
    std::vector<std::string> out;
    for (const auto& d : v.deudas) out.push_back(texto(d));
    return out;
}

// Holds the folder, the session and the dialogs that each valuation works on. A test starts from
// the neutral tables of SetUp and replaces just those it is about.
class Valorar : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock stands at 15 June 2011, which makes 2011 the working year and 2010 the year
        // before it.
        billing_test::prepararSesion(s, fechaDe(2011, 6, 15));
        s.set("g_liqinteres", 1);  // by days
        s.set("g_fechaliq", 2);    // from the due date
        carpeta.crear("ICMAE", {{{"matricula", std::string("AB123")}, {"cuotas", 1}}});
        carpeta.crear("ICLIQBAS", {base("2009", "5000000", fechaDe(2009, 3, 1)),
                                   base("2010", "6000000", fechaDe(2010, 3, 1))});
        carpeta.crear("ICMLQPRV", {filaHoja(1, "RORAZ"), filaHoja(2, "AVYTA")});
        carpeta.crear("ICCONCEP", {concepto("RORAZ"), concepto("AVYTA")});
        // A rule of 0 percent lets both concepts be valued again without adding an amount of their
        // own.
        carpeta.reglas("RORAZ", {{.porcentaje = "0"}});
        carpeta.reglas("AVYTA", {{.porcentaje = "0"}});
        carpeta.crear("ICPARAME", {{{"sdmlv", D("40000")}}});
        carpeta.crear("ICTRAKEL");
        carpeta.crear("ICINTEAN");
        carpeta.crear("ICDESCAN");
        // Months without interest or discount unless a test says otherwise.
        std::vector<Fila> meses;
        // All twelve months need a row, even one without rates: a payment month that is not found
        // stops the walk, as the test without month rates shows.
        for (int m = 1; m <= 12; ++m)
            meses.push_back({{"periodo", std::string("2010")}, {"mes", m}});
        carpeta.crear("ICDIAAC", meses);
        carpeta.crear("ICMATDES");
        carpeta.crear("ICDESESP");
    }

    // Replaces the whole movement table, so nothing of the previous case is left in it.
    void movimientos(const std::vector<Mov>& ms) {
        std::vector<Fila> filas;
        for (const Mov& m : ms) filas.push_back(fila(m));
        carpeta.crear("ICTRAKEL", filas);
    }

    // Runs one valuation with a new engine. A failure is recorded against the test and an empty
    // result is returned, so that the caller can go on to its own checks. Tests that expect a
    // failure build the engine themselves, because going through here would mark them as failed.
    Valoracion valorar(Date pago, bool modoPago = true, std::string aux = {}) {
        MotorDeuda motor(carpeta.data(), s, dialogs);
        auto v = motor.valorar({"AB123", pago, modoPago, std::move(aux)});
        EXPECT_TRUE(v.isOk()) << v.status().message();
        return v.isOk() ? std::move(v.value()) : Valoracion{};
    }

    Carpeta carpeta;
    core::Session s;
    // Messages add up over the valuations of a test, so an empty log at the end covers all its
    // cases.
    FakeDialogs dialogs;
};

// One emission date with two due dates. Payment on 1 April 2010 comes before both, so the amounts
// can be checked without interest.
const Date e10 = fechaDe(2010, 3, 1), v10 = fechaDe(2010, 4, 30), v10b = fechaDe(2010, 8, 31);

}  // namespace

// Payments netted into the charges they paid, withholdings, and the rows the
// groups give (payment date before any due date: no interest).
TEST_F(Valorar, DeudaAbiertaPorAnioYVencimiento) {
    // A case lists the movements and the debt rows they must leave, one text line for each.
    struct Caso {
        const char* nombre;
        std::vector<Mov> movs;
        std::vector<std::string> deudas;
        bool yaPago = false;
    };
    // A payment reduces the charge of its own invoice. Two payments of 60 against 100 leave -20, a
    // credit, which gives no row. The withholding of 15 brings 100 down to 85 while nothing has
    // been paid, but a payment of 10 on another invoice and concept is enough to leave it out: the
    // first row stays at 100 and the other becomes 50 - 10 = 40.
    const Caso casos[] = {
        {"pago total: sin fila en ese vencimiento",
         {{"FC", "IC000001", "RORAZ", 2010, "100", e10, v10},
          {"CA", "IC000001", "RORAZ", 2010, "-100", e10, v10},
          {"FC", "IC000002", "RORAZ", 2010, "70", e10, v10b}},
         {"2010 31/08/2010 70 0 0 70 0"}},
        {"pago parcial",
         {{"FC", "IC000001", "RORAZ", 2010, "100", e10, v10},
          {"CA", "IC000001", "RORAZ", 2010, "-60", e10, v10}},
         {"2010 30/04/2010 40 0 0 40 0"}},
        {"dos pagos de -60: credito sin fila, con deuda que mostrar",
         {{"FC", "IC000001", "RORAZ", 2010, "100", e10, v10},
          {"CA", "IC000001", "RORAZ", 2010, "-60", e10, v10},
          {"CA", "IC000001", "RORAZ", 2010, "-60", e10, v10}},
         {}},
        {"pago de otra factura: ignorado",
         {{"FC", "IC000001", "RORAZ", 2010, "100", e10, v10},
          {"CA", "IC000009", "RORAZ", 2010, "-60", e10, v10}},
         {"2010 30/04/2010 100 0 0 100 0"}},
        {"retencion sin pagos: 85",
         {{"FC", "IC000001", "RORAZ", 2010, "100", e10, v10},
          {"RA", "IC000001", "RTICA", 2010, "-15", e10, v10}},
         {"2010 30/04/2010 85 0 0 85 0"}},
        {"retencion con algun pago: no cuenta",
         {{"FC", "IC000001", "RORAZ", 2010, "100", e10, v10},
          {"RA", "IC000001", "RTICA", 2010, "-15", e10, v10},
          {"FC", "IC000002", "AVYTA", 2010, "50", e10, v10b},
          {"CA", "IC000002", "AVYTA", 2010, "-10", e10, v10b}},
         {"2010 30/04/2010 100 0 0 100 0", "2010 31/08/2010 40 0 0 40 0"}},
        {"dos cuotas de un anio",
         {{"FC", "IC000001", "RORAZ", 2010, "300", e10, v10},
          {"FC", "IC000001", "RORAZ", 2010, "200", e10, v10b}},
         {"2010 30/04/2010 300 0 0 300 0", "2010 31/08/2010 200 0 0 200 0"}},
        {"dos anios en orden de anio",
         {{"FC", "IC000003", "RORAZ", 2010, "300", e10, v10},
          {"FC", "IC000001", "RORAZ", 2009, "200", fechaDe(2009, 3, 1), v10b}},
         {"2009 31/08/2010 200 0 0 200 0", "2010 30/04/2010 300 0 0 300 0"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        movimientos(c.movs);
        const Valoracion v = valorar(fechaDe(2010, 4, 1));
        EXPECT_EQ(textos(v), c.deudas);
        // The credit case gives no rows and still does not count as already paid, which sets it
        // apart from a debt paid to exactly zero.
        EXPECT_EQ(v.yaPago, c.yaPago);
        // Rows are numbered from 1 in their final order; the names of the breakdowns are built on
        // this number.
        for (size_t i = 0; i < v.deudas.size(); ++i) EXPECT_EQ(v.deudas[i].fila, int(i) + 1);
    }
    EXPECT_TRUE(dialogs.log().empty());
}

TEST_F(Valorar, SinDeudaQueValorar) {
    // Movements but no declared base up to the working year: no debt.
    movimientos({{"FC", "IC000001", "RORAZ", 2010, "100", e10, v10}});
    // The working year is 2011, so a base declared for 2012 does not count and the open charge of
    // 100 is not valued.
    carpeta.crear("ICLIQBAS", {base("2012", "1", e10)});
    EXPECT_TRUE(valorar(fechaDe(2010, 4, 1)).yaPago);
    // The whole debt paid: nothing to value.
    carpeta.crear("ICLIQBAS", {base("2010", "1", e10)});
    movimientos({{"FC", "IC000001", "RORAZ", 2010, "100", e10, v10},
                 {"CA", "IC000001", "RORAZ", 2010, "-100", e10, v10}});
    EXPECT_TRUE(valorar(fechaDe(2010, 4, 1)).yaPago);
    // Both ways of having nothing to value are silent; the flag alone tells the caller.
    EXPECT_TRUE(dialogs.log().empty());
}

// Without movements: the message, then one row of value 0 for the year before
// the clock's, on which payment-time concepts are charged.
TEST_F(Valorar, SinMovimientosUnaFilaDeMarcador) {
    // RECIB is charged at payment time and has a fixed value of 2000, which makes it visible on a
    // row whose own value is 0.
    carpeta.crear("ICCONCEP", {concepto("RORAZ"), concepto("AVYTA"), concepto("RECIB", "P", "P")});
    carpeta.crear("ICMLQPRV", {filaHoja(1, "RORAZ"), filaHoja(2, "RECIB")});
    carpeta.reglas("RECIB", {{.valor = "2000"}});
    const Valoracion v = valorar(fechaDe(2011, 6, 15));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, kSinDeuda);
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::None);
    // Having no movements and having paid everything are separate results, and just one of the two
    // flags is set.
    EXPECT_TRUE(v.sinMovimientos);
    EXPECT_FALSE(v.yaPago);
    // The marker is given an invoice number and the payment date as its due date, so it can go
    // through the same steps as a real charge.
    EXPECT_EQ(v.gNumero, "IC000001");
    ASSERT_EQ(v.copia.size(), 1u);
    EXPECT_EQ(v.copia[0].codigo, "1.3.05.05");
    EXPECT_EQ(v.copia[0].vence, fechaDe(2011, 6, 15));
    // The 2000 of the receipt goes into the net alone: the value stays at 0, and so does the
    // interest.
    EXPECT_EQ(textos(v), std::vector<std::string>{"2010 15/06/2011 0 0 0 2000 0"});
    // The total base is that of 2010, the marker's year, not the 5,000,000 declared for 2009.
    EXPECT_EQ(v.deudas[0].totalbase, D("6000000"));
}

// Concept rows per due date and tax year, the year totals, and the
// breakdowns with their further invoices.
TEST_F(Valorar, FilasDeConceptosYDesgloses) {
    const Date e10b = fechaDe(2010, 7, 1);
    // RORAZ has two invoices on the April due date, which must merge into one amount, and a third
    // one in August with a later emission date.
    movimientos({{"FC", "IC000001", "RORAZ", 2010, "300000", e10, v10},
                 {"FC", "IC000002", "RORAZ", 2010, "200000", e10, v10},
                 {"FC", "IC000001", "AVYTA", 2010, "45000", e10, v10},
                 {"FC", "IC000003", "RORAZ", 2010, "100000", e10b, v10b},
                 // another tax year on the same due date keeps its own concept row
                 {"FC", "IC000004", "AVYTA", 2009, "7000", fechaDe(2009, 3, 1), v10b}});
    const Valoracion v = valorar(fechaDe(2010, 4, 1));
    // Debt rows go by year first and then by due date, so 2009 leads although it falls due in
    // August. April adds up to 300,000 + 200,000 + 45,000 = 545,000.
    EXPECT_EQ(textos(v), (std::vector<std::string>{"2009 31/08/2010 7000 0 0 7000 0",
                                                   "2010 30/04/2010 545000 0 0 545000 0",
                                                   "2010 31/08/2010 100000 0 0 100000 0"}));
    ASSERT_EQ(v.conceptos.size(), 2u);
    // Concept columns are sorted by code, so AVYTA is column 0 although the sheet lists RORAZ
    // first. The value arrays below use these column numbers.
    EXPECT_EQ(v.conceptos[0].first, "AVYTA");
    struct Esperada {
        const char* vence;
        int ano;
        const char* avyta;
        const char* roraz;
    } esperadas[] = {{"30/04/2010", 2010, "45000", "500000"},
                     {"31/08/2010", 2009, "7000", "0"},
                     {"31/08/2010", 2010, "0", "100000"}};
    // Concept rows are ordered by due date and then by year, unlike the debt rows, so the same
    // index does not mean the same row in both lists.
    ASSERT_EQ(v.filasConceptos.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v.filasConceptos[i].vence.dmy(), esperadas[i].vence);
        EXPECT_EQ(v.filasConceptos[i].ano, esperadas[i].ano);
        EXPECT_EQ(v.filasConceptos[i].valores[0], D(esperadas[i].avyta));
        EXPECT_EQ(v.filasConceptos[i].valores[1], D(esperadas[i].roraz));
    }
    ASSERT_EQ(v.sumas.size(), 2u);
    EXPECT_EQ(v.sumas[1].ano, 2010);
    // The 2010 total of RORAZ joins both due dates: 500,000 + 100,000.
    EXPECT_EQ(v.sumas[1].sumas[1], D("600000"));

    const Desglose* b = v.desglose(v.deudas[1]);
    ASSERT_NE(b, nullptr);
    // The name is a fixed prefix followed by the row number and the year: row 2 of 2010 ends in
    // 22010.
    EXPECT_EQ(Valoracion::nombreDesglose(v.deudas[1]), "ARRTRA22010");
    ASSERT_EQ(b->size(), 2u);
    const LineaDesglose& roraz = (*b)[0];
    EXPECT_EQ(roraz.codcon, "RORAZ");
    EXPECT_EQ(roraz.capital, D("500000"));
    // The line carries the number of the first invoice. Further ones go into the text below with
    // their amount padded to ten places, while the capital already includes them.
    EXPECT_EQ(roraz.numero, "IC000001");
    EXPECT_EQ(roraz.variasCuotas, "[IC000002,    200000]");
    EXPECT_EQ(roraz.cuenta, "1305RORAZ");
    EXPECT_EQ(roraz.cuentaAnterior, "CXARORAZ");
    EXPECT_EQ(roraz.presupuesto[0], "CRORAZ");  // a recent year: the current-year codes
    // Both merged invoices bring a taxable base of 1000.
    EXPECT_EQ(roraz.base, D("2000"));
    EXPECT_EQ(roraz.vence, v10);
    EXPECT_EQ((*b)[1].capital, D("45000"));
    EXPECT_EQ((*b)[1].variasCuotas, "");
    // Another emission date gives its own row and breakdown.
    ASSERT_NE(v.desglose(v.deudas[2]), nullptr);
    EXPECT_EQ((*v.desglose(v.deudas[2]))[0].capital, D("100000"));
}

// Interest paid on its own restarts at the due date and adds up; a later
// payment that also paid capital restarts at its date with nothing paid.
TEST_F(Valorar, InteresYaPagado) {
    // Both payments have a capital of 0, so the interest they paid adds up to 300 + 200 = 500 and
    // still counts from the due date, while the date of the last payment is kept apart.
    movimientos({{"FC", "IC000001", "RORAZ", 2010, "1000", e10, v10},
                 {"CA", "IC000001", "RORAZ", 2010, "0", fechaDe(2010, 6, 1), v10, "300"},
                 {"CA", "IC000001", "RORAZ", 2010, "0", fechaDe(2010, 7, 1), v10, "200"}});
    Valoracion v = valorar(fechaDe(2010, 8, 1));
    ASSERT_EQ(v.interesesPagados.size(), 1u);
    EXPECT_EQ(v.interesesPagados[0].reinicio, v10);
    EXPECT_EQ(v.interesesPagados[0].pagado, D("500"));
    EXPECT_EQ(v.interesesPagados[0].ultimoPago, fechaDe(2010, 7, 1));
    EXPECT_FALSE(v.interesesPagados[0].conCapital());

    // The same payments, except that the second one also takes 400 of capital. The 300 paid before
    // it no longer count, because interest starts anew on 1 July.
    movimientos({{"FC", "IC000001", "RORAZ", 2010, "1000", e10, v10},
                 {"CA", "IC000001", "RORAZ", 2010, "0", fechaDe(2010, 6, 1), v10, "300"},
                 {"CA", "IC000001", "RORAZ", 2010, "-400", fechaDe(2010, 7, 1), v10, "200"}});
    v = valorar(fechaDe(2010, 8, 1));
    ASSERT_EQ(v.interesesPagados.size(), 1u);
    EXPECT_EQ(v.interesesPagados[0].reinicio, fechaDe(2010, 7, 1));
    EXPECT_TRUE(v.interesesPagados[0].pagado.isZero());
    EXPECT_TRUE(v.interesesPagados[0].conCapital());
    // The months of the fixture carry no interest, so just the capital moves: 1000 - 400 = 600.
    EXPECT_EQ(textos(v), std::vector<std::string>{"2010 30/04/2010 600 0 0 600 0"});
}

namespace {

// A row of yearly rates with the list of concepts it covers. The same shape serves for the yearly
// interest and for the yearly discounts.
Fila tasaAnual(const char* periodo, const char* porcentaje, const char* conceptos) {
    return {{"periodo", std::string(periodo)},
            {"porcentaje", D(porcentaje)},
            {"conceptos", std::string(conceptos)}};
}

// A row of monthly rates, which holds the discount and the interest of the month side by side.
Fila tasaMes(const char* periodo, int mes, const char* descuento, const char* intereses,
             const char* conceptos) {
    return {{"periodo", std::string(periodo)},
            {"mes", mes},
            {"descuento", D(descuento)},
            {"intereses", D(intereses)},
            {"conceptos", std::string(conceptos)}};
}

}  // namespace

// Late interest of one open charge of 1,000,000 (plus its payments) at the
// payment date, by days and by months.
TEST_F(Valorar, InteresesPorDiasYPorMeses) {
    // The movements in pagos are added to a charge of 1,000,000, and dias is the count shown on
    // the debt row, which in the cases by months holds months.
    struct Caso {
        const char* nombre;
        int liqinteres;  // 1 days, 2 months
        int redondeo;
        int anio;
        Date vence;
        Date pago;
        std::vector<Mov> pagos;
        const char* interes;
        int dias;
    };
    const Date P = fechaDe(2011, 6, 15);
    // By days the monthly rate is spread over 30: 1,000,000 x 2% x 45 / 30 = 30,000, and 46 days
    // give 30,666.67, or 31,000 in thousands. By months the day does not matter: 31 March to 2 May
    // counts 2, and March 2006 to February 2008 counts 9 + 2 + 12 = 23. After a capital payment
    // the month of the payment counts too: May 2007 to February 2008 is 10 months on the 800,000
    // left, which makes 80,000.
    const Caso casos[] = {
        {"45 dias a la tasa 2", 1, 0, 2010, fechaDe(2011, 5, 1), P, {}, "30000", 45},
        {"46 dias, a miles", 1, -3, 2010, fechaDe(2011, 4, 30), P, {}, "31000", 46},
        {"vence despues del pago", 1, 0, 2010, fechaDe(2011, 6, 25), P, {}, "0", -10},
        {"meses dentro del anio: 31 de marzo a 2 de mayo",
         2,
         0,
         2010,
         fechaDe(2011, 3, 31),
         fechaDe(2011, 5, 2),
         {},
         "40000",
         2},
        {"meses entre anios: marzo 2006 a febrero 2008",
         2,
         0,
         2005,
         fechaDe(2006, 3, 15),
         fechaDe(2008, 2, 15),
         {},
         "230000",
         23},
        // The May 2007 payment also paid capital: interest runs from May 2007.
        {"meses tras un pago de capital",
         2,
         0,
         2005,
         fechaDe(2006, 3, 15),
         fechaDe(2008, 2, 15),
         {{"CA", "IC000001", "RORAZ", 2005, "-200000", fechaDe(2007, 5, 10), fechaDe(2006, 3, 15),
           "50000"}},
         "80000",
         -3},
        {"dias tras un pago de capital",
         1,
         0,
         2010,
         fechaDe(2011, 3, 1),
         P,
         {{"CA", "IC000001", "RORAZ", 2010, "-500000", fechaDe(2011, 5, 1), fechaDe(2011, 3, 1),
           "20000"}},
         "15000",
         45},
        {"intereses ya pagados se descuentan",
         1,
         0,
         2010,
         fechaDe(2011, 5, 1),
         P,
         {{"CA", "IC000001", "RORAZ", 2010, "0", fechaDe(2011, 5, 20), fechaDe(2011, 5, 1), "3000"},
          {"CA", "IC000001", "RORAZ", 2010, "0", fechaDe(2011, 6, 5), fechaDe(2011, 5, 1), "2000"}},
         "25000",
         10},
        {"intereses pagados que cubren todo",
         1,
         0,
         2010,
         fechaDe(2011, 5, 1),
         P,
         {{"CA", "IC000001", "RORAZ", 2010, "0", fechaDe(2011, 5, 20), fechaDe(2011, 5, 1),
           "30000"}},
         "0",
         26},
    };
    // The charges of tax year 2005 take this rate of 1 and the 2010 ones take the month's 2, so a
    // rate from the wrong table would change the amount.
    carpeta.crear("ICINTEAN", {tasaAnual("2006", "1", "RORAZ")});
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        s.set("g_liqinteres", c.liqinteres);
        // A rounding of -3 goes to thousands and 0 to whole units.
        s.set("g_redondeo", c.redondeo);
        // The row is made for the payment's own month, because that is the month whose rates are
        // looked for.
        carpeta.crear("ICDIAAC", {tasaMes("2010", c.pago.month(), "0", "2", "RORAZ")});
        // The charge's year needs a declared base, otherwise the valuation would end as already
        // paid.
        carpeta.crear("ICLIQBAS", {base(std::to_string(c.anio).c_str(), "1", e10)});
        std::vector<Mov> movs{{"FC", "IC000001", "RORAZ", c.anio, "1000000", e10, c.vence}};
        movs.insert(movs.end(), c.pagos.begin(), c.pagos.end());
        movimientos(movs);
        const Valoracion v = valorar(c.pago);
        ASSERT_EQ(v.deudas.size(), 1u);
        EXPECT_EQ(v.deudas[0].interes, D(c.interes));
        // When interest alone was paid, the days shown run from the last payment: 5 June to 15
        // June is 10, although the interest itself is worked out from the due date and then
        // reduced by 3000 + 2000.
        EXPECT_EQ(v.deudas[0].dias, c.dias);
        EXPECT_EQ(v.deudas[0].neto, v.deudas[0].vlrliq + D(c.interes));
        const Desglose* b = v.desglose(v.deudas[0]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ((*b)[0].interes, D(c.interes));
        // The interest account depends on the amount: with interest it comes from the intvac
        // column, and without any from intvan, for the 2005 charges as for the 2010 ones.
        EXPECT_EQ((*b)[0].cuentaInteres, D(c.interes).isZero() ? "INVRORAZ" : "INARORAZ");
    }
    EXPECT_TRUE(dialogs.log().empty());
}

// Which rates a tax year takes: the oldest year the yearly rows of the next
// year, later years their own, a year whose next year is not before the
// payment's the month's rates; the rebate on the tax's interest.
TEST_F(Valorar, TasasPorAnioYRebaja) {
    s.set("g_liqinteres", 2);
    // The rate of 9 for 2005 must not show up. Tax year 2005 is the oldest, so it takes the 1 of
    // 2006, while 2007 takes its own 2.
    carpeta.crear("ICINTEAN",
                  {tasaAnual("2005", "9", "RORAZ,AVYTA"), tasaAnual("2006", "1", "RORAZ,AVYTA"),
                   tasaAnual("2007", "2", "RORAZ,AVYTA")});
    carpeta.crear("ICDIAAC", {tasaMes("2009", 6, "0", "3", "RORAZ,AVYTA")});
    carpeta.crear("ICLIQBAS",
                  {base("2005", "1", e10), base("2007", "1", e10), base("2010", "1", e10)});
    movimientos({{"FC", "IC000001", "RORAZ", 2005, "1000", e10, fechaDe(2006, 3, 31)},
                 {"FC", "IC000002", "RORAZ", 2007, "1000", e10, fechaDe(2008, 3, 31)},
                 {"FC", "IC000003", "RORAZ", 2010, "1000", e10, fechaDe(2011, 3, 31)},
                 {"FC", "IC000003", "AVYTA", 2010, "1000", e10, fechaDe(2011, 3, 31)}});
    // The amounts tell the rates apart: 1000 x 1% x 63 = 630, 1000 x 2% x 39 = 780, and 90 for
    // each of the two 2010 concepts.
    Valoracion v = valorar(fechaDe(2011, 6, 15));
    // 63 months at 1, 39 at 2, 3 at 3 (twice).
    EXPECT_EQ(textos(v), (std::vector<std::string>{"2005 31/03/2006 1000 630 0 1630 63",
                                                   "2007 31/03/2008 1000 780 0 1780 39",
                                                   "2010 31/03/2011 2000 180 0 2180 3"}));
    // A valuation that runs to its end leaves this setting at 1.
    EXPECT_EQ(s.integer("g_tipliquida"), 1);

    // The rebate, by days: RORAZ up to 2010 halved; not other concepts or years.
    s.set("g_liqinteres", 1);
    // The rebate needs its switch, its percentage and the last tax year it covers, all taken from
    // the session.
    s.set("g_autodesc", 1);
    s.set("g_porcenta", D("50"));
    s.set("G_AÑODESCUENTO", 2010);
    carpeta.crear("ICDIAAC", {tasaMes("2010", 6, "0", "2", "RORAZ,AVYTA")});
    carpeta.crear("ICLIQBAS", {base("2010", "1", e10), base("2011", "1", e10)});
    movimientos({{"FC", "IC000001", "RORAZ", 2010, "1000000", e10, fechaDe(2011, 5, 1)},
                 {"FC", "IC000001", "AVYTA", 2010, "1000000", e10, fechaDe(2011, 5, 1)},
                 {"FC", "IC000002", "RORAZ", 2011, "1000000", e10, fechaDe(2011, 5, 2)}});
    v = valorar(fechaDe(2011, 6, 15));
    // RORAZ 2010 owes 30,000 for 45 days and is halved to 15,000, while AVYTA keeps its 30,000,
    // which gives 45,000. RORAZ 2011 lies past the rebate year and pays all of 1,000,000 x 2% x 44
    // / 30 = 29,333.
    EXPECT_EQ(textos(v), (std::vector<std::string>{"2010 01/05/2011 2000000 45000 0 2045000 45",
                                                   "2011 02/05/2011 1000000 29333 0 1029333 44"}));
}

// Rate and special discounts of the walk, and the prompt-payment discount
// shown in DESCUEN only.
TEST_F(Valorar, Descuentos) {
    const Date P = fechaDe(2011, 6, 15);
    // Tax year 2008 is the oldest one here, so both its interest and its discount are taken from
    // the 2009 rows.
    carpeta.crear("ICINTEAN", {tasaAnual("2009", "2", "RORAZ")});
    carpeta.crear("ICLIQBAS", {base("2008", "1", e10)});
    movimientos({{"FC", "IC000001", "RORAZ", 2008, "1000000", e10, fechaDe(2011, 5, 1)}});
    auto especial = [](const char* codigo, const char* condicion) {
        return Fila{{"codigo", std::string(codigo)},
                    {"condicion", std::string(condicion)},
                    {"porcentaje", D("10")}};
    };
    // Every net starts from 1,000,000 plus 30,000 of interest, and the discount is taken on the
    // capital. With 5 percent and three specials of 10, 35 percent comes off: 1,030,000 - 350,000
    // = 680,000. The special whose condition fails adds nothing: 5 + 10 percent leaves 880,000. A
    // rate of 0 switches the specials off as well, and two installments lose every discount.
    struct Caso {
        const char* nombre;
        const char* descuentoAnual;
        int cuotas;
        const char* otorgados;
        const char* neto;
    } casos[] = {
        {"anio viejo con 10 por ciento", "10", 1, "", "930000"},
        {"dos cuotas: ningun descuento", "10", 2, "", "1030000"},
        {"cuotas 0 cuenta como una", "10", 0, "", "930000"},
        {"tres especiales y 5 por ciento", "5", 1, "E1,E2,E3", "680000"},
        {"especial cuya condicion no se cumple", "5", 1, "E1,E4", "880000"},
        {"especiales sin descuento por tasa: nada", "0", 1, "E1,E2", "1030000"},
    };
    // An empty condition counts as met. The others can use the number of installments, the amount
    // and the concept code; with one installment E2 holds and E4 does not.
    carpeta.crear("ICDESESP", {especial("E1", ""), especial("E2", "XCUOTAS = 1"),
                               especial("E3", "MONTO > 0 AND CODCON = 'RORAZ'"),
                               especial("E4", "XCUOTAS > 5")});
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        carpeta.crear("ICDESCAN", {tasaAnual("2009", c.descuentoAnual, "RORAZ")});
        // The installments are read from the establishment's own row, so that row is written again
        // for each case.
        carpeta.crear("ICMAE", {{{"matricula", std::string("AB123")}, {"cuotas", c.cuotas}}});
        carpeta.crear("ICMATDES", {{{"matricula", std::string("AB123")},
                                    {"descuentos", std::string(c.otorgados)}}});
        const Valoracion v = valorar(P);
        ASSERT_EQ(v.deudas.size(), 1u);
        EXPECT_EQ(v.deudas[0].interes, D("30000"));
        // The discounts of the walk lower the net without being shown; this column belongs to the
        // prompt-payment discount.
        EXPECT_TRUE(v.deudas[0].descuen.isZero());
        EXPECT_EQ(v.deudas[0].neto, D(c.neto));
    }

    // A condition that is no valid expression stops, naming the row.
    carpeta.crear("ICDESESP", {especial("E1", ""), especial("E2", "XCUOTAS = ")});
    carpeta.crear("ICMATDES",
                  {{{"matricula", std::string("AB123")}, {"descuentos", std::string("E1,E2")}}});
    dialogs.clear();
    // The engine is called directly because this valuation is meant to fail.
    MotorDeuda motor(carpeta.data(), s, dialogs);
    EXPECT_FALSE(motor.valorar({"AB123", P, true, {}}).isOk());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the message and leaves the expression reader's own wording open. Row 2 is the
    // place of E2 in the table.
    EXPECT_EQ(dialogs.messages()[0].text.rfind(
                  "Error en la expresión de la tabla ICDESESP, fila 2:\nXCUOTAS =\n", 0),
              0u)
        << dialogs.messages()[0].text;
}

TEST_F(Valorar, DescuentoPorProntoPago) {
    // Payment comes before the due date of 31 March, so no interest is due even in the case whose
    // month has a rate.
    const Date P = fechaDe(2011, 2, 10);
    carpeta.crear("ICMLQPRV", {filaHoja(1, "RORAZ"), filaHoja(2, "AVYTA")});
    movimientos({{"FC", "IC000001", "RORAZ", 2010, "1000000", e10, fechaDe(2011, 3, 31)},
                 {"FC", "IC000001", "AVYTA", 2010, "150000", e10, fechaDe(2011, 3, 31)}});
    auto especial = [](const char* codigo, const char* condicion) {
        return Fila{{"codigo", std::string(codigo)},
                    {"condicion", std::string(condicion)},
                    {"porcentaje", D("10")}};
    };
    // The condition of E2 is the constant false, so this special is granted but never applies.
    carpeta.crear("ICDESESP", {especial("E1", "XCUOTAS = 1"), especial("E2", ".F.")});
    // The plain case takes 10 percent of 1,000,000 and of 150,000, and both columns show the same
    // 115,000. With E1 the net loses 20 percent, 230,000, while the column shows 115,000 + 100,000
    // = 215,000: the two are worked out separately. A month with an interest rate empties the
    // column but leaves the net at 1,035,000.
    struct Caso {
        const char* nombre;
        const char* intereses;
        const char* otorgados;
        const char* descuen;
        const char* neto;
    } casos[] = {
        {"10 por ciento de cada concepto", "0", "", "-115000", "1035000"},
        // The special whose condition fails counts neither in the walk nor here.
        {"con especiales", "0", "E1,E2", "-215000", "920000"},
        {"mes con intereses: sin descuento", "1", "", "0", "1035000"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The row is for February, the month of the payment.
        carpeta.crear("ICDIAAC", {tasaMes("2010", 2, "10", c.intereses, "RORAZ,AVYTA")});
        carpeta.crear("ICMATDES", {{{"matricula", std::string("AB123")},
                                    {"descuentos", std::string(c.otorgados)}}});
        const Valoracion v = valorar(P);
        ASSERT_EQ(v.deudas.size(), 1u);
        EXPECT_TRUE(v.deudas[0].interes.isZero());
        EXPECT_EQ(v.deudas[0].descuen, D(c.descuen));
        EXPECT_EQ(v.deudas[0].neto, D(c.neto));
    }
}

// A later year that needs the month's rates and finds none stops the walk;
// rows valued before keep their amounts.
TEST_F(Valorar, MesSinTasas) {
    carpeta.crear("ICINTEAN", {tasaAnual("2009", "2", "RORAZ")});
    // The rates exist for May and the payment is in June, so the lookup for 2010 finds nothing.
    carpeta.crear("ICDIAAC", {tasaMes("2010", 5, "0", "2", "RORAZ")});
    carpeta.crear("ICLIQBAS", {base("2008", "1", e10), base("2010", "1", e10)});
    movimientos({{"FC", "IC000001", "RORAZ", 2008, "1000000", e10, fechaDe(2011, 5, 1)},
                 {"FC", "IC000002", "RORAZ", 2010, "1000000", e10, fechaDe(2011, 5, 2)}});
    // Set to a value other than 1, so that the check at the end can tell whether it was changed.
    s.set("g_tipliquida", 2);
    const Valoracion v = valorar(fechaDe(2011, 6, 15));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "No ha definido los intereses para el mes 6");
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Stop);
    EXPECT_TRUE(v.faltanTasas);
    // The stop comes before the concepts of payment time are charged, so the net amounts hold
    // nothing from them.
    EXPECT_FALSE(v.otrosConceptos);
    // The 2008 charge takes the yearly rate and was valued first, with its 30,000 and 45 days. The
    // 2010 one keeps its capital with interest and days at 0.
    EXPECT_EQ(textos(v), (std::vector<std::string>{"2008 01/05/2011 1000000 30000 0 1030000 45",
                                                   "2010 02/05/2011 1000000 0 0 1000000 0"}));
    EXPECT_EQ(s.integer("g_tipliquida"), 2);  // not set back after a stop
}

TEST(DiasDelMes, UltimoDiaYFechaPlazo) {
    EXPECT_EQ(ultimoDia(2011, 1), 31);
    EXPECT_EQ(ultimoDia(2011, 4), 30);
    EXPECT_EQ(ultimoDia(2012, 2), 29);
    EXPECT_EQ(ultimoDia(2011, 2), 28);
    EXPECT_EQ(ultimoDia(2100, 2), 29);  // divisible by 4, as the rule says
    // The term is the last day of the given month, so November ends on the 30th.
    EXPECT_EQ(fechaPlazo(2011, 11), fechaDe(2011, 11, 30));
}

// The concepts charged at payment time: the receipt once, the form on the
// first concept row unless already paid, the once-only list, the budget codes
// by the row's year, and nothing in the breakdowns outside payment mode.
TEST_F(Valorar, ConceptosAlPagar) {
    carpeta.crear("ICCONCEP", {concepto("RORAZ"), concepto("RECIB", "P", "P"),
                               concepto("FORMU", "P", "P"), concepto("UNOAA", "P", "P"),
                               concepto("UNOBB", "P", "P"), concepto("RECOF", "P", "P")});
    carpeta.crear("ICMLQPRV", {filaHoja(1, "RORAZ"), filaHoja(2, "RECIB", "Recibo"),
                               filaHoja(3, "FORMU"), filaHoja(4, "UNOAA"), filaHoja(5, "UNOBB"),
                               filaHoja(6, "RECOF", "Formulario oficial")});
    // If the valuation replaced the billed amount of the clock's year, this odd value would appear
    // in the 2011 figures.
    carpeta.reglas("RORAZ", {{.valor = "999"}});  // re-valued, never shown (columns keep the debt)
    carpeta.reglas("RECIB", {{.valor = "2000"}});
    carpeta.reglas("FORMU", {{.valor = "5000"}});
    carpeta.reglas("UNOAA", {{.valor = "1000"}});
    carpeta.reglas("UNOBB", {{.valor = "500"}});
    carpeta.reglas("RECOF", {{.valor = "300"}});
    carpeta.crear("ICLIQBAS",
                  {base("2005", "1", e10), base("2010", "1", e10), base("2011", "1", e10)});
    // Three tax years, the last with two installments of one invoice, so that charges made once
    // can be told from those made on every row.
    const std::vector<Mov> deuda{
        {"FC", "IC000001", "RORAZ", 2005, "100000", fechaDe(2005, 3, 1), fechaDe(2005, 4, 30)},
        {"FC", "IC000002", "RORAZ", 2010, "200000", e10, v10},
        {"FC", "IC000003", "RORAZ", 2011, "150000", fechaDe(2011, 3, 1), fechaDe(2011, 7, 30)},
        {"FC", "IC000003", "RORAZ", 2011, "150000", fechaDe(2011, 3, 1), fechaDe(2011, 9, 30)}};
    movimientos(deuda);
    const Date P = fechaDe(2011, 6, 15);

    // The list names the concepts of which a single one is charged, a single time: UNOAA, the
    // first, takes its 1000 and UNOBB stays at 0. The first row becomes 100,000 + 2000 + 5000 +
    // 1000 + 300 = 108,300, and the later rows gain just the 300 of RECOF.
    Valoracion v = valorar(P, true, "UNOAA,UNOBB");
    EXPECT_EQ(textos(v),
              (std::vector<std::string>{
                  "2005 30/04/2005 100000 0 0 108300 0", "2010 30/04/2010 200000 0 0 200300 0",
                  "2011 30/07/2011 150000 0 0 150300 0", "2011 30/09/2011 150000 0 0 150300 0"}));
    EXPECT_TRUE(v.yaRecibo);
    EXPECT_EQ(v.codConca, "RECOF");
    // Columns are looked up by code because their position depends on which other concepts there
    // are.
    const int cRecib = v.columna("RECIB"), cRoraz = v.columna("RORAZ"), cRecof = v.columna("RECOF");
    EXPECT_EQ(v.filasConceptos[0].valores[static_cast<size_t>(cRecib)], D("2000"));
    EXPECT_EQ(v.filasConceptos[1].valores[static_cast<size_t>(cRecib)], D("0"));
    EXPECT_EQ(v.sumas[0].sumas[static_cast<size_t>(cRecib)], D("2000"));
    // The clock's year keeps the billed amounts, not the re-valued 999.
    EXPECT_EQ(v.filasConceptos[2].valores[static_cast<size_t>(cRoraz)], D("150000"));
    // Two installments of 150,000, as they were billed.
    EXPECT_EQ(v.sumas[2].sumas[static_cast<size_t>(cRoraz)], D("300000"));
    EXPECT_EQ(v.sumas[2].sumas[static_cast<size_t>(cRecof)], D("300"));

    const Desglose& b2005 = *v.desglose(v.deudas[0]);
    const Desglose& b2010 = *v.desglose(v.deudas[1]);
    // Returns a copy of a concept's line. The concept must be in the breakdown, because the search
    // result is used without comparing it with the end.
    auto linea = [](const Desglose& b, const char* c) {
        return *std::find_if(b.begin(), b.end(),
                             [&](const LineaDesglose& l) { return l.codcon == c; });
    };
    const LineaDesglose recib = linea(b2005, "RECIB");
    EXPECT_EQ(recib.capital, D("2000"));
    EXPECT_EQ(recib.base, D("2000"));
    // A concept that was not billed borrows the invoice number and the due date of the debt row it
    // is charged on; its text comes from the sheet.
    EXPECT_EQ(recib.numero, "IC000001");
    EXPECT_EQ(recib.vence, fechaDe(2005, 4, 30));
    EXPECT_EQ(recib.detalle, "Recibo");
    EXPECT_EQ(recib.presupuesto[0], "SARECIB");  // an earlier year: the earlier-year codes
    // Tax year 2010 still takes the current-year codes on a payment in 2011, whereas 2005 takes
    // the earlier-year ones.
    EXPECT_EQ(linea(b2010, "RECOF").presupuesto[0], "SCRECOF");
    EXPECT_EQ(linea(b2010, "RECOF").presupuesto[1], "SDRECOF");
    // The receipt was charged on the first row, so its line exists here with no capital.
    EXPECT_TRUE(linea(b2010, "RECIB").capital.isZero());
    EXPECT_EQ(linea(b2005, "UNOAA").capital, D("1000"));
    EXPECT_TRUE(linea(b2005, "UNOBB").capital.isZero());

    // Prescription and annulment: the net rises, the breakdowns stay.
    v = valorar(P, false, "UNOAA,UNOBB");
    // The net is the same as in payment mode; the difference lies in the breakdown, where the
    // receipt gets no capital.
    EXPECT_EQ(v.deudas[0].neto, D("108300"));
    EXPECT_TRUE(linea(*v.desglose(v.deudas[0]), "RECIB").capital.isZero());

    // A form fee already paid that year is not charged again.
    std::vector<Mov> conFormulario = deuda;
    // A payment of FORMU without any charge for it is enough to mark the form as paid for 2005. It
    // does not reduce the debt either: 108,300 - 5000 = 103,300.
    conFormulario.push_back(
        {"CA", "IC000001", "FORMU", 2005, "-5000", fechaDe(2005, 5, 1), fechaDe(2005, 4, 30)});
    movimientos(conFormulario);
    v = valorar(P, true, "UNOAA,UNOBB");
    EXPECT_EQ(v.deudas[0].neto, D("103300"));
    EXPECT_TRUE(dialogs.log().empty());
}

// The penalty routines at payment time, through stored rule bases.
TEST_F(Valorar, PenalidadesAlPagar) {
    carpeta.crear("ICCONCEP",
                  {concepto("RORAZ"), concepto("EXTEM", "P", "P"), concepto("AVYTA", "P", "P"),
                   concepto("SANMI", "P", "P"), concepto("CORRE", "P", "P")});
    carpeta.crear("ICMLQPRV", {filaHoja(1, "RORAZ"), filaHoja(2, "EXTEM"), filaHoja(3, "AVYTA"),
                               filaHoja(4, "SANMI"), filaHoja(5, "CORRE")});
    // The concept code RORAZ works as a variable inside the rule, so the routine receives an
    // amount the same valuation has already produced.
    carpeta.reglas("EXTEM",
                   {{.base = "extempo(RORAZ, '15', '03', g_fecha, 10, 'Diario', 'FUNCION', 0)"}});
    // Valued after EXTEM with the concept row's year again.
    carpeta.reglas("AVYTA", {{.valor = "700", .condicion = "g_periodo = '2010'"}});
    carpeta.reglas("SANMI",
                   {{.base = "sanmi(0, '15', '03', g_fecha, 10, 'Mensual', 'FUNCION', 0)"}});
    carpeta.reglas(
        "CORRE",
        {{.base = "correccion(1000000, '15', '03', g_fecha, 10, 'Mensual', 'FUNCION', 0)"}});
    // The payment of 300,000 matters beyond the net: the correction is worked out against the
    // 500,000 still open.
    movimientos({{"FC", "IC000001", "RORAZ", 2010, "800000", e10, v10},
                 {"CA", "IC000001", "RORAZ", 2010, "-300000", fechaDe(2010, 5, 1), v10}});
    const Valoracion v = valorar(fechaDe(2011, 6, 15));
    ASSERT_EQ(v.deudas.size(), 1u);
    // 500,000 open + late filing 0 + 700 + minimum penalty 3 x 40,000 +
    // |1,000,000 - 500,000| x 10%.
    EXPECT_EQ(v.deudas[0].neto, D("670700"));
    const Desglose& b = *v.desglose(v.deudas[0]);
    EXPECT_EQ(b[3].capital, D("120000"));
    EXPECT_EQ(b[4].capital, D("50000"));
    EXPECT_TRUE(b[1].capital.isZero());

    // Without a minimum wage: the warning, and the penalty computed with 0.
    carpeta.crear("ICPARAME", {{{"sdmlv", D("0")}}});
    const Valoracion sin = valorar(fechaDe(2011, 6, 15));
    // The messages were not cleared, so a count of one also shows that the first valuation gave no
    // warning.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, std::string(billing::kAvisoSalarioSancionMinima));
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Exclamation);
    // The whole minimum penalty is missing: 670,700 - 120,000.
    EXPECT_EQ(sin.deudas[0].neto, D("550700"));
}

// A correction charge's breakdown line names its invoice and dates but takes
// no capital: the application pays it on a line of its own.
TEST_F(Valorar, LineaDeCorreccionSinCapital) {
    // Here CORRE is an ordinary billed concept, unlike in the test before, where it was charged at
    // payment time.
    carpeta.crear("ICCONCEP", {concepto("RORAZ"), concepto("CORRE")});
    carpeta.crear("ICMLQPRV", {filaHoja(1, "RORAZ"), filaHoja(2, "CORRE")});
    carpeta.reglas("CORRE", {{}});
    movimientos({{"FC", "IC000001", "RORAZ", 2010, "800000", e10, v10},
                 {"FC", "IC000005", "CORRE", 2010, "30000", e10, v10}});
    // Paid before the due date, so the lines hold nothing but capital.
    const Valoracion v = valorar(fechaDe(2010, 4, 1));
    ASSERT_EQ(v.deudas.size(), 1u);
    const Desglose* b = v.desglose(v.deudas[0]);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->size(), 2u);
    const LineaDesglose& corre = (*b)[1];
    EXPECT_EQ(corre.codcon, "CORRE");
    // The 30,000 billed for the correction are not lost: its line just does not carry them, while
    // RORAZ keeps its full 800,000.
    EXPECT_TRUE(corre.capital.isZero());
    EXPECT_EQ(corre.numero, "IC000005");
    EXPECT_EQ(corre.emision, e10);
    EXPECT_EQ(corre.vence, v10);
    EXPECT_EQ((*b)[0].capital, D("800000"));
}

namespace {

// The rows of a table of the folder as an independent reader sees them.
std::vector<std::string> leidoPorDbfread(const std::filesystem::path& tabla) {
    // Error output is joined to the normal output, so if the script fails its last line can be
    // shown in the test message below. The quotes keep a path with spaces in one piece.
    const std::string orden =
        "/usr/bin/python3 '" + std::string(VORKA_LEER_DBF) + "' '" + tabla.string() + "' 2>&1";
    std::vector<std::string> out;
    FILE* f = popen(orden.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    std::string linea;
    // A row longer than the buffer arrives in several pieces, so text is gathered until the line
    // break shows that the row is complete.
    while (fgets(buf, sizeof buf, f)) {
        linea += buf;
        if (!linea.empty() && linea.back() == '\n') {
            linea.pop_back();
            out.push_back(linea);
            linea.clear();
        }
    }
    // The exit code has to be checked as well, because a reader that fails halfway would still
    // have returned the rows before the failure.
    EXPECT_EQ(pclose(f), 0) << (out.empty() ? "" : out.back());
    return out;
}

}  // namespace

// One valuation of a real folder (sheet, rules, rates, two years with a part
// payment), its scratch tables read back by dbfread row by row, and the
// tables held against a second workstation.
TEST_F(Valorar, TablasDeTrabajoDeUnaCarpetaReal) {
    // The concepts, rates and bases are chosen so that the two years use different rate tables,
    // and the receipt is charged on the older year.
    carpeta.crear("ICCONCEP", {concepto("RORAZ"), concepto("AVYTA"), concepto("RECIB", "P", "P")});
    carpeta.crear("ICMLQPRV",
                  {filaHoja(1, "RORAZ"), filaHoja(2, "AVYTA"), filaHoja(3, "RECIB", "Recibo")});
    carpeta.reglas("RECIB", {{.valor = "2000"}});
    carpeta.crear("ICINTEAN", {tasaAnual("2010", "2", "RORAZ,AVYTA")});
    carpeta.crear("ICDIAAC", {tasaMes("2010", 6, "0", "3", "RORAZ")});
    carpeta.crear("ICLIQBAS",
                  {base("2009", "5000000", fechaDe(2009, 3, 1)), base("2010", "6000000", e10)});
    const Date e09 = fechaDe(2009, 3, 1), v09 = fechaDe(2009, 4, 30);
    // The part payment of 200,000 also paid 8000 of interest. Since it took capital, interest
    // starts again at its date and the 8000 are not deducted from the new interest.
    movimientos({{"FC", "IC000001", "RORAZ", 2009, "500000", e09, v09},
                 {"FC", "IC000001", "AVYTA", 2009, "75000", e09, v09},
                 {"CA", "IC000001", "RORAZ", 2009, "-200000", fechaDe(2009, 6, 1), v09, "8000"},
                 {"FC", "IC000002", "RORAZ", 2010, "600000", e10, v10}});
    // Another establishment's rows, and the tags a provisioned folder has.
    Fila ajena = fila({"FC", "IC000009", "RORAZ", 2009, "999", e09, v09});
    // The first field is the owner, so this movement of 999 belongs to another establishment and
    // must not reach any result.
    ajena[0].second = std::string("ZZ999");
    carpeta.agregar("ICTRAKEL", ajena);
    carpeta.agregar("ICMAE", {{"matricula", std::string("ZZ999")}, {"cuotas", 3}});
    // The tag of ICMAE is named differently from the field it indexes, so the name and the key are
    // given separately. Each table is closed again at the end of its turn, before the valuation
    // opens it.
    for (auto [tabla, tag, clave] :
         {std::tuple{"ICTRAKEL", "apu_dir", "apu_dir"}, std::tuple{"ICMAE", "icmaex1", "matricula"},
          std::tuple{"ICLIQBAS", "matricula", "matricula"}}) {
        auto t = carpeta.abrir(tabla);
        ASSERT_TRUE(t->addTag({tag, clave, false}).isOk());
    }
    s.set("g_liqinteres", 2);
    const Valoracion v = valorar(fechaDe(2011, 6, 15));
    ASSERT_FALSE(v.yaPago);

    // The scratch tables are reserved first and filled afterwards, and they stay held for as long
    // as this object lives.
    auto tablas = TablasDeValoracion::reservar(carpeta.data(), dialogs);
    ASSERT_TRUE(tablas.isOk()) << tablas.status().message();
    ASSERT_TRUE((*tablas)->escribir(v).isOk());

    // RORAZ 2009: 300,000 from the June 2009 payment: 12-6+6+1+12 = 25 months
    // at 2; AVYTA: 12-4+6+12 = 26 months. 2010: 14 months at the month's 3.
    EXPECT_EQ(leidoPorDbfread(carpeta.data() / "TEMPOPAGOSIC.DBF"),
              (std::vector<std::string>{
                  "FILA=1|PERIODO=2009|TOTALBASE=5000000|VLRLIQ=375000|EMISION=01/03/2009|"
                  "VENCE=30/04/2009|INTERES=189000|DESCUEN=0|NETO=566000|DIAS=26|MARCAR=False|"
                  "CODIGO=",
                  "FILA=2|PERIODO=2010|TOTALBASE=6000000|VLRLIQ=600000|EMISION=01/03/2010|"
                  "VENCE=30/04/2010|INTERES=252000|DESCUEN=0|NETO=852000|DIAS=14|MARCAR=False|"
                  "CODIGO="}));
    // There is one column per concept in code order. The receipt appears on the 2009 row alone,
    // since it is charged once.
    EXPECT_EQ(leidoPorDbfread(carpeta.data() / "TEMPOCAMPOIC.DBF"),
              (std::vector<std::string>{
                  "AVYTA=75000|RECIB=2000|RORAZ=300000|VENCE=30/04/2009|ANO=2009|APU_DIR=",
                  "AVYTA=0|RECIB=0|RORAZ=600000|VENCE=30/04/2010|ANO=2010|APU_DIR="}));
    // One row per tax year; with a single due date in each year the sums equal the concept rows
    // above.
    EXPECT_EQ(leidoPorDbfread(carpeta.data() / "LASSUMASIC.DBF"),
              (std::vector<std::string>{"SUM_AVYTA=75000|SUM_RECIB=2000|SUM_RORAZ=300000|ANO=2009",
                                        "SUM_AVYTA=0|SUM_RECIB=0|SUM_RORAZ=600000|ANO=2010"}));
    EXPECT_TRUE(leidoPorDbfread(carpeta.data() / "campoconcepic.DBF").empty());
    const auto copia = leidoPorDbfread(carpeta.data() / "temptrakel.DBF");
    // Three rows remain of five movements: the payment is netted into its charge, 500,000 -
    // 200,000 = 300,000, and the other establishment's row is left out.
    ASSERT_EQ(copia.size(), 3u);
    EXPECT_NE(copia[0].find("|MONTO=300000|"), std::string::npos) << copia[0];
    EXPECT_NE(copia[0].find("|VARIAS_CUO="), std::string::npos) << copia[0];

    // The breakdowns: capital, interest and accounts per concept.
    const Desglose& b1 = *v.desglose(v.deudas[0]);
    EXPECT_EQ(Valoracion::nombreDesglose(v.deudas[0]), "ARRTRA12009");
    EXPECT_EQ(b1[0].capital, D("300000"));
    EXPECT_EQ(b1[0].interes, D("150000"));
    EXPECT_EQ(b1[0].cuentaInteres, "INARORAZ");
    EXPECT_EQ(b1[1].capital, D("75000"));
    EXPECT_EQ(b1[1].interes, D("39000"));
    // The receipt completes the net of the 2009 row: 375,000 + 189,000 + 2000 = 566,000.
    EXPECT_EQ(b1[2].capital, D("2000"));
    EXPECT_EQ(b1[2].presupuesto[0], "SARECIB");
    EXPECT_EQ(v.interesesPagados.size(), 1u);

    // Tables are found by name in either case, and only those that were reserved: the movement
    // table was read for the valuation but is not among them.
    ASSERT_NE((*tablas)->tabla("tempopagosic"), nullptr);
    EXPECT_EQ((*tablas)->tabla("TEMPOPAGOSIC")->mode(), storage::OpenMode::Exclusive);
    EXPECT_EQ((*tablas)->tabla("ICTRAKEL"), nullptr);

    // A second workstation cannot take them while they are held.
    const pid_t hijo = fork();
    // The attempt is made in a child process, which stands for the other workstation. A failed
    // check there would not reach this test, so the result travels as the exit code. The child
    // leaves with _exit so that neither the destructors of the copied fixture nor the rest of the
    // test program run twice.
    if (hijo == 0) {
        FakeDialogs otros;
        auto segunda = TablasDeValoracion::reservar(carpeta.data(), otros);
        // Refusal means all three: an error result, exactly one message, and the wording that the
        // table is in use elsewhere.
        const bool rechazada =
            !segunda.isOk() && otros.messages().size() == 1 &&
            otros.messages()[0].text.find("en uso en otra estación") != std::string::npos;
        _exit(rechazada ? 0 : 1);
    }
    int estado = 0;
    // Waiting here keeps the tables held until the child has tried; releasing them earlier could
    // let it succeed.
    ASSERT_EQ(waitpid(hijo, &estado, 0), hijo);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    // Released with the holder: a later valuation writes again.
    tablas.value().reset();
    // Possible in the same process because the first holder was destroyed just before.
    auto otra = TablasDeValoracion::reservar(carpeta.data(), dialogs);
    ASSERT_TRUE(otra.isOk());
    ASSERT_TRUE((*otra)->escribir(v).isOk());
}

TEST_F(Valorar, HojaQueNoSePuedeUsar) {
    // Each case swaps in a sheet that cannot be valued. In the first, RORAZ stands in rows 1 and
    // 3; in the second, the only row is a total without a concept code.
    struct Caso {
        const char* nombre;
        std::vector<Fila> hoja;
        const char* mensaje;
    } casos[] = {
        {"un concepto en dos renglones",
         {filaHoja(1, "RORAZ"), filaHoja(2, "AVYTA"), filaHoja(3, "RORAZ")},
         "La hoja de liquidación ICMLQPRV tiene el concepto RORAZ en más de un renglón"},
        {"sin conceptos",
         {{{"renglon", 1}, {"actividad", std::string("Total= 0")}}},
         "La hoja de liquidación ICMLQPRV no tiene ningún concepto"},
    };
    // There is an open charge in every case, so the sheet is the reason the valuation fails.
    movimientos({{"FC", "IC000001", "RORAZ", 2010, "100", e10, v10}});
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        carpeta.crear("ICMLQPRV", c.hoja);
        // Cleared for each case, so that the comparison sees exactly one message.
        dialogs.clear();
        MotorDeuda motor(carpeta.data(), s, dialogs);
        EXPECT_FALSE(motor.valorar({"AB123", fechaDe(2011, 6, 15), true, {}}).isOk());
        EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{c.mensaje});
    }

    // An engine error reaches the clerk in Spanish, naming the table.
    carpeta.crear("ICMLQPRV", {filaHoja(1, "RORAZ")});
    // The sheet has just been made valid again, so the missing movement table is what stops this
    // valuation.
    ASSERT_TRUE(storage::dropTable(*storage::findFile(carpeta.data(), "ICTRAKEL")).isOk());
    dialogs.clear();
    MotorDeuda motor(carpeta.data(), s, dialogs);
    EXPECT_FALSE(motor.valorar({"AB123", fechaDe(2011, 6, 15), true, {}}).isOk());
    EXPECT_EQ(
        dialogs.messageTexts(),
        std::vector<std::string>{
            "No se pudo procesar la tabla ICTRAKEL: No se encuentra el archivo de la tabla."});
}

// Bimonthly liquidations: the bases go by emission date, an invoice that an
// advance cancels leaves the copy (its debt row stays as grouped), and the
// advance itself goes when no advance was typed.
TEST_F(Valorar, Bimestral) {
    // The value 2 selects bimonthly liquidations for this valuation.
    s.set("g_tipliquida", 2);
    const Date e1 = fechaDe(2010, 1, 5), v1 = fechaDe(2010, 2, 28), e2 = fechaDe(2010, 3, 5),
               v2 = fechaDe(2010, 4, 30);
    // Two bases for the same year can be told apart only by their emission date.
    carpeta.crear("ICLIQBAS", {base("2010", "100", e1), base("2010", "200", e2)});
    // The advance equals the first invoice, 1000 against 1000, so nothing is left of it, while the
    // second invoice has no advance.
    movimientos({{"FC", "IC000001", "RORAZ", 2010, "1000", e1, v1},
                 {"AT", "IC000001", "ANTPA", 2010, "-1000", e1, v1},
                 {"FC", "IC000002", "RORAZ", 2010, "2000", e2, v2}});
    const Valoracion v = valorar(fechaDe(2010, 2, 1));
    // The cancelled invoice keeps its debt row at 0, although neither the copy nor the concept
    // rows below contain it.
    EXPECT_EQ(textos(v), (std::vector<std::string>{"2010 28/02/2010 0 0 0 0 0",
                                                   "2010 30/04/2010 2000 0 0 2000 0"}));
    // Each row finds the base emitted on its own date: 100 for January and 200 for March.
    EXPECT_EQ(v.deudas[0].totalbase, D("100"));
    EXPECT_EQ(v.deudas[1].totalbase, D("200"));
    ASSERT_EQ(v.copia.size(), 1u);
    EXPECT_EQ(v.copia[0].numero, "IC000002");
    ASSERT_EQ(v.filasConceptos.size(), 1u);
    EXPECT_EQ(v.filasConceptos[0].vence, v2);
    // Set back to 1 once the valuation is complete, so a caller that wants bimonthly again has to
    // set it again.
    EXPECT_EQ(s.integer("g_tipliquida"), 1);
}

TEST_F(Valorar, ConceptosDelCatalogo) {
    carpeta.crear("ICCONCEP", {concepto("AVYTA"), concepto("OPERA"), concepto("RORAZ")});
    auto l = losConceptos(carpeta.data());
    ASSERT_TRUE(l.isOk());
    // The list pairs a code with its text. OPERA is in the catalog but is left out, and RORAZ
    // appears twice, the second time with a text that the catalog row does not hold.
    EXPECT_EQ(*l, (std::vector<std::pair<std::string, std::string>>{
                      {"AVYTA", "AVYTA"}, {"RORAZ", "RORAZ"}, {"RORAZ", "Rerirezar o Zedadeze"}}));
}

// The earlier-year budget codes come from the sheet where a movement has
// none; a variant that posts nothing may skip them and the breakdowns.
TEST_F(Valorar, CodigosAnterioresYVariante) {
    // Tax year 2005 is old enough to need the earlier-year codes.
    carpeta.crear("ICLIQBAS", {base("2005", "1", e10)});
    movimientos({{"FC", "IC000001", "RORAZ", 2005, "1000", e10, fechaDe(2005, 4, 30)}});
    Valoracion v = valorar(fechaDe(2011, 6, 15));
    ASSERT_EQ(v.copia.size(), 1u);
    EXPECT_EQ(v.copia[0].an[0], "ARORAZ");   // its own code stays
    // The sheet fills gaps without replacing anything: the movement brought ARORAZ for the first
    // code and nothing for the second.
    EXPECT_EQ(v.copia[0].an[1], "SBRORAZ");  // the empty one from the sheet
    // The breakdown is built after the codes are completed, so it already has the one from the
    // sheet.
    EXPECT_EQ((*v.desglose(v.deudas[0]))[0].presupuesto[1], "SBRORAZ");

    // The policy is the place where a variant departs from the normal valuation; this one switches
    // off the completion of codes and the breakdowns, and inherits the rest.
    class SinDesgloses : public PoliticaValoracion {
        bool completaCodigosAnteriores() const override { return false; }
        bool conDesgloses() const override { return false; }
    };
    MotorDeuda motor(carpeta.data(), s, dialogs, std::make_shared<SinDesgloses>());
    auto r = motor.valorar({"AB123", fechaDe(2011, 6, 15), true, {}});
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(r->copia[0].an[1], "");
    EXPECT_TRUE(r->desgloses.empty());
    // The policy changes the codes and the breakdowns but not the amounts: the debt rows are the
    // same as in the normal valuation.
    EXPECT_EQ(textos(*r), textos(v));
}
