// The concepts screen's logic: adding a concept with its rule table, the
// refused codes, the switches, deleting with its checks, and opening a rule
// table with the priority upkeep and the editor's variables.
#include <gtest/gtest.h>

#include "catalog/concept_messages.h"
#include "catalog/conceptos.h"
#include "catalog/rule_tables.h"
#include "concepts_fixture.h"
#include "layout_file.h"

namespace concepts_test {
namespace {

using catalog::Conceptos;
namespace msg = catalog::cmsg;

// Stands in for the concepts window: it passes itself to the logic as its view, and the overrides
// only record what the logic asks for, so a test reads focus and opened afterwards. The tests
// drive logic directly, with no widgets. A failed open is reported as a test failure, but the test
// goes on.
struct Screen : catalog::ConceptosView {
    explicit Screen(Folder& f) : logic(session, dialogs, f.path(), this) {
        EXPECT_TRUE(logic.open().isOk());
    }
    void focusCell(int row, int column) override { focus = {row, column}; }
    void openRules(const catalog::EditorConfig& c) override { opened.push_back(c); }
    // "Nuevo" and a code typed into the new row's code cell.
    bool add(std::string_view code) {
        // nuevo puts a row with a blank code in ICCONCEP and makes it current, so current() has to
        // be read after it. Leaving the code cell is what validates the code and completes the
        // row; false means the code was refused.
        logic.nuevo();
        return logic.leave(logic.current(), Conceptos::kCodigo, code);
    }
    // The logic is built with the session, the dialogs and this view, so the first two are
    // declared before it. focus and opened come after it, which works because open() runs in the
    // constructor body, once every member exists.
    core::Session session;
    test_support::FakeDialogs dialogs;
    Conceptos logic;
    std::pair<int, int> focus{-1, -1};
    std::vector<catalog::EditorConfig> opened;
};

// The table name is IC plus the code, with no padding from the fixed-width field: ABC gives ICABC.
// Order numbers follow the order of adding, 1 to 3, and each new concept starts out deletable
// (.T.).
TEST(Conceptos, AddingCreatesTheRuleTableNamedByTheTrimmedCode) {
    Folder f;
    Screen s(f);
    ASSERT_TRUE(s.add("RORAZ"));
    ASSERT_TRUE(s.add("extem"));  // typed in lower case: stored upper case
    ASSERT_TRUE(s.add("ABC"));
    EXPECT_EQ(s.focus, std::make_pair(2, 0));
    EXPECT_TRUE(s.dialogs.messages().empty());

    EXPECT_EQ(f.column("ICCONCEP", "codcon"), (std::vector<std::string>{"RORAZ", "EXTEM", "ABC"}));
    EXPECT_EQ(f.column("ICCONCEP", "orden"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(f.column("ICCONCEP", "eliminar"), (std::vector<std::string>{".T.", ".T.", ".T."}));
    ASSERT_TRUE(f.exists("ICRORAZ"));
    ASSERT_TRUE(f.exists("ICABC"));
    EXPECT_EQ(f.layout("ICRORAZ"), catalog::ruleLayout(false));
    EXPECT_EQ(f.layout("ICRORAZ").size(), 8u);
    // EXTEM gets the eight common rule fields plus POR_EMPL as the ninth, which is why its layout
    // is read separately from that of ICRORAZ.
    storage::Layout extem = f.layout("ICEXTEM");
    ASSERT_EQ(extem.size(), 9u);
    EXPECT_EQ(extem[8], (storage::FieldDef{"POR_EMPL", 'N', 6, 2}));
    // Once a code is accepted the screen leaves adding mode and the code cell is locked. The rule
    // table is named after the code, so a later edit would part the two.
    EXPECT_FALSE(s.logic.adding());
    EXPECT_FALSE(s.logic.editable(0, Conceptos::kCodigo));
}

// The rule layout exists twice, in RULE.txt and in ruleLayout(false). This check ties them
// together, so a field changed in one place has to be changed in the other.
TEST(Conceptos, RuleLayoutIsTheTemplatesRuleLayout) {
    auto l = templates::readLayoutFile(std::filesystem::path(VORKA_LAYOUTS_DIR) / "RULE.txt");
    ASSERT_TRUE(l.isOk());
    EXPECT_EQ(l->fields, catalog::ruleLayout(false));
}

// Each case runs on a fresh folder, so a row left by one refusal can't affect the next. MAE is
// refused because the fixture creates ICMAE. NOV is refused by its name alone, as the folder has
// no ICNOV, and so gets a different message.
TEST(Conceptos, RefusedCodesKeepTheFocusAndLeaveNoTable) {
    struct Case {
        const char* name;
        std::string code;
        std::string message;  // "" when refused without a message
    };
    const std::vector<Case> cases = {
        {"empty", "  ", ""},
        {"punctuation", "RO-AZ",
         "Código Inválido, caracteres especiales,signos de puntuación o la Ñ no son permitidos"},
        {"repeats a code", "AVYTA", "El concepto AVYTA ya existe en el catálogo"},
        {"table of the folder", "XYZ",
         "La tabla ICXYZ ya existe en la carpeta de datos; digite otro código para el concepto"},
        {"system table", "MAE",
         "La tabla ICMAE ya existe en la carpeta de datos; digite otro código para el concepto"},
        {"scratch table", "NOV",
         "La tabla ICNOV es una tabla del sistema; digite otro código para el concepto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        f.add("ICCONCEP", {concepto("AVYTA", "AVISOS Y TABLEROS", 1)});
        {
            // ICXYZ belongs to no concept; it only has to exist so that code XYZ collides with it.
            // The inner block releases the table before the screen opens the folder.
            auto t = storage::Table::create(f.path() / "ICXYZ.DBF", {{"A", 'C', 1, 0}});
            ASSERT_TRUE(t.isOk());
        }
        Screen s(f);
        s.logic.nuevo();
        const int row = s.logic.current();
        EXPECT_FALSE(s.logic.leave(row, Conceptos::kCodigo, c.code));
        // A refusal doesn't cancel the new row: the screen is still adding and the code cell can
        // still be edited, so the user can type another code.
        EXPECT_TRUE(s.logic.adding());
        EXPECT_TRUE(s.logic.editable(row, Conceptos::kCodigo));
        if (c.message.empty()) {
            EXPECT_TRUE(s.dialogs.messages().empty());
        } else {
            ASSERT_EQ(s.dialogs.messages().size(), 1u);
            EXPECT_EQ(s.dialogs.messages()[0].text, c.message);
            EXPECT_EQ(s.dialogs.messages()[0].icon, core::Icon::Stop);
        }
        // The refused code is not written. The second row is the one nuevo appended, its code
        // still blank, and it reads as "" because column() trims the padding.
        EXPECT_EQ(f.column("ICCONCEP", "codcon"), (std::vector<std::string>{"AVYTA", ""}));
    }
}

// CORRE is the exception to the rule that an existing table refuses the code: ICCORRE is already
// in the folder and the code is still accepted. The row added beforehand must survive and the
// layout must keep its 14 fields, which shows that the table was not created again as an ordinary
// rule table.
TEST(Conceptos, TheCorrectionConceptKeepsTheCorrectionTable) {
    Folder f;
    f.add("ICCORRE", {{{"vigenciad", "2020"}, {"modo", "A"}}});
    Screen s(f);
    ASSERT_TRUE(s.add("CORRE"));
    EXPECT_EQ(f.rows("ICCORRE").size(), 1u);
    EXPECT_EQ(f.layout("ICCORRE").size(), 14u);
}

TEST(Conceptos, SwitchesTakeOnlyFOrP) {
    Folder f;
    // Both switches start blank, so the P and F read at the end can only come from the accepted
    // leave calls.
    f.add("ICCONCEP", {concepto("RORAZ", "INDUSTRIA Y COMERCIO", 1, true, "", "")});
    Screen s(f);
    EXPECT_FALSE(s.logic.leave(0, Conceptos::kContabilizar, "X"));
    EXPECT_FALSE(s.logic.leave(0, Conceptos::kGenerar, ""));
    EXPECT_EQ(texts(s.dialogs), (std::vector<std::string>{std::string(msg::kContabilizar),
                                                          std::string(msg::kGenerar)}));
    EXPECT_EQ(s.dialogs.messages()[0].icon, core::Icon::Stop);
    // A lower case letter is accepted and stored in upper case: "p" is read back as "P".
    EXPECT_TRUE(s.logic.leave(0, Conceptos::kContabilizar, "p"));
    EXPECT_TRUE(s.logic.leave(0, Conceptos::kGenerar, "F"));
    EXPECT_TRUE(s.logic.leave(0, Conceptos::kDescripcion, "IMPUESTO"));
    EXPECT_EQ(f.column("ICCONCEP", "cntblzar"), std::vector<std::string>{"P"});
    EXPECT_EQ(f.column("ICCONCEP", "generar"), std::vector<std::string>{"F"});
    EXPECT_EQ(f.column("ICCONCEP", "descripcio"), std::vector<std::string>{"IMPUESTO"});
}

// Four concepts, each with its rule table and priority 2 to 5 after INTRS.
void fourConcepts(Folder& f) {
    // RORAZ is the one concept with eliminar false; the others take the default true. The tests
    // rely on that and on the row positions, 0 for RORAZ to 3 for FORMU.
    f.add("ICCONCEP", {concepto("RORAZ", "INDUSTRIA Y COMERCIO", 1, false),
                       concepto("AVYTA", "AVISOS Y TABLEROS", 2), concepto("BOMBE", "BOMBERIL", 3),
                       concepto("FORMU", "FORMULARIO", 4)});
    for (const char* c : {"RORAZ", "AVYTA", "BOMBE", "FORMU"}) {
        auto t = storage::Table::create(f.path() / (std::string("IC") + c + ".DBF"),
                                        catalog::ruleLayout(false));
        ASSERT_TRUE(t.isOk());
    }
    // INTRS has a priority but no row in ICCONCEP, so here the priority of a concept is its orden
    // plus one: BOMBE has orden 3 and priority 4.
    f.add("ICPRRIDA", {{{"codcon", "INTRS"}, {"descripcio", "Interéses"}, {"numeprio", 1}},
                       {{"codcon", "RORAZ"}, {"numeprio", 2}},
                       {{"codcon", "AVYTA"}, {"numeprio", 3}},
                       {{"codcon", "BOMBE"}, {"numeprio", 4}},
                       {{"codcon", "FORMU"}, {"numeprio", 5}}});
}

TEST(Conceptos, DeletingClosesTheGapsAndDropsTheRuleTableOnYes) {
    Folder f;
    fourConcepts(f);
    Screen s(f);
    s.logic.setCurrent(1);  // AVYTA
    // The answer is set up before eliminar, which asks its question during the call.
    s.dialogs.expectAsk(std::string(msg::kEliminarTabla), true);
    s.logic.eliminar();
    EXPECT_EQ(s.dialogs.log().back().title, "¡ATENCION!");
    EXPECT_EQ(f.column("ICCONCEP", "codcon"),
              (std::vector<std::string>{"RORAZ", "BOMBE", "FORMU"}));
    // Both numberings close up behind AVYTA. BOMBE goes from orden 3 to 2 and from priority 4 to
    // 3, FORMU from 4 to 3 and from 5 to 4, while INTRS and RORAZ, ahead of the gap, keep theirs.
    EXPECT_EQ(f.column("ICCONCEP", "orden"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(f.column("ICPRRIDA", "codcon"),
              (std::vector<std::string>{"INTRS", "RORAZ", "BOMBE", "FORMU"}));
    EXPECT_EQ(f.column("ICPRRIDA", "numeprio"), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_FALSE(f.exists("ICAVYTA"));
    EXPECT_EQ(s.logic.current(), 0);  // the previous concept
    EXPECT_EQ(s.focus, std::make_pair(0, 0));

    // No: nothing changes.
    s.logic.setCurrent(2);
    // Row 2 is FORMU now that AVYTA is gone. Answering No must keep the concept as well as its
    // rule table.
    s.dialogs.expectAsk(false);
    s.logic.eliminar();
    EXPECT_EQ(f.rows("ICCONCEP").size(), 3u);
    EXPECT_TRUE(f.exists("ICFORMU"));
}

// Two separate grounds lead to the same message: RORAZ has its eliminar flag off, while BOMBE has
// it on but appears in a row of ICMLQPRV. Neither the catalog nor the priorities may change.
TEST(Conceptos, DeletingIsRefusedForAConceptInUse) {
    Folder f;
    fourConcepts(f);
    f.add("ICMLQPRV", {{{"renglon", 1}, {"codcon", "BOMBE"}}});
    Screen s(f);
    s.logic.setCurrent(0);  // eliminar false
    s.logic.eliminar();
    s.logic.setCurrent(2);  // in the sheet
    s.logic.eliminar();
    EXPECT_EQ(texts(s.dialogs),
              (std::vector<std::string>{
                  "El concepto RORAZ es utilizado en la liquidación.  No debe ser eliminado",
                  "El concepto BOMBE es utilizado en la liquidación.  No debe ser eliminado"}));
    EXPECT_EQ(f.rows("ICCONCEP").size(), 4u);
    EXPECT_EQ(f.rows("ICPRRIDA").size(), 5u);
}

TEST(Conceptos, DeletingAConceptWithoutPriorityOrTableLeavesThePriorities) {
    Folder f;
    fourConcepts(f);
    // RECIB is added to the catalog only, with no ICRECIB and no row in ICPRRIDA. Deleting it has
    // no priority gap to close, so 1 to 5 must stay as they are.
    f.add("ICCONCEP", {concepto("RECIB", "RECIBO", 5)});
    Screen s(f);
    s.logic.setCurrent(4);
    s.dialogs.expectAsk(true);
    s.logic.eliminar();
    EXPECT_EQ(f.rows("ICCONCEP").size(), 4u);
    EXPECT_EQ(f.column("ICPRRIDA", "numeprio"),
              (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

// With ICPRRIDA empty, opening any rule table fills it for the whole catalog: INTRS first with 1,
// then the concepts in order. OPERA is left out and uses up no number, so AVYTA, with orden 3,
// gets priority 3 and not 4.
TEST(Conceptos, OpeningARuleTableSeedsAnEmptyPriorityTable) {
    Folder f;
    f.add("ICCONCEP", {concepto("RORAZ", "INDUSTRIA Y COMERCIO", 1), concepto("OPERA", "OPERA", 2),
                       concepto("AVYTA", "AVISOS Y TABLEROS", 3)});
    Screen s(f);
    s.logic.setCurrent(2);
    auto config = s.logic.abrirReglas();
    ASSERT_TRUE(config);
    ASSERT_EQ(s.opened.size(), 1u);
    EXPECT_EQ(config->table, "ICAVYTA");
    EXPECT_EQ(config->caption, "AVISOS Y TABLEROS");
    EXPECT_EQ(config->nocerrar, "ICCONCEP");
    EXPECT_EQ(f.column("ICPRRIDA", "codcon"),
              (std::vector<std::string>{"INTRS", "RORAZ", "AVYTA"}));
    EXPECT_EQ(f.column("ICPRRIDA", "descripcio"),
              (std::vector<std::string>{"Interéses", "INDUSTRIA Y COMERCIO", "AVISOS Y TABLEROS"}));
    EXPECT_EQ(f.column("ICPRRIDA", "numeprio"), (std::vector<std::string>{"1", "2", "3"}));
    // The table was missing: it is created empty.
    EXPECT_TRUE(f.exists("ICAVYTA"));

    // OPERA and AVALU open nothing.
    s.logic.setCurrent(1);
    // The result is empty and the view is not called, so opened still holds just the configuration
    // for AVYTA.
    EXPECT_FALSE(s.logic.abrirReglas());
    EXPECT_EQ(s.opened.size(), 1u);
}

// The table already has priorities, so it is not seeded again; only the missing concept is
// appended. The highest is 5, so EXTEM gets 6, even though its orden is 5.
TEST(Conceptos, OpeningARuleTableAddsTheMissingPriorityAfterTheHighest) {
    Folder f;
    fourConcepts(f);
    f.add("ICCONCEP", {concepto("EXTEM", "EXTEMPORANEIDAD", 5)});
    Screen s(f);
    s.logic.setCurrent(4);
    auto config = s.logic.abrirReglas();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->columns.size(), 9u);
    EXPECT_EQ(config->columns[7].caption, "Código");
    EXPECT_EQ(config->columns[8].caption, "Porcent_Emplazam");
    EXPECT_EQ(f.column("ICPRRIDA", "codcon").back(), "EXTEM");
    EXPECT_EQ(f.column("ICPRRIDA", "numeprio").back(), "6");
    // A second opening adds nothing.
    s.logic.abrirReglas();
    EXPECT_EQ(f.rows("ICPRRIDA").size(), 6u);
}

// Fields of the first ICMAE row become session variables with an X in front, and a field left
// blank there, such as AVALUO, gives 0. Concepts ordered before the opened one also get a
// variable, starting at 0: for BOMBE, orden 3, that means RORAZ and AVYTA, but not BOMBE itself or
// FORMU.
TEST(Conceptos, OpeningARuleTableMakesTheVariables) {
    Folder f;
    fourConcepts(f);
    f.add("ICMAE", {{{"matricula", "A0001"}, {"cuotas", 3}}, {{"matricula", "B0002"}}});
    Screen s(f);
    // Set before the opening to show that an existing variable is not reset: RORAZ stays 7 while
    // AVYTA, which was absent, becomes 0.
    s.session.set("RORAZ", expr::Value(expr::Decimal::fromInt(7)));  // kept: it exists
    s.logic.setCurrent(2);                                           // BOMBE, orden 3
    s.logic.abrirReglas();
    EXPECT_EQ(str(*s.session.get("XMATRICULA")), "A0001");
    EXPECT_EQ(str(*s.session.get("XCUOTAS")), "3");
    EXPECT_EQ(str(*s.session.get("XAVALUO")), "0");
    EXPECT_EQ(str(*s.session.get("RORAZ")), "7");
    EXPECT_EQ(str(*s.session.get("AVYTA")), "0");
    EXPECT_FALSE(s.session.has("BOMBE"));
    EXPECT_FALSE(s.session.has("FORMU"));
}

// The variables must exist even when ICMAE has no rows, with a blank of the field's type: "" for
// text and 0 for numbers.
TEST(Conceptos, OnAnEmptyRegisterTheVariablesAreBlank) {
    Folder f;
    fourConcepts(f);
    Screen s(f);
    s.logic.abrirReglas();
    ASSERT_TRUE(s.session.has("XMATRICULA"));
    EXPECT_EQ(str(*s.session.get("XMATRICULA")), "");
    EXPECT_EQ(str(*s.session.get("XCUOTAS")), "0");
}

TEST(Conceptos, ANewRowWithoutCodeGoesWhenTheScreenCloses) {
    Folder f;
    fourConcepts(f);
    {
        // The blank row is already on disk after nuevo, making five. Both ways out, close and
        // escape, have to remove it. The block ends the first screen before a second one opens the
        // same folder.
        Screen s(f);
        s.logic.nuevo();
        EXPECT_EQ(f.rows("ICCONCEP").size(), 5u);
        s.logic.close();
    }
    EXPECT_EQ(f.rows("ICCONCEP").size(), 4u);
    Screen s(f);
    s.logic.nuevo();
    s.logic.escape();
    EXPECT_EQ(f.rows("ICCONCEP").size(), 4u);
}

}  // namespace
}  // namespace concepts_test
