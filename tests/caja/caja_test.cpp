// The debtors' balance export, the options screen's logic, and the cash and
// listing previews rendered to PDF.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "entorno_caja.h"
#include "reports/caja.h"
#include "test_support/command.h"
#include "test_support/qt_environment.h"

// Exercises the report code against real tables written to a temporary data folder, with fakes
// standing in for dialogs, viewer and process runner. A test builds its own Entorno, appends rows,
// runs a calculation or a screen's aceptar(), and then checks the rows, session variables,
// messages, files or PDF text that come out. Expected values hang on the fixed date 15/06/2010,
// which serves as cut-off, as default of the screens' dates and as the limit for interest. Row
// order matters too, since deletions name a record by its position in the order of appending. The
// Qt environment is registered here during static initialization, before any test runs.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("caja_test"));

using namespace caja_test;
using reports::calcularMorosos;
using reports::OpcionesReporte;
using reports::ParametrosMorosos;

namespace {

// Baseline that the tests adjust: years 2008 to 2010 and a cut-off of 15 June 2010. The account
// range, interest mode and rounding keep the defaults of ParametrosMorosos, so a change to those
// defaults shifts the expected figures of tests that don't set them.
ParametrosMorosos parametros() {
    ParametrosMorosos p;
    p.fHasta = dia(2010, 6, 15);
    p.desde = 2008;
    p.hasta = 2010;
    return p;
}

// A row of the result as "column=value" texts of the columns that matter.
std::string fila(const reports::Resultado& r, size_t i) {
    // Pairs come out in column order, with a blank after each one, the last included, so the
    // expected texts must end in a blank.
    std::string out;
    for (size_t c = 0; c < r.columns.size(); ++c) {
        const auto& cell = r.rows[i][c];
        // An empty cell is skipped before it is dereferenced below. It vanishes from the text
        // instead of showing as zero, so "AVYTA=0" in an expected row proves a real zero was
        // stored.
        if (!cell || r.columns[c] == "Nombres" || r.columns[c] == "Apellidos" ||
            r.columns[c] == "Establec" || r.columns[c] == "Direccion" ||
            r.columns[c] == "Documento")
            continue;
        const Value& v = *cell;
        out += r.columns[c] + "=" +
               (v.isDate()     ? v.date().dmy()
                : v.isNumber() ? v.number().toString()
                               : v.text()) +
               " ";
    }
    return out;
}

// Relies on column 0 being the account and on that cell being filled in every row; it is
// dereferenced without a test.
std::string cuentas(const reports::Resultado& r) {
    std::string out;
    for (const auto& row : r.rows) out += row[0]->text() + " ";
    return out;
}

// Binary mode keeps the bytes as stored. A file that can't be opened gives an empty string and no
// error, so a caller that needs the file must test for that.
std::string leerArchivo(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Partly and fully paid invoices, a concept charged at payment, two tax years
// read out of order, a charge not yet due, an account without establishment,
// a year outside the range and a deleted charge.
TEST(Morosos, OpenInvoicesByAccountAndYear) {
    Entorno e;
    // The second value decides whether a concept gets a column: RORAZ and AVYTA appear in the
    // expected columns, while RECIB, marked "P", doesn't, and its charge of 50 shows up nowhere in
    // the 2009 row.
    e.concepto("RORAZ", "F");
    e.concepto("RECIB", "P");
    e.concepto("AVYTA", "");
    // The first row gives the rate; its year plays no part, the second is ignored.
    e.root.append("ICINTEAN",
                  {{"periodo", "2001"}, {"porcentaje", dinero("2")}, {"conceptos", "RORAZ,BOMBE"}});
    // AVYTA is listed in this second row alone, so any interest on its 200 would show that the row
    // had been read.
    e.root.append("ICINTEAN",
                  {{"periodo", "2009"}, {"porcentaje", dinero("9")}, {"conceptos", "RORAZ,AVYTA"}});
    // Account 00999 is left out on purpose: its charge below has no establishment to join and must
    // yield no row.
    for (const char* m : {"00100", "00200"}) e.est(m);
    const Date marzo = dia(2009, 3, 10);
    // The charge of 1000 and the payment of -400 leave 600 open under RORAZ, yet interest is
    // figured on the 1000.
    e.mov("00100", "IC000010", "RORAZ", 2009, "1000", marzo);
    e.mov("00100", "IC000010", "RORAZ", 2009, "-400", marzo, {{"tipo", "CA"}});
    e.mov("00100", "IC000010", "AVYTA", 2009, "200", marzo);
    e.mov("00100", "IC000010", "RECIB", 2009, "50", marzo);
    // Charge and payment cancel to zero, so invoice IC000011 must add nothing to the AVYTA column,
    // which stays at the 200 of IC000010.
    e.mov("00100", "IC000011", "AVYTA", 2009, "150", marzo);
    e.mov("00100", "IC000011", "AVYTA", 2009, "-150", marzo, {{"tipo", "CA"}});
    e.mov("00100", "IC000005", "RORAZ", 2008, "500", dia(2008, 1, 31));
    e.mov("00200", "IC000020", "RORAZ", 2010, "800", dia(2010, 7, 31));
    // Year 2007 falls just below the lower limit of 2008 set by parametros(), so account 00200
    // keeps its 2010 row alone.
    e.mov("00200", "IC000001", "RORAZ", 2007, "100", dia(2007, 3, 1));
    e.mov("00999", "IC000030", "RORAZ", 2009, "100", marzo);
    // This is the eleventh movement appended, the one the next statement deletes by number. Were
    // the deletion mark ignored, RORAZ for 2009 would be 5600 instead of 600. Inserting a movement
    // above means changing that number.
    e.mov("00100", "IC000010", "RORAZ", 2009, "5000", marzo);
    e.root.remove("ICTRAKEL", 11);

    auto r = calcularMorosos(e.root.data(), parametros());
    ASSERT_TRUE(r) << r.status().message();
    EXPECT_EQ(r->columns, (std::vector<std::string>{"Cuentapre", "Nombres", "Apellidos", "Establec",
                                                    "Documento", "Direccion", "Periodo", "Interes",
                                                    "Vence", "RORAZ", "AVYTA"}));
    // Three rows survive, ordered by account and then year, although the 2009 movements were
    // appended before the 2008 one. The size is asserted because the checks below index into the
    // rows.
    ASSERT_EQ(r->rows.size(), 3u);
    // 2008: 500 × 2% × 30 months (January 2008 to June 2010).
    EXPECT_EQ(fila(*r, 0),
              "Cuentapre=00100 Periodo=2008 Interes=300 Vence=31/01/2008 RORAZ=500 AVYTA=0 ");
    // 2009: 600 open on RORAZ, interest on the whole 1000 for 16 months; the
    // payment adds none, AVYTA bears none, the paid invoice is absent.
    EXPECT_EQ(fila(*r, 1),
              "Cuentapre=00100 Periodo=2009 Interes=320 Vence=10/03/2009 RORAZ=600 AVYTA=200 ");
    // Due after the computer's date: no interest.
    EXPECT_EQ(fila(*r, 2),
              "Cuentapre=00200 Periodo=2010 Interes=0 Vence=31/07/2010 RORAZ=800 AVYTA=0 ");
    EXPECT_EQ(r->rows[1][1]->text(), "ANA");
    // Entorno stores the surname as " PEREZ ", so this also checks that the blanks around it are
    // trimmed.
    EXPECT_EQ(r->rows[1][2]->text(), "PEREZ");
    EXPECT_EQ(r->rows[1][3]->text(), "TIENDA 00100");
    EXPECT_EQ(r->rows[1][4]->number(), Decimal::fromInt(123));
    EXPECT_EQ(r->rows[1][5]->text(), "CALLE 5");
}

TEST(Morosos, AccountRangeInEitherOrderOrOpen) {
    // An empty end on either side opens the whole range: "" with "00200" still lists 00300 and
    // 00400. Reversed ends are swapped, and blanks around an account are dropped before comparing.
    struct Caso {
        const char* desde;
        const char* hasta;
        const char* esperado;
    } casos[] = {{"00300", "00100", "00100 00200 00300 "},
                 {"00100", "00300", "00100 00200 00300 "},
                 {"", "00200", "00100 00200 00300 00400 "},
                 {"00400", "", "00100 00200 00300 00400 "},
                 {" 00200 ", "00200", "00200 "}};
    Entorno e;
    e.concepto("RORAZ", "F");
    // Accounts are appended from highest to lowest, so the ascending order expected has to come
    // from the calculation and not from the file.
    for (const char* m : {"00400", "00300", "00200", "00100"}) {
        e.est(m);
        e.mov(m, "IC000001", "RORAZ", 2009, "10", dia(2009, 3, 1));
    }
    for (const Caso& c : casos) {
        ParametrosMorosos p = parametros();
        p.cuenta1 = c.desde;
        p.cuenta2 = c.hasta;
        auto r = calcularMorosos(e.root.data(), p);
        ASSERT_TRUE(r);
        EXPECT_EQ(cuentas(*r), c.esperado) << c.desde << " / " << c.hasta;
    }
}

TEST(Morosos, InterestByDayOrByMonthRounded) {
    struct Caso {
        const char* nombre;
        // 1 counts days and 2 counts calendar months with both ends included. With 3% on 100000 a
        // day is worth 100 and a month 3000, so 5 June to 15 June gives 1000 and 31 March to 15
        // June, four months, gives 12000. A due date later in the cut-off's own month gives 0 in
        // both modes.
        int liqinteres;
        int redondeo;
        Date vence;
        const char* esperado;
    } casos[] = {
        // 3% × 100000 / 3000 × 10 days
        {"por dia", 1, 0, dia(2010, 6, 5), "1000"},
        {"por dia redondeado a centenas", 1, -2, dia(2010, 6, 8), "700"},
        // March to June: 4 months
        {"por mes", 2, 0, dia(2010, 3, 31), "12000"},
        {"mismo mes", 2, 0, dia(2010, 6, 1), "3000"},
        {"aun no vence, por mes", 2, 0, dia(2010, 6, 20), "0"},
        {"aun no vence, por dia", 1, 0, dia(2010, 6, 20), "0"},
    };
    for (const Caso& c : casos) {
        // A fresh folder per case, because the due date under test lives in the movement itself
        // and rows of earlier cases would add up with it.
        Entorno e;
        e.concepto("RORAZ", "F");
        e.root.append("ICINTEAN", {{"porcentaje", dinero("3")}, {"conceptos", "RORAZ"}});
        e.est("00100");
        e.mov("00100", "IC000001", "RORAZ", 2010, "100000", c.vence);
        ParametrosMorosos p = parametros();
        p.liqinteres = c.liqinteres;
        p.redondeo = c.redondeo;
        auto r = calcularMorosos(e.root.data(), p);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->rows.size(), 1u) << c.nombre;
        // Column 7 is Interes, in the column order checked by the first test.
        EXPECT_EQ(r->rows[0][7]->number().toString(), c.esperado) << c.nombre;
    }
}

TEST(Morosos, MarchToMayIsThreeMonthsAndNoRateNoInterest) {
    Entorno e;
    e.concepto("RORAZ", "F");
    e.est("00100");
    e.mov("00100", "IC000001", "RORAZ", 2010, "1000", dia(2010, 3, 15));
    ParametrosMorosos p = parametros();
    // From 15 March to 2 May only 48 days pass, but March, April and May are each touched, so
    // three months are charged.
    p.fHasta = dia(2010, 5, 2);
    auto sinTasa = calcularMorosos(e.root.data(), p);
    ASSERT_TRUE(sinTasa);
    // With no row in ICINTEAN the calculation still succeeds and the interest is zero, not an
    // error or an empty cell.
    EXPECT_EQ(sinTasa->rows[0][7]->number().toString(), "0");
    e.root.append("ICINTEAN", {{"porcentaje", dinero("1")}, {"conceptos", "RORAZ"}});
    auto r = calcularMorosos(e.root.data(), p);
    ASSERT_TRUE(r);
    // 1000 × 1% × 3 months. The same folder is calculated again after adding the rate, so the rate
    // must be read anew on each call.
    EXPECT_EQ(r->rows[0][7]->number().toString(), "30");
}

// ---- the options screen's logic ----------------------------------------------------

TEST(Opciones, DesdeFollowsTheOptionAndHastaIsTheComputersDate) {
    Entorno e;
    OpcionesReporte o(e.ctx);
    EXPECT_EQ(o.opcion(), OpcionesReporte::kSaldoCartera);
    EXPECT_TRUE(o.desde.isEmpty());
    EXPECT_FALSE(o.desdeHabilitado());
    EXPECT_EQ(o.hasta, dia(2010, 6, 15));
    EXPECT_EQ(o.vigenciaDesde, 2010);
    EXPECT_EQ(o.vigenciaHasta, 2010);
    // The comparison is exact, so the blanks that pad the default name count.
    EXPECT_EQ(o.encabezado, "ALCALDIA             ");
    o.elegir(OpcionesReporte::kEstadoCuenta);
    EXPECT_TRUE(o.desdeHabilitado());
    EXPECT_EQ(o.desde, dia(2010, 6, 15));
    o.desde = dia(2010, 1, 2);
    o.elegir(OpcionesReporte::kSaldoCartera);  // disabled, the date stays
    EXPECT_FALSE(o.desdeHabilitado());
    EXPECT_EQ(o.desde, dia(2010, 1, 2));
    // Going from a disabled option to an enabled one sets the date afresh, so the 2 January kept
    // above is replaced by the computer's date.
    o.elegir(OpcionesReporte::kSaldoNeto);
    EXPECT_EQ(o.desde, dia(2010, 6, 15));
    o.elegir(OpcionesReporte::kRelacionCobro);
    EXPECT_FALSE(o.desdeHabilitado());
    // This option empties the date, whereas kSaldoCartera left it in place; both disable the box.
    EXPECT_TRUE(o.desde.isEmpty());
}

TEST(Opciones, ReversedYearsOnlySaySoAndTheHeaderNameLivesOn) {
    Entorno e;
    {
        OpcionesReporte o(e.ctx);
        // The upper year stays at its default of 2010, so 2011 makes the pair reversed.
        o.vigenciaDesde = 2011;
        o.encabezado = "MUNICIPIO DE PRUEBA";
        o.cuentaDesde = " 00100 ";
        EXPECT_FALSE(o.aceptar());
        ASSERT_EQ(e.dialogs.log().size(), 1u);
        EXPECT_EQ(e.dialogs.log()[0].icon, core::Icon::Information);
        EXPECT_EQ(e.dialogs.log()[0].text,
                  "La Vigencia 'DESDE' Debe ser MENOR o IGUAL a la Vigencia 'HASTA'");
        EXPECT_FALSE(e.root.has("TMPCAMPOS"));
        // The session variables are filled even though the screen refused, which means they are
        // set before the years are checked; the account arrives there trimmed.
        EXPECT_EQ(e.session.text("CodigoDeUsuario1"), "00100");
        EXPECT_EQ(e.session.integer("Desde"), 2011);
        EXPECT_TRUE(o.cerrar());
    }
    // A refused aceptar() is enough for cerrar() to save the header name; the second half of the
    // test shows that without any aceptar() the edited name is dropped.
    EXPECT_EQ(leerArchivo(e.root.data() / "nomreport.mem"), "REPORTE=MUNICIPIO DE PRUEBA\n");
    OpcionesReporte otra(e.ctx);
    EXPECT_EQ(otra.encabezado, "MUNICIPIO DE PRUEBA");
    otra.encabezado = "NO SE ACEPTA";
    EXPECT_TRUE(otra.cerrar());  // without "Aceptar": the restored name stays
    EXPECT_EQ(leerArchivo(e.root.data() / "nomreport.mem"), "REPORTE=MUNICIPIO DE PRUEBA\n");
}

TEST(Opciones, SaldoDeCarteraWritesTheTableAndTheFileAndSaysWhere) {
    Entorno e;
    e.concepto("RORAZ", "F");
    e.est("00100");
    e.mov("00100", "IC000001", "RORAZ", 2010, "1000", dia(2010, 3, 1));
    // No option is chosen, so this runs the default one, kSaldoCartera.
    OpcionesReporte o(e.ctx);
    ASSERT_TRUE(o.aceptar());
    ASSERT_EQ(e.dialogs.log().size(), 1u);
    EXPECT_EQ(e.dialogs.log()[0].icon, core::Icon::None);
    EXPECT_EQ(e.dialogs.log()[0].text, "Se generó el archivo tipo Excel en " +
                                           e.root.data().string() + "/RurERoMorosos.XLS");
    EXPECT_EQ(e.root.rows("TMPCAMPOS").size(), 1u);
    EXPECT_TRUE(fs::exists(e.root.data() / "RurERoMorosos.XLS"));
    EXPECT_TRUE(e.runner.calls().empty());
}

// While an options screen that exported is open on one workstation, an export
// on another is refused with a stop message.
TEST(Opciones, TmpcamposIsHeldFromTheExportUntilTheScreenCloses) {
    Entorno e;
    e.concepto("RORAZ", "F");
    // Two pipes order the processes: the child reports on listo once it has tried its export, and
    // the parent releases it through fin. Without them the parent might export before the child
    // holds the table.
    int listo[2], fin[2];
    ASSERT_EQ(pipe(listo), 0);
    ASSERT_EQ(pipe(fin), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child answers to its own dialogs; its messages stay in its process and never reach
        // the log the parent checks.
        test_support::FakeDialogs d;
        core::Context ctx{e.session, d, e.runner, e.workspace};
        OpcionesReporte o(ctx);
        char c = o.aceptar() ? 'S' : 'N';
        (void)!write(listo[1], &c, 1);
        (void)!read(fin[0], &c, 1);
        // _exit skips destructors and exit handlers, so the Entorno copied by fork isn't torn down
        // while the parent still works in that folder.
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(listo[0], &c, 1), 1);
    EXPECT_EQ(c, 'S');
    {
        OpcionesReporte o(e.ctx);
        EXPECT_FALSE(o.aceptar());
    }
    (void)!write(fin[1], &c, 1);
    // Waiting for the child to end makes sure its hold on the table is gone before the last export
    // is tried.
    int estado = 0;
    waitpid(pid, &estado, 0);
    ASSERT_EQ(e.dialogs.log().size(), 1u);
    EXPECT_EQ(e.dialogs.log()[0].icon, core::Icon::Stop);
    EXPECT_NE(e.dialogs.log()[0].text.find("TMPCAMPOS"), std::string::npos);
    e.dialogs.clear();
    OpcionesReporte o(e.ctx);
    EXPECT_TRUE(o.aceptar());
}

TEST(Opciones, StatementsPreviewTheirLayoutsFromTheStatementsFolder) {
    Entorno e;
    e.est("00100");
    e.mov("00100", "IC000001", "RORAZ", 2010, "1000", dia(2010, 3, 1),
          {{"emision", Value(dia(2010, 2, 1))}});
    {
        OpcionesReporte o(e.ctx);
        o.elegir(OpcionesReporte::kSaldoNeto);
        o.desde = dia(2010, 1, 1);
        ASSERT_TRUE(o.aceptar());
        o.elegir(OpcionesReporte::kRelacionCobro);
        ASSERT_TRUE(o.aceptar());
    }
    // Both previews came from one screen, and the viewer keeps them in the order they were
    // accepted.
    ASSERT_EQ(e.viewer.documents().size(), 2u);
    EXPECT_EQ(e.viewer.documents()[0].title, "Saldo neto de facturas");
    EXPECT_EQ(e.viewer.documents()[1].title, "Relación de cobro");
    EXPECT_NE(test_support::pdfText(e.viewer.pdfs()[0]).find("1.000,00"), std::string::npos);

    // Another folder named by the setting: its own layout, and a missing one
    // is a stop message naming it.
    fs::create_directories(e.root.root() / "Estados");
    // The stream is a temporary, so the layout is flushed and closed at the end of this statement,
    // before the screen reads it. The folder is created as "Estados" but named "estados" below, so
    // the lookup has to ignore case.
    std::ofstream(e.root.root() / "Estados" / "estado de cuentas.rpt")
        << "titulo Propio\ntabla ICTRAKEL\n[detalle]\n{apu_dir} {f_desde}\n";
    OpcionesReporte o(e.ctx, "estados");
    o.elegir(OpcionesReporte::kEstadoCuenta);
    ASSERT_TRUE(o.aceptar());
    EXPECT_EQ(e.viewer.documents().back().title, "Propio");
    o.elegir(OpcionesReporte::kSaldoNeto);
    // The earlier preview found this layout in the default folder, so a failure here shows there
    // is no falling back to it.
    EXPECT_FALSE(o.aceptar());
    EXPECT_EQ(e.dialogs.messageTexts().back(),
              "No se encontró el informe \"estados\\saldo neto de facturas\".");
}

// ---- the cash and listing previews ----------------------------------------------------

TEST(Caja, ReceiptsOfTheDatesRenderedToPdfWithoutTheReversedOne) {
    Entorno e;
    // Receipts share the invoice number and differ in comproba. Amounts are negative as payments,
    // and neto is the amount paid plus interest: 100000 + 2500 = 102500. The date serves as both
    // due date and issue date.
    auto recibo = [&](const char* comproba, const char* mat, Date d, const char* cod,
                      const char* monto, const char* interes, const char* neto) {
        e.mov(mat, "IC000040", cod, 2010, monto, d,
              {{"tipo", "CA"},
               {"tipo_comp", "IN"},
               {"comproba", comproba},
               {"emision", Value(d)},
               {"detalle", "Pago"},
               {"interes", dinero(interes)},
               {"neto", dinero(neto)}});
    };
    recibo("IC000010", "00100", dia(2010, 6, 1), "RORAZ", "-100000", "2500", "102500");
    // Same comproba as the line before, so receipt IC000010 covers two concepts.
    recibo("IC000010", "00100", dia(2010, 6, 1), "AVYTA", "-15000", "0", "15000");
    recibo("IC000011", "00300", dia(2010, 6, 2), "RORAZ", "-50000", "0", "50000");
    recibo("IC000012", "00300", dia(2010, 6, 2), "RORAZ", "-77000", "0", "77000");
    // Issued on 31 May, one day before the range set below.
    recibo("IC000009", "00300", dia(2010, 5, 31), "RORAZ", "-9000", "0", "9000");
    // An invoice, type FC, issued within the range, set against the receipts of type CA.
    e.mov("00300", "IC000050", "RORAZ", 2010, "50000", dia(2010, 6, 2),
          {{"tipo", "FC"}, {"emision", Value(dia(2010, 6, 2))}});
    e.root.remove("ICTRAKEL", 4);  // IC000012 reversed

    reports::CuadreCaja caja(e.ctx);
    EXPECT_EQ(caja.desde, dia(2010, 6, 15));
    EXPECT_EQ(caja.hasta, dia(2010, 6, 15));
    caja.desde = dia(2010, 6, 1);
    caja.hasta = dia(2010, 6, 2);
    caja.observaciones = "Turno de la mañana";
    ASSERT_TRUE(caja.aceptar());
    EXPECT_TRUE(e.dialogs.log().empty());
    ASSERT_EQ(e.viewer.pdfs().size(), 1u);
    const std::string golden = leerArchivo(fs::path(CAJA_DIR) / "golden" / "caja.txt");
    // leerArchivo() gives an empty text for a missing file; stopping here names the cause instead
    // of showing a long text difference.
    ASSERT_FALSE(golden.empty()) << "golden file golden/caja.txt is missing";
    // The whole text of the PDF is compared, so a change to the layout or to a row above needs the
    // golden file updated as well.
    EXPECT_EQ(test_support::pdfText(e.viewer.pdfs()[0]), golden);
    EXPECT_EQ(e.session.text("observaciones"), "Turno de la mañana");
}

TEST(Listado, SetsTheKindAndCodeAndPreviews) {
    Entorno e;
    // Entorno doesn't create these two tables. ICACTIV gets no rows here, so the activity codes
    // below have no entry to match and the preview must work regardless.
    e.root.table("ICMATACT");
    e.root.table("ICACTIV");
    e.est("00100");
    e.est("00200");
    e.root.append("ICMATACT", {{"matricula", "00100"}, {"cod_activ", "4711"}, {"grupo", "C"}});
    e.root.append("ICMATACT", {{"matricula", "00200"}, {"cod_activ", "1011"}, {"grupo", "I"}});
    reports::ListadoActividad l(e.ctx);
    EXPECT_EQ(l.tipo, reports::ListadoActividad::kIndustrial);
    l.tipo = reports::ListadoActividad::kComercial;
    ASSERT_TRUE(l.aceptar());
    EXPECT_EQ(e.session.integer("Tipoactividad"), 2);
    // No code was typed, and the variable is expected to be empty.
    EXPECT_EQ(e.session.text("codactividad"), "");
    const std::string pdf = test_support::pdfText(e.viewer.pdfs()[0]);
    EXPECT_NE(pdf.find("COMERCIAL"), std::string::npos);
    EXPECT_NE(pdf.find("TIENDA 00100"), std::string::npos);
    // Account 00200 is in group "I", so its absence shows that the chosen kind filters the rows.
    EXPECT_EQ(pdf.find("TIENDA 00200"), std::string::npos);
}
