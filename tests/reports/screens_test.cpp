// The report screens driven offscreen as a clerk would: opened from the main
// window's "Informes" > "Otros Informes" bars, the boxes typed, the lookup
// answered, the file written and checked cell by cell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "core/context.h"
#include "core/dispatch.h"
#include "core/lookups/targets.h"
#include "core/ui/main_window.h"
#include "core/workspace.h"
#include "entorno.h"
#include "lookup_forms.h"
#include "reports/ui/forms.h"
#include "reports/ui/modules.h"
#include "test_support/qt_environment.h"
#include "test_support/temp_dir.h"

// Global environments must be registered before the tests start, which the initialisation of this
// variable ensures. GoogleTest takes ownership of the object, so it must not be deleted here.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("reports_ui_test"));

using namespace reports_test;

namespace {

// The program's wiring over the test's data folder, with a stand-in
// spreadsheet program as the only one on the PATH.
struct Programa : Entorno {
    // Members are initialised in the order declared: ctx needs workspace and the members of the
    // base, and dispatcher needs ctx. Keep this order.
    core::Workspace workspace;
    core::lookups::Targets targets;
    core::Context ctx{session, dialogs, runner, workspace};
    core::Dispatcher dispatcher{ctx};
    test_support::TempDir bin;
    std::string oldPath;

    Programa() {
        ctx.targets = &targets;
        reports::ui::registerModules(dispatcher);
        const fs::path hoja = bin.path() / "localc";
        // The temporary stream closes at the end of the statement, so the script is complete
        // before it is made executable. It needs no commands, since the recording runner never
        // starts it; it just has to be found.
        std::ofstream(hoja) << "#!/bin/sh\n";
        ::chmod(hoja.c_str(), 0755);
        // Has to be saved before PATH is replaced, because the destructor puts it back.
        if (const char* p = std::getenv("PATH")) oldPath = p;
        ::setenv("PATH", bin.path().c_str(), 1);
    }
    // The environment belongs to the whole process, so without this later tests would search the
    // temporary folder.
    ~Programa() { ::setenv("PATH", oldPath.c_str(), 1); }
};

// Runs `step` on the modal window once it is shown (each step may open
// another one, with its own later step).
void cuandoAbra(std::function<void(QWidget*)> step) {
    // Call this before the action that opens the window: that action blocks in the window's own
    // event loop, and the timer fires inside it. The step is copied because this function has
    // returned by then. A step must also close its window, or the blocked action never returns.
    QTimer::singleShot(0, [step] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        step(w);
    });
}

// Selecting first makes the typing replace the old text. Real key presses are sent so that the
// box's own input handling runs, such as turning letters into capitals.
void escribir(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
}

TEST(Pantallas, InformeDeCarteraFromTheMenuWritesTheFile) {
    Programa p;
    p.est("A0001", {{"direccion", "CALLE 5"}, {"num_ide_es", "800.1"}});
    p.est("B0002", {{"apellidos", "RUIZ"}, {"nombres", "JUAN"}, {"numero_ide", 77}});
    p.actividad("2008", "101", "COMERCIO");
    p.base("A0001", "2008", "01", "101", "500");
    p.base("B0002", "2009", "01", "101", "900");
    p.mov("A0001", "IC000001", "RORAZ", 2008, "100");
    p.mov("A0001", "IC000001", "RORAZ", 2008, "-40");
    p.mov("B0002", "IC000002", "AVTAB", 2009, "25.5");
    p.mov("B0002", "IC000003", "RORAZ", 2010, "999");  // the working year: outside

    core::ui::MainWindow w(p.ctx, p.dispatcher);
    // An ASSERT inside the step leaves the lambda but not the test, so this flag tells whether the
    // step got to its end.
    bool visto = false;
    cuandoAbra([&](QWidget* top) {
        auto* form = dynamic_cast<reports::ui::RangoForm*>(top);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Informe de Cartera");
        EXPECT_EQ(form->box("ANODESDE")->text(), "2008");
        EXPECT_EQ(form->box("ANOHASTA")->text(), "2009");
        // F4 in "Cuenta Hasta :": the lookup's choice comes back into it.
        cuandoAbra([](QWidget* lookup) {
            auto* l = dynamic_cast<core::ui::EstablishmentLookupForm*>(lookup);
            ASSERT_NE(l, nullptr);
            QTest::keyClick(l->grid(), Qt::Key_Down);
            QTest::keyClick(l->grid(), Qt::Key_Return);
        });
        // The inner step is already queued, so this key press returns once the lookup has closed.
        // Down moves from A0001 to B0002 and Return accepts it.
        form->box("CTAHASTA")->setFocus();
        QTest::keyClick(form->box("CTAHASTA"), Qt::Key_F4);
        EXPECT_EQ(form->box("CTAHASTA")->text(), "B0002");
        EXPECT_EQ(p.session.text("F4DE"), "NUMCARTERA");
        EXPECT_EQ(p.session.integer("FOCO1"), 2);
        // Typed in lower case on purpose: the box turns it into A0001, the form in which accounts
        // are stored.
        escribir(form->box("CTADESDE"), "a0001");
        EXPECT_EQ(form->box("CTADESDE")->text(), "A0001");
        form->aceptar()->click();
        visto = true;
        // The form stays open after its report is written; Escape closes it so that trigger()
        // below can return.
        QTest::keyClick(form, Qt::Key_Escape);
    });
    w.barAction("otrosinfor", 6)->trigger();
    ASSERT_TRUE(visto);
    EXPECT_EQ(p.dialogs.messageTexts(),
              std::vector<std::string>{"Se Generó el Archivo INFORMEDECARTERA.XLS en " +
                                       p.dir.path().string()});
    ASSERT_EQ(p.runner.calls().size(), 1u);
    // The program was not set by hand here, so it must have been found through PATH.
    EXPECT_EQ(p.runner.calls()[0].program, p.bin.path() / "localc");

    const Leido l = leer(p.dir / "INFORMEDECARTERA.XLS");
    EXPECT_EQ(l.rows, 4);
    // The whole map is compared, so an unexpected cell fails as well as a missing one. B0002's tax
    // number and address are listed as empty cells, while the unset cells of the totals row are
    // not reported at all and have no entry here.
    const std::map<std::pair<int, int>, std::string> esperado = {
        {{0, 0}, "Matricula"},
        {{0, 1}, "Establecimiento"},
        {{0, 2}, "Nit"},
        {{0, 3}, "Dirección"},
        {{0, 4}, "Nombres"},
        {{0, 5}, "Cédula"},
        {{0, 6}, "Factura"},
        {{0, 7}, "Vigencia"},
        {{0, 8}, "Codigo Actividad"},
        {{0, 9}, "Nombre Actividad"},
        {{0, 10}, "Ingresos"},
        {{0, 11}, "Otros Ingresos"},
        {{0, 12}, "Deducciones"},
        {{0, 13}, "Tarifa"},
        {{0, 14}, "Base Gravable"},
        {{0, 15}, "Base Impuesto"},
        {{0, 16}, "Retención"},
        {{0, 17}, "Total Base"},
        {{0, 18}, "RORAZ"},
        {{0, 19}, "RECOF"},
        {{0, 20}, "AVTAB"},
        {{0, 21}, "Total"},
        // A0001: 100 - 40 open on its 2008 invoice.
        {{1, 0}, "A0001"},
        {{1, 1}, "TIENDA A0001"},
        {{1, 2}, "800.1"},
        {{1, 3}, "CALLE 5"},
        {{1, 4}, "PEREZ ANA"},
        {{1, 5}, "123"},
        {{1, 6}, "IC000001"},
        {{1, 7}, "2008"},
        {{1, 8}, "101"},
        {{1, 9}, "COMERCIO"},
        {{1, 10}, "500"},
        {{1, 11}, "0"},
        {{1, 12}, "0"},
        {{1, 13}, "7"},
        {{1, 14}, "0"},
        {{1, 15}, "0"},
        {{1, 16}, "0"},
        {{1, 17}, "1000"},
        {{1, 18}, "60"},
        {{1, 19}, "0"},
        {{1, 20}, "0"},
        {{1, 21}, "60"},
        {{2, 0}, "B0002"},
        {{2, 1}, "TIENDA B0002"},
        {{2, 2}, ""},
        {{2, 3}, ""},
        {{2, 4}, "RUIZ JUAN"},
        {{2, 5}, "77"},
        {{2, 6}, "IC000002"},
        {{2, 7}, "2009"},
        {{2, 8}, "101"},
        {{2, 9}, "COMERCIO"},
        {{2, 10}, "900"},
        {{2, 11}, "0"},
        {{2, 12}, "0"},
        {{2, 13}, "7"},
        {{2, 14}, "0"},
        {{2, 15}, "0"},
        {{2, 16}, "0"},
        {{2, 17}, "1000"},
        {{2, 18}, "0"},
        {{2, 19}, "0"},
        {{2, 20}, "25.5"},
        {{2, 21}, "25.5"},
        // The totals: every amount but the tariff.
        {{3, 10}, "1400"},
        {{3, 11}, "0"},
        {{3, 12}, "0"},
        {{3, 14}, "0"},
        {{3, 15}, "0"},
        {{3, 16}, "0"},
        {{3, 17}, "2000"},
        {{3, 18}, "60"},
        {{3, 19}, "0"},
        {{3, 20}, "25.5"},
        {{3, 21}, "85.5"}};
    EXPECT_EQ(l.cells, esperado);
    for (int c = 0; c < 27; ++c) EXPECT_EQ(l.head.at(c), "1 13 255,255,0") << c;
    // Two invoices and the totals; the captions are not part of the table.
    EXPECT_EQ(p.dir.rows("TempCartera").size(), 3u);
}

TEST(Pantallas, CarteraRefusesBadYearsAndResumido) {
    Programa p;
    core::ui::MainWindow w(p.ctx, p.dispatcher);
    cuandoAbra([&](QWidget* top) {
        auto* form = dynamic_cast<reports::ui::RangoForm*>(top);
        ASSERT_NE(form, nullptr);
        // The first year keeps its default of 2008, so the refusal can only come from this box.
        escribir(form->box("ANOHASTA"), "2010");
        form->aceptar()->click();
        // The other box still holds 2010, which would be refused too. Just one more message is
        // expected, so the text is checked for being a number before the years are compared.
        escribir(form->box("ANODESDE"), "20x9");
        form->aceptar()->click();  // not a number: its message, nothing run
        QTest::keyClick(form, Qt::Key_Escape);
    });
    w.barAction("otrosinfor", 6)->trigger();
    const auto texts = p.dialogs.messageTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "La Hasta NO debe ser ni MAYOR ni IGUAL a 2010");
    EXPECT_NE(texts[1].find("no es un número válido"), std::string::npos);
    EXPECT_FALSE(fs::exists(p.dir / "INFORMEDECARTERA.XLS"));
}

TEST(Pantallas, CensoAndRentasOpenFromTheirBars) {
    Programa p;
    p.est("A0001", {{"fechainscr", fecha(2007, 1, 1)}});
    p.mov("A0001", "IC000001", "RORAZ", 2009, "10");
    core::ui::MainWindow w(p.ctx, p.dispatcher);
    cuandoAbra([&](QWidget* top) {
        auto* form = dynamic_cast<reports::ui::RangoForm*>(top);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Informe del Censo por Establecimientos");
        // The defaults are accepted as they stand, which writes the detail file.
        form->aceptar()->click();
        QTest::keyClick(form, Qt::Key_Escape);
    });
    w.barAction("otrosinfor", 7)->trigger();
    EXPECT_TRUE(fs::exists(p.dir / "Detalle.XLS"));

    cuandoAbra([&](QWidget* top) {
        auto* form = dynamic_cast<reports::ui::RentasForm*>(top);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Informe de Rentas Rerirezar o Zedadeze");
        // Boxes 2 and 4 are derived from boxes 1 and 3, so they are closed to typing.
        EXPECT_FALSE(form->box(2)->isEnabled());
        EXPECT_FALSE(form->box(4)->isEnabled());
        escribir(form->box(0), "1");
        // Leaves band 2 starting at 10. With the 5 typed next it would run from 10 to 5, which is
        // what the first click has to refuse.
        escribir(form->box(1), "9");
        EXPECT_EQ(form->box(2)->text(), "10");
        escribir(form->box(3), "5");
        EXPECT_EQ(form->box(4)->text(), "5");
        form->aceptar()->click();  // refused: band 2 runs backwards
        // The refusal leaves the form open with its values, so correcting one box is enough: band
        // 2 now runs from 4 to 5.
        escribir(form->box(1), "3");
        EXPECT_EQ(form->box(2)->text(), "4");
        form->aceptar()->click();
        QTest::keyClick(form, Qt::Key_Escape);
    });
    w.barAction("otrosinfor", 8)->trigger();
    const auto texts = p.dialogs.messageTexts();
    // The first message is that of the census file, written through the same dialogs; the refusal
    // and the income file follow.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], "En vigencia Anterior 2 Desde debe ser menor que Hasta");
    EXPECT_EQ(texts[2],
              "Se generó el archivo tipo Excel en " + (p.dir / "SALDOSRENTASRURERO.XLS").string());
    const Leido l = leer(p.dir / "SALDOSRENTASRURERO.XLS");
    EXPECT_EQ(l.at(1, 0), "A0001");
    // 2009 is one year before the working year, so its 10 falls in the band from 1 to 3, column 6.
    EXPECT_EQ(l.at(1, 6), "10");
}

}  // namespace
