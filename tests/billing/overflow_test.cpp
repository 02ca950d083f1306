// An amount too large for any number stops the evaluation with the rule's
// table, row and text, and writes nothing; the program never aborts.
#include <gtest/gtest.h>

#include "billing/evaluation.h"
#include "billing/penalties.h"
#include "carpeta.h"
#include "core/settings.h"
#include "test_support/fake_dialogs.h"

using billing_test::D;

namespace {

// Evaluates twice over one folder: first with a rule of fixed value 100, which fills the sheet,
// then with a base whose product cannot be held. The first run is needed so that TEMLQPRV has
// something to keep.
TEST(Desbordamiento, UnaBaseQueNoCabeDetieneLaEvaluacionSinEscribir) {
    test_support::TempDataFolder carpeta;
    core::Session s;
    test_support::FakeDialogs dialogs;
    billing_test::prepararSesion(s, billing_test::fechaDe(2011, 6, 15));
    core::settings::setLiqredondeo(s, 0);
    carpeta.table("ICMAE", {{{"matricula", std::string("AB123")}, {"cuotas", 1}}});
    carpeta.table("ICPARAME", {{{"sdmlv", D("20000")}}});
    carpeta.table("ICCONCEP");
    carpeta.table("ICTRAKEL");
    // A single concept keeps the sheet at one row, the one read back at the end.
    carpeta.table(
        "ICMLQPRV",
        {{{"renglon", 1}, {"actividad", std::string("Prueba")}, {"codcon", std::string("PRUEB")}}});
    billing_test::reglas(carpeta, "PRUEB", {{.valor = "100"}});
    billing::EvaluadorHoja e(carpeta.path(), s, dialogs, nullptr);
    ASSERT_TRUE(e.cargarEstablecimiento("AB123").isOk());
    ASSERT_TRUE(e.evaluarFacturacion("2010", D("1")).isOk());

    const std::string base = "99999999999999999999 * 99999999999999999999";
    // Each factor is just under 10^20, so the product is close to 10^40. The table has this one
    // rule, which is why the message must speak of fila 1 of ICPRUEB and quote the base as written
    // here.
    billing_test::reglas(carpeta, "PRUEB", {{.porcentaje = "1", .base = base}});
    // Cleared so that the single message counted below belongs to the second run. recargar comes
    // after the rules are rewritten and before they are evaluated again.
    dialogs.clear();
    e.recargar();
    EXPECT_FALSE(e.evaluarFacturacion("2010", D("1")).isOk());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const auto m = dialogs.messages()[0];
    EXPECT_EQ(m.icon, core::Icon::Stop);
    EXPECT_NE(m.text.find("ICPRUEB"), std::string::npos) << m.text;
    EXPECT_NE(m.text.find("fila 1"), std::string::npos) << m.text;
    EXPECT_NE(m.text.find(base), std::string::npos) << m.text;
    EXPECT_NE(m.text.find("Desbordamiento"), std::string::npos) << m.text;
    // The sheet keeps the last good evaluation.
    auto filas = carpeta.rows("TEMLQPRV");
    ASSERT_EQ(filas.size(), 1u);
    EXPECT_EQ(carpeta.field("TEMLQPRV", filas[0], "contribuye").number(), D("100"));
}

// Here the overflow comes back as an error value that the caller has to test, with no dialog
// involved. Amount and percentage are both just under 10^20, and sanmiPago gets the same large
// value as gross income.
TEST(Desbordamiento, UnaSancionQueNoCabeEsUnError) {
    billing::ArgumentosPenalidad a;
    a.monto = D("99999999999999999999");
    a.porcenta = D("99999999999999999999");
    a.mes = "1";
    a.fecha = billing_test::fechaDe(2012, 3, 10);
    auto general =
        billing::extempoFacturacionGeneral(a, 2011, billing_test::fechaDe(2011, 1, 1), 0);
    ASSERT_FALSE(general);
    EXPECT_NE(general.error().message.find("no cabe"), std::string::npos);
    auto pago = billing::sanmiPago(a, D("99999999999999999999"), D("20000"),
                                   billing_test::fechaDe(2011, 1, 1), 2011, 2011);
    EXPECT_FALSE(pago);
}

}  // namespace
