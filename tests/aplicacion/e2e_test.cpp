// Paying and prescribing end to end offscreen: the real payments screen and
// posting dialog, opened from the dispatch, and the real accounting stand-in
// started as FALMIR.EXE; the stored tables are read back with dbfread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <map>
#include <sstream>

#include "billing/accounting.h"
#include "core/dispatch.h"
#include "core/lookups/targets.h"
#include "core/ports/posix_process_runner.h"
#include "core/workspace.h"
#include "payments/ui/modules.h"
#include "payments/ui/pagos_form.h"
#include "registro_env.h"
#include "test_support/command.h"
#include "test_support/fake_dialogs.h"
#include "test_support/modal.h"
#include "test_support/qt_environment.h"

using namespace registro_test;
using payments::ui::PagosForm;
namespace fs = std::filesystem;

namespace {

// Runs during static initialisation, so the environment is registered before the tests start.
// googletest takes ownership of the object and deletes it; the pointer is there just to give the
// call somewhere to run.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("aplicacion_e2e_test"));

using test_support::onNextModal;

// Compares the whole caption and searches nested children too; returns null when no button carries
// exactly that text.
QPushButton* boton(QWidget* w, const QString& texto) {
    for (auto* b : w->findChildren<QPushButton*>())
        if (b->text() == texto) return b;
    return nullptr;
}

// A test calls registrar(), which queues a callback and then starts the module through the
// dispatcher; all the typing and clicking happens inside that callback. The stored tables are read
// after callmodulo has returned.
class AplicacionE2E : public ::testing::Test {
protected:
    void SetUp() override {
        raiz = prepararRegistro(carpeta, s, ACCOUNTING_STANDIN);
        ASSERT_TRUE(
            billing::setUpAccountingFiles(runner, billing::HandOverContext::fromSession(s)));
        ctx.targets = &targets;
        payments::ui::registerModules(dispatcher);
    }

    // Opens the screen of `modulo`, marks AB123's first `marcas` rows, runs
    // `medios` on the grid, accepts, and accepts the posting dialog.
    void registrar(const char* modulo, int marcas, const std::function<void(PagosForm*)>& medios,
                   const std::function<void(QDialog*)>& revisar) {
        bool visto = false;
        // Queued before callmodulo because the screen is driven while that call is still running.
        // A failed ASSERT in here leaves just the lambda; visto then stays false and the check
        // after callmodulo reports it.
        onNextModal([&](QWidget* w) {
            auto* form = dynamic_cast<PagosForm*>(w);
            ASSERT_NE(form, nullptr);
            form->dateBox()->setFocus();
            form->dateBox()->setText("01/04/2010");
            // Return confirms the date before the matricula is loaded. The date is in April 2010
            // while the entries are later read from month 06, so the posting month does not come
            // from this box.
            QTest::keyClick(form->dateBox(), Qt::Key_Return);
            form->matriculaBox()->setText("AB123");
            QTest::keyClick(form->matriculaBox(), Qt::Key_Return);
            QTableWidget* grid = form->debtGrid();
            for (int r = 0; r < marcas; ++r) {
                // Return acts on the current row, so the row has to be selected before the key is
                // sent.
                grid->setCurrentCell(r, 0);
                QTest::keyClick(grid, Qt::Key_Return);
            }
            medios(form);
            // T in the debt grid while it takes keys, else the button.
            if (grid->isEnabled())
                QTest::keyClick(grid, Qt::Key_T);
            else
                QTest::mouseClick(boton(form, "Aceptar"), Qt::LeftButton);
            // Fetched straight after the key or click, which works because the dialog opens
            // without blocking; a blocking one would keep control from reaching this line.
            auto* dlg = qobject_cast<QDialog*>(form->postingDialog());
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->windowTitle(), "Relación pagos / abonos");
            revisar(dlg);
            QPushButton* aceptar = boton(dlg, "Aceptar");
            ASSERT_NE(aceptar, nullptr);
            QTest::mouseClick(aceptar, Qt::LeftButton);
            // An accepted posting puts the screen back at its start: no matricula, no debts, and
            // the focus ready for the next entry.
            EXPECT_TRUE(form->matriculaBox()->text().isEmpty());
            EXPECT_EQ(form->debtGrid()->rowCount(), 0);
            EXPECT_EQ(form->focusWidget(), form->matriculaBox());
            visto = true;
            form->close();
        });
        dispatcher.callmodulo(modulo);
        EXPECT_TRUE(visto);
    }

    // Debits equal credits per voucher of a month table.
    void cuadra(const fs::path& tabla) {
        // MONTO is signed, so a balanced voucher sums to zero. The type is part of the key because
        // IN and NC vouchers are numbered from separate series and could meet at the same number.
        std::map<std::string, double> porComprobante;
        for (const FilaDbf& f : leer(tabla))
            porComprobante[f.at("TIPO_COMP") + f.at("COMPROBA")] += std::stod(f.at("MONTO"));
        // The tolerance is below one cent and absorbs the rounding of double sums. A table without
        // rows passes, so the caller checks the row count as well.
        for (const auto& [c, s] : porComprobante) EXPECT_NEAR(s, 0.0, 0.001) << c;
    }

    Carpeta carpeta;
    core::Session s;
    test_support::FakeDialogs dialogs;
    core::PosixProcessRunner runner;
    core::Workspace workspace;
    core::lookups::Targets targets;
    // Built from the members above it, and the dispatcher is built from it in turn, so the
    // declaration order must stay as it is.
    core::Context ctx{s, dialogs, runner, workspace};
    core::Dispatcher dispatcher{ctx};
    fs::path raiz;
};

void tarjetaYEfectivo(PagosForm* form) {
    // The handler is queued before the key that opens the box. Card 50,000 plus cash 200,000 makes
    // the 250,000 of the two marked rows, and entering the card first makes it the first means
    // applied.
    onNextModal([](QWidget* d) { test_support::fillBoxes(d, {"110510", "4444", "50000"}); }, form);
    QTest::keyClick(form->debtGrid(), Qt::Key_F6);
    onNextModal([](QWidget* d) { test_support::fillBoxes(d, {"110505", "200000"}); }, form);
    QTest::keyClick(form->debtGrid(), Qt::Key_F5);
}

}  // namespace

TEST_F(AplicacionE2E, PagoConTarjetaYEfectivoLuegoPrescripcion) {
    registrar("KEL34", 2, tarjetaYEfectivo, [](QDialog* dlg) {
        auto labels = dlg->findChildren<QLabel*>();
        ASSERT_GE(labels.size(), 2);
        EXPECT_EQ(labels[0]->text(), "Factura número:     IC000001   ");
        EXPECT_EQ(labels[1]->text(), "Comprobante número:     IC000005   ");
        auto* grid = dlg->findChild<QTableWidget*>();
        ASSERT_EQ(grid->columnCount(), 5);
        EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), "Interéses");
        ASSERT_EQ(grid->rowCount(), 1);
        // Both marked invoices share one row, since the dialog groups by detail, account and
        // concept: 100,000 + 150,000.
        EXPECT_EQ(grid->item(0, 4)->text(), "250,000.00");
    });
    EXPECT_EQ(dialogs.messageTexts(),
              std::vector<std::string>{"Movimiento Integrado satisfactoriamente IC000005"});
    dialogs.clear();
    // A write-off takes no means of payment. The first two invoices are paid by now, so the first
    // row of the grid is IC000003.
    registrar(
        "KEL35", 1, [](PagosForm*) {}, [](QDialog*) {});
    EXPECT_EQ(dialogs.messageTexts(),
              std::vector<std::string>{"Movimiento Integrado satisfactoriamente IC000030"});

    std::map<std::string, std::vector<FilaDbf>> porComprobante;
    for (const FilaDbf& f : leer(carpeta.data() / "ICTRAKEL.DBF"))
        if (f.at("TIPO") == "CA") porComprobante[f.at("COMPROBA")].push_back(f);
    // operator[] makes an empty group for a voucher that was not stored, so this size check has to
    // stop the test before the rows are indexed.
    ASSERT_EQ(porComprobante["IC000005"].size(), 2u);
    EXPECT_EQ(porComprobante["IC000005"][0]["TIPO_COMP"], "IN");
    EXPECT_EQ(porComprobante["IC000005"][0]["CODIGO_BAN"], "110510");
    EXPECT_EQ(porComprobante["IC000005"][1]["CODIGO_BAN"], "110505");
    ASSERT_EQ(porComprobante["IC000030"].size(), 1u);
    EXPECT_EQ(porComprobante["IC000030"][0]["TIPO_COMP"], "NC");
    EXPECT_EQ(porComprobante["IC000030"][0]["COD_DE"], "5810PRESC");
    EXPECT_EQ(porComprobante["IC000030"][0]["NUMERO"], "IC000003");

    auto serie = leer(carpeta.data() / "ICCONSEC.DBF");
    ASSERT_EQ(serie.size(), 1u);
    // The payment moved numin from 5 to 6 and the write-off moved numnc from 30 to 31. numfc
    // started at IC000100 but ends one past the last invoice settled, IC000003.
    EXPECT_EQ(serie[0]["NUMIN"], "IC000006");
    EXPECT_EQ(serie[0]["NUMNC"], "IC000031");
    EXPECT_EQ(serie[0]["NUMFC"], "IC000004");

    const auto mes = leer(carpeta.data() / "TRACON06.DBF");
    EXPECT_EQ(mes.size(), 6u);  // two bank, two receivable; receivable and write-off
    cuadra(carpeta.data() / "TRACON06.DBF");
    // One bank row for the card and one for the cash; the write-off adds none.
    EXPECT_EQ(leer(carpeta.data() / "TRABAN06.DBF").size(), 2u);
    EXPECT_TRUE(carpeta.filas("ICTRACON").empty());
}

TEST_F(AplicacionE2E, ElProgramaQueFallaDejaLasFilasEnIntegracion) {
    // A damaged bank month file makes the stand-in refuse the run.
    std::ofstream(carpeta.data() / "TRABAN06.DBF", std::ios::trunc) << "no es una tabla";
    registrar("KEL34", 2, tarjetaYEfectivo, [](QDialog*) {});
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Stop);
    EXPECT_EQ(dialogs.messageTexts()[0].find("satisfactoriamente"), std::string::npos);
    size_t pagos = 0;
    for (const FilaDbf& f : leer(carpeta.data() / "ICTRAKEL.DBF"))
        pagos += f.at("COMPROBA") == "IC000005";
    // The payment stays stored although the accounting program failed. Its entries wait in
    // ICTRACON, and the month table has taken none of them.
    EXPECT_EQ(pagos, 2u);
    EXPECT_FALSE(carpeta.filas("ICTRACON").empty());
    EXPECT_TRUE(leer(carpeta.data() / "TRACON06.DBF").empty());
}
