/*
 * Runs a named process from a small form, with a month, and supplies what the process may need
 * from the user. The constructor gives the logic two hooks: one that asks for parameters in a
 * dialog built on the spot, and one that shows progress. Accepting reads the boxes, hides the
 * form, runs the process and closes the form whatever the result. Because the form is hidden
 * during the run, both hooks hang their windows on its parent.
 */
#include "processes/ui/especiales_form.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "botones.h"
#include "core/dispatch.h"
#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"
#include "processes/mensajes_especiales.h"
#include "processes/ui/presupuesto_form.h"

namespace processes::ui {

using core::ui::fromQ;
using core::ui::toQ;

namespace {

// How many characters a box of that kind takes.
int largo(Parametro::Tipo tipo) {
    using T = Parametro::Tipo;
    // Amounts, accounts and codes leave the switch and share the 20 below. With no default case, a
    // compiler can warn when a new kind is added without a length.
    switch (tipo) {
        case T::Matricula:
            return 5;
        case T::Documento:
            return 8;
        case T::Anio:
            return 4;
        case T::Fecha:
            return 10;
        case T::Texto:
            return 40;
        case T::Monto:
        case T::MontoOCero:
        case T::Cuenta:
        case T::Codigo:
            break;
    }
    return 20;
}

// The parameters dialog of a one-off repair: one box per value; "Aceptar"
// checks each and keeps the focus on the first that is no good.
std::optional<std::vector<std::string>> pedir(
    const std::function<bool(const Parametro&, std::string_view)>& valorBueno, QWidget* padre,
    std::string_view titulo, const std::vector<Parametro>& lista) {
    // The dialog lives on the stack and exec() waits for it, so the button handler can capture the
    // local variables by reference. Cancelling gives nullopt, which differs from the empty vector
    // an accepted empty list gives.
    QDialog d(padre);
    d.setObjectName(QStringLiteral("parametros_especiales"));
    d.setWindowTitle(toQ(titulo));
    d.setModal(true);
    auto* rejilla = new QGridLayout;
    std::vector<QLineEdit*> cajas;
    for (size_t i = 0; i < lista.size(); ++i) {
        auto* et = new QLabel(toQ(lista[i].etiqueta), &d);
        auto* caja = new QLineEdit(&d);
        // The box limits only the length; the value itself is checked on accepting.
        caja->setMaxLength(largo(lista[i].tipo));
        et->setBuddy(caja);
        rejilla->addWidget(et, int(i), 0);
        rejilla->addWidget(caja, int(i), 1);
        cajas.push_back(caja);
    }
    QPushButton *aceptar = nullptr, *cancelar = nullptr;
    QHBoxLayout* botones = filaAceptarCancelar(&d, &aceptar, &cancelar);
    auto* todo = new QVBoxLayout(&d);
    todo->addLayout(rejilla);
    todo->addLayout(botones);
    QObject::connect(cancelar, &QPushButton::clicked, &d, &QDialog::reject);
    QObject::connect(aceptar, &QPushButton::clicked, &d, [&] {
        // Boxes are checked from the top and the first bad one ends the pass: if the second of
        // three fails, the third is not checked yet. accept() is reached only when each value has
        // passed.
        for (size_t i = 0; i < lista.size(); ++i) {
            if (!valorBueno(lista[i], fromQ(cajas[i]->text()))) {
                core::ui::FieldBinding::focusLater(cajas[i]);
                return;
            }
        }
        d.accept();
    });
    if (!cajas.empty()) cajas[0]->setFocus();
    if (d.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::string> valores;
    // Values are returned as typed and in the order of the list, so valores[i] answers lista[i].
    for (auto* c : cajas) valores.push_back(fromQ(c->text()));
    return valores;
}

}  // namespace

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
    // The logic calls this during ejecutar() when a process needs values. Each value is judged by
    // the logic's own aceptarParametro(), so the dialog holds no rules about what is valid.
    m_logica.pedirParametros = [this](std::string_view titulo,
                                      const std::vector<Parametro>& lista) {
        return pedir([this](const Parametro& p,
                            std::string_view v) { return m_logica.aceptarParametro(p, v); },
                     parentWidget(), titulo, lista);
    };
    // The progress window is also given the parent, as this form is hidden while it shows.
    m_logica.termo = termoVentana(parent);
    m_nombre->setFocus();
}

void EspecialesForm::alAceptar() {
    const std::string nombre = fromQ(m_nombre->text());
    const std::string mes = fromQ(m_mes->text());
    // Hiding does not trigger WA_DeleteOnClose, so the form and its logic stay alive through the
    // run. The close() at the end is what lets Qt delete them.
    hide();
    (void)m_logica.ejecutar(nombre, mes);
    close();
}

void registerEspeciales(core::Dispatcher& dispatcher, const catalog::Access& access) {
    // access is captured by reference and read each time the screen opens, so it must live as long
    // as the registration. The context is the one passed with each call.
    dispatcher.registerDirect("frmprocesos", [&access](core::Context& ctx) {
        // With no active window the parent is null, and the form and the windows hung on its
        // parent stand on their own.
        auto* form = new EspecialesForm(ctx, access, QApplication::activeWindow());
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->show();
    });
}

}  // namespace processes::ui
