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

#include "carpeta.h"
#include "core/context.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "payments/impresion_rango.h"
#include "payments/ui/impresion_rango_form.h"
#include "test_support/command.h"
#include "test_support/fake_dialogs.h"
#include "test_support/fake_report_viewer.h"
#include "test_support/recording_process_runner.h"
#include "test_support/temp_dir.h"

using billing_test::Carpeta;
using billing_test::D;
using billing_test::fechaDe;
using billing_test::Fila;

namespace {

Fila mov(const char* matricula, const char* codcon, int anio, const char* monto) {
    return {{"apu_dir", std::string(matricula)},
            {"tipo", std::string("FC")},
            {"codcon", std::string(codcon)},
            {"prdopago", anio},
            {"monto", D(monto)},
            {"emision", fechaDe(anio, 3, 1)},
            {"vence", fechaDe(anio, 4, 30)}};
}

struct Entorno {
    Entorno() {
        billing_test::prepararSesion(s, fechaDe(2011, 6, 15));
        s.setClock([] { return fechaDe(2011, 6, 15); });
        s.set(core::settings::kCamino, carpeta.data().string());
        s.set("g_fechaliq", 2);
        ctx.viewer = &viewer;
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
        carpeta.crear("ICCONCEP", {{{"codcon", std::string("RORAZ")}},
                                   {{"codcon", std::string("PESAS")}},
                                   {{"codcon", std::string("OTROS")}}});
    }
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
    core::Session s;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    test_support::TempDir pdfs;
    test_support::FakeReportViewer viewer{pdfs.path()};
    core::Context ctx{s, dialogs, runner, workspace};
};

}  // namespace

TEST(ImpresionRango, VigenciaActualTomaLosAniosAnterioresUnaVezPorSaldo) {
    Entorno e;
    payments::ImpresionRango r(e.ctx);
    EXPECT_EQ(r.opcion(), 2);
    EXPECT_EQ(e.s.text("G_NOMFACTURA"), "MODELO          ");
    EXPECT_EQ(r.desde(), 2011);
    r.cuentaDesde = "AB123";
    r.cuentaHasta = "CD456";
    r.consecutivo = 7;
    r.nombre = "MIBOLETA";
    EXPECT_TRUE(r.aceptar());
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
    EXPECT_EQ(e.leer("FACTURA1", "CUENTA ANO INTERES DESCUEN RORAZ PESAS OTROS NETO"),
              "AB123 2009 0 -100 1000 0 0 0\n"
              "AB123 2010 600 -200 2000 500 0 0\n"
              "AB123 2012 0 -9 0 0 0 0\n"
              "CD456 2010 210 -70 700 0 0 0\n"
              "CD456 2008 0 -30 300 0 0 0\n");
    // The layout is not among the folders: said, and the name kept.
    ASSERT_EQ(e.dialogs.messageTexts().size(), 1u);
    EXPECT_NE(e.dialogs.messageTexts()[0].find("MIBOLETA"), std::string::npos);
    EXPECT_TRUE(r.cerrado());
    payments::ImpresionRango otra(e.ctx);
    EXPECT_EQ(otra.nombre, "MIBOLETA");
}

TEST(ImpresionRango, DesdeDespuesDeHastaNoImprime) {
    Entorno e;
    payments::ImpresionRango r(e.ctx);
    r.elegir(4);
    EXPECT_TRUE(r.intervaloHabilitado());
    r.setDesde(2012);
    r.setHasta(2010);
    EXPECT_FALSE(r.aceptar());
    ASSERT_EQ(e.dialogs.messages().size(), 1u);
    EXPECT_EQ(e.dialogs.messages()[0].text, "Años Incorrectos");
    EXPECT_EQ(e.dialogs.messages()[0].title, "");
    EXPECT_FALSE(r.cerrado());
    EXPECT_FALSE(e.carpeta.existe("FACTURA1"));
}

TEST(ImpresionRangoForm, IntervaloConSusAniosYEscGuardaElReporte) {
    Entorno e;
    payments::ui::ImpresionRangoForm form(e.ctx);
    form.show();
    EXPECT_FALSE(form.isModal());
    EXPECT_EQ(form.windowTitle(), "Opciones de impresión");
    EXPECT_TRUE(form.option(2)->isChecked());
    EXPECT_FALSE(form.desdeBox()->isEnabled());
    EXPECT_EQ(form.reporteBox()->text(), "MODELO");
    EXPECT_EQ(form.consecutivoBox()->value(), 1);
    QTest::keyClick(form.option(4), Qt::Key_Space);
    ASSERT_TRUE(form.desdeBox()->isEnabled());
    form.desdeBox()->setValue(2012);
    form.hastaBox()->setValue(2010);
    form.cuentaDesdeBox()->setText("AB123");
    form.cuentaHastaBox()->setText("AB123");
    form.aceptar();
    EXPECT_EQ(e.dialogs.messageTexts(), std::vector<std::string>{"Años Incorrectos"});
    EXPECT_TRUE(form.isVisible());
    QTest::keyClick(form.desdeBox(), Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(std::filesystem::exists(e.carpeta.data() / "nomfactura.mem"));
}
