// End to end through the real screens, offscreen, on a new data folder
// provisioned from the built templates: the concepts RORAZ, AVYTA, BOMBE and
// FORMU typed into "Conceptos" with their rule rows, an activity with its
// tariff and an interest rate typed into the editor of "Edición de Tablas",
// and a sheet with a total row saved; the tables are then read back by an
// independent reader (python3-dbfread).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "catalog/ui/conceptos_form.h"
#include "catalog/ui/modules.h"
#include "catalog/ui/tabla_editor_form.h"
#include "catalog/ui/tablas_form.h"
#include "core/dispatch.h"
#include "core/lookups/targets.h"
#include "core/startup.h"
#include "lookup_forms.h"
#include "storage/folder.h"
#include "test_support/command.h"
#include "test_support/fake_dialogs.h"
#include "test_support/qt_environment.h"
#include "test_support/recording_process_runner.h"
#include "test_support/temp_dir.h"

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("concepts_e2e_test"));

namespace concepts_test {
namespace {

using catalog::ui::ConceptosForm;
using catalog::ui::TablaEditorForm;
using catalog::ui::TablasForm;

// What has the focus in the window in use.
QWidget* focused() {
    QWidget* m = QApplication::activeModalWidget();
    if (m && m->focusWidget()) return m->focusWidget();
    return QApplication::focusWidget() ? QApplication::focusWidget() : m;
}
// Keys into whatever has the focus, as the clerk types them.
void type(const QString& text) {
    // One key at a time: the first key of a cell opens its editor, which
    // takes the following ones.
    for (QChar c : text) {
        QWidget* w = focused();
        ASSERT_NE(w, nullptr);
        QTest::keyClicks(w, QString(c));
        QCoreApplication::processEvents();
    }
}
void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QWidget* w = focused();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, k, m);
    QCoreApplication::processEvents();
}
// Types the cells of a row from the focused one on, Tab after each.
void row(const QStringList& cells) {
    for (const QString& c : cells) {
        type(c);
        key(Qt::Key_Tab);
    }
}

// Runs `step` once the next modal window is showing.
void whenShown(std::function<void(QWidget*)> step) {
    QTimer::singleShot(0, [step] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        step(w);
    });
}

struct Rule {
    QStringList cells;  // Vig. Desde ... Base
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.hasTemplates());
        session.setClock([] { return *expr::Date::fromYmd(2026, 12, 31); });
        core::Startup s(ctx);
        ASSERT_TRUE(s.run({"DATOS"}, root.root(), false));
        dialogs.clear();
        ctx.targets = &targets;
        // The accounting program's charts.
        auto folder = storage::DataFolder::open(root.data());
        ASSERT_TRUE(folder.isOk());
        for (const char* chart : {"QXMAE", "QXMAEPRE"}) {
            auto t = (*folder)->createTable(
                chart, {{"CODIGO", 'C', 20, 0}, {"NOMBRE", 'C', 60, 0}, {"APLICA", 'C', 1, 0}});
            ASSERT_TRUE(t.isOk());
            for (const char* code : {"1305", "4105", "4110", "4115"}) {
                storage::Record r = (*t)->blank();
                r[0] = expr::Value(std::string(code));
                ASSERT_TRUE((*t)->append(r).isOk());
            }
        }
        catalog::ui::registerModules(dispatcher);
    }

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
    core::Dispatcher dispatcher{ctx};
};

// In the concepts screen: "Nuevo", the four cells typed, then the rule rows
// typed into the rule editor opened by the table button.
void addConcept(ConceptosForm& form, const QString& code, const QString& descripcion,
                const std::vector<Rule>& rules) {
    form.button(ConceptosForm::kNuevo)->click();
    row({code, descripcion, "F"});
    type("F");
    key(Qt::Key_Return);
    form.onRuleEditor = [rules](TablaEditorForm& editor) {
        whenShown([&editor, rules](QWidget* w) {
            ASSERT_EQ(w, &editor);
            for (const Rule& r : rules) {
                editor.button(TablaEditorForm::kNuevo)->click();
                row(r.cells);
                key(Qt::Key_Escape);  // the last cell is left by Tab; Esc ends the edit
            }
            editor.button(TablaEditorForm::kGuardar)->click();
        });
    };
    form.button(ConceptosForm::kReglas)->click();
    form.onRuleEditor = {};
}

TEST_F(EndToEnd, ConceptsParametersAndTheSheetThroughTheScreens) {
    // "Dodizo" > "Conceptos".
    whenShown([](QWidget* w) {
        auto* form = dynamic_cast<ConceptosForm*>(w);
        ASSERT_NE(form, nullptr);
        addConcept(*form, "RORAZ", "INDUSTRIA Y COMERCIO", {{{"2020", "2030", "IMPUESTO", "1"}}});
        addConcept(*form, "AVYTA", "AVISOS Y TABLEROS",
                   {{{"2020", "2030", "AVISOS", "0.15", "0", "XAVISOSYTAB", "RORAZ"}}});
        // Typed in lower case: the code cell turns it to upper case.
        addConcept(*form, "bombe", "SOBRETASA BOMBERIL",
                   {{{"2020", "2030", "BOMBEROS", "0.05", "0", "", "RORAZ"}}});
        addConcept(*form, "FORMU", "FORMULARIO", {{{"2020", "2030", "FORMULARIO", "0", "10500"}}});
        form->button(ConceptosForm::kGuardarSalir)->click();
    });
    dispatcher.callmodulo("KEL11");

    // "Dodizo" > "Edición de Tablas": an activity, an interest rate, the sheet.
    whenShown([](QWidget* w) {
        auto* list = dynamic_cast<TablasForm*>(w);
        ASSERT_NE(list, nullptr);
        auto open = [list](const char* code, std::function<void(TablaEditorForm&)> work) {
            int at = -1;
            for (size_t i = 0; i < list->logic().rows().size(); ++i)
                if (list->logic().rows()[i].codigo == code) at = static_cast<int>(i);
            ASSERT_GE(at, 0) << code;
            list->list()->setCurrentIndex(list->list()->model()->index(at, 0));
            list->list()->setFocus();
            list->onEditor = [work](TablaEditorForm& editor) {
                whenShown([&editor, work](QWidget*) {
                    work(editor);
                    editor.button(TablaEditorForm::kGuardar)->click();
                });
            };
            key(Qt::Key_Return);
        };
        open("TIPAC", [](TablaEditorForm& e) {
            e.button(TablaEditorForm::kNuevo)->click();
            row({"2020", "C", "101", "VENTA DE ALIMENTOS", "7,5"});
            type("1O");  // a letter O for a zero: refused, the focus stays
            key(Qt::Key_Tab);
            key(Qt::Key_A, Qt::ControlModifier);
            row({"10"});
            key(Qt::Key_Escape);
        });
        open("INAAN", [](TablaEditorForm& e) {
            e.button(TablaEditorForm::kNuevo)->click();
            row({"2019", "2.5"});
            type("RORAZ,XXXXX");
            key(Qt::Key_Return);  // refused: the bad code goes, the focus stays
            key(Qt::Key_Return);
        });
        open("TABCO", [](TablaEditorForm& e) {
            const QStringList codes = {"RORAZ", "AVYTA", "BOMBE", "FORMU"};
            for (int i = 0; i < codes.size(); ++i) {
                e.button(TablaEditorForm::kNuevo)->click();
                // F4 in "Actividad": the concept lookup, Enter on the concept.
                const QString code = codes[i];
                whenShown([code](QWidget* w) {
                    auto* look = dynamic_cast<core::ui::ConceptLookupForm*>(w);
                    ASSERT_NE(look, nullptr);
                    for (int r = 0; r < look->logic().rowCount(); ++r)
                        if (QString::fromStdString(look->logic().row(r).codcon).trimmed() == code)
                            look->grid()->setCurrentIndex(look->grid()->model()->index(r, 0));
                    QTest::keyClick(look->grid(), Qt::Key_Return);
                });
                key(Qt::Key_F4);
                key(Qt::Key_Tab);  // to "CxC V. Actual"
                row({"1305", "1305", i == 0 ? "4105" : "4110"});
                key(Qt::Key_Escape);
            }
            e.button(TablaEditorForm::kNuevo)->click();
            type("TOTAL= RORAZ+AVYTA+BOMBE+FORMU");
            key(Qt::Key_Return);
        });
        key(Qt::Key_Escape);
    });
    dispatcher.callmodulo("KEL12");

    EXPECT_TRUE(dialogs.pending() == 0);
    const std::string out = python(R"(import sys, dbfread
d = sys.argv[1]
def t(n): return dbfread.DBF(d + '/' + n + '.DBF', load=True, char_decode_errors='strict')
def s(v): return v.strip() if isinstance(v, str) else v
con = [(s(r['CODCON']), s(r['DESCRIPCIO']), r['CNTBLZAR'], r['ORDEN'], r['ELIMINAR']) for r in t('ICCONCEP').records]
assert con == [('RORAZ', 'INDUSTRIA Y COMERCIO', 'F', 1, True), ('AVYTA', 'AVISOS Y TABLEROS', 'F', 2, True),
               ('BOMBE', 'SOBRETASA BOMBERIL', 'F', 3, True), ('FORMU', 'FORMULARIO', 'F', 4, True)], con
ror = t('ICRORAZ').records
assert [(r['VIGENCIAD'], r['VIGENCIAH'], s(r['DESCRIPCIO']), float(r['PORCENTAJE'])) for r in ror] == [('2020', '2030', 'IMPUESTO', 1.0)], ror
av = t('ICAVYTA').records
assert [(float(r['PORCENTAJE']), s(r['CONDICION']), s(r['BASE'])) for r in av] == [(0.15, 'XAVISOSYTAB', 'RORAZ')], av
assert [float(r['PORCENTAJE']) for r in t('ICBOMBE').records] == [0.05]
assert [float(r['VALOR']) for r in t('ICFORMU').records] == [10500.0]
pr = [(s(r['CODCON']), r['NUMEPRIO']) for r in t('ICPRRIDA').records]
assert pr == [('INTRS', 1), ('RORAZ', 2), ('AVYTA', 3), ('BOMBE', 4), ('FORMU', 5)], pr
act = [(r['PERIODO'], r['GRUPO'], s(r['CODIGO']), s(r['ACTIVIDAD']), float(r['PORCENTAJE']), float(r['VALOR'])) for r in t('ICACTIV').records]
assert act == [("2020", "C", "101", "VENTA DE ALIMENTOS", 7.5, 10.0)], act
inte = [(r['PERIODO'], float(r['PORCENTAJE']), s(r['CONCEPTOS'])) for r in t('ICINTEAN').records]
assert inte == [('2019', 2.5, 'RORAZ')], inte
hoja = [(int(r['RENGLON']), s(r['ACTIVIDAD']), s(r['CODCON']), s(r['CXCVAC']), s(r['INGVAC']), r['GENFAC'], r['NOCNTBLZAR']) for r in t('ICMLQPRV').records]
assert hoja == [(1, 'INDUSTRIA Y COMERCIO', 'RORAZ', '1305', '4105', True, False),
                (2, 'AVISOS Y TABLEROS', 'AVYTA', '1305', '4110', True, False),
                (3, 'SOBRETASA BOMBERIL', 'BOMBE', '1305', '4110', True, False),
                (4, 'FORMULARIO', 'FORMU', '1305', '4110', True, False),
                (5, 'TOTAL= RORAZ+AVYTA+BOMBE+FORMU', '', '', '', True, False)], hoja
print('ok')
)");
    EXPECT_EQ(out, "ok\n");
    std::vector<std::string> shown = dialogs.messageTexts();
    EXPECT_EQ(shown, (std::vector<std::string>{"El valor \"1O\" no es un número válido.",
                                               "El concepto XXXXX no existe"}));
}

}  // namespace
}  // namespace concepts_test
