// The debtors bulletin: every debtor valued at the working date into
// deudasRoraz (each amount once), and the owners' tables of each option.
#include "reports/boletin.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "carpeta.h"
#include "core/settings.h"
#include "core/text.h"
#include "payments/temporales.h"
#include "test_support/fake_dialogs.h"

using namespace reports;
using billing_test::Carpeta;
using billing_test::D;
using billing_test::fechaDe;
using billing_test::Fila;
using expr::Date;
using expr::Value;
using test_support::FakeDialogs;

namespace {

// One ICTRAKEL movement in short form. Payments and credits have a negative monto. anio is the
// year the debt belongs to and need not be the year of vence. codigo is the account that decides
// whether a payment is set against a charge, so only the cases about accounts change it.
struct Mov {
    const char* matricula;
    const char* tipo;
    const char* numero;
    const char* codcon;
    int anio;
    const char* monto;
    Date vence;
    const char* codigo = "130505";
};

const Date E = fechaDe(2011, 3, 1);
// The working date is 15/06/2011: 60 and 30 days after these due dates.
const Date V1 = fechaDe(2011, 4, 16), V2 = fechaDe(2011, 5, 16);
const Date kHoy = fechaDe(2011, 6, 15);

// Both flags take the same letter. A concept with P is charged at payment time, so its amount
// comes from its rule during the valuation and not from the movements.
Fila concepto(const char* codigo, bool alPagar = false) {
    const std::string s = alPagar ? "P" : "F";
    return {{"codcon", std::string(codigo)},
            {"descripcio", std::string(codigo)},
            {"cntblzar", s},
            {"generar", s}};
}

// Rates are percentages per month. conceptos names RORAZ alone, so the expected interest is worked
// out on the tax and not on the other concepts of a row.
Fila mes(const char* periodo, int m, const char* intereses, const char* descuento = "0") {
    return {{"periodo", std::string(periodo)},
            {"mes", m},
            {"intereses", D(intereses)},
            {"descuento", D(descuento)},
            {"conceptos", std::string("RORAZ")}};
}

// Prepares a data folder on which a valuation can run; each test then overwrites the tables it is
// about. The usual order is movimientos, valorar and deudas, which reads the result back from
// deudasRoraz. Folder, session, dialogs and policy last for the whole test, so a loop over cases
// keeps the settings and the dialog log of the earlier rounds.
class Boletin : public ::testing::Test {
protected:
    void SetUp() override {
        billing_test::prepararSesion(s, kHoy);
        s.set(core::settings::kCamino, carpeta.data().string());
        s.set("g_liqinteres", 1);  // by days
        s.set("g_fechaliq", 2);    // from the due date
        establecimientos({{"AB001", 1}, {"AB002", 1}});
        std::vector<Fila> hoja;
        int r = 0;
        // ANTPA is listed in ICCONCEP below but not in this sheet. It therefore gets a column in
        // deudasRoraz, but its amounts do not appear in that column.
        for (const char* c : {"RORAZ", "AVYTA", "FORMU", "RECIB"})
            hoja.push_back(
                {{"renglon", ++r}, {"actividad", std::string(c)}, {"codcon", std::string(c)}});
        carpeta.crear("ICMLQPRV", hoja);
        carpeta.crear("ICCONCEP", {concepto("RORAZ"), concepto("AVYTA"), concepto("FORMU", true),
                                   concepto("RECIB", true), concepto("ANTPA")});
        // Each concept of the sheet has a rule table with one blank rule, which charges nothing
        // until a test writes a real one.
        for (const char* c : {"RORAZ", "AVYTA", "FORMU", "RECIB"}) carpeta.reglas(c, {{}});
        carpeta.crear("ICPARAME", {{{"sdmlv", D("40000")}}});
        carpeta.crear("ICTRAKEL");
        carpeta.crear("ICINTEAN");
        carpeta.crear("ICDESCAN");
        // 3 % a month in June, for the tax.
        carpeta.crear("ICDIAAC", {mes("2010", 6, "3")});
        carpeta.crear("ICMATDES");
        carpeta.crear("ICDESESP");
    }

    // Writes ICMAE and ICLIQBAS together, one row of each per establishment; without its ICMAE
    // record an establishment is not valued. A second call replaces what SetUp wrote, which is how
    // cases change cuotas.
    void establecimientos(const std::vector<std::pair<std::string, int>>& ests) {
        std::vector<Fila> maes, bases;
        for (const auto& [m, cuotas] : ests) {
            maes.push_back({{"matricula", m}, {"cuotas", cuotas}});
            bases.push_back({{"matricula", m},
                             {"periodo", std::string("2010")},
                             {"registro", std::string("01")},
                             {"ingresosbr", D("1000000")},
                             {"emision", E}});
        }
        carpeta.crear("ICMAE", maes);
        carpeta.crear("ICLIQBAS", bases);
    }

    // Replaces ICTRAKEL with just these movements, in the order given, so a case does not see
    // those of the one before.
    void movimientos(const std::vector<Mov>& ms) {
        std::vector<Fila> filas;
        for (const Mov& m : ms)
            filas.push_back({{"apu_dir", std::string(m.matricula)},
                             {"tipo", std::string(m.tipo)},
                             {"numero", std::string(m.numero)},
                             {"codcon", std::string(m.codcon)},
                             {"prdopago", m.anio},
                             {"monto", D(m.monto)},
                             {"emision", E},
                             {"vence", m.vence},
                             {"codigo", std::string(m.codigo)}});
        carpeta.crear("ICTRAKEL", filas);
    }

    // Runs one complete bulletin. The motor is new each time but the policy belongs to the
    // fixture, so nuevaCorrida has to begin a new run on it before valorarDeudores. A failure is
    // noted with EXPECT, since ASSERT cannot be used where a value is returned, and the caller
    // then gets an empty Corrida.
    Corrida valorar() {
        payments::MotorDeuda motor(carpeta.data(), s, dialogs, politica);
        politica->nuevaCorrida();
        auto c = valorarDeudores(carpeta.data(), s, dialogs, motor, nullptr);
        EXPECT_TRUE(c.isOk()) << c.status().message();
        return c.isOk() ? c.value() : Corrida{};
    }

    // Gives a field the form used in the expected strings: numbers without decimals, dates as
    // day/month/year, text without outer blanks. A difference in decimals may therefore not show
    // in a comparison.
    std::string txt(const storage::Record& r, const char* campo, const char* tabla) const {
        const Value v = carpeta.campo(tabla, r, campo);
        if (v.isNumber()) return v.number().toString(0);
        if (v.isDate()) return v.date().dmy();
        return v.isText() ? core::text::trimmed(v.text()) : std::string();
    }

    // deudasRoraz as "cuenta ano vence numero vlrliq interes DESCUEN neto dias".
    std::vector<std::string> deudas() const {
        // Rows are taken in table order, so comparing this list also checks the order in which the
        // debts were written.
        std::vector<std::string> out;
        for (const auto& r : carpeta.filas("deudasRoraz")) {
            std::string l;
            for (const char* c : {"cuenta", "ano", "vence", "numero", "vlrliq", "interes",
                                  "DESCUEN", "neto", "dias"})
                l += (l.empty() ? "" : " ") + txt(r, c, "deudasRoraz");
            out.push_back(l);
        }
        return out;
    }
    // Reads the table again at each call; at() throws if the row does not exist instead of reading
    // past the end.
    std::string columna(size_t fila, const char* campo) const {
        return txt(carpeta.filas("deudasRoraz").at(fila), campo, "deudasRoraz");
    }

    Carpeta carpeta;
    core::Session s;
    FakeDialogs dialogs;
    std::shared_ptr<PoliticaBoletin> politica = std::make_shared<PoliticaBoletin>();
};

}  // namespace

// Which establishments are valued and the rows each amount gives, once.
TEST_F(Boletin, CadaImporteCuentaUnaVez) {
    // filas holds lines in the form that deudas gives. valorados counts establishments, not rows,
    // so the two can differ.
    struct Caso {
        const char* nombre;
        std::vector<Mov> movs;
        std::vector<std::string> filas;
        int valorados;
    };
    // At 3% for 30 days, 1,000,000 gives 60,000 after 60 days and 30,000 after 30. Rows are split
    // by due date and also by invoice, so 500,000 on a second invoice earns its own 30,000. The
    // payment on account 1305 lowers the charge on 130505 before interest, 600,000 x 3% x 2 =
    // 36,000, while the one on 2405 leaves it whole. The credit of 300,000 neither makes a row nor
    // lowers the debt.
    const Caso casos[] = {
        {"movimientos que suman 0: no se valora",
         {{"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", V1},
          {"AB001", "CA", "IC000001", "RORAZ", 2010, "-1000000", V1}},
         {},
         0},
        {"una fila de credito no da fila de deuda",
         {{"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", V1},
          {"AB001", "AT", "IC000002", "ANTPA", 2010, "-300000", V2}},
         {"AB001 2010 16/04/2011 IC000001 1000000 60000 0 1060000 60"},
         1},
        {"dos vencimientos de un anio: dos filas, cada neto una vez",
         {{"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", V1},
          {"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", V2}},
         {"AB001 2010 16/04/2011 IC000001 1000000 60000 0 1060000 60",
          "AB001 2010 16/05/2011 IC000001 1000000 30000 0 1030000 30"},
         1},
        {"dos facturas de un vencimiento: cada una su interes",
         {{"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", V1},
          {"AB001", "FC", "IC000002", "RORAZ", 2010, "500000", V1}},
         {"AB001 2010 16/04/2011 IC000001 1000000 60000 0 1060000 60",
          "AB001 2010 16/04/2011 IC000002 500000 30000 0 530000 60"},
         1},
        {"dos establecimientos seguidos: nada del primero en el segundo",
         {{"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", V1},
          {"AB002", "FC", "IC000002", "RORAZ", 2010, "1000000", V2}},
         {"AB001 2010 16/04/2011 IC000001 1000000 60000 0 1060000 60",
          "AB002 2010 16/05/2011 IC000002 1000000 30000 0 1030000 30"},
         2},
        {"un pago se abona a un cargo cuya cuenta empieza por la suya",
         {{"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", V1, "130505"},
          {"AB001", "CA", "IC000001", "RORAZ", 2010, "-400000", V1, "1305"}},
         {"AB001 2010 16/04/2011 IC000001 600000 36000 0 636000 60"},
         1},
        {"un pago de otra cuenta no se abona",
         {{"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", V1, "130505"},
          {"AB001", "CA", "IC000001", "RORAZ", 2010, "-400000", V1, "2405"}},
         {"AB001 2010 16/04/2011 IC000001 1000000 60000 0 1060000 60"},
         1},
        {"un establecimiento sin ficha no se valora",
         {{"ZZ999", "FC", "IC000001", "RORAZ", 2010, "1000000", V1}},
         {},
         0},
        {"una deuda de un anio posterior al de trabajo no se reune",
         {{"AB001", "FC", "IC000001", "RORAZ", 2012, "1000000", fechaDe(2012, 4, 30)}},
         {},
         1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        movimientos(c.movs);
        const Corrida corrida = valorar();
        EXPECT_EQ(deudas(), c.filas);
        // An establishment whose only debt is of 2012 counts as valued but gives no row. One whose
        // movements add up to zero, or that has no ICMAE record, is not counted.
        EXPECT_EQ(corrida.valorados, c.valorados);
        EXPECT_EQ(corrida.filas, static_cast<int>(c.filas.size()));
    }
    // Checked once after the loop because the log and the session run through all the cases: none
    // of them may open a dialog or leave another date in fecCa.
    EXPECT_TRUE(dialogs.log().empty());
    EXPECT_EQ(core::settings::fecCa(s), kHoy);
}

// The concept columns of deudasRoraz: one per ICCONCEP code in its order,
// filled for the listed concepts of the concept row.
TEST_F(Boletin, ColumnasDeConceptos) {
    // The -5 can be followed through the result: it leaves its own column at 0, yet vlrliq is
    // 1,000,000 + 70,000 - 5 = 1,069,995.
    movimientos({{"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", V1},
                 {"AB001", "FC", "IC000001", "AVYTA", 2010, "70000", V1},
                 {"AB001", "FC", "IC000001", "ANTPA", 2010, "-5", V1}});
    valorar();
    auto t = carpeta.abrir("deudasRoraz");
    std::vector<std::string> nombres;
    // Names are put in upper case so that only their order matters: vlrliq, then the five codes as
    // ICCONCEP lists them, then the fixed columns.
    for (const auto& f : t->fields()) nombres.push_back(core::text::upper(f.name));
    const std::vector<std::string> esperado = {
        "VLRLIQ",  "RORAZ",   "AVYTA",   "FORMU",    "RECIB",  "ANTPA",    "NUMERO",
        "EMISION", "VENCE",   "INTERES", "DESCUEN",  "NETO",   "DIAS",     "ANO",
        "CUENTA",  "INIMPRE", "INCON2",  "INIMPRE3", "INCON3", "INIMPRE4", "INCON4"};
    EXPECT_EQ(nombres, esperado);
    EXPECT_EQ(columna(0, "RORAZ"), "1000000");
    EXPECT_EQ(columna(0, "AVYTA"), "70000");
    EXPECT_EQ(columna(0, "ANTPA"), "0");  // not among the concepts carried
    EXPECT_EQ(columna(0, "vlrliq"), "1069995");
}

// The prompt-payment discount: month rates of the working date's own year,
// on the debt row it was computed from, in its net; none with instalments.
TEST_F(Boletin, DescuentoDePronto) {
    // Two rows for June. The one of 2010 gives the debt its 3% interest; the one of 2011 has no
    // interest but a discount of 10%. Taking both rates from one year would lose either the
    // interest or the discount.
    carpeta.crear("ICDIAAC", {mes("2010", 6, "3"), mes("2011", 6, "0", "10")});
    struct Caso {
        const char* nombre;
        int cuotas;
        std::vector<Mov> movs;
        std::vector<std::string> filas;
    };
    // The discount is stored as a negative amount and added: 1,000,000 + 60,000 - 100,000 =
    // 960,000. With two invoices, 10% is taken on 1,500,000 and placed on the first row alone, so
    // adding up the rows counts the 150,000 once.
    const Caso casos[] = {
        {"una cuota",
         1,
         {{"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", V1}},
         {"AB001 2010 16/04/2011 IC000001 1000000 60000 -100000 960000 60"}},
        {"dos facturas: solo la fila de la que se calculo",
         1,
         {{"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", V1},
          {"AB001", "FC", "IC000002", "RORAZ", 2010, "500000", V1}},
         {"AB001 2010 16/04/2011 IC000001 1000000 60000 -150000 910000 60",
          "AB001 2010 16/04/2011 IC000002 500000 30000 0 530000 60"}},
        {"cuotas 2: sin descuento",
         2,
         {{"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", V1}},
         {"AB001 2010 16/04/2011 IC000001 1000000 60000 0 1060000 60"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // cuotas is a field of the establishment's own record, so that record is rewritten for
        // each case.
        establecimientos({{"AB001", c.cuotas}});
        movimientos(c.movs);
        valorar();
        EXPECT_EQ(deudas(), c.filas);
    }
}

// Monthly interest: days within the working date's year, one month more
// across years.
TEST_F(Boletin, InteresMensual) {
    // Changes the daily interest chosen in SetUp to monthly interest.
    s.set("g_liqinteres", 2);
    movimientos({{"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", fechaDe(2010, 11, 30)},
                 {"AB001", "FC", "IC000002", "RORAZ", 2010, "1000000", V1}});
    valorar();
    // The last column changes its unit. For the debt due in 2010 it holds months: November to June
    // is 7, plus one is 8, and 8 x 3% gives 240,000. For the debt due in 2011 it holds 60 days,
    // charged as 2 x 3%. Code that reads dias has to know which of the two applies.
    EXPECT_EQ(deudas(), (std::vector<std::string>{
                            "AB001 2010 30/11/2010 IC000001 1000000 240000 0 1240000 8",
                            "AB001 2010 16/04/2011 IC000002 1000000 60000 0 1060000 60"}));
}

// Bimonthly liquidation: no interest, days since the due date, the concept
// rows without tax dropped, the liquidation type left as it was.
TEST_F(Boletin, Bimestral) {
    core::settings::setTipliquida(s, 2);
    movimientos({{"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", V1},
                 {"AB001", "FC", "IC000003", "AVYTA", 2010, "50000", V2},
                 {"AB001", "FC", "IC000002", "RORAZ", 2011, "200000", fechaDe(2011, 6, 30)}});
    valorar();
    // The AVYTA debt has no RORAZ with its invoice and due date, so it gives no row. The last debt
    // falls due on 30/06, after the working date, and shows 0 days rather than -15.
    EXPECT_EQ(deudas(),
              (std::vector<std::string>{"AB001 2010 16/04/2011 IC000001 1000000 0 0 1000000 60",
                                        "AB001 2011 30/06/2011 IC000002 200000 0 0 200000 0"}));
    EXPECT_EQ(core::settings::tipliquida(s), 2);
}

// A month without rates: one box for the run; each establishment keeps the
// rows before the stop and is still collected.
TEST_F(Boletin, FaltanTasasDelMes) {
    // Leaves ICDIAAC with May only. The debts of 2009 still find 3% in ICINTEAN, but those of 2010
    // need the month of June and bring the valuation of their establishment to a stop.
    carpeta.crear("ICDIAAC", {mes("2010", 5, "3")});
    carpeta.crear("ICINTEAN", {{{"periodo", std::string("2010")},
                                {"porcentaje", D("3")},
                                {"conceptos", std::string("RORAZ")}}});
    movimientos({{"AB001", "FC", "IC000001", "RORAZ", 2009, "1000000", fechaDe(2011, 2, 15)},
                 {"AB001", "FC", "IC000002", "RORAZ", 2010, "1000000", V1},
                 {"AB002", "FC", "IC000003", "RORAZ", 2009, "1000000", fechaDe(2011, 2, 15)},
                 {"AB002", "FC", "IC000004", "RORAZ", 2010, "1000000", V1}});
    const Corrida c = valorar();
    EXPECT_EQ(c.valorados, 2);
    // 120 days at 3% for 30 days give 120,000. The row at which the valuation stops keeps its
    // amount but has interest, net and days at 0, so a net of 0 here does not mean that nothing is
    // owed. AB002 meets the same gap and gives the same pair of rows.
    EXPECT_EQ(deudas(), (std::vector<std::string>{
                            "AB001 2009 15/02/2011 IC000001 1000000 120000 0 1120000 120",
                            "AB001 2010 16/04/2011 IC000002 1000000 0 0 0 0",
                            "AB002 2009 15/02/2011 IC000003 1000000 120000 0 1120000 120",
                            "AB002 2010 16/04/2011 IC000004 1000000 0 0 0 0"}));
    EXPECT_EQ(dialogs.messageTexts(),
              std::vector<std::string>{"No ha definido los intereses para el mes 6"});
    EXPECT_EQ(dialogs.log().at(0).icon, core::Icon::Stop);
}

// After a stop for a month without rates, a debt row before it carries the
// rate discount alone, over its amounts of the discount list plus its
// withholdings; the special discounts of the walk stay out of it and its net.
TEST_F(Boletin, ParadaConDescuentoDeTasa) {
    // June is missing here too, so the 2010 debt stops the walk and the cases compare the 2009 row
    // that comes before it.
    carpeta.crear("ICDIAAC", {mes("2010", 5, "3")});
    carpeta.crear("ICINTEAN", {{{"periodo", std::string("2010")},
                                {"porcentaje", D("3")},
                                {"conceptos", std::string("RORAZ")}}});
    // This 10% is the discount that has to appear. If the special discount E1 of 5% were added to
    // it, 100,000 would become 150,000.
    carpeta.crear("ICDESCAN", {{{"periodo", std::string("2010")},
                                {"porcentaje", D("10")},
                                {"conceptos", std::string("RORAZ")}}});
    carpeta.crear(
        "ICDESESP",
        {{{"codigo", std::string("E1")}, {"condicion", std::string("")}, {"porcentaje", D("5")}}});
    const Date v0 = fechaDe(2011, 2, 15);
    struct Caso {
        const char* nombre;
        int cuotas;
        const char* otorgados;
        std::vector<Mov> extra;
        const char* primera;
    };
    // In the withholding case interest stays at 120,000, on the full 1,000,000, while the discount
    // is 10% of 1,000,000 - 100,000. The net is 900,000 + 120,000 - 90,000 = 930,000. With two
    // instalments neither discount is given, even though E1 is granted, and the net is 1,120,000.
    const Caso casos[] = {
        {"descuento de tasa", 1, "", {}, "1000000 120000 -100000 1020000"},
        {"un especial otorgado no cuenta", 1, "E1", {}, "1000000 120000 -100000 1020000"},
        {"la retencion del vencimiento entra en la base",
         1,
         "",
         {{"AB001", "RA", "IC000001", "RTICA", 2009, "-100000", v0}},
         "900000 120000 -90000 930000"},
        {"cuotas 2: sin descuento", 2, "E1", {}, "1000000 120000 0 1120000"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        establecimientos({{"AB001", c.cuotas}});
        // Grants the establishment the special discounts of the case; an empty text grants none.
        carpeta.crear("ICMATDES", {{{"matricula", std::string("AB001")},
                                    {"descuentos", std::string(c.otorgados)}}});
        std::vector<Mov> ms = {{"AB001", "FC", "IC000001", "RORAZ", 2009, "1000000", v0},
                               {"AB001", "FC", "IC000002", "RORAZ", 2010, "1000000", V1}};
        // The withholding comes after both charges in the table but still joins the first row, as
        // it shares that row's invoice, year and due date.
        ms.insert(ms.end(), c.extra.begin(), c.extra.end());
        movimientos(ms);
        valorar();
        // primera covers amount, interest, discount and net. The 120 days and the row where the
        // walk stops are the same in each case.
        EXPECT_EQ(deudas(), (std::vector<std::string>{
                                "AB001 2009 15/02/2011 IC000001 " + std::string(c.primera) + " 120",
                                "AB001 2010 16/04/2011 IC000002 1000000 0 0 0 0"}));
    }
}

// Payment-time concepts: the form fee on the first due-date row even when
// paid before, the receipt fee on every row it values, and XCUOTAS 1 after
// the first due date that charges anything.
TEST_F(Boletin, ConceptosAlPagar) {
    // recib is the receipt rule that varies between cases, netos has the net of the two rows in
    // order, and recibo is the RECIB column of the first row.
    struct Caso {
        const char* nombre;
        int cuotas;
        billing_test::Regla recib;
        std::vector<std::string> netos;
        const char* recibo = "2000";
    };
    // The first net is 1,000,000 + 60,000 + 5,000 + 2,000 = 1,067,000. The second row has no form
    // fee, so it is 1,000,000 + 30,000 + 2,000 = 1,032,000. When the receipt rule asks for XCUOTAS
    // = 2, it no longer applies to the second row, which falls to 1,030,000.
    const Caso casos[] = {
        {"formulario y recibo", 1, {.valor = "2000"}, {"1067000", "1032000"}},
        {"recibo mientras XCUOTAS es 2",
         2,
         {.valor = "2000", .condicion = "XCUOTAS = 2"},
         {"1067000", "1030000"}},
        // The payments screen charges a base "=" + expression; the bulletin
        // does not.
        {"recibo con base =", 1, {.base = "=1000*2"}, {"1065000", "1030000"}, "0"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        establecimientos({{"AB001", c.cuotas}});
        carpeta.reglas("FORMU", {{.valor = "5000"}});
        carpeta.reglas("RECIB", {c.recib});
        // The form fee movements of 5,000 and -5,000 cancel each other, as for a fee already paid.
        // The rule charges the fee on the first row all the same.
        movimientos({{"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", V1},
                     {"AB001", "FC", "IC000001", "RORAZ", 2010, "1000000", V2},
                     {"AB001", "FC", "IC000000", "FORMU", 2010, "5000", V1},
                     {"AB001", "CA", "IC000000", "FORMU", 2010, "-5000", V1}});
        valorar();
        ASSERT_EQ(carpeta.filas("deudasRoraz").size(), 2u);
        EXPECT_EQ(columna(0, "neto"), c.netos[0]);
        EXPECT_EQ(columna(1, "neto"), c.netos[1]);
        EXPECT_EQ(columna(0, "FORMU"), "5000");
        EXPECT_EQ(columna(1, "FORMU"), "0");
        EXPECT_EQ(columna(0, "RECIB"), c.recibo);
    }
}

// For one invoice per due date, daily interest and no discount, the
// bulletin's debt rows are the payments valuation at the working date.
TEST_F(Boletin, IgualQueLaValoracionDePagos) {
    // The two tables hold different rates, so an engine that took a rate from the other table
    // would give a different interest.
    carpeta.crear("ICDIAAC", {mes("2010", 6, "2.5")});
    carpeta.crear("ICINTEAN", {{{"periodo", std::string("2010")},
                                {"porcentaje", D("2")},
                                {"conceptos", std::string("RORAZ")}}});
    movimientos({{"AB001", "FC", "IC000001", "RORAZ", 2009, "800000", fechaDe(2010, 4, 30)},
                 {"AB001", "CA", "IC000001", "RORAZ", 2009, "-300000", fechaDe(2010, 4, 30)},
                 {"AB001", "FC", "IC000002", "RORAZ", 2010, "1000000", V1},
                 {"AB001", "FC", "IC000002", "AVYTA", 2010, "40000", V1},
                 {"AB001", "FC", "IC000003", "RORAZ", 2010, "1000000", V2}});
    // Invoice numbers and the amounts of single concepts are not compared. A discount has no
    // column here either, but it would show through the net.
    auto filas = [](const payments::Valoracion& v) {
        std::vector<std::string> out;
        for (const auto& d : v.deudas)
            out.push_back(d.periodo + " " + d.vence.dmy() + " " + d.vlrliq.toString(0) + " " +
                          d.interes.toString(0) + " " + d.neto.toString(0) + " " +
                          std::to_string(d.dias));
        return out;
    };
    // Both engines use the same folder, session and date. The first has no policy and follows the
    // payments rules; the second gets the bulletin's policy, which must make no difference for
    // these debts.
    payments::MotorDeuda pagos(carpeta.data(), s, dialogs);
    payments::MotorDeuda boletin(carpeta.data(), s, dialogs, politica);
    auto a = pagos.valorar({"AB001", kHoy, true, {}});
    auto b = boletin.valorar({"AB001", kHoy, false, {}});
    ASSERT_TRUE(a.isOk() && b.isOk());
    EXPECT_EQ(filas(*b), filas(*a));
    // Two empty lists would be equal as well, so the count is fixed: one debt of 2009 and two of
    // 2010.
    EXPECT_EQ(filas(*b).size(), 3u);
}

// ---------------------------------------------------------------- owners

class Duenos : public ::testing::Test {
protected:
    // Starts from a ready-made deudasRoraz with three columns, so no valuation runs in these
    // tests. ZZ999 has no ICMAE record and must not appear in an owners' table, where its IC999999
    // would be easy to spot.
    void SetUp() override {
        const storage::Layout deudas = {
            {"numero", 'C', 8, 0}, {"neto", 'N', 20, 0}, {"cuenta", 'C', 5, 0}};
        auto d = [](const char* cuenta, const char* numero, const char* neto) -> Fila {
            return {{"cuenta", std::string(cuenta)},
                    {"numero", std::string(numero)},
                    {"neto", D(neto)}};
        };
        carpeta.table("deudasRoraz", deudas,
                      {d("A0001", "IC000005", "100"), d("A0001", "IC000002", "50"),
                       d("A0002", "IC000009", "30"), d("A0003", "IC000001", "7"),
                       d("A0004", "IC000004", "900"), d("A0005", "IC000003", "11"),
                       d("A0006", "IC000008", "13"), d("ZZ999", "IC999999", "1")});
        auto m = [](const char* mat, int numide, int tipo, int dig, const char* nombres,
                    const char* apellidos) -> Fila {
            return {{"matricula", std::string(mat)},
                    {"numero_ide", numide},
                    {"tipo_ident", tipo},
                    {"digveri", dig},
                    {"nombres", std::string(nombres)},
                    {"apellidos", std::string(apellidos)}};
        };
        // A0001, A0002 and A0003 share the identity 123, but A0003 has another name, so they make
        // two owners. Type 1 goes to boletinI and type 2 to boletijI; A0005, with type 0, appears
        // only in the common table.
        carpeta.crear("ICMAE",
                      {m("A0001", 123, 1, 0, "JUAN", "PEREZ GOMEZ"),
                       m("A0002", 123, 1, 0, "JUAN", "PEREZ GOMEZ"),
                       m("A0003", 123, 1, 0, "ANA MARIA JOSE", "ROJAS"),
                       m("A0004", 900, 2, 7, "ACME LTDA", ""), m("A0005", 55, 0, 0, "OTRO", "TIPO"),
                       m("A0006", 77, 2, 3, "BETA SA", "")});
    }
    // Joins the columns in the order of the table, so the expected lines check the column order as
    // well as the values.
    std::vector<std::string> filas(const char* tabla) const {
        std::vector<std::string> out;
        auto t = carpeta.abrir(tabla);
        for (const auto& r : carpeta.filas(tabla)) {
            std::string l;
            for (size_t i = 0; i < t->fields().size(); ++i) {
                const Value& v = r[i];
                l += (i ? "|" : "") +
                     (v.isNumber() ? v.number().toString(0) : core::text::trimmed(v.text()));
            }
            out.push_back(l);
        }
        return out;
    }
    Carpeta carpeta;
};

// Debts are added up by identity and name together: A0001 and A0002 give 100 + 50 + 30 = 180, and
// A0003 keeps its 7. The invoice number is the greatest under the identity whatever the name,
// which is why the owner of A0003 shows IC000009 although its one debt is IC000001.
TEST_F(Duenos, PersonasNaturales) {
    ASSERT_TRUE(escribirBoletin(carpeta.data(), 1).isOk());
    // numide|nomobl|codide|prinom|segnom|priape|segape|valobl
    const std::vector<std::string> todos = {
        "123|IC000009|1|ANA|MARIA JOSE|ROJAS||7", "123|IC000009|1|JUAN||PEREZ|GOMEZ|180",
        "55|IC000003|0|OTRO||TIPO||11", "77|IC000008|2|BETA|SA|||13",
        "900|IC000004|2|ACME|LTDA|||900"};
    // The order is that of the owners' keys; compare as sets.
    auto ordenadas = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(ordenadas(filas("BoletinMorososRoraz")), ordenadas(todos));
    EXPECT_EQ(ordenadas(filas("boletinI")), ordenadas({"123|IC000009|1|ANA|MARIA JOSE|ROJAS||7",
                                                       "123|IC000009|1|JUAN||PEREZ|GOMEZ|180"}));
}

TEST_F(Duenos, PersonasJuridicasYOtrasOpciones) {
    ASSERT_TRUE(escribirBoletin(carpeta.data(), 2).isOk());
    // numide|numverif|nomobl|codide|nombre_pj|valobl
    auto juridicas = filas("boletijI");
    // Sorted because the rows follow the owners' keys. In this table the name stays whole in
    // nombre_pj, while the common table splits it even for type 2.
    std::sort(juridicas.begin(), juridicas.end());
    EXPECT_EQ(juridicas, (std::vector<std::string>{"77|3|IC000008|2|BETA SA|13",
                                                   "900|7|IC000004|2|ACME LTDA|900"}));
    EXPECT_EQ(filas("BoletinMorososRoraz").size(), 5u);

    // Fills boletinI as well, so both owners' tables have rows when the loop begins. Options 3 to
    // 6 must leave BoletinMorososRoraz empty and not touch the two rows that options 1 and 2 wrote
    // in each of the others.
    ASSERT_TRUE(escribirBoletin(carpeta.data(), 1).isOk());
    for (int opcion = 3; opcion <= 6; ++opcion) {
        SCOPED_TRACE(opcion);
        ASSERT_TRUE(escribirBoletin(carpeta.data(), opcion).isOk());
        EXPECT_TRUE(filas("BoletinMorososRoraz").empty());
        EXPECT_EQ(filas("boletinI").size(), 2u);
        EXPECT_EQ(filas("boletijI").size(), 2u);
    }
}

// Outer blanks are dropped first, then the text is cut at the first blank left and the rest stays
// together with its own blanks. A single word leaves the second part empty, and empty input gives
// two empty parts.
TEST(PartirNombre, EnElPrimerBlanco) {
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(partirNombre("  ANA MARIA JOSE "), (P{"ANA", "MARIA JOSE"}));
    EXPECT_EQ(partirNombre("JUAN"), (P{"JUAN", ""}));
    EXPECT_EQ(partirNombre(""), (P{"", ""}));
}
