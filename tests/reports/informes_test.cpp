// The portfolio, census and income reports over small data folders: the rows
// they compute, the stop boxes of their screens' checks, and their files read
// back by an independent reader (captions, fill, bold, widths, totals row).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include "core/settings.h"
#include "entorno.h"
#include "reports/cartera.h"
#include "reports/censo.h"
#include "reports/informe.h"
#include "reports/rentas.h"

using namespace reports_test;

namespace {

// Flattens a cell to text so that one string comparison serves for text and numbers. An unset cell
// gives "(vacío)", which keeps it apart from a zero and from empty text. Other kinds, such as
// dates, give "?" and have to be compared directly.
std::string txt(const core::xls::Cell& c) {
    if (!c) return "(vacío)";
    if (c->isText()) return c->text();
    if (c->isNumber()) return c->number().toString();
    return "?";
}

// The name must match exactly. A missing column is recorded as a failure and 0 is returned, so the
// test goes on and can report its other mismatches.
int columna(const reports::Resultado& r, std::string_view name) {
    for (size_t i = 0; i < r.columns.size(); ++i)
        if (r.columns[i] == name) return static_cast<int>(i);
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// The row is counted from 0 without the captions, and at() throws when it does not exist. In the
// portfolio and income results the last row holds the totals.
std::string en(const reports::Resultado& r, size_t row, std::string_view col) {
    return txt(r.rows.at(row)[static_cast<size_t>(columna(r, col))]);
}

// Leaving the accounts out gives two empty ends, which selects by years alone.
reports::Rango rango(int desde, int hasta, std::string cd = {}, std::string ch = {}) {
    reports::Rango r;
    r.anioDesde = desde;
    r.anioHasta = hasta;
    r.cuentaDesde = std::move(cd);
    r.cuentaHasta = std::move(ch);
    return r;
}

// ---------------------------------------------------------------- portfolio

TEST(Cartera, InvoiceOverTwoActivityRowsCarriesItsBalancesOnTheFirst) {
    // One invoice meets two base rows of the same year, registros 01 and 02, so it takes two
    // lines.
    Entorno e;
    e.est("A0001");
    e.actividad("2008", "101", "COMERCIO");
    e.actividad("2008", "202", "SERVICIOS");
    e.base("A0001", "2008", "01", "101", "500");
    e.base("A0001", "2008", "02", "202", "300");
    e.mov("A0001", "IC000001", "RORAZ", 2008, "100");
    e.mov("A0001", "IC000001", "AVTAB", 2008, "15");
    e.mov("A0001", "IC000001", "RECOF", 2008, "9");  // never listed
    auto r = reports::calcularCartera(e.dir.path(), rango(2008, 2009));
    ASSERT_TRUE(r) << r.status().message();
    ASSERT_EQ(r->rows.size(), 3u);  // two activity rows and the totals
    EXPECT_EQ(en(*r, 0, "Actividad"), "COMERCIO");
    EXPECT_EQ(en(*r, 0, "RORAZ"), "100");
    EXPECT_EQ(en(*r, 0, "AVTAB"), "15");
    // The 9 booked under RECOF shows as 0 and stays out of the total as well: 100 + 15 = 115, not
    // 124.
    EXPECT_EQ(en(*r, 0, "RECOF"), "0");
    EXPECT_EQ(en(*r, 0, "Total"), "115");
    EXPECT_EQ(en(*r, 1, "Actividad"), "SERVICIOS");
    EXPECT_EQ(en(*r, 1, "Ingresos"), "300");
    // Repeating the balances on the second line would make the totals row 230 instead of 115.
    // Income differs from line to line, so it is shown on both and summed: 500 + 300 = 800.
    EXPECT_EQ(en(*r, 1, "RORAZ"), "0");
    EXPECT_EQ(en(*r, 1, "Total"), "0");
    EXPECT_EQ(en(*r, 2, "Ingresos"), "800");
    EXPECT_EQ(en(*r, 2, "Total"), "115");
    EXPECT_EQ(en(*r, 2, "Matricula"), "(vacío)");
    // A sum of tariffs has no meaning, so that column stays unset in the totals row even though it
    // is numeric.
    EXPECT_EQ(en(*r, 2, "Tarifa"), "(vacío)");
}

// Matching two base rows with three yearly names blindly would give six lines and a total of 6 x
// 120 = 720. One line with 120 and the totals row are expected instead.
TEST(Cartera, ActivityInThreeTariffYearsCountsOnceWithTheNewestName) {
    Entorno e;
    e.est("A0001");
    // The years are added out of order, so that taking the first or the last stored name would
    // give VIEJO or MEDIO. The choice has to follow the period.
    e.actividad("2006", "101", "VIEJO");
    e.actividad("2008", "101", "NUEVO");
    e.actividad("2007", "101", "MEDIO");
    e.base("A0001", "2008", "01", "101", "500");
    e.base("A0001", "2008", "01", "101", "500");  // a second liquidation of the year
    e.mov("A0001", "IC000001", "RORAZ", 2008, "100");
    e.mov("A0001", "IC000001", "AVTAB", 2008, "20");
    auto r = reports::calcularCartera(e.dir.path(), rango(2008, 2008));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(en(*r, 0, "Actividad"), "NUEVO");
    EXPECT_EQ(en(*r, 0, "Total"), "120");
    EXPECT_EQ(en(*r, 1, "Total"), "120");
}

// A0001's invoice fills rows 0 and 1, the second one without balances. Row 2 opens the invoice of
// A0002 and must show its own 40 + 4 = 44, so the blanking of a further line may not carry over to
// the next invoice. The grand total is 100 + 44 = 144.
TEST(Cartera, InvoiceAfterAnotherOnesFurtherActivityIsComplete) {
    Entorno e;
    e.est("A0001");
    e.est("A0002");
    e.actividad("2008", "101", "COMERCIO");
    e.base("A0001", "2008", "01", "101", "500");
    e.base("A0001", "2008", "02", "101", "100");
    e.base("A0002", "2008", "01", "101", "700");
    e.mov("A0001", "IC000001", "RORAZ", 2008, "100");
    e.mov("A0002", "IC000002", "RORAZ", 2008, "40");
    e.mov("A0002", "IC000002", "AVTAB", 2008, "4");
    auto r = reports::calcularCartera(e.dir.path(), rango(2008, 2008));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rows.size(), 4u);
    EXPECT_EQ(en(*r, 2, "Matricula"), "A0002");
    EXPECT_EQ(en(*r, 2, "RORAZ"), "40");
    EXPECT_EQ(en(*r, 2, "AVTAB"), "4");
    EXPECT_EQ(en(*r, 2, "Total"), "44");
    EXPECT_EQ(en(*r, 3, "Total"), "144");
}

// A balance must not vanish because its base or its activity name cannot be found. A missing base
// empties the code and the income; a missing name empties the name alone.
TEST(Cartera, BalanceWithoutBaseOrActivityIsListedWithThoseColumnsEmpty) {
    Entorno e;
    e.est("A0001");
    e.base("A0001", "2008", "01", "999", "500");  // activity not in ICACTIV
    e.mov("A0001", "IC000001", "RORAZ", 2008, "100");
    e.mov("A0001", "IC000007", "RORAZ", 2007, "70");  // 2007 has no declared base
    // Were this credit netted against the others, the final total would be 165; it is left out, so
    // 100 + 70 = 170.
    e.mov("A0001", "IC000008", "RORAZ", 2007, "-5");  // a credit: no balance
    auto r = reports::calcularCartera(e.dir.path(), rango(2007, 2008));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rows.size(), 3u);
    // The 2007 line comes first although its movement was added after the one of 2008.
    EXPECT_EQ(en(*r, 0, "Vigencia"), "2007");
    EXPECT_EQ(en(*r, 0, "CodActiv"), "(vacío)");
    EXPECT_EQ(en(*r, 0, "Ingresos"), "(vacío)");
    // The establishment's data do not depend on the declared base, so they are filled on this line
    // too.
    EXPECT_EQ(en(*r, 0, "Establec"), "TIENDA A0001");
    EXPECT_EQ(en(*r, 0, "Total"), "70");
    EXPECT_EQ(en(*r, 1, "CodActiv"), "999");
    EXPECT_EQ(en(*r, 1, "Actividad"), "(vacío)");
    EXPECT_EQ(en(*r, 1, "Ingresos"), "500");
    EXPECT_EQ(en(*r, 2, "Total"), "170");
}

TEST(Cartera, AccountRangeIsOpenAtAnEmptyEnd) {
    struct Caso {
        const char* desde;
        const char* hasta;
        std::vector<std::string> cuentas;
    };
    // Both ends are inclusive: B0002 to B0002 still finds that one account.
    const Caso casos[] = {{"", "", {"A0001", "B0002", "C0003"}},
                          {"B0002", "", {"B0002", "C0003"}},
                          {"", "B0002", {"A0001", "B0002"}},
                          {"B0002", "B0002", {"B0002"}}};
    Entorno e;
    // The three accounts share the invoice number IC000001, so a number identifies an invoice only
    // together with its account.
    for (const char* m : {"A0001", "B0002", "C0003"}) {
        e.est(m);
        e.mov(m, "IC000001", "RORAZ", 2008, "10");
    }
    for (const Caso& c : casos) {
        auto r = reports::calcularCartera(e.dir.path(), rango(2008, 2008, c.desde, c.hasta));
        ASSERT_TRUE(r);
        std::vector<std::string> got;
        // Stops before the totals row, whose account is unset. Writing i + 1 < size() instead of i
        // < size() - 1 avoids an unsigned wrap-around if there were no rows.
        for (size_t i = 0; i + 1 < r->rows.size(); ++i) got.push_back(en(*r, i, "Matricula"));
        EXPECT_EQ(got, c.cuentas) << c.desde << ".." << c.hasta;
    }
}

TEST(Cartera, YearChecksStopInOrderAndWriteNothing) {
    struct Caso {
        int desde, hasta;
        const char* mensaje;  // empty: accepted
    };
    // The third case breaks both rules, since 2011 is after 2010 and 2010 is not below the limit;
    // its message shows that the order of the years is checked first. Equal years, as in the last
    // case, are accepted.
    const Caso casos[] = {{2009, 2008, "La Fecha 'DESDE' debe ser MENOR que la Fecha 'HASTA'"},
                          {2009, 2010, "La Hasta NO debe ser ni MAYOR ni IGUAL a 2010"},
                          {2011, 2010, "La Fecha 'DESDE' debe ser MENOR que la Fecha 'HASTA'"},
                          {2009, 2009, ""}};
    for (const Caso& c : casos) {
        // A new folder for each case, so that a table or file left by one case cannot decide the
        // checks of another.
        Entorno e;
        reports::InformeCartera s(e.session, e.dialogs, e.runner);
        s.setPrograma("/usr/bin/hoja");
        ASSERT_TRUE(s.abrir());
        EXPECT_EQ(s.rango().anioDesde, 2008);  // the computer's year minus 2 and minus 1
        EXPECT_EQ(s.rango().anioHasta, 2009);
        // rango() gives access to the screen's own limits, so these assignments stand in for
        // typing. They must come after abrir(), which fills in the default years.
        s.rango().anioDesde = c.desde;
        s.rango().anioHasta = c.hasta;
        const bool ok = s.aceptar();
        EXPECT_EQ(ok, std::string(c.mensaje).empty());
        // A refusal must come before any output: neither the work table nor the spreadsheet may
        // exist.
        EXPECT_EQ(e.dir.has("TempCartera"), ok);
        EXPECT_EQ(fs::exists(e.dir / "INFORMEDECARTERA.XLS"), ok);
        if (!ok) {
            ASSERT_EQ(e.dialogs.messages().size(), 1u);
            EXPECT_EQ(e.dialogs.messages()[0].text, c.mensaje);
            EXPECT_EQ(e.dialogs.messages()[0].icon, core::Icon::Stop);
        }
    }
}

// The refusal comes on choosing the type, before aceptar() is involved, and the choice stays on
// the detailed report. The census screen, in contrast, does accept its summary type.
TEST(Cartera, ResumidoIsNotBuilt) {
    Entorno e;
    reports::InformeCartera s(e.session, e.dialogs, e.runner);
    s.elegirTipo(reports::InformeCartera::kResumido);
    EXPECT_EQ(s.tipo(), reports::InformeCartera::kDetallado);
    EXPECT_EQ(e.dialogs.messageTexts(), std::vector<std::string>{"En Construcción"});
}

TEST(Cartera, FileHasCaptionsYellowBoldHeaderAndTotals) {
    Entorno e;
    // The two extra fields feed the Dirección and Nit columns, which est leaves out by default.
    e.est("A0001", {{"direccion", "CALLE 1"}, {"num_ide_es", "900"}});
    e.actividad("2008", "101", "COMERCIO AL POR MAYOR DE PRODUCTOS VARIOS");
    e.base("A0001", "2008", "01", "101", "500");
    e.mov("A0001", "IC000001", "RORAZ", 2008, "100.5");
    reports::InformeCartera s(e.session, e.dialogs, e.runner);
    s.setPrograma("/usr/bin/hoja");
    ASSERT_TRUE(s.abrir());
    ASSERT_TRUE(s.aceptar());
    ASSERT_EQ(e.dialogs.messages().size(), 1u);
    EXPECT_EQ(e.dialogs.messages()[0].text,
              "Se Generó el Archivo INFORMEDECARTERA.XLS en " + e.dir.path().string());
    EXPECT_EQ(e.dialogs.messages()[0].icon, core::Icon::Exclamation);
    // The runner records the call instead of starting a program, so the path set above need not
    // exist.
    ASSERT_EQ(e.runner.calls().size(), 1u);
    EXPECT_EQ(e.runner.calls()[0].args,
              std::vector<std::string>{(e.dir / "INFORMEDECARTERA.XLS").string()});
    // The spreadsheet program is started without waiting for it to end, so the screen is not held
    // up while the file is open.
    EXPECT_FALSE(e.runner.calls()[0].wait);

    const Leido l = leer(e.dir / "INFORMEDECARTERA.XLS");
    EXPECT_EQ(l.sheet, "INFORMEDECARTERA");
    // Captions, one invoice line and the totals.
    EXPECT_EQ(l.rows, 3);
    const std::vector<std::string> captions = {"Matricula",
                                               "Establecimiento",
                                               "Nit",
                                               "Dirección",
                                               "Nombres",
                                               "Cédula",
                                               "Factura",
                                               "Vigencia",
                                               "Codigo Actividad",
                                               "Nombre Actividad",
                                               "Ingresos",
                                               "Otros Ingresos",
                                               "Deducciones",
                                               "Tarifa",
                                               "Base Gravable",
                                               "Base Impuesto",
                                               "Retención",
                                               "Total Base",
                                               "RORAZ",
                                               "RECOF",
                                               "AVTAB",
                                               "Total"};
    for (size_t c = 0; c < captions.size(); ++c) EXPECT_EQ(l.at(0, int(c)), captions[c]) << c;
    // The header style covers 27 columns while there are 22 captions, so columns 22 to 26 are
    // yellow and bold without text. Column 27 must have no style at all.
    for (int c = 0; c < 27; ++c) EXPECT_EQ(l.head.at(c), "1 13 255,255,0") << c;  // A1..AA1
    EXPECT_EQ(l.head.count(27), 0u);
    EXPECT_EQ(l.at(1, 1), "TIENDA A0001");
    // The surname is stored as "PEREZ" with trailing blanks; they are trimmed before a single
    // blank joins it to the first name.
    EXPECT_EQ(l.at(1, 4), "PEREZ ANA");
    EXPECT_EQ(l.at(1, 9), "COMERCIO AL POR MAYOR DE PRODUCTOS VARIOS");
    EXPECT_EQ(l.at(1, 18), "100.5");
    EXPECT_EQ(l.at(2, 0), "");  // totals row: only the sums
    EXPECT_EQ(l.at(2, 10), "500");
    EXPECT_EQ(l.at(2, 13), "");
    EXPECT_EQ(l.at(2, 21), "100.5");
    // Only the relation between two widths is tested, so the check does not depend on exact sizes.
    EXPECT_GT(l.widths.at(9), l.widths.at(0));  // fitted to the activity's name
}

// A program that fails to start does not undo the report: aceptar() still returns true, the
// message about the generated file comes first and the error second.
TEST(Cartera, NoSpreadsheetProgramSaysErrorAndKeepsTheFile) {
    Entorno e;
    e.mov("A0001", "IC000001", "RORAZ", 2008, "10");
    core::ProcessResult fallo;
    fallo.started = false;
    fallo.error = "no existe";
    // Must be set before aceptar(), because the runner answers with this result when the program
    // is launched.
    e.runner.setResult(fallo);
    reports::InformeCartera s(e.session, e.dialogs, e.runner);
    s.setPrograma("/usr/bin/hoja");
    ASSERT_TRUE(s.abrir());
    ASSERT_TRUE(s.aceptar());
    ASSERT_EQ(e.dialogs.messages().size(), 2u);
    EXPECT_EQ(e.dialogs.messages()[1].title, "Error");
    EXPECT_NE(e.dialogs.messages()[1].text.find("No se tiene instalado EXCEL"), std::string::npos);
    EXPECT_TRUE(fs::exists(e.dir / "INFORMEDECARTERA.XLS"));
}

// ------------------------------------------------------------------- census

TEST(Censo, InactivatedAfterHastaIsCountedOpen) {
    Entorno e;
    // Inactivated in 2009, after the limit of 2008, so at the end of 2008 this establishment was
    // still open.
    e.est("A0001", {{"fechainscr", fecha(2005, 3, 1)}, {"f_inactivo", fecha(2009, 5, 1)}});
    e.est("A0002", {{"fechainscr", fecha(2009, 3, 1)}});  // after "Hasta": out
    auto d = reports::calcularCensoDetalle(e.dir.path(), 2008);
    ASSERT_TRUE(d);
    // One establishment gives exactly one row: unlike the portfolio, the detail has no totals row.
    ASSERT_EQ(d->rows.size(), 1u);
    EXPECT_EQ(en(*d, 0, "matricula"), "A0001");
    // Column 7 is the inactivation date. It is compared as a date because txt would give "?" for
    // it.
    ASSERT_TRUE(d->rows[0][7]);
    EXPECT_EQ(d->rows[0][7]->date(), *Date::fromYmd(2009, 5, 1));  // its stored date
    auto r = reports::calcularCensoResumen(e.dir.path(), 2008);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(en(*r, 0, "Año"), "2005");
    EXPECT_EQ(en(*r, 0, "Total"), "1");
    // The detail shows the later inactivation, but the summary does not count it, nor does it open
    // a row for 2009.
    EXPECT_EQ(en(*r, 0, "Inactivos"), "0");
}

// Each total is the previous one plus registrations minus inactivations: 0 + 1 = 1 for year 0, 1 +
// 3 - 1 = 3 for 2006, 3 + 1 = 4 for 2007 and 4 - 1 = 3 for 2008.
TEST(Censo, RunningTotalAndYearZeroFirst) {
    Entorno e;
    // Registered and inactivated in the same year, so it counts once in each of the two columns of
    // 2006.
    e.est("A0003", {{"fechainscr", fecha(2006, 1, 1)}, {"f_inactivo", fecha(2006, 9, 1)}});
    e.est("A0001", {{"fechainscr", fecha(2006, 2, 1)}});
    e.est("A0002", {{"fechainscr", fecha(2007, 2, 1)}});
    e.est("A0004", {{"fechainscr", fecha(2006, 4, 1)}, {"f_inactivo", fecha(2008, 1, 1)}});
    e.est("A0005");  // no registration date: year 0
    auto r = reports::calcularCensoResumen(e.dir.path(), 2008);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rows.size(), 4u);
    // The values stand in the report's column order, Año, Total, Inscritos, Inactivos, because the
    // check below uses the column's position in the result as the index into this table.
    const char* esperado[][4] = {
        {"0", "1", "1", "0"},
        {"2006", "3", "3", "1"},
        {"2007", "4", "1", "0"},
        {"2008", "3", "0", "1"}};  // a year of inactivations only: the total falls
    for (size_t i = 0; i < 4; ++i)
        for (const char* c : {"Año", "Total", "Inscritos", "Inactivos"})
            EXPECT_EQ(en(*r, i, c), esperado[i][columna(*r, c)]) << i << " " << c;
}

// In 2006 two come in and one goes out, which leaves 1; the registration of 2007 makes it 2. The
// years 2008 and 2009 are within the limit but have no movement, so they get no row.
TEST(Censo, TwoRegistrationsAndOneInactivationThenOne) {
    Entorno e;
    e.est("A0001", {{"fechainscr", fecha(2006, 1, 1)}});
    e.est("A0002", {{"fechainscr", fecha(2006, 2, 1)}, {"f_inactivo", fecha(2006, 3, 1)}});
    e.est("A0003", {{"fechainscr", fecha(2007, 2, 1)}});
    auto r = reports::calcularCensoResumen(e.dir.path(), 2009);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(en(*r, 0, "Total"), "1");
    EXPECT_EQ(en(*r, 1, "Total"), "2");
}

TEST(Censo, FilesHaveGreenCaptionsAndTheSummaryTable) {
    Entorno e;
    // Added before A0001 but expected after it in the file, so the detail is ordered by account
    // and not by storage. The blanks around the address must be gone in the output.
    e.est("B0002", {{"fechainscr", fecha(2006, 1, 1)},
                    {"direccion", "  CARRERA 7  "},
                    {"apellidos", "GOMEZ"},
                    {"nombres", "LUIS ALBERTO"}});
    e.est("A0001");
    reports::InformeCenso s(e.session, e.dialogs, e.runner);
    s.setPrograma("/usr/bin/hoja");
    ASSERT_TRUE(s.abrir());
    // No type has been chosen yet, so this writes the detail, which is the default.
    ASSERT_TRUE(s.aceptar());
    Leido d = leer(e.dir / "Detalle.XLS");
    EXPECT_EQ(d.sheet, "Detalle");
    const char* cap[] = {
        "Matricula", "Nombre Completo",   "Cédula",        "Establecimiento", "Nit",
        "Dirección", "Fecha Inscripción", "Fecha Inactivo"};
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(d.at(0, c), cap[c]);
        EXPECT_EQ(d.head.at(c), "1 11 0,255,0") << c;
    }
    EXPECT_EQ(d.at(1, 0), "A0001");
    EXPECT_EQ(d.at(2, 1), "GOMEZ LUIS ALBERTO");
    EXPECT_EQ(d.at(2, 5), "CARRERA 7");
    EXPECT_EQ(d.at(2, 6), "2006-01-01");

    // The same screen is used again: changing the type is enough for the next aceptar() to write
    // the other file.
    s.elegirTipo(reports::InformeCenso::kResumido);
    ASSERT_TRUE(s.aceptar()) << e.dialogs.messageTexts().back();
    EXPECT_EQ(e.dialogs.messageTexts().back(),
              "Se Generó el Archivo Resumen.XLS en " + e.dir.path().string());
    Leido r = leer(e.dir / "Resumen.XLS");
    EXPECT_EQ(r.sheet, "Resumen");
    const char* rc[] = {"Año", "Total", "Inscritos", "Inactivos"};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(r.at(0, c), rc[c]);
        EXPECT_EQ(r.head.at(c), "1 11 0,255,0");
    }
    // Row 1 belongs to year 0, where A0001 falls for lack of a registration date. The running
    // total for 2006 is therefore 1 + 1 = 2.
    EXPECT_EQ(r.at(2, 0), "2006");
    EXPECT_EQ(r.at(2, 1), "2");
    // The table keeps the two years; the captions exist in the spreadsheet alone.
    EXPECT_EQ(e.dir.rows("Resumen").size(), 2u);
}

// ------------------------------------------------------------------- income

struct Limites {
    // The three limits a user types, as text so that an empty box can be represented. The start of
    // band 2 and the limit of the last band are derived from them.
    const char *d1, *h1, *h2;
};

// Goes through the setters because setting the end of band 1 or band 2 also updates the box
// derived from it.
void poner(reports::InformeRentas& s, Limites l) {
    s.setVig1Desde(l.d1);
    s.setVig1Hasta(l.h1);
    s.setVig2Hasta(l.h2);
}

TEST(Rentas, BandBoxesFollowAndLimitsAreCheckedInOrder) {
    Entorno e;
    reports::InformeRentas s(e.session, e.dialogs, e.runner);
    EXPECT_EQ(s.vig1Desde(), "");
    s.setVig1Hasta("3");
    // Band 2 starts one year after band 1 ends, 3 + 1 = 4, which leaves no gap and no overlap.
    EXPECT_EQ(s.vig2Desde(), "4");
    s.setVig2Hasta("5");
    // The last band repeats the end of band 2 without adding one, since it means "more than 5".
    EXPECT_EQ(s.vig3(), "5");

    struct Caso {
        Limites l;
        const char* mensaje;
    };
    // Empty boxes are reported first, in screen order, and then the bands. With 1, 9, 5 band 2
    // would run from 10 to 5, and with 1, 3, 3 from 4 to 3, so both are refused. A band of a
    // single year is valid: 5, 5, 6 gives 5 to 5 and 6 to 6.
    const Caso casos[] = {
        {{"", "3", "5"}, "Falta Llenar el Vigencia Anterior 1 Desde"},
        {{"1", "", "5"}, "Falta Llenar el Vigencia Anterior 1 Hasta"},
        {{"1", "3", ""}, "Falta Llenar el Vigencia Anterior 2 Hasta"},
        {{"4", "3", "5"}, "En vigencia Anterior 1 Desde debe ser menor que Hasta"},
        {{"1", "9", "5"}, "En vigencia Anterior 2 Desde debe ser menor que Hasta"},
        {{"1", "3", "3"}, "En vigencia Anterior 2 Desde debe ser menor que Hasta"},
        {{"5", "5", "6"}, ""},
        {{"2", "2", "3"}, ""},
    };
    for (const Caso& c : casos) {
        // One screen serves for the whole table, so the messages of the previous case have to be
        // cleared before comparing.
        e.dialogs.clear();
        poner(s, c.l);
        const bool ok = s.validar().has_value();
        EXPECT_EQ(ok, std::string(c.mensaje).empty()) << c.mensaje;
        if (!ok) {
            EXPECT_EQ(e.dialogs.messageTexts(), std::vector<std::string>{c.mensaje});
        }
    }
    // The last case ended band 1 at 2, so the derived box has followed to 3.
    EXPECT_EQ(s.vig2Desde(), "3");
}

TEST(Rentas, BandsSplitTheEarlierYears) {
    Entorno e;  // working year 2010
    e.est("A0001");
    e.est("A0002");
    e.est("A0003", {{"activo", false}});  // inactive: never listed
    e.est("A0004");                       // no balance: not listed
    // Apart from the credit invoice, each amount of A0001 differs from the others, so a wrong sum
    // points to the year that was misplaced. Counted back from 2010, 2009 is 1 year, 2007 is 3,
    // 2005 is 5 and 2004 is 6.
    e.mov("A0001", "IC000001", "RORAZ", 2010, "10");
    e.mov("A0001", "IC000002", "RORAZ", 2010, "5");  // second instalment
    e.mov("A0001", "IC000003", "RORAZ", 2009, "100");
    e.mov("A0001", "IC000004", "RORAZ", 2007, "200");
    e.mov("A0001", "IC000005", "RORAZ", 2005, "400");
    e.mov("A0001", "IC000006", "RORAZ", 2004, "800");
    e.mov("A0001", "IC000007", "RORAZ", 2008, "50");
    // The invoice nets 50 - 80 = -30 and is dropped whole, so band 1 holds 300 and not 350 or 270.
    e.mov("A0001", "IC000007", "AVTAB", 2008, "-80");  // a credit invoice: in no column
    e.mov("A0002", "IC000009", "RORAZ", 2009, "1");
    e.mov("A0003", "IC000010", "RORAZ", 2009, "1000");
    struct Caso {
        // Start and end of band 1, start and end of band 2, and the limit above which the last
        // band begins.
        reports::Bandas b;
        std::vector<std::string> nombres;
        std::vector<std::string> a0001;  // VIG_ACT, VIG_ANT, bands, TOTAL
        std::string totalTotal;
    };
    // For bands 1 to 3 and 4 to 5, A0001 has 10 + 5 = 15 for the working year, 100 + 200 = 300,
    // 400 and 800, together 1515. Starting at 2 drops the 100 of 2009 from the first band, which
    // leaves 200 and a total of 15 + 200 + 400 + 800 = 1415.
    const Caso casos[] = {
        {{1, 3, 4, 5, 5},
         {"De_1_a_3", "De_4_a_5", "Mayor_de_5"},
         {"15", "1500", "300", "400", "800", "1515"},
         "1516"},
        // From two years back: 2009 counts in VIG_ANT only.
        {{2, 3, 4, 5, 5},
         {"De_2_a_3", "De_4_a_5", "Mayor_de_5"},
         {"15", "1500", "200", "400", "800", "1415"},
         "1516"},
    };
    for (const Caso& c : casos) {
        auto r = reports::calcularRentas(e.dir.path(), 2010, c.b);
        ASSERT_TRUE(r);
        // Columns 6 to 8 are the bands, and their names are built from the limits, so they change
        // with the case.
        EXPECT_EQ(std::vector<std::string>(r->columns.begin() + 6, r->columns.begin() + 9),
                  c.nombres);
        // Two accounts and the totals: A0003 is absent despite its balance of 1000, and A0004 for
        // having none.
        ASSERT_EQ(r->rows.size(), 3u);
        EXPECT_EQ(en(*r, 0, "MATRICULA"), "A0002");  // no working-year balance: first
        EXPECT_EQ(en(*r, 1, "MATRICULA"), "A0001");
        EXPECT_EQ(en(*r, 1, "NOMBRECOMPLETO"), "PEREZ ANA");
        std::vector<std::string> got;
        for (size_t col = 4; col < 10; ++col) got.push_back(txt(r->rows[1][col]));
        EXPECT_EQ(got, c.a0001);
        EXPECT_EQ(en(*r, 0, "VIG_ACT"), "0");
        EXPECT_EQ(en(*r, 2, "TOTAL"), c.totalTotal);
        EXPECT_EQ(en(*r, 2, "MATRICULA"), "(vacío)");
    }
}

TEST(Rentas, FileTableAndMessage) {
    Entorno e;
    e.est("A0001", {{"apellidos", "DE LA TORRE BARRIOS"}, {"nombres", "MARIA DEL SOCORRO"}});
    // Two years before 2010, so the 70 belongs to the band from 1 to 3.
    e.mov("A0001", "IC000001", "RORAZ", 2008, "70");
    reports::InformeRentas s(e.session, e.dialogs, e.runner);
    s.setPrograma("/usr/bin/hoja");
    ASSERT_TRUE(s.abrir());
    // The limits are needed before aceptar(), which refuses empty boxes.
    poner(s, {"1", "3", "5"});
    ASSERT_TRUE(s.aceptar());
    EXPECT_EQ(e.dialogs.messages().back().text,
              "Se generó el archivo tipo Excel en " + (e.dir / "SALDOSRENTASRURERO.XLS").string());
    EXPECT_EQ(e.dialogs.messages().back().icon, core::Icon::Information);
    Leido l = leer(e.dir / "SALDOSRENTASRURERO.XLS");
    EXPECT_EQ(l.sheet, "SALDOSRENTASRURERO");
    const char* cap[] = {"Matricula Establecimiento",
                         "Propietario",
                         "Número Documento",
                         "Nombre Establecimiento",
                         "Vigencia Actual",
                         "Vigencia Anterior",
                         "De_1_a_3",
                         "De_4_a_5",
                         "Mayor_de_5",
                         "TOTAL"};
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(l.at(0, c), cap[c]);
        EXPECT_EQ(l.head.at(c), "1 13 255,255,0");
    }
    EXPECT_EQ(l.at(1, 1), "DE LA TORRE BARRIOS MARIA DEL SOCORRO");  // whole, past the field
    EXPECT_EQ(l.at(1, 6), "70");
    EXPECT_EQ(l.at(2, 9), "70");
    const auto rows = e.dir.rows("SALDOSRENTASRURERO");
    // The table, unlike that of the captions in the file, starts directly with the account's row,
    // followed by the totals row.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(e.dir.field("SALDOSRENTASRURERO", rows[0], "DE_1_A_3").number(),
              *Decimal::parse("70"));
}

}  // namespace

// The code is trimmed at both ends first, and the length that remains decides: " ABC " counts as 3
// characters and gets six blanks. The result is not padded to a fixed width, as RORAZ ends up with
// 11 characters and ABCD with 8. An empty code still gives four blanks.
TEST(Nomconcep, SixBlanksAfterThreeOrFiveCharactersElseFour) {
    const std::pair<const char*, const char*> casos[] = {
        {"RORAZ", "RORAZ      "}, {" ABC ", "ABC      "}, {"AVYTA  ", "AVYTA      "},
        {"ABCD", "ABCD    "},     {"", "    "},           {"X", "X    "},
    };
    for (const auto& [codigo, esperado] : casos)
        EXPECT_EQ(reports::nomconcep(codigo), esperado) << codigo;
}
