/*
 * Ties each report screen's identifier to a handler in the dispatcher, so that nothing is built
 * until a screen is asked for. The three range and income reports and the boletin follow one path:
 * the handler builds the logic on its stack, stops if abrir() refuses, and otherwise runs a modal
 * form over it. Paz y salvo, caja, distribucion, recibo and anticipos are handed to functions of
 * their own. The lookup targets come from the context when it has them, else from one shared
 * fallback.
 */
#include "reports/ui/modules.h"

#include <QApplication>
#include <memory>

#include "core/lookups/targets.h"
#include "core/settings.h"
#include "reports/boletin.h"
#include "reports/cartera.h"
#include "reports/censo.h"
#include "reports/rentas.h"
#include "reports/ui/anticipos_form.h"
#include "reports/ui/boletin_form.h"
#include "reports/ui/caja_forms.h"
#include "reports/ui/distribucion_forms.h"
#include "reports/ui/forms.h"
#include "reports/ui/pazsalvo_forms.h"
#include "reports/ui/recibo_form.h"

namespace reports::ui {

void registerModules(core::Dispatcher& dispatcher) {
    // The lookups write through the program's targets; a context without
    // them (a test harness) gets targets of the reports' own.
    auto own = std::make_shared<core::lookups::Targets>();
    // The lambda copies the shared pointer, so the fallback targets live as long as the handlers
    // that hold it, well after this function has returned.
    dispatcher.registerDirect(cartera::kPantalla, [own](core::Context& ctx) {
        InformeCartera logic(ctx.session, ctx.dialogs, ctx.runner);
        if (!logic.abrir()) return;
        RangoForm form(ctx, ctx.targets ? *ctx.targets : *own, logic,
                       {cartera::kCaption, cartera::kPantalla, core::lookups::f4de::kNumcartera,
                        core::settings::kFoco1, true},
                       QApplication::activeWindow());
        form.exec();
    });
    dispatcher.registerDirect(censo::kPantalla, [own](core::Context& ctx) {
        InformeCenso logic(ctx.session, ctx.dialogs, ctx.runner);
        if (!logic.abrir()) return;
        RangoForm form(ctx, ctx.targets ? *ctx.targets : *own, logic,
                       {censo::kCaption, censo::kPantalla, core::lookups::f4de::kNumcenso,
                        core::settings::kFoco2, false},
                       QApplication::activeWindow());
        form.exec();
    });
    dispatcher.registerDirect(rentas::kPantalla, [](core::Context& ctx) {
        InformeRentas logic(ctx.session, ctx.dialogs, ctx.runner);
        if (!logic.abrir()) return;
        RentasForm form(logic, QApplication::activeWindow());
        form.exec();
    });
    registerCaja(dispatcher);
    dispatcher.registerDirect(pazsalvo::kPantalla, [own](core::Context& ctx) {
        abrirPazSalvo(ctx, ctx.targets ? *ctx.targets : *own);
    });
    dispatcher.registerDirect(pazsalvo::kConsecutivo,
                              [](core::Context& ctx) { abrirConsecutivoPazSalvo(ctx); });
    // The form works on the stack logic by reference; exec() returns only when the dialog is
    // finished, so the logic outlives its use.
    dispatcher.registerDirect(boletin::kPantalla, [](core::Context& ctx) {
        BoletinDeudores logic(ctx.session, ctx.dialogs);
        if (!logic.abrir()) return;
        BoletinForm form(logic, QApplication::activeWindow());
        form.exec();
    });
    registerDistribucion(dispatcher);
    registerRecibo(dispatcher);
    registerAnticipos(dispatcher);
}

}  // namespace reports::ui
