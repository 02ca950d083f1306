// The account lookup over small charts of the accounting program.
#include <gtest/gtest.h>

#include "core/lookups/account_charts.h"
#include "core/lookups/account_lookup.h"
#include "core/lookups/text_match.h"
#include "core/text.h"
#include "lookup_fixture.h"
#include "test_support/fake_dialogs.h"

using namespace core::lookups;
using lookups_test::DataFolder;
using test_support::FakeDialogs;

namespace {

storage::Layout chart(int codeWidth) {
    return {{"CODIGO", 'C', codeWidth, 0},
            {"NOMBRE", 'C', 60, 0},
            {"PALABRAS", 'C', 60, 0},
            {"APLICA", 'C', 1, 0}};
}

// `aplica` comes before `palabras`, so a row that needs only the words passes an empty `aplica`
// first, as the budget rows below do.
lookups_test::Row acc(std::string codigo, std::string nombre, std::string aplica = "",
                      std::string palabras = "") {
    return {{"codigo", codigo}, {"nombre", nombre}, {"palabras", palabras}, {"aplica", aplica}};
}

class AccountLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Rows are stored out of code order so that the tests can see the sorting. "1110" is the
        // one row with "B" in APLICA, and one row has no code: the plain account list leaves out
        // both, and the list for deposit entities holds just "1110".
        f.table(std::string(charts::kQxmae), chart(20),
                {acc("1105", "CAJA GENERAL"), acc("11.", "ACTIVO"),
                 acc("1110", "BANCOS", "B", "BANCO CENTRO"), acc("", "SIN CODIGO"),
                 acc("1005", "Caja menor")});
        // NOMBRE holds mere letters here, so a description that reads "IMPUESTO" can only have
        // come from PALABRAS.
        f.table(std::string(charts::kQxmaepre), chart(40),
                {acc("2.1.01", "y", "", "IMPUESTO"), acc("2.1", "x", "", "INGRESOS")});
        t.bind({std::string(screen::kFrmtabla), gridCell(3)}, &cell3);
        t.bind({std::string(screen::kFrmtabla), gridCell(8)}, &cell8);
    }
    static std::vector<std::string> codes(const AccountLookup& l) {
        std::vector<std::string> out;
        for (int p = 0; p < l.rowCount(); ++p)
            out.push_back(core::text::trimmedRight(l.row(p).codigo));
        return out;
    }
    static std::string currentCode(const AccountLookup& l) {
        return l.current() ? core::text::trimmedRight(l.row(*l.current()).codigo) : "<none>";
    }
    DataFolder f;
    core::Session s;
    Targets t;
    FakeDialogs d;
    ValueSlot cell3, cell8;
};

}  // namespace

TEST_F(AccountLookupTest, ColumnNumberChoosesAccountsOrBudgetCodes) {
    using L = AccountLookup::List;
    // With kF4corre false, column 8 still asks for accounts and 9 for budget codes; with it true,
    // 6 is accounts and 7 already budget codes.
    struct Case {
        int column;
        bool corre;
        L list;
    } cases[] = {{3, false, L::Accounts},     {8, false, L::Accounts}, {9, false, L::BudgetCodes},
                 {22, false, L::BudgetCodes}, {6, true, L::Accounts},  {7, true, L::BudgetCodes}};
    for (const auto& c : cases) {
        s.set(var::kGridcolumna, AccountLookup::parameterCell(c.column));
        s.set(var::kF4corre, c.corre);
        AccountLookup l(s, d, t, f.path());
        ASSERT_TRUE(l.open().isOk());
        EXPECT_EQ(l.list(), c.list) << c.column << " " << c.corre;
        EXPECT_EQ(l.targetColumn(), c.column);
        if (c.list == L::BudgetCodes) {
            EXPECT_EQ(codes(l), (std::vector<std::string>{"2.1", "2.1.01"}));
            EXPECT_EQ(core::text::trimmedRight(l.row(1).descripcion), "IMPUESTO");  // palabras
        } else {
            // Codes compare as text: the dot sorts before the digit 0, so "11." precedes "1105".
            EXPECT_EQ(codes(l), (std::vector<std::string>{"1005", "11.", "1105"}));  // by code
            EXPECT_EQ(core::text::trimmedRight(l.row(2).descripcion), "CAJA GENERAL");
        }
    }
}

TEST_F(AccountLookupTest, OpensOnTheCellsCodeOnlyWhenAsked) {
    s.set(var::kGridcolumna, AccountLookup::parameterCell(8));
    // The list is "1005", "11.", "1105". A cell with "110" skips the first two, which do not begin
    // with it; " 11 " is trimmed and takes the lower of its two matches. A text that begins no
    // code leaves no current row, while an empty cell or kF4 false gives the first row.
    struct Case {
        bool f4;
        const char* cell;
        const char* expected;
    } cases[] = {{true, "110", "1105"},
                 {true, " 11 ", "11."},
                 {true, "9", "<none>"},
                 {false, "110", "1005"},
                 {true, "", "1005"}};
    for (const auto& c : cases) {
        s.set(var::kF4, c.f4);
        cell8.setValue(std::string(c.cell));
        AccountLookup l(s, d, t, f.path());
        ASSERT_TRUE(l.open().isOk());
        EXPECT_EQ(currentCode(l), c.expected) << c.f4 << " '" << c.cell << "'";
    }
}

TEST_F(AccountLookupTest, SearchByCodeOrDescriptionAndFilterWords) {
    s.set(var::kGridcolumna, AccountLookup::parameterCell(3));
    AccountLookup l(s, d, t, f.path());
    ASSERT_TRUE(l.open().isOk());
    l.searchChanged("11");
    EXPECT_EQ(currentCode(l), "11.");
    l.setSearchColumn(AccountLookup::SearchColumn::Descripcion);
    // Typing respects case: "Caja menor" of "1005" comes earlier in the list but does not begin
    // with "CAJA", so the search passes on to "1105".
    l.searchChanged("CAJA");
    EXPECT_EQ(currentCode(l), "1105");
    l.buscar("Caja");
    EXPECT_EQ(currentCode(l), "1005");
    l.searchChanged("NADA");
    EXPECT_EQ(currentCode(l), "<none>");

    l.filtrar("caja");  // any mix of cases in the description
    EXPECT_EQ(codes(l), (std::vector<std::string>{"1005", "1105"}));
    // Both words joined by "+" must be found, in the code or the description: "1105" has 11 in its
    // code and CAJA in its name, "11." lacks the second word and "1005" the first.
    l.filtrar("11+caja");
    EXPECT_EQ(codes(l), (std::vector<std::string>{"1105"}));
    l.filtrar("");
    EXPECT_EQ(codes(l), (std::vector<std::string>{"1005", "11.", "1105"}));
    EXPECT_EQ(currentCode(l), "1005");
}

TEST_F(AccountLookupTest, SummaryAccountIsRefusedAndTheWindowStaysOpen) {
    s.set(var::kGridcolumna, AccountLookup::parameterCell(8));
    s.set(var::kF4, true);
    cell8.setValue(std::string("11"));
    AccountLookup l(s, d, t, f.path());
    ASSERT_TRUE(l.open().isOk());
    ASSERT_EQ(currentCode(l), "11.");
    // A refusal returns false and leaves the cell and kF4 as they were, so the same lookup can
    // take another row; the accepted choice below is what clears kF4.
    EXPECT_FALSE(l.aceptar());
    ASSERT_EQ(d.messages().size(), 1u);
    EXPECT_EQ(d.messages()[0].text, "¡Ha seleccionado una Cuenta Mayor!");
    EXPECT_EQ(d.messages()[0].icon, core::Icon::None);
    EXPECT_EQ(d.messages()[0].title, "Rerirezar o Zedadeze");
    EXPECT_EQ(cell8.text(), "11");
    EXPECT_TRUE(s.logical(var::kF4));

    l.setCurrent(2);
    EXPECT_TRUE(l.aceptar());
    EXPECT_EQ(cell8.text(), "1105");
    EXPECT_EQ(cell3.text(), "");
    EXPECT_EQ(s.text(var::kF4codigo), "1105");
    EXPECT_FALSE(s.logical(var::kF4));
}

TEST_F(AccountLookupTest, DepositEntitiesGetCodeAndDescription) {
    ValueSlot code, name;
    t.bind({std::string(screen::kFrmebade), gridCell(2)}, &code);
    t.bind({std::string(screen::kFrmebade), gridCell(3)}, &name);
    s.set(var::kGridcolumna, AccountLookup::depositEntitiesCell());
    AccountLookup l(s, d, t, f.path());
    ASSERT_TRUE(l.open().isOk());
    EXPECT_EQ(codes(l), (std::vector<std::string>{"1110"}));
    EXPECT_TRUE(l.aceptar());
    EXPECT_EQ(code.text(), "1110");
    // The description handed over is PALABRAS, not the NOMBRE "BANCOS".
    EXPECT_EQ(core::text::trimmedRight(name.text()), "BANCO CENTRO");
}

TEST_F(AccountLookupTest, PrescriptionGetsTheVariableAndTheBox) {
    ValueSlot box;
    t.bind({std::string(screen::kFrmprescri), std::string(ctl::kText1)}, &box);
    s.set(var::kF4de, std::string(f4de::kPrescripcion));
    s.set(var::kLoquelleva, std::string("1105"));
    s.set(var::kGridcolumna, AccountLookup::loquelleva());
    AccountLookup l(s, d, t, f.path());
    ASSERT_TRUE(l.open().isOk());
    EXPECT_EQ(l.list(), AccountLookup::List::AllAccounts);
    // This list keeps the row without a code, which sorts first, so position 1 below is "1005";
    // the "B" row "1110" is still left out.
    EXPECT_EQ(codes(l), (std::vector<std::string>{"", "1005", "11.", "1105"}));
    l.setCurrent(1);
    EXPECT_TRUE(l.aceptar());
    EXPECT_EQ(s.text(var::kLoquelleva), "1005");
    EXPECT_EQ(box.text(), "1005");
}

TEST_F(AccountLookupTest, SincUnknownNamesAndEscapeWriteNothing) {
    // A target name has to match in full: the last one goes on after its cell name and is not cut
    // down to it. Accepting still returns true, as there is simply nowhere to write.
    for (std::string g :
         {std::string(AccountLookup::kSinc), std::string("FRMCAPTUSALDO.GRId1.COlumn4.Text1.Value"),
          std::string("Frmtabla.Gridtabla1.column8.text1.value; DELETE ALL")}) {
        s.set(var::kGridcolumna, g);
        AccountLookup l(s, d, t, f.path());
        ASSERT_TRUE(l.open().isOk());
        EXPECT_EQ(l.target(), AccountLookup::Target::None) << g;
        l.setCurrent(2);
        EXPECT_TRUE(l.aceptar());
    }
    s.set(var::kGridcolumna, AccountLookup::parameterCell(8));
    s.set(var::kF4, true);
    AccountLookup l(s, d, t, f.path());
    ASSERT_TRUE(l.open().isOk());
    // Cancelling clears kF4, as an accepted choice does, but writes no cell. Both cells started
    // empty, so the checks below cover the loop above too.
    l.cancel();
    EXPECT_FALSE(s.logical(var::kF4));
    EXPECT_EQ(cell8.text(), "");
    EXPECT_EQ(cell3.text(), "");
}
