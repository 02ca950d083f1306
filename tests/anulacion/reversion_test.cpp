// The reversal of movements over small data folders, the accounting program
// recorded: the voucher list, the range, the payments question, the rows
// removed and the "ICREVER" runs, the month test and the messages.
#include <gtest/gtest.h>

#include "billing/accounting.h"
#include "billing/reversion.h"
#include "carpeta.h"
#include "core/lookups/voucher.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"

namespace anulacion_test {
namespace {

using billing::FilaReverso;
using billing::ProcesoReverso;
using billing::Reversion;
using test_support::FakeDialogs;
using test_support::RecordingProcessRunner;

// Starts each test with the accounting program file in place and the month file of May on line.
// Questions are answered from the queue in m_dialogs and runs are recorded by m_runner, so tests
// compare the rows left in ICTRAKEL, the recorded runs and the messages.
class Reversar : public Carpeta {
protected:
    void SetUp() override {
        Carpeta::SetUp();
        programa();
        mesEnLinea();
    }

    // Building the list also stores it in ICTRAIDR, which is why some callers discard the result.
    // Each row becomes one line, such as "NCIC000010 2026 FC IC000005 A001 TIENDA LA ECONOMICA". A
    // failed build is a test failure as well as an empty vector, so it cannot pass for an empty
    // list.
    std::vector<std::string> lista(ProcesoReverso p, const std::string& matricula) {
        auto l = billing::construirListaReversos(m_folder.path(), m_session, p, matricula);
        EXPECT_TRUE(l.isOk()) << l.status().message();
        std::vector<std::string> out;
        if (l.isOk())
            for (const FilaReverso& f : *l)
                out.push_back(f.tipo_comp + f.comproba + " " + std::to_string(f.prdopago) + " " +
                              f.tipo + " " + f.numero + " " + f.apu_dir + " " + f.nombre_est);
        return out;
    }

    // Builds the list and runs "Aceptar" over the range.
    Reversion::Fin reversar(ProcesoReverso p, const std::string& matricula,
                            const std::string& desde, const std::string& hasta) {
        (void)lista(p, matricula);
        // The establishment is not handed to Reversion: it reaches the reversal through the list
        // built just before, so the list has to come first.
        Reversion r(m_folder.path(), m_session, m_dialogs, m_runner);
        EXPECT_TRUE(r.abrir());
        r.setProceso(p);
        r.setComprobante(1, desde);
        r.setComprobante(2, hasta);
        return r.aceptar();
    }

    // One line per recorded run, program and arguments joined by spaces. A run that was not waited
    // for gets a suffix, so equality with rever() also proves that the reversal waited for the
    // program.
    std::vector<std::string> corridas() const {
        std::vector<std::string> out;
        for (const auto& c : m_runner.calls()) {
            std::string line = c.program.filename().string();
            for (const auto& a : c.args) line += " " + a;
            out.push_back(line + (c.wait ? "" : " (sin esperar)"));
        }
        return out;
    }
    // The run expected for one voucher: folder, month, voucher and issue date. Month and year are
    // fixed to May 2026, and `dia` needs two digits: "06" gives "06/05/2026".
    std::string rever(const char* voucher, const char* dia) const {
        return "FALMIR.EXE ICREVER " + m_folder.path().string() + " 05 " + voucher + " " + dia +
               "/05/2026";
    }

    FakeDialogs m_dialogs;
    RecordingProcessRunner m_runner;
};

TEST_F(Reversar, ListHoldsTheWorkingMonthsVouchersOfTheEstablishment) {
    mov({"A001", "FC", "NC", "IC000010", "IC000005", fecha(2026, 5, 2), 2026});
    mov({"A001", "FC", "NC", "IC000010", "IC000005", fecha(2026, 5, 2), 2026});   // same row twice
    mov({"A001", "FC", "NC", "IC000003", "IC000002", fecha(2026, 4, 30), 2026});  // April
    // Three rows of one payment that differ in year and invoice, so none is folded away. The year
    // sorts ahead of the invoice: IC000004 of 2025 is expected between the two IC000005 rows.
    mov({"A001", "CA", "IN", "IC000051", "IC000005", fecha(2026, 5, 9), 2024});
    mov({"A001", "CA", "IN", "IC000051", "IC000004", fecha(2026, 5, 9), 2025});
    mov({"A001", "CA", "IN", "IC000051", "IC000005", fecha(2026, 5, 9), 2026});
    mov({"B0002", "FC", "NC", "IC000011", "IC000006", fecha(2026, 5, 3), 2026});
    // Same month number but another year, so a test on the month alone would list it wrongly.
    mov({"A001", "FC", "NC", "IC000012", "IC000007", fecha(2025, 5, 3), 2025});  // a year ago

    // The four-character code the lookup wrote, trimmed, finds its rows.
    EXPECT_EQ(lista(ProcesoReverso::Liquidacion, "A001 "),
              (std::vector<std::string>{"NCIC000010 2026 FC IC000005 A001 TIENDA LA ECONOMICA"}));
    // A payment of three tax years is listed three times, in column order.
    EXPECT_EQ(lista(ProcesoReverso::Abono, "A001"),
              (std::vector<std::string>{"INIC000051 2024 CA IC000005 A001 TIENDA LA ECONOMICA",
                                        "INIC000051 2025 CA IC000004 A001 TIENDA LA ECONOMICA",
                                        "INIC000051 2026 CA IC000005 A001 TIENDA LA ECONOMICA"}));
    // An unknown code and an empty one both give a successful, empty list; in particular, empty
    // does not stand for all establishments.
    EXPECT_TRUE(lista(ProcesoReverso::Liquidacion, "ZZZZZ").empty());
    EXPECT_TRUE(lista(ProcesoReverso::Liquidacion, "").empty());
    // ICTRAIDR holds the last list built.
    EXPECT_TRUE(billing::leerListaReversos(m_folder.path())->empty());
    (void)lista(ProcesoReverso::Liquidacion, "B0002");
    // Exactly one row: a new list replaces the stored one instead of adding to it.
    ASSERT_EQ(billing::leerListaReversos(m_folder.path())->size(), 1u);
    EXPECT_EQ(billing::leerListaReversos(m_folder.path())->front().comproba, "IC000011");
}

TEST_F(Reversar, LookupWritesTheVoucherIntoTheBoxThatAsked) {
    mov({"A001", "FC", "NC", "IC000010", "IC000005", fecha(2026, 5, 2), 2026});
    mov({"A001", "FC", "NC", "IC000013", "IC000008", fecha(2026, 5, 6), 2026});
    core::lookups::Targets targets;
    // Stands in for the reversal screen: it hands out one slot per box, so the test can see which
    // of the two was written.
    struct Cajas : core::lookups::VoucherReceiver {
        core::lookups::ValueSlot desde, hasta;
        core::lookups::Slot* voucherBox(core::lookups::VoucherBox b) override {
            return b == core::lookups::VoucherBox::Desde ? &desde : &hasta;
        }
    } cajas;
    // The name has to equal what the key press leaves in F4DE, since the lookup finds its receiver
    // by it.
    targets.bindVoucherReceiver("REVERSOS1", &cajas);
    Reversion r(m_folder.path(), m_session, m_dialogs, m_runner);
    ASSERT_TRUE(r.abrir());
    billing::PesquisaReversos p(m_folder.path(), m_session, targets);

    // Records who asked, box 2 of the liquidation list, before the lookup is accepted; that is
    // what sends the voucher to `hasta` below.
    r.teclaEnComprobante(2);
    EXPECT_EQ(m_session.text("F4DE"), "REVERSOS1");
    ASSERT_TRUE(p.abrir("A001", r.proceso()).isOk());
    ASSERT_EQ(p.filas().size(), 2u);
    // Rows count from 0, so 1 is the second voucher, IC000013. It arrives with its type in front,
    // as NCIC000013.
    p.setActual(1);
    ASSERT_TRUE(p.aceptar());
    EXPECT_EQ(cajas.hasta.text(), "NCIC000013");
    EXPECT_EQ(cajas.desde.text(), "");

    // Under "Abono" the selector names the other list, which nobody serves here.
    r.setProceso(ProcesoReverso::Abono);
    // The selector now reads REVERSOS2, a name with no receiver bound, so accepting the lookup
    // reports false.
    r.teclaEnComprobante(1);
    EXPECT_EQ(m_session.text("F4DE"), "REVERSOS2");
    EXPECT_FALSE(p.aceptar());
}

TEST_F(Reversar, LiquidationWithPaymentsIsSkippedOnNoAndStopsTheRunOnYes) {
    mov({"A001", "FC", "NC", "IC000010", "IC000005", fecha(2026, 5, 2), 2026});
    // A second amount of the same voucher. The list has no amount column, so both rows fold into
    // one entry and the question names NCIC000010 once.
    mov({"A001", "FC", "NC", "IC000010", "IC000005", fecha(2026, 5, 2), 2026, "50"});
    // The payment is tied to the liquidation by invoice IC000005, not by voucher, and counts
    // although it was issued in March, outside the working month.
    mov({"A001", "CA", "IN", "IC000051", "IC000005", fecha(2026, 3, 9), 2026});  // pays IC000005
    mov({"A001", "FC", "NC", "IC000013", "IC000008", fecha(2026, 5, 6), 2026});
    const std::string pregunta =
        "Se reversarán los movimientos de los comprobantes NCIC000010, NCIC000013 del "
        "establecimiento A001.\n¿Desea continuar?";
    const std::string abonos =
        "Existen abonos a el establecimiento A001. Debe reversarlos primero \n";

    // Yes: nothing is removed, nothing started, no closing message.
    m_dialogs.expectAsk(pregunta, true);
    m_dialogs.expectAsk(abonos, true);
    EXPECT_EQ(reversar(ProcesoReverso::Liquidacion, "A001", "NCIC000010", "NCIC000013"),
              Reversion::Fin::Cerrar);
    // All four rows remain: Yes ends the whole run, so NCIC000013 stays too although it has no
    // payments.
    EXPECT_EQ(movimientos().size(), 4u);
    EXPECT_TRUE(m_runner.calls().empty());
    EXPECT_TRUE(m_dialogs.messages().empty());

    // No: the paid voucher stays, the next one goes and is handed over.
    m_dialogs.clear();
    m_dialogs.expectAsk(pregunta, true);
    m_dialogs.expectAsk(abonos, false);
    // Both answers end in Cerrar, so the rows and the recorded runs are what tell the two outcomes
    // apart.
    EXPECT_EQ(reversar(ProcesoReverso::Liquidacion, "A001", "NCIC000010", "NCIC000013"),
              Reversion::Fin::Cerrar);
    EXPECT_EQ(movimientos(), (std::vector<std::string>{"A001 FC NC IC000010 IC000005",
                                                       "A001 FC NC IC000010 IC000005",
                                                       "A001 CA IN IC000051 IC000005"}));
    EXPECT_EQ(corridas(), (std::vector<std::string>{rever("NCIC000013", "06")}));
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages()[0].text, "Movimientos reversados");
    EXPECT_EQ(m_dialogs.messages()[0].icon, core::Icon::None);
    EXPECT_EQ(m_dialogs.messages()[0].title, "Rerirezar o Zedadeze");
}

TEST_F(Reversar, PaymentOfThreeYearsGoesWholeAndTheNoteOfTheSameNumberStays) {
    // Each year pays its own invoice: 2024 gives IC000004, 2025 gives IC000005 and 2026 gives
    // IC000006.
    for (int anio : {2024, 2025, 2026})
        mov({"A001", "CA", "IN", "IC000051", "IC00000" + std::to_string(anio - 2020),
             fecha(2026, 5, 9), anio});
    // An AT row under the same IN voucher belongs to the payment and is removed with it.
    mov({"A001", "AT", "IN", "IC000051", "IC000006", fecha(2026, 5, 9), 2026});
    // Shares the number IC000051 but has type NC. A voucher is identified by type and number
    // together, so this row must survive.
    mov({"A001", "CA", "NC", "IC000051", "IC000006", fecha(2026, 5, 9), 2026});   // a prescription
    mov({"B0002", "CA", "IN", "IC000051", "IC000009", fecha(2026, 5, 9), 2026});  // another payer
    m_dialogs.expectAsk(true);
    EXPECT_EQ(reversar(ProcesoReverso::Abono, "A001", "INIC000051", "INIC000051"),
              Reversion::Fin::Cerrar);
    EXPECT_EQ(movimientos(), (std::vector<std::string>{"A001 CA NC IC000051 IC000006",
                                                       "B0002 CA IN IC000051 IC000009"}));
    // Four rows were removed but the program runs once, because the hand-over is per voucher and
    // not per row.
    EXPECT_EQ(corridas(), (std::vector<std::string>{rever("INIC000051", "09")}));
    EXPECT_EQ(m_dialogs.messageTexts(), (std::vector<std::string>{"Movimientos reversados"}));
}

TEST_F(Reversar, LiquidationTakesItsChargesAndAdvanceButNoOtherEstablishmentsRows) {
    mov({"A001", "FC", "NC", "IC000010", "IC000005", fecha(2026, 5, 2), 2026});
    mov({"A001", "AT", "NC", "IC000010", "IC000005", fecha(2026, 5, 2), 2026, "-30"});
    mov({"B0002", "FC", "NC", "IC000010", "IC000005", fecha(2026, 5, 2), 2026});
    // The same voucher number issued a year earlier: it must be kept, so removal has to look at
    // the issue date as well as the number.
    mov({"A001", "FC", "NC", "IC000010", "IC000005", fecha(2025, 5, 2), 2025});  // last year's
    m_dialogs.expectAsk(true);
    EXPECT_EQ(reversar(ProcesoReverso::Liquidacion, "A001", "NCIC000010", "NCIC000010"),
              Reversion::Fin::Cerrar);
    EXPECT_EQ(movimientos(), (std::vector<std::string>{"B0002 FC NC IC000010 IC000005",
                                                       "A001 FC NC IC000010 IC000005"}));
    EXPECT_EQ(corridas().size(), 1u);
}

TEST_F(Reversar, WhenNothingIsDoneTheClerkIsToldAndNoSuccessIsShown) {
    mov({"A001", "FC", "NC", "IC000010", "IC000005", fecha(2026, 5, 2), 2026});
    // The first three cases select no voucher and end in the out-of-range message. The last range,
    // 1 to 99, does contain voucher 10, so the question is reached and the No ends the attempt
    // without a message.
    struct Caso {
        const char* nombre;
        ProcesoReverso proceso;
        const char* desde;
        const char* hasta;
        bool pregunta;  // the question before removing is asked (and answered No)
    };
    const std::vector<Caso> casos = {
        {"both boxes empty", ProcesoReverso::Liquidacion, "", "", false},
        {"range outside the list", ProcesoReverso::Liquidacion, "NCIC000011", "NCIC000020", false},
        {"list of liquidations under Abono", ProcesoReverso::Abono, "NCIC000010", "NCIC000010",
         false},
        {"No to the question", ProcesoReverso::Liquidacion, "NCIC000001", "NCIC000099", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The dialogs are shared by all cases; without clearing, messages of an earlier case would
        // spoil the counts below.
        m_dialogs.clear();
        (void)lista(ProcesoReverso::Liquidacion, "A001");
        Reversion r(m_folder.path(), m_session, m_dialogs, m_runner);
        ASSERT_TRUE(r.abrir());
        r.setProceso(c.proceso);
        r.setComprobante(1, c.desde);
        r.setComprobante(2, c.hasta);
        if (c.pregunta) m_dialogs.expectAsk(false);
        // Seguir, unlike the Cerrar of a run that went ahead, is the result whenever nothing was
        // reversed here.
        EXPECT_EQ(r.aceptar(), Reversion::Fin::Seguir);
        EXPECT_EQ(movimientos().size(), 1u);
        EXPECT_TRUE(m_runner.calls().empty());
        if (c.pregunta) {
            EXPECT_TRUE(m_dialogs.messages().empty());
        } else {
            ASSERT_EQ(m_dialogs.messages().size(), 1u);
            EXPECT_EQ(m_dialogs.messages()[0].text, billing::reversion::kFueraDeRango);
            EXPECT_EQ(m_dialogs.messages()[0].icon, core::Icon::Stop);
        }
    }
}

TEST_F(Reversar, MonthTestAndProgramFollowTheWorkingYear) {
    // `borra` tells whether the rows must be gone afterwards and `corre` whether the program must
    // have been started; the earlier year is the case where they differ.
    struct Caso {
        const char* nombre;
        expr::Date trabajo;
        bool mesEnLinea;
        bool borra;
        bool corre;
        std::string mensaje;
    };
    const std::vector<Caso> casos = {
        {"current year, month on line", fecha(2026, 5, 14), true, true, true,
         "Movimientos reversados"},
        {"current year, month missing", fecha(2026, 5, 14), false, false, false,
         "Mes 05 inexistente o no está en línea."},
        {"earlier year: no test, no program", fecha(2025, 5, 14), false, true, false,
         "Movimientos reversados"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Sets the tables up again for each case: the second leaves its row in place, while the
        // third expects ICTRAKEL to end up empty. The base version is called because the fixture's
        // own would also create the month file.
        Carpeta::SetUp();
        programa();
        // The month file left by the fixture or by the previous case has to go, or the
        // missing-month case would find it.
        fs::remove(m_folder.path() / "TRACON05.DBF");
        if (c.mesEnLinea) mesEnLinea();
        // Has to follow SetUp, which puts the working date back to 14 May 2026. The clock stays in
        // 2026, which makes 2025 an earlier year.
        fecharTrabajo(c.trabajo);
        // Issued on the working date itself, so the voucher falls in the listed month in each
        // case.
        mov({"A001", "FC", "NC", "IC000010", "IC000005", c.trabajo, c.trabajo.year()});
        // Fresh fakes per case, used in place of the fixture's, so messages and runs are counted
        // from zero.
        FakeDialogs dialogs;
        RecordingProcessRunner runner;
        (void)lista(ProcesoReverso::Liquidacion, "A001");
        Reversion r(m_folder.path(), m_session, dialogs, runner);
        ASSERT_TRUE(r.abrir());
        r.setComprobante(1, "NCIC000010");
        r.setComprobante(2, "NCIC000010");
        dialogs.expectAsk(true);
        EXPECT_EQ(r.aceptar(), Reversion::Fin::Cerrar);
        EXPECT_EQ(movimientos().empty(), c.borra);
        EXPECT_EQ(runner.calls().size(), c.corre ? 1u : 0u);
        if (c.corre) {
            EXPECT_TRUE(runner.calls()[0].wait);
        }
        EXPECT_EQ(dialogs.messageTexts(), (std::vector<std::string>{c.mensaje}));
    }
}

TEST_F(Reversar, FailedAccountingRunStopsTheReversalWithAStopMessage) {
    mov({"A001", "FC", "NC", "IC000010", "IC000005", fecha(2026, 5, 2), 2026});
    mov({"A001", "FC", "NC", "IC000013", "IC000008", fecha(2026, 5, 6), 2026});
    // The text in this result must come back inside the Stop message.
    m_runner.setResult({true, 4, "El comprobante NCIC000010 no está en el mes 05."});
    m_dialogs.expectAsk(true);
    // The bounds need not be listed vouchers. Compared as text, "NC" sorts before "NCIC000010" and
    // "NCIC999999" after "NCIC000013", so both vouchers are in range.
    EXPECT_EQ(reversar(ProcesoReverso::Liquidacion, "A001", "NC", "NCIC999999"),
              Reversion::Fin::Cerrar);
    // The first voucher's rows are gone, the run stopped before the second.
    EXPECT_EQ(movimientos(), (std::vector<std::string>{"A001 FC NC IC000013 IC000008"}));
    // A single run, for the lower voucher: its rows are removed before the program is started, so
    // they are already gone when the failure comes back.
    EXPECT_EQ(corridas(), (std::vector<std::string>{rever("NCIC000010", "02")}));
    // One message in all, so the closing "Movimientos reversados" must not follow the failure.
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages()[0].icon, core::Icon::Stop);
    EXPECT_EQ(m_dialogs.messages()[0].text,
              billing::reversalFailedMessage("05", "NCIC000010",
                                             "El comprobante NCIC000010 no está en el mes 05."));
}

}  // namespace
}  // namespace anulacion_test
