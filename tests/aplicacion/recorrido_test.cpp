// The walk of an application over hand-built breakdowns: the lines, their
// amounts and means, and that every voucher they stage balances.
#include <gtest/gtest.h>

#include "payments/aplicacion.h"
#include "payments/recibo.h"

using namespace payments;
using expr::Date;
using expr::Decimal;

namespace {

// For literals known to be valid numbers: the parse result is dereferenced without a check.
Decimal D(const char* s) {
    return *Decimal::parse(s);
}
// Takes year, month, day, and needs a date that exists, as the result is dereferenced unchecked.
Date F(int y, int m, int d) {
    return *Date::fromYmd(y, m, d);
}

// Builds one concept of a breakdown. The accounts are a fixed prefix plus the concept, so RORAZ
// gets 1305RORAZ for capital, 4105RORAZ for interest and 5305RORAZ for discount, and a mixed-up
// account shows in the comparison. A discount is passed as a negative amount, such as "-5000".
LineaDesglose concepto(const char* codcon, const char* capital, const char* interes = "0",
                       const char* descuento = "0", const char* numero = "IC000010") {
    LineaDesglose l;
    l.codcon = codcon;
    l.cuenta = std::string("1305") + codcon;
    l.capital = D(capital);
    l.interes = D(interes);
    l.descuento = D(descuento);
    l.cuentaInteres = std::string("4105") + codcon;
    l.cuentaDescuento = std::string("5305") + codcon;
    l.numero = numero;
    l.detalle = std::string("Concepto ") + codcon;
    l.emision = F(2010, 3, 1);
    l.vence = F(2010, 4, 30);
    // Six different texts, so that a value copied to the wrong budget field can be told apart.
    l.presupuesto = {"PRC", "PRD", "PRCO", "PRDO", "PRDOC", "PRCOC"};
    return l;
}

// Wraps a breakdown as a marked debt row of the given year. The due date is that of the first
// concept, or 30 April of the year when the breakdown is empty.
RenglonMarcado renglon(int fila, Desglose d, int anio = 2010) {
    RenglonMarcado r;
    r.deuda.fila = fila;
    r.deuda.periodo = std::to_string(anio);
    r.deuda.vence = d.empty() ? F(anio, 4, 30) : d.front().vence;
    // Moved last, because the due date above is still read from d.
    r.desglose = std::move(d);
    return r;
}

// The account is 1105 plus the kind, so a cash means "FE" is booked to 1105FE.
MedioPago medio(const char* tipo, const char* monto) {
    return {std::string("1105") + tipo, tipo, D(monto), "N1", tipo};
}

// Makes a complete input from rows and means. INTRS heads the priorities, so interest is paid
// before capital; the concepts follow in the listed order. The write-off account is left empty for
// payments and set for the other modes.
EntradaAplicacion entrada(std::vector<RenglonMarcado> renglones, std::vector<MedioPago> medios,
                          ModoPagos modo = ModoPagos::Pagos) {
    EntradaAplicacion e;
    e.modo = modo;
    e.matricula = "AB123";
    e.fechaPago = F(2011, 6, 15);
    e.comprobante = "IC000007";
    e.prioridades = {"INTRS", "RORAZ", "AVYTA", "RTICA", "ANTPA", "BOMBE"};
    e.renglones = std::move(renglones);
    e.medios = std::move(medios);
    // Sums e.medios and not the parameter, which has been moved from. The amount received thus
    // equals the sum of the means unless a test changes it afterwards.
    for (const MedioPago& m : e.medios) e.recibido += m.montoBan;
    e.cuentaBaja = modo == ModoPagos::Pagos ? "" : "5810PRESC";
    return e;
}

// One expected line: concept, capital paid (positive), interest, discount,
// net, the means kind it carries.
struct Esperada {
    std::string codcon;
    const char *capital, *interes, *de, *neto;
    std::string medio;
};

// Compares line by line and in order. Amounts are compared as text with two decimals, so "100000"
// and "100000.00" count as equal.
void comparar(const std::vector<LineaPago>& lineas, const std::vector<Esperada>& esperadas) {
    ASSERT_EQ(lineas.size(), esperadas.size());
    for (size_t i = 0; i < lineas.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        const LineaPago& l = lineas[i];
        const Esperada& x = esperadas[i];
        EXPECT_EQ(l.codcon, x.codcon);
        // Lines store paid capital as a negative amount, so the sign is turned for the table. A
        // withholding expected as -8000 is therefore stored as +8000.
        EXPECT_EQ((-l.monto).toString(2), D(x.capital).toString(2));
        EXPECT_EQ(l.interes.toString(2), D(x.interes).toString(2));
        EXPECT_EQ(l.de.toString(2), D(x.de).toString(2));
        EXPECT_EQ(l.neto.toString(2), D(x.neto).toString(2));
        EXPECT_EQ(l.tipo_ban, x.medio);
    }
}

// The standard debt of these tests: 100000 + 10000 interest + 15000 = 125000 to pay in full.
Desglose tipico() {
    return {concepto("RORAZ", "100000", "10000"), concepto("AVYTA", "15000")};
}

}  // namespace

TEST(Recorrido, PagosPorPrioridadSumanLoRecibido) {
    struct Caso {
        const char* nombre;
        EntradaAplicacion e;
        std::vector<Esperada> lineas;
    };
    // The F9 discount lowers what has to be received: 125000 - 5000 = 120000.
    auto conF9 = entrada({renglon(1, tipico())}, {medio("FE", "120000")});
    conF9.descuentoF9 = D("-5000");
    auto cuotas =
        entrada({renglon(1, {concepto("RORAZ", "100000", "0", "-5000")})}, {medio("FE", "100000")});
    // The concept has a 5000 discount, but with instalments it is not granted, so the full 100000
    // is needed.
    cuotas.cuotas = 3;
    auto correccion = entrada({renglon(1, tipico())}, {medio("FE", "135000")});
    {
        // An open charge of 10000 attached to the first row raises the total from 125000 to
        // 135000. CORRE is not in the priority list, and its line is still expected after the
        // listed concepts.
        Movimiento c;
        c.codcon = "CORRE";
        c.codigo = "1305CORRE";
        c.numero = "IC000011";
        c.monto = D("10000");
        c.vence = F(2010, 5, 31);
        c.prdopago = 2010;
        correccion.renglones[0].correcciones.push_back(c);
    }
    // In these cases net = capital + interest - discount. With 60000, interest takes 10000 first,
    // 50000 goes to RORAZ and AVYTA gets no line. A means is not split over lines: the nth means
    // rides on the nth line, so the 100000 card sits on a line of 110000 and the 30000 cash on one
    // of 15000. With more means than lines, a line of zeros is added to carry the extra one.
    // Withholdings reduce the total: 100000 - 8000 - 2000 = 90000.
    Caso casos[] = {
        {"125000 pays all",
         entrada({renglon(1, tipico())}, {medio("FE", "125000")}),
         {{"RORAZ", "100000", "10000", "0", "110000", "FE"},
          {"AVYTA", "15000", "0", "0", "15000", ""}}},
        {"60000 pays 50000 of RORAZ",
         entrada({renglon(1, tipico())}, {medio("FE", "60000")}),
         {{"RORAZ", "50000", "10000", "0", "60000", "FE"}}},
        {"5000 pays interest only",
         entrada({renglon(1, tipico())}, {medio("FE", "5000")}),
         {{"RORAZ", "0", "5000", "0", "5000", "FE"}}},
        {"95000 with a 5000 discount",
         entrada({renglon(1, {concepto("RORAZ", "100000", "0", "-5000")})}, {medio("FE", "95000")}),
         {{"RORAZ", "100000", "0", "5000", "95000", "FE"}}},
        {"two rows in order",
         entrada({renglon(1, {concepto("RORAZ", "100000", "1000")}),
                  renglon(2, {concepto("RORAZ", "50000", "500", "0", "IC000012")})},
                 {medio("FE", "151500")}),
         {{"RORAZ", "100000", "1000", "0", "101000", "FE"},
          {"RORAZ", "50000", "500", "0", "50500", ""}}},
        {"card then cash, three lines",
         entrada({renglon(1, {concepto("RORAZ", "100000", "10000"), concepto("AVYTA", "15000"),
                              concepto("BOMBE", "5000")})},
                 {medio("TJ", "100000"), medio("FE", "30000")}),
         {{"RORAZ", "100000", "10000", "0", "110000", "TJ"},
          {"AVYTA", "15000", "0", "0", "15000", "FE"},
          {"BOMBE", "5000", "0", "0", "5000", ""}}},
        {"instalments carry no discount", cuotas, {{"RORAZ", "100000", "0", "0", "100000", "FE"}}},
        {"withholding and advance lines always written",
         entrada({renglon(1, {concepto("RORAZ", "100000"), concepto("RTICA", "-8000"),
                              concepto("ANTPA", "-2000")})},
                 {medio("FE", "90000")}),
         {{"RORAZ", "100000", "0", "0", "100000", "FE"},
          {"RTICA", "-8000", "0", "0", "-8000", ""},
          {"ANTPA", "-2000", "0", "0", "-2000", ""}}},
        {"F9 discount rides on the lines",
         conF9,
         {{"RORAZ", "100000", "10000", "5000", "105000", "FE"},
          {"AVYTA", "15000", "0", "0", "15000", ""}}},
        {"open CORRE charge paid after the capital",
         correccion,
         {{"RORAZ", "100000", "10000", "0", "110000", "FE"},
          {"AVYTA", "15000", "0", "0", "15000", ""},
          {"CORRE", "10000", "0", "0", "10000", ""}}},
        {"a means left over gets its own line",
         entrada({renglon(1, {concepto("RORAZ", "100000")})},
                 {medio("TJ", "60000"), medio("FE", "40000")}),
         {{"RORAZ", "100000", "0", "0", "100000", "TJ"}, {"RORAZ", "0", "0", "0", "0", "FE"}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ResultadoAplicacion r = aplicarPago(c.e);
        // The error text is dereferenced just when the assertion fails, which is when it exists.
        ASSERT_FALSE(r.error) << *r.error;
        comparar(r.lineas, c.lineas);
        EXPECT_TRUE(comprobanteCuadra(r.lineas, true));
        // The nets must add up to the money received, so no amount is lost or paid twice between
        // the lines.
        Decimal neto;
        for (const LineaPago& l : r.lineas) neto += l.neto;
        EXPECT_EQ(neto.toString(2), c.e.recibido.toString(2));
    }
}

TEST(Recorrido, CamposDeLaLineaDeInteresYCapital) {
    // 125000 pays both concepts in full, giving one line with interest and one without.
    auto r = aplicarPago(entrada({renglon(1, tipico())}, {medio("FE", "125000")}));
    ASSERT_EQ(r.lineas.size(), 2u);
    const LineaPago& l = r.lineas[0];
    EXPECT_EQ(l.detalle, "Pago Concepto RORAZ");
    EXPECT_EQ(l.tipo, "CA");
    EXPECT_EQ(l.tipo_comp, "IN");
    EXPECT_EQ(l.comproba, "IC000007");
    EXPECT_EQ(l.rferen, "IC000007");
    EXPECT_EQ(l.cod_int, "4105RORAZ");
    EXPECT_EQ(l.cod_de, "5305RORAZ");
    EXPECT_EQ(l.codigo_org, "5305RORAZ");
    // The line is dated with the payment, 15 June 2011, while fec_fac keeps the date of the charge
    // and prdopago the year of the debt row.
    EXPECT_EQ(l.emision, F(2011, 6, 15));
    EXPECT_EQ(l.fec_fac, F(2010, 3, 1));
    EXPECT_EQ(l.prdopago, 2010);
    // The charge's prco and prdo trade places, as the posting expects them.
    EXPECT_EQ(l.cod_prdo, "PRCO");
    EXPECT_EQ(l.cod_prco, "PRDO");
    EXPECT_EQ(l.codigo_ban, "1105FE");
    // The whole means is recorded on the first line, although that line's net is just 110000.
    EXPECT_EQ(l.monto_ban.toString(2), "125000.00");
    const LineaPago& k = r.lineas[1];
    EXPECT_EQ(k.detalle, "Pago Concepto AVYTA");
    // AVYTA has neither interest nor discount, so these accounts stay empty; on the RORAZ line
    // they are filled.
    EXPECT_EQ(k.cod_int, "");
    EXPECT_EQ(k.codigo_org, "");
}

TEST(Recorrido, BajasYErrores) {
    // Prescription: the capital written off to the configured account.
    auto pres = aplicarPago(
        entrada({renglon(1, {concepto("RORAZ", "100000", "10000")})}, {}, ModoPagos::Prescripcion));
    ASSERT_FALSE(pres.error);
    ASSERT_EQ(pres.lineas.size(), 1u);
    const LineaPago& l = pres.lineas[0];
    EXPECT_EQ(l.monto.toString(0), "-100000");
    // The write-off amount offsets the capital: -100000 against 100000.
    EXPECT_EQ(l.de.toString(0), "100000");
    EXPECT_EQ(l.cod_de, "5810PRESC");
    EXPECT_TRUE(l.interes.isZero());
    // The 10000 of interest appears in the net although the line's interest is zero.
    EXPECT_EQ(l.neto.toString(0), "10000");
    EXPECT_EQ(l.tipo_comp, "NC");
    EXPECT_EQ(l.cod_prc, "");
    EXPECT_TRUE(comprobanteCuadra(pres.lineas, false));

    struct Caso {
        const char* nombre;
        EntradaAplicacion e;
        std::string_view error;
    };
    auto sinCuenta = entrada({renglon(1, tipico())}, {}, ModoPagos::Prescripcion);
    sinCuenta.cuentaBaja.clear();
    auto anula = entrada({renglon(1, tipico())}, {}, ModoPagos::Anulacion);
    anula.cuentaBaja.clear();
    auto sinPrioridad = entrada({renglon(1, tipico())}, {medio("FE", "125000")});
    sinPrioridad.prioridades.clear();
    // Clears the account of the second concept, so the walk meets a valid line before the bad one
    // and the error has to name AVYTA.
    Desglose sinIngresos = tipico();
    sinIngresos[1].cuenta.clear();
    // The debt is 125000, so 5000 would have no line to go to.
    auto sobra = entrada({renglon(1, tipico())}, {medio("FE", "130000")});
    Caso casos[] = {
        {"empty codprscrp", sinCuenta, textos_aplicacion::kCuentaPrescripcion},
        {"empty codanulac", anula, textos_aplicacion::kCuentaAnulacion},
        {"empty priorities", sinPrioridad, textos_aplicacion::kSinPrioridades},
        {"capital line without account",
         entrada({renglon(1, sinIngresos)}, {medio("FE", "125000")}),
         "Debe llenar la cuenta de ingresos en la tabla de conceptos a liquidar para el concepto "
         "AVYTA"},
        {"money left over", sobra, "El dinero recibido supera"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = aplicarPago(c.e);
        ASSERT_TRUE(r.error);
        // True when the message starts with the expected text, which lets a case give just the
        // fixed beginning of a longer message.
        EXPECT_EQ(r.error->rfind(c.error, 0), 0u) << *r.error;
        // An error returns no lines at all, even when earlier concepts could have been paid.
        EXPECT_TRUE(r.lineas.empty());
    }
}

TEST(ResumenDelRecibo, RelacionYFilasPorAnio) {
    // The account is the same for all lines, so grouping here depends on year, concept and detail.
    // The detail ends in a space that the summary is expected to drop.
    auto linea = [](int anio, const char* codcon, const char* monto, const char* interes,
                    const char* neto) {
        LineaPago l;
        l.prdopago = anio;
        l.codcon = codcon;
        l.codigo = "1305";
        l.detalle = std::string("Pago ") + codcon + " ";
        l.monto = -D(monto);
        l.interes = D(interes);
        l.neto = D(neto);
        return l;
    };
    std::vector<LineaPago> lineas = {
        linea(2010, "RORAZ", "100000", "1000", "101000"),
        linea(2011, "RORAZ", "300000", "0", "300000"),
        linea(2011, "RORAZ", "200000", "500", "200500"),
        linea(2011, "BOMBE", "7000", "100", "7100"),
    };
    // One row per year. For 2011 the net is 300000 + 200500 + 7100 = 507600.
    auto filas = filasRecibo(lineas);
    ASSERT_EQ(filas.size(), 2u);
    EXPECT_EQ(filas[0].anio, 2010);
    EXPECT_EQ(filas[0].conceptos[0].toString(0), "100000");
    EXPECT_EQ(filas[1].anio, 2011);
    EXPECT_EQ(filas[1].conceptos[0].toString(0), "500000");  // summed, not the last line
    EXPECT_EQ(filas[1].interes.toString(0), "600");          // BOMBE's interest counts
    EXPECT_EQ(filas[1].neto.toString(0), "507600");
    // BOMBE's capital has no column of its own: its 7000 shows in none of them, yet it counts in
    // the net.
    for (const auto& c : filas[1].conceptos) EXPECT_NE(c.toString(0), "7000");

    // This summary ignores the year: RORAZ adds 100000 + 300000 + 200000 = 600000, with a net of
    // 601500. The result is sorted, so BOMBE comes first although it was given last.
    auto rel = relacion(lineas);
    ASSERT_EQ(rel.size(), 2u);  // one per detail, account and concept
    EXPECT_EQ(rel[0].detalle, "Pago BOMBE");
    EXPECT_EQ(rel[1].detalle, "Pago RORAZ");
    EXPECT_EQ(rel[1].monto.toString(0), "600000");
    EXPECT_EQ(rel[1].neto.toString(0), "601500");

    // Without lines there is still one row, with year 0, so callers can rely on a first row.
    auto vacio = filasRecibo({});
    ASSERT_EQ(vacio.size(), 1u);
    EXPECT_EQ(vacio[0].anio, 0);
}
