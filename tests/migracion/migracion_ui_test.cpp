// Both screens driven offscreen as a clerk drives them, from the menu bars:
// "Dodizo" > "Traer Saldos" on a folder holding the earlier version's
// tables, then "Procesos" > "Otros Procesos" > "Captura de Saldos" with two
// rows typed (one establishment chosen in its lookup with Enter) and saved.
// The stored tables are read back by python3-dbfread.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "anterior.h"
#include "core/dispatch.h"
#include "core/ui/main_window.h"
#include "lookup_forms.h"
#include "processes/ui/captura_saldos_form.h"
#include "processes/ui/modules.h"
#include "processes/ui/saldos_form.h"
#include "test_support/qt_environment.h"

using migracion_test::Entorno;
using processes::CapturaSaldos;
using processes::ui::CapturaSaldosForm;

namespace {

// Registered while the globals are initialised, since googletest needs its environments before the
// tests start; googletest owns the object afterwards. The pointer itself is never read: only its
// initialiser matters.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("migracion_ui_test"));

// A single establishment with a single unpaid 2025 charge, and neither ICTCATE nor ICNOV. Leaving
// those two out makes the import's closing box carry extra lines, which is why the test compares
// only the beginning of that text.
const char* kAnterior = R"({
 "ICEMP.DBF": {"kind": "ICEMP", "rows": [
  {"codpre": "00001", "codemp": "00001", "apellido": "Tienda Uno", "nombre": "PEREZ ANA",
   "tip_doc": "C", "cedula": "123", "grupo0": "COMR", "grupo1": "101", "cla_cat": "101",
   "est_ic": "A"}]},
 "ICHIS.DBF": {"kind": "ICHIS", "rows": [
  {"codpre": "00001", "codemp": "00001", "codcon": "A00", "ano": 2025, "monto": 500,
   "variac_3": 10000, "aux_1": "1305", "desde": "2025-03-01", "numero": "IC000010",
   "comproba": "IC000020", "tipo_comp": "NC"}]},
 "ICTCLAS.TAB": {"kind": "ICTCLAS", "rows": [
  {"cgru": "COMR", "grcla": "101", "grcld": "Tiendas", "grclp": 7}]}
})";

// Declared ahead because destino() needs it before its definition.
CapturaSaldosForm* captura();

// Where the clerk's keys go: the cell's editor while one is open, else the grid.
QWidget* destino() {
    // Needs the capture form on screen: captura() gives null otherwise, and it is dereferenced
    // here unchecked.
    core::ui::CheckedGrid* g = captura()->grid();
    // The editor is a child of the grid's viewport. Hidden line edits are passed over, so keys
    // reach only the one open now.
    if (g->editing())
        for (QLineEdit* l : g->viewport()->findChildren<QLineEdit*>())
            if (l->isVisible()) return l;
    return g;
}

// The target is looked up once, before the first character, so the whole text goes to the same
// widget even if typing it opens an editor.
void teclas(const QString& texto) {
    QTest::keyClicks(destino(), texto);
}

void tecla(Qt::Key k) {
    QTest::keyClick(destino(), k);
}

// Searches anew at each call, so it follows the form from opening to closing. A hidden form counts
// as none, which is how the test tells at the end that saving closed it.
CapturaSaldosForm* captura() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<CapturaSaldosForm*>(w); f && f->isVisible()) return f;
    return nullptr;
}

}  // namespace

// The two halves share one folder and their order matters: the capture relies on the establishment
// and the activity that the import has just stored, and the last checks expect the imported rows
// ahead of the captured ones.
TEST(MigracionPantallas, TheImportFromItsMenuBarThenTwoBalancesCapturedAndSaved) {
    Entorno e;
    migracion_test::escribirAnterior(e.carpeta.path(), kAnterior);
    // The two accounts differ so that the stored movements show which one was taken: 130501 for a
    // 2025 balance, 130502 for a 2024 one.
    e.carpeta.crear("ICMLQPRV", {{{"codcon", "RORAZ"},
                                  {"actividad", "Rerirezar o Zedadeze"},
                                  {"cxcvac", "130501"},
                                  {"cxcvan", "130502"},
                                  {"ingvac", "4101"}}});
    e.carpeta.crear("TmpIcmlqprv",
                    {{{"codcon", "RORAZ"},
                      {"actividad", "Rerirezar o Zedadeze"},
                      {"cxcvac", "130501"},
                      {"cxcvan", "130502"},
                      {"ingvac", "4101"}}},
                    "ICMLQPRV");
    e.carpeta.crear("ICCONCEP", {{{"codcon", "RORAZ"}, {"descripcio", "Impuesto"}}});
    e.carpeta.crear("ICCONSEC", {{{"periodo", "2026"}, {"numnc", "IC000040"}}});
    // Declared before the dispatcher and the window, so it is destroyed after both of them.
    core::lookups::Targets targets;
    e.ctx.targets = &targets;
    core::Dispatcher d(e.ctx);
    processes::ui::registerModules(d);
    core::ui::MainWindow w(e.ctx, d);

    // "Traer Saldos": the default option, Enter is "Aceptar".
    QAction* traer = w.barAction("dodizo", 4);
    ASSERT_NE(traer, nullptr);
    EXPECT_EQ(traer->text(), "&Traer Saldos");
    std::vector<std::string> visto;
    // Must be queued before the action is triggered: trigger() does not return until the modal
    // form closes, so these steps run inside that form's own event loop. The texts are copied to
    // visto to be compared once the form is gone.
    QTimer::singleShot(0, [&] {
        auto* f = dynamic_cast<processes::ui::SaldosForm*>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        visto = {f->windowTitle().toStdString(), f->findChild<QLabel*>()->text().toStdString(),
                 f->opcion(1)->text().toStdString(), f->opcion(2)->text().toStdString()};
        EXPECT_TRUE(f->opcion(1)->isChecked());
        EXPECT_FALSE(f->windowFlags() & Qt::WindowMaximizeButtonHint);
        // The answer has to be waiting before Enter is pressed, as the import asks its question
        // while that key is being handled.
        e.dialogs.expectAsk(true);
        QTest::keyClick(f, Qt::Key_Return);
    });
    traer->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(visto, (std::vector<std::string>{"Saldos", "Traer saldos de :",
                                               "Versiones DORUM anteriores", "Otros programas"}));
    ASSERT_EQ(e.dialogs.messageTexts().size(), 1u);
    EXPECT_EQ(e.dialogs.messageTexts()[0].rfind("Proceso Finalizado\n", 0), 0u);
    // The item's old account 1305 is replaced by 130501 from the RORAZ row, because 2025 is the
    // year before the run's.
    EXPECT_EQ(migracion_test::leerConDbfread(e.carpeta.path() / "ICTRAKEL.DBF",
                                             {"apu_dir", "tipo", "codcon", "monto", "codigo"}),
              (std::vector<std::string>{"00001|FC|RORAZ|500|130501"}));

    // "Captura de Saldos", modeless.
    e.dialogs.clear();
    QAction* capturar = w.barAction("otrosproce", 2);
    ASSERT_NE(capturar, nullptr);
    EXPECT_EQ(capturar->text(), "Captura de Saldos");
    capturar->trigger();
    CapturaSaldosForm* f = captura();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), "Captura de Saldos");
    EXPECT_FALSE(f->isModal());
    EXPECT_EQ(f->logic().filas(), 0);
    f->activateWindow();

    // Row 1: the establishment chosen in its lookup with Enter on the empty
    // cell; the number proposed on entering its cell; Enter in "Monto" adds
    // the next row.
    f->button(CapturaSaldosForm::kNuevo)->click();
    EXPECT_FALSE(f->button(CapturaSaldosForm::kPrimero)->isEnabled());
    teclas("2025");
    tecla(Qt::Key_Tab);
    // Queued first for the same reason as before: Enter on the empty cell opens the lookup modally
    // and blocks until it closes. Row 0 is expected to be 00001, the establishment imported above.
    QTimer::singleShot(0, [&] {
        auto* l =
            dynamic_cast<core::ui::EstablishmentLookupForm*>(QApplication::activeModalWidget());
        ASSERT_NE(l, nullptr);
        l->logic().setCurrent(0);
        l->logic().aceptar();
        l->accept();
    });
    tecla(Qt::Key_Return);
    EXPECT_EQ(f->logic().texto(0, CapturaSaldos::kMatricula), "00001");
    f->grid()->focusCell(0, CapturaSaldos::kIngresos);
    teclas("1.500");  // thousands point, as amounts are written here
    tecla(Qt::Key_Tab);
    // Typed in lower case on purpose; the stored rows below show RORAZ.
    teclas("roraz");
    tecla(Qt::Key_Tab);
    EXPECT_EQ(f->logic().texto(0, CapturaSaldos::kNumero), "IC000001");
    tecla(Qt::Key_Tab);
    teclas("0");
    tecla(Qt::Key_Tab);  // refused: the cell keeps the focus
    ASSERT_EQ(e.dialogs.messageTexts().size(), 1u);
    EXPECT_EQ(e.dialogs.messageTexts()[0], "El monto del saldo no puede ser 0.");
    teclas("500");
    tecla(Qt::Key_Tab);
    teclas("31/12/2025");
    tecla(Qt::Key_Tab);
    EXPECT_EQ(f->logic().texto(0, CapturaSaldos::kFecha), "31/12/2025");

    // Row 2 by "Nuevo", typed cell after cell.
    f->button(CapturaSaldosForm::kNuevo)->click();
    for (const char* v : {"2024", "00001", "2000", "RORAZ"}) {
        teclas(v);
        tecla(Qt::Key_Tab);
    }
    // Nothing has been saved yet, and still the second row is offered the number after the first
    // row's IC000001.
    EXPECT_EQ(f->logic().texto(1, CapturaSaldos::kNumero), "IC000002");
    tecla(Qt::Key_Tab);
    teclas("300");
    tecla(Qt::Key_Return);  // Enter in "Monto": a third row
    EXPECT_EQ(f->logic().filas(), 3);
    // Removes the row that Enter has just added. The tables read at the end confirm that the two
    // typed rows are the ones left.
    f->button(CapturaSaldosForm::kEliminar)->click();
    EXPECT_EQ(f->logic().filas(), 2);
    // Enter in "Monto" went on to a new row without passing through the date, so the second row's
    // date cell is entered by hand.
    f->grid()->focusCell(1, CapturaSaldos::kFecha);
    teclas("31/12/2024");
    tecla(Qt::Key_Return);

    f->button(CapturaSaldosForm::kGuardar)->click();
    EXPECT_EQ(e.dialogs.messageTexts().back(), "Saldos Cargados Satisfactoriamente");
    // Lets events still queued by the save run before looking for the form.
    QApplication::processEvents();
    EXPECT_EQ(captura(), nullptr);

    const auto dir = e.carpeta.path();
    EXPECT_EQ(migracion_test::leerConDbfread(
                  dir / "ICTRASAL.DBF",
                  {"prdopago", "matricula", "ingresos", "codcon", "numero", "monto", "fechasal"}),
              (std::vector<std::string>{"2025|00001|1500|RORAZ|IC000001|500|31/12/2025",
                                        "2024|00001|2000|RORAZ|IC000002|300|31/12/2024"}));
    // The imported charge keeps its voucher IC000020, while the captured ones take new ones that
    // follow the stored IC000040.
    EXPECT_EQ(migracion_test::leerConDbfread(
                  dir / "ICTRAKEL.DBF",
                  {"apu_dir", "tipo", "monto", "comproba", "tipo_comp", "codigo", "prdopago"}),
              (std::vector<std::string>{"00001|FC|500|IC000020|NC|130501|2025",
                                        "00001|FC|500|IC000041|NC|130501|2025",
                                        "00001|FC|300|IC000042|NC|130502|2024"}));
    // Captured bases are told from the imported one by registro 01. Each takes the imported
    // activity's tariff, 7, and its "Monto" as baseimpues: 500 and 300.
    EXPECT_EQ(
        migracion_test::leerConDbfread(dir / "ICLIQBAS.DBF", {"matricula", "periodo", "ingresosbr",
                                                              "tarifa", "baseimpues", "registro"}),
        (std::vector<std::string>{"00001|2025|10000|7|500|", "00001|2025|1500|7|500|01",
                                  "00001|2024|2000|7|300|01"}));
    // From IC000040, the two captured rows used IC000041 and IC000042, and the counter is left at
    // IC000043.
    EXPECT_EQ(migracion_test::leerConDbfread(dir / "ICCONSEC.DBF", {"numnc"}),
              (std::vector<std::string>{"IC000043"}));
}
