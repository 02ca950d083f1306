// bench-libs: core core_ui vorka_test_support
// The establishment lookup over a register of 50,000 establishments: opening
// positioned on the code in the caller's box, and a "FILTRAR" with two words.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/lookups/establishment_lookup.h"
#include "core/lookups/targets.h"
#include "core/session.h"
#include "storage/table.h"
#include "test_support/temp_dir.h"

namespace {

// Codes are one letter and four digits, so this size fills A0000 to E9999; the letter moves on
// once every 10,000 rows.
constexpr int kEstablishments = 50000;

// The constructor builds the whole table on disk, and the TempDir member lives as long as the
// struct, so the folder stays there for whoever holds a Register.
struct Register {
    test_support::TempDir dir;
    Register() {
        // The register as the templates lay it out (the build writes them
        // into the program root), so the rows are as wide as the real ones.
        auto tpl = storage::findFile(test_support::builtProgramRoot(), "ICMAE.ORG");
        if (!tpl)
            throw std::runtime_error(
                "no ICMAE template in the program root; build vorka_templates");
        auto layout = storage::readLayout(*tpl);
        if (!layout) throw std::runtime_error(layout.status().message());
        auto t = storage::Table::create(dir / "ICMAE.DBF", layout.value());
        if (!t) throw std::runtime_error(t.status().message());
        // The column is found by name for each value, and the index is used unchecked, so every
        // name passed here must be a field of the template.
        auto set = [&](storage::Record& r, const char* name, expr::Value v) {
            r[static_cast<size_t>((*t)->fieldIndex(name))] = std::move(v);
        };
        static const char* kSurnames[] = {"GARCIA",   "LOPEZ", "PEREZ", "RODRIGUEZ",
                                          "MARTINEZ", "GOMEZ", "DIAZ"};
        static const char* kNames[] = {"ANA", "LUIS", "CARLOS", "MARIA", "JOSE", "LUZ"};
        // First surname and name repeat every 7 and every 6 rows. As 7 and 6 share no factor, each
        // pair of them comes up once in any 42 rows, which spreads the matches of a two-word
        // filter over the register.
        for (int i = 0; i < kEstablishments; ++i) {
            storage::Record r = (*t)->blank();
            char code[8];
            // For example 31200 gives 'A' + 3 and 1200, so D1200. Five characters and the
            // terminator fit the eight bytes.
            std::snprintf(code, sizeof code, "%c%04d", 'A' + (i / 10000), i % 10000);
            set(r, "matricula", std::string(code));
            set(r, "nombre_est",
                "ESTABLECIMIENTO " + std::to_string(i) + " " + kSurnames[(i * 3) % 7]);
            set(r, "apellidos", std::string(kSurnames[i % 7]) + " " + kSurnames[(i / 7) % 7]);
            set(r, "nombres", std::string(kNames[i % 6]));
            set(r, "numero_ide", expr::Value(static_cast<int64_t>(1000000 + i)));
            set(r, "direccion",
                "CALLE " + std::to_string(i % 200) + " # " + std::to_string(i % 97));
            set(r, "activo", true);
            if (!(*t)->append(r)) throw std::runtime_error("append");
        }
        for (const auto& tag :
             std::vector<storage::Table::TagDef>{{"icmaex1", "matricula", false},
                                                 {"icmaex2", "nombre_est", false},
                                                 {"icmaex3", "apellidos + nombres", false},
                                                 {"icmaex4", "nombres + apellidos", false},
                                                 {"icmaex5", "numero_ide", false}})
            (void)(*t)->addTag(tag);
    }
};

// Built on the first call and shared by both benchmarks. They call it before their timed loops, so
// filling the table is not measured, nor repeated when the library reruns a function to settle its
// iteration count.
Register& reg() {
    static Register r;
    return r;
}

void BM_OpenPositionedOnCode(benchmark::State& state) {
    Register& r = reg();
    core::Session s;
    core::lookups::Targets t;
    core::lookups::ValueSlot box(std::string("D12"));
    // The targets take the address of the box, so the box must stay alive while lookups use them.
    t.bind({"frmbuscar", "KELF41"}, &box);
    s.set("F4DE", std::string("FICHAS"));
    for (auto _ : state) {
        // A new lookup for each iteration, so its construction and opening are part of the time.
        core::lookups::EstablishmentLookup l(s, t, r.dir.path());
        auto st = l.open();
        if (!st || !l.current()) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(l.current());
    }
}
BENCHMARK(BM_OpenPositionedOnCode)->Unit(benchmark::kMillisecond);

void BM_Filtrar(benchmark::State& state) {
    Register& r = reg();
    core::Session s;
    core::lookups::Targets t;
    // Opened once ahead of the loop, so only the filter is timed, each pass running on the same
    // open lookup.
    core::lookups::EstablishmentLookup l(s, t, r.dir.path());
    if (!l.open()) state.SkipWithError("open failed");
    for (auto _ : state) {
        // The data guarantees a match, so zero rows means failure: row 7 has the surnames GARCIA
        // LOPEZ and the name LUIS.
        auto st = l.filtrar("garcia+luis");
        if (!st || l.rowCount() == 0) state.SkipWithError("filter failed");
        benchmark::DoNotOptimize(l.rowCount());
    }
}
BENCHMARK(BM_Filtrar)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
