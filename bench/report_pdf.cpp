// bench-libs: core core_ui vorka_test_support
// A layout of 2,000 pages (a group per account with its sum, 60 lines of 100
// characters a page) built from its table and rendered to PDF offscreen, the
// way the preview's "Guardar como PDF" does. Seconds per report.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <fstream>

#include "core/context.h"
#include "core/report/engine.h"
#include "core/ui/report_preview.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"
#include "test_support/temp_dir.h"

namespace {

constexpr int kRows = 110'000;  // with group headers and footers: just over 2,000 pages

void BM_Layout2000PagesToPdf(benchmark::State& state) {
    test_support::TempProgramRoot root(false);
    std::vector<std::vector<expr::Value>> rows;
    rows.reserve(kRows);
    // The day stops at 28, so it exists in each month and the date can be dereferenced. Within an
    // account the dates are not in order (i = 11 falls in December, i = 12 in January), which
    // leaves the layout's "orden cuenta, fecha" something to sort.
    for (int i = 0; i < kRows; ++i) {
        // Twenty consecutive rows share an account: i = 0 to 19 give 10000 and i = 109,999 gives
        // 15499, so a code keeps to the five characters of CUENTA. That makes 5,500 groups of 22
        // lines (heading, 20 details, total), 121,000 lines before the page headings.
        const std::string acct = std::to_string(10000 + i / 20);
        rows.push_back({expr::Value(acct),
                        expr::Value(*expr::Date::fromYmd(2026, 1 + i % 12, 1 + i % 28)),
                        expr::Value(*expr::Decimal::parse(std::to_string(1000 + i) + ".50")),
                        expr::Value("Pago número " + std::to_string(i) + " de la cuenta")});
    }
    if (!test_support::writeTable(root.data() / "COBROS.DBF",
                                  {{"CUENTA", 'C', 5, 0},
                                   {"FECHA", 'D', 8, 0},
                                   {"MONTO", 'N', 12, 2},
                                   {"NOTA", 'C', 40, 0}},
                                  rows)) {
        state.SkipWithError("table");
        return;
    }
    // An ofstream does not create folders, so this one must exist first. The stream is a temporary
    // that closes at the end of its statement, which puts the whole layout on disk before
    // findLayout looks for it.
    std::filesystem::create_directories(root.root() / "informes");
    std::ofstream(root.root() / "informes" / "cobros.rpt") << R"(tabla COBROS
orden cuenta, fecha
pagina 60 lineas 100 columnas
grupo cuenta = cuenta
suma total = monto
[encabezado]
COBROS POR CUENTA                                                            Página {_pagina, 6}
[encabezado cuenta]
Cuenta {cuenta}
[detalle]
  {fecha, 10}  {monto, 16, d2}  {nota, 40}
[pie cuenta]
  Total cuenta {cuenta}  {total, 16, d2}
)";
    core::Session session;
    session.set("dorumcamino", root.root().string() + "/");
    session.set("g_camino", root.data().string());
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::Context ctx{session, dialogs, runner, workspace};
    const QString pdf = QString::fromStdString((root.root() / "cobros.pdf").string());
    size_t pages = 0;
    for (auto _ : state) {
        // The layout is looked up again and the document rebuilt in each iteration, so both count
        // in the time along with the PDF.
        auto found =
            core::report::findLayout("informes\\cobros", core::report::layoutFolders(root.root()));
        auto built = core::report::buildFile(ctx, found.file, "informes\\cobros");
        if (!built.document) {
            state.SkipWithError(built.error.c_str());
            return;
        }
        pages = built.document->pages.size();
        if (!core::ui::writePdf(*built.document, pdf)) state.SkipWithError("pdf");
    }
    state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_Layout2000PagesToPdf)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

// Qt reads the platform name when QApplication is constructed, so the variable is set first. The
// QApplication then takes its own options out of argc and argv before the benchmark library parses
// the rest.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
