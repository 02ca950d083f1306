#pragma once
// A payment means dialog of the payments screens (built on miforma1): the
// boxes its logic names, the entity lookups, Esc that drops the entry, and
// the last box that applies it. Shared by the payments screen and the
// earlier payments form.
#include <QString>
#include <QWidget>

#include "core/context.h"
#include "core/lookups/targets.h"
#include "expr/decimal.h"
#include "payments/pagos.h"

namespace payments::ui {

// An amount typed in a box: thousands commas dropped; 0 when not a number.
expr::Decimal leerMonto(const QString& texto);

// Runs the dialog modally over `parent` until it closes, then tells the
// logic (medioCerrado).
void ejecutarMedio(core::Context& ctx, core::lookups::Targets& targets, Pagos& pagos,
                   const DialogoMedio& dialogo, QWidget* parent);

}  // namespace payments::ui
