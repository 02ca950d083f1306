// The invoice format editor over ICFCTRA and its field list ICCAMFAC.
#include <gtest/gtest.h>

#include "catalog/invoice_formats.h"
#include "catalog/parameter_texts.h"
#include "params_env.h"

using catalog::FormatosFactura;
using params_test::Env;

namespace {

// Two formats, a fixed field, an old concept row, and three concepts.
void llenar(Env& env) {
    // Each table rewritten with the provisioned layout and only these rows.
    auto layout = [&](std::string_view t) {
        // The layout has to be read before the table is dropped, because it comes from the file
        // that the next line removes. Dereferencing the result unchecked relies on Env having
        // provisioned the table.
        storage::Layout l = *storage::readLayout(env.table(t));
        EXPECT_TRUE(storage::dropTable(env.table(t)).isOk());
        return l;
    };
    // FAC2 is written ahead of FAC1 on purpose, so file order differs from code order. In the
    // file, row 0 is FAC2 and row 1 is FAC1, which is what the row numbers in the later checks
    // refer to.
    ASSERT_TRUE(
        test_support::writeNamedRows(
            env.table("ICFCTRA"), layout("ICFCTRA"),
            {{{"codigo", "FAC2"}, {"descripcio", "SEGUNDA"}, {"laforma", "Total [XRORAZ]"}},
             {{"codigo", "FAC1"}, {"descripcio", "PRIMERA"}, {"laforma", "Señor [NOMBRE]"}}})
            .isOk());
    // XVIEJO is not fixed and no concept VIEJO exists, so opening the editor has to drop it.
    // NOMBRE is fixed and has to survive.
    ASSERT_TRUE(test_support::writeNamedRows(
                    env.table("ICCAMFAC"), layout("ICCAMFAC"),
                    {{{"campo", "NOMBRE"}, {"descripcio", "Nombre"}, {"fijo", true}},
                     {{"campo", "XVIEJO"}, {"descripcio", "Ya no"}, {"fijo", false}}})
                    .isOk());
    ASSERT_TRUE(test_support::writeNamedRows(env.table("ICCONCEP"), layout("ICCONCEP"),
                                             {{{"codcon", "RORAZ"}, {"descripcio", "Rerirezar"}},
                                              {{"codcon", "OPERA"}, {"descripcio", "Operación"}},
                                              {{"codcon", "AVYTA"}, {"descripcio", "Avisos"}}})
                    .isOk());
}

std::vector<std::string> codigos(const FormatosFactura& f) {
    std::vector<std::string> out;
    for (const auto& x : f.formatos()) out.push_back(x.codigo);
    return out;
}

}  // namespace

// Opening starts from the rows as llenar left them and must rebuild the field list, sort the
// formats and pick one.
TEST(FormatosFactura, OpeningRebuildsTheConceptFieldsAndShowsTheFirstFormat) {
    Env env;
    llenar(env);
    FormatosFactura f(env.ctx);
    ASSERT_TRUE(f.open().isOk());
    EXPECT_EQ(env.session.text("F4DE"), "PARAFACT");
    std::vector<std::string> campos;
    for (const auto& c : f.campos()) campos.push_back(c.campo);
    // Fixed fields come first, then "X" plus the concept code in file order: RORAZ gives XRORAZ.
    // OPERA is a concept too but gets no field.
    EXPECT_EQ(campos, (std::vector<std::string>{"NOMBRE", "XRORAZ", "XAVYTA"}));
    EXPECT_EQ(codigos(f), (std::vector<std::string>{"FAC1", "FAC2"}));
    EXPECT_EQ(f.texto(), "Señor [NOMBRE]");

    // A typed code that names no format: the message, the first format and
    // the remembered code back in the box.
    EXPECT_EQ(f.entrarCodigo("FAC2\xC5\xB8"), "FAC2");
    // Index 1 counts in the sorted list, so this picks FAC2. The text entered above carried two
    // extra bytes that entrarCodigo removed.
    f.elegirFormato(1);
    auto back = f.salirCodigo("NOHAY");
    EXPECT_EQ(back, "FAC2");
    EXPECT_EQ(env.ultimo(), "Formato no existe");
    // The box gets FAC2 back while the format shown is index 0, FAC1, so box and selection differ
    // at this point.
    EXPECT_EQ(f.actual(), 0);
    // An empty result means the box needs no correction. Case is ignored in the lookup, so "fac2"
    // selects FAC2 and its text.
    EXPECT_FALSE(f.salirCodigo("fac2"));
    EXPECT_EQ(f.texto(), "Total [XRORAZ]");
}

TEST(FormatosFactura, FieldsGoInAtTheCursorAndSaveAsKeepsTheLoadedText) {
    Env env;
    llenar(env);
    FormatosFactura f(env.ctx);
    ASSERT_TRUE(f.open().isOk());
    // The field list closed without a choice since the editor opened: "[]".
    auto ins = f.insertarCampo(f.texto(), 6);
    ASSERT_TRUE(ins);
    // The cursor is a byte offset: "Señor" takes 6 bytes in UTF-8 because ñ takes two, so 6 falls
    // right after the r.
    EXPECT_EQ(ins->texto, "Señor[] [NOMBRE]");
    f.elegirCampo(1);
    f.elegirCampo(std::nullopt);  // closed again without a choice: the earlier one stays
    // A cursor past the end is brought back to it: 99 becomes 5, and adding the 8 bytes of
    // "[XRORAZ]" leaves the cursor at 13.
    ins = f.insertarCampo("Hola ", 99);
    ASSERT_TRUE(ins);
    EXPECT_EQ(ins->texto, "Hola [XRORAZ]");
    EXPECT_EQ(ins->cursor, ins->texto.size());
    EXPECT_EQ(env.texto("ICFCTRA", "laforma", 1), "Hola [XRORAZ]");  // stored at once

    const std::pair<const char*, std::string> refused[] = {
        {"  ", std::string(catalog::textos::kCodigoFormatoVacio)},
        {"FACTURA1", std::string(catalog::textos::kCodigoFormatoLargo)},
        {"fac2", std::string(catalog::textos::kCodigoFormatoRepetido) + "FAC2"},
    };
    // The typed code is upper-cased before it is compared and quoted, so "fac2" collides with
    // FAC2.
    for (const auto& [code, message] : refused) {
        EXPECT_FALSE(f.salvarComo(code, "X"));
        EXPECT_EQ(env.ultimo(), message);
    }
    ASSERT_TRUE(f.salvarComo("fac0", "COPIA"));
    EXPECT_EQ(codigos(f), (std::vector<std::string>{"FAC0", "FAC1", "FAC2"}));
    EXPECT_EQ(f.formato()->codigo, "FAC0");
    // Inserting the field had already stored "Hola [XRORAZ]" in FAC1. Saving under a new code puts
    // FAC1's loaded text back and gives the edited text to the new row.
    EXPECT_EQ(env.texto("ICFCTRA", "laforma", 1), "Señor [NOMBRE]");
    EXPECT_EQ(env.texto("ICFCTRA", "codigo", 2), "FAC0");
    EXPECT_EQ(env.texto("ICFCTRA", "laforma", 2), "Hola [XRORAZ]");
}

TEST(FormatosFactura, DeletingAsksWithNoByDefaultAndMovesBack) {
    Env env;
    llenar(env);
    FormatosFactura f(env.ctx);
    ASSERT_TRUE(f.open().isOk());
    env.dialogs.expectAsk("¿Desea borrar este formato de factura?", false);
    // The scripted answer is no, so eliminar reports false and both rows must remain.
    EXPECT_FALSE(f.eliminar());
    EXPECT_EQ(env.filas("ICFCTRA"), 2u);
    ASSERT_EQ(env.dialogs.log().size(), 1u);
    EXPECT_EQ(env.dialogs.log()[0].icon, core::Icon::Question);

    env.dialogs.expectAsk(true);
    ASSERT_TRUE(f.eliminar());  // the first: the new first is shown
    EXPECT_EQ(codigos(f), std::vector<std::string>{"FAC2"});
    EXPECT_EQ(f.texto(), "Total [XRORAZ]");
    EXPECT_EQ(env.filas("ICFCTRA"), 1u);
}
