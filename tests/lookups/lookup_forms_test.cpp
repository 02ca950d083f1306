// The lookup windows, the registration-code box widget and the base screen
// classes, driven offscreen with QtTest over small tables.
#include <gtest/gtest.h>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "base_form.h"
#include "core/lookups/account_charts.h"
#include "core/lookups/search_dialog.h"
#include "core/lookups/text_match.h"
#include "kelf4_box.h"
#include "lookup_fixture.h"
#include "lookup_forms.h"
#include "lookup_text_box.h"
#include "test_support/fake_dialogs.h"
#include "test_support/qt_environment.h"

using namespace core::lookups;
using core::ui::toQ;
using lookups_test::DataFolder;
using lookups_test::est;

namespace {

// Registered during static initialisation, so the Qt environment is in place before the test
// runner starts. googletest takes ownership of the pointer, so nothing here may delete it; the
// variable exists just to make the call happen.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("lookups_ui_test"));

// Gives each test a fresh folder, session and target registry. The targets are the meeting point:
// a test binds a box or slot there, and the window under test, built on the same object, writes
// its choice through it.
class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored as C, A, B, while code, name and surname each sort as A, B, C, so the file's own
        // order cannot pass for a sorted view.
        f.table("ICMAE",
                {est("C0003", "CAFE", "ZAPATA", "BETO"), est("A0001", "ALMACEN", "ARIAS", "LUIS"),
                 est("B0002", "BAR", "MORA", "ANA")});
    }
    DataFolder f;
    core::Session s;
    Targets t;
};

// The register behind the search dialog, which these tests do not move.
class NoRegister : public RegisterView {
public:
    void positionOnPrefix(std::string_view) override {}
    void refresh() override {}
};

std::string shownCode(core::ui::EstablishmentLookupForm& w) {
    QModelIndex cur = w.grid()->selectionModel()->currentIndex();
    if (!cur.isValid() || !w.grid()->selectionModel()->isRowSelected(cur.row(), {}))
        return "<none>";
    return core::text::trimmedRight(
        core::ui::fromQ(w.grid()->model()->index(cur.row(), 0).data().toString()));
}

}  // namespace

TEST_F(FormsTest, EstablishmentLookupWindowSearchesOrdersAndAcceptsWithEnter) {
    test_support::FakeDialogs d;
    NoRegister reg;
    // The window below is never handed this dialog; the two share just the session and the
    // targets.
    SearchDialog search(s, d, t, reg, f.path());  // F4DE "FICHAS"; receives the choice
    core::ui::EstablishmentLookupForm w(s, t, f.path());
    EXPECT_EQ(w.windowTitle(), "Establecimientos");
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.isModal());
    ASSERT_EQ(w.grid()->model()->columnCount(), 5);
    EXPECT_EQ(w.grid()->model()->headerData(4, Qt::Horizontal).toString(), "No. Identificación");
    w.show();

    // Typed key by key, as the search has to follow each change of the box.
    QTest::keyClicks(w.searchBox(), "B0");
    EXPECT_EQ(shownCode(w), "B0002");
    // A click on "Nombre del Establecimiento" orders by name and keeps the row.
    w.grid()->horizontalHeader()->sectionClicked(1);
    // By name the rows run ALMACEN, BAR, CAFE, so A0001 comes first.
    EXPECT_EQ(
        core::text::trimmedRight(core::ui::fromQ(w.grid()->model()->index(0, 0).data().toString())),
        "A0001");
    EXPECT_EQ(shownCode(w), "B0002");
    // The box is emptied first, or the new letters would follow "B0". No code begins with "CA" but
    // the name CAFE does, so landing on C0003 shows the search reaching names once the grid is
    // ordered by them.
    w.searchBox()->clear();
    QTest::keyClicks(w.searchBox(), "CA");
    EXPECT_EQ(shownCode(w), "C0003");

    QTest::keyClick(w.grid(), Qt::Key_Return);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    // Accepting writes the code twice: into the box of the search dialog and into the session
    // variable.
    EXPECT_EQ(search.box().text(), "C0003");
    EXPECT_EQ(s.text(var::kLamatricula), "C0003");
}

TEST_F(FormsTest, EscapeAfterASearchWritesNothing) {
    test_support::FakeDialogs d;
    NoRegister reg;
    SearchDialog search(s, d, t, reg, f.path());
    // Both places a choice would be written hold known old values, so an unwanted write would
    // show.
    search.box().setText("X");
    s.set(var::kLamatricula, std::string("PREVIO"));
    core::ui::EstablishmentLookupForm w(s, t, f.path());
    w.show();
    w.searchBox()->setText("ZAP");
    // "ZAP" occurs in one row of the three, in the surname ZAPATA, so the filter leaves a single
    // row.
    w.button(core::ui::LookupWindow::kFiltrar)->click();
    EXPECT_EQ(w.grid()->model()->rowCount(), 1);
    // The key goes to the grid, the child that has the rows, and has to close the window from
    // there.
    QTest::keyClick(w.grid(), Qt::Key_Escape);
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(search.box().text(), "X");
    EXPECT_EQ(s.text(var::kLamatricula), "PREVIO");
}

TEST_F(FormsTest, AccountWindowStaysOpenOnASummaryAccount) {
    // Both rows leave APLICA unset, so the summary account is told apart by what these rows do
    // give: "11." is refused and "1105" is taken.
    f.table(std::string(charts::kQxmae),
            storage::Layout{{"CODIGO", 'C', 20, 0},
                            {"NOMBRE", 'C', 60, 0},
                            {"PALABRAS", 'C', 60, 0},
                            {"APLICA", 'C', 1, 0}},
            {{{"codigo", "11."}, {"nombre", "ACTIVO"}}, {{"codigo", "1105"}, {"nombre", "CAJA"}}});
    ValueSlot cell;
    // The slot's key and the session variable set next have to name the same grid cell, here 4,
    // for the choice to land in this slot.
    t.bind({std::string(screen::kFrmtabla), gridCell(4)}, &cell);
    s.set(var::kGridcolumna, AccountLookup::parameterCell(4));
    test_support::FakeDialogs d;
    core::ui::AccountLookupForm w(s, d, t, f.path());
    EXPECT_EQ(w.windowTitle(), "Directorio de Cuentas");
    w.show();
    // Enter without a search takes the row the window opens on, "11.". It is refused with a
    // message, the window stays and the cell stays empty.
    QTest::keyClick(w.grid(), Qt::Key_Return);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(d.messageTexts(), (std::vector<std::string>{"¡Ha seleccionado una Cuenta Mayor!"}));
    EXPECT_EQ(cell.text(), "");
    QTest::keyClicks(w.searchBox(), "1105");
    QTest::keyClick(w.grid(), Qt::Key_Return);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(cell.text(), "1105");
}

namespace {

// Sets the check the box logic works under to general billing; the refusal tested below is the one
// for that mode.
class GeneralBillingHost : public Kelf4Host {
public:
    Kelf4Check check() const override { return Kelf4Check::GeneralBilling; }
};

}  // namespace

TEST_F(FormsTest, RegistrationCodeBoxKeepsTheFocusWhenRefusedAndOpensTheLookupOnF4) {
    test_support::FakeDialogs d;
    GeneralBillingHost host;
    Kelf4 logic(s, d, host, f.path());
    int opened = 0;
    bool f4WhileOpen = false;
    QWidget w;
    auto* lay = new QVBoxLayout(&w);
    // Declared before the box is built because the callback writes into that same box. Capturing
    // by reference lets the callback see the pointer assigned after the constructor returns.
    core::ui::Kelf4Box* box = nullptr;
    box = new core::ui::Kelf4Box(
        logic,
        [&] {
            ++opened;
            // Sampled inside the callback because the flag is up just while the lookup is open;
            // once the key press returns it is down again.
            f4WhileOpen = logic.f4();
            box->slot().setValue(std::string("A0001"));  // as the lookup writes it
        },
        &w);
    // Gives Tab somewhere to go. With the box alone in the window the focus would stay on it
    // whatever the check decided.
    auto* other = new QLineEdit(&w);
    lay->addWidget(box);
    lay->addWidget(other);
    w.show();
    w.activateWindow();
    // hasFocus() needs an active window, so the test stops here if activation times out.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    box->setFocus();
    QTest::keyClick(box, Qt::Key_F4);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(f4WhileOpen);
    EXPECT_FALSE(logic.f4());
    EXPECT_EQ(box->text(), "A0001");

    box->clear();
    QTest::keyClicks(box, "ZZ");
    QTest::keyClick(box, Qt::Key_Tab);
    // Runs the event loop for a moment, so that a focus change queued by the refusal takes place
    // before the focus is read.
    QTest::qWait(20);
    EXPECT_EQ(d.messageTexts(), (std::vector<std::string>{"MATRICULA NO EXISTE"}));
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(box->text(), "ZZ");
    EXPECT_EQ(opened, 1);  // Enter on a filled box does not open the lookup
}

TEST_F(FormsTest, DueDateDialogCopiesTheDatesShownOnlyWhenAccepted) {
    DueDates dates = noDueDates();
    // Three instalments are shown, so position 5 belongs to none of them and its date must come
    // through the accepted dialog unchanged.
    dates[5] = "01/06/2025";
    std::vector<core::ui::Instalment> ins(3);
    ins[0].dueDate = "31/03/2025";
    ins[1].dueDate = "30/04/2025";
    ins[2].dueDate = "31/05/2025";
    {
        auto dlg = core::ui::buildVencimientos(s, ins, "IC000001", "IC000002", dates);
        dlg->show();
        dlg->findChild<QPushButton*>("boton2")->click();  // Cancelar
        EXPECT_EQ(dates[0], "??");
    }
    auto dlg = core::ui::buildVencimientos(s, ins, "IC000001", "IC000002", dates);
    EXPECT_EQ(dlg->objectName(), "vencimientos");
    QStringList labels;
    // Collects every label's text first, so the check below depends on neither the order nor the
    // names of the labels.
    for (auto* l : dlg->findChildren<QLabel*>()) labels << l->text();
    for (const char* t : {"  1a. Cuota : ", " Vence :", "Factura No.                 : ",
                          "  IC000001  ", "Comprobante No.     : ", "  IC000002  "})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(t))) << t;
    dlg->show();
    auto* second = dlg->findChild<QLineEdit*>("cajab2");
    ASSERT_TRUE(second);
    // Just the second date is edited. After accepting, the first and third must hold the dates
    // proposed by their instalments, and the second the typed 15/04/2025 in place of 30/04/2025.
    second->setText("15/04/2025");
    dlg->findChild<QPushButton*>("boton1")->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dates[0], "31/03/2025");
    EXPECT_EQ(dates[1], "15/04/2025");
    EXPECT_EQ(dates[2], "31/05/2025");
    EXPECT_EQ(dates[3], "");
    EXPECT_EQ(dates[5], "01/06/2025");
}

TEST_F(FormsTest, EscapeOnAPaymentDialogClearsTheAmountReceived) {
    s.set(var::kTtalrecibido, expr::Decimal::fromInt(5000));
    core::ui::Miforma1 dlg(s);
    // Set before the key press, since it marks the dialog as handling a payment, the case in which
    // Escape clears the amount.
    dlg.gestion = "PAGOS1";
    EXPECT_EQ(dlg.windowTitle(), "Form");
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // The second argument is 1 and not 0, so if it came back as a default it could not be mistaken
    // for a cleared amount.
    EXPECT_TRUE(s.number(var::kTtalrecibido, expr::Decimal::fromInt(1)).isZero());
}

TEST_F(FormsTest, ConceptPickerOfAFormSetAppendsAndShowsAgain) {
    f.table("ICCONCEP", {{{"codcon", "AVYTA"}, {"descripcio", "AVISOS"}},
                         {{"codcon", "RORAZ"}, {"descripcio", "X"}}});
    QWidget main;
    auto* box = new QLineEdit(&main);
    main.show();
    core::ui::FormSet set(&main, f.path());
    // The set builds its picker hidden and disabled; showConceptos() brings it up for the box it
    // is given.
    EXPECT_FALSE(set.conceptos()->isVisible());
    EXPECT_FALSE(set.conceptos()->isEnabled());
    EXPECT_EQ(set.conceptos()->windowTitle(), "Conceptos");

    box->setText("RORAZ,");
    set.showConceptos(box);
    EXPECT_TRUE(set.conceptos()->isVisible());
    // The main window is disabled while the picker is up and enabled again when it goes, by a
    // choice or by its close box.
    EXPECT_FALSE(main.isEnabled());
    QTest::keyClick(set.conceptos()->grid(), Qt::Key_Return);
    EXPECT_EQ(box->text(), "RORAZ,AVYTA");
    EXPECT_FALSE(set.conceptos()->isVisible());
    EXPECT_TRUE(main.isEnabled());

    // Trailing blanks are cut before the code is appended and no comma is put in: "RORAZ  "
    // becomes "RORAZAVYTA", while "RORAZ," above kept the comma the user had typed.
    box->setText("RORAZ  ");
    set.showConceptos(box);  // a second F4 shows it again
    EXPECT_TRUE(set.conceptos()->isVisible());
    QTest::keyClick(set.conceptos()->grid(), Qt::Key_Return);
    EXPECT_EQ(box->text(), "RORAZAVYTA");
    set.showConceptos(box);
    set.conceptos()->close();  // the close box hides it
    EXPECT_FALSE(set.conceptos()->isVisible());
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(box->text(), "RORAZAVYTA");
}

TEST_F(FormsTest, LookupTextBoxOpensTheCardListOnlyWhenEmpty) {
    // One row of each type. With F4DE set to cards the list must show the TJ row alone, hence the
    // expected count of 1.
    f.table("ICEBADE", {{{"tipo", "FE"}, {"codigo", "B01"}, {"nombre", "BANCO"}},
                        {{"tipo", "TJ"}, {"codigo", "T01"}, {"nombre", "VISA"}}});
    test_support::FakeDialogs d;
    QWidget laforma;
    auto* box = new core::ui::Txtf4Box(s, d, t, f.path(), "mitextbox1", &laforma);
    t.bind({std::string(screen::kLaforma), std::string(ctl::kMitextbox1)}, &box->slot());
    s.set(var::kF4de, std::string(f4de::kTarjetas));
    laforma.show();

    int shown = 0;
    QString caption;
    // Starts at a count no model can give, so a dialog that never opened is not read as an empty
    // one.
    int rows = -1;
    // Plays the user inside the modal dialog: notes its caption and rows, then takes the first row
    // with Enter. When no such dialog is active it returns without counting, which is how the
    // second use shows that nothing opened.
    auto answer = [&] {
        auto* dlg = dynamic_cast<core::ui::GenericLookupForm*>(QApplication::activeModalWidget());
        if (!dlg) return;
        ++shown;
        caption = dlg->windowTitle();
        rows = dlg->grid()->model()->rowCount();
        QTest::keyClick(dlg->grid(), Qt::Key_Return);
    };
    // Queued before the key press because that call does not return until the dialog closes; the
    // timer fires in the dialog's own event loop.
    QTimer::singleShot(0, answer);
    QTest::keyClick(box, Qt::Key_F4);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(caption, "Tabla de Tarjetas");
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(box->text(), "T01");

    // Should a dialog open by mistake, the queued answer would count and close it instead of
    // leaving the test hanging.
    QTimer::singleShot(0, answer);
    QTest::keyClick(box, Qt::Key_Return);  // filled: a plain box
    // Lets the timer fire while the locals its callback refers to still exist.
    QTest::qWait(10);
    EXPECT_EQ(shown, 1);
    // The box dies with this test's locals before the fixture's targets do, so the pointer to its
    // slot is taken out.
    t.unbind({std::string(screen::kLaforma), std::string(ctl::kMitextbox1)});
}

// Every column of a lookup shows its whole header and its whole contents.
TEST_F(FormsTest, LookupColumnsFitTheirHeadersAndContents) {
    s.set(var::kF4de, std::string(f4de::kFichas));
    core::ui::EstablishmentLookupForm w(s, t, f.path());
    w.show();
    // Lets the layout work that follows show() finish before widths are measured.
    QApplication::processEvents();
    QHeaderView* h = w.grid()->horizontalHeader();
    for (int c = 0; c < w.grid()->model()->columnCount(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_GE(w.grid()->columnWidth(c), h->sectionSizeHint(c));
        const QString text = w.grid()->model()->index(0, c).data().toString().trimmed();
        // Strictly wider than the first row's text, because a cell also needs room for its
        // margins.
        EXPECT_GT(w.grid()->columnWidth(c), w.grid()->fontMetrics().horizontalAdvance(text));
    }
}
