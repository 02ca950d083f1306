#pragma once
// The screen "Cuentas presupuestales" (KEL56, modeless): its text and
// "Actualizar", which asks and rewrites the movements' budget codes from the
// sheet, the screen staying open; "Cancelar" and Esc close it. Also the
// progress window of the budget-codes processes.
#include <QDialog>

#include "processes/presupuesto.h"

class QPushButton;

namespace processes::ui {

// A progress window over `parent` whose pauses keep the screens painted.
Termo termoVentana(QWidget* parent);

class PresupuestoForm : public QDialog {
public:
    explicit PresupuestoForm(core::Context& ctx, QWidget* parent = nullptr);

    QPushButton* actualizar() const { return m_actualizar; }
    QPushButton* cancelar() const { return m_cancelar; }

private:
    void alActualizar();

    core::Context& m_ctx;
    Presupuesto m_logica;
    QPushButton* m_actualizar = nullptr;
    QPushButton* m_cancelar = nullptr;
};

// Opens the screen, centred and modeless, deleted when closed.
void abrirPresupuesto(core::Context& ctx, QWidget* parent);

}  // namespace processes::ui
