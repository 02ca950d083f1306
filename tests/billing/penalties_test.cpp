/*
 * Checks the penalty calculations as plain functions: arguments and dates go in, and an amount
 * comes out, in some cases with a caption and notices, without a data folder or dialogs. args and
 * datos build the inputs, and the due date is made from dia, mes and the year after anioLiquidar.
 * Late filing, minimum penalty and correction are tested apart. The last test covers the step
 * before them, where the argument list of a call is turned into ArgumentosPenalidad.
 */
#include <gtest/gtest.h>

#include "billing/penalties.h"
#include "carpeta.h"

using namespace billing;
using billing_test::D;
using billing_test::fechaDe;

namespace {

// Unless told otherwise the due day is 15 and the floor condi is 0. fecha and ultimoDigito keep
// their defaults, and a test that needs them sets them on the result.
ArgumentosPenalidad args(const char* monto, const char* mes, const char* porcenta,
                         const char* formacal, const char* condi = "0", const char* dia = "15") {
    ArgumentosPenalidad a;
    a.monto = D(monto);
    a.dia = dia;
    a.mes = mes;
    a.porcenta = D(porcenta);
    a.formacal = formacal;
    a.funcion = "FUNCION";
    a.condi = D(condi);
    return a;
}

// The due date falls in the year after the liquidated one: 2010 with mes 03 and dia 15 is due on
// 15/03/2011. sdmlv is not zero, so the notice about the wage arises only where a test clears it.
DatosExtempo datos(int anioLiquidar, const expr::Date& trabajo, const expr::Date& emision) {
    DatosExtempo d;
    d.fechaTrabajo = trabajo;
    d.fechaCargo = emision;
    d.anioLiquidar = anioLiquidar;
    d.periodoFc = anioLiquidar + 1;
    d.sdmlv = D("20000");
    d.numIdeEs = "1234567-8";
    return d;
}

}  // namespace

TEST(Penalidades, Extemporaneidad) {
    struct Caso {
        const char* nombre;
        ArgumentosPenalidad a;
        DatosExtempo d;
        const char* valor;
        const char* leyenda;
    };
    // Works on a copy, so each table row has its own data. Once emplazado is set, porEmpl is the
    // rate that counts: with porEmpl 0 the result is 0 although porcenta is 10.
    auto emplazado = [](DatosExtempo d, const char* porEmpl) {
        d.emplazado = true;
        d.porEmpl = D(porEmpl);
        return d;
    };
    // Restricts the penalty to the digits listed. The identity 1234567-8 has 7 and 8 around the
    // hyphen: both are in 789 and neither is in 0123, so these cases do not settle which one is
    // tested. Outside the list the amount is 0 and the caption empty.
    auto digitos = [](ArgumentosPenalidad a, const char* u) {
        a.ultimoDigito = u;
        return a;
    };
    const expr::Date jun15 = fechaDe(2011, 6, 15);
    // From 15/03 to 14/04/2011 is 30 days, charged as 10% of 1,000,000 once, not once a day. From
    // March to 15 June counts as 4 months, so 1% gives 40,000. The cap comes before the floor: 4 x
    // 250% of 100 is 1,000, cut to 100 and then raised to the floor of 500. A summons rate of 0
    // gives 0 even with that floor.
    const Caso casos[] = {
        {"por dias", args("1000000", "03", "10", "Diario"),
         datos(2010, fechaDe(2011, 4, 14), jun15), "100000", "30 días liquidados"},
        {"dias negativos dan el minimo", args("1000000", "03", "10", "Diario"),
         datos(2010, fechaDe(2011, 3, 10), jun15), "0", "-5 días liquidados"},
        {"dias negativos con minimo", args("1000000", "03", "10", "Diario", "5000"),
         datos(2010, fechaDe(2011, 3, 10), jun15), "5000", "-5 días liquidados"},
        {"por meses, 4", args("1000000", "03", "1", "Mensual"), datos(2010, jun15, jun15), "40000",
         "4 meses liquidados"},
        {"por meses, primer dia", args("1000000", "03", "1", "Mensual"),
         datos(2010, fechaDe(2011, 6, 1), fechaDe(2011, 5, 10)), "20000", "2 meses liquidados"},
        {"por meses, anio anterior", args("1000000", "03", "1", "Mensual"),
         datos(2009, jun15, jun15), "150000", "15 meses liquidados"},
        {"emision de un anio anterior", args("1000000", "03", "1", "Mensual"),
         datos(2009, jun15, fechaDe(2010, 6, 15)), "160000", "16 meses liquidados"},
        {"mayor que el monto se corta al monto", args("1000000", "03", "10", "Mensual"),
         datos(2009, jun15, jun15), "1000000", "15 meses liquidados"},
        {"tope bajo el minimo da el minimo", args("100", "03", "250", "Mensual", "500"),
         datos(2010, jun15, jun15), "500", "4 meses liquidados"},
        {"emplazado: tope triple bajo el minimo", args("100", "03", "1", "Mensual", "500"),
         emplazado(datos(2010, jun15, jun15), "250"), "500", "4 meses liquidados"},
        {"emplazado con tasa 0", args("1000000", "03", "10", "Mensual", "500"),
         emplazado(datos(2010, jun15, jun15), "0"), "0", "4 meses liquidados"},
        {"digito fuera de la lista", digitos(args("1000000", "03", "1", "Mensual"), "0123"),
         datos(2010, jun15, jun15), "0", ""},
        {"digito en la lista", digitos(args("1000000", "03", "1", "Mensual"), "789"),
         datos(2010, jun15, jun15), "40000", "4 meses liquidados"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = extempoFacturacion(c.a, c.d);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->valor, D(c.valor));
        EXPECT_EQ(r->leyenda, c.leyenda);
    }
}

TEST(Penalidades, ExtemporaneidadAvisosYRedondeo) {
    // There are 30 days of delay, yet without a summons rate the value is zero and the floor of
    // 500 is not applied. porEmpl is left at its default.
    DatosExtempo d = datos(2010, fechaDe(2011, 4, 14), fechaDe(2011, 4, 14));
    d.sdmlv = D("0");
    d.emplazado = true;
    auto r = extempoFacturacion(args("1000000", "03", "10", "Diario", "500"), d);
    ASSERT_TRUE(r.ok());
    // Both gaps are reported by the same call, in a fixed order. The size is asserted first
    // because the entries are then indexed.
    ASSERT_EQ(r->avisos.size(), 2u);
    EXPECT_EQ(r->avisos[0], kAvisoPorcentajeEmplazamiento);
    EXPECT_EQ(r->avisos[1], kAvisoSalarioExtemporaneidad);
    EXPECT_TRUE(r->valor.isZero());

    // Amount digits, not liquidation digits: 1,234,567 x 1% x 4 = 49,382.68.
    DatosExtempo m = datos(2010, fechaDe(2011, 6, 15), fechaDe(2011, 6, 15));
    // -3 rounds to thousands. The remainder of 382.68 is under half a thousand, so rounding and
    // cutting off would give the same 49,000.
    m.redondeo = -3;
    auto miles = extempoFacturacion(args("1234567", "03", "1", "Mensual"), m);
    ASSERT_TRUE(miles.ok());
    EXPECT_EQ(miles->valor, D("49000"));

    // A due date that is no date is an error, not a guess.
    EXPECT_FALSE(extempoFacturacion(args("1000", "02", "10", "Diario", "0", "30"), d).ok());
}

TEST(Penalidades, SancionMinima) {
    // The lambda sets only the floor condi; gross income is the second argument of
    // sanmiFacturacion. Without income the result is the greater of 3 x the wage and the floor, so
    // 60,000 or 80,000. With income it is zero.
    auto conIngresos = [](const char* condi) { return args("0", "03", "0", "Mensual", condi); };
    EXPECT_EQ(sanmiFacturacion(conIngresos("0"), D("0"), D("20000")).valor, D("60000"));
    EXPECT_EQ(sanmiFacturacion(conIngresos("80000"), D("0"), D("20000")).valor, D("80000"));
    EXPECT_TRUE(sanmiFacturacion(conIngresos("80000"), D("5000000"), D("20000")).valor.isZero());
    auto sinSalario = sanmiFacturacion(conIngresos("80000"), D("0"), D("0"));
    EXPECT_EQ(sinSalario.valor, D("80000"));
    ASSERT_EQ(sinSalario.avisos.size(), 1u);
    EXPECT_EQ(sinSalario.avisos[0], kAvisoSalarioSancionMinima);

    // Payments screen: without gross income 3 x the wage, no floor.
    auto pagoSin =
        sanmiPago(conIngresos("999999"), D("0"), D("40000"), fechaDe(2011, 1, 1), 2012, 2011);
    ASSERT_TRUE(pagoSin.ok());
    // condi is 999,999 and would win if it counted as a floor here; 3 x 40,000 is what is charged.
    EXPECT_EQ(pagoSin->valor, D("120000"));
    // With gross income: percentage x income x (months + 1), at least 5 x the wage.
    ArgumentosPenalidad a = args("0", "03", "1", "Mensual");
    // args leaves fecha unset, and the months of delay are counted up to a date in June.
    a.fecha = fechaDe(2011, 6, 15);
    auto pagoCon = sanmiPago(a, D("10000000"), D("40000"), fechaDe(2011, 6, 15), 2011, 2010);
    ASSERT_TRUE(pagoCon.ok());
    EXPECT_EQ(pagoCon->valor, D("500000"));  // 1% x 10,000,000 x (4 + 1)
    auto pagoMinimo = sanmiPago(a, D("100000"), D("40000"), fechaDe(2011, 6, 15), 2011, 2010);
    ASSERT_TRUE(pagoMinimo.ok());
    // 1% x 100,000 x 5 is only 5,000, so 5 x 40,000 takes its place.
    EXPECT_EQ(pagoMinimo->valor, D("200000"));
}

TEST(Penalidades, Correccion) {
    // Billed RORAZ 800,000 of which 300,000 paid: previous 500,000.
    EXPECT_EQ(correccionPenalidad(args("1000000", "03", "10", "Mensual"), D("500000")), D("50000"));
    // The rate applies to the difference from the previous amount, in either direction: the full
    // 1,000,000 when the previous amount is 0, and 200,000 on the next line, where the new amount
    // is the lower one.
    EXPECT_EQ(correccionPenalidad(args("1000000", "03", "10", "Mensual"), D("0")), D("100000"));
    EXPECT_EQ(correccionPenalidad(args("300000", "03", "10", "Mensual"), D("500000")), D("20000"));
}

TEST(Penalidades, ArgumentosDeLaLlamada) {
    // The list is read by position: amount, day, month, date, percentage, form, function name,
    // floor and digits. The day arrives as a number and becomes the text "15", while the month
    // keeps its leading zero.
    std::vector<expr::Value> v{expr::Value(D("1000")),
                               expr::Value(15),
                               expr::Value(std::string("03")),
                               expr::Value(expr::DateTime::fromDate(fechaDe(2011, 4, 14))),
                               expr::Value(D("10")),
                               expr::Value(std::string("Diario")),
                               expr::Value(std::string("FUNCION")),
                               expr::Value(D("500")),
                               expr::Value(std::string("789"))};
    auto a = leerArgumentos(v);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a->dia, "15");
    EXPECT_EQ(a->mes, "03");
    EXPECT_EQ(a->fecha, fechaDe(2011, 4, 14));
    EXPECT_EQ(a->condi, D("500"));
    EXPECT_EQ(a->ultimoDigito, "789");
    // Text that is no number in the place of the amount makes the whole reading fail, although the
    // other eight values are unchanged.
    v[0] = expr::Value(std::string("mil"));
    EXPECT_FALSE(leerArgumentos(v).ok());
}
