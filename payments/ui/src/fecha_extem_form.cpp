#include "payments/ui/fecha_extem_form.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/qt_text.h"

namespace payments::ui {

using core::ui::toQ;
namespace t = textos_fecha_extem;

namespace {

// The box's text as a date: nullopt for an empty box, an empty date for one
// that is no date.
std::optional<expr::Date> leer(const QString& texto) {
    const QString limpio = QString(texto).remove('/').trimmed();
    if (limpio.isEmpty()) return std::nullopt;
    const QStringList p = texto.split('/');
    if (p.size() != 3) return expr::Date{};
    bool a = false, b = false, c = false;
    const int dia = p[0].trimmed().toInt(&a), mes = p[1].trimmed().toInt(&b),
              anio = p[2].trimmed().toInt(&c);
    if (!a || !b || !c) return expr::Date{};
    auto d = expr::Date::fromYmd(anio, mes, dia);
    return d ? *d : expr::Date{};
}

}  // namespace

FechaExtemForm::FechaExtemForm(core::Context& ctx, QWidget* parent)
    : QDialog(parent), m_logic(ctx.session, ctx.dialogs) {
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

void FechaExtemForm::aceptar() {
    const auto d = leer(m_fecha->text());
    if (!m_logic.aceptar(d.value_or(expr::Date{}), d && !d->isEmpty())) {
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
            const auto d = leer(m_fecha->text());
            if (!m_logic.salirDeFecha(d.value_or(expr::Date{}), d && !d->isEmpty())) return true;
            m_aceptar->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

}  // namespace payments::ui
