// The picture record bar over a small real table: navigation at both ends,
// add, edit, undo, delete, a save that fails inside its transaction and one
// that meets another workstation's change; and the widget's tool tips.
#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>
#include <map>

#include "core/text.h"
#include "registry/messages.h"
#include "registry/picbtns.h"
#include "registry/ui/picbtns_bar.h"
#include "storage/folder.h"
#include "test_support/data_folder.h"
#include "test_support/fake_dialogs.h"
#include "test_support/qt_environment.h"

// Drives a record bar through a fake view and scripted dialogs, then compares what the view was
// shown with what the table on disk holds. The fixture builds the table, opens a bar on it and
// reads the rows back through a separate folder handle, so a result held only in the bar's memory
// cannot pass for a stored one. A test puts the user's input in the view before save() and queues
// the answer before a call that asks. The Qt environment is registered during static
// initialization, ahead of the test run, and googletest owns it.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("picbtns_test"));

namespace {

using registry::Picbtns;
namespace msg = registry::msg;

// Tests address fields by position: 0 is CODIGO, 1 is NOMBRE. Test values have to fit the 4 and 10
// character widths.
const storage::Layout kLayout{{"CODIGO", 'C', 4, 0}, {"NOMBRE", 'C', 10, 0}};

// Packs the ten button states into one string so a single comparison covers them all. On the first
// of several records top and prev are off, which gives "0011111111".
std::string botones(const registry::BarButtons& b) {
    std::string s;
    for (bool on : {b.top, b.prev, b.next, b.end, b.find, b.print, b.add, b.edit, b.del, b.exit})
        s += on ? '1' : '0';
    return s;
}

// Drops trailing blanks, so a short value in a fixed-width field compares equal to its plain
// literal.
std::string trimmed(const expr::Value& v) {
    return core::text::trimmedRight(v.text());
}

// A screen with two boxes: what it was last shown, and the user's typing
// that the save collects.
struct Screen : registry::PicbtnsView {
    storage::Record shown;
    // Keyed by field position. Fields left out keep the value already in the record, so {{1,
    // "MIA"}} changes the name and leaves the code.
    std::map<size_t, std::string> typed;
    int finds = 0, prints = 0, closes = 0;
    void show(const storage::Record& r) override { shown = r; }
    void collect(storage::Record& r) override {
        for (const auto& [i, v] : typed) r[i] = expr::Value(v);
        // Typing is handed over once. A second save() gets nothing new from here and depends on
        // the values the bar kept in its own record.
        typed.clear();
    }
    void find() override { ++finds; }
    void print() override { ++prints; }
    void close() override { ++closes; }
    // Reads field 0, so the bar must have shown a record first.
    std::string codigo() const { return trimmed(shown[0]); }
};

class PicbtnsTest : public ::testing::Test {
protected:
    // A table "ICDISTRI" with the given codes; codes starting with '-' are
    // stored deleted.
    void tabla(std::initializer_list<const char*> codes) {
        std::vector<test_support::NamedRow> rows;
        for (const char* c : codes)
            rows.push_back({{"CODIGO", std::string(c[0] == '-' ? c + 1 : c)},
                            {"NOMBRE", "N" + std::string(c)}});
        // The '-' is cut from the code but stays in the name: "-X9" is stored as code X9 with name
        // N-X9.
        m_folder.table("ICDISTRI", kLayout, rows);
        uint32_t recno = 0;
        // Record numbers start at 1 and count every row. The comma expression advances recno for
        // live rows too, so in {"A1", "-X9", "B2"} the row removed is number 2.
        for (const char* c : codes)
            if (++recno, c[0] == '-') m_folder.remove("ICDISTRI", recno);
    }
    std::unique_ptr<Picbtns> bar() {
        // The bar gets a pointer to m_screen, which is a fixture member and so outlives the bar a
        // test holds in a local variable.
        auto b = std::make_unique<Picbtns>(m_dialogs, m_folder.path(), "icdistri", &m_screen);
        // EXPECT is needed here because a fatal ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(b->open().isOk());
        return b;
    }
    // Lists the live rows in stored order, as "A1" or, with names, "A1=NA1". The scan passes over
    // deleted rows.
    std::vector<std::string> stored(bool withNames = false) {
        std::vector<std::string> out;
        auto df = storage::DataFolder::open(m_folder.path());
        auto t = (*df)->openTable("ICDISTRI");
        auto c = (*t)->scan();
        for (; c.valid(); (void)c.next())
            out.push_back(trimmed(c.get(0)) + (withNames ? "=" + trimmed(c.get(1)) : ""));
        // The result of next() is dropped in the loop, so this check is what tells a scan that
        // broke off from one that reached the end.
        EXPECT_TRUE(c.status().isOk()) << c.status().message();
        return out;
    }

    test_support::TempDataFolder m_folder;
    test_support::FakeDialogs m_dialogs;
    Screen m_screen;
};

TEST_F(PicbtnsTest, NavigationStopsAtBothEndsAndSkipsDeletedRows) {
    tabla({"A1", "-X9", "B2", "C3"});
    auto b = bar();
    //                               top prev next end find print add edit del exit
    EXPECT_EQ(m_screen.codigo(), "A1");
    EXPECT_EQ(botones(b->buttons()), "0011111111");
    b->prev();  // before the start: stays on the first
    EXPECT_EQ(m_screen.codigo(), "A1");
    EXPECT_TRUE(b->topFile());
    b->next();
    EXPECT_EQ(m_screen.codigo(), "B2");
    EXPECT_EQ(botones(b->buttons()), "1111111111");
    b->end();
    EXPECT_EQ(m_screen.codigo(), "C3");
    EXPECT_EQ(botones(b->buttons()), "1100111111");
    b->next();  // past the end: stays on the last
    EXPECT_EQ(m_screen.codigo(), "C3");
    EXPECT_TRUE(b->endFile());
    b->top();
    EXPECT_EQ(m_screen.codigo(), "A1");

    b->find();
    b->print();
    b->exit();
    EXPECT_EQ(m_screen.finds + m_screen.prints + m_screen.closes, 3);
}

TEST_F(PicbtnsTest, EmptyTableAndSingleRecordButtons) {
    tabla({});
    auto b = bar();
    EXPECT_EQ(b->recno(), 0u);
    EXPECT_EQ(botones(b->buttons()), "0000111001");
    b->edit();  // nothing to edit
    b->remove();
    EXPECT_FALSE(b->EditMode());
    // An empty log shows that remove() returned before asking its question.
    EXPECT_EQ(m_dialogs.log().size(), 0u);
}

TEST_F(PicbtnsTest, AddThenSaveAppendsAndShowsTheNewRecord) {
    tabla({"A1", "B2"});
    auto b = bar();
    b->next();
    b->add();
    EXPECT_TRUE(b->AddMode());
    EXPECT_TRUE(b->EditMode());
    EXPECT_EQ(botones(b->buttons()), "0000001100");  // only save and undo
    EXPECT_EQ(m_screen.codigo(), "");                // a blank record
    b->exit();
    EXPECT_EQ(m_screen.closes, 0);  // no closing while adding
    m_screen.typed = {{0, "Z7"}, {1, "NUEVO"}};
    EXPECT_TRUE(b->save());
    EXPECT_FALSE(b->EditMode());
    EXPECT_EQ(b->recno(), 3u);
    EXPECT_EQ(m_screen.codigo(), "Z7");
    EXPECT_EQ(stored(true), (std::vector<std::string>{"A1=NA1", "B2=NB2", "Z7=NUEVO"}));
    // The appended row is now the last one, so next and end are off.
    EXPECT_EQ(botones(b->buttons()), "1100111111");
}

TEST_F(PicbtnsTest, UndoDropsPendingEditsAndReturnsWhereTheBarWas) {
    tabla({"A1", "B2"});
    auto b = bar();
    b->next();
    b->add();
    b->undo();  // after an add: back on B2, nothing appended
    EXPECT_FALSE(b->AddMode());
    EXPECT_EQ(m_screen.codigo(), "B2");
    EXPECT_EQ(stored().size(), 2u);

    b->editOrUndo();
    EXPECT_TRUE(b->EditMode());
    EXPECT_FALSE(b->AddMode());
    // Changes only the view's copy, so the old name can return only if undo shows the record
    // again.
    m_screen.shown[1] = expr::Value("TECLEADO");  // typed, not yet saved
    b->editOrUndo();
    EXPECT_FALSE(b->EditMode());
    EXPECT_EQ(trimmed(m_screen.shown[1]), "NB2");
    EXPECT_EQ(stored(true), (std::vector<std::string>{"A1=NA1", "B2=NB2"}));
}

TEST_F(PicbtnsTest, DeleteAsksAndFollowsTheAnswer) {
    tabla({"A1", "B2"});
    auto b = bar();
    b->end();
    m_dialogs.expectAsk(std::string(msg::kAskEliminar), false);
    b->remove();
    EXPECT_EQ(stored().size(), 2u);
    ASSERT_EQ(m_dialogs.log().size(), 1u);
    EXPECT_EQ(m_dialogs.log()[0].icon, core::Icon::Question);

    m_dialogs.expectAsk(std::string(msg::kAskEliminar), true);
    b->remove();  // the last record: the new last is shown
    EXPECT_EQ(stored(), (std::vector<std::string>{"A1"}));
    EXPECT_EQ(m_screen.codigo(), "A1");
    m_dialogs.expectAsk(true);
    b->remove();  // the only record: an empty table
    EXPECT_EQ(stored(), std::vector<std::string>{});
    EXPECT_EQ(b->recno(), 0u);
    EXPECT_EQ(botones(b->buttons()), "0000111001");
    // Nothing pending means each scripted answer was used up by a question.
    EXPECT_EQ(m_dialogs.pending(), 0u);
}

TEST_F(PicbtnsTest, AFailedWriteLeavesTheTableAsItWasAndKeepsTheEdits) {
    tabla({"A1"});
    auto b = bar();
    // The edit pass comes first and turns A1 into Q5; the add pass then appends a second Q5. The
    // other way round, the edit would change the appended row and A1 would remain.
    for (bool adding : {false, true}) {
        SCOPED_TRACE(adding ? "add" : "edit");
        m_dialogs.clear();
        const auto before = stored(true);
        adding ? b->add() : b->edit();
        m_screen.typed = {{0, "Q5"}, {1, "EDITADO"}};
        // Makes the first write fail. The setting is global, so it goes back to 0 before the
        // retry, and only non-fatal checks stand in between so that the reset is always reached.
        storage::failNthWriteForTesting(1);
        EXPECT_FALSE(b->save());
        storage::failNthWriteForTesting(0);
        EXPECT_EQ(stored(true), before);
        EXPECT_TRUE(b->EditMode());
        EXPECT_EQ(b->AddMode(), adding);
        // The view's typing was already cleared by collect(), so this value can only come from the
        // bar's pending record.
        EXPECT_EQ(trimmed(b->record()[1]), "EDITADO");
        const auto texts = m_dialogs.messageTexts();
        ASSERT_EQ(texts.size(), 1u);
        // rfind with position 0 tests for a prefix; the rest of the message is left open.
        EXPECT_EQ(
            texts[0].rfind(std::string(msg::kFailedToUpdate) + std::string(msg::kErrorPrefix), 0),
            0u)
            << texts[0];
        // Tried again, the same values are stored.
        EXPECT_TRUE(b->save());
        EXPECT_FALSE(b->EditMode());
    }
    EXPECT_EQ(stored(true), (std::vector<std::string>{"Q5=EDITADO", "Q5=EDITADO"}));
}

TEST_F(PicbtnsTest, AnotherWorkstationsChangeIsOverwrittenOnlyWhenTheUserSaysSo) {
    tabla({"A1"});
    auto b = bar();
    // Plays the other workstation: it rewrites record 1 through its own folder handle, behind the
    // bar's back.
    auto otra = [&](const char* nombre) {
        auto df = storage::DataFolder::open(m_folder.path());
        auto t = (*df)->openTable("ICDISTRI");
        auto r = (*t)->read(1);
        (*r)[1] = expr::Value(nombre);
        // A fatal failure here leaves only the lambda, which must return void for ASSERT to
        // compile.
        ASSERT_TRUE((*t)->update(1, *r).isOk());
    };
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        b->edit();
        // The change has to fall between edit() and save() to cause a conflict. The second pass
        // writes OTRA2 because the bar already reloaded OTRA in the first, and the same name would
        // be no change.
        otra(overwrite ? "OTRA2" : "OTRA");
        m_screen.typed = {{1, "MIA"}};
        m_dialogs.expectAsk(std::string(msg::kConflicto), overwrite);
        EXPECT_EQ(b->save(), overwrite);
        // Editing ends with either answer. After a "no" the typed value is dropped and the other
        // workstation's row is shown.
        EXPECT_FALSE(b->EditMode());
        EXPECT_EQ(stored(true), std::vector<std::string>{overwrite ? "A1=MIA" : "A1=OTRA"});
        EXPECT_EQ(trimmed(m_screen.shown[1]), overwrite ? "MIA" : "OTRA");
    }
}

TEST_F(PicbtnsTest, SavingOverARowAnotherWorkstationDeletedStoresNothing) {
    tabla({"A1", "B2"});
    auto b = bar();
    b->edit();
    {
        auto df = storage::DataFolder::open(m_folder.path());
        auto t = (*df)->openTable("ICDISTRI");
        ASSERT_TRUE((*t)->setDeleted(1, true).isOk());
    }
    m_screen.typed = {{1, "MIA"}};
    EXPECT_FALSE(b->save());
    const auto m = m_dialogs.messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, msg::kRegistroEliminado);
    EXPECT_EQ(m[0].icon, core::Icon::Stop);
    // Unlike a declined conflict, a deleted row keeps the bar in edit mode.
    EXPECT_TRUE(b->EditMode());
    EXPECT_EQ(trimmed(b->record()[1]), "MIA");  // the edits stay on screen
    EXPECT_EQ(stored(true), std::vector<std::string>{"B2=NB2"});
    auto df = storage::DataFolder::open(m_folder.path());
    auto t = (*df)->openTable("ICDISTRI");
    // Reading by number reaches a deleted row, which stored() would leave out.
    auto row = (*t)->read(1);
    ASSERT_TRUE(row.isOk());
    EXPECT_TRUE(row->deleted);
    EXPECT_EQ(trimmed((*row)[1]), "NA1");  // nothing went into the invisible row
    b->undo();
    EXPECT_EQ(m_screen.codigo(), "B2");  // undo does not come back to the deleted row
}

TEST_F(PicbtnsTest, TheBarShowsItsOwnToolTipsWithoutCaptionsAndDrivesTheLogic) {
    tabla({"A1", "B2"});
    auto b = bar();
    QWidget screen;
    // The parent widget owns the bar widget. It is declared after b, so the widget is destroyed
    // before the logic it refers to.
    auto* w = new registry::ui::PicbtnsBar(*b, m_folder.path() / "graphics", &screen);
    // The attribute is off on a plain QWidget, so building the bar must have set it on its parent.
    EXPECT_TRUE(screen.testAttribute(Qt::WA_AlwaysShowToolTips));
    const std::vector<std::pair<const char*, const char*>> tips{
        {"cmdTop", "Primero"},     {"cmdPrev", "Anteriror"},
        {"cmdNext", "Siguiente"},  {"cmdEnd", "Último"},
        {"cmdFind", "Buscar"},     {"cmdPrint", "Imprimir"},
        {"cmdExit", "Salir"},      {"cmdAdd", "Incluir / Guardar"},
        {"cmdDelete", "Eliminar"}, {"cmdEdit", "Modificar / Revertir"},
    };
    for (const auto& [name, tip] : tips) {
        auto* btn = w->findChild<QToolButton*>(name);
        // Fatal, because the next checks dereference the button.
        ASSERT_NE(btn, nullptr) << name;
        EXPECT_EQ(btn->toolTip(), QString::fromUtf8(tip)) << name;
        EXPECT_TRUE(btn->text().isEmpty()) << name;
        EXPECT_FALSE(btn->icon().isNull()) << name;
    }
    EXPECT_FALSE(w->button(registry::ui::PicbtnsBar::kTop)->isEnabled());
    // QToolButton ignores click() while disabled, so the move to B2 also shows that next was
    // enabled.
    w->button(registry::ui::PicbtnsBar::kNext)->click();
    EXPECT_EQ(m_screen.codigo(), "B2");
    EXPECT_TRUE(w->button(registry::ui::PicbtnsBar::kTop)->isEnabled());
    w->button(registry::ui::PicbtnsBar::kAdd)->click();
    EXPECT_TRUE(b->AddMode());
    EXPECT_FALSE(w->button(registry::ui::PicbtnsBar::kExit)->isEnabled());
    // The tip names both uses of the button and stays the same when add turns into save.
    EXPECT_EQ(w->button(registry::ui::PicbtnsBar::kAdd)->toolTip(),
              QString::fromUtf8("Incluir / Guardar"));
}

}  // namespace
