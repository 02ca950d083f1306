// Stages 1-3 through the real program: the first start on an empty data
// folder, the first user and the start with the login; the parameters
// typed into the "Dodizo" screens; the three establishments registered in
// "Fichas" > "Establecimientos". After each start the tables are read by
// python3-dbfread and checked.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "catalog/ui/conceptos_form.h"
#include "catalog/ui/tabla_editor_form.h"
#include "catalog/ui/tablas_form.h"
#include "catalog/ui/users_forms.h"
#include "catalog/users_messages.h"
#include "catalog/users_password.h"
#include "escenario.h"
#include "lookup_forms.h"
#include "registry/ui/fichas_form.h"
#include "registry/ui/liquidacion_forms.h"
#include "reports/ui/pazsalvo_forms.h"
#include "semilla.h"
#include "test_support/app_script.h"
#include "test_support/modal.h"

namespace escenario {

namespace msg = catalog::msg;
using test_support::AppScript;
using test_support::later;
using test_support::modal;

// Plays two separate sessions, because the second start must find on disk the user that the first
// one stored. A script is queued in full before correr plays it, and the tables are read after the
// second session ends.
void etapaInicio(Escenario& e) {
    // First start: the empty folder is provisioned; with no user stored
    // there is no login. The first user is created from "Claves de Acceso"
    // with every permission and must log in before going on.
    AppScript first;
    test_support::answer(first, "Proceso finalizado");
    test_support::menu(first, "dodizo", 6);  // "Claves de Acceso"
    test_support::addUser(first, kUsuario, kClave);
    first.step("every permission; Salir", [] {
        auto* f = modal<catalog::ui::UsersForm>();
        // Waits until the list shows the new user, so that the boxes read next are his.
        if (!f || f->usuarios()->currentText() != kUsuario) return false;
        // Nothing here ticks these boxes: adding the first user must have set them by itself.
        for (const char* flag : {"fichas", "pagos", "especiales"})
            EXPECT_TRUE(f->flagBox(flag)->isChecked()) << flag;
        // Leaving the screen raises the message answered next, so the click has to wait until this
        // step has returned.
        later([f] { f->salirButton()->click(); });
        return true;
    });
    test_support::answer(first, msg::kUsuarioAgregadoTodos);
    entrar(first);
    correr(e, first);
    EXPECT_TRUE(first.done());

    // The accounting program is installed on the same data folder.
    instalarContabilidad(e);

    // Second start: the login comes before the main window.
    AppScript second;
    entrar(second);
    second.step("main window with every bar", [] {
        auto* w = test_support::idleMainWindow();
        if (!w) return false;
        EXPECT_TRUE(w->barAction("fichas", 1)->isEnabled());
        EXPECT_TRUE(w->barAction("movimiento", 1)->isEnabled());
        return true;
    });
    correr(e, second);

    const auto usuarios = leer(e, "ICPASSWO");
    // A fatal check, because the lines below index the first row.
    ASSERT_EQ(usuarios.size(), 1u);
    EXPECT_EQ(usuarios[0].at("NOMBREUSER"), kUsuario);
    // The column must hold a hash, not the typed password.
    EXPECT_TRUE(catalog::isPasswordHash(usuarios[0].at("PASS")));
    // Logical fields arrive as Python prints them, "True" or "False", and an empty date as "None";
    // the checks in the later stages compare with the same words.
    EXPECT_EQ(usuarios[0].at("LOCKUSER"), "False");
    // A provisioned folder: the register and the movements stand empty, the
    // settings row and the twelve instalments come with their templates.
    for (const char* t : {"ICMAE", "ICMATACT", "ICMAECON", "ICCONCEP", "ICMLQPRV"})
        EXPECT_TRUE(leer(e, t).empty()) << t;
    EXPECT_EQ(leer(e, "ICPARAME").size(), 1u);
    EXPECT_EQ(leer(e, "ICFCHVEN").size(), 12u);
    EXPECT_FALSE(leer(e, "QXMAE").empty());
}

namespace {

using catalog::ui::ConceptosForm;
using catalog::ui::TablaEditorForm;
using catalog::ui::TablasForm;
using test_support::pressKey;
using test_support::typeKeys;

// Types the cells of a grid row from the focused one on, Tab after each.
void fila(const QStringList& celdas) {
    // The last cell is left by Tab too, which moves the focus past it. Callers therefore either
    // end the edit with Escape or type the row's last column themselves and close it with Return.
    for (const QString& c : celdas) {
        typeKeys(c);
        pressKey(Qt::Key_Tab);
    }
}

// The texts hold accented letters in UTF-8, and they must decode exactly because grid rows are
// found by comparing with them.
QString q(const char* text) {
    return QString::fromUtf8(text);
}

// "Dodizo" > "Conceptos": each concept typed in a new row, then its rule
// row in the editor its table button opens.
void conceptos(AppScript& s) {
    // Two steps are queued for each concept, one on the concepts screen and one on the rule editor
    // that opens over it.
    test_support::menu(s, "dodizo", 1);
    for (const Concepto& c : kConceptos) {
        const std::string cual = std::string(" ") + c.codigo;
        // The captured reference points into kConceptos itself, not to a copy of the loop, so it
        // is still good when the step runs.
        s.step("concepto" + cual, [&c] {
            auto* f = modal<ConceptosForm>();
            // The rule editor of the concept before must have closed, or the new row would be
            // started under it.
            if (!f || f->ruleEditor()) return false;
            test_support::activate(f);
            f->button(ConceptosForm::kNuevo)->click();
            // The accounting mark is typed twice, in the third column and in "Generar"; the stage
            // later expects CNTBLZAR and GENERAR to be equal to it.
            fila({q(c.codigo), q(c.descripcion), q(c.cntblzar)});
            typeKeys(q(c.cntblzar));  // "Generar"
            pressKey(Qt::Key_Return);
            QToolButton* reglas = f->button(ConceptosForm::kReglas);
            // The editor runs its own modal loop. Clicking directly would hold this step inside
            // that loop while the next step is the one meant to work it.
            later([reglas] { reglas->click(); });
            return true;
        });
        s.step("reglas" + cual, [&c] {
            auto* editor = modal<TablaEditorForm>();
            if (!editor) return false;
            test_support::activate(editor);
            editor->button(TablaEditorForm::kNuevo)->click();
            // Seven cells in the order of the editor's columns, from the start of the validity to
            // the base.
            fila({q(kVigenciaDesde), q(kVigenciaHasta), q(c.descripcion), q(c.porcentaje),
                  q(c.valor), q(c.condicion), q(c.base)});
            pressKey(Qt::Key_Escape);  // the last cell left by Tab; Esc ends the edit
            QToolButton* guardar = editor->button(TablaEditorForm::kGuardar);
            later([guardar] { guardar->click(); });
            return true;
        });
    }
    // Waits for the last rule editor to close before it saves the concepts.
    s.step("Guardar y Salir de Conceptos", [] {
        auto* f = modal<ConceptosForm>();
        if (!f || f->ruleEditor()) return false;
        QToolButton* salir = f->button(ConceptosForm::kGuardarSalir);
        later([salir] { salir->click(); });
        return true;
    });
}

// In "Edición de Tablas": the row of a table code chosen with Enter, the
// editor worked by `trabajo`, then "Guardar y Salir".
void tabla(AppScript& s, const char* codigo, std::function<void(TablaEditorForm&)> trabajo) {
    // Splits the work in two steps since the editor opens as a second modal window. The first step
    // finds the row by code in the form's own rows, and the second runs trabajo and saves.
    s.step(std::string("tabla ") + codigo, [codigo] {
        auto* list = modal<TablasForm>();
        // While an editor is still open the list is not ready for the next code.
        if (!list || list->editor()) return false;
        int at = -1;
        for (size_t i = 0; i < list->logic().rows().size(); ++i)
            if (list->logic().rows()[i].codigo == codigo) at = static_cast<int>(i);
        // A code that is not in the list leaves the index at -1 and fails here under its name.
        EXPECT_GE(at, 0) << codigo;
        list->list()->setCurrentIndex(list->list()->model()->index(at, 0));
        list->list()->setFocus();
        later([] { pressKey(Qt::Key_Return); });
        return true;
    });
    // The work is stored and runs later, when the editor is up, so whatever it captures must
    // outlive the queuing. The callers pass plain pointers or use the scenario's constants.
    s.step(std::string("editor ") + codigo, [trabajo = std::move(trabajo)] {
        auto* editor = modal<TablaEditorForm>();
        if (!editor) return false;
        test_support::activate(editor);
        trabajo(*editor);
        QToolButton* guardar = editor->button(TablaEditorForm::kGuardar);
        later([guardar] { guardar->click(); });
        return true;
    });
}

void tablas(AppScript& s) {
    test_support::menu(s, "dodizo", 2);  // "Edición de Tablas"
    tabla(s, "TIPAC", [](TablaEditorForm& e) {
        // Every activity goes in under the working year, one row each: year, group, code, name and
        // rate.
        for (const Actividad& a : kActividades) {
            e.button(TablaEditorForm::kNuevo)->click();
            fila({QString::number(kAnio), q(a.grupo), q(a.codigo), q(a.nombre), q(a.tarifa)});
            pressKey(Qt::Key_Escape);
        }
    });
    for (const char* codigo : {"INAAN", "DEAAN"}) {
        // Compared as a string_view because a bare == on the pointers would compare addresses and
        // not the letters.
        const char* tasa = std::string_view(codigo) == "INAAN" ? kInteresMensual : kDescuento;
        tabla(s, codigo, [tasa](TablaEditorForm& e) {
            // The working year is left out. With a first year of 2022 and a working year of 2025,
            // the rows would be 2022, 2023 and 2024, which is the difference of both years that
            // the stage later expects as row count.
            for (int y = kPrimerAnioAnterior; y < kAnio; ++y) {
                e.button(TablaEditorForm::kNuevo)->click();
                fila({QString::number(y), q(tasa)});
                // The last column is typed apart so that Return closes the row instead of a Tab
                // leaving it.
                typeKeys(q(kConceptosInteres));
                pressKey(Qt::Key_Return);
            }
        });
    }
    // The working year's month rates: a debt of an earlier year and of the
    // working year is valued with them at a payment date of the working year.
    tabla(s, "DIAAC", [](TablaEditorForm& e) {
        // Twelve rows, one a month, all of the working year; the third cell stays at 0 and the
        // fourth takes the monthly interest.
        for (int mes = 1; mes <= 12; ++mes) {
            e.button(TablaEditorForm::kNuevo)->click();
            fila({QString::number(kAnio), QString::number(mes), "0", q(kInteresMensual)});
            typeKeys(q(kConceptosInteres));
            pressKey(Qt::Key_Return);
        }
    });
    // The sheet: F4 in "Actividad" picks the concept, the accounts follow.
    tabla(s, "TABCO", [](TablaEditorForm& e) {
        for (const Concepto& c : kConceptos) {
            // Concepts without a place in the sheet are skipped. The check after the run compares
            // sheet row i with concept i, so those with a place must stand first in kConceptos.
            if (!c.enHoja) continue;
            e.button(TablaEditorForm::kNuevo)->click();
            const QString code = q(c.codigo);
            // The handler has to be in place before F4 is pressed, since the key opens the lookup
            // and the lookup keeps control until it is closed.
            test_support::onNextModal(
                [code](QWidget* w) {
                    auto* look = dynamic_cast<core::ui::ConceptLookupForm*>(w);
                    ASSERT_NE(look, nullptr);
                    // The code is trimmed because the lookup's rows may carry it padded with
                    // blanks. The row found becomes the current one, which Return then picks.
                    for (int r = 0; r < look->logic().rowCount(); ++r)
                        if (QString::fromStdString(look->logic().row(r).codcon).trimmed() == code)
                            look->grid()->setCurrentIndex(look->grid()->model()->index(r, 0));
                    QTest::keyClick(look->grid(), Qt::Key_Return);
                },
                &e);
            pressKey(Qt::Key_F4);
            pressKey(Qt::Key_Tab);  // to "CxC V. Actual"
            // Seven accounts for the columns after the concept; the interest account fills two
            // neighbouring columns.
            fila({q(kCxcVigencia), q(kCxcAnteriores), q(kIngreso), q(kDescuentos), q(kIntereses),
                  q(kIntereses), q(kPresupuesto)});
            pressKey(Qt::Key_Escape);
        }
        // One closing row with the total's label alone, which makes the sheet one row longer than
        // its concepts.
        e.button(TablaEditorForm::kNuevo)->click();
        typeKeys(q(kTotal));
        pressKey(Qt::Key_Return);
    });
    s.step("Esc en Edición de Tablas", [] {
        auto* list = modal<TablasForm>();
        if (!list || list->editor()) return false;
        // Escape goes to the widget in focus, so the list takes the focus before the key is sent.
        list->list()->setFocus();
        later([] { pressKey(Qt::Key_Escape); });
        return true;
    });
}

// The visible window of this object name: the modal one in use, or a
// modeless one opened over it.
QWidget* ventana(const char* nombre) {
    // The modal window is tried first, then the other visible top-level ones. Hidden windows do
    // not count, so a screen that was closed but not yet destroyed is not taken for an open one.
    // Null tells a step to wait.
    QWidget* w = QApplication::activeModalWidget();
    if (w && w->objectName() == nombre) return w;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible() && t->objectName() == nombre && t != w) return t;
    return nullptr;
}

// Searches the whole tree under the window. A name not found fails the test with that name and
// gives back null, so the names passed must be the screen's object names.
template <class T>
T* hijo(QWidget* w, const char* nombre) {
    T* c = w->findChild<T*>(QString::fromUtf8(nombre));
    EXPECT_NE(c, nullptr) << nombre;
    return c;
}

// A cell of a plain grid typed as a clerk does: F2 opens its editor, Enter
// stores it.
void celda(QTableWidget* grid, int row, int column, const QString& text) {
    // The order matters: the cell must be current and the grid focused before F2, or the editor
    // would open on another cell or not at all.
    grid->setCurrentCell(row, column);
    grid->setFocus();
    // The keys go where the clerk's window has the focus: the window must
    // be the active one, not the list below it still.
    test_support::activate(grid->window());
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    // Stops here if F2 opened no editor inside the grid; the text would otherwise be typed into
    // whatever widget has the focus.
    ASSERT_TRUE(editor && grid->isAncestorOf(editor));
    // Selecting the old text makes the typing replace it instead of adding to it.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt's own item delegates store the text through a queued call after Enter. Without this pass
    // over the events a caller that reads the cell at once would still see the old value.
    QCoreApplication::processEvents();
}

// In "Parametrización General": the row of this description chosen with
// Enter, the screen `nombre` worked by `trabajo` (which closes it).
void parametro(AppScript& s, const char* descripcion, const char* nombre,
               std::function<void(QWidget*)> trabajo) {
    // Queues the choice of the row and the work on the screen it opens as two steps. If trabajo
    // left its screen open, the first step of the next parameter would go on waiting for the list.
    s.step(std::string("parametro ") + descripcion, [descripcion] {
        QWidget* list = ventana("frmparam");
        // The list must be the modal window in use. The certificate screen is asked for by name as
        // well, because a modeless one leaves the list as the active modal window while it is
        // still open.
        if (!list || list != QApplication::activeModalWidget() || ventana("frmconsesalvo"))
            return false;
        auto* grid = hijo<QTableWidget>(list, "grid1");
        bool hallada = false;
        // The description must match the first column to the letter, accents included.
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == q(descripcion)) {
                grid->setCurrentCell(r, 0);
                hallada = true;
            }
        EXPECT_TRUE(hallada) << descripcion;
        grid->setFocus();
        // Deferred because Enter opens the chosen screen, which the next step works on.
        later([grid] { QTest::keyClick(grid, Qt::Key_Return); });
        return true;
    });
    s.step(std::string("pantalla ") + nombre, [nombre, trabajo = std::move(trabajo)] {
        QWidget* w = ventana(nombre);
        if (!w) return false;
        test_support::activate(w);
        trabajo(w);
        return true;
    });
}

void parametrizar(AppScript& s) {
    test_support::menu(s, "dodizo", 3);  // "Parametrizar"
    parametro(s, "Fechas de Vencimiento para la Liquidación", "frmfecven", [](QWidget* d) {
        auto* grid = hijo<QTableWidget>(d, "grdfechas");
        // Fills column 1 from the first row down, as many rows as there are due dates. The
        // instalments after them are not touched and are later expected without a date.
        for (int i = 0; i < static_cast<int>(kVencimientos.size()); ++i) {
            celda(grid, i, 1, q(kVencimientos[static_cast<size_t>(i)]));
            EXPECT_EQ(grid->item(i, 1)->text(), q(kVencimientos[static_cast<size_t>(i)]));
        }
        auto* salir = hijo<QPushButton>(d, "cmdsalir");
        // Both the click and the check are deferred together, so the visibility is read just after
        // Salir has acted. A screen that refused to close would otherwise show up later as a
        // script that waits.
        later([salir, d] {
            salir->click();
            EXPECT_FALSE(d->isVisible()) << "Salir left the due dates open";
        });
    });
    parametro(s, "Parametrización de Consecutivos", "frmconse", [](QWidget* d) {
        // Box names are paired with the first number of their series; the same three numbers are
        // read back from NUMFC, NUMNC and NUMIN.
        for (auto [nombre, numero] :
             {std::pair{"txtnumfc", kNumFactura}, std::pair{"txtnumnc", kNumNota},
              std::pair{"txtnumin", kNumIngreso}}) {
            auto* box = hijo<QLineEdit>(d, nombre);
            box->setFocus();
            box->selectAll();
            typeKeys(q(numero));
        }
        auto* salir = hijo<QPushButton>(d, "cmdsalir");
        later([salir] { salir->click(); });
    });
    parametro(s, "Entidades Bancarias para Depósito", "frmebade", [](QWidget* d) {
        auto* grid = hijo<QTableWidget>(d, "Gridtabla1");
        for (int i = 0; i < static_cast<int>(kBancos.size()); ++i) {
            const Banco& b = kBancos[static_cast<size_t>(i)];
            hijo<QPushButton>(d, "cmdnuevo")->click();
            // Lets the new row settle in the grid before its cells are typed. Bank i is written to
            // row i, so the grid must start empty.
            QCoreApplication::processEvents();
            celda(grid, i, 0, q(b.tipo));
            celda(grid, i, 1, q(b.codigo));
            celda(grid, i, 2, q(b.nombre));
            celda(grid, i, 3, q(b.cuenta));
        }
        grid->setFocus();
        // This screen is left with Escape from the grid, where the others use a button.
        later([grid] { QTest::keyClick(grid, Qt::Key_Escape); });
    });
    // The prescription and annulment accounts, typed into their box.
    for (auto [descripcion, cuenta] : {std::pair{"Prescripción de Deuda", kCuentaPrescripcion},
                                       std::pair{"Anulación de Deuda", kCuentaAnulacion}}) {
        // The same screen and box serve both descriptions. The row chosen in the list decides
        // where the account goes: the first pair ends in CODPRSCRP and the second in CODANULAC.
        parametro(s, descripcion, "frmprescri", [cuenta](QWidget* d) {
            auto* box = hijo<QLineEdit>(d, "Text1");
            box->setFocus();
            box->selectAll();
            typeKeys(q(cuenta));
            auto* aceptar = hijo<QPushButton>(d, "cmdaceptar");
            later([aceptar] { aceptar->click(); });
        });
    }
    // The certificates of no debt may be printed, numbered from PZ000001.
    parametro(s, "Consecutivo Paz y Salvo", "frmconsesalvo", [](QWidget* d) {
        // The window was found by its object name alone, so its type is confirmed before its own
        // methods are used.
        auto* f = dynamic_cast<reports::ui::ConsecutivoPazSalvoForm*>(d);
        ASSERT_NE(f, nullptr);
        // Chosen with the space bar on the focused button, as from the keyboard, and done before
        // the number is typed.
        f->opciones()->button(1)->setFocus();
        QTest::keyClick(f->opciones()->button(1), Qt::Key_Space);
        f->actual()->setFocus();
        f->actual()->selectAll();
        typeKeys(q(kPrimerPazSalvo));
        QPushButton* aceptar = f->aceptar();
        later([aceptar] { aceptar->click(); });
    });
    s.step("Esc en Parametrización General", [] {
        QWidget* list = ventana("frmparam");
        // Escape must not reach the list while the certificate screen, the last one worked, is
        // still open.
        if (!list || list != QApplication::activeModalWidget() || ventana("frmconsesalvo"))
            return false;
        later([list] { QTest::keyClick(list, Qt::Key_Escape); });
        return true;
    });
}

}  // namespace

// Types all the parameters in one session and then compares the stored tables with the scenario's
// constants. The concepts come before the tables because the sheet's lookup offers the concepts
// already stored.
void etapaParametros(Escenario& e) {
    AppScript s;
    entrar(s);
    conceptos(s);
    tablas(s);
    parametrizar(s);
    correr(e, s);

    const auto con = leer(e, "ICCONCEP");
    ASSERT_EQ(con.size(), kConceptos.size());
    // Rows are expected in the order typed, so the first concept has ORDEN 1, the second 2 and so
    // on.
    for (size_t i = 0; i < kConceptos.size(); ++i) {
        const Concepto& c = kConceptos[i];
        EXPECT_EQ(con[i].at("CODCON"), c.codigo);
        EXPECT_EQ(con[i].at("CNTBLZAR"), c.cntblzar);
        EXPECT_EQ(con[i].at("GENERAR"), c.cntblzar);
        EXPECT_EQ(con[i].at("ORDEN"), std::to_string(i + 1));
        // Each concept has a rule table named after its code: a code A00 would be read from ICA00.
        const auto reglas = leer(e, std::string("IC") + c.codigo);
        ASSERT_EQ(reglas.size(), 1u) << c.codigo;
        EXPECT_EQ(reglas[0].at("VIGENCIAD"), kVigenciaDesde);
        EXPECT_EQ(reglas[0].at("CONDICION"), c.condicion);
        EXPECT_EQ(reglas[0].at("BASE"), c.base);
    }
    const auto prio = leer(e, "ICPRRIDA");
    // None of the steps types this table, so its rows must come from the program itself. The
    // interest row INTRS stands first, which shifts the concepts by one: the first concept is in
    // row 1 with priority 2, the second in row 2 with priority 3.
    ASSERT_EQ(prio.size(), kConceptos.size() + 1);
    EXPECT_EQ(prio[0].at("CODCON"), "INTRS");
    for (size_t i = 0; i < kConceptos.size(); ++i) {
        EXPECT_EQ(prio[i + 1].at("CODCON"), kConceptos[i].codigo);
        EXPECT_EQ(prio[i + 1].at("NUMEPRIO"), std::to_string(i + 2));
    }
    const auto hoja = leer(e, "ICMLQPRV");
    // One row for each concept of the sheet plus the total, which is checked last.
    ASSERT_EQ(hoja.size(), kFilasHoja + 1);
    for (size_t i = 0; i < kFilasHoja; ++i) {
        EXPECT_EQ(hoja[i].at("CODCON"), kConceptos[i].codigo);
        EXPECT_EQ(hoja[i].at("ACTIVIDAD"), kConceptos[i].descripcion);
        EXPECT_EQ(hoja[i].at("CXCVAC"), kCxcVigencia);
        EXPECT_EQ(hoja[i].at("INTVAN"), kIntereses);
        EXPECT_EQ(hoja[i].at("COD_PRC"), kPresupuesto);
    }
    EXPECT_EQ(hoja.back().at("ACTIVIDAD"), kTotal);
    EXPECT_EQ(leer(e, "ICACTIV").size(), kActividades.size());
    // One row for each earlier year, the working year not included.
    EXPECT_EQ(leer(e, "ICINTEAN").size(), static_cast<size_t>(kAnio - kPrimerAnioAnterior));
    EXPECT_EQ(leer(e, "ICDESCAN").size(), static_cast<size_t>(kAnio - kPrimerAnioAnterior));
    const auto venc = leer(e, "ICFCHVEN");
    ASSERT_EQ(venc.size(), 12u);
    for (size_t i = 0; i < kVencimientos.size(); ++i)
        EXPECT_EQ(venc[i].at("VENCE"), kVencimientos[i]);
    // The instalments beyond the dates typed must have stayed empty, which the reader gives as
    // "None".
    for (size_t i = kVencimientos.size(); i < venc.size(); ++i)
        EXPECT_EQ(venc[i].at("VENCE"), "None");
    const auto series = leer(e, "ICCONSEC");
    ASSERT_EQ(series.size(), 1u);
    // The screen was given the numbers but no year: the row must have been filed under the working
    // year.
    EXPECT_EQ(series[0].at("PERIODO"), std::to_string(kAnio));
    EXPECT_EQ(series[0].at("NUMFC"), kNumFactura);
    EXPECT_EQ(series[0].at("NUMNC"), kNumNota);
    EXPECT_EQ(series[0].at("NUMIN"), kNumIngreso);
    const auto bancos = leer(e, "ICEBADE");
    ASSERT_EQ(bancos.size(), kBancos.size());
    for (size_t i = 0; i < kBancos.size(); ++i) {
        EXPECT_EQ(bancos[i].at("TIPO"), kBancos[i].tipo);
        EXPECT_EQ(bancos[i].at("CODIGO"), kBancos[i].codigo);
        EXPECT_EQ(bancos[i].at("CUENTA"), kBancos[i].cuenta);
    }
    // Settings typed on several screens meet in this single row, so it also shows that no screen
    // wiped what another had saved.
    const FilaDbf parame = leer(e, "ICPARAME").at(0);
    EXPECT_EQ(parame.at("CODPRSCRP"), kCuentaPrescripcion);
    EXPECT_EQ(parame.at("CODANULAC"), kCuentaAnulacion);
    EXPECT_EQ(parame.at("INTEPAZ"), "1");
    EXPECT_EQ(parame.at("PAZSALVO"), "1");
}

namespace {

using registry::ui::FichasForm;
using registry::ui::RecordBar;

// The card hands out its controls by field name as plain widgets. One that is not a line edit
// fails the test and gives null, which escribir takes as nothing to type into.
QLineEdit* caja(FichasForm* f, const char* campo) {
    auto* box = qobject_cast<QLineEdit*>(f->control(campo));
    EXPECT_NE(box, nullptr) << campo;
    return box;
}

// Types into a box of the card and leaves it with Tab, as the clerk does.
void escribir(FichasForm* f, const char* campo, const std::string& texto) {
    // The old text is selected so that typing replaces it. Tab is part of the job, because the
    // card does work when a box is left, such as filling the check digit.
    QLineEdit* box = caja(f, campo);
    if (!box) return;
    box->setFocus();
    box->selectAll();
    test_support::typeKeys(QString::fromStdString(texto));
    test_support::pressKey(Qt::Key_Tab);
}

// Option `n` (1-based) of an option group of the card.
void opcion(FichasForm* f, const char* campo, int n) {
    // The field name leads to one button of the group, and the group to the rest. Option 3 is the
    // button at index 2, in the order the buttons joined the group.
    auto* first = qobject_cast<QAbstractButton*>(f->control(campo));
    ASSERT_NE(first, nullptr) << campo;
    ASSERT_NE(first->group(), nullptr) << campo;
    QAbstractButton* b = first->group()->buttons().at(n - 1);
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Space);
}

void marcar(FichasForm* f, const char* campo, bool valor) {
    auto* box = qobject_cast<QAbstractButton*>(f->control(campo));
    ASSERT_NE(box, nullptr) << campo;
    // The space bar toggles, so pressing it on a box that already has the wanted value would undo
    // it.
    if (box->isChecked() == valor) return;
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
}

// Returns a reference into kActividades, good for as long as the table is. A code that matches no
// activity falls back to the first one.
const Actividad& actividadDe(const Establecimiento& m) {
    for (const Actividad& a : kActividades)
        if (std::string_view(a.codigo) == m.actividad) return a;
    return kActividades[0];
}

size_t grupoDe(const Actividad& a) {
    const std::string_view grupos = "ICSF";  // the order of the page's boxes
    return grupos.find(a.grupo[0]);
}

// Three steps take one establishment from an empty card to a stored record: fill the pages, tick
// the activity in the list that opens, and save. The reference to m is kept until the steps run,
// so it must point to a lasting table.
void registrar(AppScript& s, const Establecimiento& m) {
    const std::string cual = std::string(" ") + m.matricula;
    s.step("Nuevo" + cual, [&m] {
        auto* f = modal<FichasForm>();
        // Edit mode off means that the establishment before has been saved and the card can take a
        // new one.
        if (!f || f->logic().editMode()) return false;
        test_support::activate(f);
        // The same button has two uses: at rest it opens a blank record, and during an edit it
        // saves, as the third step does.
        f->bar()->button(RecordBar::kAdd)->click();
        EXPECT_TRUE(f->logic().addMode());
        const bool nit = m.tipoIdent == 2;
        // The page is brought to the front before its boxes are used, since Qt gives no keyboard
        // focus to a widget that is not visible.
        f->pages()->setCurrentIndex(FichasForm::kEstablecimiento);
        escribir(f, "matricula", m.matricula);
        // The two identification groups number the tax number differently. With tipoIdent 2 the
        // establishment takes option 3 and the representative option 2; otherwise both take option
        // 1.
        opcion(f, "tipo_idest", nit ? 3 : 1);
        escribir(f, "num_ide_es", std::to_string(m.numeroIde));
        escribir(f, "nombre_est", m.nombre);
        escribir(f, "direccion", m.direccion);
        f->pages()->setCurrentIndex(FichasForm::kRepresentante);
        escribir(f, "apellidos", m.apellidos);
        escribir(f, "nombres", m.nombres);
        opcion(f, "tipo_ident", nit ? 2 : 1);
        // Leaving the tax number fills its check digit.
        escribir(f, "numero_ide", std::to_string(m.numeroIde));
        // The digit is not typed anywhere: it is compared with the scenario's own as soon as Tab
        // has left the number.
        EXPECT_EQ(caja(f, "digveri")->text(), QString::number(m.digito)) << m.matricula;
        opcion(f, "persona", nit ? 2 : 1);
        f->pages()->setCurrentIndex(FichasForm::kLiquidacion);
        marcar(f, "activo", true);
        escribir(f, "cuotas", std::to_string(m.cuotas));
        marcar(f, "avisosytab", m.avisos);
        marcar(f, "bomberos", m.bomberos);
        // The group's box opens the activities of the group to tick.
        QCheckBox* grupo = f->grupoBox(grupoDe(actividadDe(m)));
        grupo->setFocus();
        // The list of activities is modal, so the key is sent after this step returns and the next
        // step can find the list.
        later([grupo] { QTest::keyClick(grupo, Qt::Key_Space); });
        return true;
    });
    s.step("actividad" + cual, [&m] {
        auto* c = modal<registry::ui::ActividadesCheckForm>();
        if (!c) return false;
        bool hallada = false;
        // Column 1 holds the activity code and column 5 its tick.
        for (int r = 0; r < c->grid()->rowCount(); ++r)
            if (c->grid()->item(r, 1)->text() == m.actividad) {
                c->grid()->setCurrentCell(r, 5);
                c->grid()->item(r, 5)->setCheckState(Qt::Checked);
                // The tick must have reached the form's own rows, not just the grid's cell.
                EXPECT_TRUE(c->rows()[static_cast<size_t>(r)].chequeo) << m.matricula;
                hallada = true;
            }
        EXPECT_TRUE(hallada) << m.actividad;
        // Leaves a trace when the list is closed in another way: the card would then show no
        // activity and the next step would keep waiting with nothing to tell why.
        QObject::connect(c, &QDialog::finished, [](int r) {
            if (r != QDialog::Accepted) std::cerr << "activities list closed without Aceptar\n";
        });
        auto* aceptar = c->findChild<QPushButton*>("cmdaceptar");
        later([aceptar] { aceptar->click(); });
        return true;
    });
    s.step("Grabar" + cual, [&m] {
        // The ticked activity shows once the screen is back from the dialog's
        // loop; the script may be ticked before that, so it waits for it.
        auto* f = modal<FichasForm>();
        if (!f || f->listaActividades()->rowCount() == 0) return false;
        // One activity was ticked, so one must be listed.
        EXPECT_EQ(f->listaActividades()->rowCount(), 1) << m.matricula;
        f->bar()->button(RecordBar::kAdd)->click();  // "Grabar"
        // Leaving edit mode is the sign that the record was accepted; a refusal would keep the
        // card in edit.
        EXPECT_FALSE(f->logic().editMode()) << m.matricula;
        return true;
    });
}

}  // namespace

// Registers all the establishments without closing the card in between, then checks the register
// and its activities against the scenario.
void etapaEstablecimientos(Escenario& e) {
    AppScript s;
    entrar(s);
    test_support::menu(s, "fichas", 1);  // "Establecimientos"
    for (const Establecimiento& m : kEstablecimientos) registrar(s, m);
    s.step("Salir de Establecimientos", [] {
        auto* f = modal<FichasForm>();
        if (!f) return false;
        later([f] { f->bar()->button(RecordBar::kExit)->click(); });
        return true;
    });
    correr(e, s);

    const auto maes = leer(e, "ICMAE");
    // Both tables must have one row per establishment in the order registered, so that one index
    // serves the scenario, the register and the activities.
    ASSERT_EQ(maes.size(), kEstablecimientos.size());
    const auto acts = leer(e, "ICMATACT");
    ASSERT_EQ(acts.size(), kEstablecimientos.size());
    for (size_t i = 0; i < kEstablecimientos.size(); ++i) {
        const Establecimiento& m = kEstablecimientos[i];
        const FilaDbf& r = maes[i];
        const bool nit = m.tipoIdent == 2;
        EXPECT_EQ(r.at("MATRICULA"), m.matricula);
        EXPECT_EQ(r.at("NOMBRE_EST"), m.nombre);
        EXPECT_EQ(r.at("TIPO_IDEST"), nit ? "3" : "1");
        EXPECT_EQ(r.at("TIPO_IDENT"), std::to_string(m.tipoIdent));
        EXPECT_EQ(r.at("NUMERO_IDE"), std::to_string(m.numeroIde));
        EXPECT_EQ(r.at("DIGVERI"), std::to_string(m.digito));
        EXPECT_EQ(r.at("PERSONA"), nit ? "2" : "1");
        EXPECT_EQ(r.at("ACTIVO"), "True");
        EXPECT_EQ(r.at("CUOTAS"), std::to_string(m.cuotas));
        EXPECT_EQ(r.at("AVISOSYTAB"), m.avisos ? "True" : "False");
        EXPECT_EQ(r.at("BOMBEROS"), m.bomberos ? "True" : "False");
        const Actividad& a = actividadDe(m);
        EXPECT_EQ(acts[i].at("MATRICULA"), m.matricula);
        EXPECT_EQ(acts[i].at("COD_ACTIV"), a.codigo);
        EXPECT_EQ(acts[i].at("GRUPO"), a.grupo);
        // Exactly the flag of the activity's group may be set. Group C expects COMERCIAL "True"
        // and the other two "False"; group F would leave all three "False".
        for (const auto& [campo, grupo] :
             {std::pair{"INDUSTRIAL", "I"}, std::pair{"COMERCIAL", "C"},
              std::pair{"SERVICIOS", "S"}})
            EXPECT_EQ(r.at(campo), std::string_view(a.grupo) == grupo ? "True" : "False")
                << m.matricula << " " << campo;
    }
}

// Checks that the direct seeding of a scenario leaves the same tables as typing through the
// screens. It seeds a scenario of its own and compares the two row by row, so the order of the
// rows counts as well as their values.
void compararConSemilla(const Escenario& real) {
    Escenario semilla;
    sembrarHastaEtapa3(semilla);
    // Fields that differ by nature: the password's salted hash and its date.
    const std::map<std::string, std::set<std::string>> aparte = {
        {"ICPASSWO", {"PASS", "FECHAPASS"}},
    };
    std::vector<std::string> tablas = {"ICPASSWO", "ICCONCEP", "ICPRRIDA", "ICMLQPRV", "ICACTIV",
                                       "ICINTEAN", "ICDESCAN", "ICFCHVEN", "ICCONSEC", "ICEBADE",
                                       "ICPARAME", "ICCONSEP", "ICMAE",    "ICMATACT"};
    // The rule table of every concept joins the list under its own name.
    for (const Concepto& c : kConceptos) tablas.push_back(std::string("IC") + c.codigo);
    for (const std::string& t : tablas) {
        const auto a = leer(real, t), b = leer(semilla, t);
        // Ends the comparison on a different row count, since the loop below uses the same index
        // in both tables.
        ASSERT_EQ(a.size(), b.size()) << t;
        // Tables with no entry in aparte get an empty set, so none of their fields is left out.
        const auto skip = aparte.count(t) ? aparte.at(t) : std::set<std::string>{};
        for (size_t i = 0; i < a.size(); ++i)
            for (const auto& [campo, valor] : a[i])
                if (!skip.count(campo)) {
                    // The fields are taken from the screens' side and looked up in the seed's row;
                    // one that the seed does not have is reported as "(none)".
                    auto it = b[i].find(campo);
                    EXPECT_TRUE(it != b[i].end() && it->second == valor)
                        << t << " row " << i + 1 << " " << campo << ": screens \"" << valor
                        << "\", seed \"" << (it == b[i].end() ? "(none)" : it->second) << "\"";
                }
    }
}

}  // namespace escenario
