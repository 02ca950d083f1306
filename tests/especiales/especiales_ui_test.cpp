// "Procesos Especiales" driven offscreen from the menu bar: the name typed,
// "Aceptar" hides the screen, the process asks and runs, the screen closes;
// a refused value keeps the parameters dialog open with what was typed;
// ReIntegrar through the accounting stand-in.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "contabilidad.h"
#include "core/dispatch.h"
#include "core/text.h"
#include "core/ui/main_window.h"
#include "entorno.h"
#include "processes/ui/especiales_form.h"
#include "test_support/modal.h"
#include "test_support/qt_environment.h"

namespace cierre_test {
namespace {

// The initializer is what counts: it registers the Qt environment during static initialization,
// before the tests run, and googletest then owns the object.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("especiales_ui_test"));

// The screen "Procesos" opened from its menu bar.
processes::ui::EspecialesForm* abrirProcesos(core::ui::MainWindow& w) {
    // A missing menu entry yields null, which each caller turns into a fatal assertion before
    // touching the form.
    QAction* bar = w.barAction("otrosproce", 1);
    if (!bar) return nullptr;
    // The '&' mnemonic marker is stripped so that only the visible caption is compared.
    EXPECT_EQ(bar->text().remove('&'), "Procesos Especiales");
    bar->trigger();  // modeless
    processes::ui::EspecialesForm* f = nullptr;
    // trigger() returns nothing, so the form is looked up among the top-level widgets; the
    // visibility test skips forms that exist but are hidden.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* c = dynamic_cast<processes::ui::EspecialesForm*>(top); c && c->isVisible()) f = c;
    return f;
}

// The main window on `ctx` with "Procesos Especiales" registered, no user
// logged in.
struct ConMenu {
    explicit ConMenu(core::Context& ctx) : d(ctx) {
        processes::ui::registerEspeciales(d, acceso);
        w = std::make_unique<core::ui::MainWindow>(ctx, d);
    }
    // Declaration order matters: members are destroyed in reverse, so the window goes first, while
    // the dispatcher it was built on still exists.
    catalog::Access acceso;
    core::Dispatcher d;
    std::unique_ptr<core::ui::MainWindow> w;
};

TEST(PantallaProcesos, ReintegrarFromTheScreenHandsTheMonthToTheAccountingProgram) {
    Entorno e;
    ConContabilidad contabilidad(e);
    auto recibo = mov("130505", "A0001", "IC000003", 2023, dia(10, 3, 2024), "-100000");
    // These fields complete the receipt so that it balances: 105000 at the bank covers the 100000
    // already in the row plus 5000 of interest.
    for (auto& kv : test_support::NamedRow{{"tipo_comp", std::string("IN")},
                                           {"comproba", std::string("IC000020")},
                                           {"tipo", std::string("CA")},
                                           {"codigo_ban", std::string("111005")},
                                           {"monto_ban", 105000},
                                           {"cod_int", std::string("410505")},
                                           {"interes", 5000}})
        recibo.push_back(kv);
    e.carpeta.table("ICTRAKEL", {recibo});
    for (const char* t : {"ICTRACON", "ICTRAPRE", "ICTRABAN"}) e.carpeta.table(t);
    core::Context ctx{e.session, e.dialogs, contabilidad.runner, e.workspace};
    ConMenu menu(ctx);
    menu.w->dateControl()->setDate(QDate(2024, 3, 20));  // the working year 2024
    processes::ui::EspecialesForm* f = abrirProcesos(*menu.w);
    ASSERT_NE(f, nullptr);
    QTest::keyClicks(f->nombre(), "ReIntegrar");
    // Three keys are typed into a two-character field: the "4" is dropped and "03" picks TRACON03.
    QTest::keyClicks(f->mes(), "034");
    EXPECT_EQ(f->mes()->text(), "03");
    // The answer is queued before the click because the process asks once it has been launched.
    e.dialogs.expectAsk(true);
    f->aceptar()->click();
    QApplication::processEvents();
    EXPECT_EQ(e.dialogs.messageTexts(),
              std::vector<std::string>{"Por Favor Reorganice Contabilidad en el MES 03"});
    std::vector<std::string> mes;
    for (const auto& r : e.carpeta.rows("TRACON03"))
        mes.push_back(core::text::trimmed(e.carpeta.field("TRACON03", r, "codigo").text()) + " " +
                      e.carpeta.field("TRACON03", r, "monto").number().toString(0) + " " +
                      core::text::trimmed(e.carpeta.field("TRACON03", r, "comproba").text()));
    // One receipt becomes three rows that sum to zero: 105000 - 100000 - 5000. All carry the
    // receipt's comproba, IC000020, and the interest changes sign.
    EXPECT_EQ(mes, (std::vector<std::string>{"111005 105000 IC000020", "130505 -100000 IC000020",
                                             "410505 -5000 IC000020"}));
    EXPECT_TRUE(e.carpeta.rows("ICTRACON").empty());
}

TEST(PantallaProcesos, AnAccountMissingFromTheChartKeepsTheParametersDialogOpen) {
    Entorno e;
    e.carpeta.table("ICTRAKEL");
    // The chart holds a single account, so 13050510 is found and 99999999 is refused.
    e.carpeta.table("QXMAE", storage::Layout{{"CODIGO", 'C', 20, 0}, {"NOMBRE", 'C', 60, 0}},
                    {{{"codigo", "13050510"}, {"nombre", "SISTEMATIZACION"}}});
    ConMenu menu(e.ctx);
    processes::ui::EspecialesForm* f = abrirProcesos(*menu.w);
    ASSERT_NE(f, nullptr);
    QTest::keyClicks(f->nombre(), "QUELVAR");
    bool abierto = false;
    QString tarifa;
    // The callback is installed before the click that opens the dialog, and copies what it sees
    // into outer variables for checking afterwards.
    test_support::onNextModal([&](QWidget* dialogo) {
        // A fatal assertion here leaves only the lambda; abierto then stays false and the test
        // still fails below.
        ASSERT_NE(dialogo, nullptr);
        auto cajas = dialogo->findChildren<QLineEdit*>();
        // The boxes are addressed by position, so the count is checked before any index is used.
        ASSERT_EQ(cajas.size(), 7);
        EXPECT_EQ(cajas[6]->maxLength(), 40);  // a budget code
        cajas[0]->setText("2.000");
        cajas[1]->setText("99999999");
        auto* aceptar = dialogo->findChild<QPushButton*>(QStringLiteral("Command1"));
        aceptar->click();
        abierto = dialogo->isVisible();
        tarifa = cajas[0]->text();
        // Only the account is corrected. The rate is not retyped, so the second attempt depends on
        // the dialog having kept "2.000".
        cajas[1]->setText("13050510");
        e.dialogs.expectAsk(false);
        aceptar->click();
    });
    f->aceptar()->click();
    EXPECT_TRUE(abierto);
    EXPECT_EQ(tarifa, "2.000");
    EXPECT_EQ(e.dialogs.messageTexts().size(), 1u);  // the chart's box, once
    ASSERT_FALSE(e.dialogs.log().empty());
    // The dot in "2.000" is read as a thousands separator, hence 2000 in the text.
    EXPECT_NE(e.dialogs.log().back().text.find("RECOF de 2000."), std::string::npos)
        << e.dialogs.log().back().text;
}

TEST(PantallaProcesos, FromTheMenuANameRunsItsProcessAndTheScreenCloses) {
    Entorno e;
    auto fila = mov("130501", "A0001", "IC000001", 2007, dia(1, 3, 2007), "-100");
    fila.push_back({"tipo", std::string("CA")});
    fila.push_back({"tipo_comp", std::string("NC")});
    e.carpeta.table("ICTRAKEL", {fila});
    ConMenu menu(e.ctx);
    processes::ui::EspecialesForm* f = abrirProcesos(*menu.w);
    ASSERT_NE(f, nullptr);
    // QPointer turns null if the form is deleted, so the later check holds whether closing
    // destroys the form or just hides it.
    QPointer<processes::ui::EspecialesForm> vivo(f);
    EXPECT_EQ(f->windowTitle(), "Procesos");
    EXPECT_EQ(f->mes()->maxLength(), 2);
    // The surrounding blanks are deliberate: the name must still find its process.
    QTest::keyClicks(f->nombre(), "  Tipos ");
    e.dialogs.expectAsk(true);
    f->aceptar()->click();
    QApplication::processEvents();
    EXPECT_TRUE(vivo.isNull() || !vivo->isVisible());
    EXPECT_EQ(e.dialogs.messageTexts(), std::vector<std::string>{"Proceso Realizado con Exito"});
    const auto filas = e.carpeta.rows("ICTRAKEL");
    // The row started with tipo_comp "NC"; reading "IN" back from the table proves that the
    // process ran and stored its change.
    EXPECT_EQ(core::text::trimRight(e.carpeta.field("ICTRAKEL", filas[0], "tipo_comp").text()),
              "IN");
}

}  // namespace
}  // namespace cierre_test
