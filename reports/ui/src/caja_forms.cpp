/*
 * Builds three non-modal report screens: cash, activity listing and account options. Each one
 * registers its fields in a Campos as getter and setter pairs over its logic object, then lets a
 * FieldBinding create the controls; load fills the boxes from the logic, and commit must succeed
 * before aceptar runs. The options screen also opens the establishment lookup, whose choice comes
 * back through a Receiver that picks the target box from the session's FOCO value. The forms are
 * created with new and delete themselves on close, so the context and targets they refer to must
 * outlive them.
 */
#include "reports/ui/caja_forms.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <functional>
#include <map>

#include "campos.h"
#include "core/engine_messages.h"
#include "core/install_settings.h"
#include "core/lookups/establishment_lookup.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"
#include "lookup_forms.h"

namespace reports::ui {

using core::ui::toQ;
using expr::Value;

// ---- cash --------------------------------------------------------------------

CajaForm::CajaForm(core::Context& ctx, QWidget* parent)
    : QDialog(parent), m_logic(ctx), m_campos(std::make_unique<Campos>()) {
    preparar(this, caja::kPantalla, caja::kCaption);
    // The setters run with whatever Value the binding passes; fechaDe turns anything that is not a
    // date into a default date.
    m_campos->add(
        {"DESDE", 'D', 8, 0}, [this] { return Value(m_logic.desde); },
        [this](const Value& v) { m_logic.desde = fechaDe(v); });
    m_campos->add(
        {"HASTA", 'D', 8, 0}, [this] { return Value(m_logic.hasta); },
        [this](const Value& v) { m_logic.hasta = fechaDe(v); });
    m_binding = enlazar(ctx, *m_campos, this);

    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (const char* f : {"DESDE", "HASTA"}) {
        QLineEdit* box = m_binding->line(this, f);
        box->setObjectName(QString::fromUtf8(f));
        // The first letter picks the row: DESDE goes to row 0, HASTA to row 1.
        fila(grid, f[0] == 'D' ? 0 : 1, this, f, box);
    }
    m_obs = new QPlainTextEdit(this);
    m_obs->setObjectName(QStringLiteral("Observaciones"));
    // Tab leaves the notes box for the next control instead of typing a tab character.
    m_obs->setTabChangesFocus(true);
    fila(grid, 2, this, "Observaciones", m_obs);
    top->addLayout(grid);

    const Botones b = botones(this, top);
    m_aceptar = b.aceptar;
    auto* cancelar = b.cancelar;
    connect(m_aceptar, &QPushButton::clicked, this, [this] {
        // A failed commit stops here, so aceptar does not run and the form stays open for
        // correction.
        if (!m_binding->commit()) return;
        // The notes are not a Campos field, so commit does not carry them; they have to be copied
        // before aceptar runs.
        m_logic.observaciones = core::ui::fromQ(m_obs->toPlainText());
        m_logic.aceptar();
    });
    connect(cancelar, &QPushButton::clicked, this, &QDialog::close);
    m_binding->load(true);
}

CajaForm::~CajaForm() = default;

// Gives null when the field's control is not a QLineEdit, as with an option group.
QLineEdit* CajaForm::box(std::string_view field) const {
    return qobject_cast<QLineEdit*>(m_binding->control(field));
}

// ---- activity listing ----------------------------------------------------------

ListadoForm::ListadoForm(core::Context& ctx, QWidget* parent)
    : QDialog(parent), m_logic(ctx), m_campos(std::make_unique<Campos>()) {
    preparar(this, listado::kPantalla, listado::kCaption);
    m_campos->add(
        {"TIPO", 'N', 1, 0}, [this] { return Value(m_logic.tipo); },
        [this](const Value& v) { m_logic.tipo = enteroDe(v); });
    // The code is trimmed on its way into the logic, so blanks typed around it are dropped.
    m_campos->add(
        {"CODIGO", 'C', 10, 0}, [this] { return Value(m_logic.codigo); },
        [this](const Value& v) { m_logic.codigo = core::text::trimmed(textoDe(v)); });
    m_binding = enlazar(ctx, *m_campos, this);

    auto* top = new QVBoxLayout(this);
    auto* grupo = new QGroupBox(QStringLiteral("Tipo de Actividad"), this);
    auto* gl = new QVBoxLayout(grupo);
    QWidget* frame = nullptr;
    // options hands back the widget holding the radio buttons through frame; it still has to be
    // put in the group's layout.
    m_binding->options(grupo, "TIPO", {"Industrial", "Comercial", "Servicios", "Financiero"},
                       &frame);
    gl->addWidget(frame);
    top->addWidget(grupo);
    auto* grid = new QGridLayout;
    QLineEdit* codigo = m_binding->line(this, "CODIGO");
    codigo->setObjectName(QStringLiteral("CODIGO"));
    fila(grid, 0, this, "Código Actividad", codigo);
    top->addLayout(grid);

    m_aceptar = botones(this, top, false).aceptar;
    connect(m_aceptar, &QPushButton::clicked, this, [this] {
        if (!m_binding->commit()) return;
        m_logic.aceptar();
        // Unlike the cash screen, this one closes once accepted. WA_DeleteOnClose defers the
        // deletion, so closing from inside the button's own handler does not destroy the form
        // under it.
        close();
    });
    m_binding->load(true);
}

ListadoForm::~ListadoForm() = default;

QButtonGroup* ListadoForm::tipo() const {
    return m_binding->group("TIPO");
}
QLineEdit* ListadoForm::codigo() const {
    return qobject_cast<QLineEdit*>(m_binding->control("CODIGO"));
}

// ---- options -------------------------------------------------------------------

// The establishment lookup's choice goes into the account box FOCO names.
class OpcionesForm::Receiver : public core::lookups::EstablishmentReceiver {
public:
    explicit Receiver(OpcionesForm& form) : m_form(form) {}
    // Reads the logic's value rather than the box's text, which is why openLookup commits before
    // it shows the lookup.
    std::string callerCode() const override {
        return core::text::trimmed(m_form.m_campos->value(campo()).text());
    }
    void receive(const core::lookups::Establecimiento& e) override {
        (void)m_form.m_campos->setValue(campo(), Value(core::text::trimmed(e.matricula)));
        // The value went into the logic only; this reload brings it to the screen.
        m_form.mostrar();
    }

private:
    std::string_view campo() const {
        // FOCO 1 means the "from" account, and any other value the "to" account. openLookup writes
        // 1 or 2 to match.
        return m_form.m_ctx.session.integer(core::settings::kFoco) == 1 ? "TEXT3" : "TEXT4";
    }
    OpcionesForm& m_form;
};

// Without install settings the reports folder falls back to "informes". The accessors registered
// below hold references into m_logic, a member, so they stay usable while the form exists.
OpcionesForm::OpcionesForm(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent)
    : QDialog(parent),
      m_ctx(ctx),
      m_targets(targets),
      m_logic(ctx, ctx.install ? ctx.install->statementsFolder : std::string("informes")),
      m_campos(std::make_unique<Campos>()) {
    preparar(this, opciones::kPantalla, opciones::kCaption);
    OpcionesReporte& l = m_logic;
    // Both helpers return a setter bound to the string passed in. The capture refers to the
    // logic's own member, not to a local, so it remains valid after the constructor ends.
    auto texto = [](std::string& s) { return [&s](const Value& v) { s = textoDe(v); }; };
    // Account codes are trimmed and put in upper case as they are stored: " ab12 " becomes "AB12".
    auto cuenta = [](std::string& s) {
        return [&s](const Value& v) { s = core::text::upperTrimmed(textoDe(v)); };
    };
    // The setter goes through elegir, so choosing an option by commit or by click takes the same
    // path through the logic.
    m_campos->add(
        {"OPCION", 'N', 1, 0}, [&l] { return Value(l.opcion()); },
        [&l](const Value& v) { l.elegir(enteroDe(v)); });
    m_campos->add(
        {"DESDE", 'D', 8, 0}, [&l] { return Value(l.desde); },
        [&l](const Value& v) { l.desde = fechaDe(v); });
    // The empty setter makes this field display-only: a commit cannot change the end date held by
    // the logic.
    m_campos->add(
        {"HASTA", 'D', 8, 0}, [&l] { return Value(l.hasta); }, [](const Value&) {});
    m_campos->add(
        {"TEXT3", 'C', 5, 0}, [&l] { return Value(l.cuentaDesde); }, cuenta(l.cuentaDesde));
    m_campos->add(
        {"TEXT4", 'C', 5, 0}, [&l] { return Value(l.cuentaHasta); }, cuenta(l.cuentaHasta));
    m_campos->add(
        {"ENCABEZADO", 'C', 60, 0}, [&l] { return Value(l.encabezado); }, texto(l.encabezado));
    m_campos->add(
        {"EXCEL", 'C', 60, 0}, [&l] { return Value(l.nombreExcel); }, texto(l.nombreExcel));
    m_binding = enlazar(ctx, *m_campos, this);

    auto* top = new QVBoxLayout(this);
    auto* grupo = new QGroupBox(this);
    auto* gl = new QVBoxLayout(grupo);
    QWidget* frame = nullptr;
    m_binding->options(
        grupo, "OPCION",
        {"Saldo de Cartera", "Saldo neto de facturas", "Estado de cuenta", "Relación de cobro"},
        &frame);
    gl->addWidget(frame);
    // The logic takes the option first, because mostrar then asks it whether DESDE may be edited.
    m_binding->onOption = [this](const std::string&, int option) {
        m_logic.elegir(option);
        mostrar();
    };
    top->addWidget(grupo);

    auto* grid = new QGridLayout;
    auto caja = [&](int r, const char* caption, const char* field, bool upper) {
        QLineEdit* box = m_binding->line(this, field, {false, upper});
        box->setObjectName(QString::fromUtf8(field));
        fila(grid, r, this, caption, box);
        return box;
    };
    caja(0, "Desde", "DESDE", false);
    caja(1, "Hasta", "HASTA", false);
    // Only the two account boxes get the event filter, so F4 opens the lookup from these and not
    // from the dates or names.
    caja(2, "Cuenta Desde", "TEXT3", true)->installEventFilter(this);
    caja(3, "Cuenta Hasta", "TEXT4", true)->installEventFilter(this);
    caja(4, "Nombre del Encabezado", "ENCABEZADO", false);
    caja(5, "Nombre a Excel", "EXCEL", false);
    const char* vigencias[] = {"Vigencia Desde:", "Vigencia Hasta:"};
    for (int i = 0; i < 2; ++i) {
        m_vig[i] = new QSpinBox(this);
        m_vig[i]->setObjectName(i == 0 ? QStringLiteral("VIGDESDE") : QStringLiteral("VIGHASTA"));
        // The range has to come before the value: a new QSpinBox stops at 99, so a year such as
        // 2020 set first would be cut to 99.
        m_vig[i]->setRange(1990, 3000);
        m_vig[i]->setValue(i == 0 ? l.vigenciaDesde : l.vigenciaHasta);
        fila(grid, 6 + i, this, vigencias[i], m_vig[i]);
    }
    // Connected after the initial setValue, so filling the boxes does not write back. From then on
    // the years go straight to the logic, outside Campos and commit.
    connect(m_vig[0], qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int v) { m_logic.vigenciaDesde = v; });
    connect(m_vig[1], qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int v) { m_logic.vigenciaHasta = v; });
    top->addLayout(grid);

    const Botones b = botones(this, top);
    m_aceptar = b.aceptar;
    m_cancelar = b.cancelar;
    connect(m_aceptar, &QPushButton::clicked, this, [this] {
        if (!m_binding->commit()) return;
        // The form stays open after accepting, so another report can be run with the same values.
        m_logic.aceptar();
    });
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::close);

    m_receiver = std::make_unique<Receiver>(*this);
    // Only the address is handed over; the form keeps ownership and must unbind it before it goes.
    m_targets.bindReceiver(core::lookups::f4de::kNummatricula, m_receiver.get());
    mostrar();
}

OpcionesForm::~OpcionesForm() {
    // Runs before the members are destroyed, so Targets is not left pointing at a dead receiver.
    m_targets.bindReceiver(core::lookups::f4de::kNummatricula, nullptr);
}

// Redraws the boxes from the logic and then sets what may be edited. HASTA stays disabled whatever
// the option, in keeping with its empty setter. Code that changes the logic directly has to call
// this to show the result.
void OpcionesForm::mostrar() {
    m_binding->load(true);
    box("DESDE")->setEnabled(m_logic.desdeHabilitado());
    box("HASTA")->setEnabled(false);
}

QButtonGroup* OpcionesForm::opcion() const {
    return m_binding->group("OPCION");
}

QLineEdit* OpcionesForm::box(std::string_view field) const {
    return qobject_cast<QLineEdit*>(m_binding->control(field));
}

void OpcionesForm::openLookup(int foco) {
    namespace var = core::settings;
    // Brings typed text into the logic, so that callerCode starts the lookup from what the user
    // sees.
    m_binding->commit();
    // These session values must be set before the lookup runs: F4DE names the key the receiver was
    // bound under, and FOCO tells the receiver which account box to fill.
    m_ctx.session.set(var::kF4de, std::string(core::lookups::f4de::kNummatricula));
    m_ctx.session.set(var::kOpciones, true);
    m_ctx.session.set(var::kFoco, foco);
    core::ui::EstablishmentLookupForm lookup(m_ctx.session, m_targets, m_ctx.session.dataFolder(),
                                             this);
    if (!lookup.status()) {
        m_ctx.dialogs.stop(core::tableError("ICMAE", lookup.status()));
        return;
    }
    lookup.exec();
    // Runs after the lookup closes, whether or not a choice was made.
    mostrar();
}

bool OpcionesForm::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested first, since the cast to QKeyEvent holds only for key events.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F4) {
        openLookup(watched == box("TEXT3") ? 1 : 2);
        // Returning true consumes the key, so the box does not handle F4 as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Accepting, rejecting and Esc end here, so the logic is closed on those paths too.
void OpcionesForm::done(int result) {
    m_logic.cerrar();
    QDialog::done(result);
}

void OpcionesForm::closeEvent(QCloseEvent* event) {
    // QDialog::closeEvent rejects a visible dialog, which leads to done; cerrar is then called a
    // second time for the same close and has to tolerate that.
    m_logic.cerrar();
    QDialog::closeEvent(event);
}

// ---- openers -------------------------------------------------------------------

CajaForm* abrirCaja(core::Context& ctx, QWidget* parent) {
    // The form deletes itself when closed, so a caller must not use the returned pointer after
    // that.
    auto* f = new CajaForm(ctx, parent);
    f->show();
    f->activateWindow();
    return f;
}

ListadoForm* abrirListado(core::Context& ctx, QWidget* parent) {
    auto* f = new ListadoForm(ctx, parent);
    f->show();
    f->activateWindow();
    return f;
}

// targets must outlive the form, whose destructor still calls it to unbind the receiver.
OpcionesForm* abrirOpciones(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent) {
    auto* f = new OpcionesForm(ctx, targets, parent);
    f->show();
    f->activateWindow();
    return f;
}

void registerCaja(core::Dispatcher& dispatcher) {
    // Used when the context brings no targets. The handler holds a share of it because the options
    // form stays open after the handler has returned.
    auto own = std::make_shared<core::lookups::Targets>();
    dispatcher.registerDirect(
        caja::kPantalla, [](core::Context& ctx) { abrirCaja(ctx, QApplication::activeWindow()); });
    dispatcher.registerDirect(listado::kPantalla, [](core::Context& ctx) {
        abrirListado(ctx, QApplication::activeWindow());
    });
    dispatcher.registerDirect(opciones::kPantalla, [own](core::Context& ctx) {
        abrirOpciones(ctx, ctx.targets ? *ctx.targets : *own, QApplication::activeWindow());
    });
}

}  // namespace reports::ui
