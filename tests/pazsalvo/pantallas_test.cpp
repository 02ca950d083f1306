// The certificate screens driven offscreen as a clerk would: "Paz y Salvo"
// from the main window's "Informes" > "Otros Informes" bar, the account
// chosen in the lookup, "Aceptar", the certificate rendered to PDF and read
// with pdftotext and the register read with dbfread; "Consecutivo Paz y
// Salvo" from the parameters screen's row PAZSA.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "catalog/ui/parametros_forms.h"
#include "core/dispatch.h"
#include "core/lookups/targets.h"
#include "core/ui/main_window.h"
#include "entorno.h"
#include "lookup_forms.h"
#include "reports/nomreport.h"
#include "reports/ui/modules.h"
#include "reports/ui/pazsalvo_forms.h"
#include "test_support/qt_environment.h"

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("pazsalvo_ui_test"));

using namespace pazsalvo_test;

namespace {

struct Programa : Entorno {
    core::lookups::Targets targets;
    core::Dispatcher dispatcher{ctx};
    Programa() {
        ctx.targets = &targets;
        reports::ui::registerModules(dispatcher);
        catalog::ui::registerParametrosModules(dispatcher);
    }
};

// Runs `step` on the modal window once it is shown.
void cuandoAbra(std::function<void(QWidget*)> step) {
    QTimer::singleShot(0, [step] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        step(w);
    });
}

template <class Form>
Form* ventana(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return dynamic_cast<Form*>(w);
    return nullptr;
}

void escribir(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
}

TEST(Pantallas, CertificateFromTheMenuWithTheAccountOfTheLookup) {
    Programa p;
    p.est("A0001", "Tienda La Económica");
    p.est("B0002", "Ferretería");
    p.mov("A0001", 2024, "100");
    p.mov("A0001", 2024, "-100");
    p.mov("A0001", 2025, "120");
    p.numero("PZ000001", "E");

    core::ui::MainWindow w(p.ctx, p.dispatcher);
    w.barAction("otrosinfor", 9)->trigger();
    auto* form = ventana<reports::ui::PazSalvoForm>("frmpazsalvo");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Paz y Salvo");
    EXPECT_EQ(form->box("INFORME")->text().trimmed(), "MODELO");
    // A second opening brings the same window forward.
    w.barAction("otrosinfor", 9)->trigger();
    int abiertas = 0;
    for (QWidget* t : QApplication::topLevelWidgets())
        abiertas += t->objectName() == "frmpazsalvo" && t->isVisible();
    EXPECT_EQ(abiertas, 1);

    // Enter in the empty account box opens the lookup; its choice comes back.
    cuandoAbra([](QWidget* lookup) {
        auto* l = dynamic_cast<core::ui::EstablishmentLookupForm*>(lookup);
        ASSERT_NE(l, nullptr);
        QTest::keyClick(l->grid(), Qt::Key_Return);
    });
    form->box("CUENTA")->setFocus();
    QTest::keyClick(form->box("CUENTA"), Qt::Key_Return);
    EXPECT_EQ(form->box("CUENTA")->text(), "A0001");
    EXPECT_EQ(p.session.text("F4DE"), "PAZ");
    escribir(form->box("RECIBO"), "IC000321");
    escribir(form->box("FECHA"), "02/12/2026");
    form->aceptar()->click();
    EXPECT_TRUE(p.dialogs.messages().empty()) << testing::PrintToString(p.dialogs.messageTexts());
    ASSERT_EQ(p.viewer.pdfs().size(), 1u);
    const std::string pdf = test_support::pdfText(p.viewer.pdfs()[0]);
    for (const char* text : {"Tienda La Económica", "vigencia 2024", "PZ000001", "IC000321"})
        EXPECT_NE(pdf.find(text), std::string::npos) << text << "\n" << pdf;
    EXPECT_EQ(p.registro(), "PZ000001 I\n");

    // A lower-case account typed by hand, with no settled year: the box.
    escribir(form->box("CUENTA"), "b0002");
    EXPECT_EQ(form->box("CUENTA")->text(), "B0002");
    form->aceptar()->click();
    ASSERT_EQ(p.dialogs.messages().size(), 1u);
    EXPECT_EQ(p.dialogs.messages()[0].title, "Impuesto Rerirezar o Zedadeze");
    EXPECT_EQ(p.viewer.pdfs().size(), 1u);

    QTest::keyClick(form, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(ventana<reports::ui::PazSalvoForm>("frmpazsalvo"), nullptr);
    EXPECT_EQ(reports::leerNomreport(p.root.data(), ""), "MODELO           ");
}

TEST(Pantallas, NumberingFromTheParametersRow) {
    Programa p;
    p.root.table("ICFPARAM", std::vector<NamedRow>{
                                 {{"codigo", "ROUND"}, {"descripcio", "Redondeos"}},
                                 {{"codigo", "PAZSA"}, {"descripcio", "Consecutivo Paz y Salvo"}}});
    p.root.table("ICPAZSA", std::vector<NamedRow>{{{"valor", dinero("12500")}}}, "RULE");
    p.numero("PZ000003", "I");

    bool visto = false;
    cuandoAbra([&](QWidget* top) {
        auto* lista = dynamic_cast<catalog::ui::ParametrosForm*>(top);
        ASSERT_NE(lista, nullptr);
        lista->grid()->setCurrentCell(1, 0);
        QTest::keyClick(lista->grid(), Qt::Key_Return);
        auto* form = ventana<reports::ui::ConsecutivoPazSalvoForm>("frmconsesalvo");
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Consecutivo Paz y Salvo");
        EXPECT_EQ(form->inicial()->text(), "PZ000001");
        EXPECT_EQ(form->actual()->text(), "PZ000003");
        EXPECT_EQ(form->valor()->text(), "12.500,00");
        EXPECT_EQ(form->opciones()->checkedId(), 1);
        // The fee box from the keyboard says where the fee is edited.
        form->valor()->setFocus();
        QTest::keyClick(form->valor(), Qt::Key_Space);
        EXPECT_EQ(p.dialogs.messageTexts(),
                  std::vector<std::string>{"Para Editar Este Valor Ir a Dodizo/Conceptos"});
        form->opciones()->button(2)->click();
        // A number that is not "PZ" and six digits keeps the screen open.
        escribir(form->actual(), "PZ12X");
        form->aceptar()->click();
        EXPECT_NE(ventana<reports::ui::ConsecutivoPazSalvoForm>("frmconsesalvo"), nullptr);
        escribir(form->actual(), "PZ000012");
        form->aceptar()->click();
        QApplication::processEvents();
        EXPECT_EQ(ventana<reports::ui::ConsecutivoPazSalvoForm>("frmconsesalvo"), nullptr);
        visto = true;
        lista->reject();
    });
    p.dispatcher.callmodulo("KEL13");
    ASSERT_TRUE(visto);
    EXPECT_EQ(p.parame("intepaz"), Value(2));
    EXPECT_EQ(p.parame("pazsalvo"), Value(12));
    EXPECT_EQ(p.parame("pazval"), dinero("12500"));
}

}  // namespace
