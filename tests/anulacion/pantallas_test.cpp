// The two screens driven offscreen as a clerk would, from the main window's
// menu bars, with the accounting stand-in in the program root: an invoice
// number burnt from "Anular Factura", then a billed and handed-over voucher
// chosen in the voucher lookup and reversed from "Reversar Movimiento", the
// stand-in's month file read back; and a failing stand-in reported.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "../accounting/accounting_fixture.h"
#include "billing/anula_ui/anula_forms.h"
#include "core/dispatch.h"
#include "core/ports/posix_process_runner.h"
#include "core/ui/main_window.h"
#include "core/workspace.h"
#include "facturado.h"
#include "lookup_forms.h"
#include "test_support/fake_dialogs.h"
#include "test_support/modal.h"
#include "test_support/qt_environment.h"

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("anulacion_ui_test"));

namespace anulacion_test {
namespace {

namespace fs = std::filesystem;
using accounting_test::Row;
using accounting_test::ymd;
using billing::anula_ui::AnulacionForm;
using billing::anula_ui::PesquisaReversosForm;
using billing::anula_ui::ReversionForm;

class Pantallas : public accounting_test::AccountingFolder {
protected:
    void SetUp() override {
        AccountingFolder::SetUp();
        m_folder.table("ICTRAKEL");
        m_folder.table("ICCONSEC");
        m_folder.table("ICMAE", {{{"matricula", std::string("A001")},
                                  {"nombre_est", std::string("TIENDA LA ECONOMICA")}}});
        const fs::path program = m_root / "FALMIR.EXE";
        fs::copy_file(ACCOUNTING_STANDIN, program, fs::copy_options::overwrite_existing);
        fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
        ASSERT_TRUE(billing::setUpAccountingFiles(m_runner, context()));
        m_ctx.targets = &m_targets;
        billing::anula_ui::registerModules(m_dispatcher);
    }

    // A liquidation stored and handed over as billing does it.
    void facturar(const std::string& numero, const std::string& comproba) {
        guardarLiquidacion(m_data, "A001", numero, comproba, ymd(2026, 5, 14), 2026);
        auto staging = begin();
        ASSERT_TRUE(staging);
        for (const char* codcon : {"RORAZ", "AVYTA"}) {
            billing::StagedCharge c = accounting_test::charge(codcon, "1500", 1);
            c.numero = numero;
            c.comproba = comproba;
            ASSERT_TRUE(staging->stageCharge(c));
        }
        ASSERT_EQ(staging->handOver(m_runner, m_dialogs, "05"), billing::HandOverOutcome::Posted);
    }

    std::vector<std::string> comprobantes(const std::string& tabla) const {
        std::vector<std::string> out;
        for (const Row& r : rows(tabla)) out.push_back(r.text("comproba"));
        return out;
    }

    ReversionForm* reversion() const {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = dynamic_cast<ReversionForm*>(w); f && f->isVisible()) return f;
        return nullptr;
    }

    // Enter in an empty voucher box opens the lookup; Enter in its list
    // takes the highlighted voucher.
    void elegirComprobante(ReversionForm* form, int caja) {
        test_support::onNextModal([](QWidget* w) {
            auto* lookup = dynamic_cast<PesquisaReversosForm*>(w);
            ASSERT_NE(lookup, nullptr);
            EXPECT_EQ(lookup->windowTitle(), "Reversar Movimientos");
            QTest::keyClick(lookup->grid(), Qt::Key_Return);
        });
        form->comprobante(caja)->setFocus();
        QTest::keyClick(form->comprobante(caja), Qt::Key_Return);
    }

    core::PosixProcessRunner m_runner;
    test_support::FakeDialogs m_dialogs;
    core::Workspace m_workspace;
    core::lookups::Targets m_targets;
    core::Context m_ctx{m_session, m_dialogs, m_runner, m_workspace};
    core::Dispatcher m_dispatcher{m_ctx};
};

TEST_F(Pantallas, InvoiceBurntFromTheMenuThenABilledVoucherReversedInTheMonthFile) {
    facturar("IC000009", "IC000014");
    core::ui::MainWindow w(m_ctx, m_dispatcher);

    // "Movimiento" > "Anular Factura": the numbers after the stored ones.
    test_support::onNextModal([this](QWidget* win) {
        auto* form = dynamic_cast<AnulacionForm*>(win);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Anulación de Factura");
        EXPECT_EQ(form->factura()->text(), "IC000010");
        EXPECT_EQ(form->fecha()->text(), "14/05/2026");
        EXPECT_EQ(form->comprobante()->text(), "IC000015");
        EXPECT_TRUE(form->factura()->isReadOnly());
        m_dialogs.expectAsk("¿Desea anular la factura IC000010 y el comprobante IC000015?", true);
        QTest::keyClick(form, Qt::Key_Return);  // Enter takes "Aceptar"
        EXPECT_FALSE(form->isVisible());
    });
    w.barAction("movimiento", 2)->trigger();
    EXPECT_TRUE(m_dialogs.messages().empty());
    std::vector<Row> movs = rows("ICTRAKEL");
    ASSERT_EQ(movs.size(), 3u);
    EXPECT_EQ(movs[2].text("apu_dir"), "ANULA");
    EXPECT_EQ(movs[2].text("numero"), "IC000010");
    EXPECT_EQ(movs[2].text("comproba"), "IC000015");

    // "Procesos" > "Reversar Movimiento": modeless, the dispatch returns.
    w.barAction("procesos", 1)->trigger();
    ReversionForm* form = reversion();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Reversar");
    EXPECT_EQ(form->opciones()->checkedId(), 1);  // "Liquidación"
    QTest::keyClicks(form->matricula(), "a001");
    EXPECT_EQ(form->matricula()->text(), "A001");
    elegirComprobante(form, 1);
    elegirComprobante(form, 2);
    EXPECT_EQ(form->comprobante(1)->text(), "NCIC000014");
    EXPECT_EQ(form->comprobante(2)->text(), "NCIC000014");
    EXPECT_EQ(form->focusWidget(), form->aceptar());
    ASSERT_EQ(comprobantes("TRACON05.DBF"), (std::vector<std::string>(4, "IC000014")));

    m_dialogs.expectAsk(true);
    QTest::keyClick(form->aceptar(), Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_EQ(m_dialogs.messageTexts(), (std::vector<std::string>{"Movimientos reversados"}));
    EXPECT_EQ(reversion(), nullptr);
    // The liquidation's rows are gone; the burnt number stays.
    movs = rows("ICTRAKEL");
    ASSERT_EQ(movs.size(), 1u);
    EXPECT_EQ(movs[0].text("apu_dir"), "ANULA");
    // The stand-in reversed the voucher in its month file.
    EXPECT_TRUE(comprobantes("TRACON05.DBF").empty());
}

TEST_F(Pantallas, FailingAccountingProgramIsReportedAndNeverShownAsSuccess) {
    facturar("IC000009", "IC000014");
    // The stand-in replaced by one that always fails.
    {
        std::ofstream script(m_root / "FALMIR.EXE", std::ios::trunc);
        script << "#!/bin/sh\necho \"Contabilidad fuera de servicio\" >&2\nexit 5\n";
    }
    core::ui::MainWindow w(m_ctx, m_dispatcher);
    w.barAction("procesos", 1)->trigger();
    ReversionForm* form = reversion();
    ASSERT_NE(form, nullptr);
    form->matricula()->setText("A001");
    elegirComprobante(form, 1);
    form->comprobante(2)->setText("NCIC000014");
    m_dialogs.expectAsk(true);
    form->aceptar()->click();
    QApplication::processEvents();
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    const auto shown = m_dialogs.messages()[0];
    EXPECT_EQ(shown.icon, core::Icon::Stop);
    EXPECT_EQ(shown.text,
              billing::reversalFailedMessage("05", "NCIC000014", "Contabilidad fuera de servicio"));
    // The rows of the system are reversed; the month file still holds the voucher.
    EXPECT_TRUE(rows("ICTRAKEL").empty());
    EXPECT_EQ(comprobantes("TRACON05.DBF").size(), 4u);
}

TEST_F(Pantallas, EscapeClosesBothScreensWithoutWriting) {
    core::ui::MainWindow w(m_ctx, m_dispatcher);
    m_dialogs.expectAsk(true);  // the series starts at IC000001
    test_support::onNextModal([](QWidget* win) {
        ASSERT_NE(dynamic_cast<AnulacionForm*>(win), nullptr);
        QTest::keyClick(win, Qt::Key_Escape);
    });
    w.barAction("movimiento", 2)->trigger();
    EXPECT_TRUE(rows("ICTRAKEL").empty());

    w.barAction("procesos", 1)->trigger();
    ASSERT_NE(reversion(), nullptr);
    QTest::keyClick(reversion(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(reversion(), nullptr);
}

}  // namespace
}  // namespace anulacion_test
