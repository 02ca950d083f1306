/*
 * Drives the parameter table editor's logic without a window, with FakeDialogs recording its
 * messages and answering its questions. The tests fill a Folder with rows, build an Editor over
 * one table, leave cells or press the record bar, and then read the table back through the Folder,
 * so they check what was stored as well as what the editor returned. Editor stands in for the
 * screen: it receives the focus and close calls that the logic makes on its view. Lookups reach
 * the current cell through a Targets object, which bindTargets must tie to the editor before a
 * lookup accepts a choice.
 */
#include "core/text.h"
// The parameter table editor: its configuration per code of ICTABLAS, the
#include "core/text.h"
// checks on leaving a cell (concept lists, accounts, stored expressions),
#include "core/text.h"
// the lookups' choices, in-place editing with the record bar, and the list
#include "core/text.h"
// screen.
#include <gtest/gtest.h>
#include "core/text.h"

#include "catalog/concept_messages.h"
#include "catalog/parameter_editor.h"
#include "catalog/rule_tables.h"
#include "concepts_fixture.h"
#include "core/lookups/account_lookup.h"
#include "core/lookups/concept_lookup.h"
#include "core/lookups/text_match.h"
#include "core/text.h"

namespace concepts_test {
namespace {

using catalog::Check;
using catalog::Lookup;
using catalog::TablaEditor;
namespace msg = catalog::cmsg;

// Takes the file and caption of each code from the ICTABLAS rows and passes them to editorConfig,
// so a code whose row names another file fails here as well as one whose columns changed. Only the
// columns in special have their lookup and check compared; the other columns are compared by
// count, by first and last caption and, except for TABCO, by field name.
TEST(EditorConfig, EachCodeOfTheListOpensItsColumns) {
    struct Case {
        std::string codigo, table;
        size_t columns;
        std::string first, last;
        // 1-based columns with a lookup and a check.
        std::vector<std::tuple<int, Lookup, Check>> special;
        // Compared with followFirstTag, which makes the editor show the rows in the order of the
        // table's first tag instead of the order they were stored in.
        bool followsTag;
    };
    const std::vector<Case> cases = {
        {"TABCO",
         "ICMLQPRV",
         20,
         "Ren.",
         "Otros Ing. V.Anterior",
         {{2, Lookup::SheetConcept, Check::SheetText},
          {3, Lookup::Account, Check::Account},
          {8, Lookup::Account, Check::Account},
          {9, Lookup::Budget, Check::Budget},
          {20, Lookup::Budget, Check::Budget}},
         false},
        {"TIPAC", "ICACTIV", 7, "Periodo", "Factor", {}, false},
        {"INAAN",
         "ICINTEAN",
         3,
         "Periodo",
         "Conceptos",
         {{3, Lookup::ConceptListNoRepeat, Check::ConceptListImpre}},
         true},
        {"DEAAN",
         "ICDESCAN",
         3,
         "Periodo",
         "Conceptos",
         {{3, Lookup::ConceptListNoRepeat, Check::ConceptListImpre}},
         true},
        {"DIAAC",
         "ICDIAAC",
         5,
         "Periodo",
         "Conceptos",
         {{5, Lookup::ConceptListNoRepeat, Check::ConceptList}},
         true},
        {"PRIAB", "ICPRRIDA", 3, "Código", "Prioridad", {}, true},
        {"JUEGO", "ICJUEGOS", 4, "Periodo", "Monto", {}, true},
        {"DESES",
         "ICDESESP",
         6,
         "Código",
         "Conceptos",
         {{5, Lookup::None, Check::Expression}, {6, Lookup::ConceptList, Check::ConceptListImpre}},
         false},
        {"CORRE",
         "ICCORRE",
         9,
         "Vig. Desde",
         "Ing. Extrapptal",
         {{5, Lookup::Account, Check::Account},
          {6, Lookup::Account, Check::Account},
          {7, Lookup::Budget, Check::None},
          {9, Lookup::Budget, Check::None}},
         false},
    };
    // Supplies both the ICTABLAS rows and the table layouts the configurations are compared with.
    Folder f;
    auto rows = f.rows("ICTABLAS");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codigo);
        std::string archivo, descripcio;
        for (const auto& r : rows)
            if (str(r.at("codigo")) == c.codigo) {
                archivo = str(r.at("archivo"));
                descripcio = str(r.at("descripcio"));
            }
        // Stops the test, since an empty name would make editorConfig fail for a reason that has
        // nothing to do with the columns.
        ASSERT_FALSE(archivo.empty()) << "not in the ICTABLAS template";
        auto e = catalog::editorConfig(c.codigo, descripcio, archivo);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->table, c.table);
        EXPECT_EQ(e->caption, descripcio);
        ASSERT_EQ(e->columns.size(), c.columns);
        EXPECT_EQ(e->columns.front().caption, c.first);
        EXPECT_EQ(e->columns.back().caption, c.last);
        EXPECT_EQ(e->followFirstTag, c.followsTag);
        EXPECT_EQ(e->sheet, c.codigo == "TABCO");
        // The cases count columns from 1 and the vector from 0, so column 3 of INAAN, its concept
        // list, is columns[2].
        for (const auto& [n, lookup, check] : c.special) {
            EXPECT_EQ(e->columns[size_t(n - 1)].lookup, lookup) << "column " << n;
            EXPECT_EQ(e->columns[size_t(n - 1)].check, check) << "column " << n;
        }
        // Every column names a field of the table's template, by position.
        storage::Layout l = f.layout(c.table);
        // TABCO fails the loop condition at once, so the sheet's columns are not matched by
        // position. For the other codes column i must be field i of the layout; a configuration
        // may have fewer columns than the table has fields, but not more.
        for (size_t i = 0; i < e->columns.size() && c.codigo != "TABCO"; ++i) {
            ASSERT_LT(i, l.size());
            EXPECT_EQ(core::text::upper(e->columns[i].field), l[i].name);
        }
    }
    // Codes without an editor of this kind give an empty result, even with a caption and a file
    // name supplied. Callers have to test the result before using it.
    EXPECT_FALSE(catalog::editorConfig("EXTEM", "Sanción", "ICEXTEM"));
    EXPECT_FALSE(catalog::editorConfig("OTRAS", "", "ICOTRAS"));
}

// Runs checkConceptList on the whole text of a cell. An unknown code is taken out of the returned
// text when it follows another item, so "AVYTA,ROR,RORAZ" comes back as "AVYTA,RORAZ", but a bad
// first item stays, as in "ROR,RORAZ". Either way the cell is refused with one message. Blanks at
// the ends go, while those around an inner comma are kept.
TEST(ConceptList, ItemsAreWholeCodes) {
    const std::vector<std::string> codes = {"RORAZ", "AVYTA", "BOMBE"};
    struct Case {
        const char* text;
        // impre tells whether the word IMPRE may stand in the list although it is not among the
        // codes.
        bool impre, accepted;
        const char* after;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"", false, true, "", {}},
        {"RORAZ,AVYTA", false, true, "RORAZ,AVYTA", {}},
        {" RORAZ , BOMBE ", false, true, "RORAZ , BOMBE", {}},
        {"RORAZ,,AVYTA", false, false, "RORAZ,,AVYTA", {std::string(msg::kMasDeUnaComa)}},
        {"RORAZ,", false, false, "RORAZ,", {std::string(msg::kMasDeUnaComa)}},
        {"RORAZ,XXXXX", false, false, "RORAZ", {"El concepto XXXXX no existe"}},
        {"XXXXX", false, false, "XXXXX", {"El concepto XXXXX no existe"}},
        {"ROR", false, false, "ROR", {"El concepto ROR no existe"}},
        // Only the bad item goes: not the "ROR" at the start of RORAZ.
        {"RORAZ,AVYTA,ROR", false, false, "RORAZ,AVYTA", {"El concepto ROR no existe"}},
        {"ROR,RORAZ", false, false, "ROR,RORAZ", {"El concepto ROR no existe"}},
        {"AVYTA,ROR,RORAZ", false, false, "AVYTA,RORAZ", {"El concepto ROR no existe"}},
        {"IMPRE,RORAZ", true, true, "IMPRE,RORAZ", {}},
        {"IMPRE,RORAZ", false, false, "IMPRE,RORAZ", {"El concepto IMPRE no existe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test_support::FakeDialogs d;
        auto r = catalog::checkConceptList(c.text, codes, c.impre, d);
        EXPECT_EQ(r.accepted, c.accepted);
        EXPECT_EQ(r.text, c.after);
        EXPECT_EQ(texts(d), c.messages);
    }
    // With no concepts defined no code could be valid, so the check replaces the text with IMPRE,
    // says so and accepts the cell. This happens even though impre is false here.
    test_support::FakeDialogs d;
    auto r = catalog::checkConceptList("RORAZ", {}, false, d);
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.text, "IMPRE");
    EXPECT_EQ(texts(d), std::vector<std::string>{std::string(msg::kSoloImpre)});
}

// Items are compared whole and without their surrounding blanks. A plain substring search would
// wrongly find ROR inside RORAZ, and an empty code would match every list.
TEST(ConceptList, ARowAppliesOnlyToTheCodesItLists) {
    EXPECT_TRUE(catalog::listIncludes("RORAZ,AVYTA", "AVYTA"));
    EXPECT_TRUE(catalog::listIncludes("RORAZ, AVYTA ", "AVYTA"));
    EXPECT_FALSE(catalog::listIncludes("RORAZ,AVYTA", "ROR"));
    // The listed code is longer than the one asked for by a single letter, which a search for a
    // prefix would let through.
    EXPECT_FALSE(catalog::listIncludes("AVITAS", "AVITA"));
    EXPECT_FALSE(catalog::listIncludes("RORAZ", ""));
}

// An editor over one code of ICTABLAS, or a concept's rule table.
struct Editor : catalog::TablaEditorView {
    // Looks up the code's row in ICTABLAS and builds the configuration from it. The result of
    // editorConfig is dereferenced unchecked, so codigo must be a code that has an editor.
    Editor(Folder& f, std::string_view codigo) {
        for (const auto& r : f.rows("ICTABLAS"))
            if (str(r.at("codigo")) == codigo)
                config =
                    *catalog::editorConfig(codigo, str(r.at("descripcio")), str(r.at("archivo")));
        init(f);
    }
    // For rule tables, whose configuration comes from ruleEditorConfig instead of an ICTABLAS row.
    Editor(Folder& f, catalog::EditorConfig c) : config(std::move(c)) { init(f); }
    // Called from the constructor bodies, when config is filled in and the session and dialogs
    // exist. The logic receives this object as its view, so its focus and close calls land in
    // focus and closed.
    void init(Folder& f) {
        logic = std::make_unique<TablaEditor>(session, dialogs, f.path(), config, this);
        EXPECT_TRUE(logic->open().isOk());
    }
    void focusCell(int row, int column) override { focus = {row, column}; }
    void close() override { closed = true; }
    core::Session session;
    test_support::FakeDialogs dialogs;
    catalog::EditorConfig config;
    // A pointer because the logic can only be built once config is known. It is declared after
    // session, dialogs and config so that it is destroyed before them.
    std::unique_ptr<TablaEditor> logic;
    // Stays at -1, -1 until the logic asks for a cell to be focused, so a test can tell that no
    // request came.
    std::pair<int, int> focus{-1, -1};
    bool closed = false;
};

// Leaves two account columns of the correction table with good and bad codes. Both give the same
// texts for the same faults, but the icon and the title's capitals differ by column, so they are
// part of each case. "1105." is refused as a summary account, while "1105" without the point is
// reported as not existing.
TEST(Editor, AccountCellsAreCheckedAgainstTheirChart) {
    Folder f;
    f.add("ICCORRE", {{{"vigenciad", "2020"}}});
    Editor e(f, "CORRE");
    struct Case {
        int column;  // 0-based
        const char* code;
        bool accepted;
        std::string message;
        core::Icon icon;
        std::string title;
    };
    const std::vector<Case> cases = {
        {4, "", true, "", core::Icon::None, ""},
        {4, " 110505 ", true, "", core::Icon::None, ""},
        {4, "1105.", false, std::string(msg::kCuentaMayor), core::Icon::None,
         "Rerirezar o Zedadeze"},
        {4, "1105", false, std::string(msg::kCodigoNoExiste), core::Icon::None,
         "RERIREZAR O ZEDADEZE"},
        {4, "1101", false, std::string(msg::kCodigoNoExiste), core::Icon::None,
         "RERIREZAR O ZEDADEZE"},
        {5, "1105.", false, std::string(msg::kCuentaMayor), core::Icon::Stop,
         "Rerirezar o Zedadeze"},
        {5, "999", false, std::string(msg::kCodigoNoExiste), core::Icon::Stop,
         "Rerirezar o Zedadeze"},
        {5, "410505", true, "", core::Icon::None, ""},
        // The budget columns of the correction table have no check.
        {6, "no existe", true, "", core::Icon::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " " + c.code);
        e.dialogs.clear();
        // Empties the cell first, which is accepted. Otherwise the field would still hold the
        // 110505 stored by an earlier case, and the later check that a refused code leaves it
        // blank would fail.
        e.logic->leave(0, c.column, "");
        // Drops anything shown while emptying the cell, so that the message count belongs to the
        // code under test.
        e.dialogs.clear();
        auto r = e.logic->leave(0, c.column, c.code);
        EXPECT_EQ(r.accepted, c.accepted);
        if (c.message.empty()) {
            EXPECT_TRUE(e.dialogs.messages().empty());
            // An accepted code is stored without its surrounding blanks: " 110505 " is read back
            // as "110505".
            EXPECT_EQ(f.column("ICCORRE", e.config.columns[size_t(c.column)].field)[0],
                      core::text::trimmed(c.code));
        } else {
            ASSERT_EQ(e.dialogs.messages().size(), 1u);
            EXPECT_EQ(e.dialogs.messages()[0].text, c.message);
            EXPECT_EQ(e.dialogs.messages()[0].icon, c.icon);
            EXPECT_EQ(e.dialogs.messages()[0].title, c.title);
            EXPECT_EQ(f.column("ICCORRE", e.config.columns[size_t(c.column)].field)[0], "");
        }
    }
}

// Follows one cell through a refusal, a correction and the picker. The refusal returns the
// shortened list for the screen to show but writes nothing to the table.
TEST(Editor, ConceptListCellsAreCheckedWhenLeftAndKeptOtherwise) {
    Folder f;
    f.add("ICCONCEP", {concepto("RORAZ", "INDUSTRIA", 1), concepto("AVYTA", "AVISOS", 2)});
    f.add("ICINTEAN",
          {{{"periodo", "2019"}, {"porcentaje", expr::Value(expr::Decimal::fromInt(2))}}});
    Editor e(f, "INAAN");
    auto r = e.logic->leave(0, 2, "RORAZ,XXXXX");
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(r.text, "RORAZ");
    EXPECT_EQ(f.column("ICINTEAN", "conceptos")[0], "");
    // Leaves the cell again with the corrected text, as happens when the clerk moves on after the
    // refusal. Only now is the list stored.
    r = e.logic->leave(0, 2, r.text);
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(f.column("ICINTEAN", "conceptos")[0], "RORAZ");
    // The picker appends, refusing a code already listed, but not a code of
    // which a listed one is a part.
    EXPECT_TRUE(e.logic->pickConcept(0, 2, "AVYTA"));
    // The refused pick leaves the stored list alone: it still reads "RORAZ,AVYTA" afterwards.
    EXPECT_FALSE(e.logic->pickConcept(0, 2, "RORAZ"));
    EXPECT_EQ(f.column("ICINTEAN", "conceptos")[0], "RORAZ,AVYTA");
    // Looks at the last message only, because the refusal of XXXXX above is still in the list.
    EXPECT_EQ(e.dialogs.messageTexts().back(), msg::kConceptoIncluido);
    // While a lookup is in use the list is not checked.
    e.logic->setLookupInUse(true);
    EXPECT_TRUE(e.logic->leave(0, 2, "RORAZ,ZZZ").accepted);
}

// Checks the condition (column 5) and the base (column 6) of a rule row as expressions. An
// incomplete expression is refused with a Stop message and the field keeps its earlier text. An
// empty cell is accepted, and so is a leading equals sign.
TEST(Editor, StoredExpressionsAreCheckedWhenACellIsLeft) {
    Folder f;
    auto t = storage::Table::create(f.path() / "ICRORAZ.DBF", catalog::ruleLayout(false));
    ASSERT_TRUE(t.isOk());
    // Releases the new table before the fixture and the editor open the same file.
    t->reset();
    f.add("ICRORAZ", {{{"vigenciad", "2020"}}});
    Editor e(f, catalog::ruleEditorConfig("RORAZ", "INDUSTRIA Y COMERCIO"));
    ASSERT_EQ(e.logic->columnCount(), 8);
    struct Case {
        int column;
        const char* text;
        bool accepted;
    };
    // Column 2 is the free description, so its unclosed parenthesis is accepted, whereas the one
    // in "= (RORAZ" is refused in the base column.
    const std::vector<Case> cases = {
        {5, "XAVISOSYTAB AND", false}, {5, "XAVISOSYTAB .AND. XCUOTAS > 1", true},
        {6, "RORAZ *", false},         {6, "=RORAZ * 0.15", true},
        {6, "= (RORAZ", false},        {6, "FUNCIONEXTEM(XMATRICULA, 2)", true},
        {2, "texto ( libre", true},    {6, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        e.dialogs.clear();
        // Read before each case because the rows build on one another: when "= (RORAZ" is refused,
        // the field must still hold "=RORAZ * 0.15" from the case before it.
        std::string before = f.column("ICRORAZ", e.config.columns[size_t(c.column)].field)[0];
        auto r = e.logic->leave(0, c.column, c.text);
        EXPECT_EQ(r.accepted, c.accepted);
        std::string after = f.column("ICRORAZ", e.config.columns[size_t(c.column)].field)[0];
        if (c.accepted) {
            EXPECT_TRUE(e.dialogs.messages().empty());
            EXPECT_EQ(after, c.text);
        } else {
            ASSERT_EQ(e.dialogs.messages().size(), 1u);
            EXPECT_EQ(e.dialogs.messages()[0].icon, core::Icon::Stop);
            // Looks for the fixed text followed by the trimmed expression anywhere in the message,
            // so further detail around it does not break the test.
            EXPECT_NE(e.dialogs.messages()[0].text.find(std::string(msg::kExpresionInvalida) +
                                                        core::text::trimmed(c.text)),
                      std::string::npos)
                << e.dialogs.messages()[0].text;
            EXPECT_EQ(after, before);
        }
    }
}

// The base is a formula and not a list, so the picked code is joined on without a comma: "ROR*"
// becomes "ROR*RORAZ". The ROR already there does not count as RORAZ, but a second pick of RORAZ
// is refused.
TEST(Editor, TheBasePickerAppendsACodeNotYetIncluded) {
    Folder f;
    auto t = storage::Table::create(f.path() / "ICAVYTA.DBF", catalog::ruleLayout(false));
    ASSERT_TRUE(t.isOk());
    t->reset();
    f.add("ICAVYTA", {{{"base", "ROR*"}}});
    Editor e(f, catalog::ruleEditorConfig("AVYTA", "AVISOS"));
    EXPECT_TRUE(e.logic->pickConcept(0, 6, "RORAZ"));
    EXPECT_EQ(f.column("ICAVYTA", "base")[0], "ROR*RORAZ");
    EXPECT_FALSE(e.logic->pickConcept(0, 6, "RORAZ"));
    EXPECT_EQ(texts(e.dialogs), std::vector<std::string>{std::string(msg::kConceptoIncluido)});
}

// Cell values reach the table on leaving the cell, and the bar's new and delete act on the table
// at once, without waiting for guardarYSalir.
TEST(Editor, CellsAreStoredWhenLeftAndRowsByTheBar) {
    Folder f;
    f.add("ICACTIV",
          {{{"periodo", "2020"}, {"codigo", "101"}}, {{"periodo", "2020"}, {"codigo", "102"}}});
    Editor e(f, "TIPAC");
    ASSERT_EQ(e.logic->rowCount(), 2);
    // A decimal comma is accepted on input and stored as a point.
    EXPECT_TRUE(e.logic->leave(0, 4, "7,5").accepted);
    EXPECT_EQ(f.column("ICACTIV", "porcentaje")[0], "7.5");
    EXPECT_FALSE(e.logic->leave(0, 5, "mil").accepted);
    // A well formed number of 19 digits, so it gets the message for a number that is too large and
    // not the one for an invalid number.
    EXPECT_FALSE(e.logic->leave(0, 5, "1000000000000000000").accepted);
    EXPECT_EQ(texts(e.dialogs), (std::vector<std::string>{std::string(msg::kNumeroInvalido),
                                                          std::string(msg::kNumeroGrande)}));

    // Moving back from the first row and on from the last each give a notice. The moves to the
    // first and last row give none, which is why four calls leave just two notices.
    e.logic->primero();
    e.logic->anterior();
    e.logic->ultimo();
    e.logic->siguiente();
    std::vector<std::string> notices;
    for (const auto& l : e.dialogs.log())
        if (l.kind == test_support::FakeDialogs::Kind::Notice) notices.push_back(l.text);
    EXPECT_EQ(notices, (std::vector<std::string>{"Principio de fichero", "Final de Fichero"}));

    e.logic->nuevo();  // appended, the focus in its first column
    EXPECT_EQ(f.rows("ICACTIV").size(), 3u);
    EXPECT_EQ(e.focus, std::make_pair(2, 0));
    // Answering no must keep the row, so the count is still three.
    e.dialogs.expectAsk(std::string(msg::kBorrarFicha), false);
    e.logic->eliminar();
    EXPECT_EQ(f.rows("ICACTIV").size(), 3u);
    // Chooses the row with code 102. After the delete, 101 and the blank new row remain, and the
    // current row becomes the one before the deleted row.
    e.logic->setCurrent(1);
    e.dialogs.expectAsk(true);
    e.logic->eliminar();
    EXPECT_EQ(e.dialogs.log().back().title, "¡ATENCION!");
    EXPECT_EQ(f.column("ICACTIV", "codigo"), (std::vector<std::string>{"101", ""}));
    EXPECT_EQ(e.logic->current(), 0);
    EXPECT_TRUE(e.logic->guardarYSalir());
    EXPECT_TRUE(e.closed);
}

// INAAN follows the first tag, so the rows, stored as 2021, 2019, 2020, are shown by period.
TEST(Editor, TaggedTablesShowRowsInTagOrder) {
    Folder f;
    f.add("ICINTEAN", {{{"periodo", "2021"}}, {{"periodo", "2019"}}, {{"periodo", "2020"}}});
    Editor e(f, "INAAN");
    EXPECT_EQ(e.logic->text(0, 0), "2019");
    EXPECT_EQ(e.logic->text(2, 0), "2021");
}

// Takes an account lookup through a whole round: the editor prepares it, the lookup opens on the
// cell's code, and accepting another row writes that code into the cell through targets.
TEST(Editor, LookupsWriteIntoTheCurrentCell) {
    Folder f;
    f.add("ICCONCEP", {concepto("RORAZ", "INDUSTRIA Y COMERCIO", 1)});
    f.add("ICCORRE", {{{"vigenciad", "2020"}, {"codigo", "110505"}}});
    core::lookups::Targets targets;
    Editor e(f, "CORRE");
    e.logic->bindTargets(targets);

    // The account lookup on column 5 starts on the cell's code and writes
    // the chosen one back, stored at once.
    e.session.set(core::lookups::var::kF4corre, true);
    EXPECT_EQ(e.logic->prepareAccountLookup(4), "QXMAE");
    core::lookups::AccountLookup acc(e.session, e.dialogs, targets, f.path());
    ASSERT_TRUE(acc.open().isOk());
    ASSERT_TRUE(acc.current());
    EXPECT_EQ(core::text::trimmed(acc.row(*acc.current()).codigo), "110505");
    // The row after 110505 in the chart is 410505, the code expected in the table below.
    acc.setCurrent(*acc.current() + 1);
    EXPECT_TRUE(acc.aceptar());
    EXPECT_EQ(f.column("ICCORRE", "codigo")[0], "410505");
    // Column 7 of the correction table lists the budget chart.
    EXPECT_EQ(e.logic->prepareAccountLookup(6), "QXMAEPRE");
    // Opened after prepareAccountLookup(6) in the same session, so it must list the budget chart
    // and not the accounts shown by the first lookup.
    core::lookups::AccountLookup bud(e.session, e.dialogs, targets, f.path());
    ASSERT_TRUE(bud.open().isOk());
    EXPECT_EQ(bud.list(), core::lookups::AccountLookup::List::BudgetCodes);
}

// Accepting a concept does different things depending on the row. On a plain row it sets actividad
// to the description and codcon to the code. On a row starting with "TOTAL=" it adds the code to
// the formula, giving "TOTAL= RORAZ+AVYTA", and codcon stays empty.
TEST(Editor, TheSheetsConceptLookupNamesTheRowOrExtendsItsFormula) {
    Folder f;
    f.add("ICCONCEP",
          {concepto("RORAZ", "INDUSTRIA Y COMERCIO", 1), concepto("AVYTA", "AVISOS", 2)});
    f.add("ICMLQPRV", {{{"renglon", 1}}, {{"renglon", 2}, {"actividad", "TOTAL= RORAZ+"}}});
    core::lookups::Targets targets;
    Editor e(f, "TABCO");
    e.logic->bindTargets(targets);
    e.session.set(core::lookups::var::kF4concepto, false);
    core::lookups::ConceptLookup look(e.session, targets, f.path());
    ASSERT_TRUE(look.open().isOk());

    // The editor's current row decides where the choice goes, so it is set before each accept. The
    // lookup's own row decides which concept is taken.
    e.logic->setCurrent(0);
    look.setCurrent(0);
    look.aceptar();
    e.logic->setCurrent(1);
    look.setCurrent(1);
    look.aceptar();
    EXPECT_EQ(e.logic->text(0, 1), "INDUSTRIA Y COMERCIO");
    EXPECT_EQ(e.logic->text(1, 1), "TOTAL= RORAZ+AVYTA");
    EXPECT_EQ(str(e.logic->value(0, 0)), "1");
    // The sheet itself waits for "Guardar y Salir".
    EXPECT_EQ(f.column("ICMLQPRV", "actividad"), (std::vector<std::string>{"", "TOTAL= RORAZ+"}));
    EXPECT_TRUE(e.logic->guardarYSalir());
    EXPECT_EQ(f.column("ICMLQPRV", "codcon"), (std::vector<std::string>{"RORAZ", ""}));
    EXPECT_EQ(f.column("ICMLQPRV", "actividad"),
              (std::vector<std::string>{"INDUSTRIA Y COMERCIO", "TOTAL= RORAZ+AVYTA"}));
}

// Opening a code leaves the session variables that the editor and its lookups read. F4CORRE is
// true for CORRE and must turn false again for the next table, or that table's lookups would act
// as if for corrections.
TEST(Tablas, TheListOpensByCodeAndSeedsThePriorities) {
    Folder f;
    f.add("ICCONCEP", {concepto("RORAZ", "INDUSTRIA Y COMERCIO", 1)});
    core::Session session;
    test_support::FakeDialogs dialogs;
    catalog::Tablas list(session, dialogs, f.path());
    ASSERT_TRUE(list.open().isOk());
    // Finds a code's position in the list, since abrir takes a row index; -1 when the code is
    // absent.
    auto find = [&](std::string_view code) {
        for (size_t i = 0; i < list.rows().size(); ++i)
            if (list.rows()[i].codigo == code) return static_cast<int>(i);
        return -1;
    };
    ASSERT_EQ(list.rows().size(), 10u);
    auto corre = list.abrir(find("CORRE"));
    ASSERT_TRUE(corre);
    EXPECT_TRUE(session.logical("F4CORRE"));
    EXPECT_EQ(session.text("ELCODIGO"), "CORRE");
    EXPECT_EQ(session.text("gridcolumna"), "SINC");
    auto priab = list.abrir(find("PRIAB"));
    ASSERT_TRUE(priab);
    EXPECT_FALSE(session.logical("F4CORRE"));
    // Opening PRIAB filled the empty priority table: INTRS first, though it is not in ICCONCEP,
    // then the concept defined above.
    EXPECT_EQ(f.column("ICPRRIDA", "codcon"), (std::vector<std::string>{"INTRS", "RORAZ"}));
    EXPECT_FALSE(list.abrir(find("EXTEM")));
    list.close();
    // Closing the list removes the variable altogether instead of leaving it false.
    EXPECT_FALSE(session.has("F4CORRE"));
}

}  // namespace
}  // namespace concepts_test
