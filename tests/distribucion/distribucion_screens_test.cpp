// The distribution screen driven offscreen from "Informes" > "Distribución
// de Dinero", keyboard and buttons as a clerk would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/dispatch.h"
#include "core/lookups/targets.h"
#include "core/ui/main_window.h"
#include "entorno_caja.h"
#include "kelf4_box.h"
#include "lookup_forms.h"
#include "pantallas_caja.h"
#include "reports/ui/anticipos_form.h"
#include "reports/ui/distribucion_forms.h"
#include "reports/ui/modules.h"
#include "test_support/command.h"
#include "test_support/qt_environment.h"

// GoogleTest takes ownership of the environment and sets it up before the first test runs, which
// the widgets here depend on. The variable exists to make the registration run during static
// initialisation, hence maybe_unused.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("distribucion_ui_test"));

using namespace caja_test;

TEST(PantallaDistribucion, DetalladoFromTheMenuStaysOpenForAnotherRun) {
    Programa p;
    p.concepto("RORAZ", "F");
    p.est("00100");
    p.root.table("ICDISTRI");
    p.root.append("ICDISTRI", {{"nombre", "RECAUDO DIARIO"}});
    // The receipt is stored as a negative amount, with its interest and discount in fields of
    // their own. The sheet turns it into capital 100, interest 10, discount 5 and a total of 100 +
    // 10 - 5 = 105, which the last loop looks for.
    p.mov("00100", "IC000001", "RORAZ", 2010, "-100", dia(2010, 6, 10),
          {{"tipo", "CA"},
           {"tipo_comp", "IN"},
           {"emision", Value(dia(2010, 6, 10))},
           {"interes", dinero("10")},
           {"de", dinero("5")}});

    core::ui::MainWindow w(p.ctx, p.dispatcher);
    bool visto = false;
    // Queued before the menu action, because trigger() does not return while the modal dialog is
    // open; the zero timer then fires inside the dialog's own event loop. A failed ASSERT in the
    // lambda leaves just the lambda, so `visto` tells the test body whether the steps ran to the
    // end.
    QTimer::singleShot(0, [&] {
        auto* f = dynamic_cast<reports::ui::DistribucionForm*>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->windowTitle(), "Reporte");
        // The blank entry and the one definition appended above.
        EXPECT_EQ(f->nombre()->count(), 2);
        EXPECT_EQ(f->nombre()->currentText(), " ");
        EXPECT_FALSE(f->agrupado()->isEnabled());
        EXPECT_EQ(f->box("DESDE")->text(), "15/06/2010");
        EXPECT_TRUE(f->group("VIGENCIAS")->button(1)->isChecked());

        // Refused with the first of the two expected messages. The dialog stays open, so the same
        // form is used for the run that follows.
        f->aceptar()->click();  // no name chosen
        f->nombre()->setFocus();
        QTest::keyClick(f->nombre(), Qt::Key_Down);
        EXPECT_EQ(f->nombre()->currentText(), "RECAUDO DIARIO");
        f->group("TIPO")->button(2)->click();
        EXPECT_TRUE(f->agrupado()->isEnabled());
        f->group("TIPO")->button(1)->click();
        EXPECT_TRUE(f->agrupado()->isEnabled());  // stays enabled, ignored
        // A grouping chosen while the type is "Detallado" must not change the sheet: RORAZ is
        // still expected in column 5, after the five leading columns of the detailed shape.
        f->group("AGRUPADO")->button(4)->click();
        f->box("DESDE")->setFocus();
        // The typed date has to replace the old one. The receipt is of 10 June, before the initial
        // 15/06/2010, so without this change the sheet would have no row for it.
        f->box("DESDE")->selectAll();
        QTest::keyClicks(f->box("DESDE"), "01/06/2010");
        f->aceptar()->click();
        EXPECT_TRUE(f->isVisible());
        visto = true;
        // The successful run left the dialog open, so it must be closed here for trigger() to
        // return.
        QTest::keyClick(f, Qt::Key_Escape);
    });
    w.barAction("informes", 2)->trigger();
    ASSERT_TRUE(visto);
    ASSERT_EQ(
        p.dialogs.messageTexts(),
        (std::vector<std::string>{"Debe escoger el nombre del informe",
                                  "Se generó el archivo tipo Excel en " + p.root.data().string() +
                                      "/DistribucionDineroRureRo.XLS"}));
    const std::string xls = leerXls(p.root.data() / "DistribucionDineroRureRo.XLS");
    // The newline added to the searched text closes the cell, so that "cell 1 5 100" cannot match
    // a value such as 1000. "rows 2" is the header and the single account.
    for (const char* cell :
         {"rows 2", "cell 0 5 RORAZ", "cell 1 5 100", "cell 1 6 10", "cell 1 7 5", "cell 1 8 105"})
        EXPECT_NE(xls.find(std::string(cell) + "\n"), std::string::npos) << cell << "\n" << xls;
}

TEST(PantallaAnticipos, TheLookupFillsTheBoxAndImprimirPreviews) {
    Programa p;
    for (const char* c : {"RFAVO", "ANTPA", "RORAZ", "AVITA", "PESAS", "EXTEM", "RECIB", "SANMI"})
        p.concepto(c, "F");
    p.root.table("ICANTIC", {{{"porcentaje", dinero("0.5")}}}, "RULE");
    p.root.table("ICLIQBAS", {{{"matricula", "00100"},
                               {"periodo", "2010"},
                               {"ingresosbr", dinero("1000")},
                               {"emision", Value(dia(2010, 3, 1))}}});
    p.est("00100");
    p.mov("00100", "IC000001", "RORAZ", 2010, "800", dia(2010, 3, 1),
          {{"tipo", "FC"}, {"comproba", "IC000100"}, {"emision", Value(dia(2010, 3, 1))}});
    p.mov("00100", "IC000001", "ANTPA", 2010, "-100", dia(2010, 3, 1),
          {{"tipo", "AT"}, {"comproba", "IC000100"}, {"emision", Value(dia(2010, 3, 1))}});

    core::ui::MainWindow w(p.ctx, p.dispatcher);
    bool visto = false;
    // Same arrangement as in the test above: the steps wait in the event queue until the modal
    // form is up.
    QTimer::singleShot(0, [&] {
        auto* f = dynamic_cast<reports::ui::AnticiposForm*>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->windowTitle(), "Impresión Liquidaciones pagadas");
        EXPECT_EQ(p.session.text("F4DE"), "FICHASLIQ");
        f->imprimir()->click();  // empty box
        // The lookup is a second modal over the form, and the F4 key press does not return until
        // it closes. Its answer must therefore be queued before the key is sent; Return takes the
        // row the list opens on, here the sole establishment.
        QTimer::singleShot(0, [] {
            auto* l =
                dynamic_cast<core::ui::EstablishmentLookupForm*>(QApplication::activeModalWidget());
            ASSERT_NE(l, nullptr);
            QTest::keyClick(l->grid(), Qt::Key_Return);
        });
        f->box()->setFocus();
        QTest::keyClick(f->box(), Qt::Key_F4);
        EXPECT_EQ(f->box()->text(), "00100");
        // The choice goes to the session as well as to the box.
        EXPECT_EQ(p.session.text("LAMATRICULA"), "00100");
        f->imprimir()->click();
        EXPECT_TRUE(f->isVisible());
        visto = true;
        f->reject();
    });
    w.barAction("informes", 5)->trigger();
    ASSERT_TRUE(visto);
    // Exactly one message, from the click with the empty box; the second click went to the viewer
    // and left the single document checked below.
    EXPECT_EQ(p.dialogs.messageTexts(),
              std::vector<std::string>{"Debe Digitar Una Matricula Valida"});
    ASSERT_EQ(p.viewer.documents().size(), 1u);
    EXPECT_EQ(p.viewer.documents()[0].title, "Impresión Liquidaciones pagadas");
}
