// bench-libs: core
// A 50,000-row table of the debtors' export shape (texts with accents,
// amounts, dates) written to a BIFF8 spreadsheet with a styled header and
// fitted widths. Seconds per file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "core/report/xls.h"

namespace {

core::xls::Sheet sheet() {
    core::xls::Sheet s;
    // Values are matched to columns by position: each row pushed below must keep these twelve in
    // this order.
    s.columns = {"Cuentapre", "Nombres", "Apellidos", "Establec", "Documento", "Direccion",
                 "Periodo",   "Interes", "Vence",     "RORAZ",    "AVYTA",     "BOMBE"};
    s.headerBold = true;
    s.headerFill = core::xls::kYellow;
    s.fitWidths = true;
    for (int i = 0; i < 50'000; ++i) {
        const std::string n = std::to_string(i);
        // Pads the number to five digits: n = "42" gets three zeros and becomes "00042". The min
        // keeps the unsigned subtraction from wrapping when n has more than five characters.
        s.rows.push_back({expr::Value(std::string(5 - std::min<size_t>(5, n.size()), '0') + n),
                          expr::Value("José Ángel " + n), expr::Value("Peña Núñez"),
                          expr::Value("Establecimiento comercial número " + n),
                          expr::Value(*expr::Decimal::parse(std::to_string(10'000'000 + i))),
                          expr::Value("Calle " + std::to_string(i % 200) + " # 12-34"),
                          expr::Value(2000 + i % 27),
                          expr::Value(*expr::Decimal::parse(std::to_string(i % 997) + ".25")),
                          expr::Value(*expr::Date::fromYmd(2000 + i % 27, 1 + i % 12, 1 + i % 28)),
                          expr::Value(*expr::Decimal::parse(std::to_string(i * 3) + ".50")),
                          expr::Value(*expr::Decimal::parse(std::to_string(i % 5000))),
                          expr::Value(*expr::Decimal::parse(std::to_string(i % 300)))});
    }
    return s;
}

void BM_WriteBiff8_50000Rows(benchmark::State& state) {
    // Built before the loop, so the time covers only the writing of the file and not the making of
    // 50,000 rows.
    const core::xls::Sheet s = sheet();
    const auto file = std::filesystem::temp_directory_path() / "bench_report_xls.XLS";
    for (auto _ : state) {
        // Each iteration writes to the same path, so the size read after the loop is that of the
        // last file.
        auto r = core::xls::write(file, s);
        if (!r) state.SkipWithError(r.error.c_str());
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
    // Only the variable's presence counts: BENCH_KEEP set to an empty text also keeps the file.
    if (!std::getenv("BENCH_KEEP")) std::filesystem::remove(file);
}
BENCHMARK(BM_WriteBiff8_50000Rows)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
