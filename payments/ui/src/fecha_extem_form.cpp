/*
 * Asks for one date in a small modal dialog and closes once the logic accepts it. The text is
 * parsed by fecha() and passed on as a date plus an error, first when a key leaves the box and
 * again in aceptar().
 */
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

// m_anio is the year handed to the date parser; it falls back to 2000 when the session has no
// current date.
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
    // The mask takes digits only and keeps the slashes in the text, so even an untouched box gives
    // the parser its two separators.
    m_fecha->setInputMask(QStringLiteral("99/99/9999"));
    m_fecha->installEventFilter(this);
    m_fecha->setFixedWidth(m_fecha->fontMetrics().horizontalAdvance(QStringLiteral("00/00/00000")) +
                           16);
    fila->addWidget(m_fecha);
    fila->addStretch();
    root->addLayout(fila);
    // Enter in the date box checks it and moves here; Enter again accepts.
    auto* pie = new QHBoxLayout;
    m_aceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    m_aceptar->setDefault(true);
    pie->addStretch();
    pie->addWidget(m_aceptar);
    root->addLayout(pie);
    connect(m_aceptar, &QPushButton::clicked, this, [this] { aceptar(); });
    m_fecha->setFocus();
}

core::ui::Parsed FechaExtemForm::fecha() const {
    return core::ui::parseDate(fromQ(m_fecha->text()), m_anio);
}

namespace {
// Turns a missing value or one of another type into the empty date; the reason travels separately
// in p.error.
expr::Date fechaDe(const core::ui::Parsed& p) {
    return p.value && p.value->isDate() ? p.value->date() : expr::Date{};
}
}  // namespace

// Checks the date again because a mouse click on the button does not pass through the key check of
// the box. After a refusal the dialog stays open with the text selected.
void FechaExtemForm::aceptar() {
    const core::ui::Parsed p = fecha();
    if (!m_logic.aceptar(fechaDe(p), p.error)) {
        m_fecha->setFocus();
        m_fecha->selectAll();
        return;
    }
    accept();
}

bool FechaExtemForm::eventFilter(QObject* o, QEvent* e) {
    if (o == m_fecha && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool sale = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ||
                          k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
        // Both outcomes consume the key. Otherwise a refused date would still let Tab move on, and
        // Enter could also press the default button in the same stroke.
        if (sale) {
            const core::ui::Parsed p = fecha();
            if (!m_logic.salirDeFecha(fechaDe(p), p.error)) {
                m_fecha->selectAll();  // typing replaces the refused text
                return true;
            }
            m_aceptar->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

}  // namespace payments::ui
