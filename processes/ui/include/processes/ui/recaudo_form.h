#pragma once
// The screen "Recaudo Banco": the bank file's name and "Aceptar" (the
// default button), which values it and leaves the screen open for another
// file; "Cancelar" closes it. Modal, kept above the other windows.
#include <QDialog>

#include "processes/recaudo.h"

class QLineEdit;
class QPushButton;

namespace processes::ui {

class RecaudoBancoForm : public QDialog {
public:
    RecaudoBancoForm(RecaudoBanco& logica, QWidget* parent = nullptr);

    QLineEdit* nombre() const { return m_nombre; }
    QPushButton* aceptar() const { return m_aceptar; }
    QPushButton* cancelar() const { return m_cancelar; }

private:
    void alAceptar();

    RecaudoBanco& m_logica;
    QLineEdit* m_nombre = nullptr;
    QPushButton* m_aceptar = nullptr;
    QPushButton* m_cancelar = nullptr;
};

// Opens the screen on the context's data folder (nothing when its tables
// are held elsewhere: that has been told).
void abrirRecaudoBanco(core::Context& ctx, QWidget* parent);

}  // namespace processes::ui
