// General billing's logic: the candidates of a range, the numbers per
// establishment, the instalments that add up, and each establishment billed
// whole or not at all when a write fails or the process is killed.
#include <gtest/gtest.h>

#include <map>

#include "billing/facturacion_general.h"
#include "facturacion_env.h"
#include "storage/folder.h"
#include "storage/transaction.h"
#include "test_support/matar.h"

namespace facturacion_test {
namespace {

namespace tg = billing::textos_facturacion_general;

// Runs general billing directly on its logic class, without a screen, over four establishments
// built to differ in one respect each: a zero base, three instalments with two base rows, a plain
// case, and one with a movement already. SetUp writes the tables, correr performs one run and
// cargos reads the charges back as text. The first two tests check amounts, numbers and refusals.
// The last breaks runs at many write positions and uses enteroONada to check that no establishment
// is left half billed.
Fila base(const char* matricula, const char* totalbase, const char* anio = "2010") {
    return {{"matricula", std::string(matricula)},
            {"periodo", std::string(anio)},
            {"registro", std::string("01")},
            {"totalbase", D(totalbase)}};
}

class General : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<Fila> fechas;
        // Twelve dates are needed for a run; with eleven it is refused, as the second test shows.
        for (int m = 1; m <= 12; ++m)
            fechas.push_back({{"cuota", m}, {"vence", fechaDe(2011, m, 28)}});
        e.carpeta.crear("ICFCHVEN", fechas);
        e.carpeta.crear("ICMAE", {establecimiento("AA001", 1), establecimiento("AA002", 3),
                                  establecimiento("AA003", 1), establecimiento("AA004", 1)});
        // RORAZ is the stored total base; FORMU a fixed fee.
        std::vector<Fila> hoja = {{{"renglon", 1},
                                   {"actividad", std::string("  Impuesto ")},
                                   {"codcon", std::string("RORAZ")},
                                   {"cxcvac", std::string("1305")},
                                   {"genfac", true}},
                                  {{"renglon", 2},
                                   {"actividad", std::string("Formulario")},
                                   {"codcon", std::string("FORMU")},
                                   {"cxcvac", std::string("1306")},
                                   {"genfac", true}},
                                  {{"renglon", 3},
                                   {"actividad", std::string("Bomberos")},
                                   {"codcon", std::string("BOMBE")},
                                   {"genfac", false}}};
        // BOMBE has genfac false, so its rule's 999 must not turn up among the charges. The spaces
        // around "Impuesto" are there to be trimmed: detalle is expected without them.
        e.carpeta.crear("ICMLQPRV", hoja);
        e.carpeta.reglas("RORAZ", {{.porcentaje = "1"}});
        // The condition leaves AA001, whose total base is 0, without even the fixed fee.
        e.carpeta.reglas("FORMU", {{.valor = "10", .condicion = "XTOTALBASE > 0"}});
        e.carpeta.reglas("BOMBE", {{.valor = "999"}});
        e.carpeta.crear("ICCONCEP");
        // The series stands at 1 while the stored movement has numbers 5 and 7. The new numbers go
        // on from the movement: numero from IC000006, comproba from IC000008.
        e.carpeta.crear("ICCONSEC", {{{"periodo", std::string("2011")},
                                      {"numfc", std::string("IC000001")},
                                      {"numnc", std::string("IC000001")},
                                      {"numin", std::string("IC000001")}}});
        // AA002 has two base rows and only the first counts: it is billed on 100, not on 700 or
        // 800.
        e.carpeta.crear("ICLIQBAS", {base("AA001", "0"), base("AA002", "100"), base("AA002", "700"),
                                     base("AA003", "500"), base("AA004", "900")});
        // AA004 has a payment of the year: not billed again.
        e.carpeta.agregar("ICTRAKEL", {{"apu_dir", std::string("AA004")},
                                       {"prdopago", 2010},
                                       {"tipo", std::string("CA")},
                                       {"numero", std::string("IC000005")},
                                       {"comproba", std::string("IC000007")},
                                       {"monto", D("-1")}});
    }

    // (matricula, codcon, monto, numero) of every row but the payment.
    std::vector<std::string> cargos() {
        std::vector<std::string> out;
        // File order is kept, so comparing the result also fixes the order of establishments,
        // concepts and instalments.
        for (const auto& r : e.filas("ICTRAKEL")) {
            if (e.texto("ICTRAKEL", r, "tipo") == "CA") continue;
            out.push_back(e.texto("ICTRAKEL", r, "apu_dir") + " " +
                          e.texto("ICTRAKEL", r, "codcon") + " " +
                          e.numero("ICTRAKEL", r, "monto").toString() + " " +
                          e.texto("ICTRAKEL", r, "numero"));
        }
        return out;
    }

    // Each call builds a new FacturacionGeneral, so nothing but the folder and session carries
    // over between runs. An empty result covers a refused year; otherwise it is what aceptar
    // returns, the number of establishments billed.
    std::optional<int> correr(const char* desde = "", const char* hasta = "") {
        billing::FacturacionGeneral g(e.sesion, e.dialogos);
        if (!g.fijarAnio("2010")) return std::nullopt;
        g.fijarFechaProceso(fechaDe(2011, 1, 5));
        g.fijarRango(desde, hasta);
        return g.aceptar();
    }

    Entorno e;
};

TEST_F(General, EachCandidateOnceWithItsOwnNumbersAndInstalmentsThatAddUp) {
    auto n = correr("AA001", "AA004");
    ASSERT_TRUE(n.has_value());
    // Counts establishments that received charges, AA002 and AA003, not the eight rows written.
    EXPECT_EQ(*n, 2);
    // AA001 bills nothing but takes IC000006; AA002 bills once (its first
    // base row), in three instalments adding up; AA004 was billed already.
    EXPECT_EQ(cargos(),
              (std::vector<std::string>{"AA002 RORAZ 34 IC000007", "AA002 RORAZ 33 IC000007",
                                        "AA002 RORAZ 33 IC000007", "AA002 FORMU 10 IC000007",
                                        "AA002 FORMU 0 IC000007", "AA002 FORMU 0 IC000007",
                                        "AA003 RORAZ 500 IC000008", "AA003 FORMU 10 IC000008"}));
    auto kel = e.filas("ICTRAKEL");
    // Row 0 is the payment of AA004 from SetUp, so rows 1 and 2 are the first two RORAZ
    // instalments of AA002. Their 34 + 33 + 33 gives back 100, the odd unit going to the first.
    const auto& r = kel[1];
    // Emission is not the 5 January process date that correr sets.
    EXPECT_EQ(e.campo("ICTRAKEL", r, "emision").date(), fechaDe(2011, 6, 15));
    EXPECT_EQ(e.campo("ICTRAKEL", r, "vence").date(), fechaDe(2011, 1, 28));
    EXPECT_EQ(e.campo("ICTRAKEL", kel[2], "vence").date(), fechaDe(2011, 2, 28));
    // AA001 used up IC000008 although it billed nothing, which leaves IC000009 for AA002.
    EXPECT_EQ(e.texto("ICTRAKEL", r, "comproba"), "IC000009");
    EXPECT_EQ(e.texto("ICTRAKEL", r, "detalle"), "Impuesto");
    EXPECT_EQ(e.texto("ICTRAKEL", r, "codigo"), "1305");
    EXPECT_EQ(e.texto("ICTRAKEL", r, "tipo_comp"), "NC");
    // Nothing staged, the series not advanced, no closing message.
    EXPECT_TRUE(e.filas("ICTRACON").empty());
    EXPECT_EQ(e.texto("ICCONSEC", e.filas("ICCONSEC")[0], "numfc"), "IC000001");
    EXPECT_TRUE(e.dialogos.messages().empty());
}

TEST_F(General, TheRangeAndTheDueDatesDecideWhetherItRuns) {
    EXPECT_EQ(correr("AA003", ""), std::optional<int>(0));  // no "Hasta": nobody
    EXPECT_EQ(correr(), std::optional<int>(2));             // both empty: all
    // Emptying the movements makes establishments billable again, so the refusal below can only
    // come from the missing twelfth date.
    e.carpeta.crear("ICTRAKEL");
    std::vector<Fila> once;
    for (int m = 1; m <= 11; ++m) once.push_back({{"cuota", m}, {"vence", fechaDe(2011, m, 28)}});
    e.carpeta.crear("ICFCHVEN", once);
    // Clears earlier messages so that the count of one below belongs to the refusal alone.
    e.dialogos.clear();
    EXPECT_FALSE(correr().has_value());
    ASSERT_EQ(e.dialogos.messages().size(), 1u);
    EXPECT_EQ(e.dialogos.messages()[0].text, tg::kSinVencimientos);
    EXPECT_EQ(e.dialogos.messages()[0].title, tg::kTituloVencimientos);
    EXPECT_TRUE(e.filas("ICTRAKEL").empty());
    billing::FacturacionGeneral g(e.sesion, e.dialogos);
    EXPECT_FALSE(g.fijarAnio("2012"));
}

// After a failed write at any point, or a kill, every establishment has all
// of its rows or none.
void enteroONada(Entorno& e) {
    // Only establishments with at least one row enter the map, so an absent one passes without a
    // check.
    std::map<std::string, int> filas;
    for (const auto& r : e.filas("ICTRAKEL"))
        if (e.texto("ICTRAKEL", r, "tipo") != "CA") ++filas[e.texto("ICTRAKEL", r, "apu_dir")];
    for (const auto& [mat, n] : filas) {
        // AA002 has two concepts in three instalments, 6 rows; the others have two concepts in one
        // instalment, 2 rows.
        const int esperado = mat == "AA002" ? 6 : 2;
        EXPECT_EQ(n, esperado) << mat;
    }
}

TEST_F(General, AFailedWriteOrAKillLeavesEachEstablishmentWholeOrAbsent) {
    // Tries 14 positions: 1, 4, 7 and so on up to 40.
    for (int n = 1; n <= 40; n += 3) {
        SCOPED_TRACE(n);
        // Each round starts without movements; otherwise establishments billed in an earlier round
        // would be skipped and fewer writes exercised.
        e.carpeta.crear("ICTRAKEL");
        storage::failNthWriteForTesting(n);
        (void)correr();
        // Disarms the failure before the folder is used again, in case the run ended before
        // reaching write n.
        storage::failNthWriteForTesting(0);
        e.dialogos.clear();
        enteroONada(e);
    }
    // Killed at writes spread over a whole run, then rolled back by the
    // next user of the folder.
    e.carpeta.crear("ICTRAKEL");
    // Counts the writes of an undisturbed run from the same empty ICTRAKEL as the killed runs, so
    // that the chosen positions fall within them.
    const int escrituras = test_support::escriturasDe([&] { (void)correr(); });
    e.dialogos.clear();
    for (int n : test_support::posicionesDeMuerte(escrituras, 5)) {
        SCOPED_TRACE(n);
        e.carpeta.crear("ICTRAKEL");
        // Also proves that the kill took place; a run that finished normally would make the checks
        // below meaningless.
        ASSERT_TRUE(test_support::matadoEnEscritura(n, [&] { (void)correr(); }));
        // Opening the folder is what rolls the interrupted transaction back, so it has to come
        // before the rows are counted.
        ASSERT_TRUE(storage::DataFolder::open(e.carpeta.data()).isOk());
        enteroONada(e);
        EXPECT_EQ(test_support::etiquetasDesfasadas(e.carpeta.data()), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace facturacion_test
