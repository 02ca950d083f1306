#include "processes/ui/especiales_form.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/dispatch.h"
#include "core/ui/qt_text.h"
#include "processes/mensajes_especiales.h"

namespace processes::ui {

using core::ui::fromQ;
using core::ui::toQ;

EspecialesForm::EspecialesForm(core::Context& ctx, const catalog::Access& access, QWidget* parent)
    : QDialog(parent), m_logica(ctx, access) {
    setObjectName(QStringLiteral("frmprocesos"));
    setWindowTitle(toQ(msg::kTituloProcesos));
    setModal(false);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* rejilla = new QGridLayout;
    auto* etNombre = new QLabel(toQ(msg::kNombreProceso), this);
    m_nombre = new QLineEdit(this);
    m_nombre->setObjectName(QStringLiteral("Text1"));
    m_nombre->setMinimumWidth(260);
    etNombre->setBuddy(m_nombre);
    auto* etMes = new QLabel(toQ(msg::kMes), this);
    m_mes = new QLineEdit(this);
    m_mes->setObjectName(QStringLiteral("Text2"));
    m_mes->setMaxLength(2);
    m_mes->setMaximumWidth(60);
    etMes->setBuddy(m_mes);
    rejilla->addWidget(etNombre, 0, 0);
    rejilla->addWidget(m_nombre, 0, 1);
    rejilla->addWidget(etMes, 1, 0);
    rejilla->addWidget(m_mes, 1, 1, Qt::AlignLeft);
    m_aceptar = new QPushButton(toQ("Aceptar"), this);
    m_aceptar->setObjectName(QStringLiteral("Command1"));
    m_aceptar->setAutoDefault(false);
    auto* todo = new QVBoxLayout(this);
    todo->setSizeConstraint(QLayout::SetFixedSize);
    todo->addLayout(rejilla);
    todo->addWidget(m_aceptar, 0, Qt::AlignRight);
    connect(m_aceptar, &QPushButton::clicked, this, [this] { alAceptar(); });
    m_nombre->setFocus();
}

void EspecialesForm::alAceptar() {
    const std::string nombre = fromQ(m_nombre->text());
    const std::string mes = fromQ(m_mes->text());
    hide();
    (void)m_logica.ejecutar(nombre, mes);
    close();
}

void registerEspeciales(core::Dispatcher& dispatcher, const catalog::Access& access) {
    dispatcher.registerDirect("frmprocesos", [&access](core::Context& ctx) {
        auto* form = new EspecialesForm(ctx, access, QApplication::activeWindow());
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->show();
    });
}

}  // namespace processes::ui
