#pragma once
// The posting dialog `frmabonos` on screen: the invoice and voucher labels,
// the read-only summary grid ("Descripción", "Monto", "Interéses",
// "Descuentos", "Neto") and "Aceptar" / "Cancelar" (Esc cancels), bound to
// payments::Abonos. It blocks the payments screen while it is open.
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "core/context.h"
#include "payments/abonos.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace payments::ui {

class AbonosForm : public QDialog {
public:
    AbonosForm(core::Context& ctx, Pagos& pagos, std::vector<LineaPago> lineas,
               QWidget* parent = nullptr);
    ~AbonosForm() override;

    Abonos& logic() { return *m_logic; }
    QTableWidget* grid() const { return m_grid; }
    QLabel* invoiceLabel() const { return m_factura; }
    QLabel* voucherLabel() const { return m_comprobante; }
    QPushButton* acceptButton() const { return m_aceptar; }

    // Runs once the posting is stored (the payments screen starts over).
    std::function<void()> onRegistrado;

protected:
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void mostrar();
    void aceptar();

    std::unique_ptr<Abonos> m_logic;
    QLabel* m_factura = nullptr;
    QLabel* m_comprobante = nullptr;
    QTableWidget* m_grid = nullptr;
    QPushButton* m_aceptar = nullptr;
    QPushButton* m_cancelar = nullptr;
};

}  // namespace payments::ui
