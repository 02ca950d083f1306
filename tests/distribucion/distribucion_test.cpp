// The distribution of money over a small data folder: the receipts of the
// range by account and tax year, the six shapes of the file and the checks
// of "Aceptar".
#include <gtest/gtest.h>

#include "entorno_caja.h"
#include "reports/distribucion.h"
#include "test_support/command.h"
#include "test_support/qt_environment.h"

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("distribucion_test"));

using namespace caja_test;
using P = reports::ParametrosDistribucion;

namespace {

// Receipts chosen so that each one tests a rule of the selection. Those that count for 2010 belong
// to 00100 and 00200; the others differ in tax year, receipt type, date or in having no
// establishment. The tests below share these amounts, so a change here moves their expected texts.
struct Recibos : Entorno {
    Recibos() {
        session.setWorkingDate(dia(2009, 12, 1));  // the computer's year decides
        // The order matters: the sheet's concept columns follow the catalogue. BORRA is left out
        // on purpose.
        for (const char* c : {"RORAZ", "INTER", "AVYTA"}) concepto(c, "F");
        for (const char* m : {"00100", "00200", "00300"}) est(m);
        root.table("ICDISTRI");
        recibo("00100", 2010, "IC000001", "RORAZ", "100", "10", "5", dia(2010, 6, 1));
        // The same payment over the invoice of another instalment.
        recibo("00100", 2010, "IC000002", "RORAZ", "50", "0", "0", dia(2010, 6, 1));
        // A concept whose own code begins with INT is capital.
        recibo("00100", 2010, "IC000001", "INTER", "20", "2", "0", dia(2010, 6, 2));
        // No longer in the catalogue: its columns after the catalogue's.
        recibo("00100", 2010, "IC000001", "BORRA", "7", "0", "0", dia(2010, 6, 2));
        recibo("00200", 2010, "IC000003", "AVYTA", "30", "0", "0", dia(2010, 6, 3));
        // Type "NC" instead of "IN": its 999 must appear in no sheet, and 00200 keeps a total of
        // 30.
        recibo("00200", 2010, "IC000003", "RORAZ", "999", "0", "0", dia(2010, 6, 3), "NC");
        // Paid within the range but for tax year 2009, so it shows when earlier or all years are
        // asked for, with the total 40 + 4 - 1 = 43.
        recibo("00300", 2009, "IC000004", "RORAZ", "40", "4", "1", dia(2010, 6, 3));
        // One day before the range starts; if it were let in, the RORAZ of 00100 would be 1150
        // instead of 150.
        recibo("00100", 2010, "IC000001", "RORAZ", "1000", "0", "0", dia(2010, 5, 31));
        // This account has no establishment. It stays in TMPCAMPOS but is dropped from the sheet,
        // which is why the RORAZ total by concepts is 150 and not 155.
        recibo("00999", 2010, "IC000005", "RORAZ", "5", "0", "0", dia(2010, 6, 3));
    }
    // `pagado` is given as a positive text and stored with a minus sign in front, as "100" becomes
    // "-100"; interest and discount are stored as given. The date goes both to the movement and to
    // its "emision" field.
    void recibo(const char* mat, int anio, const char* num, const char* cod, const char* pagado,
                const char* interes, const char* de, Date emision, const char* comp = "IN") {
        mov(mat, num, cod, anio, ("-" + std::string(pagado)).c_str(), emision,
            {{"tipo", "CA"},
             {"tipo_comp", comp},
             {"emision", Value(emision)},
             {"interes", dinero(interes)},
             {"de", dinero(de)}});
    }
};

// The range runs from 1 to 3 June with both ends included, since receipts of both days are
// counted. The current year is fixed at 2010, so the results do not depend on the day the tests
// run.
P parametros(int tipo, int agrupado = P::kMatricula, int vigencias = P::kActual) {
    P p;
    p.desde = dia(2010, 6, 1);
    p.hasta = dia(2010, 6, 3);
    p.tipo = tipo;
    p.agrupado = agrupado;
    p.vigencias = vigencias;
    p.anioActual = 2010;
    return p;
}

// The sheet as lines of "|"-separated cells, header first.
std::string texto(const reports::Resultado& r) {
    std::string out;
    for (size_t i = 0; i < r.columns.size(); ++i) out += (i ? "|" : "") + r.columns[i];
    out += "\n";
    for (const auto& row : r.rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            const Value& v = *row[i];
            // Numbers are written through their own text form and other values as plain text, so
            // the expected sheets can say 150 without decimals.
            out += (i ? "|" : "") + (v.isNumber() ? v.number().toString() : v.text());
        }
        out += "\n";
    }
    return out;
}

}  // namespace

// The row of 00100 adds up as RORAZ 100 + 50 = 150, INTER 20 and BORRA 7, plus interest 10 + 2 =
// 12, less discount 5: 177 + 12 - 5 = 184. With the 30 of 00200 the row by concepts reaches 214.
// Under interest alone 00200 disappears because it sums 0, and the discount of earlier years
// leaves 00300 with its 1.
TEST(Distribucion, TheSixShapes) {
    struct Caso {
        const char* nombre;
        P p;
        const char* esperado;
    } casos[] = {
        {"detallado", parametros(P::kDetallado),
         "Matricula|NombreCompleto|Direccion|Cuentapre|Periodo|RORAZ|INTER|AVYTA|BORRA|Interes|"
         "Dscto|Total\n"
         "00100|PEREZ ANA|CALLE 5|00100|2010|150|20|0|7|12|5|184\n"
         "00200|PEREZ ANA|CALLE 5|00200|2010|0|0|30|0|0|0|30\n"},
        {"por matricula", parametros(P::kResumido),
         "Matricula|NombreCompleto|Direccion|Cuentapre|RORAZ|INTER|AVYTA|BORRA|Interes|Dscto|"
         "Total\n"
         "00100|PEREZ ANA|CALLE 5|00100|150|20|0|7|12|5|184\n"
         "00200|PEREZ ANA|CALLE 5|00200|0|0|30|0|0|0|30\n"},
        {"conceptos: one row, the total of the accounts'", parametros(P::kResumido, P::kConceptos),
         "RORAZ|INTER|AVYTA|BORRA|Interes|Dscto|Total\n150|20|30|7|12|5|214\n"},
        {"conceptos + vigencia, every year",
         parametros(P::kResumido, P::kConceptosVigencia, P::kTodas),
         "Vigencia|RORAZ|INTER|AVYTA|BORRA|Interes|Dscto|Total\n"
         "2009|40|0|0|0|4|1|43\n"
         "2010|150|20|30|7|12|5|214\n"},
        {"intereses: an account summing 0 is absent", parametros(P::kResumido, P::kIntereses),
         "Matricula|NombreCompleto|Direccion|Cuentapre|Interes\n00100|PEREZ ANA|CALLE "
         "5|00100|12\n"},
        {"descuentos, earlier years", parametros(P::kResumido, P::kDescuentos, P::kAnterior),
         "Matricula|NombreCompleto|Direccion|Cuentapre|Dscto\n00300|PEREZ ANA|CALLE 5|00300|1\n"},
    };
    Recibos e;
    for (const Caso& c : casos) {
        auto d = reports::calcularDistribucion(e.root.data(), c.p);
        // Stops before the result is dereferenced, and prints the reason the calculation gave.
        ASSERT_TRUE(d) << d.status().message();
        EXPECT_EQ(texto(d->hoja), c.esperado) << c.nombre;
    }
}

// The working table is wider than the sheet: it keeps 2009 and the unregistered 00999 although the
// parameters ask for the current year, so those filters act later. The columns of a concept are
// its capital, its interest and its discount; for INTER, whose code itself starts with INT, the
// interest column is INTINTER.
TEST(Distribucion, TmpcamposHoldsTheThreeColumnsOfEveryConcept) {
    Recibos e;
    auto d = reports::calcularDistribucion(e.root.data(), parametros(P::kDetallado));
    ASSERT_TRUE(d);
    EXPECT_EQ(texto(d->tmpcampos),
              "Cuentapre|Periodo|RORAZ|INTRORAZ|DSCTORORAZ|INTER|INTINTER|DSCTOINTER|AVYTA|"
              "INTAVYTA|DSCTOAVYTA|BORRA|INTBORRA|DSCTOBORRA\n"
              "00100|2010|150|10|5|20|2|0|0|0|0|7|0|0\n"
              "00200|2010|0|0|0|0|0|0|30|0|0|0|0|0\n"
              "00300|2009|40|4|1|0|0|0|0|0|0|0|0|0\n"
              "00999|2010|5|0|0|0|0|0|0|0|0|0|0|0\n");
}

TEST(Distribucion, OneDayAndAnEmptyRangeGiveTheHeaderOnly) {
    Recibos e;
    P p = parametros(P::kDetallado);
    // Four receipts carry this date, but one is "NC", one is for 2009 and one has no
    // establishment, which leaves a single row.
    p.desde = p.hasta = dia(2010, 6, 3);
    auto d = reports::calcularDistribucion(e.root.data(), p);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->hoja.rows.size(), 1u);  // 00200's AVYTA of that day
    p.desde = p.hasta = dia(2011, 1, 1);
    d = reports::calcularDistribucion(e.root.data(), p);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->hoja.rows.empty());
    // Five leading columns, the three concepts of the catalogue, and Interes, Dscto and Total.
    // BORRA has no column because no receipt in this range mentions it.
    EXPECT_EQ(d->hoja.columns.size(), 11u);
}

TEST(Distribucion, AceptarChecksTheNameAndTheDatesThenWritesAndSaysWhere) {
    Recibos e;
    e.root.append("ICDISTRI", {{"nombre", "RECAUDO"}});
    // A definition without a name must not reach the list. The entry " " at the front is the
    // list's own "nothing chosen".
    e.root.append("ICDISTRI", {{"nombre", ""}});
    e.root.append("ICDISTRI", {{"nombre", "OTRO"}});
    reports::InformeDistribucion r(e.session, e.dialogs);
    ASSERT_TRUE(r.abrir());
    EXPECT_EQ(r.nombres(), (std::vector<std::string>{" ", "RECAUDO", "OTRO"}));
    // Both dates open on the same day in June 2010, although the fixture set the working date to
    // December 2009.
    EXPECT_EQ(r.parametros.desde, dia(2010, 6, 15));
    EXPECT_EQ(r.parametros.hasta, dia(2010, 6, 15));
    EXPECT_FALSE(r.agrupadoHabilitado());
    // Going to the summary type enables the grouping, and going back to the detailed one does not
    // disable it again.
    r.elegirTipo(P::kResumido);
    r.elegirTipo(P::kDetallado);
    EXPECT_TRUE(r.agrupadoHabilitado());

    // `nombre` is still 0, the blank entry, so the name check refuses before the dates are looked
    // at.
    EXPECT_FALSE(r.aceptar());
    r.nombre = 1;
    // One day after `hasta`, which is still 15 June; now the name passes and the date check
    // refuses.
    r.parametros.desde = dia(2010, 6, 16);
    EXPECT_FALSE(r.aceptar());
    ASSERT_EQ(e.dialogs.log().size(), 2u);
    EXPECT_EQ(e.dialogs.log()[0].icon, core::Icon::Information);
    EXPECT_EQ(e.dialogs.log()[0].text, "Debe escoger el nombre del informe");
    EXPECT_EQ(e.dialogs.log()[0].title, "Rerirezar o Zedadeze");
    EXPECT_EQ(e.dialogs.log()[1].icon, core::Icon::Stop);
    EXPECT_EQ(e.dialogs.log()[1].text, "La Fecha 'DESDE' debe ser MENOR que la Fecha 'HASTA'");
    // Neither refusal may leave a file behind.
    EXPECT_FALSE(fs::exists(e.root.data() / "DistribucionDineroRureRo.XLS"));

    e.dialogs.clear();
    // Opens the range to 1-15 June, which takes in the fixture's June receipts and again leaves
    // out the one of 31 May.
    r.parametros.desde = dia(2010, 6, 1);
    ASSERT_TRUE(r.aceptar());
    ASSERT_EQ(e.dialogs.log().size(), 1u);
    EXPECT_EQ(e.dialogs.log()[0].icon, core::Icon::Information);
    EXPECT_EQ(e.dialogs.log()[0].text, "Se generó el archivo tipo Excel en " +
                                           e.root.data().string() +
                                           "/DistribucionDineroRureRo.XLS");
    // The working table is left in the data folder with its four account and year rows, two more
    // than the sheet shows.
    EXPECT_EQ(e.root.rows("TMPCAMPOS").size(), 4u);
    const std::string xls = leerXls(e.root.data() / "DistribucionDineroRureRo.XLS");
    // The detailed sheet has twelve columns counted from 0, so Total is column 11; the three rows
    // are the header, 00100 and 00200.
    for (const char* cell : {"sheet DistribucionDineroRureRo", "rows 3", "cell 0 11 Total",
                             "cell 1 0 00100", "cell 1 11 184", "cell 2 11 30"})
        EXPECT_NE(xls.find(std::string(cell) + "\n"), std::string::npos) << cell << "\n" << xls;
}
