// The system side of the hand-over: build, month test, site rules, the rows
// each site stages, the directory of persons and the run of the program (with
// a recording runner; the real program runs in handover_e2e_test.cpp).
#include <gtest/gtest.h>

#include "accounting_fixture.h"
#include "storage/transaction.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"

namespace accounting_test {
namespace {

using billing::AccountingBuild;
using billing::HandOverOutcome;
using billing::HandOverSite;
using billing::Movimiento;
using billing::PaymentKind;
using test_support::FakeDialogs;
using test_support::RecordingProcessRunner;

// Adds nothing to AccountingFolder. The separate name groups the tests of program detection, month
// test and site rules, and googletest builds a new fixture object for each of them.
class AccountingProgramTest : public AccountingFolder {};

// Detection compares whole file names without regard to case. FALMIR.EXE wins over YQ.EXE when
// both exist, a name that merely contains it does not count, and with no match the build is Dos
// and there is nothing to start.
TEST_F(AccountingProgramTest, BuildFollowsTheProgramFileInTheRoot) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        AccountingBuild build;
        std::string executable;  // file name started, empty: none
    } cases[] = {
        {"none", {}, AccountingBuild::Dos, ""},
        {"falmir", {"FALMIR.EXE"}, AccountingBuild::Win, "FALMIR.EXE"},
        {"falmir lower case", {"falmir.exe"}, AccountingBuild::Win, "falmir.exe"},
        {"yq only", {"Yq.Exe"}, AccountingBuild::Win, "Yq.Exe"},
        {"both: falmir first", {"YQ.EXE", "FALMIR.EXE"}, AccountingBuild::Win, "FALMIR.EXE"},
        {"other names only", {"FALMIR.EXE.BAK", "XFALMIR.EXE"}, AccountingBuild::Dos, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own root. In a shared one the falmir.exe of an earlier case would
        // still be there and win in the "yq only" case.
        test_support::TempDir root;
        // The content is irrelevant, detection goes by the name. The stream is a temporary, so the
        // file is closed before detection looks at the folder.
        for (const auto& f : c.files) std::ofstream(root / f) << "x";
        billing::AccountingProgram p = billing::detectAccountingProgram(root.path());
        EXPECT_EQ(p.build, c.build);
        EXPECT_EQ(p.buildName(), c.build == AccountingBuild::Win ? "WIN" : "DOS");
        // The program found keeps the spelling it has on disk: "Yq.Exe" is reported as such, not
        // in capitals. An absent executable is turned into an empty string so that it compares
        // with the "none" cases.
        EXPECT_EQ(p.executable ? p.executable->filename().string() : std::string(), c.executable);
    }
}

// The month is online when the month file of the given build exists and the month is a two-digit
// text. Each build has its own file, so 05 is online for Win only and 07 for Dos only.
TEST_F(AccountingProgramTest, MonthTestLooksForTheMonthFileOfTheBuild) {
    std::ofstream(m_data / "TRACON05.DBF") << "x";
    // Written in lower case on purpose: the Dos case for 07 expects QXTRACON.07 and must find this
    // file.
    std::ofstream(m_data / "qxtracon.07") << "x";
    // A decoy. Pasting the month "5" into the name would find this file, yet the case below
    // expects false, because a month of one digit is refused before the disk can decide.
    std::ofstream(m_data / "TRACON5.DBF") << "x";
    struct Case {
        AccountingBuild build;
        const char* mm;
        bool online;
    } cases[] = {
        {AccountingBuild::Win, "05", true},  {AccountingBuild::Win, "07", false},
        {AccountingBuild::Dos, "07", true},  {AccountingBuild::Dos, "05", false},
        {AccountingBuild::Win, "5", false},  {AccountingBuild::Win, "13", false},
        {AccountingBuild::Win, "00", false}, {AccountingBuild::Win, "../05", false},
        {AccountingBuild::Win, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mm));
        // New dialogs for each case, so the count of one message further down belongs to this case
        // alone.
        FakeDialogs dialogs;
        EXPECT_EQ(billing::checkMonthOnline(dialogs, m_data, c.build, c.mm), c.online);
        if (c.online) {
            EXPECT_TRUE(dialogs.log().empty());
        } else {
            // An assertion and not an expectation, since the lines below read element 0 and must
            // not run on an empty list.
            ASSERT_EQ(dialogs.messages().size(), 1u);
            EXPECT_EQ(dialogs.messages()[0].text,
                      "Mes " + std::string(c.mm) + " inexistente o no está en línea.");
            EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Stop);
            EXPECT_EQ(dialogs.messages()[0].title, "Rerirezar o Zedadeze");
        }
    }
    // Win puts the month before the extension and Dos uses it as the extension, so the same month
    // gives TRACON11.DBF or QXTRACON.11.
    EXPECT_EQ(billing::monthFileName(AccountingBuild::Win, "11"), "TRACON11.DBF");
    EXPECT_EQ(billing::monthFileName(AccountingBuild::Dos, "11"), "QXTRACON.11");
    // The month text is padded to two digits, the form the month test asks for: March gives "03",
    // not "3".
    EXPECT_EQ(billing::monthText(ymd(2026, 3, 9)), "03");
}

// Billing tests the month only in the Win build and runs the program only in the current year.
// Reversal also runs only in the current year, but skips the month test just for Win in another
// year. Corrections do neither in the case shown, while payment posting and reintegration do both
// even with a working date of another year.
TEST_F(AccountingProgramTest, SitesTestTheMonthAndRunTheProgramAsTheirRulesSay) {
    struct Case {
        HandOverSite site;
        AccountingBuild build;
        bool currentYear;
        bool testsMonth, runs;
    } cases[] = {
        {HandOverSite::Billing, AccountingBuild::Win, true, true, true},
        {HandOverSite::Billing, AccountingBuild::Dos, true, false, true},
        {HandOverSite::Billing, AccountingBuild::Win, false, true, false},
        {HandOverSite::Corrections, AccountingBuild::Dos, false, false, false},
        {HandOverSite::Reversal, AccountingBuild::Win, true, true, true},
        {HandOverSite::Reversal, AccountingBuild::Win, false, false, false},
        {HandOverSite::Reversal, AccountingBuild::Dos, false, true, false},
        {HandOverSite::PaymentPosting, AccountingBuild::Dos, false, true, true},
        {HandOverSite::Reintegration, AccountingBuild::Win, false, true, true},
    };
    for (const Case& c : cases) {
        // The cases have no name, so the trace shows the index, got from the distance between the
        // element and the start of the array.
        SCOPED_TRACE(static_cast<int>(&c - cases));
        // The site rules read the year from the session. A working date in 2026 counts as the
        // current year, and the last day of 2025 is already another year.
        m_session.setWorkingDate(c.currentYear ? ymd(2026, 2, 1) : ymd(2025, 12, 31));
        EXPECT_EQ(billing::siteTestsMonth(c.site, c.build, m_session), c.testsMonth);
        EXPECT_EQ(billing::siteRunsProgram(c.site, m_session), c.runs);
    }
}

// Groups the tests of the rows that charges, payments and reintegrations leave in the staging
// tables, without adding anything to AccountingFolder.
class StagingTest : public AccountingFolder {};

// Three charges by two instalments give six calls, and each call stages a pair of rows: the
// receivable and its counterpart. The row counter starts at 2, so the twelve rows carry 2 to 13.
TEST_F(StagingTest, ThreeChargesInTwoInstalmentsStageTwelveRowsNumberedTwoToThirteen) {
    placeProgram("FALMIR.EXE");
    auto staging = begin();
    ASSERT_TRUE(staging);
    for (const char* codcon : {"RORAZ", "AVYTA", "BOMBE"})
        for (int cuota = 1; cuota <= 2; ++cuota)
            ASSERT_TRUE(staging->stageCharge(charge(codcon, "1500.00", cuota)));
    EXPECT_EQ(staging->rowsStaged(), 12);

    std::vector<Row> r = rows("ICTRACON");
    ASSERT_EQ(r.size(), 12u);
    for (size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(i);
        // The number is the index plus 2, filled with zeros to eight characters: index 0 gives
        // 00000002 and index 11 gives 00000013.
        std::string expected = std::to_string(i + 2);
        expected.insert(0, 8 - expected.size(), '0');
        EXPECT_EQ(r[i].text("hora2"), expected);
        // Rows come in pairs: an even index is account 1305 with 1500, the odd one after it is
        // account 4105 with -1500. Each pair therefore adds up to zero.
        const bool receivable = i % 2 == 0;
        EXPECT_EQ(r[i].text("codigo"), receivable ? "1305" : "4105");
        EXPECT_EQ(r[i].number("monto"), receivable ? dec("1500") : dec("-1500"));
        EXPECT_EQ(r[i].text("tipo_comp"), "NC");
        EXPECT_EQ(r[i].text("tipo"), "FC");
        EXPECT_EQ(r[i].text("tipo_oper"), "FC");
        EXPECT_EQ(r[i].text("comproba"), "IC000031");
        EXPECT_EQ(r[i].text("numero"), "IC000017");
        EXPECT_EQ(r[i].text("cta_dir"), "A0001");
        EXPECT_EQ(r[i].text("nit"), "900123456-7");
        // Charges carry this shorter text as origin in the Win build, payment rows the longer one
        // checked in the payment test.
        EXPECT_EQ(r[i].text("origen"), "Rerirezar o Zed.");
        EXPECT_EQ(r[i].date("fecha_com"), ymd(2026, 5, 14));
        EXPECT_EQ(r[i].date("fec_fac"), ymd(2026, 5, 14));
        // Half the index is the number of the charge, and its remainder by 2 is the instalment.
        // Rows 0 and 1 fall due on 30 June, rows 2 and 3 on 30 July, rows 4 and 5 on 30 June
        // again.
        EXPECT_EQ(r[i].date("vence"), ymd(2026, 6 + static_cast<int>(i / 2) % 2, 30));
        EXPECT_EQ(r[i].text("cod_prd"), "1101");
        EXPECT_EQ(r[i].text("cod_prc"), "1102");
        EXPECT_EQ(r[i].text("hora"), "10:15:00");
        EXPECT_EQ(r[i].text("impr"), "N");
        EXPECT_EQ(r[i].text("tipo_cta"), "I");
        EXPECT_EQ(r[i].text("forma_pre"), "D");
        EXPECT_EQ(r[i].text("cta_natu"), "I");
    }
    // The first and last concept show that the rows keep the order of the calls.
    EXPECT_EQ(r[0].text("codcon"), "RORAZ");
    EXPECT_EQ(r[11].text("codcon"), "BOMBE");
}

// The counter belongs to one Staging object. It has to grow past three digits within a posting and
// restart at 2 in the next one, even though the rows of the first are still in the table.
TEST_F(StagingTest, RowCounterGoesPast999AndStartsAnewWithTheNextPosting) {
    {
        auto staging = begin();
        ASSERT_TRUE(staging);
        // Begun after the staging and committed while the staging still lives, so the thousand
        // rows go in as part of one transaction.
        auto posting = storage::Transaction::begin(m_data);  // as a billing posts
        ASSERT_TRUE(posting.isOk());
        for (int i = 0; i < 500; ++i) ASSERT_TRUE(staging->stageCharge(charge("RORAZ", "1", 1)));
        ASSERT_TRUE(posting->commit());
    }
    {
        auto staging = begin();
        ASSERT_TRUE(staging);
        ASSERT_TRUE(staging->stageCharge(charge("RORAZ", "1", 1)));
    }
    std::vector<Row> r = rows("ICTRACON");
    // 500 charges of two rows make 1000, and the single charge of the second posting adds 2.
    // Nothing was handed over, so the second begin leaves the earlier rows in place.
    ASSERT_EQ(r.size(), 1002u);
    EXPECT_EQ(r[997].text("hora2"), "00000999");
    EXPECT_EQ(r[998].text("hora2"), "00001000");  // the 999th row
    EXPECT_EQ(r[999].text("hora2"), "00001001");
    // First row of the second posting: index 1000, but number 2 again.
    EXPECT_EQ(r[1000].text("hora2"), "00000002");
    EXPECT_EQ(r[1001].text("hora2"), "00000003");
}

// Makes the first write fail, then the second and so on, until a charge goes through because it
// needs fewer writes than the failing one. By then each write of a charge has failed once. The
// limit of 40 only keeps the loop from running on if no charge ever succeeds.
TEST_F(StagingTest, AChargeIsStagedAsAWholePairOrNotAtAll) {
    bool succeeded = false;
    for (int nth = 1; nth <= 40 && !succeeded; ++nth) {
        SCOPED_TRACE(nth);
        // Rows of an earlier round would spoil the count of 0 or 2 below.
        freshStagingTables();
        auto staging = begin();
        ASSERT_TRUE(staging);
        // Set after begin, so that only the writes of stageCharge are counted and the opening of
        // the staging cannot take the failure.
        storage::failNthWriteForTesting(nth);
        succeeded = staging->stageCharge(charge("RORAZ", "100", 1)).isOk();
        // Zero switches the failure off again before the table is read and the next round prepares
        // its tables.
        storage::failNthWriteForTesting(0);
        EXPECT_EQ(rows("ICTRACON").size(), succeeded ? 2u : 0u);
        // The counter is taken back together with the rows. Otherwise the next charge would leave
        // a gap in the numbering.
        EXPECT_EQ(staging->rowsStaged(), succeeded ? 2 : 0);
    }
    // Without this the test would also pass if stageCharge failed in all 40 rounds.
    EXPECT_TRUE(succeeded);
}

// No program file is placed, so the build is Dos and the origin is the value of the settings, here
// "7", instead of the text a Win build writes.
TEST_F(StagingTest, DosBuildMarksTheRowsWithTheOriginOfTheSettings) {
    auto staging = begin();
    ASSERT_TRUE(staging);
    ASSERT_TRUE(staging->stageCharge(charge("RORAZ", "10", 1)));
    // Account, amount and voucher are enough for a payment line. The amounts and codes left empty
    // just mean that their rows are not staged.
    Movimiento m;
    m.codigo = "1305";
    m.monto = dec("-10");
    m.comproba = "IC000040";
    FakeDialogs dialogs;
    ASSERT_TRUE(staging->stagePayment({m}, PaymentKind::Payment, dialogs));
    // Reads the charge pair and the payment row alike, so both ways of staging must take the same
    // origin.
    for (const Row& r : rows("ICTRACON")) EXPECT_EQ(r.text("origen"), "7");
}

// The establishment's key decides whether a row is added. The value returned tells which it was:
// true for a new row, false for one already there, and both are successes.
TEST_F(StagingTest, SecondBillingOfTheSameEstablishmentAddsNoSecondDirectoryRow) {
    make("QXDIR.DBF", qxdirLayout());
    // The spaces after the first name and before the last number are deliberate. The row must hold
    // "JUAN PEDRO PEREZ" with single spaces and "800100200" without leading ones.
    billing::Tercero t{"A001",          "TIENDA LA ESQUINA", "JUAN PEDRO   ", "PEREZ",
                       "CALLE 1 # 2-3", "5551234",           "5554321",       "  800100200"};
    auto first = billing::addThirdParty(m_data, t);
    ASSERT_TRUE(first.isOk()) << first.status().message();
    EXPECT_TRUE(*first);
    t.nombre_est = "OTRO NOMBRE";
    // The trailing space must not make a new key: "A001 " has to match the stored "A001".
    t.matricula = "A001 ";
    auto second = billing::addThirdParty(m_data, t);
    ASSERT_TRUE(second.isOk());
    EXPECT_FALSE(*second);

    std::vector<Row> r = rows("QXDIR");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text("clave"), "A001");
    // Still the first name. A second call for a known key does not update the row with OTRO
    // NOMBRE.
    EXPECT_EQ(r[0].text("nombre"), "TIENDA LA ESQUINA");
    EXPECT_EQ(r[0].text("observa"), "JUAN PEDRO PEREZ");
    EXPECT_EQ(r[0].text("direc1"), "CALLE 1 # 2-3");
    EXPECT_EQ(r[0].text("tlf1"), "5551234");
    EXPECT_EQ(r[0].text("tlf2"), "5554321");
    EXPECT_EQ(r[0].text("direc4"), "800100200");
    // This and the next two columns are constants of the staging, none of the values passed in
    // Tercero contains them.
    EXPECT_EQ(r[0].text("regimen"), "S");
    EXPECT_EQ(r[0].text("agenrete"), "N");
    EXPECT_EQ(r[0].text("autorete"), "N");

    // A missing directory table is reported as NotFound and not created on the way.
    fs::remove(m_data / "QXDIR.DBF");
    auto missing = billing::addThirdParty(m_data, t);
    EXPECT_EQ(missing.status().code(), storage::Code::NotFound);
}

// A payment line with every leg: the plain one paid into account 1110 with a
// bank document number, a due date, an interest budget and the hour.
Movimiento fullLine() {
    // The plain line brings the invoice, the receivable of -1000, the interest of 120 and the
    // discount of 50 that the expected rows below show.
    Movimiento m = paymentLine();
    // Becomes fecha_com of the ICTRACON rows, and day, month and year of the bank row.
    m.emision = ymd(2026, 5, 3);
    m.codigo_ban = "1110";
    m.numero_ban = "CH-99";
    m.vence = ymd(2026, 3, 31);
    // Only the first two codes are set. The first one, IP1, turns up as cod_prd of the interest
    // row in place of the line's own 1101.
    m.interestBudget = {"IP1", "IP2", "", "", "", ""};
    m.hora = "09:00:00";
    return m;
}

// One full line yields four rows in ICTRACON (bank, receivable, interest, discount), one in
// ICTRABAN and two pairs in ICTRAPRE, one for the capital and one for the interest.
TEST_F(StagingTest, PaymentLineStagesBankReceivableInterestDiscountAndBudgetRows) {
    // Maps the interest account 4110 to the budget codes 1103 and 1104. The interest pair in
    // ICTRAPRE takes its accounts from here, and without both codes the line would bring a message
    // instead.
    ASSERT_TRUE(test_support::writeTable(m_data / "QXINTPRE.DBF", qxintpreLayout(),
                                         {{"4110", "1103", "1104"}}));
    placeProgram("FALMIR.EXE");
    auto staging = begin();
    ASSERT_TRUE(staging);
    FakeDialogs dialogs;
    ASSERT_TRUE(staging->stagePayment({fullLine()}, PaymentKind::Payment, dialogs));
    EXPECT_TRUE(dialogs.log().empty());

    std::vector<Row> con = rows("ICTRACON");
    ASSERT_EQ(con.size(), 4u);
    // Only the bank row carries the bank's document number, the other three the invoice. The bank
    // amount is derived: 1000 plus 120 of interest less 50 of discount gives 1070.
    struct Expect {
        const char* codigo;
        const char* monto;
        const char* tipo;
        const char* numero;
        const char* detalle;
        const char* cod_prd;
    } expect[] = {
        {"1110", "1070", "FE", "CH-99", "Efectivo", "1101"},
        {"1305", "-1000", "CA", "IC000017", "Pago Impuesto", "1101"},
        {"4110", "-120", "IN", "IC000017", "Interés Pago Impuesto", "IP1"},
        {"5305", "50", "DE", "IC000017", "Descuento Pago Impuesto", "1101"},
    };
    Decimal sum;
    for (size_t i = 0; i < con.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(con[i].text("codigo"), expect[i].codigo);
        EXPECT_EQ(con[i].number("monto"), dec(expect[i].monto));
        EXPECT_EQ(con[i].text("tipo"), expect[i].tipo);
        EXPECT_EQ(con[i].text("numero"), expect[i].numero);
        EXPECT_EQ(con[i].text("detalle"), expect[i].detalle);
        EXPECT_EQ(con[i].text("cod_prd"), expect[i].cod_prd);
        EXPECT_EQ(con[i].text("tipo_comp"), "IN");
        EXPECT_EQ(con[i].text("comproba"), "IC000050");
        EXPECT_EQ(con[i].text("origen"), "Rerirezar o Zedadeze");
        // Payment rows are not numbered, unlike those of a charge, which run from 00000002.
        EXPECT_EQ(con[i].text("hora2"), "");
        EXPECT_EQ(con[i].text("nit"), "");
        EXPECT_EQ(con[i].date("fecha_com"), ymd(2026, 5, 3));
        sum += con[i].number("monto");
    }
    // 1070 - 1000 - 120 + 50 is zero: the rows of a line must balance.
    EXPECT_TRUE(sum.isZero());

    std::vector<Row> ban = rows("ICTRABAN");
    ASSERT_EQ(ban.size(), 1u);
    EXPECT_EQ(ban[0].text("codigo"), "1110");
    EXPECT_EQ(ban[0].number("monto"), dec("1070"));
    EXPECT_EQ(ban[0].text("tipo"), "FE");
    EXPECT_EQ(ban[0].text("numero"), "CH-99");
    // The date is split into three text columns, with day and month padded to two digits.
    EXPECT_EQ(ban[0].text("dia"), "03");
    EXPECT_EQ(ban[0].text("mes"), "05");
    EXPECT_EQ(ban[0].text("ano"), "2026");

    std::vector<Row> pre = rows("ICTRAPRE");
    // Capital pair first, then the interest pair. Within a pair the second row repeats the amount
    // with the opposite sign.
    ASSERT_EQ(pre.size(), 4u);
    EXPECT_EQ(pre[0].text("codigo"), "1101");
    EXPECT_EQ(pre[0].number("monto"), dec("950"));  // |(|-1000| - |50|)|
    EXPECT_EQ(pre[1].text("codigo"), "1102");
    EXPECT_EQ(pre[1].number("monto"), dec("-950"));
    EXPECT_EQ(pre[2].text("codigo"), "1103");
    EXPECT_EQ(pre[2].number("monto"), dec("120"));
    EXPECT_EQ(pre[2].text("tipo"), "IN");
    EXPECT_EQ(pre[2].text("detalle"), "Interés Pago Impuesto");
    EXPECT_EQ(pre[3].text("codigo"), "1104");
    EXPECT_EQ(pre[3].number("monto"), dec("-120"));
    EXPECT_EQ(pre[3].text("cod_prd"), "1101");  // the line's own budget codes
}

// Shows which legs each kind of line may have. Prescription and annulment are vouchers of type NC
// and stage no budget rows even when the line has the codes. The prescription also leaves out its
// interest, though the line carries 120.
TEST_F(StagingTest, PaymentPatternsByKindOfLine) {
    struct Case {
        const char* name;
        PaymentKind kind;
        // Which legs of fullLine stay in. What is false gets cleared before staging.
        bool interest, discount, bank, budget;
        std::vector<std::string> con;  // codigo of each ICTRACON row, in order
        size_t pre, ban;
        std::string tipoComp;
    } cases[] = {
        {"receivable only", PaymentKind::Payment, false, false, false, false, {"1305"}, 0, 0, "IN"},
        {"receivable with budget",
         PaymentKind::Payment,
         false,
         false,
         false,
         true,
         {"1305"},
         2,
         0,
         "IN"},
        {"prescription",
         PaymentKind::Prescription,
         true,
         true,
         false,
         true,
         {"1305", "5305"},
         0,
         0,
         "NC"},
        {"annulment",
         PaymentKind::Annulment,
         false,
         true,
         false,
         true,
         {"1305", "5305"},
         0,
         0,
         "NC"},
        {"bank and interest",
         PaymentKind::Payment,
         true,
         false,
         true,
         false,
         {"1110", "1305", "4110"},
         0,
         1,
         "IN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStagingTables();
        Movimiento m = fullLine();
        // Each leg hangs on one field: a zero interest or discount, an empty bank account or an
        // empty cod_prc is enough to drop its rows. Clearing cod_prc alone removes both budget
        // rows of the capital pair, not just one.
        if (!c.interest) m.interes = {};
        if (!c.discount) m.de = {};
        if (!c.bank) m.codigo_ban.clear();
        if (!c.budget) m.budget.cod_prc.clear();
        auto staging = begin();
        ASSERT_TRUE(staging);
        FakeDialogs dialogs;
        ASSERT_TRUE(staging->stagePayment({m}, c.kind, dialogs));
        std::vector<std::string> codes;
        for (const Row& r : rows("ICTRACON")) {
            codes.push_back(r.text("codigo"));
            EXPECT_EQ(r.text("tipo_comp"), c.tipoComp);
        }
        // Comparing the whole list checks order as well as presence: bank, receivable, interest,
        // discount.
        EXPECT_EQ(codes, c.con);
        EXPECT_EQ(rows("ICTRAPRE").size(), c.pre);
        EXPECT_EQ(rows("ICTRABAN").size(), c.ban);
    }
}

// An incomplete entry counts as none: with the second code blank no interest row goes to ICTRAPRE,
// not even the half that has a code. The staging itself still succeeds.
TEST_F(StagingTest, InterestAccountWithoutBudgetCodesIsToldOncePerLineAndLeftOut) {
    ASSERT_TRUE(test_support::writeTable(m_data / "QXINTPRE.DBF", qxintpreLayout(),
                                         {{"4110", "1103", ""}}));
    auto staging = begin();
    ASSERT_TRUE(staging);
    // Another receivable account but the same interest account 4110. Two messages are expected, so
    // the warning goes by line and not by interest account.
    Movimiento second = fullLine();
    second.codigo = "1310";
    FakeDialogs dialogs;
    ASSERT_TRUE(staging->stagePayment({fullLine(), second}, PaymentKind::Payment, dialogs));
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0].text,
              "No existe tabla de integración para la cuenta de interés 4110");
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Stop);
    std::vector<Row> pre = rows("ICTRAPRE");
    ASSERT_EQ(pre.size(), 4u);  // the capital pairs only
    for (const Row& r : pre) EXPECT_NE(r.text("tipo"), "IN");
}

// Lines are sorted by account before they are staged, and the sort is stable. An empty invoice
// number is replaced by 00000001.
TEST_F(StagingTest, PaymentLinesGoInOrderOfAccountAndAnEmptyInvoiceBecomesTheFirst) {
    Movimiento a = fullLine(), b = fullLine(), c = fullLine();
    // Without interest, discount and bank each line leaves a single ICTRACON row, so a row's
    // position shows its line's position.
    for (Movimiento* m : {&a, &b, &c}) {
        m->interes = {};
        m->de = {};
        m->codigo_ban.clear();
    }
    a.codigo = "1310";
    b.codigo = "1305";
    b.numero = "";
    c.codigo = "1310";
    // a and c share account 1310, and only the voucher tells them apart afterwards.
    c.comproba = "IC000051";
    auto staging = begin();
    ASSERT_TRUE(staging);
    FakeDialogs dialogs;
    ASSERT_TRUE(staging->stagePayment({a, b, c}, PaymentKind::Payment, dialogs));
    std::vector<Row> con = rows("ICTRACON");
    ASSERT_EQ(con.size(), 3u);
    EXPECT_EQ(con[0].text("codigo"), "1305");
    EXPECT_EQ(con[0].text("numero"), "00000001");
    EXPECT_EQ(con[1].text("comproba"), "IC000050");  // equal accounts keep their order
    EXPECT_EQ(con[2].text("comproba"), "IC000051");
}

// Reintegration sorts by account, takes equal lines once and writes to ICTRACON alone.
TEST_F(StagingTest, ReintegrationTakesEqualReceiptRowsOnceAndStagesNoBankOrBudgetRows) {
    Movimiento withEverything = fullLine();
    Movimiento interestOnly = fullLine();
    // 1300 sorts before 1305, so this line comes first although it is passed second.
    interestOnly.codigo = "1300";
    // With no amount, discount or bank account only the interest leg is left, and no receivable
    // row of zero may appear.
    interestOnly.monto = {};
    interestOnly.de = {};
    interestOnly.codigo_ban.clear();
    interestOnly.numero = "";
    auto staging = begin();
    ASSERT_TRUE(staging);
    // The same line is passed twice. Taken twice, it would add four more rows to the five expected
    // below.
    ASSERT_TRUE(staging->stageReintegration({withEverything, interestOnly, withEverything}));

    std::vector<Row> con = rows("ICTRACON");
    std::vector<std::string> codes;
    for (const Row& r : con) codes.push_back(r.text("codigo"));
    // The first 4110 is the interest-only line, the other four are the legs of the full line in
    // their usual order.
    EXPECT_EQ(codes, (std::vector<std::string>{"4110", "1110", "1305", "4110", "5305"}));
    EXPECT_EQ(con[0].text("numero"), "00000001");
    EXPECT_EQ(con[0].number("monto"), dec("-120"));
    EXPECT_EQ(con[1].text("numero"), "CH-99");
    EXPECT_EQ(con[2].number("monto"), dec("-1000"));
    EXPECT_EQ(con[4].number("monto"), dec("50"));
    for (const Row& r : con) EXPECT_EQ(r.text("tipo_comp"), "IN");
    // The full line has a bank account and budget codes, so these tables would not be empty if it
    // were staged as a payment.
    EXPECT_TRUE(rows("ICTRABAN").empty());
    EXPECT_TRUE(rows("ICTRAPRE").empty());
}

// Rows are chosen by type IN and by the month and year of EMISION. A3 drops out for its type, A4
// for its year and A5 because it is dated one day after the end of May, while A2 on the 31st still
// counts.
TEST_F(StagingTest, ReceiptRowsOfAMonthAreTheIncomeReceiptsIssuedInItInTheWorkingYear) {
    Layout trakel = {{"APU_DIR", 'C', 5, 0}, {"EMISION", 'D', 8, 0}, {"TIPO_COMP", 'C', 2, 0},
                     {"CODIGO", 'C', 20, 0}, {"MONTO", 'N', 17, 2},  {"COMPROBA", 'C', 8, 0},
                     {"PRDOPAGO", 'N', 4, 0}};
    ASSERT_TRUE(test_support::writeTable(
        m_data / "ICTRAKEL.DBF", trakel,
        {
            {"A1", ymd(2026, 5, 2), "IN", "1305", dec("-10"), "IC1", 2024},
            {"A2", ymd(2026, 5, 31), "IN", "1305", dec("-20"), "IC2", 2026},
            {"A3", ymd(2026, 5, 9), "NC", "1305", dec("-30"), "IC3", 2026},
            {"A4", ymd(2025, 5, 9), "IN", "1305", dec("-40"), "IC4", 2025},
            {"A5", ymd(2026, 6, 1), "IN", "1305", dec("-50"), "IC5", 2026},
        }));
    auto r = billing::receiptRowsOfMonth(m_data, 2026, "05");
    ASSERT_TRUE(r.isOk()) << r.status().message();
    // A1 is among the two although its PRDOPAGO is 2024: the year that matters is the one of
    // issue.
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].apu_dir, "A1");
    EXPECT_EQ((*r)[1].apu_dir, "A2");
    EXPECT_EQ((*r)[1].monto, dec("-20"));
}

// Groups the tests of handing rows to the program: how it is started, what happens to the rows
// afterwards, and who holds the staging tables.
class HandOverTest : public AccountingFolder {};

TEST_F(HandOverTest, StartsTheProgramWithTheDataFolderAsOneArgumentAndWaits) {
    placeProgram("FALMIR.EXE");
    auto staging = begin();
    ASSERT_TRUE(staging);
    ASSERT_TRUE(staging->stageCharge(charge("RORAZ", "100", 1)));
    // Records the call instead of starting a process. With no result set it reports success, which
    // is why the outcome below is Posted.
    RecordingProcessRunner runner;
    FakeDialogs dialogs;
    EXPECT_EQ(staging->handOver(runner, dialogs, "05"), HandOverOutcome::Posted);
    ASSERT_EQ(runner.calls().size(), 1u);
    const auto& call = runner.calls()[0];
    EXPECT_EQ(call.program, m_root / "FALMIR.EXE");
    // The data folder is one element of the list, so a path with spaces stays a single argument.
    EXPECT_EQ(call.args, (std::vector<std::string>{"ICINTRACON", m_data.string(), "05"}));
    // Joining an empty name leaves a trailing separator on the root. Path comparison takes that
    // into account, so plain m_root would not be equal.
    EXPECT_EQ(call.workingFolder, m_root / "");
    EXPECT_TRUE(call.wait);
    EXPECT_TRUE(dialogs.log().empty());
    // Success means that the program has taken the rows, so handOver empties them. Left in place
    // they would be posted again by the next hand-over.
    EXPECT_TRUE(rows("ICTRACON").empty());
}

TEST_F(HandOverTest, YqIsStartedWhenFalmirIsAbsent) {
    placeProgram("YQ.EXE");
    auto staging = begin();
    ASSERT_TRUE(staging);
    RecordingProcessRunner runner;
    FakeDialogs dialogs;
    // No charge was staged here, and the program is started all the same.
    EXPECT_EQ(staging->handOver(runner, dialogs, "12"), HandOverOutcome::Posted);
    ASSERT_EQ(runner.calls().size(), 1u);
    EXPECT_EQ(runner.calls()[0].program.filename(), "YQ.EXE");
}

// Whatever goes wrong, the rows stay staged. A missing program is no failure and shows no message,
// the other cases show one with the text the program left, without its final line break, or with
// the exit code when it left none.
TEST_F(HandOverTest, FailedOrMissingProgramKeepsTheStagedRows) {
    struct Case {
        const char* name;
        bool program;
        core::ProcessResult result;
        HandOverOutcome outcome;
        std::string detail;  // of the failure message; empty: no message
    } cases[] = {
        {"no program", false, {}, HandOverOutcome::NoProgram, ""},
        {"fails with a reason",
         true,
         {true, 3, "El comprobante NC IC000031 no cuadra.\n"},
         HandOverOutcome::Failed,
         "El comprobante NC IC000031 no cuadra."},
        {"fails silently",
         true,
         {true, 2, ""},
         HandOverOutcome::Failed,
         "El programa de contabilidad terminó con el código 2."},
        {"killed",
         true,
         {true, -1, ""},
         HandOverOutcome::Failed,
         "El programa de contabilidad terminó con el código -1."},
        {"cannot start",
         true,
         {false, -1, "permiso denegado"},
         HandOverOutcome::Failed,
         "permiso denegado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case placed, so that the "no program" case does not depend on
        // its position. Removing a file that is not there is no error.
        fs::remove(m_root / "FALMIR.EXE");
        if (c.program) placeProgram("FALMIR.EXE");
        auto staging = begin();
        ASSERT_TRUE(staging);
        ASSERT_TRUE(staging->stageCharge(charge("RORAZ", "100", 1)));
        RecordingProcessRunner runner;
        runner.setResult(c.result);
        FakeDialogs dialogs;
        EXPECT_EQ(staging->handOver(runner, dialogs, "05"), c.outcome);
        EXPECT_EQ(runner.calls().size(), c.program ? 1u : 0u);
        if (c.detail.empty()) {
            EXPECT_TRUE(dialogs.log().empty());
        } else {
            ASSERT_EQ(dialogs.messages().size(), 1u);
            EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Stop);
            EXPECT_EQ(dialogs.messages()[0].text, billing::handOverFailedMessage("05", c.detail));
        }
        // The staging holds the folder lock as long as it lives, so the begin below would be
        // refused without this.
        staging.reset();
        // They wait for the next posting's hand-over.
        auto next = begin();
        ASSERT_TRUE(next);
        EXPECT_EQ(rows("ICTRACON").size(), 2u);
        // Leaves no rows for the next case, which would otherwise count four instead of two.
        ASSERT_TRUE(next->empty());
    }
    EXPECT_EQ(billing::handOverFailedMessage("05", "x"),
              "Falló la integración con contabilidad del mes 05.\nx\n"
              "Los movimientos quedan pendientes de integrar; el movimiento quedó grabado.");
}

// The month becomes an argument of the program, so it is checked first. A text that is no month
// ends in Failed with the message of the month test, and the runner is not called.
TEST_F(HandOverTest, BadMonthStartsNothing) {
    placeProgram("FALMIR.EXE");
    auto staging = begin();
    ASSERT_TRUE(staging);
    RecordingProcessRunner runner;
    FakeDialogs dialogs;
    EXPECT_EQ(staging->handOver(runner, dialogs, "5 ; rm"), HandOverOutcome::Failed);
    EXPECT_TRUE(runner.calls().empty());
    ASSERT_EQ(dialogs.messageTexts().size(), 1u);
    EXPECT_EQ(dialogs.messageTexts()[0], "Mes 5 ; rm inexistente o no está en línea.");
}

TEST_F(HandOverTest, EmptyingMarksEveryStagingTableDeleted) {
    {
        // The ICDIR row is put in by hand so that the table has something to empty. The block
        // closes the table before the staging begins.
        auto icdir = storage::Table::open(m_data / "ICDIR.DBF");
        ASSERT_TRUE(icdir.isOk());
        storage::Record r = (*icdir)->blank();
        r[0] = Value("A0001");
        ASSERT_TRUE((*icdir)->append(r).isOk());
    }
    ASSERT_EQ(rows("ICDIR").size(), 1u);
    auto staging = begin();
    ASSERT_TRUE(staging);
    ASSERT_TRUE(staging->stageCharge(charge("RORAZ", "100", 1)));
    FakeDialogs dialogs;
    ASSERT_TRUE(staging->stagePayment({fullLine()}, PaymentKind::Payment, dialogs));
    ASSERT_TRUE(staging->empty());
    for (const char* t : {"ICTRACON", "ICTRAPRE", "ICTRABAN", "ICDIR"})
        EXPECT_TRUE(rows(t).empty()) << t;
    auto path = storage::findFile(m_data, "ICTRACON");
    auto table = storage::Table::open(*path);
    ASSERT_TRUE(table.isOk());
    // The row count of the table includes rows marked as deleted, while the rows helper leaves
    // them out. That is how both checks can hold at once.
    EXPECT_GT(*(*table)->count(), 0u);  // marked, not compacted
}

// The program took the rows and their emptying was cut off (a failed write
// here; a kill or a power cut leaves the same): no success, every row kept,
// and the next posting empties them before it stages its own, so that they
// are not posted a second time. A posting that rolls back brings them back,
// and the next one empties them again.
TEST_F(HandOverTest, EmptyingThatFailsHalfwayIsNoSuccessAndTheNextPostingEmptiesTheRows) {
    placeProgram("FALMIR.EXE");
    {
        auto staging = begin();
        ASSERT_TRUE(staging);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(staging->stageCharge(charge("RORAZ", "100", 1)));
        RecordingProcessRunner runner;
        FakeDialogs dialogs;
        // Counted from here, after the charges are staged, so the third write of the hand-over
        // itself fails, in the middle of the emptying.
        storage::failNthWriteForTesting(3);
        HandOverOutcome outcome = staging->handOver(runner, dialogs, "05");
        storage::failNthWriteForTesting(0);
        EXPECT_EQ(outcome, HandOverOutcome::Failed);
        // The program did run, so Failed here does not mean that nothing was posted. The message
        // names the tables that could not be emptied.
        EXPECT_EQ(runner.calls().size(), 1u);
        ASSERT_EQ(dialogs.messageTexts().size(), 1u);
        EXPECT_NE(dialogs.messageTexts()[0].find("No se pudieron vaciar las tablas de integración"),
                  std::string::npos);
    }
    ASSERT_EQ(rows("ICTRACON").size(), 6u);
    {
        // Lock first, then the transaction, then the staging, which takes over the lock. The
        // emptying done by begin thus falls inside the transaction and can be undone with it.
        auto held = storage::FolderLock::acquire(m_data);
        ASSERT_TRUE(held.isOk());
        auto tx = storage::Transaction::begin(m_data);
        ASSERT_TRUE(tx.isOk());
        auto staging = billing::Staging::begin(context(), std::move(held).value());
        ASSERT_TRUE(staging.isOk());
        EXPECT_TRUE(rows("ICTRACON").empty());
        // Undoes the emptying of begin, and the six rows are back. The need to empty them must
        // come back too, as the next posting relies on it.
        tx->rollback();
    }
    EXPECT_EQ(rows("ICTRACON").size(), 6u);
    // A posting that commits the emptying and hands nothing over (a billing
    // of another year): its rows wait for the next hand-over, also once the
    // staging table is compacted and they take the emptied rows' numbers.
    {
        auto held = storage::FolderLock::acquire(m_data);
        ASSERT_TRUE(held.isOk());
        auto tx = storage::Transaction::begin(m_data);
        ASSERT_TRUE(tx.isOk());
        auto staging = billing::Staging::begin(context(), std::move(held).value());
        ASSERT_TRUE(staging.isOk());
        ASSERT_TRUE((*staging)->stageCharge(charge("RORAZ", "70", 1)));
        // Makes two things permanent together: the six old rows are emptied and the two new ones
        // are staged.
        ASSERT_TRUE(tx->commit().isOk());
    }
    {
        auto path = storage::findFile(m_data, "ICTRACON");
        ASSERT_TRUE(path);
        auto t = storage::Table::open(*path, {storage::OpenMode::Exclusive, 0});
        ASSERT_TRUE(t.isOk());
        // Compacting drops the marked rows, so the two new ones move up to the first record
        // numbers. A mark that remembered only record numbers would now hit the wrong rows. The
        // exclusive opening needs the earlier staging to be gone, hence the blocks.
        ASSERT_TRUE((*t)->pack().isOk());
    }
    EXPECT_EQ(rows("ICTRACON").size(), 2u);
    // The staging is a temporary and gives up its lock at the end of the statement. Beginning must
    // leave the two waiting rows alone.
    ASSERT_TRUE(begin());
    ASSERT_EQ(rows("ICTRACON").size(), 2u);
    ASSERT_TRUE(begin()->empty());
    auto staging = begin();
    ASSERT_TRUE(staging);
    EXPECT_TRUE(rows("ICTRACON").empty());
    ASSERT_TRUE(staging->stageCharge(charge("RORAZ", "50", 1)));
    EXPECT_EQ(rows("ICTRACON").size(), 2u);
    RecordingProcessRunner runner;
    FakeDialogs dialogs;
    EXPECT_EQ(staging->handOver(runner, dialogs, "05"), HandOverOutcome::Posted);
    EXPECT_TRUE(rows("ICTRACON").empty());
    // Once emptied, the hand-over leaves no mark: the next posting keeps
    // what it finds staged.
    staging.reset();
    // The reset above has to come first: the right side is evaluated before the old object goes,
    // and begin would meet its own lock.
    staging = begin();
    ASSERT_TRUE(staging);
    ASSERT_TRUE(staging->stageCharge(charge("RORAZ", "50", 1)));
    staging.reset();
    ASSERT_TRUE(begin());
    EXPECT_EQ(rows("ICTRACON").size(), 2u);
}

// The lock is taken by begin and given back when the object is destroyed. A second begin does not
// wait, it returns Locked.
TEST_F(HandOverTest, OnePostingAtATimeHoldsTheStagingTables) {
    auto first = begin();
    ASSERT_TRUE(first);
    auto second = billing::Staging::begin(context());
    EXPECT_EQ(second.status().code(), storage::Code::Locked);
    first.reset();
    EXPECT_TRUE(billing::Staging::begin(context()).isOk());

    // A lock the posting already holds (drawn for its numbering) is taken over.
    {
        auto held = storage::FolderLock::acquire(m_data);
        ASSERT_TRUE(held.isOk());
        // The lock is moved in, so from here on it lives as long as the adopted staging and not as
        // long as held.
        auto adopted = billing::Staging::begin(context(), std::move(held).value());
        ASSERT_TRUE(adopted.isOk());
        // Shows that the lock taken over still keeps others out, just like one that begin draws
        // itself.
        EXPECT_EQ(billing::Staging::begin(context()).status().code(), storage::Code::Locked);
    }
    EXPECT_TRUE(billing::Staging::begin(context()).isOk());
}

// Reversal goes straight to the runner without staging rows. It returns false when there is no
// program to start, and does not wait for one that it has started.
TEST_F(HandOverTest, ReversalStartsTheProgramWithoutWaiting) {
    RecordingProcessRunner runner;
    EXPECT_FALSE(
        billing::startReversal(runner, context(), "05", "NC", "IC000031", ymd(2026, 5, 14)));
    EXPECT_TRUE(runner.calls().empty());
    placeProgram("FALMIR.EXE");
    EXPECT_TRUE(
        billing::startReversal(runner, context(), "05", "NC", "IC000031", ymd(2026, 5, 14)));
    ASSERT_EQ(runner.calls().size(), 1u);
    // Type and voucher are joined into one argument, NC and IC000031 giving NCIC000031, and the
    // date goes as day/month/year.
    EXPECT_EQ(runner.calls()[0].args, (std::vector<std::string>{"ICREVER", m_data.string(), "05",
                                                                "NCIC000031", "14/05/2026"}));
    EXPECT_FALSE(runner.calls()[0].wait);
}

}  // namespace
}  // namespace accounting_test
