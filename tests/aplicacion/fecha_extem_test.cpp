// The promise-date dialog opened directly on a temporary data folder: an
// empty date keeps the focus, "Aceptar" writes fechaextem for xmatricula
// only, and ICMAE is read back with dbfread.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/workspace.h"
#include "pagos_env.h"
#include "payments/ui/fecha_extem_form.h"
#include "test_support/command.h"
#include "test_support/fake_dialogs.h"
#include "test_support/qt_environment.h"
#include "test_support/recording_process_runner.h"

using namespace pagos_test;

namespace {

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("fecha_extem_test"));

}  // namespace

TEST(FechaExtemForm, FechaVaciaNoSaleYAceptarLaGuardaParaLaMatricula) {
    Carpeta carpeta;
    core::Session s;
    prepararCarpeta(carpeta, s);
    s.set("xmatricula", std::string("CD456"));
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::Context ctx{s, dialogs, runner, workspace};

    payments::ui::FechaExtemForm form(ctx);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Fecha para pago por Extemporaneidad");
    QLineEdit* fecha = form.dateBox();
    fecha->setFocus();
    QTest::keyClick(fecha, Qt::Key_Tab);
    EXPECT_EQ(dialogs.messageTexts(),
              std::vector<std::string>{"Debe digitar la fecha de compromiso de pago"});
    EXPECT_EQ(form.focusWidget(), fecha);
    dialogs.clear();
    fecha->setText("31/02/2011");  // no such day: said so, not "empty"
    QTest::mouseClick(form.acceptButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.messageTexts(),
              std::vector<std::string>{"\"31/02/2011\" no es una fecha válida (día/mes/año)."});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.focusWidget(), fecha);
    dialogs.clear();
    // Enter checks the date and moves to "Aceptar"; Enter again accepts.
    fecha->setText("30/09/2011");
    QTest::keyClick(fecha, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.acceptButton());
    QTest::keyClick(form.acceptButton(), Qt::Key_Return);
    EXPECT_TRUE(dialogs.messageTexts().empty());
    EXPECT_FALSE(form.isVisible());

    const auto out = test_support::runCommand(
        "/usr/bin/python3 -c \"import sys; from dbfread import DBF; "
        "[print(r['MATRICULA'], r['FECHAEXTEM']) for r in DBF(sys.argv[1])]\" " +
        test_support::shellQuoted(carpeta.data() / "ICMAE.DBF") + " 2>&1");
    EXPECT_EQ(out.status, 0) << out.out;
    EXPECT_EQ(out.out, "AB123 None\nCD456 2011-09-30\nPAGAD None\n");
}
