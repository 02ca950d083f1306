/*
 * Shows the modal dialog for billing a whole range of establishments, asking for a year, a process
 * date and a first and last code. Year and date are checked on Enter or Tab in eventFilter(),
 * while aceptar() hands over the range and starts the run in m_logic. Both code boxes share one
 * lookup receiver, and m_elfoco remembers which of them is to get the chosen code.
 */
#include "billing/ui/facturacion_general_form.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "core/lookups/establishment_lookup.h"
#include "core/settings.h"
#include "core/shell.h"
#include "core/text.h"
#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"
#include "kelf4_box.h"
#include "lookup_forms.h"

namespace billing::ui {

namespace lk = core::lookups;
namespace tg = textos_facturacion_general;
using core::ui::fromQ;
using core::ui::toQ;

// The establishment lookup writes through the selector "FACTURACION" into
// the code box that last had the focus.
struct FacturacionGeneralForm::Receiver : lk::EstablishmentReceiver {
    FacturacionGeneralForm& form;
    explicit Receiver(FacturacionGeneralForm& f) : form(f) {}
    std::string callerCode() const override {
        // With no box remembered there is no code to offer, so an empty text is returned.
        return form.m_elfoco ? form.m_elfoco->logic().text() : std::string();
    }
    void receive(const lk::Establecimiento& e) override {
        if (!form.m_elfoco) return;
        form.m_elfoco->logic().setText(core::text::trimmed(e.matricula));
        form.m_elfoco->syncFromLogic();
    }
};

// The window flags leave only a title and no close button, so the way out is a button or Esc. The
// two Kelf4 objects are made before the boxes that work on them.
FacturacionGeneralForm::FacturacionGeneralForm(core::Context& ctx, lk::Targets& targets,
                                               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint),
      m_ctx(ctx),
      m_targets(targets),
      m_logic(ctx.session, ctx.dialogs) {
    setObjectName(QStringLiteral("frmfacgral"));
    setWindowTitle(toQ(tg::kCaption));
    setModal(true);
    const auto carpeta = ctx.session.dataFolder();
    m_logicDesde = std::make_unique<lk::Kelf4>(ctx.session, ctx.dialogs, *this, carpeta);
    m_logicHasta = std::make_unique<lk::Kelf4>(ctx.session, ctx.dialogs, *this, carpeta);
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("Liquidar Año:"), this), 0, 0);
    m_anio = new QLineEdit(this);
    m_anio->setInputMask(QStringLiteral("9999"));
    m_anio->installEventFilter(this);
    g->addWidget(m_anio, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Fecha de Proceso"), this), 1, 0);
    m_fecha = new QLineEdit(toQ(ctx.session.workingDate().dmy()), this);
    m_fecha->setInputMask(QStringLiteral("99/99/9999"));
    m_fecha->installEventFilter(this);
    g->addWidget(m_fecha, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Código Desde:"), this), 2, 0);
    m_desde = new core::ui::Kelf4Box(
        *m_logicDesde, [this] { openLookup(); }, this);
    m_desde->setObjectName(QStringLiteral("KELF41"));
    m_desde->installEventFilter(this);
    g->addWidget(m_desde, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("Código Hasta:"), this), 3, 0);
    m_hasta = new core::ui::Kelf4Box(
        *m_logicHasta, [this] { openLookup(); }, this);
    m_hasta->setObjectName(QStringLiteral("KELF42"));
    m_hasta->installEventFilter(this);
    g->addWidget(m_hasta, 3, 1);
    m_aceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    // Keeps Enter in a box from pressing a button and so starting or cancelling the run.
    m_aceptar->setAutoDefault(false);
    cancelar->setAutoDefault(false);
    g->addWidget(m_aceptar, 4, 0);
    g->addWidget(cancelar, 4, 1);
    connect(m_aceptar, &QPushButton::clicked, this, &FacturacionGeneralForm::aceptar);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    m_receiver = std::make_unique<Receiver>(*this);
    m_targets.bindReceiver(lk::f4de::kFacturacion, m_receiver.get());
    // A default target, so that a lookup has somewhere to write before either code box has had the
    // focus.
    m_elfoco = m_desde;
    // The toolbars wait while the screen is open.
    if (ctx.shell) ctx.shell->setToolbarsEnabled(false);
    m_anio->setFocus();
}

// Undoes what the constructor did: the receiver is unbound before the member is destroyed, and the
// toolbars work again however the dialog ended.
FacturacionGeneralForm::~FacturacionGeneralForm() {
    m_targets.bindReceiver(lk::f4de::kFacturacion, nullptr);
    if (m_ctx.shell) m_ctx.shell->setToolbarsEnabled(true);
}

void FacturacionGeneralForm::openLookup() {
    // Names the same selector the constructor bound, so the choice comes back to this dialog's
    // receiver.
    m_ctx.session.set(lk::var::kF4de, std::string(lk::f4de::kFacturacion));
    core::ui::EstablishmentLookupForm w(m_ctx.session, m_targets, m_ctx.session.dataFolder(), this);
    if (!w.status().isOk()) return;
    w.exec();
}

void FacturacionGeneralForm::aceptar() {
    // Checked again here because a click on "Aceptar" can come without Enter or Tab in the year
    // box. A refused year keeps the dialog open.
    if (!m_logic.fijarAnio(fromQ(m_anio->text()))) {
        m_anio->setFocus();
        return;
    }
    // The codes are read from the logic objects, not from the text of the boxes.
    m_logic.fijarRango(m_logicDesde->text(), m_logicHasta->text());
    (void)m_logic.aceptar();
    accept();
}

bool FacturacionGeneralForm::eventFilter(QObject* o, QEvent* e) {
    // Only the two code boxes are recorded, so m_elfoco still points to the right one while the
    // lookup window has the focus. The event isn't used up.
    if (e->type() == QEvent::FocusIn && (o == m_desde || o == m_hasta))
        m_elfoco = static_cast<core::ui::Kelf4Box*>(o);
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if ((o == m_anio) && (enter || k->key() == Qt::Key_Tab)) {
            // A refused year gets the focus back through the event loop, after this key has been
            // dealt with.
            if (m_logic.fijarAnio(fromQ(m_anio->text())))
                focusNextChild();
            else
                QTimer::singleShot(0, m_anio, [this] { m_anio->setFocus(); });
            return true;
        }
        if (o == m_fecha && (enter || k->key() == Qt::Key_Tab)) {
            auto p =
                core::ui::parseDate(fromQ(m_fecha->text()), m_ctx.session.workingDate().year());
            // The key is used up without moving on, so the cursor stays on the wrong date.
            if (!p.value || !p.value->isDate() || p.value->date().isEmpty()) {
                m_ctx.dialogs.stop(tg::kFechaIncorrecta);
                return true;
            }
            m_logic.fijarFechaProceso(p.value->date());
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

}  // namespace billing::ui
