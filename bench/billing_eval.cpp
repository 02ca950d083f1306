// bench-libs: billing core vorka_test_support
// Evaluation of a 12-row assessment sheet with its rule tables for one
// establishment, in billing mode and in payment mode; microseconds per
// evaluation, with and without writing TEMLQPRV.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "billing/evaluation.h"
#include "core/session.h"
#include "storage/table.h"
#include "test_support/fake_dialogs.h"
#include "test_support/temp_dir.h"

namespace {

using expr::Decimal;
using expr::Value;
using Layout = storage::Layout;

// The text must be a valid decimal: the parse result is dereferenced unchecked, and an empty one
// is undefined behaviour.
Decimal D(const char* t) {
    return *Decimal::parse(t);
}
// Like D, this takes constants only, because a date that does not exist would be dereferenced as
// an empty result.
expr::Date fecha(int y, int m, int d) {
    return *expr::Date::fromYmd(y, m, d);
}

// Rows are written by position, not by field name, so every row built in Datos must list its
// values in exactly the order of these layouts. Moving a field here means moving its value in each
// row.
const Layout kHoja = {
    {"RENGLON", 'N', 4, 0}, {"ACTIVIDAD", 'C', 200, 0}, {"CONTRIBUYE", 'N', 20, 2},
    {"CXCVAC", 'C', 20, 0}, {"CXCVAN", 'C', 20, 0},     {"INGVAC", 'C', 20, 0},
    {"CODCON", 'C', 5, 0},  {"COD_PRC", 'C', 40, 0},    {"NOCNTBLZAR", 'L', 1, 0},
    {"GENFAC", 'L', 1, 0},  {"MARCAR", 'L', 1, 0}};
const Layout kRegla = {
    {"VIGENCIAD", 'C', 4, 0},  {"VIGENCIAH", 'C', 4, 0}, {"DESCRIPCIO", 'C', 250, 0},
    {"PORCENTAJE", 'N', 8, 5}, {"VALOR", 'N', 20, 2},    {"CONDICION", 'C', 250, 0},
    {"BASE", 'C', 250, 0},     {"CODIGO", 'C', 5, 0},    {"POR_EMPL", 'N', 6, 2}};
const Layout kMae = {{"MATRICULA", 'C', 5, 0}, {"AVISOSYTAB", 'L', 1, 0},
                     {"BOMBEROS", 'L', 1, 0},  {"EXENTO", 'L', 1, 0},
                     {"EMPLAZAM", 'L', 1, 0},  {"NUM_IDE_ES", 'C', 15, 0},
                     {"CUOTAS", 'N', 2, 0},    {"VALORJUEGO", 'N', 17, 2}};
const Layout kConcep = {{"CODCON", 'C', 5, 0},
                        {"DESCRIPCIO", 'C', 60, 0},
                        {"CNTBLZAR", 'C', 1, 0},
                        {"GENERAR", 'C', 1, 0}};
const Layout kTrakel = {{"APU_DIR", 'C', 5, 0}, {"CODCON", 'C', 5, 0}, {"PRDOPAGO", 'N', 4, 0},
                        {"MONTO", 'N', 17, 2},  {"TIPO", 'C', 2, 0},   {"EMISION", 'D', 8, 0},
                        {"VENCE", 'D', 8, 0}};
const Layout kParame = {{"SDMLV", 'N', 8, 2}};

// The part of a rule that differs between concepts, kept as text. The two numbers go through D, so
// they need "0" where a rule has none, while condition and base may be empty.
struct ReglaB {
    const char* porcentaje;
    const char* valor;
    const char* condicion;
    const char* base;
};

// Lays out a complete small data folder and session in its constructor. An evaluator is built from
// its three members, so a Datos must be declared before the evaluator and outlive it.
class Datos {
public:
    Datos() {
        // A failed write is only printed and construction goes on; the benchmarks notice it only
        // if loading or evaluating then fails.
        auto tabla = [&](const char* nombre, const Layout& l,
                         const std::vector<std::vector<Value>>& filas) {
            storage::Status st =
                test_support::writeTable(m_tmp / (std::string(nombre) + ".DBF"), l, filas);
            if (!st.isOk()) std::fprintf(stderr, "%s: %s\n", nombre, st.message().c_str());
        };
        const char* concepto[] = {"RORAZ", "AVYTA", "BOMBE", "EXTEM", "SANMI",
                                  "FORMU", "RECIB", "RECOF", "JUEGO", "SUELO"};
        // Ten concepts plus two summing rows give the twelve rows. The counter reaches 4 after
        // BOMBE, so the subtotal takes row 4 and EXTEM row 5; SUELO ends on row 11 and the total
        // takes row 12.
        std::vector<std::vector<Value>> hoja;
        int renglon = 1;
        for (const char* c : concepto) {
            hoja.push_back({renglon, std::string("Concepto ") + c, Decimal{}, std::string("1305"),
                            std::string("1310"), std::string("4105"), std::string(c),
                            std::string("P1"), false, true, false});
            ++renglon;
            if (renglon == 4)
                hoja.push_back({renglon++, std::string("Subtotal= RORAZ + AVYTA + BOMBE"),
                                Decimal{}, std::string(), std::string(), std::string(),
                                std::string(), std::string(), false, true, false});
        }
        // The total's formula leaves out RECOF and JUEGO, although both have rows and rule tables
        // of their own.
        hoja.push_back(
            {renglon,
             std::string("Total= RORAZ + AVYTA + BOMBE + EXTEM + SANMI + FORMU + RECIB + SUELO"),
             Decimal{}, std::string(), std::string(), std::string(), std::string(), std::string(),
             false, true, false});
        tabla("ICMLQPRV", kHoja, hoja);

        // Writes one rule table per concept, named "IC" plus its code, with every rule valid from
        // 2000 to 2099 so that all the years evaluated below fall inside it.
        auto reglas = [&](const char* c, const std::vector<ReglaB>& rs) {
            std::vector<std::vector<Value>> filas;
            for (const auto& r : rs)
                filas.push_back({std::string("2000"), std::string("2099"), std::string(c),
                                 D(r.porcentaje), D(r.valor), std::string(r.condicion),
                                 std::string(r.base), std::string(), D("0")});
            tabla((std::string("IC") + c).c_str(), kRegla, filas);
        };
        // The names with an X match fields of the ICMAE row below. RORAZ stands first in the sheet
        // because later rules take it as their base or test it.
        reglas("RORAZ", {{"1", "0", "", ""}, {"1.1", "0", "XEMPLAZAM", ""}});
        // The two conditions exclude each other, so one rule applies whatever the flag holds. With
        // AVISOSYTAB true, as stored below, it is the 0.15 one.
        reglas("AVYTA",
               {{"0.15", "0", "XAVISOSYTAB", "RORAZ"}, {"0.1", "0", ".NOT. XAVISOSYTAB", "RORAZ"}});
        reglas("BOMBE", {{"0.1", "0", "XBOMBEROS AND RORAZ > 0", "RORAZ + AVYTA"}});
        reglas("EXTEM",
               {{"0", "0", "", "extempo(RORAZ, '15', '03', g_fecha, 10, 'Diario', 'FUNCION', 0)"}});
        reglas("SANMI", {{"0", "0", "RORAZ = 0",
                          "sanmi(0, '15', '03', g_fecha, 0, 'Mensual', 'FUNCION', 0)"}});
        reglas("FORMU", {{"0", "10500", "", ""}});
        reglas("RECIB", {{"0", "2000", "", ""}});
        reglas("RECOF", {{"0", "5000", "", ""}});
        // With the stored VALORJUEGO of 2000 the condition holds and the base comes to 2000 * 0.05
        // = 100.
        reglas("JUEGO", {{"0", "0", "XVALORJUEGO > 0", "XVALORJUEGO * 0.05"}});
        reglas("SUELO", {{"0", "0", "XEXENTO", "=3000"}});

        // Both benchmarks ask for this establishment by its code, so a change here must be
        // repeated there and in the movements.
        tabla("ICMAE", kMae,
              {{std::string("AB123"), true, true, false, false, std::string("1234567-8"), 3,
                D("2000")}});
        std::vector<std::vector<Value>> cat;
        for (const char* c : concepto) {
            // RECIB and FORMU get "P" in both catalogue flags and the other eight concepts "F", so
            // the two modes meet both kinds.
            const bool alCobrar = std::string(c) == "RECIB" || std::string(c) == "FORMU";
            cat.push_back({std::string(c), std::string(c), std::string(alCobrar ? "P" : "F"),
                           std::string(alCobrar ? "P" : "F")});
        }
        tabla("ICCONCEP", kConcep, cat);
        // Six years of three concepts give AB123 18 movements, covering the same years that pago
        // cycles through. The extra ZZ999 row makes the table hold a second establishment.
        std::vector<std::vector<Value>> mov;
        for (int anio = 2005; anio <= 2010; ++anio)
            for (const char* c : {"RORAZ", "AVYTA", "BOMBE"})
                mov.push_back({std::string("AB123"), std::string(c), anio, D("150000"),
                               std::string("FC"), fecha(anio, 3, 1), fecha(anio, 4, 30)});
        mov.push_back({std::string("ZZ999"), std::string("RORAZ"), 2010, D("1"), std::string("FC"),
                       fecha(2010, 3, 1), fecha(2010, 4, 30)});
        tabla("ICTRAKEL", kTrakel, mov);
        tabla("ICPARAME", kParame, {{D("20000")}});

        m_session.setWorkingDate(fecha(2011, 4, 14));
        m_session.set("g_redondeo", 0);
        m_session.set("g_liqredondeo", -3);
        m_session.set("g_periodo_fc", 2011);
        m_session.set("g_tipliquida", 1);
        m_session.set("g_ingrbrutos", D("45000000"));
    }

    test_support::TempDir m_tmp;
    core::Session m_session;
    test_support::FakeDialogs m_dialogs;
};

void facturacion(benchmark::State& state, bool escribir) {
    // The library may call this function several times while it settles the iteration count. Each
    // call builds a new folder, but outside the loop, so that cost is not timed.
    Datos d;
    billing::EvaluadorHoja e(d.m_tmp.path(), d.m_session, d.m_dialogs);
    e.setEscribirTemporal(escribir);
    // Once an error is set before the loop, the loop makes no iterations, so no return is needed
    // here.
    if (!e.cargarEstablecimiento("AB123").isOk()) state.SkipWithError("no establishment");
    for (auto _ : state) {
        auto r = e.evaluarFacturacion("2010", D("315000"));
        if (!r.isOk()) {
            // SkipWithError does not leave a running loop by itself, hence the break.
            state.SkipWithError(r.status().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(r->back().contribuye);
    }
}

void pago(benchmark::State& state, bool escribir) {
    Datos d;
    billing::EvaluadorHoja e(d.m_tmp.path(), d.m_session, d.m_dialogs);
    e.setEscribirTemporal(escribir);
    // The valuation is opened once for all the years and closed after the loop, so the timings
    // cover neither step.
    if (!e.iniciarValoracion("AB123", 3, fecha(2011, 6, 15)).isOk())
        state.SkipWithError("no valuation");
    int anio = 2005;
    for (auto _ : state) {
        const std::string y = std::to_string(anio);
        // The issue and due dates repeat those of the year's stored movements, 1 March and 30
        // April.
        auto r = e.evaluarDeuda({y, fecha(anio, 3, 1), fecha(anio, 4, 30), fecha(anio, 3, 1)});
        if (!r.isOk()) {
            state.SkipWithError(r.status().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(r->back().contribuye);
        // Moves to the next year and wraps round, so the seventh iteration evaluates 2005 again
        // and the time is an average over the six years.
        anio = anio == 2010 ? 2005 : anio + 1;
    }
    e.terminarValoracion();
}

// Each pair of wrappers differs only in the flag, so subtracting the second time from the first
// gives the cost of writing TEMLQPRV.
void BM_FacturacionConTemlqprv(benchmark::State& s) {
    facturacion(s, true);
}
void BM_FacturacionSoloEvaluacion(benchmark::State& s) {
    facturacion(s, false);
}
void BM_PagoConTemlqprv(benchmark::State& s) {
    pago(s, true);
}
void BM_PagoSoloEvaluacion(benchmark::State& s) {
    pago(s, false);
}

}  // namespace

BENCHMARK(BM_FacturacionConTemlqprv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FacturacionSoloEvaluacion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PagoConTemlqprv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PagoSoloEvaluacion)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
