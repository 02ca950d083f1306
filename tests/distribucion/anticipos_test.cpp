// The print of the liquidations paid with advances: the advance rows of the
// working year and the year before, their pairs with the declared bases,
// TMPCAMPOS and TmpFactura, the stop boxes, and the layout rendered to PDF.
#include <gtest/gtest.h>

#include "entorno_caja.h"
#include "reports/anticipos.h"

using namespace caja_test;

namespace {

// Holds three liquidations of one establishment, told apart by voucher, period and issue date. Two
// should reach the print and the December one should not. Tests build their own copy, so they may
// replace its tables freely.
struct Liquidaciones : Entorno {
    Liquidaciones() {
        for (const char* c :
             {"RFAVO", "ANTPA", "RORAZ", "AVITA", "PESAS", "EXTEM", "RECIB", "SANMI", "BOMBE"})
            concepto(c, "F");
        // Two factors are stored and the first is the one expected to apply: 1000 x 0.5 gives the
        // 500 checked below, where 9 would give 9000.
        root.table("ICANTIC", {{{"porcentaje", dinero("0.5")}}, {{"porcentaje", dinero("9")}}},
                   "RULE");
        root.table("ICLIQBAS");
        est("00100");
        // 2010, issued in March, in two instalments of RORAZ, two activity rows.
        const Date marzo = dia(2010, 3, 1);
        // The two instalments must be added up, 500 + 300 = 800, before the advance is worked out.
        cargo("IC000100", 2010, "RORAZ", "500", marzo);
        cargo("IC000100", 2010, "RORAZ", "300", marzo);
        cargo("IC000100", 2010, "AVITA", "120", marzo);
        cargo("IC000100", 2010, "ANTPA", "-100", marzo, "AT");
        base("2010", "01", "1000", "200", marzo);
        base("2010", "02", "3000", "200", marzo);
        base("2010", "02", "3000", "200", marzo);  // the same row twice counts once
        // 2009, issued in January of the working year.
        const Date enero = dia(2010, 1, 15);
        cargo("IC000090", 2009, "RORAZ", "400", enero);
        cargo("IC000090", 2009, "ANTPA", "-50", enero, "AT");
        base("2009", "01", "2000", "0", enero);
        // Issued before the working year: left out.
        const Date diciembre = dia(2009, 12, 20);
        // The period is 2010 but the issue date falls in 2009, so this proves that the issue date
        // decides. If it were let in, RORAZ of 2010 would come to 1799 instead of 800.
        cargo("IC000080", 2010, "RORAZ", "999", diciembre);
        cargo("IC000080", 2010, "ANTPA", "-70", diciembre, "AT");
        base("2010", "01", "7777", "0", diciembre);
    }
    // The charges share the number IC000001, so the voucher, period and issue date are what
    // separate one liquidation from another. Advances pass "AT" in place of the default type.
    void cargo(const char* comproba, int anio, const char* cod, const char* monto, Date emision,
               const char* tipo = "FC") {
        mov("00100", "IC000001", cod, anio, monto, emision,
            {{"tipo", tipo}, {"comproba", comproba}, {"emision", Value(emision)}});
    }
    // Each base row carries a fixed 10 of other income, which is why the expected totalbase is the
    // income plus 10: 1000 becomes 1010.
    void base(const char* per, const char* reg, const char* ingresos, const char* retencion,
              Date emision) {
        root.append("ICLIQBAS", {{"matricula", "00100"},
                                 {"periodo", per},
                                 {"registro", reg},
                                 {"ingresosbr", dinero(ingresos)},
                                 {"otrosingre", dinero("10")},
                                 {"retencion", dinero(retencion)},
                                 {"emision", Value(emision)}});
    }
};

// Turns the chosen columns into one line per row, so a whole table is compared as a single string.
// Each value is followed by a blank, including the last, and the expected strings must keep that
// trailing blank.
std::string texto(const reports::Resultado& r, std::initializer_list<const char*> columnas) {
    std::string out;
    for (const auto& row : r.rows) {
        for (const char* c : columnas) {
            size_t i = 0;
            while (i < r.columns.size() && r.columns[i] != c) ++i;
            // A misspelt column replaces the whole text with its name, so the comparison fails
            // with a readable reason instead of indexing past the row.
            if (i == r.columns.size()) return std::string("no column ") + c;
            // The cell is dereferenced without a check, so ask only for columns that hold a value
            // in every row.
            const Value& v = *row[i];
            out += std::string(c) + "=" +
                   (v.isNumber() ? v.number().toString()
                    : v.isDate() ? v.date().dmy()
                                 : v.text()) +
                   " ";
        }
        out += "\n";
    }
    return out;
}

}  // namespace

TEST(Anticipos, PairsOfTheAdvancesWithTheirDeclaredBases) {
    Liquidaciones e;
    // The code is passed with blanks around it and still has to find 00100.
    auto r = reports::calcularAnticipos(e.root.data(), " 00100 ", 2010, 0);
    ASSERT_TRUE(r) << r.status().message();
    ASSERT_EQ(r->error, "");
    // One row per period, the older first, with charges summed by concept; a concept without
    // charges, such as AVITA in 2009, comes out as 0 rather than empty.
    EXPECT_EQ(texto(r->tmpcampos, {"Matricula", "Periodo", "RORAZ", "AVITA", "ANTPA"}),
              "Matricula=00100 Periodo=2009 RORAZ=400 AVITA=0 ANTPA=-50 \n"
              "Matricula=00100 Periodo=2010 RORAZ=800 AVITA=120 ANTPA=-100 \n");
    // Two activity rows of 2010: two rows with the same amounts; RORAZ 800
    // with a withholding of 200 and a factor of 0.5 give an advance of 500.
    EXPECT_EQ(texto(r->factura, {"prdopago", "totalbase", "rtica", "emision_a", "roraz", "antic",
                                 "antpa", "avita"}),
              "prdopago=2010 totalbase=1010 rtica=200 emision_a=01/03/2010 roraz=1000 antic=500 "
              "antpa=-100 avita=120 \n"
              "prdopago=2010 totalbase=3010 rtica=200 emision_a=01/03/2010 roraz=1000 antic=500 "
              "antpa=-100 avita=120 \n"
              "prdopago=2009 totalbase=2010 rtica=0 emision_a=15/01/2010 roraz=400 antic=200 "
              "antpa=-50 avita=0 \n");
    const std::string quien = texto(r->factura, {"apu_dir", "nombre_est", "apellidos"});
    // Only the first line is compared, since these columns describe the establishment and not the
    // period.
    EXPECT_EQ(quien.substr(0, quien.find('\n')),
              "apu_dir=00100 nombre_est=TIENDA 00100 apellidos=PEREZ ");
}

TEST(Anticipos, StopBoxes) {
    struct Caso {
        const char* nombre;
        // Runs on a fresh fixture before the print object is created, to take away the one thing
        // the case needs missing.
        std::function<void(Liquidaciones&)> preparar;
        const char* matricula;
        const char* mensaje;
    } casos[] = {
        {"sin matricula", [](Liquidaciones&) {}, "  ", "Debe Digitar Una Matricula Valida"},
        {"sin anticipos", [](Liquidaciones&) {}, "00200",
         "Esta Matricula NO tiene Anticipos en los Movimientos"},
        {"sin concepto",
         [](Liquidaciones& e) {
             // Recreating the table empties it, and the list then leaves out both PESAS and BOMBE.
             // The expected message names PESAS alone, so the check has to stop at the first
             // concept it misses.
             e.root.table("ICCONCEP");
             for (const char* c : {"RFAVO", "ANTPA", "RORAZ", "AVITA", "EXTEM", "RECIB", "SANMI"})
                 e.concepto(c, "F");
         },
         "00100", "Falta en la tabla de conceptos (ICCONCEP) el concepto PESAS"},
        {"sin factor", [](Liquidaciones& e) { e.root.table("ICANTIC", {}, "RULE"); }, "00100",
         "Debe Crear o Llenar El Concepto del Anticipo (ANTIC) Con Su Respectivo Factor: tabla "
         "ICANTIC"},
    };
    for (const Caso& c : casos) {
        // Built anew for each case, so neither the altered tables nor the messages of one case
        // reach the next.
        Liquidaciones e;
        c.preparar(e);
        reports::ImpresionAnticipos p(e.ctx);
        ASSERT_TRUE(p.abrir());
        EXPECT_EQ(e.session.text("F4DE"), "FICHASLIQ");
        p.matricula = c.matricula;
        EXPECT_FALSE(p.imprimir());
        EXPECT_EQ(e.dialogs.messageTexts(), std::vector<std::string>{c.mensaje}) << c.nombre;
        // A stop has to happen before anything is sent to the viewer, not just show its message.
        EXPECT_TRUE(e.viewer.documents().empty());
    }
}

TEST(Anticipos, ThePrintRendersTmpFacturaHidingTheScreen) {
    Liquidaciones e;
    reports::ImpresionAnticipos p(e.ctx);
    ASSERT_TRUE(p.abrir());
    p.matricula = "00100";
    std::string pasos;
    // The first callback hides the screen and the second brings it back; joining their words in
    // one string checks both the order and that each runs once.
    ASSERT_TRUE(p.imprimir([&] { pasos += "oculta "; }, [&] { pasos += "muestra"; }));
    EXPECT_EQ(pasos, "oculta muestra");
    // Two activity rows of 2010 and one of 2009: the repeated row 02 is not printed twice, and the
    // December liquidation is absent.
    EXPECT_EQ(e.root.rows("TmpFactura").size(), 3u);
    EXPECT_EQ(e.root.rows("TMPCAMPOS").size(), 2u);
    ASSERT_EQ(e.viewer.pdfs().size(), 1u);
    const std::string pdf = test_support::pdfText(e.viewer.pdfs()[0]);
    EXPECT_NE(pdf.find("LIQUIDACIONES PAGADAS CON ANTICIPOS"), std::string::npos) << pdf;
    EXPECT_NE(pdf.find("Matrícula: 00100 TIENDA 00100"), std::string::npos) << pdf;
    // The advance of 2010 as printed, with a decimal comma.
    EXPECT_NE(pdf.find("500,00"), std::string::npos) << pdf;
}
