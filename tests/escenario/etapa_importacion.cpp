// The import of the earlier version's tables into a second data folder of
// the program root, through "Dodizo" > "Traer Saldos", and the capture of an
// opening balance that the stage of the processes types on the scenario's
// folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "anterior.h"
#include "comprobaciones.h"
#include "escenario.h"
#include "processes/mensajes_migracion.h"
#include "processes/ui/captura_saldos_form.h"
#include "processes/ui/saldos_form.h"

namespace escenario {

namespace fs = std::filesystem;
using expr::Decimal;
using test_support::AppScript;
using test_support::later;
using test_support::modal;

namespace {

// Keyed by file name, each entry with its kind and rows. Both accounts carry one ICHIS charge, and
// the second amount has cents, 95000.50, so that a loss of decimals in the import shows in the
// sums checked below.
const char* kAnterior = R"({
 "ICEMP.DBF": {"kind": "ICEMP", "rows": [
  {"codpre": "00201", "codemp": "00201", "apellido": "PANADERIA EL TRIGO", "nombre": "MORA ROSA",
   "tip_doc": "C", "cedula": "41222333", "grupo0": "COMR", "grupo1": "101", "cla_cat": "101",
   "est_ic": "A"},
  {"codpre": "00202", "codemp": "00202", "apellido": "TALLER LA RUEDA", "nombre": "DIAZ JOSE",
   "tip_doc": "C", "cedula": "80111222", "grupo0": "COMR", "grupo1": "101", "cla_cat": "101",
   "est_ic": "A"}]},
 "ICHIS.DBF": {"kind": "ICHIS", "rows": [
  {"codpre": "00201", "codemp": "00201", "codcon": "A00", "ano": 2024, "monto": 180000,
   "variac_3": 25714286, "aux_1": "1310", "desde": "2024-03-01", "numero": "IC000010",
   "comproba": "IC000020", "tipo_comp": "NC"},
  {"codpre": "00202", "codemp": "00202", "codcon": "A00", "ano": 2025, "monto": 95000.50,
   "variac_3": 13571500, "aux_1": "1305", "desde": "2025-03-01", "numero": "IC000011",
   "comproba": "IC000021", "tipo_comp": "NC"}]},
 "ICTCLAS.TAB": {"kind": "ICTCLAS", "rows": [
  {"cgru": "COMR", "grcla": "101", "grcld": "VENTA DE ALIMENTOS", "grclp": 7}]}
})";

}  // namespace

// Queues the steps and types nothing itself: the boxes are filled when the script runs. The
// strings are copied into the step, but matricula, ingresos and concepto are kept as bare
// pointers, so they must still be valid by then.
void capturarSaldo(AppScript& s, int anio, const char* matricula, const char* ingresos,
                   const char* concepto, std::string numero, std::string monto, std::string fecha) {
    test_support::menu(s, "otrosproce", 2);
    s.step("Captura de Saldos", [=] {
        auto* f = ventana<processes::ui::CapturaSaldosForm>();
        // A false return means the screen is not up yet, and the step is tried again.
        if (!f) return false;
        f->activateWindow();
        f->button(processes::ui::CapturaSaldosForm::kNuevo)->click();
        // Typing follows the focus from box to box, so these values must stand in the form's Tab
        // order: year, matricula, ingresos, concept, then number, amount and date.
        for (const std::string& v : {std::to_string(anio), std::string(matricula),
                                     std::string(ingresos), std::string(concepto)}) {
            test_support::typeKeys(QString::fromStdString(v));
            test_support::pressKey(Qt::Key_Tab);
        }
        // The old balance's own invoice number typed over the one proposed.
        test_support::typeKeys(QString::fromStdString(numero));
        test_support::pressKey(Qt::Key_Tab);
        test_support::typeKeys(QString::fromStdString(monto));
        test_support::pressKey(Qt::Key_Tab);
        test_support::typeKeys(QString::fromStdString(fecha));
        test_support::pressKey(Qt::Key_Tab);
        // Deferred so that this step has returned before saving raises the message that the next
        // step answers.
        later([f] { f->button(processes::ui::CapturaSaldosForm::kGuardar)->click(); });
        return true;
    });
    test_support::answer(s, processes::msg::kSaldosCargados);
}

// Prepares the folder, plays one session of the program on it and then reads the tables the
// session left. The old tables must be written before the run, since the import looks for them in
// the same folder.
void etapaSegundaCarpeta(Escenario& e, const std::string& carpeta) {
    const fs::path data = e.root.root() / carpeta;
    fs::create_directories(data);
    migracion_test::escribirAnterior(data, kAnterior);

    AppScript s;
    test_support::answer(s, "Proceso finalizado");
    fechaDeTrabajo(s);
    test_support::menu(s, "dodizo", 4);
    s.step("Saldos: versiones anteriores", [] {
        auto* f = modal<processes::ui::SaldosForm>();
        if (!f) return false;
        f->opcion(1)->click();
        later([f] { f->aceptar()->click(); });
        return true;
    });
    // Matched by their opening words, so the rest of either text may vary. The question has to be
    // accepted before the closing message can appear.
    answerEmpezando(s, std::string(processes::msg::kPreguntaImportar1), QMessageBox::Yes);
    answerEmpezando(s, std::string(processes::msg::kProcesoFinalizadoImportacion));
    test_support::menu(s, "salir", 1);
    EXPECT_EQ(test_support::runProgram(s, e.root.root(), carpeta), 0);

    std::map<std::string, Decimal> importados;
    // Movements are added up by account, so the check holds however many rows the import makes of
    // one charge. Comparing whole maps also fails on an account that should not be there.
    for (const FilaDbf& f : leerTabla(data, "ICTRAKEL"))
        importados[f.at("APU_DIR")] += dinero(f.at("MONTO"));
    EXPECT_EQ(importados, (std::map<std::string, Decimal>{{"00201", dinero("180000")},
                                                          {"00202", dinero("95000.50")}}));
    std::set<std::string> mae;
    for (const FilaDbf& f : leerTabla(data, "ICMAE")) mae.insert(f.at("MATRICULA"));
    EXPECT_EQ(mae, (std::set<std::string>{"00201", "00202"}));
    // Each check returns its list of failures. An empty list passes, and a failing one does not
    // stop the others.
    for (Fallas f : {saldosCuadran(data), numerosUnicos(data), nadaRetenido(data)})
        EXPECT_TRUE(f.empty()) << testing::PrintToString(f);
}

}  // namespace escenario
