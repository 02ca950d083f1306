// The number series of the working year in ICCONSEC: one row per year,
// inserted or updated on "Salir", numbers only as "IC" + six digits.
#include <gtest/gtest.h>

#include "catalog/parameter_texts.h"
#include "catalog/series.h"
#include "params_env.h"

using catalog::Consecutivos;
using params_test::Env;

TEST(Consecutivos, AYearWithoutRowIsInsertedOnceAndThenUpdated) {
    Env env;
    Consecutivos c(env.ctx);
    ASSERT_TRUE(c.open().isOk());
    // A missing row is no error: open succeeds, the boxes are empty and nothing is inserted yet.
    EXPECT_FALSE(c.tieneFila());
    EXPECT_EQ(c.numeros().numfc, "");

    // Only a note number: the row is inserted with the other two empty.
    ASSERT_TRUE(c.salir({"", " IC000100 ", ""}));
    ASSERT_EQ(env.filas("ICCONSEC"), 1u);
    EXPECT_EQ(env.texto("ICCONSEC", "periodo"), "2026");
    EXPECT_EQ(env.texto("ICCONSEC", "numnc"), "IC000100");
    EXPECT_EQ(env.texto("ICCONSEC", "numfc"), "");

    // A second object has to read the row back from the table, which shows that the number was
    // really stored. Its salir then updates that row, so the count stays at 1.
    Consecutivos again(env.ctx);
    ASSERT_TRUE(again.open().isOk());
    EXPECT_TRUE(again.tieneFila());
    EXPECT_EQ(again.numeros().numnc, "IC000100");
    ASSERT_TRUE(again.salir({"IC000001", "IC000101", "IC000050"}));
    ASSERT_EQ(env.filas("ICCONSEC"), 1u);
    EXPECT_EQ(env.texto("ICCONSEC", "numfc"), "IC000001");
    EXPECT_EQ(env.texto("ICCONSEC", "numin"), "IC000050");

    // Another working year has a row of its own; the first stays.
    env.session.setWorkingDate(params_test::fecha(2027, 1, 10));
    // The year comes from the working date when the screen opens. The date is now in 2027, so the
    // 2026 row is not taken for this year's.
    Consecutivos next(env.ctx);
    ASSERT_TRUE(next.open().isOk());
    EXPECT_FALSE(next.tieneFila());
    ASSERT_TRUE(next.salir({"IC000001", "IC000001", "IC000001"}));
    ASSERT_EQ(env.filas("ICCONSEC"), 2u);
    EXPECT_EQ(env.texto("ICCONSEC", "periodo", 1), "2027");
    // Row 0 still carries the 2026 number, although the new year reuses low numbers in its own
    // row.
    EXPECT_EQ(env.texto("ICCONSEC", "numnc", 0), "IC000101");
    // A successful exit shows no dialog, neither on insert nor on update.
    EXPECT_TRUE(env.dialogs.log().empty());
}

TEST(Consecutivos, RefusalsKeepTheScreenOpenOnTheBoxAndStoreNothing) {
    // One refused input, the box that must be named, and the message and icon shown for it.
    struct Case {
        Consecutivos::Numeros numeros;
        Consecutivos::Campo campo;
        std::string_view mensaje;
        core::Icon icono;
    };
    // Five digits, seven digits, a lower-case prefix, another prefix and an inner blank are
    // refused. "IC00 001" does have eight characters, so checking the length alone would let it
    // through. With three blank boxes the first one is named, with an Information icon instead of
    // Stop.
    const Case cases[] = {
        {{" ", "", "  "},
         Consecutivos::Factura,
         catalog::textos::kSinConsecutivos,
         core::Icon::Information},
        {{"IC12345", "", ""},
         Consecutivos::Factura,
         catalog::textos::kNumeroSerie,
         core::Icon::Stop},
        {{"", "IC0000012", ""},
         Consecutivos::Nota,
         catalog::textos::kNumeroSerie,
         core::Icon::Stop},
        {{"", "", "ic000001"},
         Consecutivos::Ingreso,
         catalog::textos::kNumeroSerie,
         core::Icon::Stop},
        {{"XX000001", "", ""},
         Consecutivos::Factura,
         catalog::textos::kNumeroSerie,
         core::Icon::Stop},
        {{"IC000001", "IC00 001", ""},
         Consecutivos::Nota,
         catalog::textos::kNumeroSerie,
         core::Icon::Stop},
    };
    // One Env serves all the cases. That works because a refusal stores nothing, so each case
    // starts again without a row.
    Env env;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numeros.numfc + "|" + c.numeros.numnc + "|" + c.numeros.numin);
        env.dialogs.clear();
        Consecutivos s(env.ctx);
        ASSERT_TRUE(s.open().isOk());
        EXPECT_FALSE(s.salir(c.numeros));
        // In the last case the invoice number is valid, so the note box is named: the box reported
        // is the one at fault, not simply the first.
        EXPECT_EQ(s.campoRechazado(), c.campo);
        ASSERT_EQ(env.dialogs.messages().size(), 1u);
        EXPECT_EQ(env.ultimo(), c.mensaje);
        EXPECT_EQ(env.ultimoIcono(), c.icono);
        EXPECT_EQ(env.filas("ICCONSEC"), 0u);
    }
}
