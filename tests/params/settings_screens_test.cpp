// The six settings sub-screens: what each stores in ICPARAME and which
// process-wide setting it sets, and when.
#include <gtest/gtest.h>

#include "catalog/parameter_texts.h"
#include "catalog/settings_row.h"
#include "catalog/settings_screens.h"
#include "params_env.h"

using catalog::textos::kPorcentajeAnoInvalido;
using expr::Decimal;
using params_test::Env;

namespace {

// Takes valid number texts only, since the parse result is dereferenced unchecked. Parsing text
// keeps values such as 12.5 exact.
Decimal dec(const char* s) {
    return *Decimal::parse(s);
}

// Writes straight to the ICPARAME row and leaves the session alone, so a test can make the two
// differ. A failed ASSERT ends this helper, not the test that called it.
void guardar(Env& env, const catalog::FieldValues& v) {
    ASSERT_TRUE(catalog::writeSettings(env.data(), v).isOk());
}

}  // namespace

TEST(Redondeo, StoredDigitsShowTheirChoiceAndAceptarStoresRowAndSession) {
    Env env;
    // The template's row holds 0 and 0: both show "Al peso".
    catalog::Redondeo r(env.ctx);
    ASSERT_TRUE(r.open());
    EXPECT_EQ(r.general(), 0);
    EXPECT_EQ(r.liquidacion(), 0);

    // valorRedondeo turns the text of a choice into the stored digits, a negative power of ten: "A
    // miles" is -3 and "A cien" is -2.
    r.setLiquidacion(catalog::valorRedondeo("A miles"));
    r.setGeneral(catalog::valorRedondeo("A cien"));
    ASSERT_TRUE(r.aceptar());
    EXPECT_EQ(env.entero("ICPARAME", "redlqdar"), -3);
    EXPECT_EQ(env.entero("ICPARAME", "redgnral"), -2);
    EXPECT_EQ(env.session.integer("g_liqredondeo"), -3);
    EXPECT_EQ(env.session.integer("g_redondeo"), -2);

    // A stored value that is no choice shows none; empty choices store 0
    // for the general rounding and -3 for the liquidation's.
    guardar(env, {{"redgnral", 5}, {"redlqdar", -1}});
    catalog::Redondeo again(env.ctx);
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.general(), std::nullopt);
    EXPECT_EQ(again.liquidacion(), -1);
    // Clearing this choice by hand and loading an unknown value both leave it empty, and aceptar
    // then fills in the default of each box.
    again.setLiquidacion(std::nullopt);
    ASSERT_TRUE(again.aceptar());
    EXPECT_EQ(env.entero("ICPARAME", "redgnral"), 0);
    EXPECT_EQ(env.entero("ICPARAME", "redlqdar"), -3);
    EXPECT_EQ(env.session.integer("g_redondeo"), 0);
    EXPECT_TRUE(env.dialogs.log().empty());
}

TEST(CalculoDias, InterestChoiceIsSetAtOnceAndTheBaseDateOnAceptar) {
    Env env;
    guardar(env, {{"fechaliq", 0}, {"liqinteres", 1}});
    // The session starts at 1 while the row's fechaliq is 0, so the checks below can tell which of
    // the two a value came from.
    env.session.set("g_fechaliq", 1);
    env.session.set("g_liqinteres", 1);
    catalog::CalculoDias d(env.ctx);
    ASSERT_TRUE(d.open());
    EXPECT_EQ(d.fechaliq(), 0);  // neither option shown

    ASSERT_TRUE(d.setFechaliq(2));
    ASSERT_TRUE(d.setLiqinteres(2));
    // Bound to the row: both stored; the interest setting at once, the
    // base date's setting only on "Aceptar" (Escape would leave it so).
    EXPECT_EQ(env.entero("ICPARAME", "fechaliq"), 2);
    EXPECT_EQ(env.entero("ICPARAME", "liqinteres"), 2);
    EXPECT_EQ(env.session.integer("g_liqinteres"), 2);
    // Still the value set at the start, although the row already holds 2.
    EXPECT_EQ(env.session.integer("g_fechaliq"), 1);

    ASSERT_TRUE(d.aceptar());
    // Only now do row and session agree on the base date.
    EXPECT_EQ(env.session.integer("g_fechaliq"), 2);
    EXPECT_EQ(env.session.integer("g_liqinteres"), 2);
}

TEST(Extemporaneidad, ShowsTheSessionNotTheRowAndStoresAllThree) {
    Env env;
    // Row and session get different values here, 3 against 10 and 1 against 2, so what open
    // returns shows its source.
    guardar(env, {{"por_extemp", dec("3")}, {"liq_extemp", 1}});
    env.session.set("g_fec_extemp", params_test::fecha(2025, 1, 1));
    env.session.set("g_forma_extemp", 2);
    env.session.set("g_por_extemp", dec("10"));
    catalog::Extemporaneidad x(env.ctx);
    auto v = x.open();
    EXPECT_EQ(v.fecha, params_test::fecha(2025, 1, 1));
    EXPECT_EQ(v.forma, 2);
    EXPECT_EQ(v.porcentaje, dec("10"));

    v.fecha = params_test::fecha(2026, 3, 31);
    v.porcentaje = dec("12.5");
    ASSERT_TRUE(x.aceptar(v));
    EXPECT_EQ(env.campo("ICPARAME", "fec_extemp"), expr::Value(params_test::fecha(2026, 3, 31)));
    // The form was not edited. The row goes from 1 to 2 because aceptar writes the session value
    // that was shown back over it.
    EXPECT_EQ(env.entero("ICPARAME", "liq_extemp"), 2);
    EXPECT_EQ(env.campo("ICPARAME", "por_extemp"), expr::Value(dec("12.5")));
    EXPECT_EQ(env.session.date("g_fec_extemp"), params_test::fecha(2026, 3, 31));
    EXPECT_EQ(env.session.number("g_por_extemp"), dec("12.5"));

    // A percentage the field cannot hold is refused and nothing is stored.
    v.porcentaje = dec("1000");
    EXPECT_FALSE(x.aceptar(v));
    EXPECT_EQ(env.ultimo(), "El valor debe estar entre 0 y 999,99");
    EXPECT_EQ(env.session.number("g_por_extemp"), dec("12.5"));
}

TEST(Descuentos, OpeningSetsTheYearSettingUnlessDiscountsAreRefused) {
    Env env;
    guardar(env, {{"autodesc", 1}, {"porcenta", dec("50")}, {"anodscto", 2020}});
    catalog::Descuentos a(env.ctx);
    ASSERT_TRUE(a.open());
    EXPECT_TRUE(a.cajasHabilitadas());
    // Opening is enough to set this: no box was touched and aceptar was not called.
    EXPECT_EQ(env.session.integer("G_AÑODESCUENTO"), 2020);

    // 2019 differs from the year already in the session, so the last check can show that opening
    // did not copy it.
    guardar(env, {{"autodesc", 2}, {"anodscto", 2019}});
    catalog::Descuentos b(env.ctx);
    ASSERT_TRUE(b.open());
    EXPECT_FALSE(b.cajasHabilitadas());
    EXPECT_EQ(env.session.integer("G_AÑODESCUENTO"), 2020);
}

TEST(Descuentos, AceptarRefusesBadPercentOrYearAndPutsThePreviousValuesBack) {
    struct Case {
        const char* name;
        int autoriza;
        const char* porcentaje;
        int ano;
        bool refused;
        int autodesc, anodscto;  // stored afterwards
        const char* porcenta;
    };
    // The cases sit on the limits: 0 and 101 are refused while 100 passes, and 2027 is refused
    // while 2026, the working year of Env, passes. Year 0 is accepted only together with "No",
    // which stores zeros.
    const Case cases[] = {
        {"percent 0", 1, "0", 2026, true, 1, 2020, "40"},
        {"percent 101", 1, "101", 2026, true, 1, 2020, "40"},
        {"year after the working year", 1, "50", 2027, true, 1, 2020, "40"},
        {"year 0", 1, "50", 0, true, 1, 2020, "40"},
        {"100 and the working year", 1, "100", 2026, false, 1, 2026, "100"},
        {"No stores 2, 0 and 0", 2, "0", 0, false, 2, 0, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Env for each case, because an accepted one changes the row that the next would
        // start from.
        Env env;
        guardar(env, {{"autodesc", 1}, {"porcenta", dec("40")}, {"anodscto", 2020}});
        catalog::Descuentos d(env.ctx);
        ASSERT_TRUE(d.open());
        ASSERT_TRUE(d.setAutoriza(c.autoriza));
        // With "No" the boxes are disabled, so nothing is typed and the zeros come from aceptar
        // itself.
        if (c.autoriza == 1) {
            ASSERT_TRUE(d.setPorcentaje(dec(c.porcentaje)));
            ASSERT_TRUE(d.setAno(c.ano));
            // Bound to the row: the typed values are stored before "Aceptar".
            EXPECT_EQ(env.entero("ICPARAME", "anodscto"), c.ano);
        } else {
            EXPECT_FALSE(d.cajasHabilitadas());
        }
        EXPECT_TRUE(d.aceptar());  // the screen closes in every case
        // The return value is true either way, so rechazado is what tells a refusal from a save.
        EXPECT_EQ(d.rechazado(), c.refused);
        if (c.refused) {
            EXPECT_EQ(env.ultimo(), kPorcentajeAnoInvalido);
            EXPECT_EQ(env.ultimoIcono(), core::Icon::Stop);
        } else {
            EXPECT_TRUE(env.dialogs.log().empty());
        }
        // After a refusal the three fields are back at 1, 2020 and 40, as guardar wrote them.
        EXPECT_EQ(env.entero("ICPARAME", "autodesc"), c.autodesc);
        EXPECT_EQ(env.entero("ICPARAME", "anodscto"), c.anodscto);
        EXPECT_EQ(env.campo("ICPARAME", "porcenta"), expr::Value(dec(c.porcenta)));
        // The payments screen loads the trio itself.
        EXPECT_EQ(env.session.integer("g_autodesc"), 0);
        EXPECT_EQ(env.session.integer("g_porcenta"), 0);
    }
}

TEST(TipoLiquidacion, OnlyAceptarSetsTheSessionAndARestartIsAnnualAgain) {
    Env env;
    catalog::TipoLiquidacion t(env.ctx);
    ASSERT_TRUE(t.open());
    EXPECT_EQ(t.tipo(), 1);
    ASSERT_TRUE(t.setTipo(2));
    // Closed without "Aceptar": the row holds the choice, the run keeps 1.
    EXPECT_EQ(env.entero("ICPARAME", "tipoliqi"), 2);
    EXPECT_EQ(env.session.integer("g_tipliquida"), 1);
    ASSERT_TRUE(t.aceptar());
    EXPECT_EQ(env.session.integer("g_tipliquida"), 2);

    // A new session and context on the same root stand for a restart, with the table still holding
    // 2.
    core::Session fresh;
    test_support::FakeDialogs dialogs;
    core::Context ctx{fresh, dialogs, env.runner, env.workspace, &env.install};
    ASSERT_TRUE(params_test::arrancar(ctx, env.root));
    // The stored 2 is not carried into the new session: start-up sets the annual type whatever the
    // row says.
    EXPECT_EQ(fresh.integer("g_tipliquida"), 1);
    EXPECT_EQ(env.entero("ICPARAME", "tipoliqi"), 2);
}

TEST(Sdmlv, TheValueIsStoredAtOnceAndAValueTheFieldCannotHoldIsRefused) {
    Env env;
    catalog::Sdmlv s(env.ctx);
    ASSERT_TRUE(s.open());
    // 43333.33 has five digits before the point and fits the field, while 100000 below needs six.
    ASSERT_TRUE(s.setValor(dec("43333.33")));
    EXPECT_EQ(env.campo("ICPARAME", "sdmlv"), expr::Value(dec("43333.33")));
    for (const char* bad : {"-1", "100000"}) {
        SCOPED_TRACE(bad);
        env.dialogs.clear();
        EXPECT_FALSE(s.setValor(dec(bad)));
        EXPECT_EQ(env.ultimoIcono(), core::Icon::Stop);
        // The row keeps the last accepted value, because a refused one is turned away before it is
        // written.
        EXPECT_EQ(env.campo("ICPARAME", "sdmlv"), expr::Value(dec("43333.33")));
    }
}

TEST(SettingsRow, AMissingRowIsReportedInSpanishAndNothingIsSet) {
    Env env;
    {
        // The table is opened in a block of its own so that the handle is gone before
        // writeSettings opens the same file.
        auto t = storage::Table::open(env.table("ICPARAME"));
        ASSERT_TRUE(t);
        // Marks the first record as deleted. The row stays in the file but no longer counts as the
        // settings row.
        ASSERT_TRUE((*t)->setDeleted(1, true).isOk());
    }
    // Writing does not create a missing row: it reports NotFound and leaves the table as it is.
    EXPECT_EQ(catalog::writeSettings(env.data(), {{"redgnral", -1}}).code(),
              storage::Code::NotFound);
    catalog::Redondeo r(env.ctx);
    EXPECT_FALSE(r.open());
    EXPECT_EQ(
        env.ultimo(),
        "No se pudo procesar la tabla ICPARAME: no existe en la carpeta de datos o está vacía");
    // The row is still missing here, yet the code is Invalid and not NotFound, so the field names
    // are checked before the row is looked for.
    EXPECT_EQ(catalog::writeSettings(env.data(), {{"nocampo", 1}}).code(), storage::Code::Invalid);
}
