#pragma once
// The range print dialog `pagosopciones2` ("Opciones de impresión") on
// screen, bound to payments::ImpresionRango: modeless, four options with
// "Vigencia actual" preselected, "Desde" and "Hasta" enabled with
// "Intervalo" only, the boxes "Reporte", "Cuenta Desde", "Cuenta Hasta" and
// "Consecutivo del Recibo:". Esc and "Cancelar" close it; closing keeps the
// report name.
#include <QDialog>

#include "core/context.h"
#include "payments/impresion_rango.h"

class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace payments::ui {

class ImpresionRangoForm : public QDialog {
public:
    explicit ImpresionRangoForm(core::Context& ctx, QWidget* parent = nullptr);

    QRadioButton* option(int n) const { return m_opciones[n - 1]; }  // 1 to 4
    QSpinBox* desdeBox() const { return m_desde; }
    QSpinBox* hastaBox() const { return m_hasta; }
    QLineEdit* reporteBox() const { return m_reporte; }
    QLineEdit* cuentaDesdeBox() const { return m_cuentaDesde; }
    QLineEdit* cuentaHastaBox() const { return m_cuentaHasta; }
    QSpinBox* consecutivoBox() const { return m_consecutivo; }
    void aceptar();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    ImpresionRango m_logic;
    QRadioButton* m_opciones[4] = {};
    QSpinBox* m_desde = nullptr;
    QSpinBox* m_hasta = nullptr;
    QLineEdit* m_reporte = nullptr;
    QLineEdit* m_cuentaDesde = nullptr;
    QLineEdit* m_cuentaHasta = nullptr;
    QSpinBox* m_consecutivo = nullptr;
};

}  // namespace payments::ui
