// bench-libs: billing core vorka_test_support
// Billing on a data folder of 1,000,000 movements with a 12-row sheet:
//  - the whole save of the billing screen's page 2 (numbering, 12 concepts
//    in three instalments, the charges, their staging and the hand-over to a
//    recording stand-in) among 50,000 establishments; milliseconds per save.
//    Each iteration bills another establishment; loading it and evaluating
//    the sheet stay outside the measured part;
//  - general billing of 10,000 establishments with stored bases: the whole
//    run and the cost per establishment (goal: the run under 20 seconds).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_tables.h"
#include "billing/facturacion.h"
#include "billing/facturacion_general.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"

namespace {

constexpr int kEstablecimientos = 50'000;
constexpr int kMovimientos = 1'000'000;
const std::vector<std::string> kConceptos = {"RORAZ", "AVYTA", "BOMBE", "FORMU", "SOBRE", "ESTAM",
                                             "PAPEL", "CULTU", "DEPOR", "ADULT", "SALUD", "PROAN"};

// Three instalments; `conBases`: one stored base of 2025 per establishment,
// for general billing.
struct Carpeta : bench_tables::Tesoreria {
    Carpeta(int establecimientos, bool conBases)
        : Tesoreria(establecimientos, kMovimientos, 3, kConceptos, conBases ? "2025" : "") {}
};

void BM_GuardarPagina2(benchmark::State& state) {
    static Carpeta carpeta(kEstablecimientos, false);
    core::Session s;
    carpeta.sesion(s);
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    auto f = billing::Facturacion::abrir(s, dialogs, runner);
    if (!f) std::abort();
    billing::Facturacion& pantalla = **f;
    pantalla.setPedirVencimientos([](const billing::PeticionVencimientos&) {
        return std::optional<std::vector<std::string>>(
            std::vector<std::string>{"30/06/2026", "31/07/2026", "31/08/2026"});
    });
    if (!pantalla.fijarAnio("2025")) std::abort();
    int siguiente = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pantalla.caja().setText(bench_tables::ceros(siguiente++, 5));
        if (!pantalla.caja().leave() || !pantalla.activarPagina2()) std::abort();
        dialogs.clear();
        state.ResumeTiming();
        if (!pantalla.guardar()) state.SkipWithError("the save stopped");
    }
    std::printf("charges written: %zu\n", carpeta.f.rows("ICTRACON").size() / 2);
}
BENCHMARK(BM_GuardarPagina2)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FacturacionGeneral(benchmark::State& state) {
    constexpr int kGenerales = 10'000;
    static Carpeta carpeta(kGenerales, true);
    core::Session s;
    carpeta.sesion(s);
    test_support::FakeDialogs dialogs;
    for (auto _ : state) {
        billing::FacturacionGeneral g(s, dialogs);
        if (!g.fijarAnio("2025")) std::abort();
        auto n = g.aceptar();
        if (!n || *n != kGenerales) state.SkipWithError("not every establishment was billed");
    }
    state.counters["segundos_por_establecimiento"] = benchmark::Counter(
        kGenerales, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FacturacionGeneral)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
