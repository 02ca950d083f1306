#include "payments/ui/fecha_extem_form.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"

namespace payments::ui {

using core::ui::fromQ;
using core::ui::toQ;
namespace t = textos_fecha_extem;

FechaExtemForm::FechaExtemForm(core::Context& ctx, QWidget* parent)
    : QDialog(parent),
      m_logic(ctx.session, ctx.dialogs),
      m_anio(ctx.session.today().isEmpty() ? 2000 : ctx.session.today().year()) {
    setObjectName(QStringLiteral("FRMFECEXT"));
    setWindowTitle(toQ(t::kCaption));
    setModal(true);
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(toQ(t::kVencido), this));
    root->addWidget(new QLabel(toQ(t::kDefina), this));
    auto* fila = new QHBoxLayout;
    fila->addWidget(new QLabel(toQ(t::kEtiqueta), this));
    m_fecha = new QLineEdit(this);
    m_fecha->setInputMask(QStringLiteral("99/99/9999"));
    m_fecha->installEventFilter(this);
    fila->addWidget(m_fecha);
    root->addLayout(fila);
    m_aceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    m_aceptar->setAutoDefault(false);
    root->addWidget(m_aceptar);
    connect(m_aceptar, &QPushButton::clicked, this, [this] { aceptar(); });
    m_fecha->setFocus();
}

std::pair<bool, expr::Date> FechaExtemForm::fecha() const {
    const core::ui::Parsed p = core::ui::parseDate(fromQ(m_fecha->text()), m_anio);
    if (!p.value || !p.value->isDate()) return {false, {}};
    return {true, p.value->date()};
}

void FechaExtemForm::aceptar() {
    const auto [valida, d] = fecha();
    if (!m_logic.aceptar(d, valida)) {
        m_fecha->setFocus();
        return;
    }
    accept();
}

bool FechaExtemForm::eventFilter(QObject* o, QEvent* e) {
    if (o == m_fecha && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool sale = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ||
                          k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
        if (sale) {
            const auto [valida, d] = fecha();
            if (!m_logic.salirDeFecha(d, valida)) return true;
            m_aceptar->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

}  // namespace payments::ui
