// bench-libs: core core_ui vorka_test_support
// Start-up to the shown main window on a data folder of 50,000 establishments
// and 1,000,000 movements (goal: under one second). The folder is built once,
// outside the measured part, with the index tags a provisioned folder carries;
// each iteration runs the whole start-up (folders, build, settings row,
// structure upgrade, the tables' staleness checks) and shows the main window
// offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "core/dispatch.h"
#include "core/files.h"
#include "core/startup.h"
#include "core/ui/main_window.h"
#include "storage/transaction.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"
#include "test_support/temp_dir.h"

namespace {

constexpr int kEstablishments = 50'000;
constexpr int kMovements = 1'000'000;

std::string digits(int i, size_t width) {
    std::string s = std::to_string(i);
    return s.size() >= width ? s : std::string(width - s.size(), '0') + s;
}
std::string code(int i) {
    return digits(i, 5);
}

// Fills a provisioned table, whose index file came with it from the template:
// the rows go in through its tags, in one transaction (the tags' pages are
// written once, at commit), so the folder carries current tags as a
// provisioned one does and the start-up finds nothing to rebuild.
void fill(const std::filesystem::path& table, int rows,
          const std::function<void(storage::Table&, storage::Record&, int)>& set) {
    auto t = storage::Table::open(table, {storage::OpenMode::Exclusive});
    if (!t || (*t)->tags().empty()) std::abort();
    auto txn = storage::Transaction::begin(table.parent_path());
    if (!txn) std::abort();
    for (int i = 0; i < rows; ++i) {
        storage::Record r = (*t)->blank();
        set(**t, r, i);
        if (!(*t)->append(r)) std::abort();
    }
    if (!txn->commit()) std::abort();
}

struct Folder {
    test_support::TempProgramRoot root;
    Folder() {
        core::Session session;
        test_support::FakeDialogs dialogs;
        test_support::RecordingProcessRunner runner;
        core::Workspace ws;
        core::Context ctx{session, dialogs, runner, ws, nullptr};
        core::Startup s(ctx);
        if (!s.run({"DATOS"}, root.root(), false)) std::abort();
        const auto data = root.data();
        fill(core::tablePath(data, "ICMAE"), kEstablishments,
             [](storage::Table& t, storage::Record& r, int i) {
                 r[static_cast<size_t>(t.fieldIndex("matricula"))] = expr::Value(code(i));
                 r[static_cast<size_t>(t.fieldIndex("nombre_est"))] =
                     expr::Value("ESTABLECIMIENTO " + code(i));
                 r[static_cast<size_t>(t.fieldIndex("apellidos"))] =
                     expr::Value("APELLIDO " + code(i % 997));
                 r[static_cast<size_t>(t.fieldIndex("nombres"))] =
                     expr::Value("NOMBRE " + code(i % 101));
                 r[static_cast<size_t>(t.fieldIndex("tipo_ident"))] = expr::Value(1 + i % 2);
                 r[static_cast<size_t>(t.fieldIndex("numero_ide"))] =
                     expr::Value(static_cast<int64_t>(900000000 + i));
             });
        fill(core::tablePath(data, "ICTRAKEL"), kMovements,
             [](storage::Table& t, storage::Record& r, int i) {
                 r[static_cast<size_t>(t.fieldIndex("apu_dir"))] =
                     expr::Value(code(i % kEstablishments));
                 r[static_cast<size_t>(t.fieldIndex("prdopago"))] = expr::Value(2000 + i % 20);
                 r[static_cast<size_t>(t.fieldIndex("numero"))] =
                     expr::Value("IC" + digits(i / 10, 6));
                 r[static_cast<size_t>(t.fieldIndex("comproba"))] =
                     expr::Value("IC" + digits(i / 5, 6));
                 r[static_cast<size_t>(t.fieldIndex("monto"))] = expr::Value(1000 + i % 50000);
             });
    }
};

void BM_StartupToShownMainWindow(benchmark::State& state) {
    static Folder folder;
    for (auto _ : state) {
        core::Session session;
        session.setClock([] { return *expr::Date::fromYmd(2026, 12, 31); });
        test_support::FakeDialogs dialogs;
        test_support::RecordingProcessRunner runner;
        core::Workspace ws;
        core::Context ctx{session, dialogs, runner, ws, nullptr};
        core::Startup s(ctx);
        if (!s.run({"DATOS"}, folder.root.root(), false) || s.provisioned())
            state.SkipWithError("start-up");
        core::Dispatcher d(ctx);
        core::registerCoreModules(d);
        auto w = std::make_unique<core::ui::MainWindow>(ctx, d);
        w->show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(w->isVisible());
        if (!dialogs.log().empty()) state.SkipWithError("start-up showed a message");
    }
}
BENCHMARK(BM_StartupToShownMainWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
