#pragma once
// The range print dialog `pagosopciones2` ("Opciones de impresión") on
// screen, bound to payments::ImpresionRango: modeless, four options with
// "Vigencia actual" preselected, "Desde" and "Hasta" enabled with
// "Intervalo" only, the boxes "Reporte", "Cuenta Desde", "Cuenta Hasta" and
// "Consecutivo del Recibo:". F4 in an account box opens the establishment
// lookup (F4DE "NUMPREDIO", FOCO 1 for "Cuenta Desde", 2 for "Cuenta Hasta"),
// whose choice comes back into that box. Esc and "Cancelar" close it;
// closing keeps the report name.
#include <QDialog>
#include <memory>

#include "core/context.h"
#include "core/lookups/establishment_lookup.h"
#include "payments/impresion_rango.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace payments::ui {

class ImpresionRangoForm : public QDialog {
public:
    explicit ImpresionRangoForm(core::Context& ctx, QWidget* parent = nullptr);
    ~ImpresionRangoForm() override;

    QRadioButton* option(int n) const { return m_opciones[n - 1]; }  // 1 to 4
    QSpinBox* desdeBox() const { return m_desde; }
    QSpinBox* hastaBox() const { return m_hasta; }
    QLineEdit* reporteBox() const { return m_reporte; }
    QLineEdit* cuentaDesdeBox() const { return m_cuentaDesde; }
    QLineEdit* cuentaHastaBox() const { return m_cuentaHasta; }
    QSpinBox* consecutivoBox() const { return m_consecutivo; }
    QPushButton* acceptButton() const { return m_aceptar; }
    void aceptar();
    void reject() override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // F4 in an account box: the lookup with FOCO `foco`, then the focus
    // moves on to the next box.
    void buscarCuenta(int foco);

    core::Context& m_ctx;
    ImpresionRango m_logic;
    QRadioButton* m_opciones[4] = {};
    QSpinBox* m_desde = nullptr;
    QSpinBox* m_hasta = nullptr;
    QLineEdit* m_reporte = nullptr;
    QLineEdit* m_cuentaDesde = nullptr;
    QLineEdit* m_cuentaHasta = nullptr;
    QSpinBox* m_consecutivo = nullptr;
    QPushButton* m_aceptar = nullptr;
    std::unique_ptr<core::lookups::FunctionSlot> m_slotDesde, m_slotHasta;
    std::unique_ptr<core::lookups::RangeBoxesReceiver> m_receptor;
};

}  // namespace payments::ui
