// The earlier payments form on screen, opened directly (nothing in the menus
// opens it): a bad date and an unknown establishment refused with the focus
// kept, the accept's stop before anything is received, marking with Enter
// (green rows, marking order), cash in its dialog, T and the posting dialog
// through the accounting stand-in, and Esc.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "billing/accounting.h"
#include "core/lookups/targets.h"
#include "core/ports/posix_process_runner.h"
#include "core/ui/checked_grid.h"
#include "core/workspace.h"
#include "payments/ui/clase_pagos_form.h"
#include "registro_env.h"
#include "test_support/fake_dialogs.h"
#include "test_support/fake_report_viewer.h"
#include "test_support/modal.h"
#include "test_support/qt_environment.h"

using namespace registro_test;
using payments::ui::ClasePagosForm;
using test_support::onNextModal;

namespace {

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("clase_form_test"));

QString celda(core::ui::CheckedGrid* g, int r, int c) {
    return g->model()->index(r, c).data().toString();
}

QPushButton* boton(QWidget* w, const QString& texto) {
    for (auto* b : w->findChildren<QPushButton*>())
        if (b->text() == texto) return b;
    return nullptr;
}

}  // namespace

TEST(ClasePagosForm, PagoEnEfectivoDeUnRenglon) {
    Carpeta carpeta;
    core::Session s;
    prepararRegistro(carpeta, s, ACCOUNTING_STANDIN);
    test_support::FakeDialogs dialogs;
    core::PosixProcessRunner runner;
    ASSERT_TRUE(billing::setUpAccountingFiles(runner, billing::HandOverContext::fromSession(s)));
    core::Workspace workspace;
    core::lookups::Targets targets;
    test_support::FakeReportViewer viewer;
    core::Context ctx{s, dialogs, runner, workspace};
    ctx.targets = &targets;
    ctx.viewer = &viewer;

    ClasePagosForm form(ctx, targets);
    ASSERT_TRUE(form.load("PAGOS"));
    form.show();
    EXPECT_EQ(form.windowTitle(), "Form");
    EXPECT_NE(form.findChild<QLabel*>(), nullptr);
    bool etiquetas = false;
    for (auto* l : form.findChildren<QLabel*>())
        etiquetas |= l->text() == "Deuda Total   :" || l->text() == "Total Recibido:";
    EXPECT_TRUE(etiquetas);
    EXPECT_EQ(boton(&form, "Aceptar"), nullptr);
    EXPECT_EQ(boton(&form, "F9=DESCUENTO"), nullptr);

    // A day that does not exist keeps the focus in the date box.
    QLineEdit* fecha = form.dateBox();
    fecha->setFocus();
    fecha->clear();
    QTest::keyClicks(fecha, "31/02/2010");
    QTest::keyClick(fecha, Qt::Key_Return);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Stop);
    EXPECT_EQ(form.focusWidget(), fecha);
    dialogs.clear();
    fecha->clear();
    QTest::keyClicks(fecha, "01/04/2010");
    QTest::keyClick(fecha, Qt::Key_Return);
    EXPECT_TRUE(dialogs.messageTexts().empty());
    EXPECT_EQ(form.logic().pagos().fechaPago(), pago);

    // An unknown establishment: its message, the box emptied, the focus kept.
    QLineEdit* matricula = form.matriculaBox();
    matricula->setFocus();
    QTest::keyClicks(matricula, "ZZ999");
    QTest::keyClick(matricula, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"MATRICULA NO EXISTE"});
    EXPECT_TRUE(matricula->text().isEmpty());
    EXPECT_EQ(form.focusWidget(), matricula);
    dialogs.clear();
    QTest::keyClicks(matricula, "AB123");
    QTest::keyClick(matricula, Qt::Key_Return);
    QApplication::processEvents();
    core::ui::CheckedGrid* grid = form.debtGrid();
    ASSERT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(celda(grid, 1, 8), "150,000.00");
    EXPECT_EQ(form.focusWidget(), grid);
    EXPECT_EQ(form.totalDebtLabel()->text(), "300000");

    // Accept before anything is marked or received.
    QTest::keyClick(grid, Qt::Key_T);
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"No existe Total Recibido"});
    dialogs.clear();

    // Marking in row order; a marked row turns green.
    grid->setCurrentIndex(grid->model()->index(2, 0));
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"El Reg a marcar es 1"});
    dialogs.clear();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(form.logic().pagos().filasMarcadas(), std::vector<std::string>{"12010"});
    EXPECT_EQ(grid->model()->index(0, 3).data(Qt::BackgroundRole).value<QBrush>().color(),
              QColor(144, 238, 144));
    EXPECT_FALSE(grid->model()->index(1, 3).data(Qt::BackgroundRole).isValid());

    // Cash with the class's captions.
    QStringList rotulos;
    onNextModal(
        [&](QWidget* d) {
            ASSERT_NE(d, nullptr);
            for (auto* l : d->findChildren<QLabel*>()) rotulos << l->text();
            test_support::fillBoxes(d, {"110505", "100000"});
        },
        &form);
    QTest::keyClick(grid, Qt::Key_F5);
    EXPECT_EQ(rotulos, (QStringList{"Entidad", "Monto"}));
    EXPECT_EQ(form.receivedBox()->text(), "100,000.00");
    ASSERT_EQ(form.meansGrid()->model()->rowCount(), 1);
    EXPECT_EQ(celda(form.meansGrid(), 0, 0), "FE");

    // The print previews "recibo" over the marked row.
    const std::filesystem::path informes = carpeta.data() / "raiz" / "informes";
    std::filesystem::create_directories(informes);
    std::ofstream(informes / "recibo.rpt") << "[encabezado]\n{datos(1)} {DTOC(xemision)}\n"
                                              "[detalle]\n{ANO, 4, sin-miles} {NETO, 10, d0}\n";
    ASSERT_TRUE(form.printButton()->isEnabled());
    form.printButton()->click();
    ASSERT_EQ(viewer.documents().size(), 1u);
    EXPECT_EQ(viewer.documents()[0].pages.at(0).lines.at(0), "AB123 01/04/2010");
    EXPECT_TRUE(dialogs.messageTexts().empty()) << ::testing::PrintToString(dialogs.messageTexts());

    // T opens the posting dialog; its "Aceptar" posts and the form starts over.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_T);
    auto* abonos = form.postingDialog();
    ASSERT_NE(abonos, nullptr) << ::testing::PrintToString(dialogs.messageTexts());
    QPushButton* aceptar = boton(abonos, "Aceptar");
    ASSERT_NE(aceptar, nullptr);
    QTest::mouseClick(aceptar, Qt::LeftButton);
    EXPECT_EQ(dialogs.messageTexts(),
              std::vector<std::string>{"Movimiento Integrado satisfactoriamente IC000005"});
    EXPECT_TRUE(matricula->text().isEmpty());
    EXPECT_EQ(grid->model()->rowCount(), 0);

    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(carpeta.existe("temtrakel"));
}
