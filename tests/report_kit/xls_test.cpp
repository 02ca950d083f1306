// The spreadsheet writer, read back by an independent reader (xlrd under the
// system's python) and, where it is installed, converted by LibreOffice.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/report/xls.h"
#include "storage/table.h"
#include "test_support/command.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using core::xls::Cell;
using core::xls::Format;
using core::xls::Sheet;

namespace {

// Builds sheets in memory, writes them as BIFF8 or BIFF5 files in a temporary folder and judges
// them by what other programs read from them. Shell helpers run python with xlrd, or LibreOffice,
// and the reader's output is matched line by line, whole for what must be there and by prefix for
// what must not. The last tests hand a file to the spreadsheet starter over a recording process
// runner and check the recorded calls and the error box.
std::string run(const std::string& command) {
    return test_support::runCommand(command).out;
}

std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// What xlrd reads, one fact per line.
std::string readBack(const fs::path& file) {
    return run("/usr/bin/python3 " + quoted(fs::path(REPORT_KIT_DIR) / "read_xls.py") + " " +
               quoted(file) + " 2>&1");
}

expr::Value num(const char* s) {
    return expr::Value(*expr::Decimal::parse(s));
}

expr::Value day(int y, int m, int d) {
    return expr::Value(*expr::Date::fromYmd(y, m, d));
}

// The sheet and format go to the writer, and the file name also decides the name of the sheet.
// Expected lines are compared whole, absent ones as prefixes.
struct Case {
    const char* name;
    const char* file;
    Format format;
    Sheet sheet;
    std::vector<std::string> expected;  // lines xlrd must print
    std::vector<std::string> absent;    // lines it must not print
};

std::vector<Case> cases() {
    std::vector<Case> out;
    {
        Case c{"biff8_values", "INFORMEDECARTERA.XLS", Format::Biff8, {}, {}, {}};
        c.sheet.columns = {"Matricula", "NombreCompleto", "Ingresos", "Vence", "Activo"};
        // Covers text with leading zeros, a fraction, a negative, a leap day, both logicals and an
        // empty Cell, which must leave no cell behind.
        c.sheet.rows = {
            {expr::Value("00012"), expr::Value("Peña Núñez José"), num("1234567.89"),
             day(2026, 12, 27), expr::Value(true)},
            {expr::Value("00013"), Cell{}, num("-5"), day(2008, 2, 29), expr::Value(false)},
        };
        c.expected = {"biff=80",
                      "sheets=INFORMEDECARTERA",
                      "size=3x5",
                      "cell 0,1 text NombreCompleto",
                      "cell 1,1 text Peña Núñez José",
                      "cell 1,2 number 1234567.89",
                      "cell 2,2 number -5.0",
                      "cell 1,3 date 2026-12-27",
                      "cell 2,3 date 2008-02-29",
                      "cell 1,4 bool 1",
                      "cell 2,4 bool 0",
                      "head 0 bold=0 fill=0 rgb=-"};
        // A prefix, so it covers whatever kind of cell might be there; with five columns it cannot
        // catch 2,10 by mistake.
        c.absent = {"cell 2,1"};
        out.push_back(std::move(c));
    }
    {
        // The automation's header: captions over the first cells, yellow
        // fill and bold over A1:E1 (past the last column), fitted widths.
        Case c{"biff8_header_style", "SALDOSRENTASRURERO.XLS", Format::Biff8, {}, {}, {}};
        c.sheet.columns = {"Matricula", "Propietar", "Total"};
        // Only two captions for three columns: the third header cell falls back to its column
        // name, Total.
        c.sheet.captions = {"Matricula Establecimiento", "Propietario"};
        c.sheet.rows = {{expr::Value("00001"), expr::Value("Ana"), num("10")}};
        c.sheet.headerFill = core::xls::kYellow;
        c.sheet.headerBold = true;
        // Five header cells are styled over three columns, so cells 3 and 4 exist as blanks with
        // the fill. The expected "cell 0,4 blank " keeps its trailing space because lines are
        // compared whole.
        c.sheet.styledCells = 5;
        c.sheet.fitWidths = true;
        // Widths are in 1/256 of a character: (25 + 1 + 2) * 256 = 7168 for the first caption, and
        // (5 + 1 + 2) * 256 = 2048 for Total.
        c.expected = {"cell 0,0 text Matricula Establecimiento",
                      "cell 0,1 text Propietario",
                      "cell 0,2 text Total",
                      "head 0 bold=1 fill=1 rgb=255,255,0",
                      "head 2 bold=1 fill=1 rgb=255,255,0",
                      "head 4 bold=1 fill=1 rgb=255,255,0",
                      "cell 0,4 blank ",
                      "width 0 7168",  // 25 characters, the bold margin and 2
                      "width 2 2048"};
        out.push_back(std::move(c));
    }
    {
        Case c{"biff8_green_and_long_names", "Resumen.XLS", Format::Biff8, {}, {}, {}};
        // Two names are longer than the ten characters a DBF field name can hold, and must arrive
        // uncut. With no rows the sheet is the header alone.
        c.sheet.columns = {"Año", "DSCTOAVYTA12", "InteresesDelPeriodo"};
        c.sheet.headerFill = core::xls::kGreen;
        c.sheet.headerBold = true;
        c.expected = {"sheets=Resumen", "size=1x3", "cell 0,0 text Año",
                      "cell 0,2 text InteresesDelPeriodo", "head 1 bold=1 fill=1 rgb=0,255,0"};
        c.absent = {"width"};
        out.push_back(std::move(c));
    }
    {
        // BIFF5 holds text as 8-bit characters in a code page instead of Unicode, so the accented
        // texts check that conversion too.
        Case c{"biff5_excel5", "INCONSISTENCIASRURERO.XLS", Format::Biff5, {}, {}, {}};
        c.sheet.columns = {"Saldo", "Numero", "Cuenta", "Per", "Observación"};
        c.sheet.rows = {{num("-20"), expr::Value("IC000041"), expr::Value("00007"), num("2007"),
                         expr::Value("Anulación año")}};
        c.sheet.headerBold = true;
        c.expected = {"biff=50",
                      "sheets=INCONSISTENCIASRURERO",
                      "cell 0,4 text Observación",
                      "cell 1,0 number -20.0",
                      "cell 1,1 text IC000041",
                      "cell 1,4 text Anulación año",
                      "head 0 bold=1 fill=0 rgb=-"};
        out.push_back(std::move(c));
    }
    {
        // Enough distinct texts that the string table runs over several
        // records, with accented texts split across them.
        Case c{"biff8_many_strings", "Detalle.XLS", Format::Biff8, {}, {}, {}};
        c.sheet.columns = {"Nombre", "Fecha"};
        // Days stay within 1 to 28, so each month can hold them. The last row has i = 2999: year
        // 2000 + 19, month 1 + 11, day 1 + 3, which is 2019-12-04. It lands on sheet row 3000, as
        // the header takes row 0.
        for (int i = 0; i < 3000; ++i)
            c.sheet.rows.push_back(
                {expr::Value("Establecimiento número " + std::to_string(i) + " de la señora Ávila"),
                 day(2000 + i % 20, 1 + i % 12, 1 + i % 28)});
        c.expected = {"size=3001x2", "cell 1,0 text Establecimiento número 0 de la señora Ávila",
                      "cell 1500,0 text Establecimiento número 1499 de la señora Ávila",
                      "cell 3000,0 text Establecimiento número 2999 de la señora Ávila",
                      "cell 3000,1 date 2019-12-04"};
        out.push_back(std::move(c));
    }
    return out;
}

bool hasLine(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l == line) return true;
    return false;
}

bool hasPrefix(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(XlsWriter, TableOfCasesReadBackByXlrd) {
    test_support::TempDir dir;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / c.file;
        auto w = core::xls::write(file, c.sheet, c.format);
        ASSERT_TRUE(w) << w.error;
        const std::string got = readBack(file);
        for (const auto& line : c.expected) EXPECT_TRUE(hasLine(got, line)) << line << "\n" << got;
        for (const auto& prefix : c.absent) EXPECT_FALSE(hasPrefix(got, prefix)) << prefix;
    }
}

TEST(XlsWriter, EmptyTableGivesTheHeaderRowOnly) {
    test_support::TempDir dir;
    Sheet s;
    s.columns = {"Cuentapre", "Periodo", "INTRORAZ", "DSCTORORAZ"};
    const fs::path file = dir.path() / "DistribucionDineroRureRo.XLS";
    ASSERT_TRUE(core::xls::write(file, s));
    const std::string got = readBack(file);
    EXPECT_TRUE(hasLine(got, "size=1x4")) << got;
    EXPECT_TRUE(hasLine(got, "cell 0,3 text DSCTORORAZ")) << got;
}

TEST(XlsWriter, ReplacesAnEarlierFileAndLeavesNoScratch) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "RurERoMorosos.XLS";
    { std::ofstream(file) << "viejo"; }
    Sheet s;
    s.columns = {"Cuentapre"};
    s.rows = {{expr::Value("00001")}};
    // The old file holds plain text, so reading the cell back shows that it was replaced, not
    // added to.
    ASSERT_TRUE(core::xls::write(file, s));
    EXPECT_TRUE(hasLine(readBack(file), "cell 1,0 text 00001"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(XlsWriter, RefusesWhatTheFormatCannotHoldAndWritesNothing) {
    test_support::TempDir dir;
    Sheet s;
    s.columns = {"A"};
    // An .xls sheet has 65536 rows; the header takes one, so 65535 data rows fit and this is one
    // too many. The error has to name that limit.
    s.rows.assign(65536, {expr::Value(1)});
    const fs::path file = dir.path() / "Grande.XLS";
    auto w = core::xls::write(file, s);
    EXPECT_FALSE(w);
    EXPECT_NE(w.error.find("65535"), std::string::npos);
    EXPECT_FALSE(fs::exists(file));
}

TEST(XlsWriter, AWorkbookPastSevenMegabytesKeepsEveryCell) {
    // Past the 109 allocation sectors the container's header lists itself.
    test_support::TempDir dir;
    Sheet s;
    for (int c = 0; c < 12; ++c) s.columns.push_back("C" + std::to_string(c));
    for (int r = 0; r < 50000; ++r) {
        std::vector<Cell> row;
        // Each cell gets its own number, r * 12 + c, so a lost or misplaced stretch of the file
        // would show as a wrong value.
        for (int c = 0; c < 12; ++c) row.push_back(expr::Value(r * 12 + c));
        s.rows.push_back(std::move(row));
    }
    const fs::path file = dir.path() / "Grande.XLS";
    ASSERT_TRUE(core::xls::write(file, s));
    // With the usual 512-byte sectors of 128 entries, 109 allocation sectors cover 109 * 128 * 512
    // = 7143424 bytes. The size required here, 7340032, lies above that, so the test cannot pass
    // with a file too small to need more of them.
    ASSERT_GT(fs::file_size(file), 7u * 1024 * 1024);
    // Reads just the size and two cells. Sheet row 50000 is r = 49999, so its last cell is 49999 *
    // 12 + 11 = 599999; row 25000 gives 24999 * 12 + 3 = 299991.
    const std::string got =
        run("/usr/bin/python3 -c \"import sys, xlrd; s = xlrd.open_workbook(sys.argv[1])"
            ".sheet_by_index(0); print(s.nrows, s.ncols, int(s.cell(50000, 11).value), "
            "int(s.cell(25000, 3).value))\" " +
            quoted(file) + " 2>&1");
    EXPECT_EQ(got, "50001 12 599999 299991\n");
}

TEST(XlsWriter, ATableBecomesASheetWithItsNamesWholeAndWithoutDeletedRows) {
    test_support::TempDir dir;
    ASSERT_TRUE(test_support::writeTable(
        dir.path() / "TMPCAMPOS.DBF",
        {{"CUENTAPRE", 'C', 5, 0}, {"NOMBRECOMP", 'C', 40, 0}, {"INTRORAZ", 'N', 17, 2}},
        {{expr::Value("00001"), expr::Value("Peña José"), num("12.5")},
         {expr::Value("00002"), expr::Value("BORRADO"), num("1")}}));
    {
        // Record 2 is BORRADO. The block closes the table before sheetFromTable() opens it.
        auto t = storage::Table::open(dir.path() / "TMPCAMPOS.DBF");
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->setDeleted(2, true));
    }
    // The field NOMBRECOMP is at the ten-character limit, so the caller supplies whole names by
    // position. Only two are given for three fields, and the third keeps its field name, INTRORAZ.
    auto ts =
        core::xls::sheetFromTable(dir.path() / "TMPCAMPOS.DBF", {"Cuentapre", "NombreCompleto"});
    ASSERT_TRUE(ts) << ts.error;
    const fs::path file = dir.path() / "DistribucionDineroRureRo.XLS";
    ASSERT_TRUE(core::xls::write(file, ts.sheet));
    const std::string got = readBack(file);
    for (const char* line : {"size=2x3", "cell 0,1 text NombreCompleto", "cell 0,2 text INTRORAZ",
                             "cell 1,1 text Peña José", "cell 1,2 number 12.5"})
        EXPECT_TRUE(hasLine(got, line)) << line << "\n" << got;

    EXPECT_FALSE(core::xls::sheetFromTable(dir.path() / "NOHAY.DBF"));
}

TEST(XlsWriter, SheetNameFollowsTheFile) {
    EXPECT_EQ(core::xls::sheetNameFor("/datos/INFORMEDECARTERA.XLS"), "INFORMEDECARTERA");
    // Characters that Excel does not allow in a sheet name are dropped, and the 40 letters of the
    // next check are cut to its limit of 31.
    EXPECT_EQ(core::xls::sheetNameFor("a[b]:c.XLS"), "abc");
    EXPECT_EQ(core::xls::sheetNameFor(std::string(40, 'x') + ".XLS"), std::string(31, 'x'));
}

// Tries soffice first; an empty result makes the conversion test skip itself rather than fail.
std::optional<fs::path> libreOffice() {
    for (const char* name : {"soffice", "libreoffice"})
        if (auto p = core::xls::findSpreadsheetProgram(std::nullopt, {name})) return p;
    return std::nullopt;
}

TEST(XlsWriter, LibreOfficeConvertsBothFormats) {
    auto office = libreOffice();
    if (!office)
        GTEST_SKIP() << "LibreOffice is not installed: the headless conversion of the written "
                        "spreadsheets was NOT checked";
    // Besides the spreadsheets, this folder takes the office program's own profile, so the run
    // does not share settings or a lock with an instance the user has open.
    test_support::TempDir dir;
    std::string files;
    for (Format f : {Format::Biff8, Format::Biff5}) {
        Sheet s;
        s.columns = {"Matricula", "NombreCompleto", "Monto", "Vence"};
        s.rows = {
            {expr::Value("00012"), expr::Value("Peña Núñez"), num("1500.5"), day(2026, 3, 1)}};
        s.headerBold = true;
        s.headerFill = core::xls::kYellow;
        // The stems must differ, since each output is named after its stem with .csv and one
        // conversion would overwrite the other.
        const fs::path file = dir.path() / (f == Format::Biff8 ? "Ocho.XLS" : "Cinco.XLS");
        ASSERT_TRUE(core::xls::write(file, s, f));
        files += " " + quoted(file);
    }
    // One conversion run for both files, bounded so that a stuck office
    // program fails the test instead of hanging it.
    run("timeout 100 " + quoted(*office) + " -env:UserInstallation=file://" +
        (dir.path() / "perfil").string() +
        " --headless --convert-to csv:\"Text - txt - csv (StarCalc)\":44,34,76 --outdir " +
        quoted(dir.path()) + files + " >/dev/null 2>&1");
    // The exit status of the conversion is not used; a run that failed or timed out shows here as
    // a missing csv.
    for (const char* stem : {"Ocho", "Cinco"}) {
        SCOPED_TRACE(stem);
        std::ifstream in(dir.path() / (std::string(stem) + ".csv"));
        ASSERT_TRUE(in) << "LibreOffice produced no conversion";
        std::stringstream got;
        got << in.rdbuf();
        EXPECT_NE(got.str().find("Matricula,NombreCompleto,Monto,Vence"), std::string::npos)
            << got.str();
        EXPECT_NE(got.str().find("Peña Núñez"), std::string::npos) << got.str();
        EXPECT_NE(got.str().find("1500.5"), std::string::npos) << got.str();
        EXPECT_NE(got.str().find("01/03/2026"), std::string::npos) << got.str();
    }
}

TEST(XlsOffer, StartsTheSpreadsheetProgramWithoutWaitingOrSaysWhyNot) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "Resumen.XLS";
    test_support::RecordingProcessRunner runner;
    auto r = core::xls::offerToSpreadsheet(runner, file, fs::path("/usr/bin/localc"));
    EXPECT_TRUE(r.started);
    ASSERT_EQ(runner.calls().size(), 1u);
    EXPECT_EQ(runner.calls()[0].program, fs::path("/usr/bin/localc"));
    EXPECT_EQ(runner.calls()[0].args, (std::vector<std::string>{file.string()}));
    EXPECT_EQ(runner.calls()[0].workingFolder, dir.path());
    EXPECT_FALSE(runner.calls()[0].wait);

    // The runner now reports a failed start without a text of its own; the message then names the
    // program by its file name, not its whole path.
    runner.setResult({false, -1, ""});
    r = core::xls::offerToSpreadsheet(runner, file, fs::path("/usr/bin/localc"));
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.error, "No se pudo iniciar localc.");

    // No program on the search path: nothing is started.
    EXPECT_FALSE(core::xls::findSpreadsheetProgram(dir.path().string()));
    fs::create_directories(dir.path() / "bin");
    { std::ofstream(dir.path() / "bin" / "gnumeric") << "#!/bin/sh\n"; }
    fs::permissions(dir.path() / "bin" / "gnumeric", fs::perms::owner_all);
    EXPECT_EQ(core::xls::findSpreadsheetProgram((dir.path() / "bin").string()),
              dir.path() / "bin" / "gnumeric");
}

TEST(XlsOffer, WhenNoProgramStartsTheErrorBoxSaysSoAndTheFileStays) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "SALDOSRENTASRURERO.XLS";
    { std::ofstream(file) << "x"; }
    test_support::RecordingProcessRunner runner;
    test_support::FakeDialogs dialogs;
    runner.setResult({false, -1, "no such file"});
    // The 9 is the line number that the error box shows; the runner's own text goes in as its
    // message.
    EXPECT_FALSE(core::xls::offerOrSay(runner, dialogs, file, 9, fs::path("/usr/bin/localc")));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Stop);
    EXPECT_EQ(dialogs.messages()[0].title, "Error");
    EXPECT_EQ(dialogs.messages()[0].text,
              core::xls::spreadsheetErrorText(core::xls::kNoInicia, 9, "no such file"));
    EXPECT_TRUE(fs::exists(file));

    // The same call with a successful start: clearing first makes the empty message list prove
    // that this call showed nothing.
    runner.setResult({true, 0, ""});
    dialogs.clear();
    EXPECT_TRUE(core::xls::offerOrSay(runner, dialogs, file, 9, fs::path("/usr/bin/localc")));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST(XlsOffer, ErrorBoxText) {
    // The padding before the numbers is part of the expected text.
    EXPECT_EQ(core::xls::spreadsheetErrorText(2, 9, "sin programa"),
              "Error Nº:          2 Linea:          9 Mensaje: sin programa\n"
              "No se tiene instalado EXCEL");
}

}  // namespace
