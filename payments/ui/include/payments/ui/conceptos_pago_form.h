#pragma once
// `FRMCONPAG` on screen: the evaluated sheet in three read-only columns
// ("Renglón", "Concepto", "Contribuye") and "Aceptar"; Esc does the same as
// "Aceptar". It acts on the payments screen it is given and refreshes its
// grids before it closes.
#include <QDialog>

#include "core/context.h"
#include "payments/conceptos_en_el_pago.h"

class QPushButton;
class QTableWidget;

namespace payments::ui {

class PagosForm;

class ConceptosPagoForm : public QDialog {
public:
    ConceptosPagoForm(core::Context& ctx, PagosForm& pagos, QWidget* parent = nullptr);
    QTableWidget* grid() const { return m_grid; }
    QPushButton* acceptButton() const { return m_aceptar; }
    ConceptosEnElPago& logic() { return m_logic; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void aceptar();
    PagosForm& m_pagos;
    ConceptosEnElPago m_logic;
    QTableWidget* m_grid = nullptr;
    QPushButton* m_aceptar = nullptr;
};

}  // namespace payments::ui
