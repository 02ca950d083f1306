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

#include "billing/facturacion.h"
#include "billing/facturacion_general.h"
#include "core/settings.h"
#include "storage/transaction.h"
#include "test_support/data_folder.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"

namespace {

constexpr int kEstablecimientos = 50'000;
constexpr int kMovimientos = 1'000'000;
const char* const kConceptos[] = {"RORAZ", "AVYTA", "BOMBE", "FORMU", "SOBRE", "ESTAM",
                                  "PAPEL", "CULTU", "DEPOR", "ADULT", "SALUD", "PROAN"};

std::string ceros(int i, size_t ancho) {
    std::string s = std::to_string(i);
    return s.size() >= ancho ? s : std::string(ancho - s.size(), '0') + s;
}

// A table of the template layout filled row by row in one transaction.
void llenar(test_support::TempDataFolder& f, const char* tabla, int filas,
            const std::function<void(storage::Table&, storage::Record&, int)>& poner) {
    f.table(tabla);
    auto t = f.open(tabla);
    auto tx = storage::Transaction::begin(f.path());
    if (!t || !tx) std::abort();
    for (int i = 0; i < filas; ++i) {
        storage::Record r = t->blank();
        poner(*t, r, i);
        if (!t->append(r)) std::abort();
    }
    if (!tx->commit()) std::abort();
}

void campo(storage::Table& t, storage::Record& r, const char* nombre, expr::Value v) {
    r[static_cast<size_t>(t.fieldIndex(nombre))] = std::move(v);
}

struct Carpeta {
    test_support::TempDataFolder f;
    // `conBases`: one stored base of 2025 per establishment, for general billing.
    Carpeta(int establecimientos, bool conBases) {
        llenar(f, "ICMAE", establecimientos, [](storage::Table& t, storage::Record& r, int i) {
            campo(t, r, "matricula", ceros(i, 5));
            campo(t, r, "nombre_est", "ESTABLECIMIENTO " + ceros(i, 5));
            campo(t, r, "num_ide_es", std::to_string(900000000 + i));
            campo(t, r, "activo", true);
            campo(t, r, "cuotas", 3);
        });
        // Earlier years' movements of every establishment.
        llenar(f, "ICTRAKEL", kMovimientos, [=](storage::Table& t, storage::Record& r, int i) {
            campo(t, r, "apu_dir", ceros(i % establecimientos, 5));
            campo(t, r, "prdopago", 2000 + i % 20);
            campo(t, r, "numero", "IC" + ceros(i / 10, 6));
            campo(t, r, "comproba", "IC" + ceros(i / 5, 6));
            campo(t, r, "tipo", std::string("FC"));
            campo(t, r, "monto", 1000 + i % 50000);
        });
        std::vector<test_support::NamedRow> hoja, conceptos;
        int renglon = 0;
        for (const char* c : kConceptos) {
            hoja.push_back({{"renglon", ++renglon},
                            {"actividad", std::string(c)},
                            {"codcon", std::string(c)},
                            {"cxcvac", std::string("1305")},
                            {"ingvac", std::string("4105")},
                            {"genfac", true}});
            conceptos.push_back({{"codcon", std::string(c)},
                                 {"cntblzar", std::string("F")},
                                 {"generar", std::string("F")}});
            test_support::TemplateLayout l = test_support::templateLayout("RULE");
            f.table(std::string("IC") + c, l.fields,
                    {{{"vigenciad", std::string("2000")},
                      {"vigenciah", std::string("2099")},
                      {"valor", expr::Decimal::fromInt(10000 + renglon * 1001)}}},
                    l.flavor);
        }
        hoja.push_back({{"renglon", ++renglon}, {"actividad", std::string("TOTAL=RORAZ")}});
        f.table("ICMLQPRV", hoja);
        f.table("ICCONCEP", conceptos);
        for (const char* t :
             {"ICACTIV", "ICMATACT", "ICCONLIQ", "ICTRACON", "ICTRAPRE", "ICTRABAN", "ICDIR"})
            f.table(t);
        llenar(f, "ICLIQBAS", conBases ? establecimientos : 0,
               [](storage::Table& t, storage::Record& r, int i) {
                   campo(t, r, "matricula", ceros(i, 5));
                   campo(t, r, "periodo", std::string("2025"));
                   campo(t, r, "totalbase", 100000 + i);
               });
        std::vector<test_support::NamedRow> fechas;
        for (int m = 1; m <= 12; ++m)
            fechas.push_back({{"cuota", m}, {"vence", *expr::Date::fromYmd(2026, m, 28)}});
        f.table("ICFCHVEN", fechas);
        f.table("ICCONSEC", {{{"periodo", std::string("2026")},
                              {"numfc", std::string("IC000001")},
                              {"numnc", std::string("IC000001")},
                              {"numin", std::string("IC000001")}}});
    }
};

void sesion(core::Session& s, const Carpeta& carpeta) {
    const expr::Date hoy = *expr::Date::fromYmd(2026, 5, 14);
    s.setWorkingDate(hoy);
    s.setClock([hoy] { return hoy; });
    s.set(core::settings::kCamino, carpeta.f.path().string());
    s.set(core::settings::kDorumcamino, carpeta.f.path().string() + "/");
    s.set(core::settings::kOrigen, std::string("\x07"));
}

void BM_GuardarPagina2(benchmark::State& state) {
    static Carpeta carpeta(kEstablecimientos, false);
    core::Session s;
    sesion(s, carpeta);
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
        pantalla.caja().setText(ceros(siguiente++, 5));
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
    sesion(s, carpeta);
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
