// Scan and append speed of the table files, beside a plain read of the same
// file (the physical limit on this machine). The table is shaped like the
// movement table ICTRAKEL: 58 fields, about 1 KB per row.
//
//   build-*/bench/bench_storage_scan
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/table.h"

namespace {

using storage::FieldDef;
using storage::Layout;
using storage::OpenMode;
using storage::Record;
using storage::Table;

constexpr int kScanRows = 200000;
constexpr int kAppendRows = 100000;

Layout movementLayout() {
    Layout l = {
        {"apu_dir", 'C', 5},     {"prdopago", 'N', 4},     {"tipo", 'C', 2},
        {"codcon", 'C', 5},      {"numero", 'C', 8},       {"comproba", 'C', 8},
        {"tipo_comp", 'C', 2},   {"emision", 'D', 8},      {"vence", 'D', 8},
        {"fec_fac", 'D', 8},     {"hora", 'C', 8},         {"detalle", 'C', 60},
        {"monto", 'N', 15, 2},   {"base_imp", 'N', 15, 2}, {"interes", 'N', 15, 2},
        {"de", 'N', 15, 2},      {"neto", 'N', 15, 2},     {"retencion", 'N', 15, 2},
        {"codigo", 'C', 20},     {"conta_cont", 'C', 20},  {"cod_int", 'C', 20},
        {"cod_de", 'C', 20},     {"codigo_org", 'C', 20},  {"codigo_ban", 'C', 20},
        {"numero_ban", 'C', 15}, {"tipo_ban", 'C', 2},     {"monto_ban", 'N', 15, 2},
        {"detall_ban", 'C', 40}, {"rferen", 'C', 10},
    };
    for (const char* n : {"cod_prc", "cod_prd", "cod_prdo", "cod_prco", "cod_prdoc", "cod_prcoc"})
        l.push_back({n, 'C', 20});
    for (const char* n : {"in_prc", "in_prd", "in_prdo", "in_prco", "in_prdoc", "in_prcoc"})
        l.push_back({n, 'C', 40});
    for (const char* n : {"an_prc", "an_prd", "an_prdo", "an_prco", "an_prdoc", "an_prcoc"})
        l.push_back({n, 'C', 40});
    for (const char* n : {"origen", "orden_mov", "cruzar", "autm", "impr"})
        l.push_back({n, 'C', 1});
    l.push_back({"tipo_oper", 'C', 2});
    l.push_back({"recorre", 'N', 1});
    l.push_back({"forma_pre", 'C', 1});
    l.push_back({"cta_natu", 'C', 1});
    l.push_back({"nocntblzar", 'L', 1});
    l.push_back({"correcion", 'C', 1});
    return l;
}

Record movement(Table& t, int i) {
    Record r = t.blank();
    auto set = [&](const char* name, expr::Value v) {
        r[size_t(t.fieldIndex(name))] = std::move(v);
    };
    char code[8];
    std::snprintf(code, sizeof code, "%05d", i % 5000);
    set("apu_dir", std::string(code));
    set("prdopago", 2015 + i % 10);
    set("tipo", std::string(i % 3 ? "FC" : "CA"));
    set("codcon", std::string("RORAZ"));
    set("numero", "IC" + std::to_string(100000 + i % 900000));
    set("comproba", "IC" + std::to_string(200000 + i % 800000));
    set("tipo_comp", std::string("NC"));
    set("emision", *expr::Date::fromYmd(2024, 1 + i % 12, 1 + i % 28));
    set("detalle", std::string("Impuesto de industria y comercio"));
    set("monto", *expr::Decimal::parse(std::to_string(i % 100000) + ".25"));
    set("codigo", std::string("13050501"));
    set("cod_prc", std::string("0101"));
    set("in_prc", std::string("01020304"));
    set("origen", std::string("A"));
    set("orden_mov", std::string("1"));
    set("recorre", 1);
    return r;
}

struct Fixture {
    std::filesystem::path dir;
    std::filesystem::path table;
    Fixture() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vorka-bench-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        table = dir / "ICTRAKEL.DBF";
        if (!Table::create(table, movementLayout())) std::abort();
        auto ex = Table::open(table, {OpenMode::Exclusive});
        if (!ex) std::abort();
        for (int i = 0; i < kScanRows; ++i)
            if (!(*ex)->append(movement(**ex, i))) std::abort();
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

size_t plainRead(const std::filesystem::path& file, std::vector<char>& buf) {
    int fd = ::open(file.c_str(), O_RDONLY);
    ssize_t n;
    size_t sum = 0;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
        sum += size_t(n);
        benchmark::DoNotOptimize(buf[size_t(n) - 1]);
    }
    ::close(fd);
    return sum;
}

void BM_PlainRead(benchmark::State& state) {
    auto& f = fixture();
    std::vector<char> buf(1 << 20);
    size_t bytes = 0;
    for (auto _ : state) bytes += plainRead(f.table, buf);
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// The sum of the charges' amounts per year: filter on `tipo`, read `prdopago`
// and `monto`.
void BM_ScanTwoFieldsFilterOne(benchmark::State& state) {
    auto& f = fixture();
    auto t = Table::open(f.table);
    if (!t) std::abort();
    const int tipo = (*t)->fieldIndex("tipo");
    const int year = (*t)->fieldIndex("prdopago");
    const int monto = (*t)->fieldIndex("monto");
    const size_t size = std::filesystem::file_size(f.table);
    size_t bytes = 0;
    using Clock = std::chrono::steady_clock;
    auto started = Clock::now();
    for (auto _ : state) {
        expr::Decimal sum;
        int64_t years = 0;
        storage::Cursor c = (*t)->scan();
        for (; c.valid(); (void)c.next()) {
            if (c.get(tipo).text() != "FC") continue;
            years += c.get(year).number().toInt64();
            sum += c.get(monto).number();
        }
        if (!c.status()) std::abort();
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(years);
        bytes += size;
    }
    // The scan's speed as a share of a plain read of the same file, measured
    // right after it (the goal is at least 0.5).
    double scanSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::vector<char> buf(1 << 20);
    auto plainStart = Clock::now();
    for (int64_t i = 0; i < state.iterations(); ++i) plainRead(f.table, buf);
    double plainSeconds = std::chrono::duration<double>(Clock::now() - plainStart).count();
    state.counters["share_of_plain_read"] = scanSeconds > 0 ? plainSeconds / scanSeconds : 0;
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_ScanTwoFieldsFilterOne)->Unit(benchmark::kMillisecond);

template <OpenMode kMode>
void BM_Append(benchmark::State& state) {
    auto& f = fixture();
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto path = f.dir / "APPEND.DBF";
        if (std::filesystem::exists(path) && !storage::dropTable(path)) std::abort();
        { auto made = Table::create(path, movementLayout()); }
        auto t = Table::open(path, {kMode});
        if (!t) std::abort();
        std::vector<Record> rows;
        rows.reserve(kAppendRows);
        for (int i = 0; i < kAppendRows; ++i) rows.push_back(movement(**t, i));
        state.ResumeTiming();
        for (const Record& r : rows)
            if (!(*t)->append(r)) std::abort();
        bytes += size_t(kAppendRows) * (std::filesystem::file_size(path) / kAppendRows);
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK_TEMPLATE(BM_Append, OpenMode::Shared)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_Append, OpenMode::Exclusive)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
