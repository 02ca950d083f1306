#pragma once
// The screen "Saldos" (frmsaldos) of "Dodizo" > "Traer Saldos": where the
// balances come from ("Versiones DORUM anteriores", the default, or "Otros
// programas") and "Aceptar", which runs the import of that origin and closes
// the screen. Esc closes it. Modal, without minimize or maximize button.
#include <QDialog>

#include "core/context.h"

class QButtonGroup;
class QPushButton;
class QRadioButton;

namespace processes::ui {

class SaldosForm : public QDialog {
public:
    explicit SaldosForm(core::Context& ctx, QWidget* parent = nullptr);

    QRadioButton* opcion(int n) const;  // 1 or 2
    QPushButton* aceptar() const { return m_aceptar; }
    int origen() const;

private:
    void alAceptar();

    core::Context& m_ctx;
    QButtonGroup* m_grupo = nullptr;
    QPushButton* m_aceptar = nullptr;
};

// KEL14: opens the screen.
void abrirSaldos(core::Context& ctx, QWidget* parent);

}  // namespace processes::ui
