// The report preview on screen, driven offscreen: its buttons, "Guardar como
// PDF" through the Dialogs port, and a document that may not be printed.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "core/ui/report_preview.h"
#include "report_env.h"
#include "test_support/qt_environment.h"

namespace fs = std::filesystem;

// Drives the modal preview offscreen over a two-page document built by hand and fake dialogs. A
// timer queued before the preview opens runs each test's action inside the window, collects the
// names of its actions and closes it, which lets the blocking call return. The tests then compare
// those names and, where a PDF was saved, read it back as text.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("report_preview_test"));

namespace {

core::report::Document document(bool printable, const fs::path& data) {
    core::report::Document doc;
    doc.name = "informes\\prueba";
    doc.title = "Prueba de vista previa";
    doc.dataFolder = data;
    doc.printable = printable;
    doc.setup.lines = 10;
    doc.setup.columns = 40;
    doc.pages = {{{"PRIMERA PÁGINA", "Peña Núñez 1.234,50"}}, {{"SEGUNDA PÁGINA"}}};
    return doc;
}

// Runs `inside` on the preview window once it is shown, then closes it.
QStringList whileShown(core::ui::QtReportViewer& viewer, const core::report::Document& doc,
                       const std::function<void(QDialog&)>& inside) {
    QStringList actions;
    // Queued before preview(), because that call returns only after the window closes; the
    // callback then runs in its event loop. Capturing by reference works since these locals
    // outlive the call.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // With no dialog up, the list stays empty and the callers' comparison of names fails
        // instead of a null pointer being used.
        if (!dlg) return;
        for (QAction* a : dlg->findChildren<QAction*>())
            if (!a->objectName().isEmpty()) actions << a->objectName();
        EXPECT_EQ(dlg->windowTitle(), "Prueba de vista previa");
        inside(*dlg);
        dlg->accept();
    });
    viewer.preview(doc);
    // findChildren() follows the object tree, so sorting keeps the expected lists independent of
    // the order in which the actions were created.
    actions.sort();
    return actions;
}

TEST(ReportPreview, SavesThePdfWhereTheClerkSays) {
    test_support::TempDir dir;
    test_support::FakeDialogs dialogs;
    core::ui::QtReportViewer viewer(dialogs);
    const auto doc = document(true, dir.path());
    // Queued before the window opens, since triggering the action asks for the file at once.
    dialogs.expectFile((dir.path() / "listado").string());  // ".pdf" is added
    const QStringList actions = whileShown(
        viewer, doc, [](QDialog& dlg) { dlg.findChild<QAction*>("guardarpdf")->trigger(); });
    EXPECT_EQ(actions, (QStringList{"cerrar", "guardarpdf", "imprimir"}));
    ASSERT_TRUE(fs::exists(dir.path() / "listado.pdf"));
    EXPECT_EQ(report_test::collapsed(test_support::pdfText(dir.path() / "listado.pdf")),
              "PRIMERA PÁGINA\nPeña Núñez 1.234,50\nSEGUNDA PÁGINA\n");
    // The picker opened in the data folder.
    ASSERT_EQ(dialogs.log().size(), 1u);
    EXPECT_EQ(dialogs.log()[0].title, dir.path().string());
}

TEST(ReportPreview, ADocumentThatMayNotBePrintedHasNeitherPrintNorPdf) {
    test_support::TempDir dir;
    test_support::FakeDialogs dialogs;
    core::ui::QtReportViewer viewer(dialogs);
    const QStringList actions = whileShown(viewer, document(false, dir.path()), [](QDialog&) {});
    EXPECT_EQ(actions, (QStringList{"cerrar"}));
}

}  // namespace
