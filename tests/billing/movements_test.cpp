/*
 * Checks how billing data becomes movement records, how those records survive a trip through a
 * table, and how balances, instalments and liquidation bases are computed from them. The helpers
 * build one fully populated charge, so a test changes just the inputs it cares about and compares
 * the resulting movement field by field. Tests that need storage create a table in a temporary
 * data folder, open it, write or query through the open handle, and read the rows back through the
 * folder. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include "billing/movements.h"
#include "carpeta.h"

using namespace billing;
using billing_test::D;
using billing_test::fechaDe;
using billing_test::Fila;

namespace {

// The two receivable accounts differ, and the P and A codes come from separate series, so an
// assertion on codigo or cod_prc shows which set was chosen. Some codes repeat on purpose or not:
// cod_prc and cod_prdo are both P1, so a check for P1 cannot tell those two apart.
CuentasConcepto cuentas() {
    CuentasConcepto c;
    c.cxcvac = "1305";
    c.cxcvan = "1310";
    c.ingvac = "4105";
    c.cod_prc = "P1";
    c.cod_prd = "P2";
    c.cod_prdo = "P1";
    c.cod_prco = "P3";
    c.cod_prdoc = "P2";
    c.cod_prcoc = "P4";
    c.an_prc = "A1";
    c.an_prd = "A2";
    c.an_prdo = "A1";
    c.an_prco = "A3";
    c.an_prdoc = "A2";
    c.an_prcoc = "A4";
    c.nocntblzar = true;
    return c;
}

// Emission falls in 2011, which makes anio 2010 the previous year and 2009 an older one; the
// account choice in the charge tests depends on that distance. Moving the emission date would
// change the expected accounts.
DatosCargo datos(std::string codcon, int anio, std::string monto) {
    DatosCargo d;
    d.matricula = "AB123";
    d.anio = anio;
    d.codcon = std::move(codcon);
    d.numero = "IC000100";
    d.comproba = "IC000141";
    d.emision = fechaDe(2011, 3, 15);
    d.vence = fechaDe(2011, 4, 30);
    d.monto = D(monto);
    d.detalle = "Impuesto";
    d.hora = "10:20:30";
    d.cuentas = cuentas();
    return d;
}

// Holds the values shared by charges, voided numbers, payments and imported movements, whatever
// their sign or type. The EXPECT macros are non-fatal, so one run reports all the marks that
// differ.
void marcasConstantes(const Movimiento& m) {
    EXPECT_EQ(m.cruzar, "S");
    EXPECT_EQ(m.autm, "S");
    EXPECT_EQ(m.impr, "N");
    EXPECT_EQ(m.tipo_oper, "FC");
    EXPECT_EQ(m.recorre, D("1"));
    EXPECT_EQ(m.forma_pre, "D");
    EXPECT_EQ(m.cta_natu, "I");
}

// The first inputs are escritor, codcon and anio; tipo, monto, codigo, codPrc and correcion are
// expected results. The amount here is the signed outcome, since the input is 500000 in every
// case.
struct CasoCargo {
    const char* nombre;
    EscritorCargo escritor;
    const char* codcon;
    int anio;
    const char* tipo;
    const char* monto;
    const char* codigo;
    const char* codPrc;
    const char* correcion;
};

}  // namespace

TEST(Movimientos, CargosDeCadaEscritor) {
    // The same older year, 2009, gives 1310 and A1 under Facturacion but 1305 and P1 under the
    // other two writers. Codes ANTPA and RTICA turn 500000 into -500000 and change the type to AT
    // and RA.
    const CasoCargo casos[] = {
        {"facturacion anio anterior", EscritorCargo::Facturacion, "RORAZ", 2010, "FC", "500000",
         "1305", "P1", ""},
        {"facturacion anio antiguo", EscritorCargo::Facturacion, "RORAZ", 2009, "FC", "500000",
         "1310", "A1", ""},
        {"facturacion anticipo", EscritorCargo::Facturacion, "ANTPA", 2010, "AT", "-500000", "1305",
         "P1", ""},
        {"correccion anio antiguo", EscritorCargo::Correccion, "RORAZ", 2009, "FC", "500000",
         "1305", "P1", "A"},
        {"general retencion", EscritorCargo::FacturacionGeneral, "RTICA", 2009, "RA", "-500000",
         "1305", "P1", ""},
        {"general cargo", EscritorCargo::FacturacionGeneral, "RORAZ", 2009, "FC", "500000", "1305",
         "P1", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        DatosCargo d = datos(c.codcon, c.anio, "500000");
        // Set for all the cases, so that the empty expectations prove the other writers drop the
        // correction mark and just Correccion carries it over.
        d.correccion = "A";
        d.retencion = D("1000");
        Movimiento m = cargo(c.escritor, d);
        EXPECT_EQ(m.tipo, c.tipo);
        EXPECT_EQ(m.monto, D(c.monto));
        EXPECT_EQ(m.base_imp, D(c.monto));
        EXPECT_EQ(m.codigo, c.codigo);
        EXPECT_EQ(m.cod_prc, c.codPrc);
        EXPECT_EQ(m.correcion, c.correcion);
        // The input retention is 1000 throughout, yet it reaches the movement through the
        // Facturacion writer alone; the others must leave zero.
        EXPECT_EQ(m.retencion, c.escritor == EscritorCargo::Facturacion ? D("1000") : D("0"));
        EXPECT_EQ(m.tipo_comp, "NC");
        EXPECT_EQ(m.orden_mov, "1");
        EXPECT_EQ(m.conta_cont, "4105");
        EXPECT_EQ(m.origen, "\x07");
        EXPECT_TRUE(m.nocntblzar);
        EXPECT_EQ(m.prdopago, c.anio);
        marcasConstantes(m);
    }
}

TEST(Movimientos, NumeroAnuladoPagoYSaldoInicial) {
    // A voided number belongs to no registration, so ANULA stands in both apu_dir and codcon. The
    // amount is zero, the year stays unset rather than 0, and the due date equals the emission
    // date.
    Movimiento a = numeroAnulado("IC000007", "IC000009", fechaDe(2011, 5, 2), "08:00:00");
    EXPECT_EQ(a.apu_dir, "ANULA");
    EXPECT_EQ(a.codcon, "ANULA");
    EXPECT_EQ(a.tipo, "FC");
    EXPECT_EQ(a.tipo_comp, "NC");
    EXPECT_TRUE(a.monto.isZero());
    EXPECT_FALSE(a.prdopago.has_value());
    EXPECT_EQ(a.detalle, "Anulación Rerirezar o Zedadeze");
    EXPECT_TRUE(a.codigo.empty());
    EXPECT_EQ(a.orden_mov, "1");
    EXPECT_EQ(a.vence, a.emision);
    marcasConstantes(a);

    DatosPago p;
    p.matricula = "AB123";
    p.anio = 2010;
    p.codcon = "RORAZ";
    p.numero = "IC000100";
    p.comproba = "IC000300";
    p.monto = D("120000");
    p.cod_de = "5305";
    // The payment is entered as a positive 120000 and stored as -120000, so that adding it to the
    // charges lowers the balance. This call also relies on the default of esIngreso, which must
    // yield IN.
    Movimiento pg = pago(p);
    EXPECT_EQ(pg.tipo, "CA");
    EXPECT_EQ(pg.tipo_comp, "IN");
    EXPECT_EQ(pg.monto, D("-120000"));
    EXPECT_EQ(pg.orden_mov, "2");
    EXPECT_EQ(pg.codigo_org, "5305");
    EXPECT_EQ(pg.rferen, "IC000300");
    marcasConstantes(pg);
    p.esIngreso = false;
    EXPECT_EQ(billing::pago(p).tipo_comp, "NC");

    DatosImportado im;
    im.matricula = "AB123";
    im.anio = 2007;
    im.esPago = true;
    im.codcon = "RORAZ";
    im.monto = D("45000");
    im.comprobanteAnterior = "R-1234";
    // An imported payment is negated and typed CA like a normal one, but keeps orden_mov 1 where
    // pago gives 2, and its reference is the earlier receipt number.
    Movimiento i = importado(im);
    EXPECT_EQ(i.tipo, "CA");
    EXPECT_EQ(i.monto, D("-45000"));
    EXPECT_EQ(i.rferen, "R-1234");
    EXPECT_EQ(i.orden_mov, "1");
    marcasConstantes(i);

    // The date argument replaces both dates from datos: emission 2011-03-15 and due 2011-04-30
    // each become 2010-12-31. The origin byte is 6 here, against 7 for charges.
    Movimiento s = saldoInicial(datos("RORAZ", 2008, "70000"), fechaDe(2010, 12, 31));
    EXPECT_EQ(s.origen, "\x06");
    EXPECT_EQ(s.emision, fechaDe(2010, 12, 31));
    EXPECT_EQ(s.vence, fechaDe(2010, 12, 31));
    EXPECT_EQ(s.tipo, "FC");
    EXPECT_EQ(s.orden_mov, "1");
}

TEST(Movimientos, IdaYVueltaPorLaTabla) {
    test_support::TempDataFolder c;
    c.table("ICTRAKEL");
    auto t = c.open("ICTRAKEL");
    // The cents in the amount would expose any rounding to whole units on the way through the
    // table.
    DatosCargo d = datos("RORAZ", 2010, "315000.50");
    Movimiento m = cargo(EscritorCargo::Facturacion, d);
    ASSERT_TRUE(appendMovimiento(*t, m).isOk());
    auto filas = c.rows("ICTRAKEL");
    // Fatal on purpose: the next line indexes filas[0], which would be out of range if nothing had
    // been written.
    ASSERT_EQ(filas.size(), 1u);
    Movimiento leido = fromRecord(filas[0], t->fields());
    EXPECT_EQ(leido.apu_dir, "AB123");
    EXPECT_EQ(leido.prdopago, 2010);
    EXPECT_EQ(leido.monto, D("315000.50"));
    EXPECT_EQ(leido.vence, fechaDe(2011, 4, 30));
    EXPECT_EQ(leido.hora, "10:20:30");
    EXPECT_EQ(leido.cod_prcoc, "P4");
    EXPECT_EQ(leido.origen, "\x07");
    EXPECT_TRUE(leido.nocntblzar);
}

TEST(Movimientos, Saldos) {
    test_support::TempDataFolder c;
    auto fila = [](const char* apu, const char* num, int anio, const char* monto) {
        return Fila{{"apu_dir", std::string(apu)},
                    {"numero", std::string(num)},
                    {"prdopago", anio},
                    {"monto", D(monto)},
                    {"codcon", std::string("RORAZ")}};
    };
    c.table("ICTRAKEL", {
                            fila("AB123", "IC000001", 2010, "100000"),
                            fila("AB123", "IC000001", 2010, "-100000"),
                            // the same invoice number of another year is another invoice
                            fila("AB123", "IC000001", 2011, "40000"),
                            fila("AB123", "IC000002", 2011, "25000"),
                            fila("ANULA", "IC000003", 0, "0"),
                            fila("ZZ999", "IC000001", 2010, "7000"),
                        });
    auto t = c.open("ICTRAKEL");
    auto f2010 = saldoFactura(*t, "AB123", "IC000001", 2010);
    ASSERT_TRUE(f2010.isOk());
    EXPECT_TRUE(f2010->isZero());
    EXPECT_EQ(*saldoFactura(*t, "AB123", "IC000001", 2011), D("40000"));
    // The invoices add up to 0 + 40000 + 25000 = 65000; the 7000 of ZZ999 stays out although it
    // shares the number IC000001.
    EXPECT_EQ(*saldoEstablecimiento(*t, "AB123"), D("65000"));
    EXPECT_TRUE(saldoEstablecimiento(*t, "ANULA")->isZero());

    // The overloads taking a vector must agree with the table ones on the same rows; they return
    // the amount directly, with no result to unwrap.
    std::vector<Movimiento> enMemoria;
    for (const auto& r : c.rows("ICTRAKEL")) enMemoria.push_back(fromRecord(r, t->fields()));
    EXPECT_TRUE(saldoFactura(enMemoria, "AB123", "IC000001", 2010).isZero());
    EXPECT_EQ(saldoEstablecimiento(enMemoria, "AB123"), D("65000"));
}

// Later instalments get the rounded share and the first absorbs the difference, so the sum stays
// exact. For 1000003 in 5, the share 200000.6 rounds to 200001, and the first is 1000003 - 800004
// = 199999. With formu set, the first instalment takes the whole amount.
TEST(Movimientos, Cuotas) {
    struct Caso {
        const char* monto;
        int n;
        int redondeo;
        bool formu;
        std::vector<const char*> esperado;
    } casos[] = {
        {"1000000", 3, 0, false, {"333334", "333333", "333333"}},
        {"1600", 3, -3, false, {"1600", "0", "0"}},
        {"-200000", 2, 0, false, {"-100000", "-100000"}},
        {"1000003", 5, 0, false, {"199999", "200001", "200001", "200001", "200001"}},
        {"10000", 3, 0, true, {"10000", "0", "0"}},
        {"500", 1, 0, false, {"500"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.monto) + " en " + std::to_string(c.n));
        auto cuotas = dividirEnCuotas(D(c.monto), c.n, c.redondeo, c.formu);
        ASSERT_EQ(cuotas.size(), c.esperado.size());
        expr::Decimal suma;
        for (size_t i = 0; i < cuotas.size(); ++i) {
            EXPECT_EQ(cuotas[i], D(c.esperado[i])) << "cuota " << i + 1;
            suma += cuotas[i];
        }
        EXPECT_EQ(suma, D(c.monto));
    }
}

TEST(Movimientos, DetalleDeCargo) {
    EXPECT_EQ(detalleFacturacion("Mas Avisos y Tableros"), "Avisos y Tableros");
    EXPECT_EQ(detalleFacturacion("Menos Retenciones"), "Retenciones");
    // Text after the equals sign is cut, along with the leading blanks, while the sign itself
    // stays.
    EXPECT_EQ(detalleFacturacion("  Total = RORAZ + AVYTA"), "Total =");
    EXPECT_EQ(detalleFacturacion("Impuesto de Industria  "), "Impuesto de Industria");
}

TEST(Movimientos, BasesGuardadasDosVecesQuedanUnaVez) {
    test_support::TempDataFolder c;
    c.table("ICLIQBAS");
    auto t = c.open("ICLIQBAS");
    auto base = [](const char* periodo, const char* registro, const expr::Date& emision,
                   const char* ingresos) {
        BaseLiquidacion b;
        b.matricula = "AB123";
        b.periodo = periodo;
        b.registro = registro;
        b.actividad = "101";
        b.ingresosbr = D(ingresos);
        b.emision = emision;
        return b;
    };
    const expr::Date e1 = fechaDe(2011, 2, 1), e2 = fechaDe(2011, 4, 1);
    std::vector<BaseLiquidacion> primera{base("2010", "01", e1, "100"),
                                         base("2010", "02", e1, "200")};
    std::vector<BaseLiquidacion> otroAnio{base("2009", "01", e1, "50")};
    // This 2009 row is the control: replacing 2010 must leave it in place.
    ASSERT_TRUE(agregarBases(*t, otroAnio).isOk());
    ASSERT_TRUE(reemplazarBases(*t, TipoLiquidacion::Anual, "AB123", "2010", e1, primera).isOk());
    // Repeating the identical call is the point of the test: a plain append would leave four rows
    // for 2010 instead of two.
    ASSERT_TRUE(reemplazarBases(*t, TipoLiquidacion::Anual, "AB123", "2010", e1, primera).isOk());
    auto anual = leerBases(*t, TipoLiquidacion::Anual, "AB123", "2010", {});
    ASSERT_TRUE(anual.isOk());
    ASSERT_EQ(anual->size(), 2u);
    EXPECT_EQ((*anual)[1].ingresosbr, D("200"));
    EXPECT_EQ(leerBases(*t, TipoLiquidacion::Anual, "AB123", "2009", {})->size(), 1u);

    // Bimonthly: keyed by emission date; another emission date stays.
    std::vector<BaseLiquidacion> bim{base("2011", "01", e2, "300")};
    ASSERT_TRUE(reemplazarBases(*t, TipoLiquidacion::Bimestral, "AB123", "2011", e2, bim).isOk());
    ASSERT_TRUE(reemplazarBases(*t, TipoLiquidacion::Bimestral, "AB123", "2011", e2, bim).isOk());
    EXPECT_EQ(leerBases(*t, TipoLiquidacion::Bimestral, "AB123", "", e2)->size(), 1u);
    // Reading by date e1 crosses periods: it finds the 2009 row and both 2010 rows, which also
    // shows that the e2 replacement removed none of them.
    EXPECT_EQ(leerBases(*t, TipoLiquidacion::Bimestral, "AB123", "", e1)->size(), 3u);
    EXPECT_EQ(c.rows("ICLIQBAS").size(), 4u);
}
