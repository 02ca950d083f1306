/*
 * Shows a modal dialog that edits an OpcionesImpresion owned by the caller and held here by
 * reference. The constructor fills the widgets from it, and a click on a radio button goes to it
 * at once, while the texts and years are copied back only in aceptar(). Aceptar, Cancelar, Esc and
 * the close box each tell the logic how the dialog ended before it goes away.
 */
#include "payments/ui/opciones_form.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/ui/qt_text.h"

namespace payments::ui {

using core::ui::fromQ;
using core::ui::toQ;
namespace t = textos_impresion;

OpcionesForm::OpcionesForm(OpcionesImpresion& logic, QWidget* parent)
    : QDialog(parent), m_logic(logic) {
    setObjectName(QStringLiteral("FrmOpciones"));
    setWindowTitle(toQ(t::kCaption));
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* root = new QVBoxLayout(this);

    auto* grupo = new QGroupBox(toQ(t::kOpciones), this);
    auto* lg = new QGridLayout(grupo);
    auto* botones = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        m_opciones[i] = new QRadioButton(toQ(t::kOpcion[i]), grupo);
        // Button ids run from 1 to 5 as the logic's options do, while the array starts at 0: the
        // third button has i = 2 and reaches elegir() as 3.
        botones->addButton(m_opciones[i], i + 1);
        lg->addWidget(m_opciones[i], i, 0, 1, 4);
    }
    m_desde = new QSpinBox(grupo);
    m_hasta = new QSpinBox(grupo);
    // The range must be set before the values, because a spin box starts at 0 to 99 and would
    // clamp a year such as 2020 to 99.
    for (QSpinBox* s : {m_desde, m_hasta}) s->setRange(logic.kAnioMinimo, logic.kAnioMaximo);
    m_desde->setValue(logic.desde());
    m_hasta->setValue(logic.hasta());
    lg->addWidget(new QLabel(toQ(t::kDesde), grupo), 5, 0);
    lg->addWidget(m_desde, 5, 1);
    lg->addWidget(new QLabel(toQ(t::kHasta), grupo), 5, 2);
    lg->addWidget(m_hasta, 5, 3);
    root->addWidget(grupo);

    auto* campos = new QGridLayout;
    campos->addWidget(new QLabel(toQ(t::kNombreReporte), this), 0, 0);
    m_nombre = new QLineEdit(toQ(logic.nombre), this);
    m_nombre->setObjectName(QStringLiteral("NombreReporte"));
    campos->addWidget(m_nombre, 0, 1);
    campos->addWidget(new QLabel(toQ(t::kObservacion), this), 1, 0);
    m_observacion = new QLineEdit(toQ(logic.observacion), this);
    m_observacion->setObjectName(QStringLiteral("Observacion"));
    m_observacion->setMaxLength(100);
    campos->addWidget(m_observacion, 1, 1);
    root->addLayout(campos);

    auto* pie = new QHBoxLayout;
    auto* botonAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    botonAceptar->setDefault(true);
    cancelar->setAutoDefault(false);
    pie->addStretch();
    pie->addWidget(botonAceptar);
    pie->addWidget(cancelar);
    root->addLayout(pie);

    auto habilitar = [this] {
        const bool intervalo = m_logic.intervaloHabilitado();
        m_desde->setEnabled(intervalo);
        m_hasta->setEnabled(intervalo);
    };
    // setChecked() does not emit idClicked, so the preset never reaches elegir(); the year boxes
    // therefore need the explicit habilitar() call.
    m_opciones[logic.opcion() - 1]->setChecked(true);
    habilitar();
    connect(botones, &QButtonGroup::idClicked, this, [this, habilitar](int id) {
        m_logic.elegir(id);
        habilitar();
    });
    connect(botonAceptar, &QPushButton::clicked, this, [this] { aceptar(); });
    connect(cancelar, &QPushButton::clicked, this, [this] {
        m_logic.cancelar();
        done(QDialog::Rejected);
    });
    m_opciones[logic.opcion() - 1]->setFocus();
}

// Everything is copied before the logic judges it, so after a refusal the logic already holds the
// typed values while the dialog stays open.
void OpcionesForm::aceptar() {
    m_logic.nombre = fromQ(m_nombre->text());
    m_logic.observacion = fromQ(m_observacion->text());
    m_logic.setDesde(m_desde->value());
    m_logic.setHasta(m_hasta->value());
    if (puedeCerrar(m_logic.aceptar(), m_nombre, m_desde)) done(QDialog::Accepted);
}

// A refused field gets the focus with its content selected, so typing replaces it.
bool puedeCerrar(OpcionesImpresion::Campo campo, QLineEdit* nombre, QSpinBox* desde) {
    switch (campo) {
        case OpcionesImpresion::Campo::Ninguno:
            return true;
        case OpcionesImpresion::Campo::Nombre:
            nombre->setFocus();
            nombre->selectAll();
            break;
        case OpcionesImpresion::Campo::Desde:
            desde->setFocus();
            desde->selectAll();
            break;
    }
    return false;
}

void OpcionesForm::reject() {
    // Esc is "Cancelar"; the close box keeps the filter as preset.
    if (!m_logic.cerrado()) {
        if (m_porVentana)
            m_logic.cerrarVentana();
        else
            m_logic.cancelar();
    }
    QDialog::reject();
}

// For a visible dialog QDialog::closeEvent() calls reject(), which reads this flag to tell the
// close box from Esc. It must be reset afterwards, or a later Esc would count as the close box.
void OpcionesForm::closeEvent(QCloseEvent* e) {
    m_porVentana = true;
    QDialog::closeEvent(e);
    m_porVentana = false;
}

}  // namespace payments::ui
