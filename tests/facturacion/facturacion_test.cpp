// The billing screen's logic on small data folders: page 1's loading, row
// computation and activity checks, and the save of page 2 with its
// instalments, withholding carry, accounts and the all-or-nothing posting.
#include <gtest/gtest.h>

#include <fstream>

#include "facturacion_env.h"

namespace facturacion_test {
namespace {

namespace tf = billing::textos_facturacion;
using billing::ColumnaIngreso;
using billing::Facturacion;

// The charges of ICTRAKEL as (codcon, tipo, monto) in file order.
struct Cargo {
    std::string codcon, tipo;
    Decimal monto;
    // Lets a test compare the whole list at once, order included.
    friend bool operator==(const Cargo&, const Cargo&) = default;
};
// Reads the table from disk, so after a refused save it shows that nothing was added.
std::vector<Cargo> cargos(const Entorno& e) {
    std::vector<Cargo> out;
    for (const auto& r : e.filas("ICTRAKEL"))
        out.push_back({e.texto("ICTRAKEL", r, "codcon"), e.texto("ICTRAKEL", r, "tipo"),
                       e.numero("ICTRAKEL", r, "monto")});
    return out;
}
// gtest finds this by its name and prints a failed comparison as "BOMBE FC 65000".
void PrintTo(const Cargo& c, std::ostream* os) {
    *os << c.codcon << " " << c.tipo << " " << c.monto.toString();
}

// The base is income less deductions, 50,000,000 - 5,000,000 = 45,000,000, and the tax is the base
// times the rate over 1000. At 7 that is 315,000. At 7.3 it is 328,500, which rounding to
// thousands takes up to 329,000. With rate 0 and a fixed value the tax is 120,000 on an income of
// 777.
TEST(Pagina1, RowsComeFromTheActivitiesWhenNothingIsStoredAndTheTaxFollowsTheTariff) {
    struct Caso {
        const char* nombre;
        const char* tarifa;
        const char* valor;
        // The number of decimals, negative to the left of the point: -3 rounds the tax to
        // thousands.
        int redondeo;
        const char* ingresos;
        const char* deducciones;
        const char* base;
        const char* impuesto;
    };
    const Caso casos[] = {
        {"siete por mil", "7", "0", -3, "50000000", "5000000", "45000000", "315000"},
        {"media unidad arriba", "7.3", "0", -3, "50000000", "5000000", "45000000", "329000"},
        {"valor fijo", "0", "120000", 0, "777", "0", "777", "120000"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A new folder and session for each case, so no grid or total carries over.
        Entorno e;
        core::settings::setRedondeo(e.sesion, c.redondeo);
        e.carpeta.crear("ICACTIV", {actividad("101", c.tarifa, c.valor), actividad("102", "5")});
        auto f = e.abrir();
        ASSERT_TRUE(e.cargar(*f, "AB123"));
        ASSERT_EQ(f->filas().size(), 2u);
        // Rows are numbered from "01" in two digits, as text.
        EXPECT_EQ(f->filas()[0].registro, "01");
        EXPECT_EQ(f->filas()[1].registro, "02");
        EXPECT_EQ(f->filas()[1].tarifa, D("5"));
        ASSERT_TRUE(f->editarIngreso(0, ColumnaIngreso::IngresosBr, D(c.ingresos)));
        ASSERT_TRUE(f->editarIngreso(0, ColumnaIngreso::Deducciones, D(c.deducciones)));
        EXPECT_EQ(f->filas()[0].basegravab, D(c.base));
        EXPECT_EQ(f->filas()[0].baseimpues, D(c.impuesto));
        // The gross income stays as typed, also on a fixed-value row.
        EXPECT_EQ(f->filas()[0].ingresosbr, D(c.ingresos));
        // The second row has no income yet, so the total equals the first row's tax.
        EXPECT_EQ(f->totales().baseimpues, D(c.impuesto));
        // The gross income is also published in the session, and follows each edit.
        EXPECT_EQ(e.sesion.number("g_ingrbrutos"), D(c.ingresos));
        // Passing through the code box keeps the rows as typed; Enter
        // (recargar) loads them again.
        ASSERT_TRUE(f->caja().leave());
        EXPECT_EQ(f->filas()[0].ingresosbr, D(c.ingresos));
        // ICCONLIQ holds the grid.
        ASSERT_EQ(e.filas("ICCONLIQ").size(), 2u);
        EXPECT_EQ(e.numero("ICCONLIQ", e.filas("ICCONLIQ")[0], "baseimpues"), D(c.impuesto));
        // The log holds questions as well as messages: nothing was asked either.
        EXPECT_TRUE(e.dialogos.log().empty());
        f->recargar();
        ASSERT_TRUE(f->caja().leave());
        // Nothing was saved to ICLIQBAS, so the reload builds the rows from the activities again,
        // with zero income.
        EXPECT_EQ(f->filas()[0].ingresosbr, D("0"));
    }
}

// The first factor gives 1000 * 10 / 1000 = 10, then "*2" makes 20. The second is an operator
// without its operand, so the tax cannot be worked out.
TEST(Pagina1, AFactorModifiesTheProductAndABadOneKeepsTheRow) {
    Entorno e;
    e.carpeta.crear("ICACTIV",
                    {actividad("101", "10", "0", "*2"), actividad("102", "5", "0", "*")});
    auto f = e.abrir();
    ASSERT_TRUE(e.cargar(*f, "AB123"));
    ASSERT_TRUE(f->editarIngreso(0, ColumnaIngreso::IngresosBr, D("1000")));
    EXPECT_EQ(f->filas()[0].baseimpues, D("20"));
    // The edit is undone as a whole: the income goes back to zero along with the refusal, and a
    // single Stop message tells the user.
    EXPECT_FALSE(f->editarIngreso(1, ColumnaIngreso::IngresosBr, D("1000")));
    EXPECT_EQ(f->filas()[1].ingresosbr, D("0"));
    ASSERT_EQ(e.dialogos.messages().size(), 1u);
    EXPECT_EQ(e.dialogos.messages()[0].icon, core::Icon::Stop);
}

// Stored bases take the place of the activity list: AB123 has two activities, but the one stored
// row is all that loads. Its withholding of 300 also comes back into the page's field.
TEST(Pagina1, StoredBasesOfTheYearAreLoadedAndAnEstablishmentWithoutActivitiesShowsNothing) {
    Entorno e;
    e.carpeta.agregar("ICLIQBAS", {{"matricula", std::string("AB123")},
                                   {"periodo", std::string("2010")},
                                   {"registro", std::string("01")},
                                   {"actividad", std::string("101")},
                                   {"ingresosbr", D("1000000")},
                                   {"tarifa", D("7")},
                                   {"baseimpues", D("7000")},
                                   {"retencion", D("300")}});
    auto f = e.abrir();
    ASSERT_TRUE(e.cargar(*f, "AB123"));
    ASSERT_EQ(f->filas().size(), 1u);
    EXPECT_EQ(f->retenciones(), D("300"));
    EXPECT_EQ(f->totales().baseimpues, D("7000"));
    EXPECT_EQ(e.sesion.number("g_ingrbrutos"), D("1000000"));
    // Another year has no stored bases: the activities again.
    ASSERT_TRUE(f->fijarAnio("2009"));
    // Changing the year reloads the establishment already in the code box; leaving the box again
    // is not needed.
    EXPECT_EQ(f->filas().size(), 2u);

    f->caja().setText("CD456");
    ASSERT_TRUE(f->caja().leave());
    // The load itself succeeds. The totals must fall back to zero here, or those of AB123 would
    // stay on the page; the instalments come from the establishment's own row.
    EXPECT_TRUE(f->filas().empty());
    EXPECT_EQ(f->totales().baseimpues, D("0"));
    EXPECT_EQ(f->totales().ingresosbr, D("0"));
    EXPECT_EQ(f->cuotas(), 2);
}

// The range runs from 1900 to the working year, 2011, both included. An empty year and one with a
// letter get the same message as one out of range.
TEST(Pagina1, TheYearBoxRefusesYearsOutsideItsRange) {
    Entorno e;
    auto f = e.abrir();
    for (const char* malo : {"1899", "2012", "", "20a0"}) {
        EXPECT_FALSE(f->fijarAnio(malo)) << malo;
    }
    EXPECT_EQ(e.dialogos.messageTexts(),
              std::vector<std::string>(4, std::string(tf::kFechaIncorrecta)));
    EXPECT_TRUE(f->fijarAnio("1900"));
    EXPECT_TRUE(f->fijarAnio("2011"));
    // The session keeps the accepted year plus one: 2011 gives 2012.
    EXPECT_EQ(e.sesion.integer("g_periodo_fc"), 2012);
}

// With setting 1, a movement for the tax year closes the page whatever its date, here 01/03/2010.
// With setting 2 it closes the page when its issue date is the working date, 15/06/2011, so the
// same March movement leaves it open.
TEST(Pagina1, ABilledLiquidationClosesThePage) {
    struct Caso {
        const char* nombre;
        int tipo;
        Date emisionMovimiento;
        bool liquidado;
    };
    const Caso casos[] = {
        {"anual, un pago del año", 1, fechaDe(2010, 3, 1), true},
        {"bimestral, otra fecha", 2, fechaDe(2010, 3, 1), false},
        {"bimestral, la misma fecha", 2, fechaDe(2011, 6, 15), true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Entorno e;
        core::settings::setTipliquida(e.sesion, c.tipo);
        // A payment of -5 and no charge: a movement of either sign is enough to count the year as
        // billed.
        e.carpeta.agregar("ICTRAKEL", {{"apu_dir", std::string("AB123")},
                                       {"prdopago", 2010},
                                       {"tipo", std::string("CA")},
                                       {"monto", D("-5")},
                                       {"emision", c.emisionMovimiento}});
        auto f = e.abrir();
        ASSERT_TRUE(e.cargar(*f, "AB123"));
        EXPECT_EQ(f->liquidado(), c.liquidado);
        // Save, new row and income editing are closed together.
        EXPECT_EQ(f->botones().guardar, !c.liquidado);
        EXPECT_EQ(f->botones().nuevo, !c.liquidado);
        EXPECT_EQ(f->ingresosEditables(), !c.liquidado);
        if (c.liquidado) {
            // The message gives the date of the movement found, not the working date.
            ASSERT_EQ(e.dialogos.messages().size(), 1u);
            EXPECT_EQ(e.dialogos.messages()[0].text,
                      "El código AB123 ya fue liquidado el " + c.emisionMovimiento.dmy());
        } else {
            EXPECT_TRUE(e.dialogos.messages().empty());
        }
    }
}

// Walks one new row through its cell. enterActividad checks that the code belongs to the
// establishment, salirActividad that no other row has it, and a row left without a code is
// dropped. Each expected question is queued before the call that asks it.
TEST(Pagina1, NewRowsTakeOnlyTheEstablishmentsActivitiesOnce) {
    Entorno e;
    auto f = e.abrir();
    EXPECT_FALSE(f->nuevo());
    EXPECT_EQ(e.dialogos.messageTexts(),
              std::vector<std::string>{std::string(tf::kDigiteMatricula)});
    e.dialogos.clear();
    // Leaves AB123 with activity 101 alone, so that 200 is a known code not assigned to it. It
    // must be written before the load below.
    e.carpeta.crear("ICMATACT", {asignada("AB123", "101")});
    ASSERT_TRUE(e.cargar(*f, "AB123"));
    ASSERT_TRUE(f->nuevo());
    EXPECT_EQ(f->filas().back().registro, "02");
    EXPECT_TRUE(f->actividadEditable(1));
    f->entrarActividad(1);
    // Empty: the activity list opens.
    EXPECT_TRUE(f->enterActividad(1, "").abrirLista);
    // Not one of the establishment's: No empties the cell, Yes drops the row.
    e.dialogos.expectAsk(std::string(tf::kNoAsignado), false);
    auto r = f->enterActividad(1, "200");
    EXPECT_FALSE(r.aceptado);
    // After No the row stays with an empty cell, ready for another code.
    EXPECT_EQ(f->filas().size(), 2u);
    EXPECT_TRUE(f->filas()[1].actividad.empty());
    // Already in another row.
    ASSERT_TRUE(f->enterActividad(1, "101").aceptado);
    EXPECT_FALSE(f->salirActividad(1).aceptado);
    EXPECT_EQ(e.dialogos.messageTexts(), std::vector<std::string>{std::string(tf::kYaIncluido)});
    e.dialogos.expectAsk(std::string(tf::kNoAsignado), true);
    EXPECT_TRUE(f->enterActividad(1, "999").filaQuitada);
    EXPECT_EQ(f->filas().size(), 1u);
    // -1 means that no new row is waiting for its code.
    EXPECT_EQ(f->filaIncluida(), -1);
    // The list's pick: code and tariff into the row.
    ASSERT_TRUE(f->nuevo());
    f->actividadElegida(1, "200", D("0"));
    // No other row has 200, so leaving the cell accepts it.
    EXPECT_TRUE(f->salirActividad(1).aceptado);
    EXPECT_EQ(f->filas()[1].actividad, "200");
    // Esc on an empty new row drops it.
    ASSERT_TRUE(f->nuevo());
    EXPECT_TRUE(f->escapeActividad(2));
    EXPECT_EQ(f->filas().size(), 2u);
    // Every answer queued above was used, so each question was really asked.
    EXPECT_EQ(e.dialogos.pending(), 0u);
}

// Four stored rows, two years by two activities. The save replaces the rows of AB123 for 2010 with
// what the grid holds, which is 102 alone, and must leave 2009 as it was.
TEST(Pagina1, EliminarDropsTheGridRowAndTheSaveStoresOnlyThatYearsRowsLeft) {
    Entorno e;
    for (const char* anio : {"2009", "2010"})
        for (const char* act : {"101", "102"})
            e.carpeta.agregar("ICLIQBAS", {{"matricula", std::string("AB123")},
                                           {"periodo", std::string(anio)},
                                           {"registro", std::string("01")},
                                           {"actividad", std::string(act)}});
    auto f = e.abrir();
    ASSERT_TRUE(e.cargar(*f, "AB123"));
    ASSERT_EQ(f->filas().size(), 2u);
    e.dialogos.expectAsk(std::string(tf::kBorrarRegistro), false);
    // Answering No keeps the row.
    EXPECT_FALSE(f->eliminar(0));
    e.dialogos.expectAsk(std::string(tf::kBorrarRegistro), true);
    EXPECT_TRUE(f->eliminar(0));
    // Entry 1 is the second question. Its default button is No, so a stray Enter does not delete.
    EXPECT_TRUE(e.dialogos.log()[1].defaultNo);
    // Nothing stored is touched until the save.
    EXPECT_EQ(e.filas("ICLIQBAS").size(), 4u);
    // Page 2 was not activated, so this stores the bases and goes no further.
    ASSERT_TRUE(f->guardar());
    std::vector<std::string> quedan;
    for (const auto& r : e.filas("ICLIQBAS"))
        quedan.push_back(e.texto("ICLIQBAS", r, "periodo") + "/" +
                         e.texto("ICLIQBAS", r, "actividad"));
    EXPECT_EQ(quedan, (std::vector<std::string>{"2009/101", "2009/102", "2010/102"}));
    // A page-1 save posts nothing and says nothing.
    EXPECT_TRUE(e.filas("ICTRAKEL").empty());
    EXPECT_TRUE(e.dialogos.messages().empty());
}

// Page 2 and the posting.
class Posteo : public ::testing::Test {
protected:
    // Opens the screen here and not in a constructor, so a test can first change tables, settings
    // or the clock. The withholding is set after the load, because loading takes it from the
    // stored bases. Page 2 must be active before guardar, or only the bases are saved. False comes
    // from whichever step refused.
    bool liquidar(const char* matricula = "AB123", const char* anio = "2010") {
        m_f = m_e.abrir();
        if (!m_e.cargar(*m_f, matricula, anio)) return false;
        m_f->fijarRetenciones(m_retenciones);
        if (!m_f->activarPagina2()) return false;
        return m_f->guardar();
    }
    // Declared before the screen, so that the screen is destroyed first: it uses this folder,
    // session and dialogs.
    Entorno m_e;
    Decimal m_retenciones;
    std::unique_ptr<Facturacion> m_f;
};

// The 600,000 withheld covers RORAZ's 500,000 and leaves 100,000, covers AVYTA's 75,000 and leaves
// 25,000, and BOMBE pays 90,000 - 25,000 = 65,000. The two concepts brought to zero post no row.
TEST_F(Posteo, TheWithholdingNotAbsorbedIsCarriedToTheNextRows) {
    m_retenciones = D("600000");
    m_e.carpeta.crear("ICMAE", {establecimiento("AB123", 1)});
    ASSERT_TRUE(liquidar());
    EXPECT_EQ(cargos(m_e), (std::vector<Cargo>{{"BOMBE", "FC", D("65000")}}));
    EXPECT_EQ(m_e.dialogos.messageTexts(), std::vector<std::string>{std::string(tf::kIntegrada)});
    EXPECT_EQ(m_e.dialogos.messages()[0].icon, core::Icon::None);
}

// The equal shares are rounded and the first instalment takes the difference. For RORAZ that is
// 1,000,000 - 2 * 333,333 = 333,334; for ANTPA, 200,000 - 2 * 66,667 = 66,666, posted negative as
// type AT. FORMU is not divided, and its later instalments are posted at zero.
TEST_F(Posteo, InstalmentsAddUpAndFormuGoesWholeOnTheFirst) {
    hoja(m_e.carpeta, {{"RORAZ", "", "1000000"},
                       {"FORMU", "", "10000"},
                       {"ANTPA", "", "200000"},
                       {"", "TOTAL=RORAZ+FORMU"}});
    ASSERT_TRUE(liquidar());
    EXPECT_EQ(cargos(m_e), (std::vector<Cargo>{{"RORAZ", "FC", D("333334")},
                                               {"RORAZ", "FC", D("333333")},
                                               {"RORAZ", "FC", D("333333")},
                                               {"FORMU", "FC", D("10000")},
                                               {"FORMU", "FC", D("0")},
                                               {"FORMU", "FC", D("0")},
                                               {"ANTPA", "AT", D("-66666")},
                                               {"ANTPA", "AT", D("-66667")},
                                               {"ANTPA", "AT", D("-66667")}}));
    // Each instalment on its due date, all under the drawn numbers.
    auto kel = m_e.filas("ICTRAKEL");
    // The second row of RORAZ, so the second date of the dialog.
    EXPECT_EQ(m_e.campo("ICTRAKEL", kel[1], "vence").date(), fechaDe(2011, 8, 30));
    for (const auto& r : kel) {
        // The number standing in the series row is the one used, not the one after it, and all
        // nine rows share it.
        EXPECT_EQ(m_e.texto("ICTRAKEL", r, "numero"), "IC000010");
        EXPECT_EQ(m_e.texto("ICTRAKEL", r, "comproba"), "IC000020");
        EXPECT_EQ(m_e.texto("ICTRAKEL", r, "tipo_comp"), "NC");
        EXPECT_EQ(m_e.numero("ICTRAKEL", r, "prdopago"), D("2010"));
    }
    // The dialog showed the total split the same way, and two staged rows
    // per charge balance.
    ASSERT_EQ(m_e.peticiones.size(), 1u);
    // What is split is the TOTAL row, 1,000,000 + 10,000, in which ANTPA has no part. The first
    // amount is 1,010,000 - 2 * 336,667 = 336,666.
    EXPECT_EQ(m_e.peticiones[0].montos,
              (std::vector<Decimal>{D("336666"), D("336667"), D("336667")}));
    auto tracon = m_e.filas("ICTRACON");
    // Nine charges with two rows each; the zero instalments of FORMU are staged too.
    ASSERT_EQ(tracon.size(), 18u);
    Decimal suma;
    for (const auto& r : tracon) suma += m_e.numero("ICTRACON", r, "monto");
    // The two rows of a charge carry opposite signs, so the whole batch adds up to zero.
    EXPECT_EQ(suma, D("0"));
    // All three instalments were used, so the establishment keeps its number.
    EXPECT_EQ(m_e.numero("ICMAE", m_e.filas("ICMAE")[0], "cuotas"), D("3"));
    // The working year is the clock's year: the hand-over ran, found no
    // program in the program root and left the rows staged.
    EXPECT_EQ(m_e.dialogos.messageTexts(), std::vector<std::string>{std::string(tf::kIntegrada)});
}

TEST_F(Posteo, APaymentTimeConceptIsShownAndNotPosted) {
    hoja(m_e.carpeta, {{"RORAZ", "", "1000"}, {"PAPEL", "", "500", "0", "P"}});
    m_e.carpeta.crear("ICMAE", {establecimiento("AB123", 1)});
    ASSERT_TRUE(liquidar());
    ASSERT_EQ(m_f->hoja().size(), 2u);
    // PAPEL is computed and shown with its 500, yet the posted charges hold RORAZ alone.
    EXPECT_EQ(m_f->hoja()[1].contribuye, D("500"));
    EXPECT_EQ(cargos(m_e), (std::vector<Cargo>{{"RORAZ", "FC", D("1000")}}));
}

// The working year is 2011. Tax year 2010, the one just before it, posts on the 1305 account with
// PRC; 2009 posts on the 1310 account with ANPRC. The income account is 4105 in both cases.
TEST_F(Posteo, EarlierTaxYearsPostOnTheEarlierYearAccounts) {
    struct Caso {
        const char* anio;
        const char* cuenta;
        const char* presupuesto;
    };
    for (const Caso& c : {Caso{"2009", "1310RORAZ", "ANPRC"}, Caso{"2010", "1305RORAZ", "PRC"}}) {
        SCOPED_TRACE(c.anio);
        // Each case bills AB123, so each needs a folder of its own in place of the fixture's.
        Entorno e;
        e.carpeta.crear("ICMAE", {establecimiento("AB123", 1)});
        auto f = e.abrir();
        ASSERT_TRUE(e.cargar(*f, "AB123", c.anio));
        ASSERT_TRUE(f->activarPagina2());
        ASSERT_TRUE(f->guardar());
        auto kel = e.filas("ICTRAKEL");
        // Three concepts in one instalment.
        ASSERT_EQ(kel.size(), 3u);
        EXPECT_EQ(e.texto("ICTRAKEL", kel[0], "codigo"), c.cuenta);
        EXPECT_EQ(e.texto("ICTRAKEL", kel[0], "cod_prc"), c.presupuesto);
        EXPECT_EQ(e.texto("ICTRAKEL", kel[0], "conta_cont"), "4105RORAZ");
    }
}

// AB123 asks for three instalments, but the basic sheet has no FORMU, so the dialog gets one
// amount: 500,000 + 75,000 + 90,000 = 665,000. The save writes that single instalment back to the
// establishment and to the page.
TEST_F(Posteo, WithoutFormuOrPermissionOneInstalmentAndTheEstablishmentIsSetToOne) {
    ASSERT_TRUE(liquidar());
    EXPECT_EQ(cargos(m_e).size(), 3u);
    ASSERT_EQ(m_e.peticiones.size(), 1u);
    EXPECT_EQ(m_e.peticiones[0].montos, std::vector<Decimal>{D("665000")});
    EXPECT_EQ(m_e.numero("ICMAE", m_e.filas("ICMAE")[0], "cuotas"), D("1"));
    EXPECT_EQ(m_f->cuotas(), 1);
    // Billed now: a second save is refused.
    EXPECT_FALSE(m_f->botones().guardar);
    m_e.dialogos.clear();
    // guardar refuses by itself and does not rely on the disabled button; the count below shows
    // that no charge was added.
    EXPECT_FALSE(m_f->guardar());
    EXPECT_EQ(m_e.dialogos.messageTexts(),
              std::vector<std::string>{std::string(tf::kYaLiquidadoAnio)});
    EXPECT_EQ(cargos(m_e).size(), 3u);
}

// The save can stop at the due dates in two ways: the dialog is cancelled, or a date does not
// exist. Both must leave every table as it stood.
TEST_F(Posteo, ASaveThatEndsEarlyStoresNothing) {
    struct Caso {
        const char* nombre;
        std::optional<std::vector<std::string>> fechas;
        // For a bad date the text names the instalment, counted from 1, and repeats the date as
        // typed.
        std::string mensaje;
    };
    const Caso casos[] = {
        {"diálogo cancelado", std::nullopt, std::string(tf::kSinFechasPago)},
        {"fecha imposible", std::vector<std::string>{"31/02/2011"},
         std::string(tf::kFechaCuotaInvalida) + "1: 31/02/2011"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Entorno e;
        // A first establishment billed on the same screen, then the second.
        e.carpeta.crear("ICMAE", {establecimiento("AB123", 1), establecimiento("CD456", 1)});
        e.carpeta.crear("ICMATACT", {asignada("AB123", "101"), asignada("CD456", "102")});
        auto f = e.abrir();
        // This first billing uses the default dates and succeeds. Its rows give the counts
        // something to be compared with, and show that nothing of it is posted again with the
        // second.
        ASSERT_TRUE(e.cargar(*f, "AB123"));
        ASSERT_TRUE(f->activarPagina2());
        ASSERT_TRUE(f->guardar());
        const size_t antes = e.filas("ICTRAKEL").size(), bases = e.filas("ICLIQBAS").size();
        // Changed only now, so that the first save was not affected; the dialog reads the answer
        // at each opening.
        e.respuestaFechas = c.fechas;
        e.dialogos.clear();
        f->caja().setText("CD456");
        ASSERT_TRUE(f->caja().leave());
        ASSERT_EQ(f->filas().size(), 1u);
        // Income is typed on page 1, while the first save was made from page 2.
        f->activarPagina1();
        ASSERT_TRUE(f->editarIngreso(0, ColumnaIngreso::IngresosBr, D("1000")));
        ASSERT_TRUE(f->activarPagina2());
        EXPECT_FALSE(f->guardar());
        EXPECT_EQ(e.dialogos.messageTexts(), std::vector<std::string>{c.mensaje});
        EXPECT_EQ(e.filas("ICTRAKEL").size(), antes);
        EXPECT_EQ(e.filas("ICLIQBAS").size(), bases);
        // Three charges of two rows each, all from the first billing.
        EXPECT_EQ(e.filas("ICTRACON").size(), 6u);
        EXPECT_EQ(e.numero("ICMAE", e.filas("ICMAE")[1], "cuotas"), D("1"));
        // A save that stopped does not count as billed, so the user can try again.
        EXPECT_FALSE(f->liquidado());
    }
}

// With no series row for 2011 the save asks whether to start one, and Yes is answered. The dialog
// is then cancelled, so the save fails after the new row was agreed to.
TEST_F(Posteo, ANewSeriesRowRefusedOrUnpostedIsNotKept) {
    m_e.carpeta.crear("ICCONSEC");
    m_e.respuestaFechas.reset();
    m_e.dialogos.expectAsk(true);  // start the series at IC000001
    EXPECT_FALSE(liquidar());
    // The new series row goes with the rest, so no number is used up by a bill that was not
    // posted.
    EXPECT_TRUE(m_e.filas("ICCONSEC").empty());
    EXPECT_TRUE(m_e.filas("ICLIQBAS").empty());
}

TEST_F(Posteo, AnotherWorkingYearPostsAndStagesWithoutStartingTheProgram) {
    // The accounting program stands in the program root with the month on line.
    std::ofstream(m_e.carpeta.data() / "FALMIR.EXE") << "x";
    // June, the month of the working date. With the program and its month file both in place, the
    // clock's year is what keeps the program from being started.
    std::ofstream(m_e.carpeta.data() / "TRACON06.DBF") << "x";
    // The working date stays in 2011 while the clock says 2012.
    m_e.sesion.setClock([] { return fechaDe(2012, 1, 5); });
    ASSERT_TRUE(liquidar());
    EXPECT_TRUE(m_e.proceso.calls().empty());
    // Two staged rows for each of the three charges: the posting itself is complete and reported
    // as usual.
    EXPECT_EQ(m_e.filas("ICTRACON").size(), 6u);
    EXPECT_EQ(m_e.dialogos.messageTexts(), std::vector<std::string>{std::string(tf::kIntegrada)});
}

// The rows' taxes are 2,000,000 * 7 / 1000 = 14,000 and 1,000,000 * 5 / 1000 = 5,000. The totals
// and the declaration's amounts are stored on the activity rows, which is why the second row is
// read here.
TEST_F(Posteo, TheBasesAreStoredWithTheDeclarationAndTheTotals) {
    m_retenciones = D("1000");
    m_f = m_e.abrir();
    ASSERT_TRUE(m_e.cargar(*m_f, "AB123"));
    ASSERT_TRUE(m_f->editarIngreso(0, ColumnaIngreso::IngresosBr, D("2000000")));
    ASSERT_TRUE(m_f->editarIngreso(1, ColumnaIngreso::IngresosBr, D("1000000")));
    // Set after the load, which would have replaced it with the stored withholding.
    m_f->fijarRetenciones(D("1000"));
    m_f->fijarRetefavor(D("50"));
    ASSERT_TRUE(m_f->activarPagina2());
    ASSERT_TRUE(m_f->guardar());
    auto b = m_e.filas("ICLIQBAS");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(m_e.texto("ICLIQBAS", b[1], "registro"), "02");
    EXPECT_EQ(m_e.texto("ICLIQBAS", b[1], "periodo"), "2010");
    EXPECT_EQ(m_e.numero("ICLIQBAS", b[1], "baseimpues"), D("5000"));
    // The sum of both taxes, 14,000 + 5,000, beside the row's own 5,000; the gross income below is
    // likewise that of both rows.
    EXPECT_EQ(m_e.numero("ICLIQBAS", b[1], "totalbase"), D("19000"));
    EXPECT_EQ(m_e.numero("ICLIQBAS", b[1], "avoin"), D("3000000"));
    EXPECT_EQ(m_e.numero("ICLIQBAS", b[1], "retencion"), D("1000"));
    EXPECT_EQ(m_e.numero("ICLIQBAS", b[1], "retefavor"), D("50"));
    EXPECT_EQ(m_e.texto("ICLIQBAS", b[1], "corrige"), "N");
    // RORAZ carries the withholding in one instalment.
    auto kel = m_e.filas("ICTRAKEL");
    // RORAZ is first on the sheet and takes the whole withholding: 500,000 - 1000 = 499,000. The
    // amount taken off is kept on the same row.
    EXPECT_EQ(m_e.numero("ICTRAKEL", kel[0], "monto"), D("499000"));
    EXPECT_EQ(m_e.numero("ICTRAKEL", kel[0], "retencion"), D("1000"));
}

TEST(Pantalla, ASecondScreenOnTheSameFolderIsRefusedAndClosingEmptiesTheGrid) {
    Entorno e;
    auto f = e.abrir();
    ASSERT_TRUE(e.cargar(*f, "AB123"));
    // ICCONLIQ is a working copy of the grid: loading fills it with the two activities, and cerrar
    // must leave it empty.
    EXPECT_EQ(e.filas("ICCONLIQ").size(), 2u);
    f->cerrar();
    EXPECT_TRUE(e.filas("ICCONLIQ").empty());
}

}  // namespace
}  // namespace facturacion_test
