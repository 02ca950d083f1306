// bench-libs: processes reports payments billing catalog core vorka_test_support
// The treasury's year at two sizes, on generated data folders laid out by
// the template tables: the small one of three establishments and a few
// dozen movements, and the large one of 50,000 establishments with
// 1,000,000 movements (five earlier tax years, two instalments). On each, in
// order: the general billing of 2025, the debtors bulletin at the working
// date, the portfolio of 2025 into its spreadsheet, and the year closing at
// 31/12/2024. Prints the seconds of each step for both sizes side
// by side. VORKA_BENCH_ESCALA (a fraction, default 1) scales the large
// folder down for a quick run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_tables.h"
#include "billing/facturacion_general.h"
#include "core/context.h"
#include "core/workspace.h"
#include "processes/cierre.h"
#include "reports/boletin.h"
#include "reports/cartera.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"

namespace {

// The scenario's sheet: tax, notices and boards, fire surcharge, and the
// form fee charged at payment.
const std::vector<std::string> kConceptos = {"RORAZ", "AVYTA", "BOMBE", "FORMU"};
const char* const kPasos[] = {"facturación general", "boletín de deudores", "cartera",
                              "cierre del ejercicio"};

// A step gives its failure, or nothing when it went through.
using Paso = std::function<std::string(core::Context&)>;

std::string ultimoMensaje(core::Context& ctx) {
    auto& d = static_cast<test_support::FakeDialogs&>(ctx.dialogs);
    return d.log().empty() ? "refused" : d.log().back().text;
}

std::string facturacionGeneral(core::Context& ctx) {
    billing::FacturacionGeneral g(ctx.session, ctx.dialogs);
    if (!g.fijarAnio("2025")) return ultimoMensaje(ctx);
    auto n = g.aceptar();
    if (!n) return ultimoMensaje(ctx);
    std::fprintf(stderr, "  %d establishments billed\n", *n);
    return {};
}

std::string boletin(core::Context& ctx) {
    reports::BoletinDeudores b(ctx.session, ctx.dialogs);
    return b.abrir() && b.aceptar() ? std::string() : ultimoMensaje(ctx);
}

// The portfolio of the year billed: one row per establishment, which a
// spreadsheet sheet still holds at the large size.
std::string cartera(core::Context& ctx) {
    reports::Rango rango;
    rango.anioDesde = 2025;
    rango.anioHasta = 2025;
    auto r = reports::calcularCartera(ctx.session.dataFolder(), rango);
    if (!r) return r.status().message();
    std::fprintf(stderr, "  %zu portfolio rows\n", r->rows.size());
    return reports::escribir(ctx.session.dataFolder(), reports::cartera::kTabla, *r,
                             reports::estiloCartera(), reports::cartera::kArchivo)
        .error;
}

// The closing's own steps are timed too: the list of invoices below zero,
// the work tables, the rewrite inside its transaction, the commit and the
// compaction.
std::string cierre(core::Context& ctx) {
    static const char* const kSubpasos[] = {"informe", "tablas de trabajo", "reescritura",
                                            "confirmación", "compactación"};
    processes::CierreEjercicio c(ctx);
    c.setCorte(bench_tables::fecha(2024, 12, 31));
    auto desde = std::chrono::steady_clock::now();
    c.alPaso = [&desde](processes::PasoCierre p) {
        const auto ahora = std::chrono::steady_clock::now();
        std::fprintf(stderr, "    %s: %.3f s\n", kSubpasos[static_cast<int>(p)],
                     std::chrono::duration<double>(ahora - desde).count());
        desde = ahora;
    };
    return c.cerrar().isOk() ? std::string() : ultimoMensaje(ctx);
}

// Generates the folder and runs the four steps on it in order; the seconds
// of each step, or -1 where it failed.
std::vector<double> escenario(int establecimientos, int movimientos) {
    const auto t0 = std::chrono::steady_clock::now();
    bench_tables::Tesoreria carpeta(establecimientos, movimientos, 2, kConceptos, "2025");
    std::fprintf(stderr, "%d establishments, %d movements generated in %.1f s\n", establecimientos,
                 movimientos,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    core::Session session;
    carpeta.sesion(session);
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::Context ctx{session, dialogs, runner, workspace};
    std::vector<double> segundos;
    for (const Paso& paso :
         {Paso(facturacionGeneral), Paso(boletin), Paso(cartera), Paso(cierre)}) {
        const auto inicio = std::chrono::steady_clock::now();
        const std::string falla = paso(ctx);
        const bool ok = falla.empty();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        segundos.push_back(ok ? s : -1);
        // Each step as it ends, so that a long run shows what it has done.
        if (ok)
            std::fprintf(stderr, "  %s: %.3f s\n", kPasos[segundos.size() - 1], s);
        else
            std::fprintf(stderr, "  %s failed: %s\n", kPasos[segundos.size() - 1], falla.c_str());
    }
    return segundos;
}

}  // namespace

int main() {
    double escala = 1.0;
    if (const char* e = std::getenv("VORKA_BENCH_ESCALA")) escala = std::atof(e);
    const int grandes = std::max(3, static_cast<int>(50'000 * escala));
    const int movimientos = std::max(60, static_cast<int>(1'000'000 * escala));
    const std::vector<double> chico = escenario(3, 60);
    const std::vector<double> grande = escenario(grandes, movimientos);
    std::printf("%-24s %12s %12s\n", "paso (segundos)", "3 est.",
                (std::to_string(grandes) + " est.").c_str());
    bool ok = true;
    for (size_t i = 0; i < chico.size(); ++i) {
        std::printf("%-24s %12.3f %12.3f\n", kPasos[i], chico[i], grande[i]);
        ok = ok && chico[i] >= 0 && grande[i] >= 0;
    }
    return ok ? 0 : 1;
}
