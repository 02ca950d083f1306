// End to end, offscreen: the payments screen on a new data folder, two rows
// marked, the print button with "VELDROCODBARRA" and a due date; the real
// format runner writes the PDF, ghostscript renders it and zbarimg reads the
// GS1 data back. Then the bill "recibo" saved as PDF.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <thread>

#include "core/lookups/targets.h"
#include "core/ports/posix_process_runner.h"
#include "impresion_env.h"
#include "payments/ui/opciones_form.h"
#include "payments/ui/pagos_form.h"
#include "test_support/command.h"
#include "test_support/qt_environment.h"

using namespace impresion_test;
namespace fs = std::filesystem;
using test_support::runCommand;
using test_support::shellQuoted;

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("impresion_e2e_test"));

namespace {

struct Programa {
    Programa() : carpeta(test_support::TempDataFolder::InProgramRoot{true}) {
        llenar(carpeta, session);
        fs::copy_file(test_support::builtProgramRoot() / "pelnaco.exe",
                      carpeta.root() / "pelnaco.exe");
        localizacion("7709999000000");
        ctx.viewer = &viewer;
    }
    void localizacion(const std::string& numero) const {
        std::ofstream(carpeta.root() / "vorka.ini")
            << "carpeta=DATOS\nlocalizacion=" << numero << "\n";
    }

    // The print button with the options dialog answered from the keyboard.
    void imprimir(payments::ui::PagosForm& form, const QString& reporte, const QString& obs) {
        bool respondido = false;
        QTimer::singleShot(0, [&] {
            auto* f = dynamic_cast<payments::ui::OpcionesForm*>(QApplication::activeModalWidget());
            ASSERT_NE(f, nullptr);
            QTest::keyClick(static_cast<QWidget*>(f->option(4)), Qt::Key_Space);
            f->nombreBox()->setText(reporte);
            f->observacionBox()->setText(obs);
            QTest::keyClick(f->observacionBox(), Qt::Key_Return);
            respondido = true;
        });
        form.printButton()->click();
        EXPECT_TRUE(respondido);
    }

    test_support::TempDataFolder carpeta;
    core::Session session;
    test_support::FakeDialogs dialogs;
    core::PosixProcessRunner runner;
    core::Workspace workspace;
    test_support::TempDir pdfs;
    test_support::FakeReportViewer viewer{pdfs.path()};
    core::Context ctx{session, dialogs, runner, workspace};
    core::lookups::Targets targets;
};

// Waits for the runner, which the screen does not wait for.
bool aparece(const fs::path& f) {
    for (int i = 0; i < 300 && !fs::exists(f); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return fs::exists(f);
}

}  // namespace

TEST(ImpresionE2E, HojaConCodigoDeBarrasYFacturaEnPdf) {
    Programa p;
    payments::ui::PagosForm form(p.ctx, p.targets);
    ASSERT_TRUE(form.load("KEL34"));
    form.show();
    form.matriculaBox()->setText("AB123");
    QTest::keyClick(form.matriculaBox(), Qt::Key_Return);
    ASSERT_EQ(form.debtGrid()->rowCount(), 4);
    ASSERT_TRUE(form.printButton()->isEnabled());
    QTest::keyClick(form.debtGrid(), Qt::Key_Return);
    QTest::keyClick(form.debtGrid(), Qt::Key_Down);
    QTest::keyClick(form.debtGrid(), Qt::Key_Return);
    ASSERT_EQ(form.logic().filasMarcadas().size(), 2u);

    p.imprimir(form, "VELDROCODBARRA", "31/03/2024");
    const fs::path pdf = p.carpeta / "AB123.pdf";
    ASSERT_TRUE(aparece(pdf)) << p.dialogs.messageTexts().size();
    const fs::path png = p.pdfs / "hoja.png";
    auto gs = runCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r300 -o " +
                         shellQuoted(png) + " " + shellQuoted(pdf) + " 2>&1");
    ASSERT_EQ(gs.status, 0) << gs.out;
    auto leido = runCommand("zbarimg -q --raw " + shellQuoted(png) + " 2>/dev/null");
    ASSERT_EQ(leido.status, 0) << leido.out;
    EXPECT_EQ(leido.out,
              "4157709999000000"
              "8020AB123\x1d"
              "3900300000\x1d"
              "9620240331\n");
    const std::string texto = test_support::pdfText(pdf);
    EXPECT_NE(texto.find("Tienda La Económica"), std::string::npos) << texto;
    EXPECT_NE(texto.find("TOTAL A PAGAR: $ 300.000"), std::string::npos) << texto;

    // The bill on the same marks, saved as PDF by the preview.
    p.imprimir(form, "recibo", "");
    ASSERT_EQ(p.viewer.pdfs().size(), 1u);
    std::string factura = test_support::pdfText(p.viewer.pdfs()[0]);
    factura.erase(std::unique(factura.begin(), factura.end(),
                              [](char a, char b) { return a == ' ' && b == ' '; }),
                  factura.end());
    EXPECT_NE(factura.find("Tienda La Económica"), std::string::npos) << factura;
    EXPECT_NE(factura.find("NETO A PAGAR: 300.000"), std::string::npos) << factura;
    EXPECT_TRUE(form.isVisible());
}

// The runner refuses a location number with a bad check digit: a message on
// standard error, a non-zero status and no PDF.
TEST(ImpresionE2E, DigitoDeControlMaloNoDaPdf) {
    Programa p;
    auto pagos = payments::Pagos::abrir(p.session, p.dialogs, "KEL34");
    ASSERT_TRUE(pagos.isOk());
    ASSERT_TRUE((*pagos)->cargar("AB123"));
    (*pagos)->marcar(0);
    payments::ImpresionPagos imp(p.ctx, **pagos);
    ASSERT_TRUE(imp.hojaCodigoBarras("AB123", "20110615", "20240331"));
    ASSERT_TRUE(aparece(p.carpeta / "AB123.pdf"));
    fs::remove(p.carpeta / "AB123.pdf");

    p.localizacion("7709999000001");
    core::PosixProcessRunner espera;
    auto r = espera.run(p.carpeta.root() / "pelnaco.exe",
                        {"veldrobanco_ic", "ejecutar", p.carpeta.root().string() + "/", "DATOS",
                         "20110615", "20240331", "AB123.pdf"},
                        p.carpeta.root(), true);
    ASSERT_TRUE(r.started);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.error.find("código de barras"), std::string::npos) << r.error;
    EXPECT_FALSE(fs::exists(p.carpeta / "AB123.pdf"));
}

// The dialog from the keyboard: the years the wrong way round keep it open
// with the focus on "Desde"; Esc is "Cancelar".
TEST(ImpresionE2E, DialogoDesdeElTeclado) {
    Programa p;
    p.session.set("G_NOMREPORTE", std::string("recibo"));
    payments::OpcionesImpresion op(p.session, p.dialogs, p.carpeta.path());
    payments::ui::OpcionesForm f(op);
    f.show();
    EXPECT_FALSE(f.desdeBox()->isEnabled());
    f.option(5)->click();
    ASSERT_TRUE(f.desdeBox()->isEnabled());
    f.desdeBox()->setValue(2011);
    f.hastaBox()->setValue(2010);
    QTest::keyClick(f.observacionBox(), Qt::Key_Return);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.focusWidget(), f.desdeBox());
    EXPECT_FALSE(op.cerrado());
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(op.cerrado());
    EXPECT_TRUE(op.restriccion().vacia());
    EXPECT_EQ(p.dialogs.messageTexts(),
              std::vector<std::string>{std::string(payments::textos_impresion::kAniosIncorrectos)});
}
