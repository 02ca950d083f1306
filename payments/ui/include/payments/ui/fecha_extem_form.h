#pragma once
// `FRMFECEXT` on screen: its two texts, the date box "Fecha de pago :" that
// starts empty and cannot be left empty, and "Aceptar". Closing the window
// writes nothing.
#include <QDialog>

#include "core/context.h"
#include "core/ui/field_binding.h"
#include "payments/fecha_extemporaneidad.h"

class QLineEdit;
class QPushButton;

namespace payments::ui {

class FechaExtemForm : public QDialog {
public:
    explicit FechaExtemForm(core::Context& ctx, QWidget* parent = nullptr);
    QLineEdit* dateBox() const { return m_fecha; }
    QPushButton* acceptButton() const { return m_aceptar; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void aceptar();
    // The box's date, or why its text is not one.
    core::ui::Parsed fecha() const;
    FechaExtemporaneidad m_logic;
    int m_anio;
    QLineEdit* m_fecha = nullptr;
    QPushButton* m_aceptar = nullptr;
};

}  // namespace payments::ui
