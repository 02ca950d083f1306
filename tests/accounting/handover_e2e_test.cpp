// The hand-over end to end: rows staged by the system, the real accounting
// stand-in started as FALMIR.EXE from a temporary program root, its month
// files read back, the staging tables emptied or kept.
#include <gtest/gtest.h>

#include "accounting_fixture.h"
#include "core/ports/posix_process_runner.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"

namespace accounting_test {
namespace {

using billing::HandOverOutcome;
using billing::HandOverSite;
using billing::Movimiento;
using billing::PaymentKind;
using test_support::FakeDialogs;

// Runs the hand-over against a real child process: the base fixture supplies the staging tables
// and the session, and this one adds the program and the files it keeps.
class HandOverE2E : public AccountingFolder {
protected:
    // The base part must run first, because it sets the session entries for the root and the data
    // folder from which context() is built.
    void SetUp() override {
        AccountingFolder::SetUp();
        const fs::path program = m_root / "FALMIR.EXE";
        // Overwriting lets SetUp run again in the same root, as freshStagingTables does.
        fs::copy_file(ACCOUNTING_STANDIN, program, fs::copy_options::overwrite_existing);
        // Adds the owner's rights to those the copy already has; without the execute right a POSIX
        // system would not start it.
        fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
        ASSERT_TRUE(billing::setUpAccountingFiles(m_runner, context()));
    }

    // Month files lie in the same data folder as the staging tables. rowsOf records a failure for
    // a missing table, so expecting an empty month also demands that its file exists.
    std::vector<Row> month(const std::string& name) const { return rows(name); }

    core::PosixProcessRunner m_runner;
};

TEST_F(HandOverE2E, SetUpCreatesTheProgramsFilesWithEveryMonthOnLine) {
    for (const char* t : {"QXMAE", "QXMAEPRE", "QXBANCO", "QXDIR", "QXINTPRE"})
        EXPECT_TRUE(storage::findFile(m_data, t)) << t;
    // The first, a middle and the last month stand for the year.
    for (const char* mm : {"01", "06", "12"}) {
        EXPECT_TRUE(billing::monthOnline(m_data, billing::AccountingBuild::Win, mm)) << mm;
        EXPECT_TRUE(storage::findFile(m_data, std::string("TRAPRE") + mm + ".DBF")) << mm;
    }
    // The account lookup's needs: code, name, description, the bank mark and
    // summary codes ending in a point.
    bool summary = false, bank = false;
    // The two marks are gathered over the rows, so one summary code and one bank account are
    // enough, while the name is demanded of each row.
    for (const Row& r : rows("QXMAE")) {
        summary = summary || r.text("codigo").back() == '.';
        bank = bank || r.text("aplica") == "B";
        EXPECT_FALSE(r.text("nombre").empty());
    }
    EXPECT_TRUE(summary);
    EXPECT_TRUE(bank);
    EXPECT_FALSE(rows("QXMAEPRE").empty());

    // The DOS form of the month files.
    test_support::TempDir dos;
    // A separate folder keeps the month files already set up in the data folder from satisfying
    // the DOS check.
    core::ProcessResult r =
        m_runner.run(m_root / "FALMIR.EXE", {"SETUP", dos.path().string(), "DOS"}, m_root, true);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    EXPECT_TRUE(billing::monthOnline(dos.path(), billing::AccountingBuild::Dos, "05"));
    // The same folder must fail the Win check, which shows that the two forms are told apart.
    EXPECT_FALSE(billing::monthOnline(dos.path(), billing::AccountingBuild::Win, "05"));
}

TEST_F(HandOverE2E, BillingIsPostedIntoItsMonthAndTheStagingTablesAreEmptied) {
    billing::Tercero t{"A0001", "TIENDA", "ANA", "RUIZ", "CALLE 1", "555", "", "900123456"};
    ASSERT_TRUE(*billing::addThirdParty(m_data, t));
    // True here because working date and clock are both in 2026; the past-year test below covers
    // the other answer.
    ASSERT_TRUE(billing::siteRunsProgram(HandOverSite::Billing, m_session));
    FakeDialogs dialogs;
    ASSERT_TRUE(billing::checkMonthOnline(dialogs, m_data, context().program.build, "05"));
    auto staging = begin();
    ASSERT_TRUE(staging);
    // Three codes with two instalments each make six charges, and each charge is staged as two
    // rows.
    for (const char* codcon : {"RORAZ", "AVYTA", "BOMBE"})
        for (int cuota = 1; cuota <= 2; ++cuota)
            ASSERT_TRUE(staging->stageCharge(charge(codcon, "1500.50", cuota)));

    EXPECT_EQ(staging->handOver(m_runner, dialogs, "05"), HandOverOutcome::Posted);
    // A successful hand-over is silent: neither a message nor a question may appear.
    EXPECT_TRUE(dialogs.log().empty());
    EXPECT_TRUE(rows("ICTRACON").empty());
    EXPECT_TRUE(rows("ICDIR").empty());

    std::vector<Row> posted = month("TRACON05.DBF");
    // 3 codes x 2 instalments x 2 rows = 12.
    ASSERT_EQ(posted.size(), 12u);
    EXPECT_EQ(posted.front().text("hora2"), "00000002");
    // The number grows by one per row, so the twelfth row carries 2 + 11 = 13.
    EXPECT_EQ(posted.back().text("hora2"), "00000013");
    // The two rows of a charge mirror each other: codigo takes 1500.50 and conta_cont takes
    // -1500.50, so the pair sums to zero.
    EXPECT_EQ(posted[0].text("codigo"), "1305");
    EXPECT_EQ(posted[0].number("monto"), dec("1500.50"));
    EXPECT_EQ(posted[1].text("codigo"), "4105");
    EXPECT_EQ(posted[1].number("monto"), dec("-1500.50"));
    // The charge carries this value with blanks on both sides. Row::text trims the right end
    // alone, so the match shows that the leading blanks were dropped on the way.
    EXPECT_EQ(posted[1].text("nit"), "900123456-7");
    // The fixture sets the due month to 5 + cuota, so the first instalment falls in June.
    EXPECT_EQ(posted[1].date("vence"), ymd(2026, 6, 30));
    EXPECT_TRUE(month("TRACON04.DBF").empty());
    // The person added at the start has left ICDIR and arrived here as a single row.
    EXPECT_EQ(rows("QXDIR").size(), 1u);
}

TEST_F(HandOverE2E, RefusedRunKeepsTheStagedRowsAndTellsWhy) {
    Movimiento unbalanced = paymentLine();
    // The sound line balances as 1000 + 120 interest - 50 discount = 1070 in cash; with 1000 the
    // cash is 70 short.
    unbalanced.monto_ban = dec("1000");  // the cash leg misses the interest
    auto staging = begin();
    ASSERT_TRUE(staging);
    FakeDialogs dialogs;
    // Staging accepts the unbalanced line; the refusal comes at the hand-over.
    ASSERT_TRUE(staging->stagePayment({unbalanced}, PaymentKind::Payment, dialogs));

    EXPECT_EQ(staging->handOver(m_runner, dialogs, "05"), HandOverOutcome::Failed);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const FakeDialogs::Entry shown = dialogs.messages()[0];
    EXPECT_EQ(shown.icon, core::Icon::Stop);
    // rfind with position 0 tests the start of the text, so the message must open with this
    // sentence; the voucher and the reason may follow anywhere.
    EXPECT_EQ(shown.text.rfind("Falló la integración con contabilidad del mes 05.", 0), 0u)
        << shown.text;
    EXPECT_NE(shown.text.find("IN IC000050"), std::string::npos) << shown.text;
    EXPECT_NE(shown.text.find("no cuadra"), std::string::npos) << shown.text;
    // The rows of the three staging tables are still there in full, ready for another attempt.
    EXPECT_EQ(rows("ICTRACON").size(), 4u);
    EXPECT_EQ(rows("ICTRABAN").size(), 1u);
    EXPECT_EQ(rows("ICTRAPRE").size(), 4u);
    // None of the three month files may hold part of the refused voucher.
    EXPECT_TRUE(month("TRACON05.DBF").empty());
    EXPECT_TRUE(month("TRAPRE05.DBF").empty());
    EXPECT_TRUE(month("TRABAN05.DBF").empty());
}

TEST_F(HandOverE2E, MonthTakenOffLineAfterTheTestFailsTheRunAndKeepsTheRows) {
    auto staging = begin();
    ASSERT_TRUE(staging);
    ASSERT_TRUE(staging->stageCharge(charge("RORAZ", "100", 1)));
    // The file goes after SetUp made it and the charge was staged, so the missing month is first
    // met during the hand-over itself.
    fs::remove(m_data / "TRACON05.DBF");
    FakeDialogs dialogs;
    EXPECT_EQ(staging->handOver(m_runner, dialogs, "05"), HandOverOutcome::Failed);
    ASSERT_EQ(dialogs.messageTexts().size(), 1u);
    EXPECT_NE(dialogs.messageTexts()[0].find("Mes 05 inexistente o no está en línea."),
              std::string::npos);
    EXPECT_EQ(rows("ICTRACON").size(), 2u);
}

TEST_F(HandOverE2E, PastYearBillingRowsGoWithTheNextPaymentPosting) {
    // Just the working date moves to 2025; the session's clock stays in 2026, and that difference
    // makes the site skip the program.
    m_session.setWorkingDate(ymd(2025, 11, 20));
    ASSERT_FALSE(billing::siteRunsProgram(HandOverSite::Billing, m_session));
    {
        auto billingPosting = begin();
        ASSERT_TRUE(billingPosting);
        ASSERT_TRUE(billingPosting->stageCharge(charge("RORAZ", "700", 1)));
    }  // not handed over: the rows stay staged
    // One charge, two rows, which must outlive the Staging object that wrote them.
    EXPECT_EQ(rows("ICTRACON").size(), 2u);

    m_session.setWorkingDate(ymd(2026, 5, 14));
    ASSERT_TRUE(billing::siteRunsProgram(HandOverSite::PaymentPosting, m_session));
    // Beginning a new posting must not clear the rows left by the earlier one; the counts below
    // depend on that.
    auto payment = begin();
    ASSERT_TRUE(payment);
    FakeDialogs dialogs;
    ASSERT_TRUE(payment->stagePayment({paymentLine()}, PaymentKind::Payment, dialogs));
    EXPECT_EQ(payment->handOver(m_runner, dialogs, "05"), HandOverOutcome::Posted);
    EXPECT_TRUE(dialogs.log().empty());

    std::vector<Row> con = month("TRACON05.DBF");
    // Two rows from the old charge plus four from the payment: a pair for the capital and a pair
    // for the interest.
    ASSERT_EQ(con.size(), 6u);
    EXPECT_EQ(con[0].text("comproba"), "IC000031");  // the billing's pair first
    EXPECT_EQ(con[2].text("comproba"), "IC000050");
    EXPECT_EQ(month("TRAPRE05.DBF").size(), 4u);  // capital and interest pairs
    ASSERT_EQ(month("TRABAN05.DBF").size(), 1u);
    // The day comes from the payment's date, 14 May.
    EXPECT_EQ(month("TRABAN05.DBF")[0].text("dia"), "14");
    for (const char* t : {"ICTRACON", "ICTRAPRE", "ICTRABAN", "ICDIR"})
        EXPECT_TRUE(rows(t).empty()) << t;
}

TEST_F(HandOverE2E, ReintegrationOfAMonthReachesTheMonthFile) {
    auto staging = begin();
    ASSERT_TRUE(staging);
    ASSERT_TRUE(staging->stageReintegration({paymentLine(), paymentLine()}));
    FakeDialogs dialogs;
    EXPECT_EQ(staging->handOver(m_runner, dialogs, "05"), HandOverOutcome::Posted);
    // Two lines give two rows each here, whereas a line staged as a payment with interest gives
    // four.
    EXPECT_EQ(month("TRACON05.DBF").size(), 4u);
    EXPECT_TRUE(month("TRAPRE05.DBF").empty());
    EXPECT_TRUE(rows("ICTRACON").empty());
}

TEST_F(HandOverE2E, ReversalTakesTheVoucherOutOfTheMonth) {
    {
        auto staging = begin();
        ASSERT_TRUE(staging);
        ASSERT_TRUE(staging->stageCharge(charge("RORAZ", "100", 1)));
        // A second voucher in the same month shows that the reversal takes out the named one and
        // leaves its neighbour.
        billing::StagedCharge other = charge("AVYTA", "40", 1);
        other.comproba = "IC000032";
        ASSERT_TRUE(staging->stageCharge(other));
        FakeDialogs dialogs;
        ASSERT_EQ(staging->handOver(m_runner, dialogs, "05"), HandOverOutcome::Posted);
    }
    // The reversal does not wait; the command it gives is replayed here and
    // waited for, so that the month can be read back.
    test_support::RecordingProcessRunner recorder;
    ASSERT_TRUE(
        billing::startReversal(recorder, context(), "05", "NC", "IC000031", ymd(2026, 5, 14)));
    ASSERT_EQ(recorder.calls().size(), 1u);
    const auto& call = recorder.calls()[0];
    // The last argument asks the runner to wait; reading the month before the program ends could
    // still show the old rows.
    core::ProcessResult r = m_runner.run(call.program, call.args, call.workingFolder, true);
    EXPECT_EQ(r.exitCode, 0) << r.error;
    std::vector<Row> left = month("TRACON05.DBF");
    // Four rows were posted, two per voucher, so the pair of IC000032 remains.
    ASSERT_EQ(left.size(), 2u);
    for (const Row& row : left) EXPECT_EQ(row.text("comproba"), "IC000032");

    // A voucher that is not in the month.
    r = m_runner.run(call.program, {"ICREVER", m_data.string(), "05", "NCIC000099", "14/05/2026"},
                     m_root, true);
    EXPECT_NE(r.exitCode, 0);
    // The argument joins the type NC and the voucher number; the error must name the number that
    // was not found.
    EXPECT_NE(r.error.find("IC000099"), std::string::npos) << r.error;
}

TEST_F(HandOverE2E, ProgramRefusesMalformedCommandLines) {
    const fs::path program = m_root / "FALMIR.EXE";
    // Each line spoils one thing: no command, no month, month 13, a missing folder, a date not
    // written as day/month/year, and an unknown command.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"ICINTRACON", m_data.string()},
        {"ICINTRACON", m_data.string(), "13"},
        {"ICINTRACON", (m_root / "no such folder").string(), "05"},
        {"ICREVER", m_data.string(), "05", "NCIC000031", "2026-05-14"},
        {"OTRO", m_data.string(), "05"},
    };
    for (const auto& args : lines) {
        // The empty case is tested first, since args[0] on an empty vector is undefined.
        SCOPED_TRACE(args.empty() ? std::string("<none>") : args[0] + " " + args.back());
        core::ProcessResult r = m_runner.run(program, args, m_root, true);
        // Separates a program that ran and refused from one that never started, which could also
        // give a nonzero code.
        ASSERT_TRUE(r.started);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_FALSE(r.error.empty());
    }
}

TEST_F(HandOverE2E, NoProgramInTheRootStartsNothingAndKeepsTheRows) {
    // SetUp needed the program to create the month files, so it is removed only now.
    fs::remove(m_root / "FALMIR.EXE");
    auto staging = begin();
    ASSERT_TRUE(staging);
    ASSERT_TRUE(staging->stageCharge(charge("RORAZ", "100", 1)));
    // The recorder stands in for the real runner to show that no start was even attempted.
    test_support::RecordingProcessRunner recorder;
    FakeDialogs dialogs;
    // A missing program is an outcome of its own, apart from Failed, and it shows the user no
    // message.
    EXPECT_EQ(staging->handOver(recorder, dialogs, "05"), HandOverOutcome::NoProgram);
    EXPECT_TRUE(recorder.calls().empty());
    EXPECT_TRUE(dialogs.log().empty());
    EXPECT_EQ(rows("ICTRACON").size(), 2u);
    EXPECT_TRUE(month("TRACON05.DBF").empty());
}

}  // namespace
}  // namespace accounting_test
