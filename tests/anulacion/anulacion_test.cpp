// The burning of an invoice number: the numbers drawn at opening, the
// series questions, the question before burning, the row written, and a
// drawing by another workstation between opening and "Aceptar".
#include <gtest/gtest.h>

#include "billing/anulacion.h"
#include "billing/movements.h"
#include "billing/numbering.h"
#include "carpeta.h"
#include "test_support/fake_dialogs.h"

namespace anulacion_test {
namespace {

using billing::AnulacionFactura;
using test_support::FakeDialogs;

// Builds the screen under test with answers given in advance, so that no test waits for a user or
// depends on the clock.
class Anulacion : public Carpeta {
protected:
    std::unique_ptr<AnulacionFactura> pantalla() {
        auto a = std::make_unique<AnulacionFactura>(m_folder.path(), m_session, m_dialogs);
        // Replaces the clock, so the hour stored in the row can be compared exactly.
        a->setHora([] { return std::string("10:20:30"); });
        return a;
    }
    // Shared with the screens that pantalla makes. Answers are queued here before the call that
    // asks for them.
    FakeDialogs m_dialogs;
};

// The next number is the highest stored one plus 1, unless the series of the working year is above
// it, which is then used as it is after a question. Each case opens the screen, compares the two
// numbers and burns them.
TEST_F(Anulacion, NumbersDrawnAtOpeningAndBurnt) {
    struct Caso {
        const char* nombre;
        std::vector<Mov> movs;
        std::vector<std::array<const char*, 3>> series;  // periodo, numfc, numnc
        std::string pregunta;                            // empty: none asked
        bool si = true;
        // The invoice expected. A null pointer stands for an opening that the user gave up at the
        // question, so there is nothing to burn.
        const char* factura;  // nullptr: abandoned
        const char* comprobante;
    };
    // Holds the highest voucher, 140, and the highest invoice, 99, under a year long past. The
    // first case expects IC000141 and IC000100 from it, so neither year nor kind narrows the
    // search.
    const Mov viejo{"A001", "FC", "NC", "IC000140", "IC000099", fecha(2019, 3, 1), 2019};
    const Mov otro{"B0002", "CA", "IN", "IC000120", "IC000050", fecha(2026, 4, 1), 2026};
    const std::vector<Caso> casos = {
        {"highest of every year and kind", {viejo, otro}, {}, "", true, "IC000100", "IC000141"},
        {"series voucher above, invoice below",
         {viejo},
         {{"2026", "IC000010", "IC000300"}},
         "Se ha modificado la secuencia del número de comprobante\n"
         "Ahora la secuencia comenzara con: IC000300\n¿Desea continuar?",
         true,
         "IC000100",
         "IC000300"},
        {"series both above",
         {viejo},
         {{"2026", "IC000500", "IC000600"}},
         "Se han modificado las secuencias del número de factura y comprobante \n"
         "Ahora las secuencias comenzarán así: \n"
         "No. Factura : IC000500 y No. Comprobante :IC000600\n¿Desea continuar?",
         true,
         "IC000500",
         "IC000600"},
        {"series question answered No",
         {viejo},
         {{"2026", "IC000500", "IC000010"}},
         "Se ha modificado la secuencia del número de factura\n"
         "Ahora la secuencia comenzara con: IC000500\n¿Desea continuar?",
         false,
         nullptr,
         nullptr},
        {"no rows: the series as it is",
         {},
         {{"2026", "IC000007", "IC000009"}},
         "",
         true,
         "IC000007",
         "IC000009"},
        {"no rows and no series: start at IC000001",
         {},
         {{"2025", "IC000700", "IC000800"}},
         "No se han definido los numeros iniciales de los consecutivos\n"
         "¿Desea que se inicien automáticamente en IC000001?",
         true,
         "IC000001",
         "IC000001"},
        {"start at IC000001 answered No",
         {},
         {},
         "No se han definido los numeros iniciales de los consecutivos\n"
         "¿Desea que se inicien automáticamente en IC000001?",
         false,
         nullptr,
         nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Run again for each case, since the cases without rows need empty tables and googletest
        // calls it only once per test.
        SetUp();
        FakeDialogs dialogs;
        for (const Mov& m : c.movs) mov(m);
        for (const auto& s : c.series) serie(s[0], s[1], s[2]);
        // Queued before the screen opens because abrir is what asks it. A case without text
        // expects no question at all.
        if (!c.pregunta.empty()) dialogs.expectAsk(c.pregunta, c.si);
        AnulacionFactura a(m_folder.path(), m_session, dialogs);
        a.setHora([] { return std::string("10:20:30"); });
        const size_t antes = m_folder.rows("ICTRAKEL").size();
        ASSERT_EQ(a.abrir(), c.factura != nullptr);
        if (!c.factura) {
            // After a No at the question both tables must be as before, so no series may be
            // created ahead of the answer.
            EXPECT_EQ(m_folder.rows("ICTRAKEL").size(), antes);
            EXPECT_EQ(m_folder.rows("ICCONSEC").size(), c.series.size());
            continue;
        }
        EXPECT_EQ(a.factura(), c.factura);
        EXPECT_EQ(a.comprobante(), c.comprobante);
        dialogs.expectAsk(billing::anulacion::preguntaAnular(c.factura, c.comprobante), true);
        ASSERT_TRUE(a.aceptar());
        EXPECT_TRUE(dialogs.messages().empty()) << testing::PrintToString(dialogs.messageTexts());
        const auto filas = m_folder.rows("ICTRAKEL");
        ASSERT_EQ(filas.size(), antes + 1);
        const auto& r = filas.back();
        EXPECT_EQ(texto("ICTRAKEL", r, "apu_dir"), "ANULA");
        EXPECT_EQ(texto("ICTRAKEL", r, "numero"), c.factura);
        EXPECT_EQ(texto("ICTRAKEL", r, "comproba"), c.comprobante);
        // Series created on consent with the three first numbers, never advanced.
        const bool creada = c.pregunta.rfind("No se han definido", 0) == 0;
        EXPECT_EQ(m_folder.rows("ICCONSEC").size(), c.series.size() + (creada ? 1 : 0));
    }
}

// Besides the numbers, a burnt row has fixed texts, zero amounts and the working date both as
// issue and as due date.
TEST_F(Anulacion, RowCarriesTheDocumentedColumnsAndTheWorkingDate) {
    mov({"A001", "FC", "NC", "IC000140", "IC000099", fecha(2026, 3, 1), 2026});
    auto a = pantalla();
    ASSERT_TRUE(a->abrir());
    // Given without a text, the answer serves whatever question comes. The exact wording is
    // checked in the table of cases above.
    m_dialogs.expectAsk(true);
    ASSERT_TRUE(a->aceptar());
    const auto r = m_folder.rows("ICTRAKEL").back();
    auto campo = [&](const char* f) { return m_folder.field("ICTRAKEL", r, f); };
    const std::vector<std::pair<const char*, const char*>> textos = {
        {"apu_dir", "ANULA"},
        {"codcon", "ANULA"},
        {"tipo", "FC"},
        {"tipo_comp", "NC"},
        {"hora", "10:20:30"},
        {"cruzar", "S"},
        {"autm", "S"},
        {"impr", "N"},
        {"tipo_oper", "FC"},
        {"orden_mov", "1"},
        {"forma_pre", "D"},
        {"cta_natu", "I"},
        {"detalle", "Anulación Rerirezar o Zedadeze"},
        {"origen", "\x07"},
        {"codigo", ""}};
    for (const auto& [f, v] : textos) EXPECT_EQ(texto("ICTRAKEL", r, f), v) << f;
    EXPECT_EQ(campo("emision").date(), fecha(2026, 5, 14));
    EXPECT_EQ(campo("vence").date(), fecha(2026, 5, 14));
    EXPECT_TRUE(campo("monto").number().isZero());
    EXPECT_TRUE(campo("base_imp").number().isZero());
    EXPECT_EQ(campo("recorre").number(), expr::Decimal::fromInt(1));
    EXPECT_TRUE(campo("prdopago").number().isZero());
    // The question before burning defaults to No.
    ASSERT_EQ(m_dialogs.log().size(), 1u);
    EXPECT_TRUE(m_dialogs.log()[0].defaultNo);
}

TEST_F(Anulacion, BillingOfAnEarlierWorkingYearContinuesAfterTheBurntNumbers) {
    // The row is dated with the working date, not the machine's: billing of
    // the working year sees the burnt numbers and never hands them out again.
    fecharTrabajo(fecha(2024, 11, 2));
    mov({"A001", "FC", "NC", "IC000030", "IC000020", fecha(2024, 6, 1), 2024});
    auto a = pantalla();
    ASSERT_TRUE(a->abrir());
    m_dialogs.expectAsk(true);
    ASSERT_TRUE(a->aceptar());
    billing::Numerador n(m_folder.path(), m_session, m_dialogs);
    auto r = n.extraer(billing::SitioNumeracion::Facturacion);
    ASSERT_TRUE(r.isOk());
    // The rows end at invoice 20 and voucher 30. Burning takes 21 and 31, so billing must go on
    // with 22 and 32.
    EXPECT_EQ(r->numeros, (billing::NumerosDocumento{"IC000022", "IC000032"}));
}

// A No leaves the table empty and the screen open: cerrar stays false, so the user can still
// accept or leave.
TEST_F(Anulacion, NoOnTheQuestionWritesNothingAndKeepsTheScreen) {
    auto a = pantalla();
    // With no rows stored, the series numbers are taken as they are and opening asks nothing. It
    // must be there before abrir, which draws the numbers.
    serie("2026", "IC000004", "IC000005");
    ASSERT_TRUE(a->abrir());
    m_dialogs.expectAsk(false);
    EXPECT_FALSE(a->aceptar());
    EXPECT_FALSE(a->cerrar());
    EXPECT_TRUE(m_folder.rows("ICTRAKEL").empty());
}

// The numbers are only shown at opening, not reserved. Accepting has to look again, and if they
// are taken it writes nothing, says so and closes the screen.
TEST_F(Anulacion, NumbersTakenByAnotherWorkstationMeanwhileAreNotBurntTwice) {
    mov({"A001", "FC", "NC", "IC000140", "IC000099", fecha(2026, 3, 1), 2026});
    auto a = pantalla();
    ASSERT_TRUE(a->abrir());
    // Billing on another workstation stores the same invoice number.
    mov({"B0002", "FC", "NC", "IC000141", "IC000100", fecha(2026, 5, 14), 2026});
    m_dialogs.expectAsk(true);
    EXPECT_FALSE(a->aceptar());
    EXPECT_TRUE(a->cerrar());
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages()[0].icon, core::Icon::Stop);
    EXPECT_EQ(m_dialogs.messages()[0].text,
              billing::anulacion::numerosOcupados("IC000100", "IC000141"));
    // The two rows stored by the test itself. A third would be the same invoice burnt on top of
    // the billed one.
    EXPECT_EQ(m_folder.rows("ICTRAKEL").size(), 2u);
}

TEST_F(Anulacion, DeletedRowsDoNotCountAndAMissingTableIsAFault) {
    mov({"A001", "FC", "NC", "IC000140", "IC000099", fecha(2026, 3, 1), 2026});
    mov({"A001", "FC", "NC", "IC000900", "IC000900", fecha(2026, 3, 1), 2026});
    // Marks the second row, the one with 900, as deleted. If it still counted, the next invoice
    // would be IC000901 instead of IC000100.
    m_folder.remove("ICTRAKEL", 2);
    auto a = pantalla();
    ASSERT_TRUE(a->abrir());
    EXPECT_EQ(a->factura(), "IC000100");

    // Without the table there is no telling which numbers are used, so opening must fail with an
    // error instead of starting a new sequence.
    fs::remove(*storage::findFile(m_folder.path(), "ICTRAKEL"));
    // Separate dialogs, so the one message counted below comes from the second screen.
    FakeDialogs dialogs;
    AnulacionFactura b(m_folder.path(), m_session, dialogs);
    EXPECT_FALSE(b.abrir());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].title, "Error");
    EXPECT_NE(dialogs.messages()[0].text.find(billing::anulacion::kNoRealizada), std::string::npos);
}

}  // namespace
}  // namespace anulacion_test
