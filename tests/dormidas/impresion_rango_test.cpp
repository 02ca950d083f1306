// The range print opened directly: the balances of the range by year, the
// rows of CRUNION once per balance, FACTURA and FACTURA1 without the
// repetition, the interest and discount of each year on that year's rows,
// and "Años Incorrectos".
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "carpeta.h"
#include "core/context.h"
#include "core/lookups/targets.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "lookup_forms.h"
#include "payments/impresion_rango.h"
#include "payments/ui/impresion_rango_form.h"
#include "test_support/command.h"
#include "test_support/fake_dialogs.h"
#include "test_support/fake_report_viewer.h"
#include "test_support/modal.h"
#include "test_support/recording_process_runner.h"
#include "test_support/temp_dir.h"

using billing_test::Carpeta;
using billing_test::D;
using billing_test::fechaDe;
using billing_test::Fila;

namespace {

// An invoice movement issued on 1 March and due on 30 April of its own tax year. A negative amount
// settles an earlier one, as the pair of 300 and -300 for CD456 in 2008 does.
Fila mov(const char* matricula, const char* codcon, int anio, const char* monto) {
    return {{"apu_dir", std::string(matricula)},
            {"tipo", std::string("FC")},
            {"codcon", std::string(codcon)},
            {"prdopago", anio},
            {"monto", D(monto)},
            {"emision", fechaDe(anio, 3, 1)},
            {"vence", fechaDe(anio, 4, 30)}};
}

// Two accounts inside the range the tests use and one outside, with debts before, in and after the
// years that matter. The working date and the clock are both fixed at 15 June 2011, because the
// month of the clock decides which rate row applies.
struct Entorno {
    Entorno() {
        billing_test::prepararSesion(s, fechaDe(2011, 6, 15));
        s.setClock([] { return fechaDe(2011, 6, 15); });
        s.set(core::settings::kCamino, carpeta.data().string());
        s.set(core::settings::kDorumcamino, raiz.path().string() + "/");
        s.set("g_fechaliq", 2);
        // The viewer and the targets are optional pointers of the context, set before an
        // ImpresionRango or its form is built on it.
        ctx.viewer = &viewer;
        ctx.targets = &targets;
        // The balances come out as 1000 for AB123 in 2009, 2000 + 500 = 2500 in 2010, and 700 for
        // CD456 in 2010. The 90 of 2012 falls after the current year, and 2008 sums to 0.
        carpeta.crear("ICTRAKEL",
                      {mov("AB123", "RORAZ", 2009, "1000"), mov("AB123", "RORAZ", 2010, "2000"),
                       mov("AB123", "PESAS", 2010, "500"), mov("AB123", "RECOF", 2012, "90"),
                       mov("CD456", "RORAZ", 2010, "700"), mov("CD456", "RORAZ", 2008, "300"),
                       mov("CD456", "RORAZ", 2008, "-300"), mov("ZZ999", "RORAZ", 2010, "800")});
        // A rate for 2010 only in the clock's month; the discount of the
        // first row of that month serves every year.
        carpeta.crear("ICDIAAC",
                      {{{"periodo", std::string("2010")},
                        {"mes", 6},
                        {"intereses", D("2")},
                        {"descuento", D("10")}},
                       {{"periodo", std::string("2009")}, {"mes", 5}, {"intereses", D("3")}}});
        carpeta.crear("ICMAE", {{{"matricula", std::string("AB123")}},
                                {{"matricula", std::string("CD456")}},
                                {{"matricula", std::string("ZZ999")}}});
        // These codes become the amount columns of FACTURA1. RECOF is missing from them, so its
        // 2012 row shows no amount, while OTROS has a column with no movement to fill it.
        carpeta.crear("ICCONCEP", {{{"codcon", std::string("RORAZ")}},
                                   {{"codcon", std::string("PESAS")}},
                                   {{"codcon", std::string("OTROS")}}});
    }
    // Prints the given fields of a table, one line per record with blanks between them, through a
    // separate DBF reader. Numbers appear as Python writes them, which is why the expected texts
    // mix 1000.0 with 600.
    std::string leer(const char* tabla, const char* campos) {
        const auto out = test_support::runCommand(
            "/usr/bin/python3 -c \"import sys; from dbfread import DBF; "
            "[print(*(r[c] for c in sys.argv[2].split())) for r in DBF(sys.argv[1])]\" " +
            test_support::shellQuoted(carpeta.data() / (std::string(tabla) + ".DBF")) + " " +
            test_support::shellQuoted(campos) + " 2>&1");
        EXPECT_EQ(out.status, 0) << out.out;
        return out.out;
    }
    Carpeta carpeta;
    test_support::TempDir raiz;  // the program root and its layouts
    core::Session s;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::lookups::Targets targets;
    test_support::TempDir pdfs;
    // Built from the path of `pdfs`, so that folder must be declared before it; members are
    // constructed in the order of declaration.
    test_support::FakeReportViewer viewer{pdfs.path()};
    // Built last, over the session, dialogs, runner and workspace declared above it.
    core::Context ctx{s, dialogs, runner, workspace};
};

}  // namespace

// CRUNION pairs the rows of an account with its balances: four rows by two balances for AB123 and
// three by one for CD456, eleven in all. The 10 percent discount gives -200 on the 2000 of 2010,
// without the 500 of PESAS, and the interest of 600 and 210 is 30 percent of 2000 and 700. 2009
// has its rate in another month and so bears no interest.
TEST(ImpresionRango, VigenciaActualTomaLosAniosAnterioresUnaVezPorSaldo) {
    Entorno e;
    payments::ImpresionRango r(e.ctx);
    EXPECT_EQ(r.opcion(), 2);
    EXPECT_EQ(e.s.text("G_NOMFACTURA"), "MODELO          ");
    EXPECT_EQ(r.desde(), 2011);
    // Both ends belong to the range; ZZ999 sorts after the upper one and is left out.
    r.cuentaDesde = "AB123";
    r.cuentaHasta = "CD456";
    r.consecutivo = 7;
    r.nombre = "MIBOLETA";
    // The layout is not among the folders yet: said, and the dialog stays
    // open on "Reporte" with the tables built.
    using Campo = payments::ImpresionRango::Campo;
    EXPECT_EQ(r.aceptar(), Campo::Nombre);
    EXPECT_EQ(e.dialogs.messageTexts(),
              std::vector<std::string>{"No se encontró el informe \"MIBOLETA\"."});
    EXPECT_FALSE(r.cerrado());
    // The number is already stored in the session although the print did not go through.
    EXPECT_EQ(e.s.integer("g_Consecutivo"), 7);
    // AB123 owes in 2009 and 2010: its rows twice; CD456's 2008 is settled;
    // ZZ999 lies outside the range.
    EXPECT_EQ(e.leer("CRUNION", "CUENTADIR PRDOPAGO CODCON SALDO INTERES DESCUEN"),
              "AB123 2009 RORAZ 1000.0 0 -100\n"
              "AB123 2010 RORAZ 1000.0 600 -200\n"
              "AB123 2010 PESAS 1000.0 600 -200\n"
              "AB123 2012 RECOF 1000.0 0 -9\n"
              "AB123 2009 RORAZ 2500.0 0 -100\n"
              "AB123 2010 RORAZ 2500.0 600 -200\n"
              "AB123 2010 PESAS 2500.0 600 -200\n"
              "AB123 2012 RECOF 2500.0 0 -9\n"
              "CD456 2010 RORAZ 700.0 210 -70\n"
              "CD456 2008 RORAZ 700.0 0 -30\n"
              "CD456 2008 RORAZ 700.0 0 -30\n");
    // One row per account and year, so the repetition of CRUNION is gone, and the concepts of a
    // year lie side by side: 2000 and 500 for AB123 in 2010. Interest and discount are written
    // once for the year and not added up per concept.
    EXPECT_EQ(e.leer("FACTURA1", "CUENTA ANO INTERES DESCUEN RORAZ PESAS OTROS NETO"),
              "AB123 2009 0 -100 1000 0 0 0\n"
              "AB123 2010 600 -200 2000 500 0 0\n"
              "AB123 2012 0 -9 0 0 0 0\n"
              "CD456 2010 210 -70 700 0 0 0\n"
              "CD456 2008 0 -30 300 0 0 0\n");
    // With the layout in place it is previewed over FACTURA1, the dialog
    // closes and the name is kept for the next opening.
    std::filesystem::create_directories(e.raiz.path() / "informes");
    // The temporary stream is closed at the end of the statement, so the layout is complete on
    // disk before it is looked for. The file name is in lower case while the name given to the
    // dialog is in capitals, and the title line is what the viewer later reports.
    std::ofstream(e.raiz.path() / "informes" / "miboleta.rpt")
        << "titulo Boleta\n[detalle]\n{cuenta} {ano}\n";
    // The same object is accepted again, which works because the failed attempt did not close it.
    EXPECT_EQ(r.aceptar(), Campo::Ninguno);
    ASSERT_EQ(e.viewer.documents().size(), 1u);
    EXPECT_EQ(e.viewer.documents()[0].title, "Boleta");
    EXPECT_TRUE(r.cerrado());
    // A new object over the same context finds the name of the last successful print.
    payments::ImpresionRango otra(e.ctx);
    EXPECT_EQ(otra.nombre, "MIBOLETA");
}

TEST(ImpresionRango, DesdeDespuesDeHastaNoImprime) {
    Entorno e;
    payments::ImpresionRango r(e.ctx);
    // Option 4 is the one that lets the years be set by hand; the other tests start on option 2,
    // where they are fixed.
    r.elegir(4);
    EXPECT_TRUE(r.intervaloHabilitado());
    r.setDesde(2012);
    r.setHasta(2010);
    // The returned field tells the form where to put the focus, which the form test below checks.
    EXPECT_EQ(r.aceptar(), payments::ImpresionRango::Campo::Desde);
    ASSERT_EQ(e.dialogs.messages().size(), 1u);
    EXPECT_EQ(e.dialogs.messages()[0].text, "Años Incorrectos");
    EXPECT_EQ(e.dialogs.messages()[0].title, "");
    EXPECT_FALSE(r.cerrado());
    // The years are checked before any table is built, unlike a missing layout, which is noticed
    // once the tables exist.
    EXPECT_FALSE(e.carpeta.existe("FACTURA1"));
}

TEST(ImpresionRangoForm, IntervaloConSusAniosYEscGuardaElReporte) {
    Entorno e;
    payments::ui::ImpresionRangoForm form(e.ctx);
    form.show();
    // Not modal, so show() returns at once and the test can work on the form without a timer.
    EXPECT_FALSE(form.isModal());
    EXPECT_EQ(form.windowTitle(), "Opciones de impresión");
    EXPECT_TRUE(form.option(2)->isChecked());
    EXPECT_FALSE(form.desdeBox()->isEnabled());
    // The box shows the name without the trailing blanks it carries in the session.
    EXPECT_EQ(form.reporteBox()->text(), "MODELO");
    EXPECT_EQ(form.consecutivoBox()->value(), 1);
    // Space chooses the focused option as a clerk would, and choosing it is what enables the year
    // boxes.
    QTest::keyClick(form.option(4), Qt::Key_Space);
    ASSERT_TRUE(form.desdeBox()->isEnabled());
    form.desdeBox()->setValue(2012);
    form.hastaBox()->setValue(2010);
    form.cuentaDesdeBox()->setText("AB123");
    form.cuentaHastaBox()->setText("AB123");
    form.aceptar();
    EXPECT_EQ(e.dialogs.messageTexts(), std::vector<std::string>{"Años Incorrectos"});
    EXPECT_TRUE(form.isVisible());
    // Back on "Desde" with its year selected, so typing replaces it.
    EXPECT_EQ(form.focusWidget(), form.desdeBox());
    // The four digits give 2009 because the rejected 2012 is still selected; added to the old text
    // they would not form that year.
    QTest::keyClicks(form.desdeBox(), "2009");
    EXPECT_EQ(form.desdeBox()->value(), 2009);
    QTest::keyClick(form.desdeBox(), Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    // Closing with Esc is enough to write the report name to disk, although nothing was printed.
    EXPECT_TRUE(std::filesystem::exists(e.carpeta.data() / "nomfactura.mem"));
}

TEST(ImpresionRangoForm, F4EnLasCuentasEscribeLaMatriculaElegidaYPasaALaSiguiente) {
    Entorno e;
    payments::ui::ImpresionRangoForm form(e.ctx);
    form.show();
    // Takes the list's row `abajo` rows below the first, or closes with Esc.
    auto elegir = [](int abajo) {
        // Arms the answer for the next modal window only, so it has to be called again before each
        // F4, and before the key, which does not return until the list closes.
        test_support::onNextModal([abajo](QWidget* w) {
            auto* l = dynamic_cast<core::ui::EstablishmentLookupForm*>(w);
            ASSERT_NE(l, nullptr);
            if (abajo < 0) return QTest::keyClick(l, Qt::Key_Escape);
            for (int i = 0; i < abajo; ++i) QTest::keyClick(l->grid(), Qt::Key_Down);
            QTest::keyClick(l->grid(), Qt::Key_Return);
        });
    };
    form.cuentaDesdeBox()->setFocus();
    // One row below the first is CD456, following the order in which the fixture created the
    // establishments.
    elegir(1);
    QTest::keyClick(form.cuentaDesdeBox(), Qt::Key_F4);
    EXPECT_EQ(form.cuentaDesdeBox()->text(), "CD456");
    // Both account boxes share this key, so FOCO is what tells them apart: 1 for the first and 2
    // for the second.
    EXPECT_EQ(e.s.text("F4DE"), "NUMPREDIO");
    EXPECT_EQ(e.s.integer("FOCO"), 1);
    // A choice moves the focus on to the next box, and from the second account to the number.
    EXPECT_EQ(form.focusWidget(), form.cuentaHastaBox());

    elegir(2);
    QTest::keyClick(form.cuentaHastaBox(), Qt::Key_F4);
    EXPECT_EQ(form.cuentaHastaBox()->text(), "ZZ999");
    // The second choice must not overwrite the first box.
    EXPECT_EQ(form.cuentaDesdeBox()->text(), "CD456");
    EXPECT_EQ(e.s.integer("FOCO"), 2);
    EXPECT_EQ(form.focusWidget(), form.consecutivoBox());
    QTest::keyClicks(form.consecutivoBox(), "5");  // replaces the 1
    EXPECT_EQ(form.consecutivoBox()->value(), 5);

    // Closing the list writes nothing; a typed code turns to upper case.
    elegir(-1);
    QTest::keyClick(form.cuentaHastaBox(), Qt::Key_F4);
    EXPECT_EQ(form.cuentaHastaBox()->text(), "ZZ999");
    form.cuentaDesdeBox()->clear();
    QTest::keyClicks(form.cuentaDesdeBox(), "ab1234");
    // Six characters were typed and five remain: the box turns them to capitals and drops the 4
    // that exceeds its length.
    EXPECT_EQ(form.cuentaDesdeBox()->text(), "AB123");
    EXPECT_TRUE(e.dialogs.messageTexts().empty());
}
