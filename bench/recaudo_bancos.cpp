// bench-libs: processes payments billing catalog core vorka_test_support
// The bank collection run: a collection file of 10,000 payments over 10,000
// payers (each a JVMAE property whose establishment owes two instalments of
// 2010 and one of 2009, with monthly rates and two payment-time fees), valued
// row by row into the result table: seconds for the whole run, printed.
// VORKA_BENCH_ESCALA (a fraction, default 1) scales it down for a quick run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_tables.h"
#include "core/context.h"
#include "core/session.h"
#include "processes/recaudo.h"
#include "storage/table.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"
#include "test_support/temp_dir.h"

namespace {

using expr::Date;
using expr::Decimal;
using expr::Value;
using storage::FieldDef;
using storage::Layout;

using namespace bench_tables;

// The five-digit code that ties the tables together: it is matricula in ICMAE and ICLIQBAS,
// apu_dir in ICTRAKEL and cuentapre in JVMAE.
std::string matricula(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "%05d", i);
    return b;
}

// Pads with spaces to exactly n characters, and cuts off what is longer. The fixed positions of
// the bank file rest on this.
std::string relleno(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

// Writes the parameters, the payers with their debt, the bank file and the session settings, so
// that the benchmark only has to open the run and accept the file.
void carpeta(const std::filesystem::path& dir, core::Session& s, int n) {
    const char* const conceptos[4] = {"RORAZ", "AVYTA", "FORMU", "RECIB"};
    auto hoja = crear(dir, "ICMLQPRV",
                      {N("renglon", 4), C("actividad", 60), N("contribuye", 20, 2), C("cxcvac", 20),
                       C("cxcvan", 20), C("descuento", 20), C("intvac", 20), C("intvan", 20),
                       C("codcon", 5), C("cod_prc", 20), C("an_prc", 20)});
    auto cat = crear(dir, "ICCONCEP",
                     {C("codcon", 5), C("descripcio", 40), C("cntblzar", 1), C("generar", 1)});
    // Each concept gets a sheet row, a catalogue row and its own rule table. The last two, FORMU
    // and RECIB, are marked P and the others F, so the order of the list matters.
    for (int i = 0; i < 4; ++i) {
        const std::string c = conceptos[i];
        agregar(*hoja, {{"renglon", i + 1}, {"actividad", c}, {"codcon", c}});
        const std::string marca = i >= 2 ? "P" : "F";
        agregar(*cat, {{"codcon", c}, {"cntblzar", marca}, {"generar", marca}});
        auto regla =
            crear(dir, "IC" + c,
                  {C("vigenciad", 4), C("vigenciah", 4), C("descripcio", 60), N("porcentaje", 8, 5),
                   N("valor", 20, 2), C("condicion", 100), C("base", 100)});
        std::vector<std::pair<const char*, Value>> r{{"vigenciad", std::string("1990")},
                                                     {"vigenciah", std::string("2099")}};
        // FORMU carries an expression on XCUOTAS in base, where RECIB has a plain amount in valor.
        if (c == "FORMU") r.push_back({"base", std::string("=XCUOTAS*1000")});
        if (c == "RECIB") r.push_back({"valor", Decimal::fromInt(2000)});
        agregar(*regla, r);
    }
    auto intean =
        crear(dir, "ICINTEAN", {C("periodo", 4), N("porcentaje", 8, 4), C("conceptos", 100)});
    // Interest is yearly for 2009, here, and monthly for 2010, in ICDIAAC below; neither year has
    // rows in both tables.
    agregar(*intean, {{"periodo", std::string("2009")},
                      {"porcentaje", Decimal::fromInt(2)},
                      {"conceptos", std::string("RORAZ,AVYTA")}});
    crear(dir, "ICDESCAN", {C("periodo", 4), N("porcentaje", 8, 4), C("conceptos", 100)});
    auto diaac = crear(dir, "ICDIAAC",
                       {C("periodo", 4), N("mes", 2), N("descuento", 8, 4), N("intereses", 8, 4),
                        C("conceptos", 100)});
    // The rate equals the month number, 1 for January up to 12 for December, so payments of
    // different months meet different rates.
    for (int m = 1; m <= 12; ++m)
        agregar(*diaac, {{"periodo", std::string("2010")},
                         {"mes", m},
                         {"intereses", Decimal::fromInt(m)},
                         {"conceptos", std::string("RORAZ,AVYTA")}});
    auto param = crear(dir, "ICPARAME", {N("sdmlv", 12, 2)});
    agregar(*param, {{"sdmlv", Decimal::fromInt(40000)}});
    crear(dir, "ICMATDES", {C("matricula", 5), C("descuentos", 100)});
    crear(dir, "ICDESESP", {C("codigo", 5), C("condicion", 100), N("porcentaje", 8, 4)});

    auto mae = crear(dir, "ICMAE", {C("matricula", 5), N("cuotas", 2)});
    auto bas = crear(dir, "ICLIQBAS",
                     {C("matricula", 5), C("periodo", 4), N("ingresosbr", 17, 2), F("emision")});
    auto tra = crear(
        dir, "ICTRAKEL",
        {C("codigo", 20), C("apu_dir", 5), F("emision"), F("vence"), C("tipo", 2), C("numero", 8),
         N("monto", 17, 2), C("codcon", 5), N("interes", 17, 2), N("prdopago", 4)});
    auto jv = crear(dir, "JVMAE",
                    {C("codpre", 25), C("nombre_pre", 40), N("cuotas", 2), C("cuentapre", 5)});
    auto jd = crear(dir, "JVDIAAC", {C("periodo", 4), N("mes", 2)});
    agregar(*jd, {{"periodo", std::string("2011")}, {"mes", 1}});
    for (int i = 0; i < n; ++i) {
        const std::string m = matricula(i);
        agregar(*mae, {{"matricula", m}, {"cuotas", 1}});
        // The link from bank file to debt: payer 42 is PRED42 in the file, and its row here leads
        // to establishment 00042, whose movements carry that code in apu_dir.
        agregar(*jv, {{"codpre", "PRED" + std::to_string(i)}, {"cuotas", 1}, {"cuentapre", m}});
        // One instalment for 2009 and two for 2010, each with two concepts, make six movements of
        // 100000 + i for each payer, or 60,000 at full size. They fall due on 30 April, and the
        // second one of 2010 on 30 August.
        for (int y : {2009, 2010}) {
            agregar(*bas, {{"matricula", m},
                           {"periodo", std::to_string(y)},
                           {"ingresosbr", Decimal::fromInt(5000000)},
                           {"emision", fecha(y, 3, 1)}});
            for (int k = 0; k < (y == 2010 ? 2 : 1); ++k)
                for (const char* c : {"RORAZ", "AVYTA"})
                    agregar(*tra, {{"apu_dir", m},
                                   {"tipo", std::string("FC")},
                                   {"numero", std::string("IC000001")},
                                   {"codcon", std::string(c)},
                                   {"prdopago", y},
                                   {"monto", Decimal::fromInt(100000 + i)},
                                   {"emision", fecha(y, 3, 1)},
                                   {"vence", fecha(y, 4 + 4 * k, 30)}});
        }
    }
    // Tags are keyed by the establishment code. The one of ICMAE is called icmaex1 although its
    // key is matricula; the others bear the name of their key.
    for (auto [tabla, tag, clave] :
         {std::tuple{"ICTRAKEL", "apu_dir", "apu_dir"}, std::tuple{"ICMAE", "icmaex1", "matricula"},
          std::tuple{"ICLIQBAS", "matricula", "matricula"},
          std::tuple{"ICMATDES", "matricula", "matricula"}}) {
        auto t = storage::Table::open(*storage::findFile(dir, tabla));
        if (!t || !(*t)->addTag({tag, clave, false}).isOk()) std::abort();
    }

    // The bank file: one lot, one payment per payer, dates across six months.
    std::ofstream f(dir / "BANCO.TXT", std::ios::binary);
    f << relleno("01890000000120110115", 162) << "\r\n"
      << relleno("05PREDIAL      0001", 162) << "\r\n";
    // At 10,000 payments the total is 1,049,995,000, and at 20,000 it would no longer fit 32 bits.
    long long total = 0;
    for (int i = 0; i < n; ++i) {
        char valor[16], dia[16];
        std::snprintf(valor, sizeof valor, "%014d", 100000 + i);
        // The months run from January to June, so the latest payment, 15 June 2011, falls on the
        // working date set below and none comes after it.
        std::snprintf(dia, sizeof dia, "2011%02d15", 1 + i % 6);
        total += 100000 + i;
        // Two characters of record type, 48 of payer and 14 of amount, then spaces up to 97, where
        // the eight-digit date begins. Payer 0 has amount 00000000100000 and date 20110115.
        std::string r = relleno("06" + relleno("PRED" + std::to_string(i), 48) + valor, 97);
        f << relleno(r + dia, 162) << "\r\n";
    }
    char control[64];
    // Nine digits of count and eighteen of total. Both must agree with the payment records written
    // above: 10,000 payments give 000010000 and 000000001049995000.
    std::snprintf(control, sizeof control, "%09d%018lld", n, total);
    // With a single lot, the record of the lot and that of the file carry the same count and
    // total.
    f << relleno(std::string("08") + control + "0001", 162) << "\r\n"
      << relleno(std::string("09") + control, 162) << "\r\n";

    const Date hoy = fecha(2011, 6, 15);
    s.setWorkingDate(hoy);
    // Captured by value, because the session goes on using the clock after this function ends.
    s.setClock([hoy] { return hoy; });
    s.set("g_redondeo", 0);
    s.set("g_liqredondeo", 0);
    s.set("g_tipliquida", 1);
    s.set("g_liqinteres", 1);
    s.set("g_fechaliq", 2);
    // The run is given only the bare file name later on, so the folder has to be set here.
    s.set("g_camino", dir.string());
}

void BM_RecaudoBancos(benchmark::State& state) {
    double escala = 1;
    if (const char* e = std::getenv("VORKA_BENCH_ESCALA")) escala = std::atof(e);
    // A fraction of 0.1 gives 1,000 payments. Zero, or text that is not a number, still leaves
    // one.
    const int n = std::max(1, static_cast<int>(10000 * escala));
    test_support::TempDir dir;
    core::Session s;
    carpeta(dir.path(), s, n);
    for (auto _ : state) {
        // New for each iteration, so the log checked after the run holds the messages of that run
        // alone.
        test_support::FakeDialogs dialogs;
        test_support::RecordingProcessRunner runner;
        core::Workspace ws;
        core::Context ctx{s, dialogs, runner, ws};
        processes::RecaudoBanco r(ctx);
        // Opening comes before accepting and before the clock starts, so it is not in the figure.
        if (!r.abrir()) std::abort();
        const auto t0 = std::chrono::steady_clock::now();
        // The run must succeed and leave exactly one entry in the dialog log. Anything else
        // aborts, so that no time is printed for a run that went another way. The log is read
        // after aceptar returns, which the order of the condition ensures.
        if (!r.aceptar("BANCO.TXT") || dialogs.log().size() != 1) std::abort();
        const double seg =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%d payments over %d payers: %.2f s for the whole run\n", n, n, seg);
        // The time taken by hand, which UseManualTime makes the reported one.
        state.SetIterationTime(seg);
    }
}
// One iteration, as the folder is prepared once and a second run would find the results of the
// first.
BENCHMARK(BM_RecaudoBancos)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
