/*
 * Turns the billing dialog into the one for corrections by overriding the hooks the base class
 * calls. The base's load() gets a Correcciones object from abrirLogica(), builds the usual widgets
 * and then has ajustarWidgets() rename labels, lock one box and add two radio buttons. After that,
 * amounts pass through mostrarDeclaracion() and dejarDeclaracion(), and terminaTrasGuardar()
 * decides whether a save ends the dialog.
 */
#include "billing/ui/correcciones_form.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

#include "core/lookups/targets.h"
#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"

namespace billing::ui {

namespace tc = textos_correcciones;
using core::ui::toQ;

CorreccionesForm::CorreccionesForm(core::Context& ctx, core::lookups::Targets& targets,
                                   QWidget* parent)
    : FacturacionForm(ctx, targets, parent) {
    setObjectName(QStringLiteral("frmcorreciones"));
    setWindowTitle(toQ(tc::kCaption));
}

storage::Result<std::unique_ptr<Facturacion>> CorreccionesForm::abrirLogica() {
    auto c = Correcciones::abrir(m_ctx.session, m_ctx.dialogs, m_ctx.runner);
    if (!c) return c.status();
    return std::unique_ptr<Facturacion>(std::move(c).value());
}

std::string_view CorreccionesForm::selector() const {
    return core::lookups::f4de::kCorreciones;
}

void CorreccionesForm::ajustarWidgets() {
    QWidget* p1 = m_pages->widget(0);
    // The declaration boxes take the corrections' captions.
    for (QLabel* l : p1->findChildren<QLabel*>()) {
        // Each label is visited once, so the former "Anticipos" label, now "Retenciones a Favor",
        // isn't renamed a second time.
        if (l->text() == QStringLiteral("Retenciones a Favor"))
            l->setText(toQ(tc::kVlrLiquidado));
        else if (l->text() == QStringLiteral("Anticipos"))
            l->setText(QStringLiteral("Retenciones a Favor"));
    }
    m_retefavor->setReadOnly(true);
    m_retefavor->setFocusPolicy(Qt::NoFocus);

    // The kind is chosen from anywhere on the page with Alt+A or Alt+L (the
    // grid keeps Tab for its cells), or by Tab after the declaration boxes.
    auto* grupo = new QGroupBox(QStringLiteral("Correción"), p1);
    auto* h = new QHBoxLayout(grupo);
    m_auto = new QRadioButton(QStringLiteral("&") + toQ(tc::kAutocorreccion), grupo);
    m_llamado = new QRadioButton(QStringLiteral("&") + toQ(tc::kLlamado), grupo);
    h->addWidget(m_auto);
    h->addWidget(m_llamado);
    h->addStretch();
    connect(m_auto, &QRadioButton::toggled, this, [this](bool on) {
        // Switching kinds fires toggled on both buttons; only the one going on reports, so
        // fijarTipo() runs once per switch.
        if (on) correcciones().fijarTipo(TipoCorreccion::Autocorreccion);
    });
    connect(m_llamado, &QRadioButton::toggled, this, [this](bool on) {
        if (on) correcciones().fijarTipo(TipoCorreccion::Llamado);
    });
    // Page 1 has a QGridLayout, so the cast gives null and the group is added at the grid's next
    // position.
    if (auto* box = qobject_cast<QBoxLayout*>(p1->layout()))
        box->insertWidget(0, grupo);
    else if (p1->layout())
        p1->layout()->addWidget(grupo);
    setTabOrder(m_anticipos, m_auto);
    setTabOrder(m_auto, m_llamado);
    setTabOrder(m_llamado, m_grid);
}

QRadioButton* CorreccionesForm::kindButton(TipoCorreccion tipo) const {
    return tipo == TipoCorreccion::Llamado ? m_llamado : m_auto;
}

void CorreccionesForm::mostrarDeclaracion() {
    m_retefavor->setText(toQ(core::ui::formatNumber(correcciones().vlrLiquidado(), 2, true)));
    // The box now labelled "Retenciones a Favor" is m_anticipos, but it holds retefavor(); it is
    // left alone while the clerk types in it.
    if (!m_anticipos->hasFocus())
        m_anticipos->setText(toQ(core::ui::formatNumber(logic().retefavor(), 2, true)));
}

void CorreccionesForm::dejarDeclaracion(QLineEdit* box, const expr::Decimal& valor) {
    // Only m_anticipos is taken, and as retefavor; m_retefavor just displays vlrLiquidado().
    if (box == m_anticipos) logic().fijarRetefavor(valor);
}

bool CorreccionesForm::terminaTrasGuardar() const {
    return const_cast<CorreccionesForm*>(this)->correcciones().terminada();
}

}  // namespace billing::ui
