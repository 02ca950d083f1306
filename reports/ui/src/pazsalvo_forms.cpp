/*
 * Builds the two paz y salvo windows, one to issue the document and one to set its consecutive
 * number, and opens them non-modally. The functions at the end bring an already open window
 * forward, or else create the logic, let abrir() decide, and move it into a form that deletes
 * itself on closing. In the first window a field binding carries text between the boxes and the
 * logic through Source, and an establishment lookup delivers its choice through Receiver. The
 * second window has no binding: its controls pass their values to the logic directly.
 */
#include "reports/ui/pazsalvo_forms.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/engine_messages.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/ui/buttons.h"
#include "core/ui/qt_text.h"
#include "lookup_forms.h"

namespace reports::ui {

using core::ui::fromQ;
using core::ui::toQ;

namespace {
constexpr std::string_view kCuenta = "CUENTA";
constexpr std::string_view kInforme = "INFORME";
constexpr std::string_view kRecibo = "RECIBO";
constexpr std::string_view kFecha = "FECHA";

// Compares without regard to case by raising both sides to upper case, so field names match
// however the caller spells them.
bool is(std::string_view a, std::string_view b) {
    return core::text::upper(a) == core::text::upper(b);
}

using core::ui::boton;
}  // namespace

// The boxes' values are the logic's texts.
class PazSalvoForm::Source : public core::ui::FieldSource {
public:
    explicit Source(PazSalvo& logic) : m_logic(logic) {}
    const storage::Layout& fields() const override { return m_fields; }
    // A name that matches none of the first three falls through to the receipt date; setValue()
    // uses the same order, so a field added to m_fields needs a branch in both.
    expr::Value value(std::string_view f) const override {
        if (is(f, kCuenta)) return expr::Value(m_logic.cuenta());
        if (is(f, kInforme)) return expr::Value(m_logic.informe());
        if (is(f, kRecibo)) return expr::Value(m_logic.recibo());
        return expr::Value(m_logic.fechaRecibo());
    }
    // A value that is not text is stored as an empty string. The result is true for every input,
    // so a refusal has to come from the logic's own aceptar().
    bool setValue(std::string_view f, expr::Value v) override {
        std::string t = v.isText() ? v.text() : std::string();
        if (is(f, kCuenta))
            m_logic.setCuenta(t);
        else if (is(f, kInforme))
            m_logic.setInforme(std::move(t));
        else if (is(f, kRecibo))
            m_logic.setRecibo(std::move(t));
        else
            m_logic.setFechaRecibo(std::move(t));
        return true;
    }

private:
    PazSalvo& m_logic;
    // Declares the four boxes as character fields of widths 5, 40, 20 and 20. The names must stay
    // those of the constants tested in value() and setValue().
    storage::Layout m_fields = {{std::string(kCuenta), 'C', 5, 0},
                                {std::string(kInforme), 'C', 40, 0},
                                {std::string(kRecibo), 'C', 20, 0},
                                {std::string(kFecha), 'C', 20, 0}};
};

// The establishment lookup's choice goes into "Cuenta" and LAMATRICULA.
class PazSalvoForm::Receiver : public core::lookups::EstablishmentReceiver {
public:
    explicit Receiver(PazSalvoForm& form) : m_form(form) {}
    // Reads the logic, not the box, so the typed text must have been committed first; openLookup()
    // does that before it builds the lookup.
    std::string callerCode() const override {
        return core::text::trimmed(m_form.m_logic->cuenta());
    }
    // The logic is given the code before the binding loads, because the load takes the box texts
    // from the logic through Source. In the reverse order the box would keep showing the old
    // account.
    void receive(const core::lookups::Establecimiento& e) override {
        const std::string code = core::text::trimmed(e.matricula);
        m_form.m_ctx.session.set(core::settings::kLamatricula, code);
        m_form.m_logic->setCuenta(code);
        m_form.m_binding->load(true);
    }

private:
    PazSalvoForm& m_form;
};

// Source is built on *m_logic, so m_logic must be declared before m_source in the class: members
// are initialized in declaration order, not in the order of this list.
PazSalvoForm::PazSalvoForm(core::Context& ctx, core::lookups::Targets& targets,
                           std::unique_ptr<PazSalvo> logic, QWidget* parent)
    : QDialog(parent),
      m_ctx(ctx),
      m_targets(targets),
      m_logic(std::move(logic)),
      m_source(std::make_unique<Source>(*m_logic)) {
    setObjectName(toQ(pazsalvo::kPantalla));
    setWindowTitle(toQ(pazsalvo::kCaption));
    setAttribute(Qt::WA_DeleteOnClose);
    m_binding = new core::ui::FieldBinding(*m_source, ctx.dialogs, this);

    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto row = [&](int r, const char* caption, std::string_view field, bool upper) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), this), r, 0);
        QLineEdit* box = m_binding->line(this, std::string(field), {false, upper});
        box->setObjectName(toQ(field));
        box->setMinimumWidth(240);
        grid->addWidget(box, r, 1);
        return box;
    };
    // Only the account box gets the event filter, since it is the only one from which F4 or Enter
    // opens the lookup.
    row(0, "Cuenta", kCuenta, true)->installEventFilter(this);
    row(1, "Nombre del informe", kInforme, false);
    row(2, "Recibo de Caja", kRecibo, false);
    row(3, "Fecha del Recibo", kFecha, false);
    top->addLayout(grid);

    auto* botones = new QHBoxLayout;
    botones->addStretch();
    m_aceptar = boton(this, "Aceptar");
    botones->addWidget(m_aceptar);
    top->addLayout(botones);
    // A failed commit stops here, before the logic acts. After aceptar() the focus goes to the
    // report name if the logic rejected it, and in other cases to the account, ready for the next
    // one.
    connect(m_aceptar, &QPushButton::clicked, this, [this] {
        if (!m_binding->commit()) return;
        m_logic->aceptar();
        // Back from the preview or the box, the keyboard goes on here.
        activateWindow();
        core::ui::FieldBinding::focusLater(box(m_logic->informeRechazado() ? kInforme : kCuenta));
    });

    // The lookup hands its choice to this screen while it is open.
    m_receiver = std::make_unique<Receiver>(*this);
    m_targets.bindReceiver(core::lookups::f4de::kPaz, m_receiver.get());
    m_binding->load(true);
}

// The targets hold a raw pointer to the receiver. It is withdrawn in the destructor body, which
// runs before m_receiver is destroyed, so no later lookup can reach a dead window.
PazSalvoForm::~PazSalvoForm() {
    m_targets.bindReceiver(core::lookups::f4de::kPaz, nullptr);
}

QLineEdit* PazSalvoForm::box(std::string_view field) const {
    return qobject_cast<QLineEdit*>(m_binding->control(field));
}

void PazSalvoForm::openLookup() {
    namespace var = core::settings;
    // Commits first so that the receiver's callerCode() sees what is in the box now. The session
    // variables that name the caller are also set before the lookup is constructed.
    m_binding->commit();
    m_ctx.session.set(var::kF4de, std::string(core::lookups::f4de::kPaz));
    m_ctx.session.set(var::kNomformulario, std::string(pazsalvo::kInstancia));
    core::ui::EstablishmentLookupForm lookup(m_ctx.session, m_targets, m_ctx.session.dataFolder(),
                                             this);
    if (!lookup.status()) {
        m_ctx.dialogs.stop(core::tableError("ICMAE", lookup.status()));
        return;
    }
    lookup.exec();
    // Refreshes the boxes from the logic whether or not something was chosen; without a choice
    // they show the values committed above.
    m_binding->load(true);
}

// Opens the lookup only while the account is blank, and a box with just spaces counts as blank.
// With "123" typed, Enter goes on to the normal handling. Returning true consumes the key, so the
// Enter that opened the lookup does not also press a dialog button.
bool PazSalvoForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == box(kCuenta)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if ((key == Qt::Key_F4 || enter) && box(kCuenta)->text().trimmed().isEmpty()) {
            openLookup();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// QDialog's accept and reject both end here, which makes it the one place to commit the boxes and
// close the logic. Both happen before the base call, because that call closes the window and so
// triggers its deletion.
void PazSalvoForm::done(int r) {
    m_binding->commit();
    m_logic->cerrar();
    QDialog::done(r);
}

ConsecutivoPazSalvoForm::ConsecutivoPazSalvoForm(core::Context& ctx,
                                                 std::unique_ptr<ConsecutivoPazSalvo> logic,
                                                 QWidget* parent)
    : QDialog(parent), m_logic(std::move(logic)) {
    setObjectName(toQ(pazsalvo::kConsecutivo));
    setWindowTitle(toQ(pazsalvo::kCaptionConsecutivo));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto row = [&](int r, const char* caption, const char* name) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), this), r, 0);
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::fromUtf8(name));
        grid->addWidget(box, r, 1);
        return box;
    };
    m_inicial = row(0, "Consecutivo Inicial", "txtinicial");
    m_inicial->setReadOnly(true);
    m_inicial->setText(toQ(m_logic->inicial()));
    m_valor = row(1, "Valor Paz y Salvo", "txtvalor");
    m_valor->setReadOnly(true);
    m_valor->setAlignment(Qt::AlignRight);
    // The amount is formatted once, with two decimals, when the window is built. The box is
    // read-only and serves as a button through the event filter.
    m_valor->setText(toQ(core::ui::formatNumber(m_logic->valor(), 2, true)));
    m_valor->installEventFilter(this);
    top->addLayout(grid);

    auto* grupo = new QGroupBox(QStringLiteral("Presentación "), this);
    auto* grupoLayout = new QVBoxLayout(grupo);
    m_opciones = new QButtonGroup(this);
    // The ids start at 1 to agree with the logic's opcion(): 1 permits printing and 2 does not. A
    // caption inserted in the middle would shift the meaning of the later ids.
    int n = 1;
    for (const char* caption : {"Permitir Imprimir", "No permitir imprimir"}) {
        auto* b = new QRadioButton(QString::fromUtf8(caption), grupo);
        m_opciones->addButton(b, n++);
        grupoLayout->addWidget(b);
    }
    // opcion() must return 1 or 2 here, because button() gives null for an id that is not in the
    // group.
    m_opciones->button(m_logic->opcion())->setChecked(true);
    // idClicked reports clicks only, so the setChecked() above does not write the option back to
    // the logic.
    connect(m_opciones, &QButtonGroup::idClicked, this, [this](int id) { m_logic->setOpcion(id); });
    top->addWidget(grupo);

    auto* actual = new QGridLayout;
    actual->addWidget(new QLabel(QStringLiteral("Consecutivo Actual"), this), 0, 0);
    m_actual = new QLineEdit(this);
    m_actual->setObjectName(QStringLiteral("txtactual"));
    m_actual->setMaxLength(8);
    m_actual->setText(toQ(m_logic->actual()));
    connect(m_actual, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_logic->setActual(fromQ(t)); });
    actual->addWidget(m_actual, 0, 1);
    top->addLayout(actual);

    const core::ui::Botones b = core::ui::botones(this, top);
    m_aceptar = b.aceptar;
    m_cancelar = b.cancelar;
    connect(m_aceptar, &QPushButton::clicked, this, [this] {
        // Hands over the box's present text once more, so that aceptar() judges exactly what is
        // shown. On refusal the window stays open with the number selected, ready to be typed
        // over.
        m_logic->setActual(fromQ(m_actual->text()));
        if (m_logic->aceptar()) {
            accept();
            return;
        }
        volver(m_actual);
        m_actual->selectAll();
    });
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::reject);
    m_opciones->checkedButton()->setFocus();
    (void)ctx;
}

ConsecutivoPazSalvoForm::~ConsecutivoPazSalvoForm() = default;

void ConsecutivoPazSalvoForm::volver(QWidget* w) {
    // A box over the parameters list hands the focus back to the list: the
    // keyboard goes on here.
    raise();
    activateWindow();
    core::ui::FieldBinding::focusLater(w);
}

// Turns the read-only amount into something to press: a mouse release, Return, Enter or Space runs
// clicValor(). Other keys and events go on to the base class, so Tab still moves the focus.
bool ConsecutivoPazSalvoForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_valor) {
        bool clic = event->type() == QEvent::MouseButtonRelease;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            clic = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
        }
        if (clic) {
            m_logic->clicValor();
            volver(m_valor);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

namespace {
// One window of each screen: opening it again brings the open one forward.
bool traerAbierta(std::string_view name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == toQ(name) && w->isVisible()) {
            w->raise();
            w->activateWindow();
            return true;
        }
    return false;
}
}  // namespace

void abrirPazSalvo(core::Context& ctx, core::lookups::Targets& targets) {
    // Tested before the logic is created, so a second request does not run abrir() again while a
    // window is open.
    if (traerAbierta(pazsalvo::kPantalla)) return;
    auto logic = std::make_unique<PazSalvo>(ctx);
    if (!logic->abrir()) return;
    auto* form = new PazSalvoForm(ctx, targets, std::move(logic), QApplication::activeWindow());
    form->show();
}

void abrirConsecutivoPazSalvo(core::Context& ctx) {
    if (traerAbierta(pazsalvo::kConsecutivo)) return;
    auto logic = std::make_unique<ConsecutivoPazSalvo>(ctx);
    if (!logic->abrir()) return;
    auto* form = new ConsecutivoPazSalvoForm(ctx, std::move(logic), QApplication::activeWindow());
    form->show();
}

}  // namespace reports::ui
