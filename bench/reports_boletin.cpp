// bench-libs: reports payments billing catalog core vorka_test_support
// The debtors bulletin's whole run: 50,000 establishments with 1,000,000
// movements and a 12-row sheet, valued at the working date into deudasRoraz,
// the last establishment's scratch tables written once, and the owners'
// tables of option 1. Prints seconds and microseconds per establishment.
// VORKA_BENCH_ESCALA (a fraction, default 1) scales the folder down for a
// quick run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>

#include "bench_tables.h"
#include "core/session.h"
#include "payments/temporales.h"
#include "reports/boletin.h"
#include "test_support/fake_dialogs.h"
#include "test_support/temp_dir.h"

namespace {

using expr::Date;
using expr::Decimal;
using expr::Value;
using namespace bench_tables;

// Ten concepts and two formula rows.
const char* const kHoja[12] = {"RORAZ", "AVYTA", "BOMBE", "AVITA", "SOBRE", "=TOTAL1",
                               "EXTEM", "SANMI", "JUEGO", "FORMU", "RECIB", "=TOTAL2"};

// Pads to five digits, so 7 becomes "00007". The number must have at most five digits, because the
// unsigned subtraction wraps on a longer one. It also serves for years: 2006 gives "02006".
std::string codigo(int i) {
    std::string s = std::to_string(i);
    return std::string(5 - s.size(), '0') + s;
}

// Lays out the data folder and then points the session at it. The screen is constructed and opened
// after this call, when the tables, their tags, the working date and the settings are all in
// place.
void carpeta(const std::filesystem::path& dir, core::Session& s, int establecimientos) {
    auto hoja = crear(dir, "ICMLQPRV",
                      {N("renglon", 4),
                       C("actividad", 60),
                       N("contribuye", 20, 2),
                       C("codcon", 5),
                       C("cxcvac", 20),
                       C("intvac", 20),
                       C("intvan", 20),
                       {"marcar", 'L', 1, 0}});
    auto cat = crear(dir, "ICCONCEP",
                     {C("codcon", 5), C("descripcio", 40), C("cntblzar", 1), C("generar", 1)});
    const storage::Layout regla = {C("vigenciad", 4),     C("vigenciah", 4), C("descripcio", 60),
                                   N("porcentaje", 8, 5), N("valor", 20, 2), C("condicion", 100),
                                   C("base", 100)};
    // The position in kHoja gives the line number, from 1 to 12. A name starting with "=" gets
    // only a sheet line with its formula text; the other ten also get a catalogue entry and a rule
    // table named after the concept, such as ICRORAZ.
    for (int i = 0; i < 12; ++i) {
        const std::string c = kHoja[i];
        if (c.front() == '=') {
            agregar(*hoja,
                    {{"renglon", i + 1}, {"actividad", std::string("TOTAL = RORAZ + AVYTA")}});
            continue;
        }
        agregar(*hoja, {{"renglon", i + 1}, {"actividad", c}, {"codcon", c}});
        // FORMU and RECIB are marked "P" in both catalogue fields, the other eight concepts "F".
        // The same two are the ones whose rule carries a fixed amount below.
        const bool alPagar = c == "FORMU" || c == "RECIB";
        agregar(*cat, {{"codcon", c},
                       {"cntblzar", std::string(alPagar ? "P" : "F")},
                       {"generar", std::string(alPagar ? "P" : "F")}});
        auto r = crear(dir, "IC" + c, regla);
        // One rule spans 1990 to 2099, so it covers the movements' years and the working date. The
        // fields not named in the row are left to agregar.
        std::vector<std::pair<const char*, Value>> fila{{"vigenciad", std::string("1990")},
                                                        {"vigenciah", std::string("2099")}};
        if (c == "FORMU") fila.push_back({"valor", Decimal::fromInt(5000)});
        if (c == "RECIB") fila.push_back({"valor", Decimal::fromInt(2000)});
        agregar(*r, fila);
    }
    auto intean =
        crear(dir, "ICINTEAN", {C("periodo", 4), N("porcentaje", 8, 4), C("conceptos", 100)});
    // The periods reach from 2000 to 2011, wider than the five years of movements (2006 to 2010),
    // so each of those years finds its line here.
    for (int y = 2000; y <= 2011; ++y)
        agregar(*intean, {{"periodo", std::to_string(y)},
                          {"porcentaje", Decimal::fromInt(2)},
                          {"conceptos", std::string("RORAZ,AVYTA")}});
    // Created without rows, like ICMATDES and ICDESESP further down: the files exist but hold no
    // discounts.
    crear(dir, "ICDESCAN", {C("periodo", 4), N("porcentaje", 8, 4), C("conceptos", 100)});
    auto diaac = crear(dir, "ICDIAAC",
                       {C("periodo", 4), N("mes", 2), N("descuento", 8, 4), N("intereses", 8, 4),
                        C("conceptos", 100)});
    for (int m = 1; m <= 12; ++m)
        agregar(*diaac, {{"periodo", std::string("2010")},
                         {"mes", m},
                         {"intereses", Decimal::fromInt(2)},
                         {"conceptos", std::string("RORAZ,AVYTA")}});
    auto param =
        crear(dir, "ICPARAME",
              {N("sdmlv", 12, 2), N("autodesc", 1), N("porcenta", 6, 2), N("anodscto", 4)});
    agregar(*param, {{"sdmlv", Decimal::fromInt(40000)}});
    crear(dir, "ICMATDES", {C("matricula", 5), C("descuentos", 100)});
    crear(dir, "ICDESESP", {C("codigo", 5), C("condicion", 100), N("porcentaje", 8, 4)});

    auto mae = crear(dir, "ICMAE",
                     {C("matricula", 5), N("cuotas", 2), N("numero_ide", 15), N("digveri", 1),
                      N("tipo_ident", 1), C("nombres", 25), C("apellidos", 25)});
    auto bas = crear(dir, "ICLIQBAS",
                     {C("matricula", 5), C("periodo", 4), N("ingresosbr", 20, 2), F("emision")});
    auto trakel = crear(
        dir, "ICTRAKEL",
        {C("codigo", 20), C("apu_dir", 5), F("emision"), F("vence"), C("tipo", 2), C("numero", 8),
         N("monto", 17, 2), C("codcon", 5), N("interes", 17, 2), N("prdopago", 4)});
    // Consecutive pairs share an identity number: i = 0 and 1 give 1000, i = 2 and 3 give 1001.
    // With 50,000 establishments that makes 25,000 numbers.
    for (int i = 0; i < establecimientos; ++i) {
        const std::string m = codigo(i);
        agregar(*mae, {{"matricula", m},
                       {"cuotas", 1},
                       {"numero_ide", 1000 + i / 2},  // two establishments per owner
                       {"tipo_ident", 1 + i % 2},
                       {"nombres", std::string("ANA MARIA")},
                       {"apellidos", std::string("ROJAS DIAZ")}});
        // Five years, two instalments, two concepts: 20 movements.
        for (int k = 0; k < 20; ++k) {
            // Four movements per year: k / 4 picks the year, k % 4 the instalment and the parity
            // of k the concept. For example, k = 7 is year 2007, due on 30 August 2008, concept
            // AVYTA.
            const int y = 2006 + k / 4;
            const Date vence = fecha(y + 1, k % 4 < 2 ? 4 : 8, 30);
            // True for the first of a year's four movements, so each establishment gets one base
            // line per year, five in all.
            if (k % 4 == 0)
                agregar(*bas, {{"matricula", m},
                               {"periodo", std::to_string(y)},
                               {"ingresosbr", Decimal::fromInt(1000000)},
                               {"emision", fecha(y + 1, 3, 1)}});
            // Every third establishment has paid everything but its last year.
            const bool pago = i % 3 == 0 && y < 2010 && k % 2 == 1;
            // A paid instalment turns its odd movement into a CA of -1000 in place of the FC of
            // 1000, so the pair adds up to zero (i = 3: k = 0 gives 1000, k = 1 gives -1000) and
            // the count stays at 20. The number is "IC", the padded year and "1", as in
            // "IC020061", which fills the eight characters of the field.
            agregar(*trakel, {{"apu_dir", m},
                              {"tipo", std::string(pago ? "CA" : "FC")},
                              {"numero", "IC" + codigo(y) + "1"},
                              {"codcon", std::string(k % 2 == 0 ? "RORAZ" : "AVYTA")},
                              {"prdopago", y},
                              {"monto", Decimal::fromInt(pago ? -1000 : 1000)},
                              {"emision", fecha(y + 1, 3, 1)},
                              {"vence", vence},
                              {"codigo", std::string("130505")}});
        }
    }
    // The three big tables are let go before they are opened again below. Adding the tags after
    // the rows builds each one once over the full table instead of updating it at each append.
    trakel.reset();
    mae.reset();
    bas.reset();
    for (auto [tabla, tag, clave] :
         {std::tuple{"ICTRAKEL", "apu_dir", "apu_dir"}, std::tuple{"ICMAE", "icmaex1", "matricula"},
          std::tuple{"ICLIQBAS", "matricula", "matricula"},
          std::tuple{"ICMATDES", "matricula", "matricula"}}) {
        // The tag's name and its key are separate: ICMAE's tag is called icmaex1 but is keyed on
        // matricula. A table that fails to open or to take its tag ends the program, since a run
        // without it would measure something else.
        auto t = storage::Table::open(*storage::findFile(dir, tabla));
        if (!t || !(*t)->addTag({tag, clave, false}).isOk()) std::abort();
    }
    // On this date the instalments due up to 30 April 2011 are overdue, while those of 30 August
    // 2011 (k = 18 and 19) are not yet, so the run meets both cases.
    const Date hoy = fecha(2011, 6, 15);
    s.set("g_camino", dir.string());
    s.setWorkingDate(hoy);
    // The clock always answers the same day, so the amounts do not change with the day of the run.
    // The date is captured by copy because the local variable ends with this function.
    s.setClock([hoy] { return hoy; });
    s.set("g_redondeo", 0);
    s.set("g_liqredondeo", 0);
    s.set("g_tipliquida", 1);
    s.set("g_liqinteres", 1);
    s.set("g_fechaliq", 2);
}

void BM_BoletinCompleto(benchmark::State& state) {
    double escala = 1.0;
    if (const char* e = std::getenv("VORKA_BENCH_ESCALA")) escala = std::atof(e);
    // At least one establishment is kept: atof gives 0 for a text that is no number, and a tiny
    // fraction truncates to 0. At 0.01 the folder has 500. The scale must not pass 2, since codigo
    // holds five digits.
    const int establecimientos = std::max(1, static_cast<int>(50000 * escala));
    // Declared before the session and the screen, so it is destroyed after them and the folder
    // outlives what works on it.
    test_support::TempDir dir;
    core::Session s;
    test_support::FakeDialogs dialogs;
    carpeta(dir.path(), s, establecimientos);
    reports::BoletinDeudores boletin(s, dialogs);
    // Opening comes before aceptar and outside the loop, so only the run itself is timed.
    if (!boletin.abrir()) {
        state.SkipWithError("the screen did not open");
        return;
    }
    for (auto _ : state) {
        if (!boletin.aceptar()) state.SkipWithError("the run failed");
    }
    state.counters["establecimientos"] = establecimientos;
    // The rate flag divides millions of establishments by the seconds of one iteration, and
    // kInvert turns that over into seconds per million, which is microseconds per establishment. A
    // run of 100 s over 50,000 gives 100 / 0.05 = 2,000.
    state.counters["us_por_establecimiento"] = benchmark::Counter(
        static_cast<double>(establecimientos) / 1e6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BoletinCompleto)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
