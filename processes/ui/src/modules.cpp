/*
 * Ties program codes to the functions that open their screens. An entry does nothing until the
 * dispatcher calls it with a context, and it takes the window active at that moment as parent,
 * which is null when no window of the program is active.
 */
#include "processes/ui/modules.h"

#include <QApplication>
#include <memory>

#include "core/lookups/targets.h"

#include "processes/ui/captura_saldos_form.h"
#include "processes/ui/cierre_form.h"
#include "processes/ui/consulta_form.h"
#include "processes/ui/presupuesto_form.h"
#include "processes/ui/recaudo_form.h"
#include "processes/ui/saldos_form.h"

namespace processes::ui {

void registerModules(core::Dispatcher& dispatcher) {
    dispatcher.registerDirect("recaudo_banco", [](core::Context& ctx) {
        abrirRecaudoBanco(ctx, QApplication::activeWindow());
    });
    dispatcher.registerModule(
        "KEL14", [](core::Context& ctx) { abrirSaldos(ctx, QApplication::activeWindow()); });
    // The capture's lookups write through the program's targets; a context
    // without them (a test harness) gets targets of the screen's own.
    auto propios = std::make_shared<core::lookups::Targets>();
    // The lambda holds its own reference to the fallback targets, so they outlive this function
    // and the same object serves each opening that lacks targets.
    dispatcher.registerModule("KEL55", [propios](core::Context& ctx) {
        abrirCapturaSaldos(ctx, ctx.targets ? *ctx.targets : *propios,
                           QApplication::activeWindow());
    });
    dispatcher.registerModule(
        "KEL16", [](core::Context& ctx) { (void)abrirCierre(ctx, QApplication::activeWindow()); });
    // exec() returns only when the screen closes, so the form can live on the stack.
    dispatcher.registerModule("KEL54", [](core::Context& ctx) {
        ConsultaForm form(ctx, QApplication::activeWindow());
        form.exec();
    });
    dispatcher.registerModule(
        "KEL56", [](core::Context& ctx) { abrirPresupuesto(ctx, QApplication::activeWindow()); });
}

}  // namespace processes::ui
