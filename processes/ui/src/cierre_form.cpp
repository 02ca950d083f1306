/*
 * Shows the year-end closing's settings and starts it. The cut-off date and the two characters
 * live in the logic; Source presents them as two named fields, and the binding moves them between
 * those fields and the boxes. Accepting therefore runs in a fixed order: commit the boxes to the
 * logic, run the closing, then either close the screen or reload the boxes and put the focus where
 * the problem is.
 */
#include "processes/ui/cierre_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "botones.h"
#include "core/text.h"
#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"
#include "processes/mensajes_cierre.h"

namespace processes::ui {

using core::ui::toQ;

namespace {
constexpr std::string_view kCorte = "CORTE";
constexpr std::string_view kDigitos = "DIGITOS";

// Field names are compared without regard to case, so "corte" and "CORTE" name the same field.
bool es(std::string_view a, std::string_view b) {
    return core::text::upper(a) == core::text::upper(b);
}
}  // namespace

// The boxes' values are the logic's cut-off date and two characters.
class CierreForm::Source : public core::ui::FieldSource {
public:
    explicit Source(CierreEjercicio& logica) : m_logica(logica) {}
    const storage::Layout& fields() const override { return m_campos; }
    expr::Value value(std::string_view f) const override {
        if (es(f, kCorte)) return expr::Value(m_logica.corte());
        // Any name other than CORTE is answered with the characters, so a third field would need
        // its own branch here and in setValue().
        return expr::Value(m_logica.digitos());
    }
    bool setValue(std::string_view f, expr::Value v) override {
        if (es(f, kCorte)) {
            // A value of the wrong type is stored as an empty date, or as empty text below, and
            // still reported as set. The logic then sees an empty value, not the previous one.
            m_logica.setCorte(v.isDate() ? v.date() : expr::Date{});
            return true;
        }
        m_logica.setDigitos(v.isText() ? v.text() : std::string());
        return true;
    }

private:
    CierreEjercicio& m_logica;
    // The layout tells the binding what each box holds: a date of width 8 and a text of 2
    // characters.
    storage::Layout m_campos{{std::string(kCorte), 'D', 8, 0}, {std::string(kDigitos), 'C', 2, 0}};
};

CierreForm::CierreForm(core::Context& ctx, QWidget* parent)
    : QDialog(parent), m_logica(ctx), m_source(std::make_unique<Source>(m_logica)) {
    setObjectName(QStringLiteral("frmejercicio"));
    setWindowTitle(toQ(msg::kTituloCierre));
    setModal(false);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    m_binding = new core::ui::FieldBinding(*m_source, ctx.dialogs, this);
    // ctx is captured by reference and must outlive the form. Without a working date the year is
    // fixed at 2007; with one in 2010 it is 2010.
    m_binding->currentYear = [&ctx] {
        const expr::Date d = ctx.session.workingDate();
        return d.isEmpty() ? 2007 : d.year();
    };

    auto* rejilla = new QGridLayout;
    auto* etiqueta = new QLabel(toQ(msg::kTraerSaldos), this);
    m_carpeta = new QLineEdit(toQ(m_logica.carpeta()), this);
    m_carpeta->setObjectName(QStringLiteral("Text1"));
    m_carpeta->setToolTip(toQ(msg::kAyudaTraerSaldos));
    m_carpeta->setReadOnly(true);
    m_carpeta->setMinimumWidth(360);
    etiqueta->setBuddy(m_carpeta);
    rejilla->addWidget(etiqueta, 0, 0);
    rejilla->addWidget(m_carpeta, 0, 1);

    auto* etCorte = new QLabel(toQ(msg::kFechaCorte), this);
    QLineEdit* corte = m_binding->line(this, std::string(kCorte));
    etCorte->setBuddy(corte);
    rejilla->addWidget(etCorte, 1, 0);
    rejilla->addWidget(corte, 1, 1, Qt::AlignLeft);
    auto* etDigitos = new QLabel(toQ(msg::kDigitosCuenta), this);
    QLineEdit* digitos = m_binding->line(this, std::string(kDigitos), {false, true});
    etDigitos->setBuddy(digitos);
    rejilla->addWidget(etDigitos, 2, 0);
    rejilla->addWidget(digitos, 2, 1, Qt::AlignLeft);

    QHBoxLayout* botones = filaAceptarCancelar(this, &m_aceptar, &m_cancelar);
    auto* todo = new QVBoxLayout(this);
    todo->setSizeConstraint(QLayout::SetFixedSize);
    todo->addLayout(rejilla);
    todo->addLayout(botones);

    connect(m_aceptar, &QPushButton::clicked, this, [this] { alAceptar(); });
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::reject);
    // Loading comes after both line() calls, so that the two boxes exist to receive the logic's
    // values.
    m_binding->load(true);
    // Qt builds the tab order as a chain, so each call must start from the widget where the
    // previous one ended.
    setTabOrder(corte, digitos);
    setTabOrder(digitos, m_aceptar);
    setTabOrder(m_aceptar, m_cancelar);
    corte->setFocus();
}

// Defined here because Source is complete only in this file, and the unique_ptr needs the full
// type to delete it.
CierreForm::~CierreForm() = default;

QLineEdit* CierreForm::corte() const {
    // The cast gives null if the binding holds no line edit under that name.
    return qobject_cast<QLineEdit*>(m_binding->control(kCorte));
}

QLineEdit* CierreForm::digitos() const {
    return qobject_cast<QLineEdit*>(m_binding->control(kDigitos));
}

void CierreForm::alAceptar() {
    if (!m_binding->commit()) return;
    // The closing asks questions, and events are handled while they are open; a disabled button
    // keeps a second click from starting it again.
    m_aceptar->setEnabled(false);
    const bool hecho = m_logica.aceptar();
    m_aceptar->setEnabled(true);
    if (hecho) {
        accept();
        return;
    }
    // The boxes are refilled from the logic, whose values may differ from what was typed. The
    // focus then goes to an empty date first, next to invalid characters, and otherwise back to
    // the button.
    m_binding->load(true);
    QWidget* foco = m_aceptar;
    if (m_logica.corte().isEmpty())
        foco = corte();
    else if (!m_logica.digitosValidos())
        foco = digitos();
    core::ui::FieldBinding::focusLater(foco);
}

CierreForm* abrirCierre(core::Context& ctx, QWidget* parent) {
    auto* form = new CierreForm(ctx, parent);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    return form;
}

}  // namespace processes::ui
