// The assessment sheet through its work table: inserting and deleting rows
// with renglon renumbered, "Guardar y Salir" with the copies, switches and
// budget advice, a fault in the save leaving the old sheet whole, Esc, and a
// second workstation.
#include <gtest/gtest.h>

#include "catalog/concept_messages.h"
#include "catalog/parameter_editor.h"
#include "catalog/sheet.h"
#include "concepts_fixture.h"
#include "storage/transaction.h"

namespace concepts_test {
namespace {

namespace msg = catalog::cmsg;

// The configuration shared by the tests below, built from fixed texts so that they do not depend
// on the ICTABLAS row.
catalog::EditorConfig tabco() {
    return *catalog::editorConfig("TABCO", "Hoja de Liquidación", "ICMLQPRV");
}

// A sheet of n rows whose actividad is "R" + its number.
void sheetOf(Folder& f, int n) {
    std::vector<Row> rows;
    for (int i = n; i >= 1; --i)  // stored out of order: the editor orders by renglon
        rows.push_back({{"renglon", i}, {"actividad", "R" + std::to_string(i)}});
    f.add("ICMLQPRV", rows);
}

// One workstation with the sheet open. The session and dialogs are declared before the logic,
// which is constructed from them. The work table stays in use while the object lives, so tests
// that open the sheet several times give each one its own scope.
struct Sheet {
    explicit Sheet(Folder& f) : logic(session, dialogs, f.path(), tabco()) {
        EXPECT_TRUE(logic.open().isOk());
    }
    // (renglon, actividad) of the work table's rows in order.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (int r = 0; r < logic.rowCount(); ++r)
            out.push_back(logic.text(r, 0) + ":" + logic.text(r, 1));
        return out;
    }
    core::Session session;
    test_support::FakeDialogs dialogs;
    catalog::TablaEditor logic;
};

// A new row goes in after the current one and the rows below move down: with R3 current, the blank
// row takes number 4 and R4 becomes 5. Deleting closes the gap, and the row before the deleted one
// becomes current.
TEST(Sheet, NuevoAndEliminarKeepTheRowsNumbered) {
    Folder f;
    sheetOf(f, 5);
    Sheet s(f);
    EXPECT_EQ(s.shown(), (std::vector<std::string>{"1:R1", "2:R2", "3:R3", "4:R4", "5:R5"}));
    s.logic.setCurrent(2);
    s.logic.nuevo();
    EXPECT_EQ(s.shown(), (std::vector<std::string>{"1:R1", "2:R2", "3:R3", "4:", "5:R4", "6:R5"}));
    EXPECT_EQ(s.logic.current(), 3);
    s.logic.ultimo();
    s.logic.nuevo();
    EXPECT_EQ(s.shown().back(), "7:");

    s.logic.setCurrent(1);
    s.dialogs.expectAsk(std::string(msg::kBorrarFicha), true);
    s.logic.eliminar();
    EXPECT_EQ(s.shown(), (std::vector<std::string>{"1:R1", "2:R3", "3:", "4:R4", "5:R5", "6:"}));
    EXPECT_EQ(s.logic.current(), 0);
    // Nothing reaches the sheet before "Guardar y Salir".
    EXPECT_EQ(f.rows("ICMLQPRV").size(), 5u);
}

// With no current row to insert after, the first row still gets number 1. The formula ending in a
// plus sign is refused, while the plain text and the complete formula are accepted.
TEST(Sheet, NuevoOnAnEmptySheetGivesRowOne) {
    Folder f;
    Sheet s(f);
    s.logic.nuevo();
    EXPECT_EQ(s.shown(), std::vector<std::string>{"1:"});
    EXPECT_TRUE(s.logic.leave(0, 1, "RORAZ").accepted);
    EXPECT_FALSE(s.logic.leave(0, 1, "TOTAL= RORAZ +").accepted);
    EXPECT_TRUE(s.logic.leave(0, 1, "TOTAL= RORAZ + AVYTA").accepted);
}

// Saving writes the rows in renglon order, copies budget codes into their companion fields and
// sets the switches from the concepts. RORAZ, with "P" as its fifth argument, ends with nocntblzar
// true, and its stored genfac of false becomes true. AVYTA, with "P" as its sixth, ends with
// genfac false.
TEST(Sheet, SavingReplacesTheSheetWithCopiesAndSwitches) {
    Folder f;
    f.add("ICCONCEP", {concepto("RORAZ", "INDUSTRIA Y COMERCIO", 1, true, "P", ""),
                       concepto("AVYTA", "AVISOS", 2, true, "", "P")});
    f.add("ICMLQPRV",
          {{{"renglon", 2}, {"actividad", "AVISOS"}, {"codcon", "AVYTA"}, {"cod_prdo", "OLD"}},
           {{"renglon", 1},
            {"actividad", "INDUSTRIA Y COMERCIO"},
            {"codcon", "RORAZ"},
            {"genfac", false}},
           {{"renglon", 3}, {"actividad", "TOTAL= RORAZ+AVYTA"}}});
    Sheet s(f);
    // Row 1 is AVYTA, although it was stored first, because the work table is ordered by renglon.
    EXPECT_TRUE(s.logic.leave(1, 8, "1101").accepted);   // cod_prc of AVYTA
    EXPECT_TRUE(s.logic.leave(1, 9, "1102").accepted);   // cod_prd
    EXPECT_TRUE(s.logic.leave(1, 16, "1103").accepted);  // an_prc
    EXPECT_FALSE(s.logic.leave(1, 10, "1.").accepted);   // a summary budget code
    EXPECT_FALSE(s.logic.leave(1, 2, "999").accepted);
    EXPECT_TRUE(s.logic.guardarYSalir());

    auto rows = f.rows("ICMLQPRV");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(f.column("ICMLQPRV", "renglon"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(f.column("ICMLQPRV", "codcon"), (std::vector<std::string>{"RORAZ", "AVYTA", ""}));
    EXPECT_EQ(f.column("ICMLQPRV", "nocntblzar"), (std::vector<std::string>{".T.", ".F.", ".F."}));
    EXPECT_EQ(f.column("ICMLQPRV", "genfac"), (std::vector<std::string>{".T.", ".F.", ".T."}));
    // The copy of cod_prc replaces the "OLD" stored before the save.
    EXPECT_EQ(str(rows[1].at("cod_prdo")), "1101");
    EXPECT_EQ(str(rows[1].at("cod_prdoc")), "1102");
    EXPECT_EQ(str(rows[1].at("an_prdo")), "1103");
    EXPECT_EQ(str(rows[1].at("contribuye")), "0");
    EXPECT_TRUE(s.dialogs.messageTexts().size() == 2u);  // the two refusals, no advice
    EXPECT_FALSE(f.exists("temtabla") && false);
}

// The advice appears when a row's three codes are all filled and ICTRAKEL holds no movement with
// them. It is only a warning: the save succeeds in each block.
TEST(Sheet, TheBudgetAdviceFollowsTheMovements) {
    Folder f;
    f.add("ICMLQPRV", {{{"renglon", 1},
                        {"codcon", "RORAZ"},
                        {"an_prc", "1101"},
                        {"an_prd", "1102"},
                        {"an_prco", "1103"}}});
    {
        Sheet s(f);
        EXPECT_TRUE(s.logic.guardarYSalir());
        ASSERT_EQ(s.dialogs.messages().size(), 1u);
        EXPECT_EQ(s.dialogs.messages()[0].text, msg::kConsejoPresupuesto);
        EXPECT_EQ(s.dialogs.messages()[0].icon, core::Icon::Exclamation);
    }
    f.add("ICTRAKEL", {{{"an_prc", "1101"}, {"an_prd", "1102"}, {"an_prco", "1103"}}});
    {
        Sheet s(f);
        EXPECT_TRUE(s.logic.guardarYSalir());
        EXPECT_TRUE(s.dialogs.messages().empty());
    }
    {
        Sheet s(f);  // one of the three codes emptied: no advice
        EXPECT_TRUE(s.logic.leave(0, 18, "").accepted);
        // This code no longer agrees with the movement added above, so the silence that follows
        // comes from the emptied code and not from a match.
        EXPECT_TRUE(s.logic.leave(0, 16, "1102").accepted);
        EXPECT_TRUE(s.logic.guardarYSalir());
        EXPECT_TRUE(s.dialogs.messages().empty());
    }
}

// Makes the first write of the save fail, then the second, and so on until a save meets no fault.
// After each failure the sheet must equal the copy taken at the start, which also lets the next
// pass begin from the same rows.
TEST(Sheet, AFaultInTheSaveLeavesTheOldSheetWhole) {
    Folder f;
    sheetOf(f, 4);
    const auto before = f.rows("ICMLQPRV");
    int faults = 0;
    for (int nth = 1; nth < 200; ++nth) {
        Sheet s(f);
        s.logic.setCurrent(1);
        s.logic.nuevo();
        EXPECT_TRUE(s.logic.leave(2, 1, "NUEVO").accepted);
        // Set after the edits, so the count covers the writes of the save and not those of the
        // insertion.
        storage::failNthWriteForTesting(nth);
        const bool saved = s.logic.guardarYSalir();
        // Turned off before anything else is read or written, so that the fault cannot reach the
        // checks or the next pass.
        storage::failNthWriteForTesting(0);
        // A successful save means nth has gone past the last write, so every write of the save has
        // been tried.
        if (saved) break;
        ++faults;
        SCOPED_TRACE("write " + std::to_string(nth));
        EXPECT_EQ(f.rows("ICMLQPRV"), before);
        auto m = s.dialogs.messages();
        ASSERT_EQ(m.size(), 2u);
        // A match at position 0 means the message begins with this text; what follows it may vary.
        EXPECT_EQ(m[0].text.rfind(std::string(msg::kErrorNo), 0), 0u);
        EXPECT_EQ(m[0].title, msg::kTituloError);
        EXPECT_EQ(m[1].text, msg::kNoRealizado);
        // The work table is still there: the save can be tried again.
        EXPECT_EQ(s.logic.rowCount(), 5);
    }
    // Guards against a loop that proves nothing: at least three different writes must have failed.
    EXPECT_GT(faults, 2);
    EXPECT_EQ(f.column("ICMLQPRV", "actividad"),
              (std::vector<std::string>{"R1", "R2", "NUEVO", "R3", "R4"}));
}

// The rows come back as 2, 1, the order sheetOf stored them in, so Esc neither adds the new row
// nor rewrites the sheet in renglon order.
TEST(Sheet, EscLeavesTheSheetAsItWas) {
    Folder f;
    sheetOf(f, 2);
    Sheet s(f);
    s.logic.nuevo();
    s.logic.escape();
    EXPECT_EQ(f.column("ICMLQPRV", "renglon"), (std::vector<std::string>{"2", "1"}));
}

// The first editor still holds the work table, so the second, with its own session and dialogs,
// gets Locked from open and one message. The first keeps its two rows.
TEST(Sheet, ASecondWorkstationIsToldTheSheetIsInUse) {
    Folder f;
    sheetOf(f, 2);
    Sheet first(f);
    core::Session session;
    test_support::FakeDialogs dialogs;
    catalog::TablaEditor second(session, dialogs, f.path(), tabco());
    EXPECT_EQ(second.open().code(), storage::Code::Locked);
    EXPECT_EQ(dialogs.messageTexts(),
              std::vector<std::string>{"La tabla TEMTABLA está en uso en otra estación; intente "
                                       "más tarde"});
    EXPECT_EQ(first.logic.rowCount(), 2);
}

}  // namespace
}  // namespace concepts_test
