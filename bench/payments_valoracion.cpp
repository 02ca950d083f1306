// bench-libs: payments billing core vorka_test_support
// The debt valuation engine.
//  - One establishment with 20 tax years of debt (3 instalments, 8 sheet
//    concepts, earlier part payments with interest): milliseconds per
//    valuation, without and with writing the scratch tables.
//  - A folder of 50,000 establishments and 1,000,000 movements: the list of
//    open balances (sum of monto by apu_dir above 0), then every establishment
//    of that list valued in turn as a bulletin does (no scratch tables, no
//    messages): total and per establishment.
// VORKA_BENCH_ESCALA (a fraction, default 1) scales the second folder down
// for a quick run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench_tables.h"
#include "core/session.h"
#include "payments/temporales.h"
#include "payments/valoracion.h"
#include "storage/query.h"
#include "storage/table.h"
#include "test_support/fake_dialogs.h"
#include "test_support/temp_dir.h"

namespace {

using expr::Date;
using expr::Decimal;
using expr::Value;
using storage::FieldDef;
using storage::Layout;

using namespace bench_tables;

// The movement fields the engine reads.
const Layout kTrakel = {C("codigo", 20),      C("apu_dir", 5),  F("emision"),      F("vence"),
                        C("tipo", 2),         C("numero", 8),   N("monto", 17, 2), C("detalle", 40),
                        N("base_imp", 17, 2), C("codcon", 5),   C("cod_prc", 20),  C("cod_prd", 20),
                        N("interes", 17, 2),  N("prdopago", 4), C("an_prc", 20),   C("an_prd", 20),
                        C("in_prc", 20)};
// The sheet has one row for each concept, holding its accounts. The last field is spelled out in
// full as a logical of width 1.
const Layout kHoja = {N("renglon", 4),      C("actividad", 60), N("contribuye", 20, 2),
                      C("cxcvac", 20),      C("cxcvan", 20),    C("descuento", 20),
                      C("intvac", 20),      C("intvan", 20),    C("codcon", 5),
                      C("cod_prc", 20),     C("an_prc", 20),    C("in_prc", 20),
                      {"marcar", 'L', 1, 0}};
// Shared by the eight rule tables, one for each concept. A rule fills either valor, or porcentaje
// with base, or neither.
const Layout kRegla = {C("vigenciad", 4),     C("vigenciah", 4), C("descripcio", 60),
                       N("porcentaje", 8, 5), N("valor", 20, 2), C("condicion", 100),
                       C("base", 100)};
// The order matters. The single-establishment benchmark charges the first six and the bulletin the
// first two, while FORMU and RECIB stay at the end because they get no movements of their own,
// only a fixed value in their rules.
const char* const kConceptos[8] = {"RORAZ", "AVYTA", "BOMBE", "AVITA",
                                   "SOBRE", "EXTEM", "FORMU", "RECIB"};

// Pads to five digits, so 42 gives 00042. The number must lie between 0 and 99999: with six digits
// the unsigned subtraction wraps round and the string constructor throws.
std::string codigo(int i) {
    std::string s = std::to_string(i);
    return std::string(5 - s.size(), '0') + s;
}

// Sheet, rules, rates and settings shared by both folders.
void parametros(const std::filesystem::path& dir, core::Session& s) {
    auto hoja = crear(dir, "ICMLQPRV", kHoja);
    auto cat = crear(dir, "ICCONCEP",
                     {C("codcon", 5), C("descripcio", 40), C("cntblzar", 1), C("generar", 1)});
    // Each concept gets a sheet row, a catalogue row and a rule table of its own named IC plus the
    // code, such as ICRORAZ.
    for (int i = 0; i < 8; ++i) {
        const std::string c = kConceptos[i];
        agregar(*hoja, {{"renglon", i + 1},
                        {"actividad", c},
                        {"codcon", c},
                        {"cxcvac", "1305" + c},
                        {"intvac", "4105" + c},
                        {"intvan", "4106" + c},
                        {"an_prc", "A" + c}});
        // FORMU and RECIB are marked P in both catalogue columns and the other six F.
        const bool alPagar = c == "FORMU" || c == "RECIB";
        agregar(*cat, {{"codcon", c},
                       {"cntblzar", std::string(alPagar ? "P" : "F")},
                       {"generar", std::string(alPagar ? "P" : "F")}});
        auto regla = crear(dir, "IC" + c, kRegla);
        // Every rule is valid from 1990 to 2099, which covers all the years used here. Only FORMU,
        // RECIB and AVYTA add something to it; the other five rules hold just their validity.
        std::vector<std::pair<const char*, Value>> r{{"vigenciad", std::string("1990")},
                                                     {"vigenciah", std::string("2099")}};
        if (c == "FORMU") r.push_back({"valor", Decimal::fromInt(5000)});
        if (c == "RECIB") r.push_back({"valor", Decimal::fromInt(2000)});
        if (c == "AVYTA") {
            r.push_back({"porcentaje", *Decimal::parse("0.15")});
            r.push_back({"base", std::string("RORAZ")});
        }
        agregar(*regla, r);
    }
    auto intean =
        crear(dir, "ICINTEAN", {C("periodo", 4), N("porcentaje", 8, 4), C("conceptos", 100)});
    auto descan =
        crear(dir, "ICDESCAN", {C("periodo", 4), N("porcentaje", 8, 4), C("conceptos", 100)});
    // One row a year in each table. The range takes in the debt years of both benchmarks, 1991 to
    // 2010, and the valuation year 2011.
    for (int y = 1990; y <= 2011; ++y) {
        agregar(*intean, {{"periodo", std::to_string(y)},
                          {"porcentaje", Decimal::fromInt(2)},
                          {"conceptos", std::string("RORAZ,AVYTA,BOMBE,AVITA,SOBRE")}});
        agregar(*descan, {{"periodo", std::to_string(y)},
                          {"porcentaje", Decimal::fromInt(5)},
                          {"conceptos", std::string("RORAZ")}});
    }
    auto diaac = crear(dir, "ICDIAAC",
                       {C("periodo", 4), N("mes", 2), N("descuento", 8, 4), N("intereses", 8, 4),
                        C("conceptos", 100)});
    // Monthly rows exist for 2010 alone, the last tax year owed in both benchmarks; earlier years
    // have only the yearly rows above.
    for (int m = 1; m <= 12; ++m)
        agregar(*diaac, {{"periodo", std::string("2010")},
                         {"mes", m},
                         {"descuento", Decimal::fromInt(10)},
                         {"intereses", Decimal{}},
                         {"conceptos", std::string("RORAZ,AVYTA")}});
    auto param = crear(dir, "ICPARAME", {N("sdmlv", 12, 2)});
    agregar(*param, {{"sdmlv", Decimal::fromInt(40000)}});
    // These two are left without rows. ICMATDES must exist all the same, because etiquetas opens
    // it and aborts if it cannot.
    crear(dir, "ICMATDES", {C("matricula", 5), C("descuentos", 100)});
    crear(dir, "ICDESESP", {C("codigo", 5), C("condicion", 100), N("porcentaje", 8, 4)});

    const Date hoy = fecha(2011, 6, 15);
    s.setWorkingDate(hoy);
    // The date is captured by value because the session keeps the clock after this function has
    // returned. It is the same day both benchmarks pass to the valuation.
    s.setClock([hoy] { return hoy; });
    s.set("g_redondeo", 0);
    s.set("g_liqredondeo", 0);
    s.set("g_tipliquida", 1);
    s.set("g_liqinteres", 2);
    s.set("g_fechaliq", 2);
}

// Adds the index by establishment to four tables. Call it when all four exist and their rows are
// in; the callers also let go of their own handles first, since each table is opened again here.
void etiquetas(const std::filesystem::path& dir) {
    for (auto [tabla, tag, clave] :
         {std::tuple{"ICTRAKEL", "apu_dir", "apu_dir"}, std::tuple{"ICMAE", "icmaex1", "matricula"},
          std::tuple{"ICLIQBAS", "matricula", "matricula"},
          std::tuple{"ICMATDES", "matricula", "matricula"}}) {
        // The result of the search is used unchecked, so a table that is not in the folder must
        // not be listed.
        auto t = storage::Table::open(*storage::findFile(dir, tabla));
        if (!t || !(*t)->addTag({tag, clave, false}).isOk()) std::abort();
    }
}

// Writes 20 years of 3 instalments with 6 concepts, which is 360 charges, and 17 part payments,
// then values the same establishment over and over. The argument says whether the scratch tables
// are written too.
void BM_UnEstablecimiento(benchmark::State& state) {
    test_support::TempDir dir;
    core::Session s;
    test_support::FakeDialogs dialogs;
    parametros(dir.path(), s);
    auto mae = crear(dir.path(), "ICMAE", {C("matricula", 5), N("cuotas", 2)});
    agregar(*mae, {{"matricula", std::string("AB123")}, {"cuotas", 1}});
    auto bas = crear(dir.path(), "ICLIQBAS",
                     {C("matricula", 5), C("periodo", 4), N("ingresosbr", 20, 2), F("emision")});
    auto trakel = crear(dir.path(), "ICTRAKEL", kTrakel);
    int factura = 0;
    for (int y = 1991; y <= 2010; ++y) {
        agregar(*bas, {{"matricula", std::string("AB123")},
                       {"periodo", std::to_string(y)},
                       {"ingresosbr", Decimal::fromInt(5000000)},
                       {"emision", fecha(y, 3, 1)}});
        ++factura;
        // The prefix and the five digits make eight characters, the full width of numero: 1991
        // gets IC000001 and 2010 gets IC000020. The three instalments of a year share the number.
        const std::string numero = "IC0" + codigo(factura);
        // For 1991 to 2007 the first instalment also gets a payment of 40000 against its RORAZ
        // charge of 100000, leaving 60000 owed. The payment carries the numero, codcon, prdopago
        // and vence of that charge, and is dated in February of the next year.
        for (int cuota = 1; cuota <= 3; ++cuota) {
            // The instalments fall due on the 28th of May, August and November.
            const Date vence = fecha(y, 2 + 3 * cuota, 28);
            // The amounts go from 100000 for RORAZ to 600000 for EXTEM, so an instalment adds up
            // to 2,100,000 before payments.
            for (int c = 0; c < 6; ++c)
                agregar(*trakel, {{"apu_dir", std::string("AB123")},
                                  {"tipo", std::string("FC")},
                                  {"numero", numero},
                                  {"codcon", std::string(kConceptos[c])},
                                  {"prdopago", y},
                                  {"monto", Decimal::fromInt(100000 * (c + 1))},
                                  {"emision", fecha(y, 3, 1)},
                                  {"vence", vence},
                                  {"codigo", std::string("1305")}});
            // Earlier years: the first instalment's tax paid in part, with interest.
            if (cuota == 1 && y < 2008)
                agregar(*trakel, {{"apu_dir", std::string("AB123")},
                                  {"tipo", std::string("CA")},
                                  {"numero", numero},
                                  {"codcon", std::string("RORAZ")},
                                  {"prdopago", y},
                                  {"monto", Decimal::fromInt(-40000)},
                                  {"interes", Decimal::fromInt(3000)},
                                  {"emision", fecha(y + 1, 2, 1)},
                                  {"vence", vence}});
        }
    }
    // The handles are released before etiquetas opens the same files again.
    trakel.reset();
    mae.reset();
    bas.reset();
    etiquetas(dir.path());
    const bool conTablas = state.range(0) != 0;
    payments::MotorDeuda motor(dir.path(), s, dialogs);
    // Stays null when no tables are written. They are reserved once, ahead of the loop, so the
    // timed part covers the writing but not the reservation.
    std::unique_ptr<payments::TablasDeValoracion> tablas;
    if (conTablas)
        tablas = std::move(payments::TablasDeValoracion::reservar(dir.path(), dialogs).value());
    for (auto _ : state) {
        auto v = motor.valorar({"AB123", fecha(2011, 6, 15), true, {}});
        // 20 years by 3 instalments make 60 debts. The part payments do not lower the count, as
        // none of them settles an instalment. Change this number along with the loops above.
        if (!v || v->deudas.size() != 60) state.SkipWithError("valuation failed");
        // The flag is tested first, so the null pointer is not touched in the run without tables.
        if (conTablas && !tablas->escribir(*v).isOk()) state.SkipWithError("write failed");
        benchmark::DoNotOptimize(v);
    }
}
// Registers two runs: tablas 0 values only, and tablas 1 also writes the scratch tables.
BENCHMARK(BM_UnEstablecimiento)->Arg(0)->Arg(1)->ArgName("tablas")->Unit(benchmark::kMillisecond);

// A run over many establishments shows the missing-month message once.
class PoliticaBoletin : public payments::PoliticaValoracion {
public:
    bool restableceTipoLiquidacion() const override { return false; }
    bool avisaSinMovimientos() const override { return false; }
};

// Fills the folder, then times the balance list together with the valuation of every establishment
// on it, as one run.
void BM_Boletin(benchmark::State& state) {
    double escala = 1.0;
    if (const char* e = std::getenv("VORKA_BENCH_ESCALA")) escala = std::atof(e);
    // The lower bound keeps one establishment when the fraction is very small, or is not a number
    // and so reads as 0.
    const int establecimientos = std::max(1, static_cast<int>(50000 * escala));
    const int porEstablecimiento = 20;  // 1,000,000 movements at full size
    test_support::TempDir dir;
    core::Session s;
    test_support::FakeDialogs dialogs;
    parametros(dir.path(), s);
    {
        // The block ends the life of these three handles before etiquetas reopens the tables.
        auto mae = crear(dir.path(), "ICMAE", {C("matricula", 5), N("cuotas", 2)});
        auto bas =
            crear(dir.path(), "ICLIQBAS",
                  {C("matricula", 5), C("periodo", 4), N("ingresosbr", 20, 2), F("emision")});
        auto trakel = crear(dir.path(), "ICTRAKEL", kTrakel);
        for (int i = 0; i < establecimientos; ++i) {
            const std::string m = codigo(i);
            agregar(*mae, {{"matricula", m}, {"cuotas", 1}});
            // k encodes year, instalment and concept: each four rows are a year, the first two of
            // them due in April and the last two in August, even ones RORAZ and odd ones AVYTA. So
            // k = 7 is 2007, due 30 August, AVYTA.
            for (int k = 0; k < porEstablecimiento; ++k) {
                const int y = 2006 + k / 4;  // five years, two instalments, two concepts
                const Date vence = fecha(y, k % 4 < 2 ? 4 : 8, 30);
                // True once in each group of four, which gives one income row for each year.
                if (k % 4 == 0)
                    agregar(*bas, {{"matricula", m},
                                   {"periodo", std::to_string(y)},
                                   {"ingresosbr", Decimal::fromInt(1000000)},
                                   {"emision", fecha(y, 3, 1)}});
                // Every third establishment has paid everything but its last year.
                const bool pago = i % 3 == 0 && y < 2010 && k % 2 == 1;
                // In a paid year the AVYTA row becomes a payment of -1000 that cancels the RORAZ
                // charge of the same instalment. Such an establishment sums to 0 for 2006 to 2009
                // and keeps 4000 from 2010; the others owe 20000.
                agregar(*trakel, {{"apu_dir", m},
                                  {"tipo", std::string(pago ? "CA" : "FC")},
                                  {"numero", std::string("IC000001")},
                                  {"codcon", std::string(kConceptos[k % 2 == 0 ? 0 : 1])},
                                  {"prdopago", y},
                                  {"monto", Decimal::fromInt(pago ? -1000 : 1000)},
                                  {"emision", fecha(y, 3, 1)},
                                  {"vence", vence}});
            }
        }
    }
    etiquetas(dir.path());
    // The policy replaces the engine's default one, which the single-establishment benchmark uses.
    payments::MotorDeuda motor(dir.path(), s, dialogs, std::make_shared<PoliticaBoletin>());
    int64_t valorados = 0;
    for (auto _ : state) {
        // Opened inside the loop, so the cost of opening and grouping the movements counts in the
        // total.
        auto t = storage::Table::open(*storage::findFile(dir.path(), "ICTRAKEL"));
        // Each result row holds the group key first and the sum second, which is how the loop
        // below reads fila[0] and fila[1].
        auto saldos = storage::query::groupTable(**t, {"apu_dir"},
                                                 {{storage::query::Agg::Sum, "monto", "saldo"}});
        if (!saldos) {
            state.SkipWithError("balances failed");
            break;
        }
        // Starts again for each pass, so the counters below describe one pass and not the sum of
        // several.
        valorados = 0;
        for (const auto& fila : saldos->rows) {
            // With this data every balance is positive, 4000 or 20000, so all the establishments
            // are valued.
            if (fila[1].number().sign() <= 0) continue;
            auto v = motor.valorar({fila[0].text(), fecha(2011, 6, 15), true, {}});
            if (!v) {
                state.SkipWithError("valuation failed");
                break;
            }
            ++valorados;
            benchmark::DoNotOptimize(v);
        }
    }
    state.counters["establecimientos"] = static_cast<double>(valorados);
    // The rate is establishments over time and kInvert turns it round into seconds for each one:
    // 50,000 valued in 100 seconds show as 2 ms.
    state.counters["por_establecimiento"] = benchmark::Counter(
        static_cast<double>(valorados),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// A single pass, since at full size it already averages over 50,000 valuations.
BENCHMARK(BM_Boletin)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
