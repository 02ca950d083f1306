// The stages of the reports and the processes alone, on the state of
// stages 1-3 with a few movements written directly: the payer's two
// instalments paid in full, a part payment of the corrected establishment
// with interest and a discount, and an open earlier-year debt of the third
// with its declared base.
#include <gtest/gtest.h>

#include "comprobaciones.h"
#include "escenario.h"
#include "semilla.h"

namespace escenario {
namespace {

using expr::Date;
using expr::Decimal;
using test_support::NamedRow;

Date fecha(int y, int m, int d) {
    return *Date::fromYmd(y, m, d);
}

NamedRow movimiento(const char* matricula, const char* tipo, int anio, const char* numero,
                    const char* tipoComp, const char* comproba, const char* monto, Date emision,
                    Date vence, const char* interes = "0", const char* descuento = "0") {
    NamedRow r{{"apu_dir", matricula},  {"tipo", tipo},
               {"codcon", kImpuesto},   {"prdopago", anio},
               {"numero", numero},      {"tipo_comp", tipoComp},
               {"comproba", comproba},  {"monto", *Decimal::parse(monto)},
               {"emision", emision},    {"vence", vence},
               {"codigo", "130505"},    {"origen", std::string("\x07")},
               {"detalle", "Impuesto"}, {"hora", "10:00:00"}};
    // A receipt's cash leg, so that its entries balance when handed over:
    // the capital plus the interest paid less the discount granted.
    const Decimal i = *Decimal::parse(interes), d = *Decimal::parse(descuento);
    if (std::string_view(tipo) == "CA")
        for (NamedRow::value_type v : NamedRow{{"codigo_ban", "110505"},
                                               {"tipo_ban", "FE"},
                                               {"monto_ban", i - d - *Decimal::parse(monto)},
                                               {"interes", i},
                                               {"cod_int", i.isZero() ? "" : kIntereses},
                                               {"de", d},
                                               {"cod_de", d.isZero() ? "" : kDescuentos}})
            r.push_back(v);
    return r;
}

void sembrarMovimientos(Escenario& e) {
    const auto& est = kEstablecimientos;
    const Date emision = fecha(kAnio, 3, 2), pago = fecha(kAnio, kMesTrabajo, kDiaTrabajo);
    const Date v1 = fecha(kAnio, 6, 30), v2 = fecha(kAnio, 9, 30);
    for (const NamedRow& r : std::vector<NamedRow>{
             movimiento(est[0].matricula, "FC", kAnio, "IC000100", "NC", "IC000200", "60000",
                        emision, v1),
             movimiento(est[0].matricula, "FC", kAnio, "IC000100", "NC", "IC000200", "60000",
                        emision, v2),
             movimiento(est[0].matricula, "CA", kAnio, "IC000100", "IN", "IC000001", "-60000", pago,
                        v1),
             movimiento(est[0].matricula, "CA", kAnio, "IC000100", "IN", "IC000001", "-60000", pago,
                        v2),
             movimiento(est[1].matricula, "FC", kAnio, "IC000101", "NC", "IC000201", "150000",
                        emision, v1),
             movimiento(est[1].matricula, "CA", kAnio, "IC000101", "IN", "IC000002", "-50000", pago,
                        v1, "1500", "500"),
             movimiento(est[2].matricula, "FC", kAnio - 2, "IC000001", "NC", "IC000001", "80000",
                        fecha(kAnio - 2, 3, 1), fecha(kAnio - 2, 6, 30)),
         })
        e.root.append("ICTRAKEL", r);
    // The declared bases of the liquidations.
    for (auto [i, anio, base] : {std::tuple{0, kAnio, "120000"}, std::tuple{1, kAnio, "150000"},
                                 std::tuple{2, kAnio - 2, "80000"}})
        e.root.append("ICLIQBAS", {{"matricula", est[i].matricula},
                                   {"periodo", std::to_string(anio)},
                                   {"registro", "01"},
                                   {"actividad", est[i].actividad},
                                   {"ingresosbr", *Decimal::parse(base) * Decimal::fromInt(200)},
                                   {"totalbase", *Decimal::parse(base)},
                                   {"corrige", "N"},
                                   {"emision", fecha(anio, 3, 1)}});
}

void comprobar(const Escenario& e, const char* etapa,
               const std::set<Comprobante>& entregados = {}) {
    const Fallas f = comprobarTodo(e.data(), entregados);
    EXPECT_TRUE(f.empty()) << etapa << ": " << testing::PrintToString(f);
}

TEST(InformesProcesos, LosInformesYLosProcesosSobreLaSemilla) {
    Escenario e;
    sembrarHastaEtapa3(e);
    sembrarMovimientos(e);
    comprobar(e, "semilla");
    etapaInformes(e);
    comprobar(e, "informes");
    etapaDistribucion(e);
    comprobar(e, "distribucion");
    etapaProcesos(e);
    // The re-integration handed the month's receipts over.
    comprobar(e, "procesos", {"INIC000001", "INIC000002"});
    etapaSegundaCarpeta(e, "DATOS2");
}

}  // namespace
}  // namespace escenario
