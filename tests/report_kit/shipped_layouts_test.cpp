// The layouts the program root ships (informes/, REPORTS/) run over tables of
// the template layouts, rendered to PDF and read back with pdftotext.
#include <gtest/gtest.h>

#include "core/files.h"
#include "report_env.h"
#include "storage/table.h"
#include "test_support/qt_environment.h"

namespace fs = std::filesystem;
using report_test::ReportEnv;
using test_support::NamedRow;

// Copies the real layout folders into a temporary program root, fills data tables with a small
// fixed set of accounts, receipts and charges, and previews the layouts one after another in a
// single test. The environment's constructor prepares the folders and the date, fillRegister() and
// the test body write the tables, and a list of cases then gives for each layout its session
// variables and the text its PDF must and must not hold. The cases share one environment, so
// tables, variables and previewed documents carry over from one to the next.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("report_shipped_test"));

namespace {

// Takes the number as text so that decimals stay exact; the parse result is dereferenced directly,
// so the literal has to be a valid number.
expr::Value num(const char* s) {
    return expr::Value(*expr::Decimal::parse(s));
}

expr::Value day(int y, int m, int d) {
    return expr::Value(*expr::Date::fromYmd(y, m, d));
}

struct ShippedEnv : ReportEnv {
    ShippedEnv() : ReportEnv(true) {
        // The base constructor has already made an informes folder. It is removed first so that
        // the copy starts empty: without an overwrite option, fs::copy reports an error on a file
        // that exists. Errors go to ec and are not looked at here, so a failed copy first shows
        // when a layout cannot be previewed.
        std::error_code ec;
        fs::remove_all(root.root() / "informes", ec);
        for (const char* folder : {"informes", "REPORTS"})
            fs::copy(fs::path(REPORT_SOURCE_ROOT) / folder, root.root() / folder,
                     fs::copy_options::recursive, ec);
        // Replaces the base's 27 December; the expected heading "Fecha: 30/06/2026" depends on
        // this date.
        session.setWorkingDate(*expr::Date::fromYmd(2026, 6, 30));
    }

    // A table of the data folder with the layout of its template.
    void fill(const std::string& name, const std::vector<NamedRow>& rows) {
        // A failed ASSERT leaves only this method; the test is marked as failed, but the caller
        // goes on to its next statement.
        auto tmpl = core::findInFolder(root.root(), name + ".ORG");
        ASSERT_TRUE(tmpl) << name;
        auto layout = storage::readLayout(*tmpl);
        ASSERT_TRUE(layout) << name;
        ASSERT_TRUE(test_support::writeNamedRows(table(name), *layout, rows)) << name;
    }

    // Accounts 00001 and 00003 are active and 00002 is not, so the active and the inactive listing
    // each have something to print and something to leave out. The absent texts of the cases rely
    // on these names.
    void fillRegister() {
        fill("ICMAE", {{{"matricula", "00001"},
                        {"nombre_est", "Tienda La Económica"},
                        {"apellidos", "Peña"},
                        {"nombres", "José"},
                        {"direccion", "Calle 5 # 3-20"},
                        {"telefono1", "3101234567"},
                        {"activo", true}},
                       {{"matricula", "00002"},
                        {"nombre_est", "Ferretería El Clavo"},
                        {"apellidos", "Núñez"},
                        {"nombres", "Ana"},
                        {"activo", false},
                        {"f_inactivo", day(2025, 8, 31)}},
                       {{"matricula", "00003"},
                        {"nombre_est", "Banco del Río"},
                        {"apellidos", "Ávila"},
                        {"nombres", "Luis"},
                        {"activo", true}}});
        // Activity 4711 appears for 2026 and 2025 with different names and rates. A layout that
        // matched on the code alone could pick up the earlier row, which the absent text
        // "anterior" would reveal.
        fill("ICACTIV", {{{"periodo", "2026"},
                          {"grupo", "C"},
                          {"codigo", "4711"},
                          {"actividad", "Comercio al por menor"},
                          {"porcentaje", num("7")}},
                         {{"periodo", "2025"},
                          {"grupo", "C"},
                          {"codigo", "4711"},
                          {"actividad", "Tarifa del año anterior"},
                          {"porcentaje", num("6")}},
                         {{"periodo", "2026"},
                          {"grupo", "F"},
                          {"codigo", "6419"},
                          {"actividad", "Bancos comerciales"},
                          {"porcentaje", num("5")}}});
        // One activity per account, with 00002 sharing 4711 with 00001: the expected count of 1
        // for that activity holds only if the inactive account is left out.
        fill("ICMATACT", {{{"matricula", "00001"}, {"cod_activ", "4711"}, {"grupo", "C"}},
                          {{"matricula", "00002"}, {"cod_activ", "4711"}, {"grupo", "C"}},
                          {{"matricula", "00003"}, {"cod_activ", "6419"}, {"grupo", "F"}}});
    }
};

struct Case {
    const char* layout;
    std::vector<std::pair<std::string, expr::Value>> vars;
    std::vector<std::string> present;  // lines of the PDF text, blanks collapsed
    std::vector<std::string> absent;   // texts the PDF must not hold
};

TEST(ShippedLayouts, EveryLayoutOfTheProgramRootPrintsItsTables) {
    ShippedEnv env;
    env.fillRegister();
    // Two receipts in the range, one outside it, one reversed (deleted).
    env.fill("ICTRAKEL", {{{"apu_dir", "00001"},
                           {"tipo", "CA"},
                           {"tipo_comp", "IN"},
                           {"comproba", "IC000010"},
                           {"numero", "IC000040"},
                           {"prdopago", num("2026")},
                           {"emision", day(2026, 6, 1)},
                           {"codcon", "RORAZ"},
                           {"detalle", "Industria y comercio"},
                           {"monto", num("-100000")},
                           {"interes", num("2500")},
                           {"de", num("0")},
                           {"neto", num("102500")}},
                          {{"apu_dir", "00001"},
                           {"tipo", "CA"},
                           {"tipo_comp", "IN"},
                           {"comproba", "IC000010"},
                           {"numero", "IC000040"},
                           {"prdopago", num("2026")},
                           {"emision", day(2026, 6, 1)},
                           {"codcon", "AVYTA"},
                           {"detalle", "Avisos y tableros"},
                           {"monto", num("-15000")},
                           {"neto", num("15000")}},
                          {{"apu_dir", "00003"},
                           {"tipo", "CA"},
                           {"tipo_comp", "IN"},
                           {"comproba", "IC000011"},
                           {"numero", "IC000050"},
                           {"prdopago", num("2026")},
                           {"emision", day(2026, 6, 2)},
                           {"codcon", "RORAZ"},
                           {"monto", num("-50000")},
                           {"de", num("5000")},
                           {"neto", num("45000")}},
                          {{"apu_dir", "00003"},
                           {"tipo", "CA"},
                           {"tipo_comp", "IN"},
                           {"comproba", "IC000009"},
                           {"numero", "IC000050"},
                           {"prdopago", num("2026")},
                           {"emision", day(2026, 5, 2)},
                           {"codcon", "RORAZ"},
                           {"monto", num("-77000")},
                           {"neto", num("77000")}},
                          {{"apu_dir", "00003"},
                           {"tipo", "FC"},
                           {"tipo_comp", "NC"},
                           {"numero", "IC000050"},
                           {"comproba", "IC000050"},
                           {"prdopago", num("2026")},
                           {"emision", day(2026, 1, 10)},
                           {"codcon", "RORAZ"},
                           {"monto", num("962000")}},
                          {{"apu_dir", "00002"},
                           {"tipo", "CA"},
                           {"tipo_comp", "IN"},
                           {"comproba", "IC000012"},
                           {"numero", "IC000060"},
                           {"prdopago", num("2026")},
                           {"emision", day(2026, 6, 2)},
                           {"codcon", "RORAZ"},
                           {"monto", num("-888000")},
                           {"neto", num("888000")}}});
    {
        // Record numbers start at 1, so 6 is the last row above, receipt IC000012 of account 00002
        // for 888.000. Its texts are among the absent ones. The inner block closes the table
        // before the layouts read it.
        auto t = storage::Table::open(env.table("ICTRAKEL"));
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->setDeleted(6, true));
    }
    // This table is written with fields given here instead of a template. The row leaves out
    // DEDUCCIONE and RTICA, which the layout is expected to print as 0,00.
    ASSERT_TRUE(test_support::writeNamedRows(
        env.table("TmpFactura"),
        {{"APU_DIR", 'C', 5, 0},    {"NOMBRE_EST", 'C', 60, 0}, {"NUMERO_IDE", 'N', 15, 0},
         {"APELLIDOS", 'C', 25, 0}, {"NOMBRES", 'C', 25, 0},    {"DIRECCION", 'C', 100, 0},
         {"PRDOPAGO", 'N', 4, 0},   {"TOTALBASE", 'N', 17, 2},  {"DEDUCCIONE", 'N', 17, 2},
         {"RTICA", 'N', 17, 2},     {"EMISION_A", 'D', 8, 0},   {"RFAVO", 'N', 17, 2},
         {"ANTIC", 'N', 17, 2},     {"ANTPA", 'N', 17, 2},      {"RORAZ", 'N', 17, 2},
         {"AVITA", 'N', 17, 2},     {"PESAS", 'N', 17, 2},      {"EXTEM", 'N', 17, 2},
         {"RECIB", 'N', 17, 2},     {"SANMI", 'N', 17, 2}},
        {{{"apu_dir", "00001"},
          {"nombre_est", "Tienda La Económica"},
          {"prdopago", num("2026")},
          {"emision_a", day(2026, 3, 1)},
          {"totalbase", num("12000000")},
          {"roraz", num("1000")},
          {"antic", num("500")}}}));

    // The totals follow from the rows above. Cash for June adds IC000010 and IC000011 with the
    // sign turned: 100.000 + 15.000 + 50.000 = 165.000, plus 2.500 of interest, less the 5.000 in
    // DE, gives 162.500; IC000009 is from May. Account 00003 comes to 962.000 - 50.000 - 77.000 =
    // 835.000, and with the -115.000 of 00001 the overall balance is 720.000. The balance layout
    // gets its account bounds from high to low, yet both accounts have to count.
    const std::vector<Case> cases = {
        {"informes\\establecimientos",
         {},
         {"00001 Tienda La Económica Peña José Calle 5 # 3-20 3101234567",
          "00003 Banco del Río Ávila Luis", "Total establecimientos activos: 2",
          "LISTADO DE ESTABLECIMIENTOS ACTIVOS Fecha: 30/06/2026"},
         {"Ferretería"}},
        {"informes\\establecimientosinactivos",
         {},
         {"00002 Ferretería El Clavo Núñez Ana 31/08/2025", "Total establecimientos inactivos: 1"},
         {"Económica"}},
        {"informes\\tarifas establecimiento",
         {},
         {"00001 Tienda La Económica", "C 4711 Comercio al por menor 7,000 0,00",
          "00003 Banco del Río", "F 6419 Bancos comerciales 5,000 0,00", "Total actividades: 2"},
         {"Ferretería", "anterior"}},
        {"informes\\nroestableci",
         {{"Tipoactividad", expr::Value(2)}, {"codactividad", expr::Value("")}},
         {"ESTABLECIMIENTOS POR TIPO DE ACTIVIDAD: COMERCIAL",
          "Actividad 4711 Comercio al por menor",
          "00001 Tienda La Económica Peña José Calle 5 # 3-20",
          "Establecimientos de la actividad: 1"},
         {"Banco", "Ferretería"}},
        {"informes\\recibodecaja",
         {{"fec_desde", day(2026, 6, 1)},
          {"fec_hasta", day(2026, 6, 30)},
          {"observaciones", expr::Value("Caja principal")}},
         {"CUADRE DE CAJA DEL 01/06/2026 AL 30/06/2026", "Observaciones: Caja principal",
          "Recibo IC000010 Cuenta 00001 Fecha 01/06/2026",
          "RORAZ Industria y comercio 100.000,00 2.500,00 0,00 102.500,00",
          "Total recibo IC000010 115.000,00 2.500,00 0,00 117.500,00",
          "TOTAL CAJA 165.000,00 2.500,00 5.000,00 162.500,00"},
         {"IC000009", "IC000012", "888"}},
        {"saldo neto de facturas",
         {{"Desde", expr::Value(2025)},
          {"Hasta", expr::Value(2026)},
          {"f_desde", expr::Value(expr::Date{})},
          {"f_hasta", day(2026, 6, 30)},
          {"CodigoDeUsuario1", expr::Value("00003")},
          {"CodigoDeUsuario2", expr::Value("00001")},
          {"REPORTE", expr::Value("ALCALDIA DE PRUEBA")}},
         {"ALCALDIA DE PRUEBA Página 1", "00003 Banco del Río 2026 IC000050 835.000,00",
          "Saldo de la cuenta 00003 835.000,00", "SALDO TOTAL 720.000,00"},
         {"IC000012", "888"}},
        {"estado de cuentas",
         {{"CodigoDeUsuario1", expr::Value("00003")}, {"CodigoDeUsuario2", expr::Value("")}},
         {"Cuenta 00003 Banco del Río", "Propietario Ávila Luis Dirección",
          "02/05/2026 CA 2026 IC000050 IC000009 RORAZ -77.000,00", "Saldo 835.000,00"},
         {"IC000012"}},
        {"relacion de cobro",
         {},
         {"Cuenta 00003 Banco del Río", "Vigencia 2026 835.000,00", "TOTAL POR COBRAR 720.000,00"},
         {"888"}},
        {"REPORTS\\malvoraliq",
         {},
         {"Matrícula: 00001 Tienda La Económica", "Vigencia 2026 Liquidación del 01/03/2026",
          "Total base 12.000.000,00 Deducciones 0,00 Retención 0,00"},
         {}},
    };
    // Variables set for one case stay in the session for the following ones, and "relacion de
    // cobro" sets none, so moving or removing a case changes what later ones start with.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        for (const auto& [name, value] : c.vars) env.session.set(name, value);
        env.dialogs.clear();
        // The viewer keeps the documents of earlier cases, so the check is for one more, and the
        // newest PDF is the one read.
        const size_t before = env.viewer.documents().size();
        // A fatal failure here ends the whole test, and the remaining layouts are not run.
        ASSERT_TRUE(core::report::previewNamed(env.ctx, c.layout))
            << (env.dialogs.messages().empty() ? "" : env.dialogs.messages()[0].text);
        ASSERT_EQ(env.viewer.documents().size(), before + 1);
        // Collapsing blanks lets the expected lines ignore column spacing; it also ends each line
        // with a line break, including the last.
        const std::string pdf =
            report_test::collapsed(test_support::pdfText(env.viewer.pdfs().back()));
        // The added line break ties a match to the end of a line but not to its start: "Total
        // actividades: 2" does not match 21, while a longer line ending in the text passes.
        for (const auto& line : c.present)
            EXPECT_NE(pdf.find(line + "\n"), std::string::npos) << line << "\n" << pdf;
        // A plain search of the whole text, so "888" also catches 888.000,00.
        for (const auto& text : c.absent) EXPECT_EQ(pdf.find(text), std::string::npos) << text;
    }
}

}  // namespace
