/*
 * Shows a modal dialog for one establishment code and hands that code to the print logic when
 * Imprimir is clicked. The text is read from m_kelf4, which m_box is built on; the lookup screen
 * writes back through Receiver, bound in the shared Targets under kFichasliq. That binding is made
 * in the constructor and dropped in the destructor. The registered handler opens the logic first
 * and builds the form only when that succeeds.
 */
#include "reports/ui/anticipos_form.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/engine_messages.h"
#include "core/lookups/kelf4.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/ui/qt_text.h"
#include "kelf4_box.h"
#include "lookup_forms.h"

namespace reports::ui {

namespace var = core::settings;

// Leaving the box checks nothing.
class AnticiposForm::Host : public core::lookups::Kelf4Host {
public:
    core::lookups::Kelf4Check check() const override { return core::lookups::Kelf4Check::None; }
};

// The lookup's choice goes into the box and LAMATRICULA, trimmed.
class AnticiposForm::Receiver : public core::lookups::EstablishmentReceiver {
public:
    explicit Receiver(AnticiposForm& f) : m_f(f) {}
    std::string callerCode() const override { return core::text::trimmed(m_f.m_kelf4->text()); }
    void receive(const core::lookups::Establecimiento& e) override {
        // Trimmed once, so the session and the box get the same text.
        const std::string code = core::text::trimmed(e.matricula);
        m_f.m_ctx.session.set(var::kLamatricula, code);
        m_f.m_box->slot().setValue(expr::Value(code));
    }

private:
    AnticiposForm& m_f;
};

// m_kelf4 is built from *m_host, and members are initialised in the order the class declares them,
// so m_host has to stay declared before m_kelf4.
AnticiposForm::AnticiposForm(core::Context& ctx, core::lookups::Targets& targets,
                             ImpresionAnticipos& logic, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      m_ctx(ctx),
      m_targets(targets),
      m_logic(logic),
      m_host(std::make_unique<Host>()),
      m_kelf4(std::make_unique<core::lookups::Kelf4>(ctx.session, ctx.dialogs, *m_host,
                                                     ctx.session.dataFolder())),
      m_receiver(std::make_unique<Receiver>(*this)) {
    setObjectName(core::ui::toQ(anticipos::kPantalla));
    setWindowTitle(core::ui::toQ(anticipos::kCaption));
    setModal(true);
    auto* top = new QVBoxLayout(this);
    auto* fila = new QHBoxLayout;
    fila->addWidget(new QLabel(QStringLiteral("Matricula del Establecimiento :"), this));
    m_box = new core::ui::Kelf4Box(
        *m_kelf4, [this] { openLookup(); }, this);
    m_box->setObjectName(QStringLiteral("KELF41"));
    m_box->setMaxLength(5);
    m_box->installEventFilter(this);
    fila->addWidget(m_box);
    top->addLayout(fila);
    auto* botones = new QHBoxLayout;
    botones->addStretch();
    m_imprimir = new QPushButton(QStringLiteral("&Imprimir"), this);
    auto* salir = new QPushButton(QStringLiteral("Salir"), this);
    // With autoDefault off, Enter in the code box does not press one of the buttons.
    m_imprimir->setAutoDefault(false);
    salir->setAutoDefault(false);
    botones->addWidget(m_imprimir);
    botones->addWidget(salir);
    top->addLayout(botones);
    connect(m_imprimir, &QPushButton::clicked, this, [this] {
        m_logic.matricula = m_kelf4->text();
        m_logic.imprimir([this] { hide(); }, [this] { show(); });
    });
    connect(salir, &QPushButton::clicked, this, &QDialog::reject);
    m_targets.bindReceiver(core::lookups::f4de::kFichasliq, m_receiver.get());
}

AnticiposForm::~AnticiposForm() {
    // Targets was given a plain pointer, so it is cleared here, before m_receiver is destroyed
    // with the other members.
    m_targets.bindReceiver(core::lookups::f4de::kFichasliq, nullptr);
}

void AnticiposForm::openLookup() {
    core::ui::EstablishmentLookupForm lookup(m_ctx.session, m_targets, m_ctx.session.dataFolder(),
                                             this);
    // A failed status ends here with a message naming ICMAE; the lookup is not run and the box is
    // left as it was.
    if (!lookup.status()) {
        m_ctx.dialogs.stop(core::tableError("ICMAE", lookup.status()));
        return;
    }
    lookup.exec();
    m_box->syncFromLogic();
}

bool AnticiposForm::eventFilter(QObject* watched, QEvent* event) {
    // A click in the box names this screen's selector again.
    if (watched == m_box && event->type() == QEvent::MouseButtonPress)
        m_ctx.session.set(var::kF4de, std::string(core::lookups::f4de::kFichasliq));
    // The press is passed on, so the click still places the cursor.
    return QDialog::eventFilter(watched, event);
}

void registerAnticipos(core::Dispatcher& dispatcher) {
    // Fallback for a context without targets; the handler's copy of the shared_ptr keeps it alive
    // after this function returns.
    auto own = std::make_shared<core::lookups::Targets>();
    dispatcher.registerDirect(anticipos::kPantalla, [own](core::Context& ctx) {
        // Declared before the form, which keeps a reference to it, so it is destroyed after the
        // form.
        ImpresionAnticipos logic(ctx);
        if (!logic.abrir()) return;
        AnticiposForm form(ctx, ctx.targets ? *ctx.targets : *own, logic,
                           QApplication::activeWindow());
        form.exec();
    });
}

}  // namespace reports::ui
