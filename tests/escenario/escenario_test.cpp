// The treasury's year, end to end through the real program on a data folder
// that starts empty.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "comprobaciones.h"
#include "core/menu_model.h"
#include "escenario.h"
#include "semilla.h"
#include "test_support/app_script.h"

namespace escenario {
namespace {

// The whole year on one data folder, stage after stage.
TEST(Escenario, ElAnioDeLaTesoreria) {
    Escenario e;
    // After every stage: balances, the accounting month files, numbers
    // drawn once, nothing left held.
    std::set<Comprobante> entregados;
    auto comprobar = [&](const char* etapa) {
        EXPECT_EQ(comprobarTodo(e.data(), entregados), Fallas{}) << etapa;
    };
    etapaInicio(e);
    if (HasFatalFailure()) return;
    comprobar("inicio");
    etapaParametros(e);
    if (HasFatalFailure()) return;
    comprobar("parámetros");
    etapaEstablecimientos(e);
    if (HasFatalFailure()) return;
    comprobar("establecimientos");
    compararConSemilla(e);
    if (HasFailure()) return;
    etapaMovimiento(e);
    if (HasFailure()) return;
    etapaPagos(e);
    if (HasFailure()) return;
    etapaInformes(e);
    cuadrar(e.data(), e.entregados, "after the reports");
    if (HasFailure()) return;
    etapaDistribucion(e);
    cuadrar(e.data(), e.entregados, "after the money distribution");
    if (HasFailure()) return;
    // The re-integration of the month hands its receipts over again: the
    // same vouchers.
    etapaProcesos(e);
    cuadrar(e.data(), e.entregados, "after the processes");
    if (HasFailure()) return;
    etapaSegundaCarpeta(e, "DATOS2");
}

// The seed's folder opens in the program: the first user logs in, the main
// window shows with every bar the user may open, and the tables hold the
// plan's parameters and establishments.
TEST(Escenario, LaSemillaAbreEnElPrograma) {
    Escenario e;
    sembrarHastaEtapa3(e);
    test_support::AppScript s;
    entrar(s);
    s.step("main window, every bar allowed", [] {
        auto* w = test_support::idleMainWindow();
        if (!w) return false;
        EXPECT_TRUE(w->barAction("fichas", 1)->isEnabled());
        EXPECT_TRUE(w->barAction("dodizo", 1)->isEnabled());
        return true;
    });
    correr(e, s);

    const auto maes = leer(e, "ICMAE");
    ASSERT_EQ(maes.size(), kEstablecimientos.size());
    EXPECT_EQ(maes[1].at("DIGVERI"), "8");
    EXPECT_EQ(leer(e, "ICCONCEP").size(), kConceptos.size());
    EXPECT_EQ(leer(e, "ICPRRIDA").size(), kConceptos.size() + 1);
    const auto venc = leer(e, "ICFCHVEN");
    ASSERT_GE(venc.size(), 2u);
    EXPECT_EQ(venc[0].at("VENCE"), kVencimientos[0]);
    EXPECT_EQ(leer(e, "QXMAE").empty(), false);
}

// The windows other than the main window that are showing.
std::vector<QWidget*> abiertas() {
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != test_support::mainWindow() && !qobject_cast<QMenu*>(w))
            out.push_back(w);
    return out;
}

QString titulo(QWidget* w) {
    if (auto* b = qobject_cast<QMessageBox*>(w)) return b->text();
    return w->windowTitle().isEmpty() ? w->objectName() : w->windowTitle();
}

// Every bar of the menu and every toolbar button opens a window of its own;
// the bar that opens nothing is the one meant to do nothing.
TEST(Escenario, CadaBarraYBotonAbreSuPantalla) {
    Escenario e;
    sembrarHastaEtapa3(e);
    test_support::AppScript s;
    entrar(s);
    std::vector<std::string> sinVentana;
    std::map<std::string, std::string> vistas;  // bar -> what it opened
    std::set<std::string> preguntas;            // bars that open with a message box
    auto probar = [&](std::string nombre, std::function<QAction*()> accion) {
        auto hecho = std::make_shared<bool>(false);
        s.step("abre " + nombre, [accion, nombre, &vistas, &preguntas, hecho] {
            if (!*hecho) {
                auto* w = test_support::idleMainWindow();
                if (!w || !abiertas().empty()) return false;
                QAction* a = accion();
                EXPECT_NE(a, nullptr) << nombre;
                if (!a) return true;
                EXPECT_TRUE(a->isEnabled()) << nombre;
                *hecho = true;
                test_support::later([a] { a->trigger(); });
                return false;
            }
            const auto ws = abiertas();
            if (ws.empty()) return false;
            QWidget* w =
                QApplication::activeModalWidget() ? QApplication::activeModalWidget() : ws.front();
            vistas[nombre] = titulo(w).toStdString();
            if (qobject_cast<QMessageBox*>(w)) preguntas.insert(nombre);
            return true;
        });
        // Closes what opened: message boxes by their Escape button, the
        // rest as the close box does.
        s.step("cierra " + nombre, [] {
            const auto ws = abiertas();
            if (ws.empty()) return test_support::idleMainWindow() != nullptr;
            QWidget* w = QApplication::activeModalWidget();
            if (!w) w = ws.back();
            if (auto* b = qobject_cast<QMessageBox*>(w)) {
                QAbstractButton* x = b->escapeButton();
                if (!x) x = b->defaultButton();
                if (!x && !b->buttons().isEmpty()) x = b->buttons().back();
                test_support::later([x] {
                    if (x) x->click();
                });
            } else {
                test_support::later([w] { w->close(); });
            }
            return false;
        });
    };
    std::function<void(const std::vector<core::MenuItem>&, std::string_view)> recorrer =
        [&](const std::vector<core::MenuItem>& items, std::string_view menu) {
            for (size_t i = 0; i < items.size(); ++i) {
                const core::MenuItem& m = items[i];
                const std::string nombre = std::string(menu) + " > " + std::string(m.caption);
                if (m.action == core::MenuAction::Submenu) {
                    recorrer(m.items, m.name);
                } else if (m.action == core::MenuAction::Nothing) {
                    sinVentana.push_back(std::string(m.caption));
                } else if (m.action != core::MenuAction::Quit) {
                    const std::string sub(menu);
                    const int bar = static_cast<int>(i) + 1;
                    probar(nombre,
                           [sub, bar] { return test_support::mainWindow()->barAction(sub, bar); });
                }
            }
        };
    for (const core::MenuItem& pad : core::mainMenu()) recorrer(pad.items, pad.name);
    for (int n = 1; n <= static_cast<int>(core::toolbarButtons().size()); ++n) {
        probar("botón " + std::to_string(n),
               [n] { return test_support::mainWindow()->toolbarButton(n); });
    }
    correr(e, s);
    EXPECT_EQ(sinVentana, std::vector<std::string>{"Imprimir Factura"});
    // Only the two maintenance processes ask before they open anything.
    EXPECT_EQ(preguntas, (std::set<std::string>{"procesos > Reindexar", "procesos > Reorganizar"}));
    for (const auto& [barra, ventana] : vistas) std::cout << barra << ": " << ventana << "\n";
}

}  // namespace
}  // namespace escenario
