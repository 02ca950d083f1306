// bench-libs: processes payments billing catalog core vorka_test_support
// The import from the earlier version: 50,000 establishments with 1,000,000
// old items (twenty each: a quarter open, one in ten of those partly paid),
// the catalogue and the incomes, into a folder whose system tables carry
// their tags: seconds for the whole import, printed.
// VORKA_BENCH_ESCALA (a fraction, default 1) scales it down for a quick run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_tables.h"
#include "core/context.h"
#include "core/session.h"
#include "processes/migracion.h"
#include "storage/folder.h"
#include "test_support/data_folder.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"
#include "test_support/temp_dir.h"

namespace {

using expr::Decimal;
using expr::Value;
using namespace bench_tables;

// Zero padding makes text order agree with number order: 7 gives 00007. From 100,000 on the code
// grows to six digits, which the ten-character code fields still hold.
std::string codigo(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "%05d", i);
    return b;
}

// Creates an empty table from its template, with the template's fields, flavour and tags. It
// aborts on failure, since a time taken over a folder lacking a table or a tag would mean nothing.
void sistema(const std::filesystem::path& dir, const char* tabla) {
    const auto l = test_support::templateLayout(tabla);
    auto t = storage::Table::create(dir / (std::string(tabla) + ".DBF"), l.fields, l.flavor);
    if (!t) std::abort();
    for (const auto& tag : l.tags)
        if (!(*t)->addTag(tag)) std::abort();
}

// The system tables come first, as the steps after them reopen two of them by name; then come the
// old tables that the import reads.
void carpeta(const std::filesystem::path& dir, int establecimientos) {
    for (const char* t : {"ICTRAKEL", "ICMAE", "ICACTIV", "ICMATACT", "ICLIQBAS", "ICMLQPRV"})
        sistema(dir, t);
    {
        // Four more tags on top of those of the template, each named after the field that is its
        // key.
        auto t = storage::Table::open(dir / "ICTRAKEL.DBF");
        for (const char* tag : {"apu_dir", "numero", "comproba", "prdopago"})
            if (!(*t)->addTag({tag, tag, false})) std::abort();
        // The only row given to the sheet: concept RORAZ with its accounts.
        auto h = storage::Table::open(dir / "ICMLQPRV.DBF");
        agregar(**h, {{"codcon", Value("RORAZ")},
                      {"cxcvac", Value("130501")},
                      {"cxcvan", Value("130502")},
                      {"ingvac", Value("4101")}});
    }
    auto emp =
        crear(dir, "ICEMP",
              {C("codpre", 10), C("codemp", 10), C("apellido", 40), C("nombre", 40),
               C("tip_doc", 1), C("cedula", 15), C("direc1", 40), F("fiscri"), C("pnoc", 1),
               C("pmed", 1), C("grupo0", 4), C("grupo1", 10), C("cla_cat", 10), C("est_ic", 1)});
    auto his = crear(dir, "ICHIS",
                     {C("codpre", 10), C("codemp", 10), C("codcon", 3), N("ano", 4),
                      N("monto", 14, 2), N("abo_con", 14, 2), N("variac_3", 16, 2), C("aux_1", 20),
                      F("desde"), C("numero", 8), C("comproba", 8), C("tipo_comp", 2)});
    auto nov = crear(dir, "ICNOV", {C("codemp", 10), N("avaluo", 16, 2)});
    auto cla = storage::Table::create(
        dir / "ICTCLAS.TAB", {C("cgru", 4), C("grcla", 10), C("grcld", 40), N("grclp", 8, 3)});
    if (!cla) std::abort();
    // Forty activities coded 100 to 139, with rates running from 1 to 10 and starting over: k = 9
    // gets 10 and k = 10 gets 1.
    for (int k = 0; k < 40; ++k)
        agregar(**cla, {{"cgru", Value("COMR")},
                        {"grcla", Value(std::to_string(100 + k))},
                        {"grcld", Value("Actividad " + std::to_string(k))},
                        {"grclp", Value(Decimal::fromInt(k % 10 + 1))}});
    // Indexed by k % 10, so the list is used twice for each establishment: A00 fills four of the
    // ten places and thus eight of the twenty items.
    const char* codigos[] = {"A00", "A00", "A00", "A15", "A07", "A08", "A00", "A14", "A05", "A21"};
    for (int i = 0; i < establecimientos; ++i) {
        const std::string c = codigo(i);
        // Stays within 100 to 139, so every establishment points to an activity that exists in
        // ICTCLAS. Change the 40 here and in the loop above together.
        const std::string act = std::to_string(100 + i % 40);
        // The values vary with i: one in three has document type N, and the day runs from 1 to 28
        // so that the date exists in every month.
        agregar(*emp, {{"codpre", Value(c)},
                       {"codemp", Value(c)},
                       {"apellido", Value("Establecimiento " + c)},
                       {"nombre", Value("PEREZ GOMEZ ANA " + c)},
                       {"tip_doc", Value(i % 3 ? "C" : "N")},
                       {"cedula", Value(std::to_string(1000000 + i))},
                       {"direc1", Value("Calle " + c)},
                       {"fiscri", Value(fecha(2000 + i % 20, 1 + i % 12, 1 + i % 28))},
                       {"pnoc", Value("N")},
                       {"pmed", Value("N")},
                       {"grupo0", Value("COMR")},
                       {"grupo1", Value(act)},
                       {"cla_cat", Value(act)},
                       {"est_ic", Value("A")}});
        agregar(*nov, {{"codemp", Value(c)}, {"avaluo", Value(Decimal::fromInt(5000000 + i))}});
        // One item a year, from 2005 to 2024, with amounts from 100000 up to 119000.
        for (int k = 0; k < 20; ++k) {
            const int anio = 2005 + k;
            // The open items are k = 0, 4, 8, 12 and 16. Their last digits are 0, 4, 8, 2 and 6,
            // so an even i has exactly one partly paid item and an odd i has none, which averages
            // one in ten. For i = 0, item 0 has 50000 paid of 100000 and item 4 has nothing paid.
            const int monto = 100000 + k * 1000;
            // A quarter of the items are open; one in ten of those partly paid.
            const int pagado = k % 4 ? monto : (i + k) % 10 ? 0 : monto / 2;
            agregar(*his, {{"codpre", Value(c)},
                           {"codemp", Value(c)},
                           {"codcon", Value(codigos[k % 10])},
                           {"ano", Value(anio)},
                           {"monto", Value(Decimal::fromInt(monto))},
                           {"abo_con", Value(Decimal::fromInt(pagado))},
                           {"variac_3", Value(Decimal::fromInt(20000000))},
                           {"aux_1", Value("1305")},
                           {"desde", Value(fecha(anio, 3, 1))},
                           {"numero", Value("IC000001")},
                           {"comproba", Value("IC000001")},
                           {"tipo_comp", Value("NC")}});
        }
    }
}

// The folder is filled once, before the loop, and the import then works on it. The time is taken
// by hand around the import alone.
void BM_Importacion(benchmark::State& state) {
    double escala = 1;
    // Text that is not a number reads as 0, and the lower bound of 1 below then leaves a single
    // establishment. A value of 0.01 gives 500.
    if (const char* e = std::getenv("VORKA_BENCH_ESCALA")) escala = std::atof(e);
    const int n = std::max(1, static_cast<int>(50000 * escala));
    test_support::TempDir dir;
    carpeta(dir.path(), n);
    core::Session s;
    s.set("g_camino", dir.path().string());
    s.set("g_origen", std::string("\x07"));
    // A fixed day, so that the run does not depend on the date on which it is made.
    s.setClock([] { return fecha(2026, 6, 15); });
    for (auto _ : state) {
        test_support::FakeDialogs dialogs;
        // The answer is set up before the import starts, as nobody is there to give it.
        dialogs.expectAsk(true);
        test_support::RecordingProcessRunner runner;
        core::Workspace ws;
        core::Context ctx{s, dialogs, runner, ws};
        // Started after the fakes and the context are built, so they stay out of the figure. A
        // steady clock is not moved by changes to the system time.
        const auto t0 = std::chrono::steady_clock::now();
        // A failed import aborts, so no time is printed for it.
        if (!processes::traersaldos(ctx, 1)) std::abort();
        const double seg =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%d establishments with %d old items: %.2f s for the whole import\n", n, n * 20,
                    seg);
        // Required by UseManualTime below: this is the figure the library reports.
        state.SetIterationTime(seg);
    }
}
// One iteration only, because the folder is not rebuilt between iterations and a second import
// would start from what the first one left.
BENCHMARK(BM_Importacion)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
