// The settings files of the data folder: the once-only concepts of
// AUXICONCEPTO, matched whole, and the auxiliary field definitions of
// ICAMPAUX as the register reads them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "catalog/aux_fields.h"
#include "catalog/once_only.h"
#include "catalog/parameter_texts.h"
#include "catalog/settings_file.h"
#include "params_env.h"

using params_test::Env;

namespace {

// Binary mode keeps line ends as they are on disk, so the comparison covers the exact bytes. A
// file that cannot be opened gives an empty string.
std::string contenido(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(ConceptosUnaVez, PicksStayItemsOfTheirOwnAndItemsMatchWhole) {
    Env env;
    catalog::ConceptosUnaVez w(env.ctx);
    EXPECT_EQ(w.open(), "");
    // No file gives no list at all, which differs from the empty list that a file with nothing in
    // it gives further down.
    EXPECT_FALSE(catalog::leerConceptosUnaVez(env.data()));

    // Picking FORMU and then RECIB without typing a comma.
    std::string box = catalog::ConceptosUnaVez::agregar("", "FORMU");
    // Trailing blanks in the box are dropped before the comma is added, and in the next check a
    // comma already at the end is not doubled.
    box = catalog::ConceptosUnaVez::agregar(box + "  ", "RECIB");
    EXPECT_EQ(box, "FORMU,RECIB");
    EXPECT_EQ(catalog::ConceptosUnaVez::agregar("RORAZ,", "AVYTA"), "RORAZ,AVYTA");

    ASSERT_TRUE(w.aceptar(box + ", rora2"));
    // What was typed is normalised before it is written: the blank after the comma goes and
    // "rora2" is upper-cased.
    EXPECT_EQ(contenido(env.data() / "AUXICONCEPTO"), "AUXCONCEP=FORMU,RECIB,RORA2\n");
    auto list = catalog::leerConceptosUnaVez(env.data());
    ASSERT_TRUE(list);
    EXPECT_TRUE(catalog::seCobraUnaVez(*list, "RECIB "));
    EXPECT_TRUE(catalog::seCobraUnaVez(*list, "RORA2"));
    // Each of these would match in a plain text search: RORA and FORM are the start of a listed
    // code, MURE would span FORMU and RECIB if the comma were ignored, and an empty code is found
    // in any text.
    for (const char* no : {"RORA", "FORM", "MURE", ""})
        EXPECT_FALSE(catalog::seCobraUnaVez(*list, no)) << no;
    EXPECT_EQ(w.open(), "FORMU,RECIB,RORA2");

    // Two codes run together are no code: refused, the file kept.
    EXPECT_FALSE(w.aceptar("FORMURECIB"));
    EXPECT_EQ(env.ultimo(), std::string(catalog::textos::kConceptoMalFormado) + "FORMURECIB");
    // Reading the file again shows that the refused text did not replace the earlier list.
    EXPECT_EQ(w.open(), "FORMU,RECIB,RORA2");

    // An empty box writes a file with an empty list: nothing is charged once.
    ASSERT_TRUE(w.aceptar("  "));
    list = catalog::leerConceptosUnaVez(env.data());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
}

TEST(CamposAuxiliares, WidthsAboveTenAndSafeSuffixesAreWrittenForTheRegister) {
    Env env;
    catalog::CamposAuxiliares a(env.ctx);
    registry::CamposAux campos = a.open();
    // With no ICAMPAUX in the folder yet, open supplies defaults: a width of 150 and empty
    // captions.
    EXPECT_EQ(campos[0].width, 150);
    EXPECT_EQ(campos[9].caption, "");

    // The limit itself is refused: 10 fails and 11 is the smallest width accepted.
    EXPECT_FALSE(a.salirAncho(10));
    EXPECT_EQ(env.ultimo(), "El valor debe ser mayor a 10");
    EXPECT_EQ(env.ultimoIcono(), core::Icon::None);
    EXPECT_TRUE(a.salirAncho(11));

    // Path separators and dots are refused, while an empty suffix, letters, digits, underscores,
    // hyphens and inner blanks pass in the list below.
    for (const char* bad : {"../X", "A/B", "..", "A.DBF", "A\\B"}) {
        SCOPED_TRACE(bad);
        env.dialogs.clear();
        EXPECT_FALSE(a.salirSufijo(bad));
        EXPECT_EQ(env.ultimo(), catalog::textos::kSufijoInvalido);
    }
    for (const char* ok : {"", "BARRIO", "ZONA_1", "mi tabla-2"})
        EXPECT_TRUE(a.salirSufijo(ok)) << ok;

    // "Aceptar" checks every row again and names the first refused one.
    campos[2].width = 5;
    campos[4].suffix = "../ICMAE";
    env.dialogs.clear();
    EXPECT_FALSE(a.aceptar(campos));
    ASSERT_TRUE(a.rechazado());
    // Rows are reported counting from 1, so index 2 is field 3. The flag ancho tells a refused
    // width from a refused suffix.
    EXPECT_EQ(a.rechazado()->campo, 3);
    EXPECT_TRUE(a.rechazado()->ancho);
    // One bad row stops the whole save, so the file is not created for the good ones.
    EXPECT_FALSE(std::filesystem::exists(env.data() / "ICAMPAUX"));
    campos[2].width = 11;
    EXPECT_FALSE(a.aceptar(campos));
    EXPECT_EQ(a.rechazado()->campo, 5);
    EXPECT_FALSE(a.rechazado()->ancho);

    campos[4].suffix = " BARRIO ";
    campos[0].caption = "Barrio";
    ASSERT_TRUE(a.aceptar(campos));
    // Read through the register's own reader, so this checks that both sides agree on the format.
    // The blanks around the suffix are gone.
    auto leidos = registry::readCamposAux(env.data());
    ASSERT_TRUE(leidos);
    EXPECT_EQ((*leidos)[0].caption, "Barrio");
    EXPECT_EQ((*leidos)[2].width, 11);
    EXPECT_EQ((*leidos)[4].suffix, "BARRIO");
    EXPECT_EQ(catalog::SettingsFile::read(env.data(), "icampaux")->get("VARAUXSQL15"), "BARRIO");
}

TEST(SettingsFile, ValuesThatWouldBreakTheFileAreRefused) {
    Env env;
    catalog::SettingsFile f;
    // The equals sign also separates name from value in the file, so a value holding one must
    // still come back whole.
    f.set("UNO", "a=b");
    f.set("uno", "c=d");  // the same name: replaced
    ASSERT_TRUE(f.write(env.data(), "PRUEBA").isOk());
    EXPECT_EQ(catalog::SettingsFile::read(env.data(), "prueba")->get("Uno"), "c=d");

    catalog::SettingsFile bad;
    bad.set("DOS", "línea\notra");
    // The line break is refused by write and not by set. The file keeps one pair per line, so such
    // a value would spill into a line of its own.
    EXPECT_EQ(bad.write(env.data(), "PRUEBA").code(), storage::Code::Invalid);
    for (const char* name : {"../PRUEBA", ".mem", "PRUEBA.", "PRUEBA.a.b", "a/b.mem"})
        EXPECT_EQ(f.write(env.data(), name).code(), storage::Code::Invalid) << name;
    // One extension is part of the name.
    ASSERT_TRUE(f.write(env.data(), "prueba2.mem").isOk());
    EXPECT_TRUE(std::filesystem::exists(env.data() / "prueba2.mem"));
    ASSERT_TRUE(f.write(env.data(), "prueba.mem").isOk());
    // The name is matched without regard to case, extension included, so this reads prueba.mem and
    // not PRUEBA.
    EXPECT_EQ(catalog::SettingsFile::read(env.data(), "PRUEBA.MEM")->get("uno"), "c=d");
    // PRUEBA still holds its one value, so neither the refused write nor the file with the
    // extension changed it.
    EXPECT_EQ(catalog::SettingsFile::read(env.data(), "PRUEBA")->values().size(), 1u);
}
