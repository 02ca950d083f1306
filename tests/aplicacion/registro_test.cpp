// Applying and posting on the payments screen's logic, over the small data
// folder of the screen's tests: the voucher draw, the rows stored in
// ICTRAKEL, the staged entries, the series and the screen's reset.
#include <gtest/gtest.h>

#include <fstream>

#include "billing/accounting.h"
#include "core/settings.h"
#include "core/text.h"
#include "payments/abonos.h"
#include "payments/aplicacion.h"
#include "payments/consecutivo.h"
#include "payments/pagos.h"
#include "registro_env.h"
#include "storage/folder.h"
#include "test_support/fake_dialogs.h"
#include "test_support/matar.h"
#include "test_support/recording_process_runner.h"

using namespace payments;
using namespace registro_test;
using test_support::FakeDialogs;
using test_support::RecordingProcessRunner;
namespace fs = std::filesystem;
using expr::Decimal;

namespace {

// Works on the payment logic without a window: abrir() loads a debtor, aplicar() turns the marked
// rows into lines, and Abonos posts them. The runner records the calls and answers with the result
// a test sets. Some tests call SetUp() again to start over on fresh tables.
class RegistroTest : public ::testing::Test {
protected:
    void SetUp() override {
        raiz = prepararRegistro(carpeta, s);
        // The month table of accounting, with the layout of ICTRACON. Posting is refused when it
        // is missing, as FallasDelRegistro shows.
        carpeta.crear("TRACON06", {}, "ICTRACON");
    }

    // The payment date is set before the debtor is loaded, the same order as on the screen.
    // Ownership of the opened object passes to the caller.
    std::unique_ptr<Pagos> abrir(const char* modulo) {
        auto p = Pagos::abrir(s, dialogs, modulo);
        EXPECT_TRUE(p.isOk());
        EXPECT_TRUE((*p)->cambiarFecha(pago));
        EXPECT_TRUE((*p)->cargar("AB123"));
        return std::move(p.value());
    }

    // Pays AB123's first two rows (100,000 and 150,000) with card and cash
    // and returns the lines of the application.
    std::vector<LineaPago> aplicarPago(Pagos& p) {
        // Inside the fixture this name hides the free function payments::aplicarPago. Here the
        // whole path runs: mark, enter the means, apply.
        p.marcar(0);
        p.marcar(1);
        EXPECT_EQ(p.tarjeta("110510", "4444", D("50000")), Salida::Cerrar);
        EXPECT_EQ(p.efectivo("110505", D("200000")), Salida::Cerrar);
        return aplicar(p);
    }

    // Returns the lines, or an empty vector when the application is refused or never reached.
    std::vector<LineaPago> aplicar(Pagos& p) {
        std::vector<LineaPago> lineas;
        // The callback writes to a local variable by reference, so it is valid just for the
        // aceptar() call below, which runs it before returning.
        p.onAplicar = [&](Pagos& x) {
            Aplicacion a(s, dialogs);
            if (auto l = a.aplicar(x)) lineas = *l;
        };
        p.aceptar();
        return lineas;
    }

    std::vector<storage::Record> filasCon(const char* tabla, const char* campo,
                                          const std::string& valor) {
        std::vector<storage::Record> out;
        for (const auto& r : carpeta.filas(tabla)) {
            // Values that are not text are skipped, and stored text is trimmed first because
            // fixed-width fields are padded with blanks.
            expr::Value v = carpeta.campo(tabla, r, campo);
            if (v.isText() && core::text::trimmed(v.text()) == valor) out.push_back(r);
        }
        return out;
    }
    std::string texto(const char* tabla, const storage::Record& r, const char* campo) {
        return core::text::trimmed(carpeta.campo(tabla, r, campo).text());
    }
    // Adds the signed amounts, so debits and credits cancel out.
    Decimal suma(const char* tabla, const std::vector<storage::Record>& filas, const char* campo) {
        Decimal s;
        for (const auto& r : filas) s += carpeta.campo(tabla, r, campo).number();
        return s;
    }

    Carpeta carpeta;
    core::Session s;
    FakeDialogs dialogs;
    RecordingProcessRunner runner;
    fs::path raiz;
};

}  // namespace

TEST_F(RegistroTest, PagoConTarjetaYEfectivoSeRegistraYSeEntrega) {
    auto p = abrir("KEL34");
    auto lineas = aplicarPago(*p);
    ASSERT_EQ(lineas.size(), 2u);
    EXPECT_EQ(lineas[0].tipo_ban, "TJ");
    EXPECT_EQ(lineas[1].tipo_ban, "FE");
    // ICRECIBO (held by the screen) holds the summary: one row for 2010.
    std::vector<std::vector<expr::Value>> recibo;
    // Read by position, so a change in the column order of ICRECIBO has to be followed here.
    for (storage::Cursor c = p->recibo()->scan(); c.valid(); (void)c.next())
        recibo.push_back({c.get(0), c.get(1), c.get(10)});
    ASSERT_EQ(recibo.size(), 1u);
    EXPECT_EQ(recibo[0][0].number().toString(0), "2010");
    EXPECT_EQ(recibo[0][1].number().toString(0), "250000");
    EXPECT_EQ(recibo[0][2].number().toString(0), "250000");

    Abonos abonos(s, dialogs, runner, *p, lineas);
    EXPECT_EQ(abonos.factura(), "Factura número:     IC000001   ");
    EXPECT_EQ(abonos.comprobante(), "Comprobante número:     IC000005   ");
    ASSERT_EQ(abonos.resumen().size(), 1u);
    // Drops what earlier steps may have reported, so that the comparison below sees the posting's
    // own messages.
    dialogs.clear();
    EXPECT_EQ(abonos.aceptar(), Desenlace::Registrado);
    EXPECT_EQ(dialogs.messageTexts(),
              std::vector<std::string>{"Movimiento Integrado satisfactoriamente IC000005"});

    auto rows = filasCon("ICTRAKEL", "comproba", "IC000005");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(texto("ICTRAKEL", rows[0], "tipo"), "CA");
    EXPECT_EQ(texto("ICTRAKEL", rows[0], "tipo_comp"), "IN");
    // Each paid invoice keeps its own row under the shared voucher. Payments are stored as
    // credits, hence -100000 - 150000 = -250000.
    EXPECT_EQ(texto("ICTRAKEL", rows[0], "numero"), "IC000001");
    EXPECT_EQ(texto("ICTRAKEL", rows[1], "numero"), "IC000002");
    EXPECT_EQ(suma("ICTRAKEL", rows, "monto").toString(0), "-250000");

    // Both means belong to one voucher, so the accounting program is started once, for month 06.
    ASSERT_EQ(runner.calls().size(), 1u);
    EXPECT_EQ(runner.calls()[0].args[0], "ICINTRACON");
    EXPECT_EQ(runner.calls()[0].args[2], "06");
    EXPECT_TRUE(carpeta.filas("ICTRACON").empty());  // handed over and emptied

    auto con = carpeta.filas("ICCONSEC");
    // A payment uses up numin, which goes from 5 to 6, and leaves numnc alone.
    EXPECT_EQ(texto("ICCONSEC", con[0], "numin"), "IC000006");
    EXPECT_EQ(texto("ICCONSEC", con[0], "numnc"), "IC000030");
    EXPECT_EQ(texto("ICCONSEC", con[0], "numfc"), "IC000003");  // after the paid invoice
    EXPECT_TRUE(p->matricula().empty());
    EXPECT_TRUE(p->deudas().empty());
    EXPECT_TRUE(p->filasMarcadas().empty());

    // The same voucher again (a second workstation's stale dialog) is refused.
    Abonos otra(s, dialogs, runner, *p, lineas);
    dialogs.clear();
    // The lines still carry IC000005 while the series has moved on to IC000006, so the posting is
    // refused and nothing is stored twice.
    EXPECT_EQ(otra.aceptar(), Desenlace::Cerrar);
    ASSERT_EQ(dialogs.messageTexts().size(), 1u);
    EXPECT_EQ(dialogs.messageTexts()[0].rfind(textos_abonos::kComprobanteCambio, 0), 0u);
    EXPECT_EQ(filasCon("ICTRAKEL", "comproba", "IC000005").size(), 2u);
}

TEST_F(RegistroTest, FallasDelRegistro) {
    // The two failures fall on either side of the storing step. A missing month table is found
    // before anything is written and the user can go on; a failing program is noticed once the
    // payment is stored, so the posting counts as done and the entries stay staged.
    struct Caso {
        const char* nombre;
        bool mesEnLinea;
        core::ProcessResult programa;
        Desenlace desenlace;
        size_t filasGuardadas;
        bool quedanEnIntegracion;
    } casos[] = {
        {"month not on line", false, {true, 0, {}}, Desenlace::Sigue, 0, false},
        {"failing accounting program", true, {true, 3, {}}, Desenlace::Registrado, 2, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Rebuilds the folder, as the table removed or the rows stored by one case would upset the
        // next.
        SetUp();
        // Has to follow SetUp(), which creates the table again.
        if (!c.mesEnLinea) fs::remove(carpeta.data() / "TRACON06.DBF");
        runner.setResult(c.programa);
        auto p = abrir("KEL34");
        auto lineas = aplicarPago(*p);
        Abonos abonos(s, dialogs, runner, *p, lineas);
        dialogs.clear();
        EXPECT_EQ(abonos.aceptar(), c.desenlace);
        // A failure gives one message and no success text beside it.
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Stop);
        if (!c.mesEnLinea) {
            EXPECT_EQ(dialogs.messageTexts()[0], "Mes 06 inexistente o no está en línea.");
        }
        EXPECT_EQ(filasCon("ICTRAKEL", "comproba", "IC000005").size(), c.filasGuardadas);
        EXPECT_EQ(carpeta.filas("ICTRACON").empty(), !c.quedanEnIntegracion);
        // Once stored, the screen starts over; a refused posting keeps it.
        EXPECT_EQ(p->matricula().empty(), c.filasGuardadas > 0);
    }
}

TEST_F(RegistroTest, UnaMuerteDentroDelRegistroDejaTodoONada) {
    // AB123's first row paid in cash; `registrar` posts it.
    auto pagar = [&](const std::function<void(Abonos&)>& registrar) {
        // A separate set of dialogs for each run, so messages from the repeated runs do not pile
        // up in the fixture's own.
        FakeDialogs callados;
        auto p = Pagos::abrir(s, callados, "KEL34");
        ASSERT_TRUE(p && (*p)->cambiarFecha(pago) && (*p)->cargar("AB123"));
        (*p)->marcar(0);
        (void)(*p)->efectivo("110505", D("100000"));
        // Applied directly instead of through aceptar() and its callback, since the kill runs need
        // nothing but the lines.
        Aplicacion a(s, callados);
        auto lineas = a.aplicar(**p);
        ASSERT_TRUE(lineas);
        Abonos abonos(s, callados, runner, **p, *lineas);
        // Passed in as a function so that the caller can wrap the posting alone, as the count of
        // writes below does.
        registrar(abonos);
    };
    int escrituras = 0;
    // A first complete run counts the writes of a posting; the count is then used to choose where
    // to kill it.
    pagar([&](Abonos& a) { escrituras = test_support::escriturasDe([&] { (void)a.aceptar(); }); });
    // With too few writes the chosen positions would not say much about a kill in the middle of a
    // posting.
    ASSERT_GT(escrituras, 3);
    // Whatever the moment of the kill, once the next user of the folder has
    // rolled back, the folder holds the whole posting or none of it.
    bool entero = false, nada = false;
    auto comprobar = [&] {
        ASSERT_TRUE(storage::DataFolder::open(carpeta.data()).isOk());
        EXPECT_EQ(test_support::etiquetasDesfasadas(carpeta.data()), std::vector<std::string>{});
        // One invoice is paid, so a complete posting has exactly one row. Any other count than 0
        // or 1 means a partial or repeated posting.
        const size_t filas = filasCon("ICTRAKEL", "comproba", "IC000005").size();
        EXPECT_TRUE(filas == 0 || filas == 1) << filas;
        (filas ? entero : nada) = true;
        auto con = carpeta.filas("ICCONSEC");
        // The series has to agree with the stored rows. A row with numin still at IC000005 would
        // let the next payment take the same voucher again.
        EXPECT_EQ(texto("ICCONSEC", con[0], "numin"), filas ? "IC000006" : "IC000005");
        // Checked just when nothing was stored: after a complete posting, entries may still be
        // waiting here if the kill came before the hand-over finished.
        if (filas == 0) {
            EXPECT_TRUE(carpeta.filas("ICTRACON").empty());
        }
    };
    auto registrar = [&] { pagar([&](Abonos& a) { (void)a.aceptar(); }); };
    for (int n : test_support::posicionesDeMuerte(escrituras, 5)) {
        SCOPED_TRACE(n);
        // The previous run may have left a finished posting behind, so each kill starts from a new
        // folder.
        SetUp();
        ASSERT_TRUE(test_support::matadoEnEscritura(n, registrar));
        comprobar();
    }
    // Kills during the confirmation itself, which the positions among the writes do not aim at.
    for (int paso : {1, 2}) {
        SCOPED_TRACE(paso);
        SetUp();
        ASSERT_TRUE(test_support::matadoEnConfirmacion(paso, registrar));
        comprobar();
    }
    // Both outcomes must have turned up. Otherwise the loop could pass with kills that all fell
    // before, or all after, the point where the posting becomes final.
    EXPECT_TRUE(nada);
    EXPECT_TRUE(entero);
}

TEST_F(RegistroTest, PrescripcionEntregaCarteraYBajaYAvanzaNotas) {
    auto p = abrir("KEL35");
    p->marcar(0);
    // No note stored in the year: the series' numnc, without a question.
    auto lineas = aplicar(*p);
    ASSERT_EQ(lineas.size(), 1u);
    // The voucher is taken from numnc as it stands, because write-offs are numbered in the series
    // of notes.
    EXPECT_EQ(lineas[0].comproba, "IC000030");
    EXPECT_EQ(lineas[0].cod_de, "5810PRESC");
    Abonos abonos(s, dialogs, runner, *p, lineas);
    // The hand-over is stopped to look at the staged rows.
    runner.setResult({true, 1, {}});
    dialogs.clear();
    EXPECT_EQ(abonos.aceptar(), Desenlace::Registrado);
    auto staged = filasCon("ICTRACON", "comproba", "IC000030");
    // No money comes in, so there is no bank entry; the two rows cancel out to zero.
    ASSERT_EQ(staged.size(), 2u);  // receivable and write-off only
    EXPECT_EQ(texto("ICTRACON", staged[0], "tipo_comp"), "NC");
    EXPECT_EQ(suma("ICTRACON", staged, "monto").toString(0), "0");
    // A write-off stages no budget rows.
    EXPECT_TRUE(carpeta.filas("ICTRAPRE").empty());
    auto con = carpeta.filas("ICCONSEC");
    // The note series moves on although the accounting program failed, since the posting itself
    // was stored. The payment series does not move.
    EXPECT_EQ(texto("ICCONSEC", con[0], "numnc"), "IC000031");
    EXPECT_EQ(texto("ICCONSEC", con[0], "numin"), "IC000005");
}

TEST_F(RegistroTest, SinSerieElPrimerPagoGuardaIC000002) {
    // Replaces the table with an empty one, so there is no series to draw from.
    carpeta.crear("ICCONSEC");
    auto p = abrir("KEL34");
    // Prepared before applying, because the question comes up when the voucher is drawn. Answering
    // yes starts the series at IC000001.
    dialogs.expectAsk(
        "No se han definido los numeros iniciales de los consecutivos\n"
        "¿Desea que se inicien automáticamente en IC000001?",
        true);
    p->marcar(0);
    ASSERT_EQ(p->efectivo("110505", D("100000")), Salida::Cerrar);
    auto lineas = aplicar(*p);
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_EQ(lineas[0].comproba, "IC000001");
    Abonos abonos(s, dialogs, runner, *p, lineas);
    EXPECT_EQ(abonos.aceptar(), Desenlace::Registrado);
    auto con = carpeta.filas("ICCONSEC");
    ASSERT_EQ(con.size(), 1u);
    // IC000001 was used by this payment, so the row created for the series already holds the next
    // number. numfc follows the paid invoice, IC000001, in the same way.
    EXPECT_EQ(texto("ICCONSEC", con[0], "numin"), "IC000002");
    EXPECT_EQ(texto("ICCONSEC", con[0], "numfc"), "IC000002");
}

TEST_F(RegistroTest, SorteoDeNotas) {
    // A stored note of the working date's year drives the candidate.
    auto nota = [](const char* comproba) {
        // Dated in January 2011, so that it belongs to the working year and IC000041 counts as its
        // last note.
        Fila f = movimiento("CD456", "IC000009", "0", fechaDe(2011, 1, 31), fechaDe(2011, 1, 5));
        f.push_back({"comproba", std::string(comproba)});
        f.push_back({"tipo_comp", std::string("NC")});
        return f;
    };
    carpeta.agregar("ICTRAKEL", nota("IC000041"));
    struct Caso {
        const char* numnc;
        bool pregunta;
        bool si;
        std::optional<std::string> voucher;
    } casos[] = {
        {"IC000030", false, false, "IC000042"},
        {"IC000042", true, true, "IC000042"},
        {"IC000050", true, false, std::nullopt},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.numnc);
        // The series is replaced for each case, while the stored note stays.
        carpeta.crear("ICCONSEC", {serie("IC000100", c.numnc, "IC000005")});
        if (c.pregunta)
            dialogs.expectAsk(std::string(kSecuenciaModificada) + c.numnc + "\n¿Desea continuar?",
                              c.si);
        Consecutivo k(carpeta.data(), s, dialogs);
        auto v = k.extraer(ModoPagos::Prescripcion);
        // Declining is not an error: the result is valid and holds no voucher.
        ASSERT_TRUE(v.isOk());
        EXPECT_EQ(*v, c.voucher);
        // Shows that a prepared question was really asked.
        EXPECT_EQ(dialogs.pending(), 0u);
    }
    // A payment takes numin as it stands.
    Consecutivo k(carpeta.data(), s, dialogs);
    // The stored note has no bearing on payments, which are numbered from their own series.
    EXPECT_EQ(*k.extraer(ModoPagos::Pagos), std::optional<std::string>("IC000005"));
}

TEST(FilasPorFactura, CadaFacturaSuCapitalYElRestoEnProporcion) {
    LineaPago l;
    l.numero = "IC000001";
    l.codcon = "RORAZ";
    l.prdopago = 2010;
    l.vence = fechaDe(2010, 4, 30);
    // Lists the other invoices covered by the line, with their amounts. The line's own invoice is
    // not among them; its share is 100000 - 20000 - 30000 = 50000.
    l.variasCuo = "[IC000002,     20000][IC000003,     30000]";
    l.monto = D("-100000");
    l.interes = D("1000");
    l.neto = D("101000");
    l.monto_ban = D("101000");
    CapitalAbierto abierto;
    // The open capital is looked up by invoice, concept, year and due date, the last as a day
    // number. All four have to match the line.
    const int dias = static_cast<int>(l.vence.days());
    abierto[{"IC000001", "RORAZ", 2010, dias}] = D("50000");
    abierto[{"IC000002", "RORAZ", 2010, dias}] = D("20000");
    abierto[{"IC000003", "RORAZ", 2010, dias}] = D("30000");
    auto filas = filasPorFactura(l, abierto);
    ASSERT_EQ(filas.size(), 3u);
    const char* numeros[] = {"IC000001", "IC000002", "IC000003"};
    const char* montos[] = {"-50000.00", "-20000.00", "-30000.00"};
    // The interest of 1000 follows the capital shares of 50, 20 and 30 per cent. The nets must
    // still add up to the 101000 of the line.
    const char* intereses[] = {"500.00", "200.00", "300.00"};
    Decimal neto;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(filas[i].numero, numeros[i]);
        EXPECT_EQ(filas[i].monto.toString(2), montos[i]);
        EXPECT_EQ(filas[i].interes.toString(2), intereses[i]);
        neto += filas[i].neto;
    }
    EXPECT_EQ(neto.toString(2), "101000.00");
    // A part payment fills the invoices in order.
    l.monto = D("-60000");
    // 60000 fills the first invoice with 50000 and leaves 10000 for the second. The third gets
    // nothing but still has its row.
    filas = filasPorFactura(l, abierto);
    EXPECT_EQ(filas[0].monto.toString(0), "-50000");
    EXPECT_EQ(filas[1].monto.toString(0), "-10000");
    EXPECT_EQ(filas[2].monto.toString(0), "0");
}

// The 50 raises DEBITOS from 100 to 150, and the -30 is added to CREDITOS with its sign. A call
// with XYZ succeeds and changes neither.
TEST(Actsaldodaa, SumaDebitosOCreditosDeLaCuenta) {
    Carpeta carpeta;
    carpeta.table(
        "SALDOS",
        storage::Layout{{"CODIGO", 'C', 20, 0}, {"DEBITOS", 'N', 17, 2}, {"CREDITOS", 'N', 17, 2}},
        {{{"CODIGO", std::string("110505")}, {"DEBITOS", D("100")}}});
    ASSERT_TRUE(actsaldodaa(carpeta.data(), "SALDOS", "CON", "110505", D("50")).isOk());
    ASSERT_TRUE(actsaldodaa(carpeta.data(), "SALDOS", "BAN", "110505", D("-30")).isOk());
    ASSERT_TRUE(actsaldodaa(carpeta.data(), "SALDOS", "XYZ", "110505", D("999")).isOk());
    auto filas = carpeta.filas("SALDOS");
    EXPECT_EQ(carpeta.campo("SALDOS", filas[0], "DEBITOS").number().toString(0), "150");
    EXPECT_EQ(carpeta.campo("SALDOS", filas[0], "CREDITOS").number().toString(0), "-30");
    // A table name that leads out of the data folder is refused.
    EXPECT_FALSE(actsaldodaa(carpeta.data(), "../SALDOS", "CON", "110505", D("1")).isOk());
}
