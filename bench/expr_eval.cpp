// Compiled stored expressions evaluated over a scope of 70 variables, the
// size of an establishment's "X" variables, concept variables and settings.
// Each benchmark runs 1,000,000 evaluations; the time per iteration is the
// cost of one evaluation.
#include <benchmark/benchmark.h>

#include <string>

#include "expr/expr.h"

namespace {

expr::MapScope makeScope() {
    expr::MapScope s;
    for (int i = 0; i < 40; ++i)
        s.set("XCAMPO" + std::to_string(i), "texto del campo " + std::to_string(i));
    for (int i = 0; i < 20; ++i)
        s.set("CONC" + std::to_string(i), expr::Decimal::fromInt(1000 * i));
    s.set("XEXENTO", false);
    s.set("XCUOTAS", 3);
    s.set("XTIPO", "AB");
    s.set("RORAZ", expr::Decimal::parse("1234567").value());
    s.set("AVYTA", expr::Decimal::parse("25000.50").value());
    s.set("g_liqredondeo", -3);
    s.set("g_redondeo", 0);
    s.set("AñoLiquidar", "2010");
    s.set("g_fec_fc", expr::Date::fromYmd(2011, 4, 14).value());
    s.set("LAMATRICULA", "0001234");
    return s;
}

void run(benchmark::State& state, const char* text) {
    expr::MapScope scope = makeScope();
    expr::EvalOptions opts;
    auto p = expr::Program::compile(text);
    if (!p.ok()) {
        state.SkipWithError(p.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        auto r = p->eval(scope, opts);
        benchmark::DoNotOptimize(r);
    }
}

void BM_Condition(benchmark::State& state) {
    run(state, "!XEXENTO .AND. XCUOTAS > 0 .AND. AñoLiquidar >= '2008' .AND. XTIPO $ 'AB,CD'");
}
void BM_Base(benchmark::State& state) {
    run(state, "ROUND((RORAZ + AVYTA) * 0.15, g_liqredondeo)");
}
void BM_TariffWithFactor(benchmark::State& state) {
    run(state, "ROUND(45000000*7.3*1.1/1000, g_redondeo)");
}

}  // namespace

BENCHMARK(BM_Condition)->Iterations(1000000);
BENCHMARK(BM_Base)->Iterations(1000000);
BENCHMARK(BM_TariffWithFactor)->Iterations(1000000);
BENCHMARK_MAIN();
