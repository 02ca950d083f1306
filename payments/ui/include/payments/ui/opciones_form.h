#pragma once
// The print options dialog "Opciones de impresión" (FrmOpciones) on screen:
// the widgets bound to payments::OpcionesImpresion. Modal and always on top;
// "Aceptar" is the default button, Esc is "Cancelar", the close box closes
// with the filter as the last option change preset it.
#include <QDialog>

#include "payments/impresion.h"

class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace payments::ui {

// After "Aceptar" of a print options dialog: true when it may close;
// otherwise the focus goes back to the box the logic names, its text
// selected so that typing replaces it.
bool puedeCerrar(OpcionesImpresion::Campo campo, QLineEdit* nombre, QSpinBox* desde);

class OpcionesForm : public QDialog {
public:
    OpcionesForm(OpcionesImpresion& logic, QWidget* parent = nullptr);

    QRadioButton* option(int n) const { return m_opciones[n - 1]; }  // 1 to 5
    QSpinBox* desdeBox() const { return m_desde; }
    QSpinBox* hastaBox() const { return m_hasta; }
    QLineEdit* nombreBox() const { return m_nombre; }
    QLineEdit* observacionBox() const { return m_observacion; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void aceptar();

    OpcionesImpresion& m_logic;
    bool m_porVentana = false;
    QRadioButton* m_opciones[5] = {};
    QSpinBox* m_desde = nullptr;
    QSpinBox* m_hasta = nullptr;
    QLineEdit* m_nombre = nullptr;
    QLineEdit* m_observacion = nullptr;
};

}  // namespace payments::ui
