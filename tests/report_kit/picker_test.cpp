// The toolbar's report picker and the "Informes" bars that preview a layout,
// end to end on the main window offscreen, with the PDF-rendering viewer.
#include <gtest/gtest.h>

#include <QAction>

#include "core/dispatch.h"
#include "core/report/messages.h"
#include "core/toolbar.h"
#include "core/ui/main_window.h"
#include "report_env.h"
#include "test_support/qt_environment.h"

namespace fs = std::filesystem;
using report_test::ReportEnv;

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("report_picker_test"));

namespace {

// The data folder is the current folder while the program runs.
struct CurrentFolder {
    explicit CurrentFolder(const fs::path& p) : before(fs::current_path()) { fs::current_path(p); }
    ~CurrentFolder() { fs::current_path(before); }
    fs::path before;
};

struct PickerEnv : ReportEnv {
    PickerEnv() {
        EXPECT_TRUE(test_support::writeTable(
            table("ICMAE"),
            {{"MATRICULA", 'C', 5, 0}, {"NOMBRE_EST", 'C', 30, 0}, {"ACTIVO", 'L', 1, 0}},
            {{expr::Value("00001"), expr::Value("Droguería Santa Inés"), expr::Value(true)},
             {expr::Value("00002"), expr::Value("Cerrado"), expr::Value(false)}}));
        layout("informes/establecimientos.rpt",
               "titulo Activos\ntabla ICMAE\nfiltro activo\n[detalle]\n{matricula} {nombre_est}\n");
        fs::create_directories(root.root() / "otra");
        layout("otra/mio.rpt", "titulo Mío\ntabla icmae\n[detalle]\n{nombre_est}\n");
        core::report::registerPreview(dispatcher);
    }
    core::Dispatcher dispatcher{ctx};
};

TEST(ReportPicker, ChosenLayoutIsPreviewedOverTheDataFolder) {
    PickerEnv env;
    CurrentFolder cwd(env.root.data());
    core::ui::MainWindow w(env.ctx, env.dispatcher);

    env.dialogs.expectFile(std::nullopt);  // cancelled: nothing is previewed
    w.toolbarButton(4)->trigger();
    EXPECT_TRUE(env.viewer.documents().empty());

    // A layout picked in a folder other than the data folder.
    env.dialogs.expectFile((env.root.root() / "otra" / "mio.rpt").string());
    w.toolbarButton(4)->trigger();
    ASSERT_EQ(env.viewer.documents().size(), 1u);
    const auto& doc = env.viewer.documents()[0];
    EXPECT_EQ(doc.title, "Mío");
    EXPECT_EQ(doc.layoutFile, env.root.root() / "otra" / "mio.rpt");
    EXPECT_EQ(doc.dataFolder, env.root.data());
    EXPECT_EQ(report_test::collapsed(test_support::pdfText(env.viewer.pdfs()[0])),
              "Droguería Santa Inés\nCerrado\n");
    EXPECT_EQ(fs::current_path(), env.root.data());

    // The dialog asked for layouts of the engine's format, from the data folder.
    ASSERT_EQ(env.dialogs.log().size(), 2u);
    EXPECT_EQ(env.dialogs.log()[1].kind, test_support::FakeDialogs::Kind::OpenFile);
    EXPECT_EQ(env.dialogs.log()[1].text, "Reportes");
    EXPECT_EQ(env.dialogs.log()[1].title, env.root.data().string());
    EXPECT_NE(std::string(core::StartupToolbar::kReportFilter)
                  .find("*" + std::string(core::report::kExtension)),
              std::string::npos);
    EXPECT_TRUE(env.dialogs.messages().empty());

    // A picked file that is not there: a stop message, nothing previewed.
    env.dialogs.expectFile((env.root.root() / "otra" / "nada.rpt").string());
    w.toolbarButton(4)->trigger();
    EXPECT_EQ(env.viewer.documents().size(), 1u);
    ASSERT_EQ(env.dialogs.messages().size(), 1u);
    EXPECT_EQ(env.dialogs.messages()[0].icon, core::Icon::Stop);
}

TEST(ReportPicker, InformesBarsPreviewTheirLayoutsThroughThePort) {
    PickerEnv env;
    core::ui::MainWindow w(env.ctx, env.dispatcher);
    w.barAction("otrosinfor", 2)->trigger();  // "Listado de Establecimientos Activos"
    ASSERT_EQ(env.viewer.documents().size(), 1u);
    EXPECT_EQ(env.viewer.documents()[0].name, "informes/establecimientos");
    EXPECT_EQ(report_test::pagesText(env.viewer.documents()[0]), "00001 Droguería Santa Inés\n");

    // A bar whose layout the program root lacks: the stop message names it.
    w.barAction("otrosinfor", 3)->trigger();  // "Listado de Establecimientos Inactivos"
    EXPECT_EQ(env.viewer.documents().size(), 1u);
    ASSERT_EQ(env.dialogs.messages().size(), 1u);
    EXPECT_EQ(env.dialogs.messages()[0].text,
              core::report::msg::noExiste("informes/establecimientosinactivos"));
}

}  // namespace
