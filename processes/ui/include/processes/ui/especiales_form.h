#pragma once
// The screen "Procesos" (frmprocesos, modeless): "Nombre Proceso" and "MES"
// (two characters) and "Aceptar", which hides the screen, runs the process
// of that name and closes the screen when it returns.
#include <QDialog>

#include "processes/especiales.h"

class QLineEdit;
class QPushButton;

namespace core {
class Dispatcher;
}

namespace processes::ui {

class EspecialesForm : public QDialog {
public:
    EspecialesForm(core::Context& ctx, const catalog::Access& access, QWidget* parent = nullptr);

    QLineEdit* nombre() const { return m_nombre; }
    QLineEdit* mes() const { return m_mes; }
    QPushButton* aceptar() const { return m_aceptar; }

private:
    void alAceptar();

    ProcesosEspeciales m_logica;
    QLineEdit* m_nombre = nullptr;
    QLineEdit* m_mes = nullptr;
    QPushButton* m_aceptar = nullptr;
};

// Registers "Procesos Especiales" (the direct opener "frmprocesos"); the
// processes that write ask the user's `especiales` flag of `access`.
void registerEspeciales(core::Dispatcher& dispatcher, const catalog::Access& access);

}  // namespace processes::ui
