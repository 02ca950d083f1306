// Layouts run over small tables and rendered to PDF offscreen, read back with
// pdftotext; the names, the missing layout and the bad expressions.
#include <gtest/gtest.h>

#include "core/report/messages.h"
#include "core/report/xls.h"
#include "report_env.h"
#include "storage/table.h"
#include "test_support/qt_environment.h"

namespace fs = std::filesystem;
using report_test::ReportEnv;

// Registered during static initialisation, so Qt is set up before the first test runs. googletest
// takes ownership of the environment, which is why nothing here deletes it. The pointer itself is
// never read.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("report_layout_test"));

namespace {

// The parse result is dereferenced without a check, so s must be a valid decimal literal. Starting
// from text avoids a detour through binary floating point.
expr::Value num(const char* s) {
    return expr::Value(*expr::Decimal::parse(s));
}

// Also dereferenced without a check: the three numbers must form a real calendar date.
expr::Value day(int y, int m, int d) {
    return expr::Value(*expr::Date::fromYmd(y, m, d));
}

// Shared by other tables in these tests (TMPCOBRO, VACIA, SIETE), so one set of expressions works
// on all of them. CUENTA holds five characters and MONTO keeps two decimals.
const storage::Layout kCobros = {
    {"CUENTA", 'C', 5, 0}, {"FECHA", 'D', 8, 0}, {"MONTO", 'N', 12, 2}, {"NOTA", 'C', 20, 0}};

// Four payments of two accounts (one negative, filtered out) and a deleted row
// that must never be counted.
void writeCobros(const ReportEnv& env) {
    // The rows are stored out of account and date order, so a layout with an "orden" line has real
    // sorting to do.
    ASSERT_TRUE(test_support::writeTable(
        env.table("COBROS"), kCobros,
        {{expr::Value("00002"), day(2026, 3, 1), num("100"), expr::Value("Peña")},
         {expr::Value("00001"), day(2026, 2, 1), num("50.5"), expr::Value("Núñez")},
         {expr::Value("00001"), day(2026, 1, 15), num("1234567.25"), expr::Value("")},
         {expr::Value("00002"), day(2026, 3, 5), num("-5"), expr::Value("devolución")},
         {expr::Value("00001"), day(2026, 1, 20), num("999"), expr::Value("BORRADO")}}));
    // The fifth row is written live and then marked as deleted. Its 999 would pass "monto > 0", so
    // the deletion mark is the one thing that keeps it out of the totals.
    auto t = storage::Table::open(env.table("COBROS"));
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->setDeleted(5, true));
}

// Three payments pass the filter: 1234567.25 + 50.5 = 1234617.75 for account 00001 and 100 for
// 00002, so 1234717.75 in all. Ordering by cuenta first keeps each account's rows together, which
// the group needs to give one footer per account. Spacing inside the raw string belongs to the
// layout, so reindenting it changes the report.
const char* kCobrosLayout = R"(# payments by account
titulo Cobros por cuenta
tabla COBROS
filtro monto > 0
orden cuenta, fecha
pagina 12 lineas 60 columnas
grupo cuenta = cuenta
suma total = monto
cuenta n

[encabezado]
COBROS POR CUENTA                  Página {_pagina, 3}
Corte: {g_fec_ca}
[pie]
--- fin de página {_pagina} ---
[encabezado cuenta]
Cuenta {cuenta}
[detalle]
  {fecha, 10}  {monto, 14, d2}  {nota, 12}
[pie cuenta]
  Total {cuenta}  {total, 14, d2}

[resumen]
Total general {total, 14, d2}  Cobros: {n}
)";

TEST(Layout, GroupsAndSumsRenderedToPdf) {
    ReportEnv env;
    writeCobros(env);
    env.layout("informes/cobros.rpt", kCobrosLayout);
    // The name has a backslash and no extension, yet it must find informes/cobros.rpt. The
    // document keeps the name exactly as the caller wrote it.
    ASSERT_TRUE(core::report::previewNamed(env.ctx, "informes\\cobros"));
    EXPECT_TRUE(env.dialogs.messages().empty());
    ASSERT_EQ(env.viewer.documents().size(), 1u);
    const auto& doc = env.viewer.documents()[0];
    EXPECT_EQ(doc.title, "Cobros por cuenta");
    EXPECT_EQ(doc.name, "informes\\cobros");
    EXPECT_EQ(doc.dataFolder, env.root.data());

    const std::string golden =
        report_test::readFile(fs::path(REPORT_KIT_DIR) / "golden" / "cobros.txt");
    // Checked on its own, so that a missing golden file is reported as such and not as a
    // difference in the report's text.
    ASSERT_FALSE(golden.empty()) << "golden file golden/cobros.txt is missing";
    EXPECT_EQ(report_test::pagesText(doc), golden);

    // The PDF holds the same text, page by page.
    ASSERT_FALSE(env.viewer.pdfs()[0].empty());
    const std::string pdf = test_support::pdfText(env.viewer.pdfs()[0]);
    // Both sides go through collapsed() because pdftotext does not reproduce column spacing
    // exactly; the exact layout was already compared on the document's pages above.
    EXPECT_EQ(report_test::collapsed(pdf), report_test::collapsed(golden)) << pdf;
    EXPECT_EQ(pdf.find("BORRADO"), std::string::npos);
    EXPECT_EQ(pdf.find("999"), std::string::npos);
}

TEST(Layout, JoinsTheCallersTableAndReadsTheScreensVariables) {
    ReportEnv env;
    writeCobros(env);
    // Account 00003 is left out on purpose, to show what the join does with a row that has no
    // match.
    ASSERT_TRUE(test_support::writeTable(
        env.table("CUENTAS"), {{"CODIGO", 'C', 5, 0}, {"NOMBRE", 'C', 30, 0}},
        {{expr::Value("00001"), expr::Value("Tienda La Económica")},
         {expr::Value("00002"), expr::Value("Ferretería")}}));
    // The screen filled a table of its own with the layout of COBROS.
    ASSERT_TRUE(test_support::writeTable(
        env.table("TMPCOBRO"), kCobros,
        {{expr::Value("00002"), day(2026, 4, 1), num("7"), expr::Value("")},
         {expr::Value("00003"), day(2026, 4, 2), num("8"), expr::Value("")}}));
    // desde and tope are not fields of either table: they come from the session. The joined name
    // is printed twice, once through its alias as cta_nombre and once as plain nombre, and both
    // must reach the same field.
    env.layout("REPORTS/detalle.rpt", R"(tabla COBROS
unir CUENTAS como cta por codigo = cuenta
filtro fecha >= desde
[detalle]
{cuenta}|{cta_nombre}|{nombre}|{monto}|{monto > tope}
)");
    env.session.set("desde", day(2026, 2, 1));
    env.session.set("tope", 7);
    core::report::RunOptions opts;
    // Replaces the COBROS named in the layout. The lower-case name still finds TMPCOBRO, just as
    // the bare "DETALLE" below finds REPORTS/detalle.rpt.
    opts.table = "tmpcobro";
    ASSERT_TRUE(core::report::previewNamed(env.ctx, "DETALLE", opts));
    ASSERT_EQ(env.viewer.documents().size(), 1u);
    // The unmatched 00003 is still printed, with both names empty. The comparison with tope is
    // strict: 7 > 7 gives No and 8 > 7 gives Sí. Without a format, 7 prints with no decimals.
    EXPECT_EQ(report_test::pagesText(env.viewer.documents()[0]),
              "00002|Ferretería|Ferretería|7|No\n"
              "00003|||8|Sí\n");
}

TEST(Layout, ScreenFunctionsReadTheRowBeingFilled) {
    ReportEnv env;
    writeCobros(env);
    env.layout("informes/doble.rpt", R"(tabla COBROS
filtro monto > 0
orden fecha
[detalle]
{cuenta} {DOBLE(2), 12, d2} {SIG_DOC("IC000009")}
)");
    // A screen's function: the row's amount times its argument.
    core::report::CurrentRow row;
    // Starts from the standard layout functions and adds to them, so SIG_DOC still works beside
    // DOBLE in the same layout.
    expr::FunctionTable functions = core::report::layoutFunctions();
    functions.add("DOBLE", 1, 1,
                  [&row](std::span<const expr::Value> a) -> expr::Expected<expr::Value> {
                      // The function sees the row through the variable captured by reference, the
                      // same one handed over in opts.currentRow, so row must outlive the run. With
                      // no current row, or no such field, it returns an error instead of
                      // dereferencing null.
                      const expr::Value* monto =
                          row.fields ? row.fields->lookup(expr::foldName("monto")) : nullptr;
                      if (!monto) return expr::Error{0, "sin fila"};
                      return expr::Value(monto->number() * a[0].number());
                  });
    core::report::RunOptions opts;
    opts.functions = &functions;
    opts.currentRow = &row;
    ASSERT_TRUE(core::report::previewNamed(env.ctx, "doble", opts));
    ASSERT_EQ(env.viewer.documents().size(), 1u);
    // In date order: 1234567.25 * 2 = 2469134.50, 50.5 * 2 = 101 and 100 * 2 = 200; the negative
    // payment is filtered out. SIG_DOC carries from 000009 to 000010 and keeps the width of the
    // number.
    EXPECT_EQ(report_test::pagesText(env.viewer.documents()[0]),
              "00001 2.469.134,50 IC000010\n"
              "00001       101,00 IC000010\n"
              "00002       200,00 IC000010\n");
    // The row pointer is cleared once the run ends, so a later call cannot reach a row that is
    // gone.
    EXPECT_EQ(row.fields, nullptr);
    // Without the screen's table the call is no function of a layout.
    EXPECT_FALSE(core::report::previewNamed(env.ctx, "doble"));
}

TEST(Layout, NamesAreCheckedAndFoundWithoutRegardToCase) {
    ReportEnv env;
    writeCobros(env);
    // The text opens with a UTF-8 byte order mark and ends its lines with CRLF. Were these kept,
    // the first keyword would not read as "tabla" and the printed "ok" would carry a stray
    // character.
    env.layout("informes/Tarifas Establecimiento.RPT",
               "\xEF\xBB\xBFtabla cobros\r\n[resumen]\r\nok\r\n");  // as a desktop editor saves it
    fs::create_directories(env.root.root() / "otra");
    env.layout("otra/secreto.rpt", "tabla cobros\n[resumen]\nsecreto\n");
    // The link sits in a layout folder but its target does not, so finding the name there is not
    // enough to accept it.
    fs::create_symlink(env.root.root() / "otra" / "secreto.rpt",
                       env.root.root() / "informes" / "enlace.rpt");

    // Between them the two calls cover trailing spaces, either slash, either case, and the
    // extension given or left out.
    ASSERT_TRUE(core::report::previewNamed(env.ctx, "informes\\tarifas establecimiento   "));
    ASSERT_TRUE(core::report::previewNamed(env.ctx, "INFORMES/TARIFAS ESTABLECIMIENTO.rpt"));
    ASSERT_EQ(env.viewer.documents().size(), 2u);
    EXPECT_EQ(report_test::pagesText(env.viewer.documents()[1]), "ok\n");

    struct Bad {
        const char* name;
        std::string message;
    };
    // Two kinds of refusal. The first three names are well formed but lead to no layout that may
    // be run, even though otra/secreto.rpt exists on disk. The rest are refused for their form: a
    // step up with "..", an absolute path, a semicolon or an empty name.
    const std::vector<Bad> bad = {
        {"informes\\recibodecaja", core::report::msg::noExiste("informes\\recibodecaja")},
        {"otra\\secreto", core::report::msg::noExiste("otra\\secreto")},
        {"informes\\enlace", core::report::msg::noExiste("informes\\enlace")},
        {"..\\otra\\secreto", core::report::msg::nombreInvalido("..\\otra\\secreto")},
        {"informes/../otra/secreto", core::report::msg::nombreInvalido("informes/../otra/secreto")},
        {"/etc/passwd", core::report::msg::nombreInvalido("/etc/passwd")},
        {"cobros;rm", core::report::msg::nombreInvalido("cobros;rm")},
        {"", core::report::msg::nombreInvalido("")},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        // Cleared for each name, so the count of one below covers this attempt alone.
        env.dialogs.clear();
        EXPECT_FALSE(core::report::previewNamed(env.ctx, b.name));
        ASSERT_EQ(env.dialogs.messages().size(), 1u);
        EXPECT_EQ(env.dialogs.messages()[0].icon, core::Icon::Stop);
        EXPECT_EQ(env.dialogs.messages()[0].text, b.message);
    }
    EXPECT_EQ(env.viewer.documents().size(), 2u);
    // The loop compares against the message functions themselves, so this literal is what pins the
    // actual Spanish wording.
    EXPECT_EQ(core::report::msg::noExiste("informes\\recibodecaja"),
              "No se encontró el informe \"informes\\recibodecaja\".");
}

TEST(Layout, BadExpressionStopsNamingLayoutSectionAndTextAndPrintsNothing) {
    ReportEnv env;
    writeCobros(env);
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        // Cannot be compiled: found when the layout is read.
        {"sintaxis", "tabla cobros\n[detalle]\n{monto +* 2, 10}\n",
         "Error en el informe \"informes\\sintaxis\", sección \"detalle\", línea 3: monto +* 2\n"},
        // Compiles, fails on a row: an unknown name in a group's footer.
        {"nombre", "tabla cobros\ngrupo c = cuenta\n[pie c]\n{cuenta + sin_variable}\n",
         "Error en el informe \"informes\\nombre\", sección \"pie c\": cuenta + sin_variable\n"},
        {"filtro", "tabla cobros\nfiltro monto\n[detalle]\nx\n",
         "Error en el informe \"informes\\filtro\", sección \"filtro\": monto\n"
         "el filtro debe ser lógico\nNo se imprimió el informe."},
        {"suma", "tabla cobros\nsuma s = nota\n[resumen]\n{s}\n",
         "Error en el informe \"informes\\suma\", sección \"suma s\": nota\n"
         "la suma debe ser numérica\nNo se imprimió el informe."},
        {"funcion", "tabla cobros\n[detalle]\n{NOEXISTE(monto)}\n",
         "Error en el informe \"informes\\funcion\", sección \"detalle\", línea 3: "
         "NOEXISTE(monto)\n"},
        {"tabla", "tabla NOHAY\n[detalle]\nx\n",
         "El informe \"informes\\tabla\" no encuentra la tabla NOHAY en la carpeta de datos."},
        {"sintabla", "[detalle]\nx\n",
         "El informe \"informes\\sintabla\" no indica la tabla que lee."},
    };
    // A table the caller names is a name of the data folder, never a path.
    env.layout("informes/ajena.rpt", "[detalle]\nx\n");
    // This layout has no "tabla" line, so the caller's option is its only source of a table.
    core::report::RunOptions outside;
    outside.table = "../COBROS";
    EXPECT_FALSE(core::report::previewNamed(env.ctx, "informes\\ajena", outside));
    ASSERT_EQ(env.dialogs.messages().size(), 1u);
    EXPECT_EQ(env.dialogs.messages()[0].text,
              "El informe \"informes\\ajena\" no encuentra la tabla ../COBROS en la carpeta de "
              "datos.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.dialogs.clear();
        env.layout(std::string("informes/") + c.name + ".rpt", c.text);
        EXPECT_FALSE(core::report::previewNamed(env.ctx, std::string("informes\\") + c.name));
        ASSERT_EQ(env.dialogs.messages().size(), 1u);
        EXPECT_EQ(env.dialogs.messages()[0].icon, core::Icon::Stop);
        // rfind from position 0 tests for a prefix. Expected texts that end in a newline leave the
        // reason that follows unchecked.
        EXPECT_EQ(env.dialogs.messages()[0].text.rfind(c.message, 0), 0u)
            << env.dialogs.messages()[0].text;
    }
    EXPECT_TRUE(env.viewer.documents().empty());
}

// A table the engine cannot read is named with the reason in Spanish.
TEST(Layout, ADamagedTableStopsWithTheReasonInSpanish) {
    ReportEnv env;
    writeCobros(env);
    env.layout("informes/danada.rpt", "tabla cobros\n[detalle]\n{cuenta, 5}\n");
    // A DBF header for four fields needs at least 32 + 4 * 32 + 1 = 161 bytes, so 40 bytes end
    // inside the first field's description.
    fs::resize_file(env.table("COBROS"), 40);  // the header cut short
    EXPECT_FALSE(core::report::previewNamed(env.ctx, "informes\\danada"));
    ASSERT_EQ(env.dialogs.messages().size(), 1u);
    EXPECT_EQ(env.dialogs.messages()[0].text,
              "El informe \"informes\\danada\" no pudo leer la tabla cobros: El archivo de la "
              "tabla está dañado.");

    // The spreadsheet export fails on the same table with the same reason, but names the file
    // COBROS.DBF, while the report repeats the name as its layout wrote it.
    auto ts = core::xls::sheetFromTable(env.table("COBROS"), {});
    EXPECT_FALSE(ts);
    EXPECT_EQ(ts.error, "No se pudo leer la tabla COBROS.DBF: El archivo de la tabla está dañado.");
    EXPECT_TRUE(env.viewer.documents().empty());
}

TEST(Layout, FieldsFormatValues) {
    ReportEnv env;
    writeCobros(env);
    // The square brackets are printed text that makes padding visible; although these lines begin
    // with one, they are not section headings. The filter is a lone session variable, accepted
    // because it holds a logical.
    env.layout("informes/formatos.rpt", R"(tabla cobros
filtro recno_ok
[resumen]
[{1234567.5, 14}][{-1234.5, 10, d2}][{1234567, 5}][{"abc", 6, >}][{"ab", 6, ^}]
[{"abcdefgh", 4}][{{x}}][{12345, 8, sin-miles}][{ctod("29/02/2028")}][{.T.}]
[{STRZERO(7, 3)}][{SIG_DOC("IC000041")}][{NIT_DV("800197268")}]
)");
    env.session.set("recno_ok", true);
    ASSERT_TRUE(core::report::previewNamed(env.ctx, "formatos"));
    ASSERT_EQ(env.viewer.documents().size(), 1u);
    // Numbers align right and text left unless > or ^ says otherwise. A number that does not fit
    // becomes asterisks, since cut digits would read as another amount: 1.234.567 needs 9 places
    // and has 5. Text that does not fit is cut, so "abcdefgh" in 4 gives "abcd". Doubled braces
    // print one brace.
    EXPECT_EQ(report_test::pagesText(env.viewer.documents()[0]),
              "[   1.234.567,5][ -1.234,50][*****][   abc][  ab  ]\n"
              "[abcd][{x}][   12345][29/02/2028][Sí]\n"
              "[007][IC000042][4]\n");
}

TEST(Layout, PagesBreakWithHeaderAndFooterAndAnEmptyTableGivesOnePage) {
    ReportEnv env;
    ASSERT_TRUE(test_support::writeTable(env.table("VACIA"), kCobros, {}));
    env.layout(
        "informes/vacia.rpt",
        "tabla vacia\npagina 5 lineas\n[encabezado]\nH{_pagina}\n[pie]\nF\n[resumen]\nnada\n");
    ASSERT_TRUE(core::report::previewNamed(env.ctx, "vacia"));
    // Of five lines, the header and footer take two and leave three for the body: "nada" and two
    // blanks, which hold the footer at the bottom of the page.
    EXPECT_EQ(report_test::pagesText(env.viewer.documents()[0]), "H1\nnada\n\n\nF\n");

    // Seven rows on pages of 2 body lines: four pages.
    std::vector<std::vector<expr::Value>> rows;
    // A single digit after "0000" fills CUENTA's five characters exactly; from 10 on the code
    // would be too long for the field.
    for (int i = 1; i <= 7; ++i)
        rows.push_back(
            {expr::Value("0000" + std::to_string(i)), day(2026, 1, i), num("1"), expr::Value("")});
    ASSERT_TRUE(test_support::writeTable(env.table("SIETE"), kCobros, rows));
    env.layout("informes/siete.rpt",
               "tabla siete\npagina 4 lineas\ncuenta n\n[encabezado]\nH{_pagina}\n[pie]\nF\n"
               "[detalle]\n{cuenta} {n} p{_pagina}\n");
    ASSERT_TRUE(core::report::previewNamed(env.ctx, "siete"));
    // Index 1, because the viewer still holds the empty table's report at index 0.
    const auto& doc = env.viewer.documents()[1];
    ASSERT_EQ(doc.pages.size(), 4u);
    // Rows fall 2 + 2 + 2 + 1, and a blank line fills the last page so that its footer stays in
    // place. The counter n runs on across pages, with row 3 opening page 2, while _pagina is the
    // page each row lands on.
    EXPECT_EQ(
        report_test::pagesText(doc),
        "H1\n00001 1 p1\n00002 2 p1\nF\n\f\nH2\n00003 3 p2\n00004 4 p2\nF\n\f\nH3\n00005 5 p3\n"
        "00006 6 p3\nF\n\f\nH4\n00007 7 p4\n\nF\n");
}

}  // namespace
