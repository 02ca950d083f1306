/*
 * Shows a small modeless window that asks for confirmation, runs the update and stays open for
 * another run. The form gives its logic object four callbacks, which open, advance and close a
 * progress window and pause between steps, and does so before the button can be pressed. Opened
 * through abrirPresupuesto, the window frees itself on closing.
 */
#include "processes/ui/presupuesto_form.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "core/ui/qt_text.h"

namespace processes::ui {

using core::ui::toQ;

Termo termoVentana(QWidget* parent) {
    // One slot for the window pointer, shared by the callbacks through copies of the shared_ptr:
    // what abrir stores is seen by avance and cerrar long after this function returns. While it is
    // null, avance and cerrar touch no window.
    auto ventana = std::make_shared<QProgressDialog*>(nullptr);
    Termo t;
    t.abrir = [ventana, parent](std::string_view titulo) {
        auto* d = new QProgressDialog(parent);
        d->setObjectName(QStringLiteral("TERMO"));
        d->setWindowTitle(toQ(titulo));
        d->setCancelButton(nullptr);
        d->setRange(0, 100);
        d->setMinimumDuration(0);
        d->setWindowModality(Qt::ApplicationModal);
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->show();
        *ventana = d;
    };
    t.avance = [ventana](int porciento, std::string_view texto) {
        if (!*ventana) return;
        (*ventana)->setLabelText(toQ(texto));
        (*ventana)->setValue(porciento);
    };
    // With WA_DeleteOnClose, close() also schedules the deletion, so the slot is emptied at once.
    t.cerrar = [ventana] {
        if (*ventana) (*ventana)->close();
        *ventana = nullptr;
    };
    // Waits in a local event loop, so windows still repaint during the pause; clicks and keys stay
    // queued meanwhile.
    t.dormir = [](std::chrono::milliseconds ms) {
        QEventLoop espera;
        QTimer::singleShot(ms, &espera, &QEventLoop::quit);
        espera.exec(QEventLoop::ExcludeUserInputEvents);
    };
    return t;
}

PresupuestoForm::PresupuestoForm(core::Context& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_logica(ctx) {
    setObjectName(QStringLiteral("FRMACTUALIZA"));
    setWindowTitle(QStringLiteral("Cuentas presupuestales"));
    setModal(false);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* texto = new QLabel(toQ(presupuesto::kTexto), this);
    texto->setWordWrap(true);
    texto->setMinimumWidth(420);
    m_actualizar = new QPushButton(QStringLiteral("&Actualizar"), this);
    m_actualizar->setObjectName(QStringLiteral("Command1"));
    m_cancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    m_cancelar->setObjectName(QStringLiteral("Command2"));
    auto* fila = new QHBoxLayout;
    fila->addStretch(1);
    // Buttons in a QDialog are auto-default from the start; without this, Enter would press one.
    for (QPushButton* b : {m_actualizar, m_cancelar}) {
        b->setAutoDefault(false);
        fila->addWidget(b);
    }
    auto* todo = new QVBoxLayout(this);
    todo->setSizeConstraint(QLayout::SetFixedSize);
    todo->addWidget(texto);
    todo->addLayout(fila);
    connect(m_actualizar, &QPushButton::clicked, this, [this] { alActualizar(); });
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::reject);
    m_logica.termo = termoVentana(this);
    m_actualizar->setFocus();
}

void PresupuestoForm::alActualizar() {
    if (!m_ctx.dialogs.ask(presupuesto::kPreguntaActualizar, core::kTitulo, core::Icon::None, true))
        return;
    // The progress callbacks process events during the run, so a disabled button keeps a second
    // run from starting inside the first.
    m_actualizar->setEnabled(false);
    (void)m_logica.ACTUALIZAR_PRESUPUESTO();
    m_actualizar->setEnabled(true);
    // The boxes handed the focus back to the main window: the clerk stays here.
    raise();
    activateWindow();
    m_actualizar->setFocus();
}

void abrirPresupuesto(core::Context& ctx, QWidget* parent) {
    auto* form = new PresupuestoForm(ctx, parent);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    // Centred only after show(), when the layout has set the size: a parent centre of (500, 400)
    // and a form centre of (210, 60) put the corner at (290, 340).
    if (parent) {
        const QPoint centro = parent->geometry().center();
        form->move(centro - form->rect().center());
    }
    form->raise();
    form->activateWindow();
}

}  // namespace processes::ui
