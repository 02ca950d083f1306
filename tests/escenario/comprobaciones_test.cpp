// The checks run between the stages, on a small folder that passes them all
// and then with one fault planted at a time: each fault must be caught by its
// check, and by that check alone.
#include "comprobaciones.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/screen_lock.h"
#include "test_support/data_folder.h"

namespace escenario {
namespace {

using expr::Date;
using expr::Decimal;
using test_support::NamedRow;
using test_support::TempDataFolder;

// The result is dereferenced unchecked, so callers must give a date that exists.
Date fecha(int y, int m, int d) {
    return *Date::fromYmd(y, m, d);
}

Decimal dinero(const char* texto) {
    return *Decimal::parse(texto);
}

// The order of the fields matters: the planted faults reach them by position, with 1 the kind, 3
// the invoice, 5 the voucher number, 6 the amount and 9 the due date.
NamedRow movimiento(const char* matricula, const char* tipo, const char* codcon, const char* numero,
                    const char* tipoComp, const char* comproba, const char* monto, Date vence,
                    Date emision = fecha(2026, 3, 2)) {
    return {{"apu_dir", matricula},   {"tipo", tipo},          {"codcon", codcon},
            {"numero", numero},       {"tipo_comp", tipoComp}, {"comproba", comproba},
            {"monto", dinero(monto)}, {"prdopago", 2026},      {"emision", emision},
            {"vence", vence}};
}

// The amount must stay at position 2, where the unbalanced voucher case changes it.
NamedRow asiento(const char* tipoComp, const char* comproba, const char* monto,
                 const char* origen = "Rerirezar o Zedadeze") {
    return {{"tipo_comp", tipoComp},
            {"comproba", comproba},
            {"monto", dinero(monto)},
            {"origen", origen},
            {"fecha_com", fecha(2026, 3, 2)}};
}

// Establishment A0001 billed in two instalments (voucher NC IC000001, invoice
// IC000001) and paid the first in part by two means (receipt IN IC000001);
// A0002 billed once; one invoice and voucher burnt; one certificate issued.
// The charge and the receipt were handed over in March.
struct Carpeta {
    TempDataFolder dir;
    // The planted faults also address these rows by position: 2 and 3 are the payments, 4 and 5
    // the charge and withholding of A0002, 6 the burnt number. Insert new rows at the end or
    // adjust the cases. The first two rows differ by due date, which makes them separate lines
    // when payments are netted.
    std::vector<NamedRow> movimientos{
        movimiento("A0001", "FC", "RORAZ", "IC000001", "NC", "IC000001", "150000.50",
                   fecha(2026, 4, 30)),
        movimiento("A0001", "FC", "RORAZ", "IC000001", "NC", "IC000001", "150000",
                   fecha(2026, 8, 31)),
        movimiento("A0001", "CA", "RORAZ", "IC000001", "IN", "IC000001", "-100000.25",
                   fecha(2026, 4, 30), fecha(2026, 3, 10)),
        movimiento("A0001", "CA", "RORAZ", "IC000001", "IN", "IC000001", "-50000.25",
                   fecha(2026, 4, 30), fecha(2026, 3, 10)),
        movimiento("A0002", "FC", "RORAZ", "IC000002", "NC", "IC000002", "80000",
                   fecha(2026, 4, 30)),
        movimiento("A0002", "RA", "RTICA", "IC000002", "NC", "IC000002", "-8000",
                   fecha(2026, 4, 30)),
        movimiento("ANULA", "FC", "ANULA", "IC000003", "NC", "IC000003", "0", fecha(2026, 3, 2)),
    };
    // Each handed-over voucher adds up to zero. The 999 row has no counterpart and passes only
    // because its origin is filtered out.
    std::vector<NamedRow> marzo{
        asiento("NC", "IC000001", "300000.50"), asiento("NC", "IC000001", "-300000.50"),
        asiento("IN", "IC000001", "150000.50"), asiento("IN", "IC000001", "-150000.50"),
        // a row of the treasury's own accounting, not handed over by the system
        asiento("CE", "000017", "999", "CONTABILIDAD")};
    std::vector<NamedRow> certificados{{{"numerocon", "PZ000001"}, {"estado", "I"}},
                                       {{"numerocon", "PZ000002"}, {"estado", "E"}}};
    // NCIC000002 is in ICTRAKEL but not listed here, so the healthy folder also shows that a
    // voucher awaiting handover is accepted.
    std::set<Comprobante> entregados{"NCIC000001", "INIC000001"};

    // Writes the vectors as they stand, so changes to them must be made before this call to reach
    // the tables.
    void escribir() {
        dir.table("ICTRAKEL", movimientos);
        dir.table("TRACON03", marzo, "ICTRACON");
        dir.table("TRAPRE03", {asiento("NC", "IC000001", "10"), asiento("NC", "IC000001", "-10")},
                  "ICTRACON");
        dir.table("TRACON04", {}, "ICTRACON");
        dir.table("ICCONSEP", certificados);
    }
};

// The numbers follow the order of `kNombres` and are the ones each `Caso` names in `comprobacion`.
Fallas llamar(int cual, const Carpeta& c) {
    switch (cual) {
        case 0:
            return saldosCuadran(c.dir.path());
        case 1:
            return contabilidadCuadra(c.dir.path(), c.entregados);
        case 2:
            return numerosUnicos(c.dir.path());
        default:
            return nadaRetenido(c.dir.path());
    }
}
constexpr const char* kNombres[] = {"saldos", "contabilidad", "números", "retenidos"};

// Each fault ends in a line break, so an empty result means that there were no faults at all.
std::string unir(const Fallas& f) {
    std::string s;
    for (const auto& x : f) s += x + "\n";
    return s;
}

TEST(Comprobaciones, UnaCarpetaSanaLasPasaTodasYDaSusSaldos) {
    Carpeta c;
    c.escribir();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(unir(llamar(i, c)), "") << kNombres[i];
    const auto s = saldos(c.dir.path());
    // The burnt row is left out, which leaves two establishments.
    ASSERT_EQ(s.size(), 2u);
    // 150000.50 and 150000 charged make 300000.50; 100000.25 and 50000.25 paid make 150000.50,
    // leaving 150000.
    EXPECT_EQ(s.at("A0001").cargos, dinero("300000.50"));
    EXPECT_EQ(s.at("A0001").abonos, dinero("150000.50"));
    EXPECT_EQ(s.at("A0001").saldo, dinero("150000"));
    EXPECT_EQ(s.at("A0002").creditos, dinero("8000"));
    EXPECT_EQ(s.at("A0002").saldo, dinero("72000"));
    EXPECT_EQ(comprobantesEnMovimientos(c.dir.path()),
              (std::set<Comprobante>{"INIC000001", "NCIC000001", "NCIC000002"}));
}

TEST(Comprobaciones, CadaFallaSembradaLaHallaSuComprobacion) {
    // `sembrar` alters the healthy folder in memory, and `dice` is a piece of the sentence the
    // check must then return.
    struct Caso {
        const char* falla;
        int comprobacion;
        std::function<void(Carpeta&)> sembrar;
        const char* dice;
    };
    // Each change is chosen to disturb a single check. A first payment of 100001 plus the second
    // of 50000.25 makes 150001.25, over the charge of 150000.50, yet the establishment's balance
    // still adds up. A credit of 300000 against 300000.50 leaves 0.50 in the voucher.
    const std::vector<Caso> casos{
        {"pago grabado positivo", 0,
         [](Carpeta& c) { c.movimientos[3][6].second = dinero("50000.25"); }, "monto positivo"},
        {"pago de una factura que no se cobró", 0,
         [](Carpeta& c) { c.movimientos[3][3].second = "IC000009"; }, "sin cargo"},
        {"pago de otra cuota", 0,
         [](Carpeta& c) { c.movimientos[3][9].second = fecha(2026, 5, 31); }, "sin cargo"},
        {"cuota abonada de más", 0,
         [](Carpeta& c) { c.movimientos[2][6].second = dinero("-100001"); }, "sobre un cargo"},
        {"clase desconocida", 0, [](Carpeta& c) { c.movimientos[5][1].second = "XX"; },
         "desconocida"},
        {"número anulado con monto", 0,
         [](Carpeta& c) { c.movimientos[6][6].second = dinero("5"); }, "número anulado"},
        {"comprobante que no cuadra", 1,
         [](Carpeta& c) { c.marzo[1][2].second = dinero("-300000"); }, "no cuadra"},
        {"comprobante entregado que falta en los meses", 1,
         [](Carpeta& c) { c.entregados.insert("NCIC000002"); }, "no está en los meses"},
        {"comprobante en los meses que el sistema no entregó", 1,
         [](Carpeta& c) { c.entregados.erase("INIC000001"); }, "no entregó"},
        {"comprobante entregado y reversado en ICTRAKEL", 1,
         [](Carpeta& c) {
             // Removes rows 2 and 3, the end being exclusive. Both belong to receipt INIC000001,
             // and one left behind would keep the voucher in ICTRAKEL.
             c.movimientos.erase(c.movimientos.begin() + 2, c.movimientos.begin() + 4);
         },
         "no está en ICTRAKEL"},
        {"factura sacada para dos establecimientos", 2,
         [](Carpeta& c) {
             // Charge and withholding move together, so A0002 holds one invoice throughout. Its
             // lines do not mix with those of A0001, because the establishment is part of the
             // netting key.
             c.movimientos[4][3].second = "IC000001";
             c.movimientos[5][3].second = "IC000001";
         },
         "factura IC000001 de 2026"},
        {"número anulado y usado", 2, [](Carpeta& c) { c.movimientos[6][3].second = "IC000002"; },
         "factura IC000002"},
        {"comprobante sacado para dos establecimientos", 2,
         [](Carpeta& c) {
             // The invoice numbers stay apart, so the clash shows under the voucher and not under
             // an invoice.
             c.movimientos[4][5].second = "IC000001";
             c.movimientos[5][5].second = "IC000001";
         },
         "comprobante NCIC000001"},
        {"paz y salvo repetido", 2, [](Carpeta& c) { c.certificados[1][0].second = "PZ000001"; },
         "PZ000001"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.falla);
        // A new folder for each case keeps one planted fault from reaching the next.
        Carpeta c;
        caso.sembrar(c);
        c.escribir();
        for (int i = 0; i < 4; ++i) {
            const std::string dicho = unir(llamar(i, c));
            // The other three checks must stay silent, which proves that the fault is told apart
            // and not merely noticed.
            if (i == caso.comprobacion)
                EXPECT_NE(dicho.find(caso.dice), std::string::npos) << kNombres[i] << ": " << dicho;
            else
                EXPECT_EQ(dicho, "") << kNombres[i];
        }
    }
}

TEST(Comprobaciones, UnDescuadreDelPresupuestoTambienSeHalla) {
    Carpeta c;
    c.escribir();
    // Written after `escribir` to replace its balanced TRAPRE03; 10 less 9.99 leaves one cent, the
    // smallest gap the amounts allow.
    c.dir.table("TRAPRE03", {asiento("NC", "IC000001", "10"), asiento("NC", "IC000001", "-9.99")},
                "ICTRACON");
    const std::string dicho = unir(contabilidadCuadra(c.dir.path(), c.entregados));
    EXPECT_NE(dicho.find("TRAPRE03: el comprobante NCIC000001 no cuadra"), std::string::npos)
        << dicho;
}

TEST(Comprobaciones, UnaTablaAbiertaOUnaPantallaRetenidaSeHallan) {
    Carpeta c;
    c.escribir();
    {
        // The handle has to stay alive while the probe runs; the block's end lets it go before the
        // next hold is tried.
        auto abierta = c.dir.open("ICTRAKEL");
        ASSERT_TRUE(abierta);
        const std::string dicho = unir(nadaRetenido(c.dir.path()));
        EXPECT_NE(dicho.find("ICTRAKEL"), std::string::npos) << dicho;
    }
    {
        auto lock = core::ScreenLock::acquire(c.dir.path(), "TEMPCARTERA");
        ASSERT_TRUE(lock.isOk());
        const std::string dicho = unir(nadaRetenido(c.dir.path()));
        EXPECT_NE(dicho.find("TEMPCARTERA.LCK sigue retenido"), std::string::npos) << dicho;
    }
    // With both holders out of scope the folder must pass again, so the earlier faults came from
    // them and not from the files themselves.
    EXPECT_EQ(unir(nadaRetenido(c.dir.path())), "");
}

}  // namespace
}  // namespace escenario
