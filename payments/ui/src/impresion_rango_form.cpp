#include "payments/ui/impresion_rango_form.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

#include "core/ui/qt_text.h"

namespace payments::ui {

using core::ui::fromQ;
using core::ui::toQ;
namespace t = textos_impresion_rango;

ImpresionRangoForm::ImpresionRangoForm(core::Context& ctx, QWidget* parent)
    : QDialog(parent), m_logic(ctx) {
    setObjectName(QStringLiteral("pagosopciones2"));
    setWindowTitle(toQ(textos_impresion::kCaption));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(toQ(textos_impresion::kOpciones), this));
    for (int i = 0; i < 4; ++i) {
        m_opciones[i] = new QRadioButton(toQ(t::kOpcion[i]), this);
        root->addWidget(m_opciones[i]);
    }
    auto* anios = new QHBoxLayout;
    auto spin = [this](int valor) {
        auto* s = new QSpinBox(this);
        s->setRange(OpcionesImpresion::kAnioMinimo, OpcionesImpresion::kAnioMaximo);
        s->setValue(valor);
        return s;
    };
    m_desde = spin(m_logic.desde());
    m_hasta = spin(m_logic.hasta());
    anios->addWidget(new QLabel(toQ(textos_impresion::kDesde), this));
    anios->addWidget(m_desde);
    anios->addWidget(new QLabel(toQ(textos_impresion::kHasta), this));
    anios->addWidget(m_hasta);
    root->addLayout(anios);
    auto* cajas = new QFormLayout;
    m_reporte = new QLineEdit(toQ(m_logic.nombre), this);
    m_cuentaDesde = new QLineEdit(this);
    m_cuentaHasta = new QLineEdit(this);
    m_consecutivo = new QSpinBox(this);
    m_consecutivo->setRange(0, INT_MAX);
    m_consecutivo->setValue(m_logic.consecutivo);
    cajas->addRow(toQ(t::kReporte), m_reporte);
    cajas->addRow(toQ(t::kCuentaDesde), m_cuentaDesde);
    cajas->addRow(toQ(t::kCuentaHasta), m_cuentaHasta);
    cajas->addRow(toQ(t::kConsecutivo), m_consecutivo);
    root->addLayout(cajas);
    auto* botones = new QHBoxLayout;
    auto* aceptarBtn = new QPushButton(QStringLiteral("Aceptar"), this);
    auto* cancelarBtn = new QPushButton(QStringLiteral("Cancelar"), this);
    aceptarBtn->setDefault(true);
    botones->addWidget(aceptarBtn);
    botones->addWidget(cancelarBtn);
    root->addLayout(botones);

    auto elegido = [this] {
        for (int i = 0; i < 4; ++i)
            if (m_opciones[i]->isChecked()) m_logic.elegir(i + 1);
        m_desde->setEnabled(m_logic.intervaloHabilitado());
        m_hasta->setEnabled(m_logic.intervaloHabilitado());
    };
    for (QRadioButton* b : m_opciones) connect(b, &QRadioButton::toggled, this, elegido);
    m_opciones[m_logic.opcion() - 1]->setChecked(true);
    elegido();
    connect(aceptarBtn, &QPushButton::clicked, this, [this] { aceptar(); });
    connect(cancelarBtn, &QPushButton::clicked, this, [this] { reject(); });
}

void ImpresionRangoForm::aceptar() {
    m_logic.nombre = fromQ(m_reporte->text());
    m_logic.cuentaDesde = fromQ(m_cuentaDesde->text());
    m_logic.cuentaHasta = fromQ(m_cuentaHasta->text());
    m_logic.consecutivo = m_consecutivo->value();
    m_logic.setDesde(m_desde->value());
    m_logic.setHasta(m_hasta->value());
    if (!m_logic.aceptar()) {
        m_desde->setFocus();
        return;
    }
    QDialog::accept();
}

void ImpresionRangoForm::reject() {
    m_logic.nombre = fromQ(m_reporte->text());
    m_logic.cerrar();
    QDialog::reject();
}

void ImpresionRangoForm::closeEvent(QCloseEvent* e) {
    m_logic.cerrar();
    QDialog::closeEvent(e);
}

}  // namespace payments::ui
