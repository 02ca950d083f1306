// The report definitions dialog as the parameters screen opens it: the
// picture bar's states, the concept lookup into the column boxes, Escape
// reverting, and a definition saved there chosen on the distribution screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/dispatch.h"
#include "core/lookups/targets.h"
#include "core/ui/main_window.h"
#include "entorno_caja.h"
#include "lookup_forms.h"
#include "pantallas_caja.h"
#include "registry/ui/picbtns_bar.h"
#include "reports/ui/distribucion_forms.h"
#include "reports/ui/modules.h"
#include "reports/ui/recibo_form.h"
#include "test_support/command.h"

// The Qt application of this binary is set up by distribucion_screens_test.cpp.

using namespace caja_test;
using Bar = core::ui::RecordBarWidget;

namespace {

// Leaves the definitions table empty for each test to fill. The order of the concepts is the order
// f4() counts on in the lookup: RORAZ is row 0, AVYTA row 1 and BOMBE row 2.
struct Definiciones : Programa {
    Definiciones() {
        for (const char* c : {"RORAZ", "AVYTA", "BOMBE"}) concepto(c, "F");
        root.table("ICDISTRI");
    }
    // Opens the dialog through the dispatcher and then fetches the open form by the same name. The
    // call returns with the form still open, so the tests can drive it directly, without a timer.
    reports::ui::ReciboForm* abrir() {
        dispatcher.openDirect("frmrecibo");
        return abierta<reports::ui::ReciboForm>("frmrecibo");
    }
};

// F4 in the box, choosing the concept at `fila` of the lookup.
void f4(QLineEdit* box, int fila) {
    // The lookup is modal and holds up the F4 key press below, so its answer is queued first.
    // `fila` is the number of steps down from the first row.
    QTimer::singleShot(0, [fila] {
        auto* l = dynamic_cast<core::ui::ConceptLookupForm*>(QApplication::activeModalWidget());
        ASSERT_NE(l, nullptr);
        for (int i = 0; i < fila; ++i) QTest::keyClick(l->grid(), Qt::Key_Down);
        QTest::keyClick(l->grid(), Qt::Key_Return);
    });
    box->setFocus();
    QTest::keyClick(box, Qt::Key_F4);
}

}  // namespace

TEST(PantallaRecibo, ColumnsTakeTheLookupsCodeAndEscapeReverts) {
    Definiciones p;
    p.root.append("ICDISTRI", {{"nombre", "PRIMERO"}, {"col1", "RORAZ"}});
    // A QPointer turns null when the form is destroyed, which is how the end of the test sees that
    // the second Escape really closed it.
    QPointer<reports::ui::ReciboForm> f = p.abrir();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), "Parametrizar recibo");
    EXPECT_EQ(f->nombre()->text(), "PRIMERO");
    EXPECT_TRUE(f->columna(1)->isReadOnly());
    EXPECT_EQ(p.session.text("NOMFORMULARIO"), "FRMRECIBO");
    EXPECT_TRUE(p.session.logical("F4CONCEPTO"));

    // Browsing: F4 opens nothing (an unexpected lookup would fail the test).
    f->columna(1)->setFocus();
    QTest::keyClick(f->columna(1), Qt::Key_F4);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Leaving browse mode is what makes the column boxes writable, and with that F4 begins to open
    // the lookup.
    f->bar()->button(Bar::kEdit)->click();
    EXPECT_FALSE(f->columna(1)->isReadOnly());
    f4(f->columna(1), 1);  // "RORAZ" alone: replaced
    EXPECT_EQ(f->columna(1)->text(), "AVYTA");
    escribir(f->columna(1), "RORAZ,");
    f4(f->columna(1), 1);  // after a comma: appended
    EXPECT_EQ(f->columna(1)->text(), "RORAZ,AVYTA");
    // The box is empty, so row 2 of the lookup is written as it is. The session keys checked below
    // name the column and the box that received the last choice.
    f4(f->columna(4), 2);
    EXPECT_EQ(f->columna(4)->text(), "BOMBE");
    EXPECT_EQ(p.session.integer("LAPOSICION"), 4);
    EXPECT_EQ(p.session.text("LOQUELLEVA"), "FRMRECIBO.TEXT8.VALUE");

    // Escape while editing drops the edits and stays open.
    QTest::keyClick(f, Qt::Key_Escape);
    ASSERT_FALSE(f.isNull());
    EXPECT_EQ(f->columna(1)->text(), "RORAZ");
    EXPECT_EQ(f->columna(4)->text(), "");
    EXPECT_TRUE(f->columna(1)->isReadOnly());
    // With nothing being edited, Escape closes the form. Its deletion is deferred and no event
    // loop runs here, so the pending delete has to be sent by hand before the pointer is checked.
    QTest::keyClick(f, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.isNull());
    // Dropping the edits asks no question and shows no message.
    EXPECT_TRUE(p.dialogs.log().empty());
}

TEST(PantallaRecibo, ADefinitionSavedThereIsChosenForTheDistribution) {
    Definiciones p;
    p.est("00100");
    // Dated 15 June on purpose: the distribution screen opens with that date, so the test can
    // leave its range untouched.
    p.mov("00100", "IC000001", "RORAZ", 2010, "-100", dia(2010, 6, 15),
          {{"tipo", "CA"},
           {"tipo_comp", "IN"},
           {"emision", Value(dia(2010, 6, 15))},
           {"interes", dinero("10")},
           {"de", dinero("5")}});
    reports::ui::ReciboForm* f = p.abrir();
    ASSERT_NE(f, nullptr);
    // The same button has two uses: the first click starts a new record, and the next one, while
    // adding, saves it.
    f->bar()->button(Bar::kAdd)->click();
    escribir(f->nombre(), "RECAUDO");
    f4(f->columna(1), 0);
    f->bar()->button(Bar::kAdd)->click();  // save
    const auto rows = p.root.rows("ICDISTRI");
    ASSERT_EQ(rows.size(), 1u);
    // Compares the leading letters alone, since a character field may come back padded with blanks
    // to its width.
    EXPECT_EQ(p.root.field("ICDISTRI", rows[0], "nombre").text().substr(0, 7), "RECAUDO");
    EXPECT_EQ(p.root.field("ICDISTRI", rows[0], "col1").text().substr(0, 5), "RORAZ");
    f->close();

    core::ui::MainWindow w(p.ctx, p.dispatcher);
    // Queued before the menu action for the same reason as in f4(): the distribution dialog is
    // modal and trigger() waits for it.
    QTimer::singleShot(0, [] {
        auto* d = dynamic_cast<reports::ui::DistribucionForm*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->nombre()->count(), 2);
        // Index 0 is the blank entry and index 1 the definition saved a moment ago.
        d->nombre()->setCurrentIndex(1);
        EXPECT_TRUE(d->group("TIPO")->button(1)->isChecked());  // "Detallado"
        d->aceptar()->click();
        // A successful "Aceptar" does not close the dialog, and the menu action would not return
        // without this.
        d->reject();
    });
    w.barAction("informes", 2)->trigger();
    ASSERT_EQ(p.dialogs.messageTexts().size(), 1u);
    const std::string xls = leerXls(p.root.data() / "DistribucionDineroRureRo.XLS");
    // Total sits in column 10 because five leading columns, the three catalogue concepts, Interes
    // and Dscto come before it. The definition names RORAZ alone, yet the other two concepts keep
    // their columns. The total is 100 + 10 - 5 = 105.
    for (const char* cell : {"cell 0 0 Matricula", "cell 0 10 Total", "cell 1 0 00100",
                             "cell 1 1 PEREZ ANA", "cell 1 5 100", "cell 1 10 105"})
        EXPECT_NE(xls.find(std::string(cell) + "\n"), std::string::npos) << cell << "\n" << xls;
}
