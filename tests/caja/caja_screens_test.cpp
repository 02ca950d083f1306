// The cash screen, the activity listing and the options screen driven
// offscreen as a clerk would, from the main window's "Informes" menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "core/dispatch.h"
#include "core/lookups/targets.h"
#include "core/ui/main_window.h"
#include "entorno_caja.h"
#include "lookup_forms.h"
#include "pantallas_caja.h"
#include "reports/ui/caja_forms.h"
#include "reports/ui/modules.h"
#include "test_support/command.h"
#include "test_support/qt_environment.h"

// Screens are opened from the main window's menu, fetched by object name and driven with clicks
// and keys, then judged by the files, previews, messages and session values they leave. They don't
// block the menu action, so a test goes on working with the open form; only the F4 lookup is modal
// and needs a step queued beforehand. Forms are held in QPointer, which turns null when the widget
// is destroyed, so a null check after procesar() proves that the screen is really gone and not
// just hidden.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("caja_ui_test"));

using namespace caja_test;

namespace {

// Arms a step for the next modal window. Call it before the key or click that opens the window,
// because that call does not return until the window closes.
void cuandoAbra(std::function<void(QWidget*)> step) {
    QTimer::singleShot(0, [step] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        step(w);
    });
}

}  // namespace

// Three accounts with debts, of which the range chosen on screen keeps two. The test follows the
// sheet from the options entered, through the lookup, to the cells written.
TEST(PantallaOpciones, SaldoDeCarteraFromTheMenuWithTheLookup) {
    Programa p;
    p.concepto("RORAZ", "F");
    p.concepto("RECIB", "P");
    // The 2 percent here gives the expected interest. It is set for RORAZ only.
    p.root.append("ICINTEAN", {{"porcentaje", dinero("2")}, {"conceptos", "RORAZ"}});
    for (const char* m : {"00100", "00200", "00300"}) p.est(m);
    p.mov("00100", "IC000001", "RORAZ", 2010, "1000", dia(2010, 3, 1));
    p.mov("00200", "IC000002", "RORAZ", 2010, "500", dia(2010, 5, 1));
    // A RECIB movement on the same document as the debt. It must neither add a column to the sheet
    // nor lower the 500 shown for RORAZ.
    p.mov("00200", "IC000002", "RECIB", 2010, "30", dia(2010, 5, 1));
    p.mov("00300", "IC000003", "RORAZ", 2010, "700", dia(2010, 5, 1));

    core::ui::MainWindow w(p.ctx, p.dispatcher);
    w.barAction("otrosinfor", 1)->trigger();
    QPointer<reports::ui::OpcionesForm> f = abierta<reports::ui::OpcionesForm>("frmopcreporte");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), "Opciones");
    EXPECT_TRUE(f->opcion()->button(1)->isChecked());
    EXPECT_FALSE(f->box("DESDE")->isEnabled());
    // Trimmed because an empty date box may still hold blanks.
    EXPECT_TRUE(f->box("DESDE")->text().trimmed().isEmpty());
    EXPECT_FALSE(f->box("HASTA")->isEnabled());
    EXPECT_EQ(f->box("HASTA")->text(), "15/06/2010");
    // The trailing blanks are part of the expected value, so the box shows the header name padded.
    EXPECT_EQ(f->box("ENCABEZADO")->text(), "ALCALDIA             ");
    EXPECT_EQ(f->vigenciaDesde()->value(), 2010);
    EXPECT_EQ(f->vigenciaHasta()->minimum(), 1990);
    EXPECT_EQ(f->vigenciaHasta()->maximum(), 3000);

    // "Estado de cuenta" enables "Desde" on the computer's date; "Saldo de
    // Cartera" again disables it and keeps the date.
    f->opcion()->button(3)->click();
    EXPECT_TRUE(f->box("DESDE")->isEnabled());
    EXPECT_EQ(f->box("DESDE")->text(), "15/06/2010");
    f->opcion()->button(1)->click();
    EXPECT_FALSE(f->box("DESDE")->isEnabled());
    EXPECT_EQ(f->box("DESDE")->text(), "15/06/2010");

    // F4 in "Cuenta Hasta": the chosen code comes back into it.
    cuandoAbra([](QWidget* lookup) {
        auto* l = dynamic_cast<core::ui::EstablishmentLookupForm*>(lookup);
        ASSERT_NE(l, nullptr);
        // The list starts on 00100, so one step down picks 00200 and Return hands it back.
        QTest::keyClick(l->grid(), Qt::Key_Down);
        QTest::keyClick(l->grid(), Qt::Key_Return);
    });
    f->box("TEXT4")->setFocus();
    // Blocks until the lookup closes, which is why the chosen code can be read on the next line.
    QTest::keyClick(f->box("TEXT4"), Qt::Key_F4);
    EXPECT_EQ(f->box("TEXT4")->text(), "00200");
    // The session values left behind by the lookup: the field that asked, and which of the two
    // account boxes receives the answer.
    EXPECT_EQ(p.session.text("F4DE"), "NUMMATRICULA");
    EXPECT_EQ(p.session.integer("FOCO"), 2);
    EXPECT_TRUE(p.session.logical("opciones"));
    escribir(f->box("TEXT3"), "00100");
    // Typed here, but checked at the end of the test, when closing the screen has written it to
    // nomreport.mem.
    escribir(f->box("ENCABEZADO"), "MUNICIPIO");
    f->aceptar()->click();
    ASSERT_EQ(p.dialogs.log().size(), 1u);
    EXPECT_EQ(p.dialogs.log()[0].icon, core::Icon::None);
    EXPECT_EQ(p.dialogs.log()[0].text, "Se generó el archivo tipo Excel en " +
                                           p.root.data().string() + "/RurERoMorosos.XLS");
    // Generating the sheet does not close the screen, unlike the activity listing further down.
    EXPECT_TRUE(f->isVisible());

    const std::string xls = leerXls(p.root.data() / "RurERoMorosos.XLS");
    EXPECT_NE(xls.find("sheet RurERoMorosos"), std::string::npos) << xls;
    // One row of headings plus one for each of the two accounts in range.
    EXPECT_NE(xls.find("rows 3"), std::string::npos) << xls;
    // Interest fits whole months with a started month counted as full: 106 days from 01/03 to
    // 15/06 count as 4, so 1000 x 2% x 4 = 80, and 45 days from 01/05 count as 2, so 500 x 2% x 2
    // = 20. The line end added to each search text keeps "cell 1 7 80" from matching a longer
    // number such as 800.
    for (const char* cell : {"cell 0 0 Cuentapre", "cell 0 7 Interes", "cell 0 8 Vence",
                             "cell 0 9 RORAZ", "cell 1 0 00100", "cell 1 7 80", "cell 1 9 1000",
                             "cell 2 0 00200", "cell 2 7 20", "cell 2 9 500"})
        EXPECT_NE(xls.find(std::string(cell) + "\n"), std::string::npos) << cell << "\n" << xls;
    EXPECT_EQ(xls.find("RECIB"), std::string::npos) << xls;
    // 00300 owes 700 but lies above the "Cuenta Hasta" limit of 00200.
    EXPECT_EQ(xls.find("00300"), std::string::npos) << xls;

    // Escape closes the screen, which saves the header name.
    QTest::keyClick(f, Qt::Key_Escape);
    procesar();
    EXPECT_TRUE(f.isNull());
    std::ifstream mem(p.root.data() / "nomreport.mem");
    std::string line;
    std::getline(mem, line);
    EXPECT_EQ(line, "REPORTE=MUNICIPIO");
}

// A first year later than the last one must stop the run before any file is written.
TEST(PantallaOpciones, ReversedYearsGiveTheBoxAndNothingElse) {
    Programa p;
    core::ui::MainWindow w(p.ctx, p.dispatcher);
    w.barAction("otrosinfor", 1)->trigger();
    QPointer<reports::ui::OpcionesForm> f = abierta<reports::ui::OpcionesForm>("frmopcreporte");
    ASSERT_NE(f, nullptr);
    f->vigenciaDesde()->setFocus();
    // One step up takes the first year from 2010 to 2011, past the last year.
    QTest::keyClick(f->vigenciaDesde(), Qt::Key_Up);
    f->aceptar()->click();
    // Comparing the whole list proves that this was the sole message.
    EXPECT_EQ(p.dialogs.messageTexts(),
              std::vector<std::string>{
                  "La Vigencia 'DESDE' Debe ser MENOR o IGUAL a la Vigencia 'HASTA'"});
    EXPECT_FALSE(fs::exists(p.root.data() / "RurERoMorosos.XLS"));
    // The screen is still open after the refusal, so it has to be closed by hand.
    f->cancelar()->click();
    procesar();
    EXPECT_TRUE(f.isNull());
}

TEST(PantallaCaja, PreviewsTheDatesAndStaysOpenUntilEscape) {
    Programa p;
    // Dated 01/06/2010, the first day of the range typed below, so it sits right on the lower
    // limit.
    p.mov("00100", "IC000040", "RORAZ", 2010, "-100", dia(2010, 6, 1),
          {{"tipo", "CA"},
           {"tipo_comp", "IN"},
           {"comproba", "IC000010"},
           {"emision", Value(dia(2010, 6, 1))},
           {"neto", dinero("100")}});
    core::ui::MainWindow w(p.ctx, p.dispatcher);
    w.barAction("informes", 3)->trigger();
    QPointer<reports::ui::CajaForm> f = abierta<reports::ui::CajaForm>("frmcaja");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), "Cuadre de Caja");
    EXPECT_EQ(f->box("DESDE")->text(), "15/06/2010");
    EXPECT_EQ(f->box("HASTA")->text(), "15/06/2010");

    // A date that does not exist: its message, the focus stays.
    escribir(f->box("DESDE"), "31/02/2010");
    // Tab makes the box lose focus, and that alone brings up the message; "Aceptar" has not been
    // pressed yet.
    QTest::keyClick(f->box("DESDE"), Qt::Key_Tab);
    ASSERT_EQ(p.dialogs.log().size(), 1u);
    EXPECT_NE(p.dialogs.log()[0].text.find("no es una fecha válida"), std::string::npos);
    // Emptied so that the later check for no dialogs covers just the corrected date and the
    // preview.
    p.dialogs.clear();
    escribir(f->box("DESDE"), "01/06/2010");
    QTest::keyClick(f->box("DESDE"), Qt::Key_Tab);
    QTest::keyClicks(f->observaciones(), "Caja 1");
    f->aceptar()->click();
    EXPECT_TRUE(p.dialogs.log().empty());
    // Must hold before the first PDF is read by index below.
    ASSERT_EQ(p.viewer.documents().size(), 1u);
    const std::string pdf = test_support::pdfText(p.viewer.pdfs()[0]);
    // The title joins the typed start date with the end date the screen proposed, which was left
    // untouched.
    EXPECT_NE(pdf.find("CUADRE DE CAJA DEL 01/06/2010 AL 15/06/2010"), std::string::npos) << pdf;
    EXPECT_NE(pdf.find("Observaciones: Caja 1"), std::string::npos) << pdf;
    EXPECT_TRUE(f->isVisible());
    QTest::keyClick(f, Qt::Key_Escape);
    procesar();
    EXPECT_TRUE(f.isNull());
}

// Opens the listing twice: the first time it closes by itself after the preview, the second time
// Escape closes it with nothing produced. Both tables are created without rows, and a preview is
// still expected.
TEST(PantallaListado, ClosesAfterItsPreviewAndOnEscape) {
    Programa p;
    p.root.table("ICMATACT");
    p.root.table("ICACTIV");
    core::ui::MainWindow w(p.ctx, p.dispatcher);
    w.barAction("otrosinfor", 4)->trigger();
    QPointer<reports::ui::ListadoForm> f = abierta<reports::ui::ListadoForm>("frmLISTIPACT");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), "Listado tipo actividad");
    EXPECT_TRUE(f->tipo()->button(1)->isChecked());
    f->tipo()->button(4)->click();
    escribir(f->codigo(), "6419");
    f->aceptar()->click();
    procesar();
    EXPECT_TRUE(f.isNull());
    ASSERT_EQ(p.viewer.documents().size(), 1u);
    // Type and code reach the session as they were chosen on screen, and remain there after the
    // form is gone.
    EXPECT_EQ(p.session.integer("Tipoactividad"), 4);
    EXPECT_EQ(p.session.text("codactividad"), "6419");

    w.barAction("otrosinfor", 4)->trigger();
    // The pointer was null before this, so a value now means that a new form was opened.
    f = abierta<reports::ui::ListadoForm>("frmLISTIPACT");
    ASSERT_NE(f, nullptr);
    QTest::keyClick(f, Qt::Key_Escape);
    procesar();
    EXPECT_TRUE(f.isNull());
    // Still the one document from the first round: Escape adds no preview.
    EXPECT_EQ(p.viewer.documents().size(), 1u);
}
