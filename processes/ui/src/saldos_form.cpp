/*
 * Lets the user choose one of two sources of balances and runs the transfer once for that choice.
 * The number of the checked radio button is the value passed to traersaldos, so the order of the
 * captions and the source constants must agree. Pressing the button closes the dialog whatever the
 * transfer returns; closing it any other way transfers nothing.
 */
#include "processes/ui/saldos_form.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/ui/qt_text.h"
#include "processes/mensajes_migracion.h"
#include "processes/migracion.h"

namespace processes::ui {

using core::ui::toQ;

SaldosForm::SaldosForm(core::Context& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("frmsaldos"));
    setWindowTitle(toQ(msg::kTituloSaldos));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    auto* etiqueta = new QLabel(toQ(msg::kTraerSaldosDe), this);
    auto* marco = new QGroupBox(this);
    marco->setObjectName(QStringLiteral("Optiongroup1"));
    auto* opciones = new QVBoxLayout(marco);
    m_grupo = new QButtonGroup(this);
    int n = 1;
    // The position becomes both name and id: the first caption gives "Option1" with id 1, the
    // second "Option2" with id 2. Reordering the captions changes what origen() reports for them.
    for (std::string_view caption : {msg::kVersionesAnteriores, msg::kOtrosProgramas}) {
        auto* b = new QRadioButton(toQ(caption), marco);
        b->setObjectName(QStringLiteral("Option%1").arg(n));
        m_grupo->addButton(b, n++);
        opciones->addWidget(b);
    }
    // Checked from the start; the group is exclusive by default, so one option stays checked and
    // origen() does not return -1.
    opcion(kOrigenVersionAnterior)->setChecked(true);
    m_aceptar = new QPushButton(toQ(msg::kAceptarSaldos), this);
    m_aceptar->setObjectName(QStringLiteral("Command1"));
    m_aceptar->setDefault(true);
    m_aceptar->setAutoDefault(true);

    auto* todo = new QVBoxLayout(this);
    todo->setSizeConstraint(QLayout::SetFixedSize);
    todo->addWidget(etiqueta);
    todo->addWidget(marco);
    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    botones->addWidget(m_aceptar);
    todo->addLayout(botones);
    connect(m_aceptar, &QPushButton::clicked, this, [this] { alAceptar(); });
    opcion(kOrigenVersionAnterior)->setFocus();
}

// Gives null for a number that no button was added under, so callers must pass 1 or 2.
QRadioButton* SaldosForm::opcion(int n) const {
    return qobject_cast<QRadioButton*>(m_grupo->button(n));
}

int SaldosForm::origen() const {
    return m_grupo->checkedId();
}

void SaldosForm::alAceptar() {
    // Stays disabled, since the dialog closes right after the transfer: one run per opening.
    m_aceptar->setEnabled(false);
    (void)traersaldos(m_ctx, origen());
    accept();
}

void abrirSaldos(core::Context& ctx, QWidget* parent) {
    SaldosForm form(ctx, parent);
    form.exec();
}

}  // namespace processes::ui
