/*
 * Provides two modal report dialogs: a range screen for years and accounts, and a screen for age
 * bands in years. The range screen reads and writes its logic through a FieldSource, and a Setup
 * value gives it its caption, lookup key and session variable, so one class serves more than one
 * report. Its account boxes open the establishment lookup on F4, and the choice returns through
 * Receiver. The band screen has no binding: text changes go directly to the logic, which supplies
 * the start of the next band.
 */
#include "reports/ui/forms.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/engine_messages.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/ui/qt_text.h"
#include "lookup_forms.h"

namespace reports::ui {

using core::ui::toQ;

namespace {
constexpr std::string_view kAnioDesde = "ANODESDE";
constexpr std::string_view kAnioHasta = "ANOHASTA";
constexpr std::string_view kCuentaDesde = "CTADESDE";
constexpr std::string_view kCuentaHasta = "CTAHASTA";
constexpr std::string_view kTipo = "TIPO";

// Field names are compared without regard to case.
bool is(std::string_view a, std::string_view b) {
    return core::text::upper(a) == core::text::upper(b);
}
}  // namespace

// The boxes' values are the logic's range and report kind.
class RangoForm::Source : public core::ui::FieldSource {
public:
    explicit Source(PantallaRango& logic) : m_logic(logic) {}
    const storage::Layout& fields() const override { return m_fields; }
    expr::Value value(std::string_view f) const override {
        // rango() gives a reference to the logic's own range, so no copy is kept here that could
        // fall behind.
        Rango& r = m_logic.rango();
        if (is(f, kAnioDesde)) return expr::Value(r.anioDesde);
        if (is(f, kAnioHasta)) return expr::Value(r.anioHasta);
        if (is(f, kCuentaDesde)) return expr::Value(r.cuentaDesde);
        if (is(f, kCuentaHasta)) return expr::Value(r.cuentaHasta);
        // A name that matches none of the four range fields is taken to be TIPO; setValue follows
        // the same rule. A field added to m_fields needs its own branch in both.
        return expr::Value(m_logic.tipo());
    }
    bool setValue(std::string_view f, expr::Value v) override {
        Rango& r = m_logic.rango();
        // A value of the wrong type is stored as 0 or as empty text; account codes are also
        // trimmed and put in upper case.
        auto number = [&] { return v.isNumber() ? static_cast<int>(v.number().toInt64()) : 0; };
        auto text = [&] { return v.isText() ? core::text::upperTrimmed(v.text()) : std::string(); };
        if (is(f, kAnioDesde))
            r.anioDesde = number();
        else if (is(f, kAnioHasta))
            r.anioHasta = number();
        else if (is(f, kCuentaDesde))
            r.cuentaDesde = text();
        else if (is(f, kCuentaHasta))
            r.cuentaHasta = text();
        else
            m_logic.elegirTipo(number());
        return true;
    }

private:
    PantallaRango& m_logic;
    // Name, type, width and decimals of each field: years take 4 digits, account codes 5
    // characters.
    storage::Layout m_fields = {{std::string(kAnioDesde), 'N', 4, 0},
                                {std::string(kAnioHasta), 'N', 4, 0},
                                {std::string(kCuentaDesde), 'C', 5, 0},
                                {std::string(kCuentaHasta), 'C', 5, 0},
                                {std::string(kTipo), 'N', 1, 0}};
};

// The establishment lookup's choice: its code goes into the account box
// that FOCO1 (portfolio) or FOCO2 (census) names, and into LAMATRICULA.
class RangoForm::Receiver : public core::lookups::EstablishmentReceiver {
public:
    explicit Receiver(RangoForm& form) : m_form(form) {}
    std::string callerCode() const override {
        // Taken from the logic, so openLookup has to commit the boxes first.
        return core::text::trimmed(m_form.m_source->value(campo()).text());
    }
    void receive(const core::lookups::Establecimiento& e) override {
        const std::string code = core::text::trimmed(e.matricula);
        m_form.m_ctx.session.set(core::settings::kLamatricula, code);
        (void)m_form.m_source->setValue(campo(), code);
        // setValue changed only the logic, so the boxes are reloaded to show the chosen code.
        m_form.m_binding->load(true);
    }

private:
    std::string_view campo() const {
        // The session variable named by the setup decides: 1 is the "from" account, anything else
        // the "to" account.
        return m_form.m_ctx.session.integer(m_form.m_setup.foco) == 1 ? kCuentaDesde : kCuentaHasta;
    }
    RangoForm& m_form;
};

// ctx, targets and logic are kept as references and must outlive the form.
RangoForm::RangoForm(core::Context& ctx, core::lookups::Targets& targets, PantallaRango& logic,
                     Setup setup, QWidget* parent)
    : QDialog(parent),
      m_ctx(ctx),
      m_targets(targets),
      m_logic(logic),
      m_setup(setup),
      m_source(std::make_unique<Source>(logic)) {
    setObjectName(toQ(setup.instance));
    setWindowTitle(toQ(setup.caption));
    setModal(true);
    m_binding = new core::ui::FieldBinding(*m_source, ctx.dialogs, this);
    m_binding->currentYear = [this] {
        const expr::Date d = m_ctx.session.today();
        // An empty session date falls back to the year 2000.
        return d.isEmpty() ? 2000 : d.year();
    };

    auto* top = new QVBoxLayout(this);
    auto* grupos = new QHBoxLayout;
    auto* tipo = new QGroupBox(QStringLiteral("Tipo de informe"), this);
    auto* tipoLayout = new QVBoxLayout(tipo);
    QWidget* frame = nullptr;
    m_binding->options(tipo, std::string(kTipo), {"Detallado", "Resumido"}, &frame);
    tipoLayout->addWidget(frame);
    // The logic hears of the new type first; the reload then shows the values it holds after the
    // change.
    m_binding->onOption = [this](const std::string&, int option) {
        m_logic.elegirTipo(option);
        m_binding->load(true);
    };
    grupos->addWidget(tipo);
    if (setup.resumidoPor) {
        // Shown with its caption and never enabled: the summary is not built.
        auto* por = new QGroupBox(QStringLiteral("Resumido Por : "), this);
        auto* porLayout = new QVBoxLayout(por);
        for (const char* c :
             {"Actividad", "Actividad + Vigencia", "Conceptos", "Conceptos + Vigencia"})
            porLayout->addWidget(new QRadioButton(QString::fromUtf8(c), por));
        por->setEnabled(false);
        grupos->addWidget(por);
    }
    top->addLayout(grupos);

    auto* grid = new QGridLayout;
    // A caption and its box take two grid columns, so c = 1 puts the caption in column 2 and the
    // box in column 3.
    auto row = [&](int r, int c, const char* caption, std::string_view field, bool upper) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), this), r, c * 2);
        QLineEdit* box = m_binding->line(this, std::string(field), {false, upper});
        box->setObjectName(toQ(field));
        grid->addWidget(box, r, c * 2 + 1);
        return box;
    };
    row(0, 0, "Año Desde :", kAnioDesde, false);
    row(0, 1, "Año Hasta :", kAnioHasta, false);
    // The filter goes on the account boxes alone; eventFilter relies on that when it treats a box
    // other than CTADESDE as CTAHASTA.
    row(1, 0, "Cuenta Desde :", kCuentaDesde, true)->installEventFilter(this);
    row(1, 1, "Cuenta Hasta :", kCuentaHasta, true)->installEventFilter(this);
    top->addLayout(grid);

    auto* botones = new QHBoxLayout;
    botones->addStretch();
    m_aceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    m_cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    // Keeps Enter in a box from pressing a button.
    m_aceptar->setAutoDefault(false);
    m_cancelar->setAutoDefault(false);
    botones->addWidget(m_aceptar);
    botones->addWidget(m_cancelar);
    top->addLayout(botones);
    connect(m_aceptar, &QPushButton::clicked, this, [this] {
        // aceptar runs only on committed values, and the dialog stays open afterwards.
        if (!m_binding->commit()) return;
        m_logic.aceptar();
    });
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::reject);

    // The lookup hands its choice to this screen while it is open.
    m_receiver = std::make_unique<Receiver>(*this);
    m_targets.bindReceiver(setup.f4de, m_receiver.get());

    m_binding->load(true);
}

RangoForm::~RangoForm() {
    // Unbound under the same key as in the constructor, while m_receiver still exists.
    m_targets.bindReceiver(m_setup.f4de, nullptr);
}

// Null when the control is not a line edit, as for TIPO.
QLineEdit* RangoForm::box(std::string_view field) const {
    return qobject_cast<QLineEdit*>(m_binding->control(field));
}

void RangoForm::openLookup(int n) {
    namespace var = core::settings;
    // Moves typed text into the logic, so the lookup starts from the code on screen.
    m_binding->commit();
    // F4DE must equal the key used in bindReceiver, or the choice would not reach this form; n
    // goes into the variable that Receiver reads to pick the box.
    m_ctx.session.set(var::kF4de, std::string(m_setup.f4de));
    m_ctx.session.set(var::kOpciones, true);
    m_ctx.session.set(m_setup.foco, n);
    core::ui::EstablishmentLookupForm lookup(m_ctx.session, m_targets, m_ctx.session.dataFolder(),
                                             this);
    // On a failed status the user gets a message naming ICMAE and the lookup is not shown.
    if (!lookup.status()) {
        m_ctx.dialogs.stop(core::tableError("ICMAE", lookup.status()));
        return;
    }
    lookup.exec();
    // Also covers a lookup closed without a choice.
    m_binding->load(true);
}

bool RangoForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F4) {
        openLookup(watched == box(kCuentaDesde) ? 1 : 2);
        // F4 is consumed here; other events take the usual path.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Boxes 0 and 1 are the first band, 2 and 3 the second, and 4 the third. The indexes used in the
// handlers below depend on this order.
RentasForm::RentasForm(InformeRentas& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
    setObjectName(toQ(rentas::kPantalla));
    setWindowTitle(toQ(rentas::kCaption));
    setModal(true);
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const char* captions[] = {
        "Vigencia Anterior 1  Desde :", "Hasta :", "Vigencia Anterior 2  Desde :", "Hasta :",
        "Vigencia Anterior 3  Mayor de :"};
    const int rows[] = {0, 0, 1, 1, 2};
    const int cols[] = {0, 1, 0, 1, 0};
    for (int n = 0; n < 5; ++n) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("xVig%1").arg(n));
        // The validator lets the user type one digit or leave the box blank; the second place is
        // for a two-digit value set by show.
        box->setMaxLength(2);
        box->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]?")), box));
        box->setFixedWidth(40);
        // Band 2's "Desde" and band 3 follow the "Hasta" before them.
        box->setEnabled(n != 2 && n != 4);
        m_boxes[n] = box;
        // Caption, box and unit take three columns, so box 1, in column group 1, uses grid columns
        // 3, 4 and 5.
        grid->addWidget(new QLabel(QString::fromUtf8(captions[n]), this), rows[n], cols[n] * 3);
        grid->addWidget(box, rows[n], cols[n] * 3 + 1);
        grid->addWidget(new QLabel(QStringLiteral("Años"), this), rows[n], cols[n] * 3 + 2);
    }
    top->addLayout(grid);
    connect(m_boxes[0], &QLineEdit::textChanged, this,
            [this](const QString& t) { m_logic.setVig1Desde(core::ui::fromQ(t)); });
    // The setter comes first because vig2Desde is read back right after it. Box 2 has no handler
    // of its own, so filling it starts no further update.
    connect(m_boxes[1], &QLineEdit::textChanged, this, [this](const QString& t) {
        m_logic.setVig1Hasta(core::ui::fromQ(t));
        show(2, m_logic.vig2Desde());
    });
    // Same pattern one band later: the end of band 2 is stored, then band 3 is shown in box 4.
    connect(m_boxes[3], &QLineEdit::textChanged, this, [this](const QString& t) {
        m_logic.setVig2Hasta(core::ui::fromQ(t));
        show(4, m_logic.vig3());
    });

    auto* botones = new QHBoxLayout;
    botones->addStretch();
    m_aceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    m_aceptar->setAutoDefault(false);
    cancelar->setAutoDefault(false);
    botones->addWidget(m_aceptar);
    botones->addWidget(cancelar);
    top->addLayout(botones);
    connect(m_aceptar, &QPushButton::clicked, this, [this] { m_logic.aceptar(); });
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
}

void RentasForm::show(int n, const std::string& text) {
    // The box still owns the validator as its parent, so detaching it leaks nothing. Typing stays
    // impossible because the boxes filled here are disabled.
    m_boxes[n]->setValidator(nullptr);  // a follower may show 10
    m_boxes[n]->setText(toQ(text));
}

}  // namespace reports::ui
