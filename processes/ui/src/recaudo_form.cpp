/*
 * Asks for a file name and passes it to the logic object, as often as the user likes, until the
 * dialog is cancelled or closed. abrirRecaudoBanco owns both: it opens the logic first, and only
 * if that succeeds builds the modal form over it. The form itself decides nothing about the name
 * and ignores the result of the run.
 */
#include "processes/ui/recaudo_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"
#include "processes/mensajes_recaudo.h"

namespace processes::ui {

using core::ui::toQ;

RecaudoBancoForm::RecaudoBancoForm(RecaudoBanco& logica, QWidget* parent)
    : QDialog(parent), m_logica(logica) {
    setObjectName(QStringLiteral("recaudo_banco"));
    setWindowTitle(toQ(msg::kTituloPantalla));
    setModal(true);
    // A small fixed window with a title and a close box, above the others.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setSizeGripEnabled(false);

    auto* etiqueta = new QLabel(toQ(msg::kEtiquetaArchivo), this);
    m_nombre = new QLineEdit(this);
    m_nombre->setObjectName(QStringLiteral("Text1"));
    m_nombre->setMinimumWidth(320);
    etiqueta->setBuddy(m_nombre);
    m_aceptar = new QPushButton(toQ(msg::kAceptar), this);
    m_aceptar->setObjectName(QStringLiteral("Command1"));
    // Enter in the name box presses this button, so a name can be typed and submitted from the
    // keyboard.
    m_aceptar->setDefault(true);
    m_aceptar->setAutoDefault(true);
    m_cancelar = new QPushButton(toQ(msg::kCancelar), this);
    m_cancelar->setObjectName(QStringLiteral("Command2"));
    // Without this, Cancel would take over as the default button whenever it had the focus.
    m_cancelar->setAutoDefault(false);

    auto* fila = new QHBoxLayout;
    fila->addWidget(etiqueta);
    fila->addWidget(m_nombre, 1);
    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    botones->addWidget(m_aceptar);
    botones->addWidget(m_cancelar);
    auto* todo = new QVBoxLayout(this);
    // Ties the dialog to its layout's size hint, so the user cannot resize it.
    todo->setSizeConstraint(QLayout::SetFixedSize);
    todo->addLayout(fila);
    todo->addLayout(botones);

    connect(m_aceptar, &QPushButton::clicked, this, [this] { alAceptar(); });
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::reject);
    m_nombre->setFocus();
}

void RecaudoBancoForm::alAceptar() {
    // The screen stays open for another file; the name box keeps the focus
    // (a refused name is to be mended there).
    m_aceptar->setEnabled(false);
    (void)m_logica.aceptar(core::ui::fromQ(m_nombre->text()));
    // Disabled during the run against a second press, and enabled again whatever the result, so
    // another name can be tried.
    m_aceptar->setEnabled(true);
    core::ui::FieldBinding::focusLater(m_nombre);
}

// When abrir() fails, no window appears. The logic is declared before the form that uses it, so it
// is destroyed after it.
void abrirRecaudoBanco(core::Context& ctx, QWidget* parent) {
    RecaudoBanco logica(ctx);
    if (!logica.abrir()) return;
    RecaudoBancoForm form(logica, parent);
    form.exec();
}

}  // namespace processes::ui
