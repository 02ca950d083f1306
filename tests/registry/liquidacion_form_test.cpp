// The "LIQUIDACIÓN" page through the real screens, offscreen, on a new data
// folder provisioned from the built templates: an establishment registered
// with "Activo", two instalments, activities of two groups, a special
// discount and a game, saved, and read back by an independent reader
// (python3-dbfread).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "core/settings.h"
#include "core/startup.h"
#include "lookup_forms.h"
#include "registry/ui/fichas_form.h"
#include "registry/ui/liquidacion_forms.h"
#include "registry_env.h"
#include "test_support/command.h"
#include "test_support/qt_environment.h"

namespace registry_test {
namespace {

using registry::ui::FichasForm;
using registry::ui::RecordBar;

// Runs `step` on the modal window that opens next, once it is showing.
void whenShown(std::function<void(QWidget*)> step, QWidget* notThis, int tries = 200) {
    // The step is queued before the click that opens the dialog, because that click does not
    // return while the dialog runs its own event loop; the timer fires inside that loop. Each try
    // waits 5 ms, so 200 retries give a dialog about one second to appear. `notThis` keeps the
    // calling form from being taken for the dialog when it is modal itself. The lambda is mutable
    // so that `step` can be moved on to the next try.
    QTimer::singleShot(5, [step = std::move(step), notThis, tries]() mutable {
        QWidget* w = QApplication::activeModalWidget();
        if ((!w || w == notThis) && tries > 0)
            return whenShown(std::move(step), notThis, tries - 1);
        // With no modal window after the last try the step is skipped and the test is marked
        // failed. The assertion returns from this lambda alone, so the test body still runs on to
        // its own checks.
        ASSERT_NE(w, nullptr);
        step(w);
    });
}

// Ticks the rows of a check list whose code is one of `codes` and accepts.
void tickAndAccept(QWidget* w, QStringList codes) {
    auto* form = dynamic_cast<registry::ui::ActividadesCheckForm*>(w);
    ASSERT_NE(form, nullptr);
    // Column 1 holds the code and column 5 the check mark. `contains` compares whole strings, so
    // "101" would not tick a row "1010". Rows that are not named keep the state the form gave
    // them.
    for (int r = 0; r < form->grid()->rowCount(); ++r)
        if (codes.contains(form->grid()->item(r, 1)->text()))
            form->grid()->item(r, 5)->setCheckState(Qt::Checked);
    QTest::mouseClick(form->findChild<QPushButton*>("cmdaceptar"), Qt::LeftButton);
}

// Builds a whole program context over a temporary root. The order of the members matters: `ctx` is
// made from the session, dialogs, runner, workspace and settings above it, so it has to be
// declared after them and is destroyed before them.
class PaginaFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.hasTemplates());
        // The date is fixed before startup runs, so the working year does not depend on the
        // machine. The catalogue rows below carry 2026, and the last check expects the game to be
        // stored with ANO 2026.
        session.setClock([] { return *expr::Date::fromYmd(2026, 6, 30); });
        core::Startup s(ctx);
        ASSERT_TRUE(s.run({"DATOS"}, root.root(), false));
        // Drops whatever startup logged, so that the check for an empty message list at the end of
        // the test speaks of the form alone.
        dialogs.clear();
        for (Fila a : {Fila{{"periodo", "2026"},
                            {"grupo", "I"},
                            {"codigo", "101"},
                            {"actividad", "FABRICA"},
                            {"porcentaje", 7}},
                       Fila{{"periodo", "2026"},
                            {"grupo", "I"},
                            {"codigo", "102"},
                            {"actividad", "TALLER"},
                            {"porcentaje", 5}},
                       Fila{{"periodo", "2026"},
                            {"grupo", "C"},
                            {"codigo", "201"},
                            {"actividad", "TIENDA"},
                            {"porcentaje", 9}}})
            root.append("ICACTIV", a);
        root.append("ICJUEGOS",
                    {{"periodo", 2026}, {"codjue", "J1"}, {"descripcio", "BILLAR"}, {"monto", 12}});
        // A single discount, so the lookup can be accepted without choosing a row and still give
        // D1.
        root.append("ICDESESP", {{"codigo", "D1"}, {"descripcio", "TERCERA EDAD"}});
    }
    // The data folder goes to the script as its first argument, which the script reads as
    // `sys.argv[1]`; the result is the text it printed.
    std::string python(const std::string& script) {
        return test_support::runPythonScript(script, root.data());
    }

    test_support::TempProgramRoot root{true, "DATOS"};
    core::Session session;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::InstallSettings install;
    core::lookups::Targets targets;
    core::Context ctx{session, dialogs, runner, workspace, &install};
};

TEST_F(PaginaFormTest, AnEstablishmentRegisteredThroughTheScreensIsStoredWhole) {
    FichasForm form(ctx, targets, root.data());
    ASSERT_TRUE(form.load());
    form.resize(1000, 700);
    form.show();
    QApplication::processEvents();
    auto line = [&](const char* field) { return qobject_cast<QLineEdit*>(form.control(field)); };
    // The click lands 4 pixels from the left edge, on the indicator of a check box or radio
    // button. The default point is the centre of the widget, which in a wide one can fall past the
    // label, where Qt ignores the click.
    auto click = [&](QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
        QApplication::processEvents();
    };

    click(form.bar()->button(RecordBar::kAdd));  // "Nuevo"
    ASSERT_TRUE(form.logic().addMode());
    // The text is typed and the field left with Tab, as a user would do it, so whatever the form
    // does on keys and on losing the focus takes part in the test.
    for (auto [field, text] : {std::pair{"matricula", "N0001"},
                               {"num_ide_es", "900123"},
                               {"nombre_est", "LA ESQUINA"},
                               {"apellidos", "PEREZ"},
                               {"nombres", "ANA"},
                               {"numero_ide", "52123456"}}) {
        line(field)->setFocus();
        QTest::keyClicks(line(field), text);
        QTest::keyClick(line(field), Qt::Key_Tab);
    }
    for (const char* field : {"tipo_idest", "tipo_ident", "persona"}) click(form.control(field));

    // The page has to be the current one before its controls are used, since a widget on a hidden
    // page cannot take the focus or a real click.
    form.pages()->setCurrentIndex(FichasForm::kLiquidacion);
    QApplication::processEvents();
    click(form.control("activo"));
    EXPECT_EQ(form.logic().value("activo"), expr::Value(true));
    line("cuotas")->setFocus();
    // Selecting the text first makes the typed "2" replace what the field already shows; otherwise
    // a default of 1 could become "12" or "21".
    line("cuotas")->selectAll();
    QTest::keyClicks(line("cuotas"), "2");
    QTest::keyClick(line("cuotas"), Qt::Key_Tab);

    whenShown([](QWidget* w) { tickAndAccept(w, {"101", "102"}); }, &form);
    click(form.grupoBox(0));  // "Industrial"
    whenShown([](QWidget* w) { tickAndAccept(w, {"201"}); }, &form);
    click(form.grupoBox(1));  // "Comercial"
    EXPECT_TRUE(form.grupoBox(0)->isChecked());
    EXPECT_TRUE(form.grupoBox(1)->isChecked());
    EXPECT_EQ(form.listaActividades()->rowCount(), 3);

    whenShown(
        [](QWidget* w) {
            auto* lookup = dynamic_cast<core::ui::GenericLookupForm*>(w);
            ASSERT_NE(lookup, nullptr);
            QTest::mouseClick(lookup->button(core::ui::LookupWindow::kAceptar), Qt::LeftButton);
        },
        &form);
    click(form.control("descuenspc"));  // "Si"
    EXPECT_EQ(form.descuentosBox()->text(), "D1");

    // The same button that meant "Nuevo" when browsing saves while a record is being added.
    // Leaving edit mode is the sign that the save was accepted; if it was refused, the last
    // message is printed with the failure.
    click(form.bar()->button(RecordBar::kAdd));  // "Grabar"
    ASSERT_FALSE(form.logic().editMode()) << ultimoMensaje(dialogs);

    // The games picker from browsing stores the card at once.
    whenShown(
        [](QWidget* w) {
            // Writing the quantity in column 4 is enough for the form to work out the total in
            // column 5: 3 × 12 = 36. The row is never ticked by hand.
            auto* picker = dynamic_cast<registry::ui::JuegosForm*>(w);
            ASSERT_NE(picker, nullptr);
            picker->grid()->item(0, 4)->setText("3");
            EXPECT_EQ(picker->grid()->item(0, 5)->text(), "36");
            QTest::mouseClick(picker->findChild<QPushButton*>("cmdaceptar"), Qt::LeftButton);
        },
        &form);
    click(form.findChild<QPushButton*>("cmdjuegos"));
    EXPECT_FALSE(form.logic().editMode());
    EXPECT_EQ(form.listaJuegos()->rowCount(), 1);
    EXPECT_TRUE(dialogs.messageTexts().empty()) << ultimoMensaje(dialogs);

    // The tables are read without the program's own storage code, so an error shared by its writer
    // and reader would still show. F_INACTIVO is None because the establishment is active,
    // SERVICIOS stays false because its picker was not opened, and VALORJUEGO is the 36 of the
    // game. The activities are sorted first, so their order in the file is not tested.
    const std::string out = python(R"(import sys, dbfread
d = sys.argv[1]
def t(n): return dbfread.DBF(d + '/' + n + '.DBF', load=True, char_decode_errors='strict')
def s(v): return v.strip() if isinstance(v, str) else v
mae = [(s(r['MATRICULA']), r['ACTIVO'], r['F_INACTIVO'], int(r['CUOTAS']), r['INDUSTRIAL'], r['COMERCIAL'],
        r['SERVICIOS'], int(r['DESCUENSPC']), r['JUEGOSAZAR'], float(r['VALORJUEGO'])) for r in t('ICMAE').records]
assert mae == [('N0001', True, None, 2, True, True, False, 1, True, 36.0)], mae
act = sorted((s(r['MATRICULA']), s(r['COD_ACTIV']), s(r['GRUPO'])) for r in t('ICMATACT').records)
assert act == [('N0001', '101', 'I'), ('N0001', '102', 'I'), ('N0001', '201', 'C')], act
jue = [(s(r['MATRICULA']), s(r['CODJUE']), int(r['ANO']), int(r['CANTIDAD']), int(r['MONTO'])) for r in t('ICMATJUE').records]
assert jue == [('N0001', 'J1', 2026, 3, 36)], jue
des = [(s(r['MATRICULA']), s(r['DESCUENTOS'])) for r in t('ICMATDES').records]
assert des == [('N0001', 'D1')], des
print('OK')
)");
    // A failed Python assertion ends the script before it prints, so the text differs from "OK"
    // and this comparison fails.
    EXPECT_EQ(out, "OK\n");
}

TEST(OtrosFormTest, NewRowsDeletionsAskedWithNoByDefaultAndOnlySalirLeaves) {
    test_support::FakeDialogs dialogs;
    registry::ui::OtrosForm form(dialogs, {{"R1", "CALLE 1"}, {"R2", "CALLE 2"}}, "Otros");
    form.show();
    QApplication::processEvents();
    form.nuevo();
    EXPECT_EQ(form.grid()->currentRow(), 2);
    form.grid()->item(2, 0)->setText("R3");
    // Going back to the middle row makes the deletion hit R2, so the new R3 has to move up from
    // index 2 to index 1.
    form.grid()->setCurrentCell(1, 0);
    // The first answer is No and must leave the three rows alone; the log also shows that No was
    // the preselected button. The second answer is Yes.
    dialogs.expectAsk("¿Desea borrar esta ficha?", false);
    form.eliminar();
    EXPECT_EQ(form.rows().size(), 3u);
    EXPECT_TRUE(dialogs.log().back().defaultNo);
    dialogs.expectAsk("¿Desea borrar esta ficha?", true);
    form.eliminar();
    ASSERT_EQ(form.rows().size(), 2u);
    EXPECT_EQ(form.rows()[1].regindco, "R3");
    EXPECT_EQ(form.grid()->currentRow(), 0);  // back one row
    QTest::keyClick(&form, Qt::Key_Escape);
    form.close();
    QApplication::processEvents();
    EXPECT_TRUE(form.isVisible());  // neither Escape nor the close box leaves
    QTest::mouseClick(form.findChild<QPushButton*>("cmdsalir"), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

// The activity list of billing and corrections: F4 opens the whole
// catalogue, the row picked is stored by "Salir" with its group's flag, and
// its code and tariff come back for the calling grid.
TEST_F(RegisterTest, ActivityListPicksThroughTheCheckListAndStoresOnSalir) {
    m_folder.table("ICACTIV", {{{"periodo", "2026"},
                                {"grupo", "I"},
                                {"codigo", "101"},
                                {"actividad", "FABRICA"},
                                {"porcentaje", 7}},
                               {{"periodo", "2026"},
                                {"grupo", "C"},
                                {"codigo", "201"},
                                {"actividad", "TIENDA"},
                                {"porcentaje", 9}}});
    m_folder.table("ICMATACT", {{{"matricula", "AB"}, {"cod_activ", "101"}, {"grupo", "I"}}}, {},
                   true);
    m_folder.append("ICMAE", establecimiento("AB", "UNO"));
    test_support::FakeDialogs dialogs;
    // `open()` comes before the form is built over the logic, so the grid already has AB's one
    // stored activity when it is first shown.
    registry::ListaActividadesF4 logic(dialogs, data(), "AB");
    ASSERT_TRUE(logic.open());
    registry::ui::ListaActividadesForm form(dialogs, logic);
    form.show();
    QApplication::processEvents();
    ASSERT_EQ(form.grid()->rowCount(), 1);
    QTest::mouseClick(form.findChild<QPushButton*>("cmdnuevo"), Qt::LeftButton);
    EXPECT_EQ(form.grid()->rowCount(), 2);
    whenShown(
        [](QWidget* w) {
            auto* check = dynamic_cast<registry::ui::ActividadesCheckForm*>(w);
            ASSERT_NE(check, nullptr);
            EXPECT_EQ(check->windowTitle(), "Cuadro de Actividades");
            EXPECT_EQ(check->grid()->item(0, 5)->checkState(), Qt::Checked);  // 101 is AB's
            // The test ticks nothing itself: it moves to the row of 201 and presses Enter, and
            // that row is the one picked, although 101 is ticked already.
            check->grid()->setCurrentCell(1, 5);
            QTest::keyClick(check->grid(), Qt::Key_Return);  // Enter is "Aceptar"
        },
        &form);
    // The key press returns once the picker has closed, so the new row can be read on the next
    // line.
    QTest::keyClick(form.grid(), Qt::Key_F4);
    EXPECT_EQ(form.grid()->item(1, 1)->text(), "201");
    QTest::mouseClick(form.findChild<QPushButton*>("cmdsalir"), Qt::LeftButton);
    // The optional must hold a value before it is dereferenced below. The choice is the row filled
    // through F4, with tariff 9 from its catalogue entry, not the 7 of the row stored before.
    ASSERT_TRUE(form.eleccion().has_value());
    EXPECT_EQ(form.eleccion()->codigo, "201");
    EXPECT_EQ(form.eleccion()->porcentaje.toInt64(), 9);
    std::vector<std::string> stored;
    for (const auto& r : m_folder.rows("ICMATACT"))
        stored.push_back(campo("ICMATACT", r, "cod_activ") + ":" + campo("ICMATACT", r, "grupo"));
    EXPECT_EQ(stored, (std::vector<std::string>{"101:I", "201:C"}));
    EXPECT_EQ(campo("ICMAE", m_folder.rows("ICMAE")[0], "comercial"), ".T.");
    EXPECT_TRUE(m_folder.has("CONSULACT1"));
}

}  // namespace
}  // namespace registry_test
