// The register's forms offscreen: one picture per page, the bar bound to the
// logic, typing into the code box, and the auxiliary picker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <map>

#include "core/dispatch.h"
#include "core/text.h"
#include "core/ui/field_binding.h"
#include "core/ui/qt_dialogs.h"
#include "kelf4_box.h"
#include "lookup_forms.h"
#include "registry/auxiliares.h"
#include "registry/ui/aux_picker_form.h"
#include "registry/ui/fichas_form.h"
#include "registry/ui/modules.h"
#include "registry_env.h"
#include "test_support/qt_environment.h"

namespace expr {
// Values as readable text in the failure messages.
void PrintTo(const Value& v, std::ostream* os) {
    // GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of
    // Value. A value that is neither number, date nor text, such as a logical one, is printed as
    // "other".
    if (v.isNumber())
        *os << "N " << v.number().toString();
    else if (v.isDate())
        *os << "D " << v.date().dmy();
    else if (v.isText())
        *os << "C \"" << v.text() << "\"";
    else
        *os << "other";
}
}  // namespace expr

namespace registry_test {
namespace {

// Runs `f` on the modal window that opens next (a message box, a dialog),
// once it is open.
void onNextModal(std::function<void(QWidget*)> f, QWidget* notThis = nullptr, int tries = 200) {
    // A modal box runs its own event loop and holds up the call that opened it, so this must be
    // queued before the click that opens the box; the timer then fires inside that loop.
    QTimer::singleShot(5, [f = std::move(f), notThis, tries]() mutable {
        QWidget* w = QApplication::activeModalWidget();
        // The window may not be open yet, or `notThis` may still be the active one, so the timer
        // is set again: 200 tries of 5 ms wait about one second. After that `f` gets whatever is
        // there, null included, and has to check it. `mutable` lets `f` be moved on to the next
        // try.
        if ((!w || w == notThis) && tries > 0) return onNextModal(std::move(f), notThis, tries - 1);
        f(w);
    });
}

using registry::ui::FichasForm;
using registry::ui::RecordBar;

// Runs during static initialisation, since GoogleTest wants its environments registered before
// RUN_ALL_TESTS; it also takes ownership of the object.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("registry_ui_test"));

// Two records: A0001, filled in and shown first, and A0002, the last. The tests below count on
// that order for the state of the bar and for row 0 of ICMAE.
class FormTest : public RegisterTest {
protected:
    // The tables and the auxiliary definitions are written before the form is made, so load()
    // finds them. An ASSERT that fails here makes GoogleTest skip the test's body.
    void SetUp() override {
        RegisterTest::SetUp();
        Fila a = establecimiento("A0001", "TIENDA LA ESQUINA");
        a.push_back({"direccion", "CALLE 10 # 4-21"});
        a.push_back({"ciudad", "VILLA DEL ROSARIO"});
        a.push_back({"largomts", 2});
        a.push_back({"anchomts", 3});
        a.push_back({"altomts", 4});
        // The product of the three measures above: 2 x 3 x 4 = 24.
        a.push_back({"totalmts3", 24});
        a.push_back({"aux_1", "B01"});
        m_folder.append("ICMAE", a);
        m_folder.append("ICMAE", establecimiento("A0002", "FERRETERIA CENTRAL"));
        registry::CamposAux campos;
        // The array counts from 0 and the boxes from 1: campos[0] is auxBox(1) and campos[4] is
        // auxBox(5). The gaps at 2 and 3 are left undefined on purpose, for the visibility checks.
        campos[0] = {"Barrio", 200, "BARRIO"};
        campos[1] = {"Estrato", 80, ""};
        campos[4] = {"Zona", 150, ""};
        ASSERT_TRUE(registry::writeCamposAux(data(), campos).isOk());
        std::vector<test_support::NamedRow> rows{{{"CODIGO", "B01"}, {"DESCRIPCIO", "CENTRO"}},
                                                 {{"CODIGO", "B02"}, {"DESCRIPCIO", "NORTE"}}};
        // The table's name is "IC" followed by the suffix given in campos[0]; with another name F4
        // in the first box would find no table.
        m_folder.table("ICBARRIO", {{"CODIGO", 'C', 6, 0}, {"DESCRIPCIO", 'C', 30, 0}}, rows);
        m_puesto = std::make_unique<Puesto>(data());
        m_form = std::make_unique<FichasForm>(m_puesto->ctx, m_puesto->targets, data());
        ASSERT_TRUE(m_form->load());
        m_form->resize(900, 560);
        m_form->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The form was built on the context and targets of m_puesto, so it is destroyed first.
        m_form.reset();
        m_puesto.reset();
    }
    // Null when the field has no control or its control is not a line edit, as with an option
    // group.
    QLineEdit* line(std::string_view field) {
        return qobject_cast<QLineEdit*>(m_form->control(field));
    }

    // Declared before m_form, so that the default destruction order also takes the form down
    // first.
    std::unique_ptr<Puesto> m_puesto;
    std::unique_ptr<FichasForm> m_form;
};

TEST_F(FormTest, OnePicturePerPage) {
    // Kept in the build tree (the test's working folder) so they can be looked at.
    const std::filesystem::path dir = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(dir);
    const char* names[] = {"establecimiento", "representante", "liquidacion", "auxiliares"};
    // The index is the page's position in the tabs, so `names` must keep the same order as the
    // pages.
    for (int i = 0; i < 4; ++i) {
        m_form->pages()->setCurrentIndex(i);
        // Lets the page just chosen be laid out and painted before it is grabbed.
        QApplication::processEvents();
        const std::filesystem::path file = dir / (std::string(names[i]) + ".png");
        QPixmap shot = m_form->grab();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(QString::fromStdString(file.string())));
        std::cout << "page " << names[i] << ": " << file.string() << "\n";
    }
    // The auxiliary page shows the defined fields only, with their widths.
    EXPECT_TRUE(m_form->auxBox(1)->isVisible());
    // The loop ended on index 3, the auxiliary page. That matters to the checks here, because
    // isVisible() is false for any box on a page that is not the current one.
    EXPECT_EQ(m_form->auxCaption(1)->text(), "Barrio");
    EXPECT_EQ(m_form->auxBox(1)->width(), 200);
    EXPECT_EQ(m_form->auxBox(1)->text(), "B01");
    // Box 3 is campos[2], which has no definition.
    EXPECT_FALSE(m_form->auxBox(3)->isVisible());
    EXPECT_TRUE(m_form->auxBox(5)->isVisible());
}

TEST_F(FormTest, TheBarDrivesTheLogicAndTheControlsFollowTheMode) {
    RecordBar* bar = m_form->bar();
    // On A0001, the first of two records, there is nothing to go back to but there is a next one.
    EXPECT_FALSE(bar->button(RecordBar::kTop)->isEnabled());
    EXPECT_TRUE(bar->button(RecordBar::kNext)->isEnabled());
    EXPECT_TRUE(line("nombre_est")->isReadOnly());
    EXPECT_EQ(bar->button(RecordBar::kAdd)->toolTip(), "Nuevo");

    QTest::mouseClick(bar->button(RecordBar::kNext), Qt::LeftButton);
    EXPECT_EQ(line("matricula")->text(), "A0002");
    EXPECT_FALSE(bar->button(RecordBar::kEnd)->isEnabled());

    QTest::mouseClick(bar->button(RecordBar::kAdd), Qt::LeftButton);
    // While adding, the same two buttons change their role: kAdd saves and kEdit undoes. The later
    // clicks on them in this test rely on that.
    EXPECT_EQ(bar->button(RecordBar::kAdd)->toolTip(), "Grabar");
    EXPECT_EQ(bar->button(RecordBar::kEdit)->toolTip(), "Deshacer");
    EXPECT_FALSE(bar->button(RecordBar::kExit)->isEnabled());
    EXPECT_FALSE(line("matricula")->isReadOnly());
    EXPECT_EQ(line("matricula")->text(), "");
    QTest::keyClicks(line("matricula"), "ab9");
    EXPECT_EQ(line("matricula")->text(), "AB9");  // upper case as typed
    // The logic already has the code although the box has not been left, unlike the number and
    // date boxes, which are read on leaving.
    EXPECT_EQ(m_form->logic().text("matricula"), "AB9");

    // Saving with the other fields empty stops on the establishment number.
    QTest::mouseClick(bar->button(RecordBar::kAdd), Qt::LeftButton);
    // Checked with ASSERT because the next line reads the last message.
    ASSERT_FALSE(m_puesto->dialogs.messageTexts().empty());
    EXPECT_EQ(ultimoMensaje(m_puesto->dialogs),
              "El campo No. Indentificación del Establecimiento\nno puede ir vacio");
    EXPECT_TRUE(m_form->logic().addMode());
    m_form->close();  // cannot close while adding
    QApplication::processEvents();
    EXPECT_TRUE(m_form->isVisible());

    QTest::mouseClick(bar->button(RecordBar::kEdit), Qt::LeftButton);  // "Deshacer"
    // Undoing "Nuevo" goes back to the record shown before it, A0002, not to the first one.
    EXPECT_EQ(line("matricula")->text(), "A0002");
    EXPECT_TRUE(line("matricula")->isReadOnly());
}

// What the user types in a box, left with Tab: the value the field gets, or
// the message and the focus kept with the value unchanged.
struct BoxCase {
    const char* field;
    const char* typed;
    std::optional<expr::Value> expected;  // the field's value afterwards; nullopt: unchanged
    const char* message;                  // "" when accepted
    const char* shown;                    // the box's text after it was left ("" : not checked)
};

// Each row types into one box and leaves it with Tab. The rows share one record in edit mode, so
// they build on each other and their order counts.
TEST_F(FormTest, BoxesParseWhatIsTypedByTheirFieldsType) {
    // Pins the year the binding sees, so that results such as 1/1/24 read as 2024 do not depend on
    // the day of the run.
    m_form->fieldBinding().currentYear = [] { return 2026; };
    m_form->activateWindow();
    // Without an active window no widget has the focus, and both hasFocus() and leaving a box with
    // Tab would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    QTest::mouseClick(m_form->bar()->button(RecordBar::kEdit), Qt::LeftButton);
    m_form->pages()->setCurrentIndex(FichasForm::kRepresentante);
    // Left empty: value_or(before) below then expects the value the field had before the row.
    const std::optional<expr::Value> same;
    const BoxCase cases[] = {
        // largomts N(8,2)
        {"largomts", "2,5", expr::Decimal::fromInt(25) / expr::Decimal::fromInt(10), "", "2,50"},
        {"largomts", "2.75", *expr::Decimal::parse("2.75"), "", "2,75"},
        {"largomts", "-3,25", *expr::Decimal::parse("-3.25"), "", "-3,25"},
        {"largomts", "12a", same, "El valor \"12a\" no es un número válido.", ""},
        {"largomts", "1,234", same,
         "El número \"1,234\" tiene más decimales de los que admite el campo (2).", ""},
        {"largomts", "123456", same,
         "El número \"123456\" no cabe en el campo: admite hasta 5 cifras enteras.", ""},
        {"largomts", "", expr::Decimal{}, "", "0,00"},
        // numero_ide N(15,0)
        {"numero_ide", "900.123.456", expr::Decimal::fromInt(900123456), "", "900123456"},
        {"numero_ide", "2,5", same,
         "El número \"2,5\" tiene más decimales de los que admite el campo (ninguno).", ""},
        {"numero_ide", "1.23.4", same, "El valor \"1.23.4\" no es un número válido.", ""},
        // fechainscr D
        {"fechainscr", "31/02/2024", same, "\"31/02/2024\" no es una fecha válida (día/mes/año).",
         ""},
        {"fechainscr", "1/1/24", *expr::Date::fromYmd(2024, 1, 1), "", "01/01/2024"},
        {"fechainscr", "29-02-2024", *expr::Date::fromYmd(2024, 2, 29), "", "29/02/2024"},
        {"fechainscr", "29/02/2023", same, "\"29/02/2023\" no es una fecha válida (día/mes/año).",
         ""},
        {"fechainscr", "", expr::Date{}, "", ""},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- \"" + c.typed + "\"");
        QLineEdit* box = line(c.field);
        ASSERT_NE(box, nullptr);
        // Read anew for each row, since the emptying after a refusal changes the field. "12a" is
        // refused while largomts holds -3.25 from the row above; the box is then emptied, so
        // "1,234" starts from 0.
        const expr::Value before = m_form->logic().value(c.field);
        m_puesto->dialogs.clear();
        box->setFocus();
        QApplication::processEvents();
        box->selectAll();
        // Cleared with key strokes, as a user would do it. For the rows with nothing typed this is
        // the whole edit, and Tab then leaves an empty box.
        QTest::keyClick(box, Qt::Key_Backspace);
        if (*c.typed) QTest::keyClicks(box, c.typed);
        QTest::keyClick(box, Qt::Key_Tab);
        QApplication::processEvents();
        if (*c.message) {
            EXPECT_EQ(ultimoMensaje(m_puesto->dialogs), c.message);
            EXPECT_EQ(m_puesto->dialogs.log().back().icon, core::Icon::Stop);
            // The refused text also stays in the box, so the user can correct it instead of typing
            // it again.
            EXPECT_TRUE(box->hasFocus());  // the focus stays in the box
            EXPECT_EQ(box->text().toStdString(), c.typed);
        } else {
            EXPECT_TRUE(m_puesto->dialogs.messages().empty());
            // An empty `shown` means "not checked" for a number, but for a date it is the expected
            // text: a blank date shows nothing. An accepted row must carry an expected value,
            // because it is dereferenced here.
            if (*c.shown || c.expected->isDate()) {
                EXPECT_EQ(box->text().toStdString(), c.shown);
            }
        }
        EXPECT_EQ(m_form->logic().value(c.field), c.expected.value_or(before));
        if (*c.message) {  // emptied, the box can be left
            // Otherwise the next row's setFocus() would try to leave a box that still holds
            // refused text, and its message would be mixed with that row's.
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Backspace);
            QTest::keyClick(box, Qt::Key_Tab);
            QApplication::processEvents();
        }
    }
    // A bad value typed just before "Grabar" stops the save there.
    QLineEdit* largo = line("largomts");
    largo->setFocus();
    largo->selectAll();
    // No Tab follows: the text is still pending in the box when "Grabar" is clicked, so the save
    // itself has to bring out the refusal.
    QTest::keyClicks(largo, "9x");
    m_puesto->dialogs.clear();
    QTest::mouseClick(m_form->bar()->button(RecordBar::kAdd), Qt::LeftButton);
    EXPECT_EQ(ultimoMensaje(m_puesto->dialogs), "El valor \"9x\" no es un número válido.");
    // Still editing, which shows that the save did not go through.
    EXPECT_TRUE(m_form->logic().editMode());
}

// Money boxes show thousands separators and read them back; a lone point
// before three digits is a thousands separator there and a decimal point
// elsewhere.
TEST(MoneyBox, ThousandsAreShownAndReadBack) {
    struct Case {
        const char* typed;
        bool money;
        const char* value;  // nullptr: refused
        const char* shown;
    };
    const Case cases[] = {
        {"1.234.567,5", true, "1234567.5", "1.234.567,50"},
        {"1,234,567.25", true, "1234567.25", "1.234.567,25"},
        {"1.234", true, "1234", "1.234,00"},
        {"1.234", false, nullptr, ""},  // 1.234 has three decimals
        {"-45000", true, "-45000", "-45.000,00"},
        {"12.34.5", true, nullptr, ""},
        {"0,5", true, "0.5", "0,50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.money ? " money" : ""));
        // Two decimals are allowed both here and in formatNumber() below: "1.234.567,5" is read as
        // 1234567.5 and shown padded as "1.234.567,50". "12.34.5" is refused even as money, as its
        // points do not mark groups of three digits.
        const core::ui::Parsed p = core::ui::parseNumber(c.typed, 12, 2, c.money);
        if (!c.value) {
            EXPECT_FALSE(p.value);
            EXPECT_FALSE(p.error.empty());
            continue;
        }
        // ASSERT, because the value is dereferenced below; a failure ends the whole test, not just
        // this row.
        ASSERT_TRUE(p.value) << p.error;
        EXPECT_EQ(p.value->number(), *expr::Decimal::parse(c.value));
        EXPECT_EQ(core::ui::formatNumber(p.value->number(), 2, c.money), c.shown);
    }
}

// A record held in memory, for the binding's logical and option boxes.
struct MemorySource : core::ui::FieldSource {
    // The layout and the map must name the same fields, in upper case: value() looks names up with
    // at(), which throws for one that is missing.
    storage::Layout layout{{"ACTIVO", 'L', 1, 0}, {"CLASE", 'N', 1, 0}};
    std::map<std::string, expr::Value> values{{"ACTIVO", expr::Value(false)},
                                              {"CLASE", expr::Value(expr::Decimal{})}};
    const storage::Layout& fields() const override { return layout; }
    expr::Value value(std::string_view f) const override { return values.at(core::text::upper(f)); }
    // Takes every value without checking it against the layout, so a refusal in these tests could
    // not come from the source.
    bool setValue(std::string_view f, expr::Value v) override {
        values[core::text::upper(f)] = std::move(v);
        return true;
    }
};

TEST(FieldBindingTest, LogicalAndOptionBoxes) {
    MemorySource src;
    test_support::FakeDialogs dialogs;
    QWidget screen;
    core::ui::FieldBinding binding(src, dialogs);
    QCheckBox* activo = binding.check(&screen, "activo", "Activo");
    QWidget* frame = nullptr;
    QButtonGroup* clase = binding.options(&screen, "clase", {"Uno", "Dos", "Tres"}, &frame);
    // The argument says whether the boxes can be changed: true while editing, false while
    // browsing, as in the second load() below.
    binding.load(true);
    // No option chosen is shown as none checked, and Tab reaches the first.
    for (QAbstractButton* b : clase->buttons()) EXPECT_FALSE(b->isChecked());
    // One button of the group at a time is reached with Tab: the first when none is chosen,
    // otherwise the chosen one. The others take the focus by click, so Tab passes the group in one
    // step.
    EXPECT_EQ(clase->button(1)->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(clase->button(2)->focusPolicy(), Qt::ClickFocus);

    activo->click();
    EXPECT_EQ(src.value("activo"), expr::Value(true));
    clase->button(3)->click();
    // The button ids count from 1 and the id is what the field stores, so "Tres" gives 3 and 0 is
    // left to mean that none is chosen.
    EXPECT_EQ(src.value("clase"), expr::Value(expr::Decimal::fromInt(3)));
    clase->button(2)->click();  // exclusive: the third is no longer chosen
    EXPECT_FALSE(clase->button(3)->isChecked());
    EXPECT_EQ(clase->button(2)->focusPolicy(), Qt::StrongFocus);

    // The source's values shown; browsing makes the boxes read-only.
    src.setValue("activo", false);
    // Back to 0 after a choice: load() must leave the whole group unchecked, which clicks on an
    // exclusive group cannot do.
    src.setValue("clase", expr::Decimal{});
    binding.load(false);
    EXPECT_FALSE(activo->isChecked());
    EXPECT_FALSE(activo->isEnabled());
    for (QAbstractButton* b : clase->buttons()) {
        EXPECT_FALSE(b->isChecked());
        EXPECT_FALSE(b->isEnabled());
    }
    EXPECT_TRUE(dialogs.log().empty());
}

TEST_F(FormTest, NuevoPutsTheFocusInTheCodeBoxAndTabFollowsTheReadingOrder) {
    m_form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    // Starts on the second page, so the check below proves that "Nuevo" itself goes back to the
    // first page, where the code box is.
    m_form->pages()->setCurrentIndex(FichasForm::kRepresentante);
    QTest::keyClick(m_form.get(), Qt::Key_N, Qt::ControlModifier);  // "Nuevo"
    ASSERT_TRUE(m_form->logic().addMode());
    QApplication::processEvents();
    EXPECT_EQ(m_form->pages()->currentIndex(), FichasForm::kEstablecimiento);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "txtmatricula");
    QTest::keyClick(m_form.get(), Qt::Key_D, Qt::ControlModifier);  // "Deshacer"
    ASSERT_FALSE(m_form->logic().editMode());

    // The first page, editing the first record: every field in reading
    // order, the option group reached with Tab and moved with the arrows;
    // Enter moves on as Tab does, and "Email" leads to the next page.
    QTest::keyClick(m_form.get(), Qt::Key_E, Qt::ControlModifier);  // "Editar"
    ASSERT_TRUE(m_form->logic().editMode());
    line("matricula")->setFocus();
    QApplication::processEvents();
    std::vector<std::string> order;
    // One turn for each name in `expected`. The focused widget is noted first and the key pressed
    // after, so what the last key does is not checked.
    for (int i = 0; i < 14; ++i) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        order.push_back(w->objectName().toStdString());
        // Tab enters the group at the chosen option, the third. The left arrow moves to the second
        // and chooses it, and both names are kept as one entry joined by ">".
        if (order.back() == "opttipo_idest_3") {
            QTest::keyClick(w, Qt::Key_Left);
            QApplication::processEvents();
            order.back() += ">" + QApplication::focusWidget()->objectName().toStdString();
        }
        // The focus is asked for again, since the arrow may have moved it away from `w`. Even
        // turns press Tab and odd ones Enter, so both keys are tried along the same path.
        QTest::keyClick(QApplication::focusWidget(), i % 2 ? Qt::Key_Return : Qt::Key_Tab);
        QApplication::processEvents();
    }
    const std::vector<std::string> expected{
        "txtmatricula",  "txtcod_barras", "opttipo_idest_3>opttipo_idest_2",
        "txtnum_ide_es", "txtnombre_est", "txtdireccion",
        "txturbainizac", "txtcomuna",     "txtsector",
        "txttelefono1",  "txttelefono2",  "txtfax",
        "txtemail",      "txtapellidos"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(m_form->logic().number("tipo_idest").toInt64(), 2);  // the arrow chose option 2
    auto* third = m_form->findChild<QRadioButton*>("opttipo_idest_3");
    auto* second = m_form->findChild<QRadioButton*>("opttipo_idest_2");
    EXPECT_FALSE(third->isChecked());  // exclusive
    EXPECT_TRUE(second->isChecked());
}

// With the real message boxes: each belongs to the window that asked and
// shows above it, and the delete question defaults to "No".
TEST_F(RegisterTest, EveryMessageBoxBelongsToTheWindowThatAsked) {
    m_folder.append("ICMAE", establecimiento("A0001", "UNO"));
    Puesto p(data());
    core::ui::QtDialogs qt;
    // The session, runner and workspace of the Puesto, but with real message boxes in place of the
    // recorded ones.
    core::Context ctx{p.session, qt, p.runner, p.workspace, nullptr};
    QWidget mainWindow;
    // The default parent is made a window other than the form, so a box that fell back on it would
    // fail the parent checks below.
    qt.setParent(&mainWindow);
    FichasForm form(ctx, p.targets, data());
    ASSERT_TRUE(form.load());
    form.show();
    QApplication::processEvents();

    struct Seen {
        QWidget* parent = nullptr;
        QString text;
        bool defaultNo = false;
        bool onTop = false;
        bool wholeTitle = false;
    };
    // Answers the next box (No / Aceptar) once it is open and notes what it was.
    auto answerNextBox = [&form](Seen& seen, QWidget* over = nullptr) {
        // Call this before the action that opens the box. `seen` is held by reference and must
        // outlive it; `over` is the window already open, which must not be taken for the box.
        onNextModal(
            [&seen](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                ASSERT_NE(box, nullptr);
                seen.parent = box->parentWidget();
                seen.text = box->text();
                seen.defaultNo = box->defaultButton() == box->button(QMessageBox::No);
                seen.onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                // Room for the whole title beside the window manager's buttons.
                seen.wholeTitle =
                    box->width() > box->fontMetrics().horizontalAdvance(box->windowTitle()) + 100;
                // A question has a "No" button and a plain message does not, so "Aceptar" is the
                // fallback. One of them must be clicked, or the call that opened the box would
                // never return.
                QAbstractButton* answer = box->button(QMessageBox::No);
                if (!answer) answer = box->button(QMessageBox::Ok);
                answer->click();
            },
            over ? over : &form);
    };

    Seen question;
    answerNextBox(question);
    QTest::mouseClick(form.bar()->button(RecordBar::kDelete), Qt::LeftButton);
    EXPECT_EQ(question.parent, &form);
    EXPECT_EQ(question.text, "Desea Eliminar el registro?");
    EXPECT_TRUE(question.defaultNo);
    EXPECT_TRUE(question.onTop);  // the register stays on top: so does its box
    // The answer was "No", so the record is still there.
    EXPECT_EQ(m_folder.rows("ICMAE").size(), 1u);

    // A message of "Buscar" belongs to "Buscar".
    Seen fromSearch;
    QWidget* search = nullptr;
    // The dialog is driven from inside its own event loop: the click on kFind further down does
    // not return until reject() closes it.
    onNextModal(
        [&](QWidget* w) {
            auto* dlg = dynamic_cast<core::ui::SearchDialogForm*>(w);
            ASSERT_NE(dlg, nullptr);
            search = dlg;
            QTest::keyClicks(dlg->box(), "ZZ");
            // Queued before check(), which opens the message. The dialog is passed as the window
            // to skip, because it is itself the active modal window until the message appears.
            answerNextBox(fromSearch, dlg);
            dlg->box()->check();
            dlg->reject();
        },
        &form);
    QTest::mouseClick(form.bar()->button(RecordBar::kFind), Qt::LeftButton);
    ASSERT_NE(search, nullptr);
    // Compared by address alone: the dialog has been closed by now, so `search` must not be
    // dereferenced.
    EXPECT_EQ(fromSearch.parent, search);
    EXPECT_EQ(fromSearch.text, "MATRICULA NO EXISTE");
    EXPECT_TRUE(fromSearch.wholeTitle);

    // A box's message belongs to the register.
    Seen fromBox;
    QTest::mouseClick(form.bar()->button(RecordBar::kEdit), Qt::LeftButton);
    form.pages()->setCurrentIndex(FichasForm::kRepresentante);
    auto* largo = qobject_cast<QLineEdit*>(form.control("largomts"));
    // Sets the start of the text from code; the "x" typed below makes it "abcx" and counts as the
    // user's own edit.
    largo->setText("abc");
    answerNextBox(fromBox);
    QTest::keyClicks(largo, "x");
    QTest::mouseClick(form.bar()->button(RecordBar::kAdd), Qt::LeftButton);
    EXPECT_EQ(fromBox.parent, &form);
    EXPECT_EQ(fromBox.text, QString::fromUtf8("El valor \"abcx\" no es un número válido."));
    QTest::mouseClick(form.bar()->button(RecordBar::kEdit), Qt::LeftButton);  // "Deshacer"
}

TEST_F(FormTest, F4InAnAuxiliaryBoxPicksACode) {
    m_form->pages()->setCurrentIndex(FichasForm::kAuxiliares);
    QTest::mouseClick(m_form->bar()->button(RecordBar::kEdit), Qt::LeftButton);
    QApplication::processEvents();
    // The timer must fire inside the picker's event loop, so no events may be processed between
    // here and the F4 key: fired earlier, it would find no picker.
    QTimer::singleShot(0, [] {
        auto* picker =
            dynamic_cast<registry::ui::AuxPickerForm*>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->windowTitle(), "Tablas Auxiliares");
        ASSERT_EQ(picker->grid()->model()->rowCount(), 2);
        // Row 1 is the second row of ICBARRIO, B02; the record starts with B01, so the change can
        // be seen.
        picker->grid()->setCurrentIndex(picker->grid()->model()->index(1, 0));
        picker->aceptar();
    });
    m_form->auxBox(1)->setFocus();
    QTest::keyClick(m_form->auxBox(1), Qt::Key_F4);
    EXPECT_EQ(m_form->auxBox(1)->text(), "B02");
    QTest::mouseClick(m_form->bar()->button(RecordBar::kAdd), Qt::LeftButton);  // "Grabar"
    EXPECT_FALSE(m_form->logic().editMode());
    // Read back from the table, to show that the picked code was stored and not just displayed.
    EXPECT_EQ(campo("ICMAE", m_folder.rows("ICMAE")[0], "aux_1"), "B02");
}

TEST_F(RegisterTest, Kel21OpensTheRegisterAndReturnsWhenItCloses) {
    m_folder.append("ICMAE", establecimiento("A0001", "UNO"));
    Puesto p(data());
    core::Dispatcher d(p.ctx);
    registry::ui::registerModules(d);
    ASSERT_TRUE(d.hasModule("KEL21"));
    std::string shown;
    // Queued first because callmodulo() does not return until the form closes; the click on kExit
    // is what lets it go on.
    QTimer::singleShot(0, [&shown] {
        auto* form = dynamic_cast<FichasForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        shown = form->windowTitle().toStdString() + ":" + form->logic().text("matricula");
        QTest::mouseClick(form->bar()->button(RecordBar::kExit), Qt::LeftButton);
    });
    d.callmodulo("KEL21");
    // `shown` is still empty if the form never opened, so this also proves that the callback ran.
    EXPECT_EQ(shown, "Establecimientos:A0001");
}

}  // namespace
}  // namespace registry_test
