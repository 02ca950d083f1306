#pragma once
// The screen of the debtors bulletin `deudoresmorosos`: "Tipo de Reportes"
// over the option group optReportes (six options, the first chosen),
// "Aceptar" (runs the bulletin and closes) and "Cancelar" (closes). It binds
// the widgets to BoletinDeudores and holds no rule of its own.
#include <QDialog>

#include "reports/boletin.h"

class QPushButton;
class QRadioButton;

namespace reports::ui {

class BoletinForm : public QDialog {
public:
    explicit BoletinForm(BoletinDeudores& logic, QWidget* parent = nullptr);

    QRadioButton* opcion(int n) const { return m_opciones[n - 1]; }  // 1 to 6
    QPushButton* aceptar() const { return m_aceptar; }
    QPushButton* cancelar() const { return m_cancelar; }

private:
    BoletinDeudores& m_logic;
    QRadioButton* m_opciones[6] = {};
    QPushButton* m_aceptar = nullptr;
    QPushButton* m_cancelar = nullptr;
};

}  // namespace reports::ui
