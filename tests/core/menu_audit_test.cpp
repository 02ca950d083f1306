// Every bar of the main menu and every button of the start-up toolbar of the
// real program (app/main.cpp, every subsystem's routines registered), chosen
// one after the other on a freshly provisioned data folder: each opens the
// window it names, found by its caption, and is closed again. The only bar
// that opens nothing is the one listed below as doing nothing; any other bar
// that opens nothing, or a message box in place of its window, fails.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ui/main_window.h"
#include "test_support/app_script.h"
#include "test_support/data_folder.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using test_support::AppScript;
using test_support::later;

namespace {

// What choosing a bar must bring up: a window with this caption, after the
// question box with this text when one is given (answered Yes); a question
// alone is answered No; neither means nothing may open at all.
struct Expected {
    const char* window;
    const char* question = nullptr;
};

// By submenu and bar number (1-based). Submenu bars ("Otros Informes",
// "Otros Procesos") open their submenu and are walked through it.
const std::map<std::pair<std::string, int>, Expected>& expectedBars() {
    static const std::map<std::pair<std::string, int>, Expected> k = {
        {{"dodizo", 1}, {"Conceptos"}},
        {{"dodizo", 2}, {"Parametrización de Tablas"}},
        {{"dodizo", 3}, {"Parametrización General"}},
        {{"dodizo", 4}, {"Saldos"}},
        {{"dodizo", 5}, {"Cierre del Ejercicio"}},
        {{"dodizo", 6}, {"Usuarios y Permisos"}},
        {{"fichas", 1}, {"Establecimientos"}},
        {{"movimiento", 1}, {"FACTURACIÓN"}},
        // Without a number series for the working year the annulment screen
        // asks to start it before it shows the numbers it will burn.
        {{"movimiento", 2},
         {"Anulación de Factura",
          "No se han definido los numeros iniciales de los consecutivos\n¿Desea que se inicien "
          "automáticamente en IC000001?"}},
        {{"movimiento", 3}, {"Pagos"}},
        {{"movimiento", 4}, {"Prescripción de Deuda"}},
        {{"movimiento", 5}, {"Anulación de Deuda"}},
        {{"movimiento", 6}, {"CORRECIÓN"}},
        // "Imprimir Factura" has no action: the menu closes and nothing opens.
        {{"informes", 1}, {nullptr}},
        {{"informes", 2}, {"Reporte"}},
        {{"informes", 3}, {"Cuadre de Caja"}},
        {{"informes", 5}, {"Impresión Liquidaciones pagadas"}},
        {{"informes", 6}, {"Deudores Morosos del Estado  - Rerirezar o Zedadeze"}},
        {{"otrosinfor", 1}, {"Opciones"}},
        {{"otrosinfor", 2}, {"Listado de Establecimientos Activos"}},
        {{"otrosinfor", 3}, {"Listado de Establecimientos Inactivos"}},
        {{"otrosinfor", 4}, {"Listado tipo actividad"}},
        {{"otrosinfor", 5}, {"Listado de las Tarifas de los Establecimientos"}},
        {{"otrosinfor", 6}, {"Informe de Cartera"}},
        {{"otrosinfor", 7}, {"Informe del Censo por Establecimientos"}},
        {{"otrosinfor", 8}, {"Informe de Rentas Rerirezar o Zedadeze"}},
        {{"otrosinfor", 9}, {"Paz y Salvo"}},
        {{"procesos", 1}, {"Reversar"}},
        {{"procesos", 2}, {nullptr, "Desea Reorganizar los archivos?"}},
        {{"procesos", 3}, {nullptr, "Desea Reindexar los archivos"}},
        {{"procesos", 4}, {"Consulta"}},
        {{"procesos", 6}, {"Recaudo Banco"}},
        {{"otrosproce", 1}, {"Procesos"}},
        {{"otrosproce", 2}, {"Captura de Saldos"}},
        {{"otrosproce", 3}, {"Cuentas presupuestales"}},
    };
    return k;
}

// The toolbar's buttons, left to right; the fourth is the report picker.
const std::vector<Expected>& expectedButtons() {
    static const std::vector<Expected> k = {
        {"Conceptos"},
        {"Establecimientos"},
        {"FACTURACIÓN"},
        {"Reportes"},  // the file dialog of the report picker, cancelled
    };
    return k;
}

// The visible window other than the main window with that caption.
QWidget* shownWindow(const QString& caption) {
    QWidget* main = test_support::mainWindow();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible() && w->windowTitle() == caption) return w;
    return nullptr;
}

// Whatever stands open beside the main window, for the failure message.
std::string openWindows() {
    std::string out;
    QWidget* main = test_support::mainWindow();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == main || !w->isVisible() || w->inherits("QMenu")) continue;
        out += " [" + w->windowTitle().toStdString();
        if (auto* box = qobject_cast<QMessageBox*>(w)) out += ": " + box->text().toStdString();
        out += "]";
    }
    return out.empty() ? " none" : out;
}

void closeWindow(QWidget* w) {
    if (auto* d = qobject_cast<QDialog*>(w))
        later([d] { d->reject(); });
    else
        later([w] { w->close(); });
}

// Closes every window left beside the main window (after a failure), so
// the walk goes on with the next bar.
void closeAll() {
    QWidget* main = test_support::mainWindow();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible() && !w->inherits("QMenu")) closeWindow(w);
}

// No window of a chosen bar is left on screen.
bool shownWindowsGone() {
    QWidget* main = test_support::mainWindow();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible() && !w->inherits("QMenu")) return false;
    return true;
}

constexpr auto kWait = std::chrono::seconds(8);

// False while the wait for `what` lasts; then the failure with whatever
// stands open instead, closed so that the walk goes on.
bool failedAfterWait(const std::string& label, const char* what,
                     std::chrono::steady_clock::time_point since) {
    if (std::chrono::steady_clock::now() - since < kWait) return false;
    ADD_FAILURE() << label << " did not open \"" << what
                  << "\"; open beside the main window:" << openWindows();
    closeAll();
    return true;
}

struct Audit {
    AppScript script;
    std::vector<std::string> walked;  // "submenu n" of every bar chosen

    // One bar or button: choose it on the idle main window, wait for what
    // it must open, close it, and wait until the main window is idle again.
    void choose(const std::string& label, std::function<QAction*()> find, Expected e) {
        auto since = std::make_shared<std::chrono::steady_clock::time_point>();
        script.step("choose " + label, [find, since] {
            auto* w = test_support::idleMainWindow();
            if (!w || !shownWindowsGone()) return false;
            QAction* a = find();
            *since = std::chrono::steady_clock::now();
            later([a] { a->trigger(); });
            return true;
        });
        if (e.question)
            script.step(label + " asks \"" + e.question + "\"", [label, e, since] {
                auto* box = test_support::modal<QMessageBox>();
                if (box && box->text() == QString::fromUtf8(e.question)) {
                    QAbstractButton* b = box->button(e.window ? QMessageBox::Yes : QMessageBox::No);
                    EXPECT_TRUE(b) << label;
                    if (b) later([b] { b->click(); });
                    *since = std::chrono::steady_clock::now();
                    return true;
                }
                return failedAfterWait(label, e.question, *since);
            });
        if (e.window)
            script.step(label + " opens " + e.window, [label, e, since] {
                if (QWidget* w = shownWindow(QString::fromUtf8(e.window))) {
                    closeWindow(w);
                    return true;
                }
                return failedAfterWait(label, e.window, *since);
            });
        if (!e.window && !e.question)
            script.step(label + " opens nothing", [label, since] {
                // Nothing may show up for a while.
                if (std::chrono::steady_clock::now() - *since < std::chrono::seconds(1))
                    return false;
                EXPECT_EQ(openWindows(), " none") << label << " opened something";
                closeAll();
                return true;
            });
    }
};

}  // namespace

TEST(MenuAudit, EveryBarAndButtonOpensItsWindow) {
    test_support::TempProgramRoot root;
    ASSERT_TRUE(root.hasTemplates());
    // The installation settings and the report layouts the menu previews.
    fs::copy_file(test_support::builtProgramRoot() / "vorka.ini", root.root() / "vorka.ini",
                  fs::copy_options::overwrite_existing);
    fs::copy(test_support::builtProgramRoot() / "informes", root.root() / "informes",
             fs::copy_options::recursive);

    Audit audit;
    test_support::answer(audit.script, "Proceso finalizado");  // the data folder provisioned

    // Every bar the real menu holds, submenu by submenu, in menu order.
    std::vector<std::pair<std::string, int>> bars;
    audit.script.step("read the menu", [&] {
        auto* w = test_support::idleMainWindow();
        if (!w) return false;
        for (const char* sub : {"dodizo", "fichas", "movimiento", "informes", "otrosinfor",
                                "procesos", "otrosproce"}) {
            QMenu* m = w->submenu(sub);
            EXPECT_TRUE(m) << sub;
            if (!m) continue;
            for (int i = 1; i <= m->actions().size(); ++i)
                if (!m->actions()[i - 1]->menu()) bars.push_back({sub, i});
        }
        return true;
    });
    // The steps of the walk are added once the menu has been read.
    audit.script.step("walk", [&] {
        for (const auto& [sub, n] : bars) {
            const std::string label = sub + " " + std::to_string(n);
            auto it = expectedBars().find({sub, n});
            if (it == expectedBars().end()) {
                ADD_FAILURE() << "bar " << label << " is not expected to exist";
                continue;
            }
            audit.walked.push_back(label);
            audit.choose(
                label, [sub, n] { return test_support::mainWindow()->barAction(sub, n); },
                it->second);
        }
        for (int b = 1; b <= static_cast<int>(expectedButtons().size()); ++b)
            audit.choose(
                "button " + std::to_string(b),
                [b] { return test_support::mainWindow()->toolbarButton(b); },
                expectedButtons()[static_cast<size_t>(b - 1)]);
        audit.script.step("Salir", [] {
            auto* w = test_support::idleMainWindow();
            if (!w || !shownWindowsGone()) return false;
            later([w] { w->barAction("salir", 1)->trigger(); });
            return true;
        });
        return true;
    });
    EXPECT_EQ(test_support::runProgram(audit.script, root.root(), "DATOS"), 0);
    EXPECT_EQ(audit.walked.size(), expectedBars().size());
}
