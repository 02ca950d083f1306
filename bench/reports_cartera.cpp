// bench-libs: reports billing core
// The portfolio and the income report over a data folder of 50,000
// establishments with 1,000,000 movements (five tax years, two concepts,
// charges and part payments): seconds from the tables to the written file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "reports/cartera.h"
#include "reports/rentas.h"
#include "storage/table.h"

namespace fs = std::filesystem;

namespace {

// Times five years and four movements a year, this gives the 1,000,000 movements. It must stay
// within 100,000, because codigo makes five-digit codes.
constexpr int kEstablecimientos = 50'000;
constexpr int kPrimerAnio = 2006;
// The years are counted from kPrimerAnio. The benchmarks below pass 2010 and 2011 as plain
// numbers, so changing either constant means changing those too.
constexpr int kAnios = 5;  // 2006 to 2010; working year 2011

// Pads with zeros to the five characters of MATRICULA and APU_DIR: 123 becomes "00123". A number
// of six digits would wrap the unsigned subtraction.
std::string codigo(int i) {
    std::string n = std::to_string(i);
    return std::string(5 - n.size(), '0') + n;
}

// Whole units, not cents. It also fills other numeric fields, such as the identity number and the
// rate.
expr::Value dinero(long v) {
    return expr::Value(expr::Decimal::fromInt(v));
}

// Creates the file, lets the callback add the rows and lets go of the table on return, so no table
// is still held when a report reads the folder. A failure aborts: times over a half-built folder
// would mean nothing.
void tabla(const fs::path& file, const storage::Layout& layout,
           const std::function<void(storage::Table&)>& fill) {
    auto t = storage::Table::create(file, layout);
    if (!t) std::abort();
    fill(*t.value());
}

// Values go by position, so each call must list them in the order of the layout given to tabla.
void append(storage::Table& t, std::vector<expr::Value> values) {
    if (!t.append(storage::Record(std::move(values)))) std::abort();
}

// Built once for the whole binary, removed at exit unless BENCH_KEEP is set.
const fs::path& carpeta() {
    // A static local is initialised on the first call only, so both benchmarks share one folder
    // and the first to run builds it. The process id in the name keeps two simultaneous runs
    // apart.
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("bench_reports_" + std::to_string(::getpid()));
        fs::create_directories(f);
        tabla(f / "ICCONCEP.DBF", {{"CODCON", 'C', 5, 0}}, [](storage::Table& t) {
            append(t, {expr::Value("RORAZ")});
            append(t, {expr::Value("AVTAB")});
            append(t, {expr::Value("RECOF")});
        });
        tabla(f / "ICACTIV.DBF",
              {{"PERIODO", 'C', 4, 0}, {"CODIGO", 'C', 10, 0}, {"ACTIVIDAD", 'C', 60, 0}},
              [](storage::Table& t) {
                  // Codes 100 to 199, listed under the first year only. The base lines below use
                  // 100 + i % 100, so each of their codes is found here.
                  for (int a = 0; a < 100; ++a)
                      append(t, {expr::Value(std::to_string(kPrimerAnio)),
                                 expr::Value(std::to_string(100 + a)),
                                 expr::Value("Actividad comercial número " + std::to_string(a))});
              });
        tabla(f / "ICMAE.DBF",
              {{"MATRICULA", 'C', 5, 0},
               {"NOMBRE_EST", 'C', 60, 0},
               {"NUM_IDE_ES", 'C', 15, 0},
               {"APELLIDOS", 'C', 25, 0},
               {"NOMBRES", 'C', 25, 0},
               {"NUMERO_IDE", 'N', 15, 0},
               {"DIRECCION", 'C', 100, 0},
               {"ACTIVO", 'L', 1, 0}},
              [](storage::Table& t) {
                  // One establishment in ten (i = 0, 10, 20 and so on) is inactive, 5,000 in all.
                  for (int i = 0; i < kEstablecimientos; ++i)
                      append(t, {expr::Value(codigo(i)),
                                 expr::Value("Establecimiento número " + std::to_string(i)),
                                 expr::Value(std::to_string(800000 + i)), expr::Value("Peña Núñez"),
                                 expr::Value("José Ángel"), dinero(10'000'000 + i),
                                 expr::Value("Calle " + std::to_string(i % 200) + " # 12-34"),
                                 expr::Value(i % 10 != 0)});
              });
        tabla(f / "ICLIQBAS.DBF",
              {{"MATRICULA", 'C', 5, 0},
               {"PERIODO", 'C', 4, 0},
               {"REGISTRO", 'C', 2, 0},
               {"ACTIVIDAD", 'C', 10, 0},
               {"INGRESOSBR", 'N', 20, 2},
               {"TARIFA", 'N', 8, 3},
               {"TOTALBASE", 'N', 20, 2}},
              [](storage::Table& t) {
                  // Writes 250,000 lines, one per establishment and year, with the five years of
                  // an establishment next to each other.
                  for (int i = 0; i < kEstablecimientos; ++i)
                      for (int y = 0; y < kAnios; ++y)
                          append(t, {expr::Value(codigo(i)),
                                     expr::Value(std::to_string(kPrimerAnio + y)),
                                     expr::Value("01"), expr::Value(std::to_string(100 + i % 100)),
                                     dinero(1'000'000 + i), dinero(7), dinero(7000)});
              });
        // Per establishment and year: two charges and two part payments.
        tabla(f / "ICTRAKEL.DBF",
              {{"APU_DIR", 'C', 5, 0},
               {"NUMERO", 'C', 8, 0},
               {"CODCON", 'C', 5, 0},
               {"PRDOPAGO", 'N', 4, 0},
               {"MONTO", 'N', 17, 2}},
              [](storage::Table& t) {
                  int factura = 0;
                  for (int i = 0; i < kEstablecimientos; ++i)
                      for (int y = 0; y < kAnios; ++y) {
                          // The counter runs on across establishments and years, so the four
                          // movements of one year share a number no other year has. It goes from
                          // IC100000 to IC349999, always eight characters, the width of NUMERO.
                          const std::string num = "IC" + std::to_string(100000 + factura++);
                          const expr::Value anio(kPrimerAnio + y);
                          append(t, {expr::Value(codigo(i)), expr::Value(num), expr::Value("RORAZ"),
                                     anio, dinero(7000)});
                          append(t, {expr::Value(codigo(i)), expr::Value(num), expr::Value("AVTAB"),
                                     anio, dinero(1050)});
                          // The remainder decides how much of the 7,000 is paid: nothing, half
                          // (3,500) or all. A payment of zero is still written, so each year keeps
                          // four rows.
                          append(t, {expr::Value(codigo(i)), expr::Value(num), expr::Value("RORAZ"),
                                     anio, dinero(-(i % 3) * 3500)});
                          // The second concept is paid in full for odd i and not at all for even
                          // i. Together the balances repeat every six establishments: i = 4 owes
                          // 3,500 + 1,050 = 4,550 a year and i = 5 owes nothing.
                          append(t, {expr::Value(codigo(i)), expr::Value(num), expr::Value("AVTAB"),
                                     anio, dinero(-(i % 2) * 1050)});
                      }
              });
        std::atexit([] {
            if (!std::getenv("BENCH_KEEP")) fs::remove_all(carpeta());
        });
        return f;
    }();
    return folder;
}

void BM_Cartera_UnAnio(benchmark::State& state) {
    // Asked for before the loop, so that building the folder, when this is the first call, stays
    // out of the time.
    const fs::path& f = carpeta();
    reports::Rango rango;
    // Both ends are the same year, so one of the folder's five years is selected.
    rango.anioDesde = 2010;
    rango.anioHasta = 2010;
    for (auto _ : state) {
        auto r = reports::calcularCartera(f, rango);
        if (!r) {
            state.SkipWithError(r.status().message().c_str());
            break;
        }
        // Writing is part of the iteration, so the time covers the calculation and the output. The
        // break above keeps a failed result from being read here.
        reports::Escrito w =
            reports::escribir(f, reports::cartera::kTabla, r.value(), reports::estiloCartera(),
                              reports::cartera::kArchivo);
        if (!w) state.SkipWithError(w.error.c_str());
        state.counters["filas"] = static_cast<double>(r->rows.size());
    }
}
BENCHMARK(BM_Cartera_UnAnio)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

void BM_Rentas(benchmark::State& state) {
    const fs::path& f = carpeta();
    for (auto _ : state) {
        // 2011 is the year after the last one with movements.
        auto r = reports::calcularRentas(f, 2011, {1, 2, 3, 4, 4});
        if (!r) {
            state.SkipWithError(r.status().message().c_str());
            break;
        }
        reports::Escrito w = reports::escribir(f, reports::rentas::kTabla, r.value(),
                                               reports::estiloRentas(), reports::rentas::kArchivo);
        if (!w) state.SkipWithError(w.error.c_str());
        state.counters["filas"] = static_cast<double>(r->rows.size());
    }
}
BENCHMARK(BM_Rentas)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
