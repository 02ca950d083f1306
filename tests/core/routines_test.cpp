// The shared routines: STRZERO, Nit_DV, SIG_DOC, DBCIERRA, FORMATO_PY and the
// argument splitting that replaces the format runner's command line.
#include <gtest/gtest.h>

#include <fstream>

#include "core/dispatch.h"
#include "core/funciones.h"
#include "core/messages.h"
#include "core/ports/posix_process_runner.h"
#include "core_fixture.h"

using core_test::CoreEnv;
using test_support::FakeDialogs;

// Feeds the shared routines tables of inputs and compares the results, the messages shown and the
// programs started. Routines that may show a message get a FakeDialogs that records it, and
// FORMATO_PY and DBCIERRA work on a fresh CoreEnv, whose runner records calls. The
// PosixProcessRunner tests start real programs, with a temporary folder to work in. Each test
// builds its own objects, so none depends on the order in which they run.
TEST(Strzero, KeepsTheLastDigitsAfterZeroFilling) {
    struct Case {
        long long n;
        int width;
        const char* want;
    } cases[] = {{7, 2, "07"}, {2015, 2, "15"}, {123, 2, "23"}, {41, 6, "000041"}, {0, 3, "000"}};
    // A number too long for the width loses its leading digits without an error: 2015 at width 2
    // gives "15", while 41 at width 6 is filled to "000041".
    for (const auto& c : cases)
        EXPECT_EQ(core::STRZERO(c.n, c.width), c.want) << c.n << " width " << c.width;
    // The decimals are rounded away before filling, so 12.6 becomes 13; cutting them off would
    // give "0012".
    EXPECT_EQ(core::STRZERO(*expr::Decimal::parse("12.6"), 4), "0013");  // written without decimals
}

// The digits are weighted from the right by 3, 7, 13, 17, 19, 23, 29, 37, 41 and the sum is taken
// modulo 11. For 900123456 the sum is 586, the remainder 3 and the digit 11 - 3 = 8. Remainders 0
// and 1 are the digit themselves, as 900123455 (583) and 900123459 (595) show.
TEST(NitDv, PublishedWeights) {
    struct Case {
        long long nit;
        int digit;
    } cases[] = {{900123456, 8}, {900123455, 0}, {900123459, 1}, {900123451, 1}, {0, 0}};
    FakeDialogs dialogs;
    for (const auto& c : cases) {
        EXPECT_EQ(core::Nit_DV(c.nit), c.digit) << c.nit;
        // The same number as text gives the digit as a one-character text.
        auto asText = core::Nit_DV(expr::Value(std::to_string(c.nit)), dialogs);
        // The result has the kind of the argument: text for text, a number for a number. A caller
        // that stores the digit gets back the type it passed in.
        ASSERT_TRUE(asText && asText->isText());
        EXPECT_EQ(asText->text(), std::to_string(c.digit));
        auto asNumber = core::Nit_DV(expr::Value(static_cast<int64_t>(c.nit)), dialogs);
        ASSERT_TRUE(asNumber && asNumber->isNumber());
        EXPECT_EQ(asNumber->number(), expr::Decimal::fromInt(c.digit));
    }
    EXPECT_TRUE(dialogs.log().empty());
}

TEST(NitDv, TextIsTrimmedAndNonDigitsCountAsZero) {
    EXPECT_EQ(core::Nit_DV(std::string_view("  900123456 ")), "8");
    // Dots between the groups shift the digits: not the digit of 900123456.
    EXPECT_NE(core::Nit_DV(std::string_view("900.123.456")), "8");
    // Each dot becomes a 0 that keeps its place, so the leading 9 moves from weight 41 to weight
    // 47. The sum is then 660, which divides by 11 and gives 0 instead of 8.
    EXPECT_EQ(core::Nit_DV(std::string_view("900.123.456")),
              std::to_string(core::nitCheckDigit("90001230456")));
}

// A value that is neither text nor number gives an empty optional after the message, so callers
// must test the result before reading it.
TEST(NitDv, OtherKindsShowTheMessageAndGiveNoDigit) {
    FakeDialogs dialogs;
    EXPECT_FALSE(core::Nit_DV(expr::Value(true), dialogs).has_value());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "El valor de entrada NIT no se ha podido procesar.");
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Exclamation);
}

// The digits are raised within their own width and the prefix stays: "IC000099" plus 2 is
// "IC000101". With no room left the series starts again at 1, as "IC999999" becomes "IC000001".
// Trailing blanks are room to grow, so "IC9999  " becomes "IC10000 " and keeps its eight
// characters.
TEST(SigDoc, NextNumberOfTheSeries) {
    struct Case {
        const char* in;
        long long incr;
        const char* want;
    } cases[] = {
        {"IC000041", 1, "IC000042"},
        {"IC000099", 2, "IC000101"},
        {"IC999999", 1, "IC000001"},
        {"IC0041  ", 1, "IC0042  "},
        {"IC9999  ", 1, "IC10000 "},
        {"IC000041", 0, "IC000042"},
        {"", 1, "00000000"},
        {"   ", 1, "00000000"},
        {"ABCDEFGH", 1, "ABCDEFGH"},
        {"00000009", 1, "00000010"},
        {"99", 1, "01"},
        {"PZ000001", 1, "PZ000002"},
    };
    // An increment of 0 counts as 1, a blank number gives eight zeros, and a text without digits
    // comes back unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(core::SIG_DOC(c.in, c.incr), c.want) << "'" << c.in << "' + " << c.incr;
}

TEST(Valicod, CapitalLettersAndDigitsOnly) {
    struct Case {
        const char* code;
        bool ok;
    } cases[] = {{"RORAZ", true},  {"AVYTA", true},  {"12345", true},
                 {"", true},       {"RoRAZ", false}, {"RO AZ", false},
                 {"RO-AZ", false}, {"MAÑAN", false}, {"A.B", false}};
    for (const auto& c : cases) {
        // A new recorder for each code, so that the message counts below belong to that code
        // alone.
        FakeDialogs dialogs;
        EXPECT_EQ(core::VALICOD(c.code, dialogs), c.ok) << c.code;
        // The empty code passes silently; rejecting a blank field is not the work of VALICOD.
        if (c.ok) {
            EXPECT_TRUE(dialogs.log().empty());
        } else {
            ASSERT_EQ(dialogs.messages().size(), 1u) << c.code;
            EXPECT_EQ(dialogs.messages()[0].text,
                      "Código Inválido, caracteres especiales,signos de puntuación o la Ñ no son "
                      "permitidos");
            EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Stop);
            EXPECT_EQ(dialogs.messages()[0].title, "Rerirezar o Zedadeze");
        }
    }
}

// Runs of blanks count as one separator, and quotes are removed while keeping the blanks inside
// them. An empty pair of quotes still yields an empty argument, so later arguments keep their
// position. Shell characters are ordinary text.
TEST(SplitArguments, BlanksSeparateQuotesJoin) {
    struct Case {
        const char* text;
        std::vector<std::string> want;
    } cases[] = {
        {"", {}},
        {"  ", {}},
        {"01/02/2015 15/02/2015 \"ABCDE.pdf\"", {"01/02/2015", "15/02/2015", "ABCDE.pdf"}},
        {"a  b", {"a", "b"}},
        {"\"con blanco.pdf\" x", {"con blanco.pdf", "x"}},
        {"\"\"", {""}},
        {"; rm -rf / $(x)", {";", "rm", "-rf", "/", "$(x)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(core::splitArguments(c.text), c.want) << c.text;
}

TEST(FormatoPy, StartsTheRunnerFromTheRootWithAnArgumentVector) {
    CoreEnv env;
    EXPECT_EQ(core::FORMATO_PY(env.ctx, "veldrobanco_ic", "01/02/2015 15/02/2015 \"AB 12.pdf\""),
              0);
    ASSERT_EQ(env.runner.calls().size(), 1u);
    const auto& call = env.runner.calls()[0];
    EXPECT_EQ(call.program.filename(), "pelnaco.exe");
    EXPECT_EQ(call.program.parent_path(), env.root.root());
    // The order is fixed: format name, "ejecutar", the root with a closing slash, the data folder
    // name, then the split arguments. "AB 12.pdf" has to arrive as one entry without its quotes.
    std::vector<std::string> want{"veldrobanco_ic", "ejecutar",   env.root.root().string() + "/",
                                  "DATOS",          "01/02/2015", "15/02/2015",
                                  "AB 12.pdf"};
    EXPECT_EQ(call.args, want);
    EXPECT_TRUE(std::filesystem::equivalent(call.workingFolder, env.root.root()));
    // The runner is started without waiting, so the 0 returned above says nothing about how the
    // format ended.
    EXPECT_FALSE(call.wait);
    EXPECT_TRUE(env.dialogs.log().empty());
}

// The last parameter selects the other program name and shows the argument vector joined by
// blanks; the runner is still called once.
TEST(FormatoPy, DebugShowsTheArgumentsAndStartsTheDebugBuild) {
    CoreEnv env;
    core::FORMATO_PY(env.ctx, "veldrobanco_ic", "X", true);
    ASSERT_EQ(env.runner.calls().size(), 1u);
    EXPECT_EQ(env.runner.calls()[0].program.filename(), "pelnaco_debug.exe");
    ASSERT_EQ(env.dialogs.messages().size(), 1u);
    EXPECT_EQ(env.dialogs.messages()[0].text,
              "veldrobanco_ic ejecutar " + env.root.root().string() + "/ DATOS X");
}

// The start is reported as failed, yet the result stays 0 and no message appears, so a caller
// cannot learn of the failure from either.
TEST(FormatoPy, AFailingRunnerGoesUnnoticed) {
    CoreEnv env;
    env.runner.setResult({false, -1, "not found"});
    EXPECT_EQ(core::FORMATO_PY(env.ctx, "f", ""), 0);
    EXPECT_TRUE(env.dialogs.log().empty());
}

TEST(PosixProcessRunner, PassesEveryArgumentAsIsWithoutAShell) {
    const auto built = test_support::builtProgramRoot();
    auto standin = core::findInFolder(built, "pelnaco.exe");
    if (!standin) GTEST_SKIP() << "the format runner stand-in is not built";
    test_support::TempDir tmp;
    std::filesystem::copy_file(*standin, tmp / "pelnaco.exe");
    std::filesystem::create_directory(tmp / "work dir");
    core::PosixProcessRunner runner;
    // A shell would split, expand or strip several of these; they must reach the program
    // unchanged.
    std::vector<std::string> args{"fmt", "ejecutar", "a b", "$(touch x)", "\"q\"", ";"};
    // Waiting is needed here, since the log is read straight afterwards.
    auto r = runner.run(tmp / "pelnaco.exe", args, tmp / "work dir", true);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exitCode, 0);
    std::ifstream log(tmp / "pelnaco.log");
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    // Tabs separate the logged arguments, which shows that "a b" arrived as one. The last field
    // confirms the working folder, whose name also holds a blank.
    EXPECT_EQ(line, "pelnaco.exe\tfmt\tejecutar\ta b\t$(touch x)\t\"q\"\t;\tcwd=" +
                        (tmp / "work dir").string());
    // Had a shell expanded $(touch x), the file would lie in the working folder.
    EXPECT_FALSE(std::filesystem::exists(tmp / "work dir" / "x"));
}

TEST(PosixProcessRunner, ReportsAProgramThatCannotStartAndExitStatus) {
    core::PosixProcessRunner runner;
    test_support::TempDir tmp;
    auto missing = runner.run(tmp / "nothing.exe", {}, tmp.path(), true);
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.error.empty());
    // A program that runs and ends with status 1 still counts as started; the two results must be
    // looked at separately.
    auto failing = runner.run("/bin/false", {}, tmp.path(), true);
    EXPECT_TRUE(failing.started);
    EXPECT_EQ(failing.exitCode, 1);
}

TEST(Dbcierra, ClosesByAliasOrSlotAndKeepsTheCurrentTable) {
    CoreEnv env;
    storage::Layout l{{"CODIGO", 'C', 5, 0}};
    ASSERT_TRUE(test_support::writeTable(env.data() / "UNO.DBF", l, {}));
    ASSERT_TRUE(test_support::writeTable(env.data() / "DOS.DBF", l, {}));
    ASSERT_TRUE(env.workspace.open(env.data() / "UNO.DBF"));
    ASSERT_TRUE(env.workspace.open(env.data() / "DOS.DBF"));
    // DOS was opened last, so UNO is selected explicitly; the check after closing DOS then shows
    // that the selection survived. Aliases are found in either letter case.
    ASSERT_TRUE(env.workspace.select("uno"));
    EXPECT_TRUE(core::DBCIERRA(env.workspace, "dos"));
    EXPECT_FALSE(env.workspace.isOpen("DOS"));
    EXPECT_EQ(env.workspace.current(), "UNO");
    EXPECT_TRUE(core::DBCIERRA(env.workspace, "NOABIERTA"));  // nothing to close
    // Here the table is named by slot number: 1 is UNO, the first one opened. Closing the current
    // table leaves no current alias.
    EXPECT_TRUE(core::DBCIERRA(env.workspace, 1));
    EXPECT_EQ(env.workspace.openCount(), 0u);
    EXPECT_EQ(env.workspace.current(), "");
}
