#pragma once
// The screen "Cierre del Ejercicio" (modeless): the data folder's path beside
// "Traer Saldos de:" (shown only; the closing works on the current folder),
// the cut-off date and the two characters of the account rewrite, and
// "Aceptar", which asks and runs the closing and closes the screen once it
// is done; "Cancelar" closes it.
#include <QDialog>
#include <memory>

#include "processes/cierre.h"

class QLineEdit;
class QPushButton;

namespace core::ui {
class FieldBinding;
}

namespace processes::ui {

class CierreForm : public QDialog {
public:
    CierreForm(core::Context& ctx, QWidget* parent = nullptr);
    ~CierreForm() override;

    CierreEjercicio& logica() { return m_logica; }
    QLineEdit* carpeta() const { return m_carpeta; }
    QLineEdit* corte() const;
    QLineEdit* digitos() const;
    QPushButton* aceptar() const { return m_aceptar; }
    QPushButton* cancelar() const { return m_cancelar; }

private:
    class Source;
    void alAceptar();

    CierreEjercicio m_logica;
    std::unique_ptr<Source> m_source;
    core::ui::FieldBinding* m_binding = nullptr;
    QLineEdit* m_carpeta = nullptr;
    QPushButton* m_aceptar = nullptr;
    QPushButton* m_cancelar = nullptr;
};

// Opens the screen without waiting for it (it deletes itself when closed).
CierreForm* abrirCierre(core::Context& ctx, QWidget* parent);

}  // namespace processes::ui
