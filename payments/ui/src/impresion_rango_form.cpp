/*
 * Collects the options of a printed report: one of four kinds, a range of years, a report name,
 * two account codes and a number. The widgets start from m_logic and are copied back in aceptar(),
 * which closes the dialog only if the logic's answer allows it. F4 in an account box opens the
 * establishment lookup, whose choice returns through a receiver that writes to the box named by a
 * session variable.
 */
#include "payments/ui/impresion_rango_form.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

#include "core/engine_messages.h"
#include "core/lookups/targets.h"
#include "core/settings.h"
#include "core/ui/qt_text.h"
#include "lookup_forms.h"
#include "payments/ui/opciones_form.h"

namespace payments::ui {

using core::ui::fromQ;
using core::ui::toQ;
namespace t = textos_impresion_rango;
namespace lk = core::lookups;

namespace {

// A box of an account code: five characters, letters turned to upper case
// as typed, bound for the lookup as `nombre`.
QLineEdit* cajaCuenta(QWidget* parent, const char* nombre) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(nombre));
    box->setMaxLength(5);
    QObject::connect(box, &QLineEdit::textEdited, box, [box](const QString& texto) {
        // setText() puts the cursor at the end, so its place is saved and restored to allow typing
        // in the middle of a code. It does not emit textEdited, hence this handler does not call
        // itself.
        const int at = box->cursorPosition();
        box->setText(texto.toUpper());
        box->setCursorPosition(at);
    });
    return box;
}

// Wraps a box as a readable and writable slot for the lookup. A value that is not text empties the
// box. The slot keeps a bare pointer, so it must not be used after the box is gone.
std::unique_ptr<lk::FunctionSlot> slotDe(QLineEdit* box) {
    return std::make_unique<lk::FunctionSlot>(
        [box] { return expr::Value(fromQ(box->text())); },
        [box](const expr::Value& v) { box->setText(toQ(v.isText() ? v.text() : "")); });
}

}  // namespace

ImpresionRangoForm::ImpresionRangoForm(core::Context& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_logic(ctx) {
    setObjectName(QStringLiteral("pagosopciones2"));
    setWindowTitle(toQ(textos_impresion::kCaption));
    setModal(false);
    // Closing just hides the dialog; the object and its contents remain until the owner destroys
    // it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* root = new QVBoxLayout(this);
    auto* grupo = new QGroupBox(toQ(textos_impresion::kOpciones), this);
    auto* lg = new QVBoxLayout(grupo);
    for (int i = 0; i < 4; ++i) {
        m_opciones[i] = new QRadioButton(toQ(t::kOpcion[i]), grupo);
        lg->addWidget(m_opciones[i]);
    }
    auto* anios = new QHBoxLayout;
    auto spin = [grupo](int valor, const char* nombre) {
        auto* s = new QSpinBox(grupo);
        s->setObjectName(QString::fromLatin1(nombre));
        // The range goes before the value: a new QSpinBox allows 0 to 99, and a year such as 2015
        // set first would be cut to 99.
        s->setRange(OpcionesImpresion::kAnioMinimo, OpcionesImpresion::kAnioMaximo);
        s->setValue(valor);
        return s;
    };
    m_desde = spin(m_logic.desde(), "Desde");
    m_hasta = spin(m_logic.hasta(), "Hasta");
    anios->addWidget(new QLabel(toQ(textos_impresion::kDesde), grupo));
    anios->addWidget(m_desde);
    anios->addWidget(new QLabel(toQ(textos_impresion::kHasta), grupo));
    anios->addWidget(m_hasta);
    anios->addStretch();
    lg->addLayout(anios);
    root->addWidget(grupo);

    auto* cajas = new QFormLayout;
    m_reporte = new QLineEdit(toQ(m_logic.nombre), this);
    m_reporte->setObjectName(QStringLiteral("Reporte"));
    m_reporte->setMaxLength(16);
    m_cuentaDesde = cajaCuenta(this, "TEXT1");
    m_cuentaHasta = cajaCuenta(this, "TEXT2");
    m_consecutivo = new QSpinBox(this);
    m_consecutivo->setObjectName(QStringLiteral("Consecutivo"));
    m_consecutivo->setRange(0, INT_MAX);
    m_consecutivo->setValue(m_logic.consecutivo);
    cajas->addRow(toQ(t::kReporte), m_reporte);
    cajas->addRow(toQ(t::kCuentaDesde), m_cuentaDesde);
    cajas->addRow(toQ(t::kCuentaHasta), m_cuentaHasta);
    cajas->addRow(toQ(t::kConsecutivo), m_consecutivo);
    root->addLayout(cajas);
    auto* botones = new QHBoxLayout;
    m_aceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    auto* cancelarBtn = new QPushButton(QStringLiteral("Cancelar"), this);
    m_aceptar->setDefault(true);
    botones->addStretch();
    botones->addWidget(m_aceptar);
    botones->addWidget(cancelarBtn);
    root->addLayout(botones);

    // The logic counts options from 1 and the array from 0, so the third button selects option 3.
    // A change of choice emits toggled for the button going off and for the one going on, so this
    // can run twice; the second run gives the same result.
    auto elegido = [this] {
        for (int i = 0; i < 4; ++i)
            if (m_opciones[i]->isChecked()) m_logic.elegir(i + 1);
        m_desde->setEnabled(m_logic.intervaloHabilitado());
        m_hasta->setEnabled(m_logic.intervaloHabilitado());
    };
    for (QRadioButton* b : m_opciones) connect(b, &QRadioButton::toggled, this, elegido);
    m_opciones[m_logic.opcion() - 1]->setChecked(true);
    // Called directly as well, so the year boxes get their enabled state without depending on a
    // signal from setChecked().
    elegido();
    connect(m_aceptar, &QPushButton::clicked, this, [this] { aceptar(); });
    connect(cancelarBtn, &QPushButton::clicked, this, [this] { reject(); });

    // The lookup hands its choice to the box FOCO names while this is open.
    m_cuentaDesde->installEventFilter(this);
    m_cuentaHasta->installEventFilter(this);
    m_slotDesde = slotDe(m_cuentaDesde);
    m_slotHasta = slotDe(m_cuentaHasta);
    // The receiver is given references to both slots, so they are created first.
    m_receptor = std::make_unique<lk::RangeBoxesReceiver>(ctx.session, core::settings::kFoco,
                                                          *m_slotDesde, *m_slotHasta);
    if (ctx.targets) ctx.targets->bindReceiver(lk::f4de::kNumpredio, m_receptor.get());
    m_opciones[m_logic.opcion() - 1]->setFocus();
}

// The targets must drop the receiver before it is destroyed with this form.
ImpresionRangoForm::~ImpresionRangoForm() {
    if (m_ctx.targets) m_ctx.targets->bindReceiver(lk::f4de::kNumpredio, nullptr);
}

// foco is 1 for the first account box and 2 for the second. Both session variables are set before
// the lookup opens, because they decide where its choice lands. Focus moves on afterwards whether
// or not something was chosen.
void ImpresionRangoForm::buscarCuenta(int foco) {
    if (!m_ctx.targets) return;
    m_ctx.session.set(core::settings::kF4de, std::string(lk::f4de::kNumpredio));
    m_ctx.session.set(core::settings::kFoco, foco);
    core::ui::EstablishmentLookupForm lookup(m_ctx.session, *m_ctx.targets,
                                             m_ctx.session.dataFolder(), this);
    if (!lookup.status().isOk()) {
        m_ctx.dialogs.stop(core::tableError("ICMAE", lookup.status()));
        return;
    }
    lookup.exec();
    // The next box, its text selected so that typing replaces it.
    if (foco == 1) {
        m_cuentaHasta->setFocus();
        m_cuentaHasta->selectAll();
    } else {
        m_consecutivo->setFocus();
        m_consecutivo->selectAll();
    }
}

bool ImpresionRangoForm::eventFilter(QObject* o, QEvent* e) {
    if ((o == m_cuentaDesde || o == m_cuentaHasta) && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_F4) {
        buscarCuenta(o == m_cuentaDesde ? 1 : 2);
        return true;
    }
    return QDialog::eventFilter(o, e);
}

// Copies what the boxes hold into the logic before asking it to accept. If puedeCerrar() says no,
// the dialog stays open with the entries intact.
void ImpresionRangoForm::aceptar() {
    m_logic.nombre = fromQ(m_reporte->text());
    m_logic.cuentaDesde = fromQ(m_cuentaDesde->text());
    m_logic.cuentaHasta = fromQ(m_cuentaHasta->text());
    m_logic.consecutivo = m_consecutivo->value();
    m_logic.setDesde(m_desde->value());
    m_logic.setHasta(m_hasta->value());
    if (puedeCerrar(m_logic.aceptar(), m_reporte, m_desde)) QDialog::accept();
}

// Reached by the cancel button and by Esc. The report name is kept even on cancelling, the other
// boxes are not copied.
void ImpresionRangoForm::reject() {
    m_logic.nombre = fromQ(m_reporte->text());
    m_logic.cerrar();
    QDialog::reject();
}

// For a visible dialog QDialog::closeEvent() calls reject(), which is overridden above, so
// cerrar() is called twice when the window is closed and has to bear that.
void ImpresionRangoForm::closeEvent(QCloseEvent* e) {
    m_logic.cerrar();
    QDialog::closeEvent(e);
}

}  // namespace payments::ui
