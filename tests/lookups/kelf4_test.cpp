// The registration-code box and its check for each host, with hosts of the
// test's own standing for the billing, corrections and general billing
// screens, and the register's search dialog.
#include <gtest/gtest.h>

#include "core/lookups/kelf4.h"
#include "core/lookups/search_dialog.h"
#include "core/lookups/text_match.h"
#include "core/text.h"
#include "lookup_fixture.h"
#include "test_support/fake_dialogs.h"

using namespace core::lookups;
using lookups_test::DataFolder;
using lookups_test::est;
using test_support::FakeDialogs;

namespace {

// Follows a code from the box through leave(), which applies the check its host asks for. For
// billing, the code is looked up in ICMAE, the last year in ICTRAKEL is compared with the host's
// year, ICCONLIQ is emptied, llenargrid() refills it, and the rounded sums reach showTotals() and
// the session. Set the host's year and activities before leave(), since they are read during that
// call. The other checks do less, and the search dialog uses a box of its own to position a
// register.
const std::string kWarning2021 =
    "                       Advertencia!!!                    \n"
    "La Ultima Liquidacion del Establecimiento fue el 2021";

// The code is stored as given, so a test can mix padded and unpadded forms of the same one.
lookups_test::Row mov(std::string apuDir, int year) {
    return {{"apu_dir", apuDir}, {"prdopago", expr::Value(year)}};
}

lookups_test::Row liq(const char* base, const char* ingresos, const char* otros = "0",
                      const char* deduc = "0", const char* gravable = "0") {
    // Amounts are passed as text and parsed to decimals, so 100.5 never goes through binary
    // floating point. The parse result is dereferenced unchecked, so each argument must be a valid
    // number.
    auto d = [](const char* s) { return expr::Value(*expr::Decimal::parse(s)); };
    return {{"baseimpues", d(base)},
            {"ingresosbr", d(ingresos)},
            {"otrosingre", d(otros)},
            {"deduccione", d(deduc)},
            {"basegravab", d(gravable)}};
}

// Stands for the billing and corrections screens: records what the box gave
// it; its llenargrid writes the activity rows it was given.
class TestHost : public Kelf4Host {
public:
    TestHost(Kelf4Check check, const DataFolder& f) : m_check(check), m_folder(f) {}
    Kelf4Check check() const override { return m_check; }
    int yearToLiquidate() const override { return year; }
    void fillPage1(const Establecimiento& e) override { page1 = e; }
    void setCuotas(int n) override { cuotas = n; }
    void llenargrid() override {
        // Counts calls, not rows, so a test can tell a load without activities from no load at
        // all.
        ++llenadas;
        auto t = storage::Table::open(m_folder.path() / "ICCONLIQ.DBF");
        ASSERT_TRUE(t.isOk());
        for (const auto& r : activities) {
            // Starting from a blank record lets an activity name just the fields it needs; the
            // rest keep their blank values.
            storage::Record rec = (*t)->blank();
            for (const auto& [k, v] : r) rec[static_cast<size_t>((*t)->fieldIndex(k))] = v;
            ASSERT_TRUE((*t)->append(rec).isOk());
        }
    }
    void showTotals(const Kelf4Totals& t) override { totals = t; }

    int year = 0;
    std::vector<lookups_test::Row> activities;
    // The empty optionals and the -1 below mean "never called", which a default of zero could not
    // show.
    std::optional<Establecimiento> page1;
    int cuotas = -1;
    int llenadas = 0;
    std::optional<Kelf4Totals> totals;

private:
    Kelf4Check m_check;
    // Held by reference: the folder belongs to the fixture and must outlive the host.
    const DataFolder& m_folder;
};

class Kelf4Test : public ::testing::Test {
protected:
    void SetUp() override {
        // AB1 combines the special values: zero instalments and exempt. IN001 is inactive but has
        // movements, and AC000 is active without any, so the warning and the refusal can be tested
        // separately.
        auto a = est("AB1", "TIENDA");
        a["cuotas"] = expr::Value(0);
        a["exento"] = true;
        auto inactive = est("IN001");
        inactive["activo"] = false;
        f.table("ICMAE", {est("AB001"), a, inactive, est("AC000")});
        // The last year of AB1 is 2021, which needs the padded "AB1  " row to count. The 2030 row
        // belongs to AB10 and must not match by prefix.
        f.table("ICTRAKEL",
                {mov("AB1", 2020), mov("AB1  ", 2021), mov("AB10", 2030), mov("IN001", 2021)});
        f.table("ICCONLIQ", {liq("99", "99")});  // rows of another establishment
        // -3 rounds the taxable base to thousands, while 0 rounds the other totals to whole units.
        s.set("g_liqredondeo", -3);
        s.set("g_redondeo", 0);
    }
    // Reads the table from disk again at each call, so it sees what the box and the host have
    // written so far.
    std::vector<storage::Record> liqRows() {
        return test_support::readRows(f.path() / "ICCONLIQ.DBF");
    }

    DataFolder f;
    core::Session s;
    FakeDialogs d;
};

}  // namespace

TEST_F(Kelf4Test, CreationEmptiesLamatriculaAndKeysOpenTheLookup) {
    TestHost h(Kelf4Check::Billing, f);
    {
        Kelf4 box(s, d, h, f.path());
        EXPECT_FALSE(s.has(var::kLamatricula));  // not declared: stays undeclared
    }
    s.set(var::kLamatricula, std::string("AB1"));
    Kelf4 box(s, d, h, f.path());
    EXPECT_EQ(s.text(var::kLamatricula), "");
    EXPECT_TRUE(box.opensLookup(Kelf4::Key::Enter));
    box.setText("ab0012");  // upper case, five characters on billing
    EXPECT_EQ(box.text(), "AB001");
    // Enter opens the lookup only from an empty box; F4 opens it with text too.
    EXPECT_FALSE(box.opensLookup(Kelf4::Key::Enter));
    EXPECT_TRUE(box.opensLookup(Kelf4::Key::F4));

    // The input rule comes from the host's check, so the same text that was cut and raised above
    // stays as typed here.
    TestHost gral(Kelf4Check::GeneralBilling, f);
    Kelf4 other(s, d, gral, f.path());
    other.setText("ab0012");
    EXPECT_EQ(other.text(), "ab0012");  // no input rule
}

TEST_F(Kelf4Test, BillingLoadsTheEstablishmentItsVariablesAndTotals) {
    TestHost h(Kelf4Check::Billing, f);
    h.year = 2022;
    // The totals add both rows: 100.5 + 0.2 = 100.7 shows as 101, 10.4 as 10, 3.5 as 4 and 1200.5
    // + 0.1 = 1200.6 as 1201.
    h.activities = {liq("1500.50", "100.5", "10.4", "3.5", "1200.5"),
                    liq("1000", "0.2", "0", "0", "0.1")};
    Kelf4 box(s, d, h, f.path());
    box.setText("AB1");
    EXPECT_TRUE(box.leave());
    EXPECT_TRUE(d.log().empty());  // one year after the last: no warning
    // The code is stored padded to five characters, although AB1 was typed.
    EXPECT_EQ(s.text(var::kLamatricula), "AB1  ");
    EXPECT_EQ(s.text("XMATRICULA"), "AB1  ");
    EXPECT_EQ(*s.get("XEXENTO"), expr::Value(true));
    EXPECT_EQ(*s.get("XCUOTAS"), expr::Value(0));
    EXPECT_TRUE(s.has("XFECHAEXTEM"));
    ASSERT_TRUE(h.page1);
    EXPECT_EQ(core::text::trimmedRight(h.page1->nombreEst), "TIENDA");
    EXPECT_EQ(h.cuotas, 1);  // 0 instalments show as 1
    EXPECT_EQ(h.llenadas, 1);
    EXPECT_EQ(liqRows().size(), 2u);  // the other establishment's row is gone
    ASSERT_TRUE(h.totals);
    EXPECT_EQ(h.totals->baseimpues, expr::Decimal::fromInt(3000));  // 2500.50 at thousands
    EXPECT_EQ(h.totals->ingresosbr, expr::Decimal::fromInt(101));
    EXPECT_EQ(h.totals->otrosingre, expr::Decimal::fromInt(10));
    EXPECT_EQ(h.totals->deduccione, expr::Decimal::fromInt(4));
    EXPECT_EQ(h.totals->basegravab, expr::Decimal::fromInt(1201));
    // The session gets the base after rounding, the same 3000 the host is shown.
    EXPECT_EQ(core::settings::base(s), expr::Decimal::fromInt(3000));
}

TEST_F(Kelf4Test, BillingWarnsOnAYearTooFarAheadAndStillLoads) {
    TestHost h(Kelf4Check::Billing, f);
    // The last liquidation is 2021, so 2022 would pass quietly and 2023 is the first year to warn.
    h.year = 2023;
    Kelf4 box(s, d, h, f.path());
    box.setText("AB1");
    EXPECT_TRUE(box.leave());
    ASSERT_EQ(d.messages().size(), 1u);
    EXPECT_EQ(d.messages()[0].text, kWarning2021);
    EXPECT_EQ(d.messages()[0].icon, core::Icon::Stop);
    EXPECT_EQ(d.messages()[0].title, "Rerirezar o Zedadeze");
    EXPECT_EQ(s.text(var::kLamatricula), "AB1  ");
    ASSERT_TRUE(h.totals);  // no activity rows: all totals 0
    EXPECT_TRUE(h.totals->baseimpues.isZero());
    EXPECT_TRUE(h.totals->ingresosbr.isZero());
    // The default of 7 would come back if the variable were not set, so a zero proves that the
    // load stored it.
    EXPECT_TRUE(s.number(core::settings::kBase, expr::Decimal::fromInt(7)).isZero());
    // The row seeded in SetUp is removed even when the host has none to put in its place.
    EXPECT_TRUE(liqRows().empty());

    d.clear();
    box.setText("AC000");  // no movements: no warning
    EXPECT_TRUE(box.leave());
    EXPECT_TRUE(d.log().empty());
}

TEST_F(Kelf4Test, BillingRefusals) {
    TestHost h(Kelf4Check::Billing, f);
    h.year = 2023;
    Kelf4 box(s, d, h, f.path());
    // A good load comes first to give the refusals below something to leave untouched.
    box.setText("AB1");
    ASSERT_TRUE(box.leave());
    d.clear();

    box.setText("  ");
    EXPECT_FALSE(box.leave());  // empty: refused without a message
    EXPECT_TRUE(d.log().empty());

    box.setText("IN001");  // inactive: the warning, then the refusal
    EXPECT_FALSE(box.leave());
    EXPECT_EQ(d.messageTexts(),
              (std::vector<std::string>{kWarning2021, "Matricula no existe o no esta activa"}));
    d.clear();
    // ZZ has no movements, so the refusal comes alone, without the year warning that IN001 gets.
    box.setText("ZZ");
    EXPECT_FALSE(box.leave());
    EXPECT_EQ(d.messageTexts(), (std::vector<std::string>{"Matricula no existe o no esta activa"}));
    EXPECT_EQ(s.text(var::kLamatricula), "AB1  ");  // the previous load stays
    EXPECT_EQ(s.text("XMATRICULA"), "AB1  ");
    // The count is still the one from the first load: a refused code never reaches the grid.
    EXPECT_EQ(h.llenadas, 1);
}

TEST_F(Kelf4Test, BillingSkipsTheCheckWhileInALookupOrClosingWithEscape) {
    TestHost h(Kelf4Check::Billing, f);
    Kelf4 box(s, d, h, f.path());
    // ZZ is not in ICMAE and would be refused by a normal check, so each true below shows that the
    // check was skipped.
    box.setText("ZZ");
    box.lookupOpened();
    EXPECT_TRUE(box.leave());
    // The lookup state is ended first, so that only the escape flag can explain the second pass.
    box.lookupClosed();
    box.setEscapo(true);
    EXPECT_TRUE(box.leave());
    EXPECT_TRUE(d.log().empty());
    EXPECT_EQ(h.llenadas, 0);
}

TEST_F(Kelf4Test, CorrectionsLoadWithoutTheWarning) {
    TestHost h(Kelf4Check::Corrections, f);
    // Nine years past the 2021 movement would warn on billing; here the year must make no
    // difference.
    h.year = 2030;
    h.activities = {liq("10", "1234.6")};
    Kelf4 box(s, d, h, f.path());
    box.setText("AB1");
    EXPECT_TRUE(box.leave());
    EXPECT_TRUE(d.log().empty());
    ASSERT_TRUE(h.totals);
    EXPECT_EQ(h.totals->ingresosbr, expr::Decimal::fromInt(1235));  // TEXT2 and TEXT7
    // Inactive codes are still refused, again with no year warning in front.
    box.setText("IN001");
    EXPECT_FALSE(box.leave());
    EXPECT_EQ(d.messageTexts(), (std::vector<std::string>{"Matricula no existe o no esta activa"}));
}

TEST_F(Kelf4Test, GeneralBillingAcceptsEmptyAndAnyStoredCode) {
    TestHost h(Kelf4Check::GeneralBilling, f);
    Kelf4 box(s, d, h, f.path());
    // The code must match a whole stored one, case included: "AB" is just the start of AB1 and
    // "ab1" differs in case. Being inactive does not matter, so IN001 passes.
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {{"", true}, {"AB1", true}, {"IN001", true}, {"AB", false}, {"ab1", false}};
    for (const auto& c : cases) {
        d.clear();
        box.setText(c.text);
        EXPECT_EQ(box.leave(), c.accepted) << c.text;
        EXPECT_EQ(box.text(), c.text);  // the text is kept either way
        EXPECT_EQ(d.messageTexts(), c.accepted ? std::vector<std::string>{}
                                               : std::vector<std::string>{"MATRICULA NO EXISTE"});
    }
    // This check accepts or refuses and loads nothing, even for a stored code.
    EXPECT_EQ(h.llenadas, 0);
}

TEST_F(Kelf4Test, PaidLiquidationsBoxHasNoCheck) {
    TestHost h(Kelf4Check::None, f);
    Kelf4 box(s, d, h, f.path());
    // The text matches no establishment, so passing shows that nothing is looked up.
    box.setText("nada");
    EXPECT_TRUE(box.leave());
    EXPECT_TRUE(d.log().empty());
}

namespace {

class FakeRegister : public RegisterView {
public:
    // The view is copied into a string because the text behind it need not outlive the call.
    void positionOnPrefix(std::string_view p) override { positioned = std::string(p); }
    void refresh() override { ++refreshed; }
    std::string positioned;
    int refreshed = 0;
};

}  // namespace

TEST_F(Kelf4Test, SearchDialogPositionsTheRegisterByPrefix) {
    FakeRegister reg;
    Targets t;
    // A different value is set first, to show that creating the dialog replaces it.
    s.set(var::kF4de, std::string("PAGOS"));
    SearchDialog dlg(s, d, t, reg, f.path());
    EXPECT_EQ(s.text(var::kF4de), "FICHAS");

    // The establishment lookup writes into the dialog's box.
    ASSERT_TRUE(
        t.write({std::string(screen::kFrmbuscar), std::string(ctl::kKelf41)}, std::string("ab")));
    EXPECT_EQ(dlg.box().text(), "ab");
    EXPECT_FALSE(dlg.leaveBox());  // lower case finds nothing
    EXPECT_EQ(d.messageTexts(), (std::vector<std::string>{"MATRICULA NO EXISTE"}));
    // The refusal clears the box but leaves the typed text in kLamatricula, and the dialog stays
    // open for another try.
    EXPECT_EQ(dlg.box().text(), "");
    EXPECT_EQ(s.text(var::kLamatricula), "ab");
    EXPECT_FALSE(dlg.closed());

    d.clear();
    // The box is empty because of the refusal above; leaving it then succeeds without closing the
    // dialog.
    EXPECT_TRUE(dlg.leaveBox());  // empty: no check
    EXPECT_TRUE(d.log().empty());
    EXPECT_FALSE(dlg.closed());

    // Blanks on both sides are dropped. No establishment is called AB, but AB001 and AB1 start
    // with it, and that is enough to position the register and close.
    dlg.box().setText(" AB ");
    EXPECT_TRUE(dlg.leaveBox());
    EXPECT_EQ(reg.positioned, "AB");
    EXPECT_EQ(reg.refreshed, 1);
    EXPECT_EQ(s.text(var::kLamatricula), "AB");
    EXPECT_TRUE(dlg.closed());
}

TEST_F(Kelf4Test, ClosedSearchDialogReceivesNothing) {
    FakeRegister reg;
    Targets t;
    { SearchDialog dlg(s, d, t, reg, f.path()); }
    // Targets outlives the dialog, so the dialog must unbind its box when destroyed; write() then
    // returns false instead of reaching a box that no longer exists.
    EXPECT_FALSE(
        t.write({std::string(screen::kFrmbuscar), std::string(ctl::kKelf41)}, std::string("AB")));
    EXPECT_FALSE(t.isBound({"FRMBUSCAR", "kelf41"}));
}
