/*
 * Qt screens for annulling an invoice number (KEL33) and for reversing vouchers (KEL51), plus the
 * voucher list the second one opens. The forms handle widgets and focus and leave decisions to a
 * logic object, whose answer makes a form close or stay. Both entry functions open the logic first
 * and build a form only when that succeeds. The reversal screen copies its boxes into the logic
 * before using them, while lookups write back into the boxes through receivers bound to the shared
 * targets from the constructor until the destructor.
 */
#include "billing/anula_ui/anula_forms.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/engine_messages.h"
#include "core/lookups/voucher.h"
#include "core/text.h"
#include "core/ui/buttons.h"
#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"
#include "lookup_forms.h"

namespace billing::anula_ui {

using core::ui::fromQ;
using core::ui::toQ;

namespace {

using core::ui::boton;

// The box belongs to `parent`, which deletes it; callers keep a plain pointer and must not free
// it.
QLineEdit* soloLectura(QWidget* parent, const char* name, const std::string& text) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setReadOnly(true);
    box->setText(toQ(text));
    return box;
}

// Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter, so both have to be
// tested.
bool esEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

// ---------------------------------------------------------------------------

AnulacionForm::AnulacionForm(std::unique_ptr<AnulacionFactura> logic, QWidget* parent)
    : QDialog(parent), m_logic(std::move(logic)) {
    setObjectName(toQ(anulacion::kInstancia));
    setWindowTitle(toQ(anulacion::kCaption));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(true);

    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // The texts are read once here, so the logic must have drawn its numbers before the form is
    // constructed.
    m_factura = soloLectura(this, "txtfactura", m_logic->factura());
    m_fecha = soloLectura(this, "txtfecha", m_logic->emision().dmy());
    m_comprobante = soloLectura(this, "txtcomprobante", m_logic->comprobante());
    int r = 0;
    for (auto [caption, box] : {std::pair{anulacion::kEtiquetaFactura, m_factura},
                                std::pair{anulacion::kEtiquetaFecha, m_fecha},
                                std::pair{anulacion::kEtiquetaComprobante, m_comprobante}}) {
        grid->addWidget(new QLabel(toQ(caption), this), r, 0);
        // The row advances only after the box is placed, so a label and its box share a row: the
        // three pairs land on rows 0, 1 and 2.
        grid->addWidget(box, r++, 1);
    }
    top->addLayout(grid);

    const core::ui::Botones b = core::ui::botones(this, top);
    m_aceptar = b.aceptar;
    m_cancelar = b.cancelar;
    // Three endings: a written row accepts the dialog, a refusal or fault with cerrar() set
    // rejects it, and a No to the question leaves it open with the same numbers.
    connect(m_aceptar, &QPushButton::clicked, this, [this] {
        if (m_logic->aceptar())
            accept();
        else if (m_logic->cerrar())
            reject();
    });
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::reject);
    // Enter takes "Aceptar", whose question defaults to No; the read-only
    // boxes are left out of the Tab order.
    for (QLineEdit* box : {m_factura, m_fecha, m_comprobante}) box->setFocusPolicy(Qt::ClickFocus);
    m_aceptar->setDefault(true);
    m_aceptar->setFocus();
}

AnulacionForm::~AnulacionForm() = default;

// Blocks until the screen closes. When abrir() returns false the logic has already dealt with the
// operator, so no form appears. The form takes ownership of the logic, and both end with this
// call.
void abrirAnulacion(core::Context& ctx, QWidget* parent) {
    auto logic =
        std::make_unique<AnulacionFactura>(ctx.session.dataFolder(), ctx.session, ctx.dialogs);
    if (!logic->abrir()) return;
    AnulacionForm form(std::move(logic), parent);
    form.exec();
}

// ---------------------------------------------------------------------------

PesquisaReversosForm::PesquisaReversosForm(core::Session& session, core::lookups::Targets& targets,
                                           const std::filesystem::path& dataFolder, QWidget* parent)
    : QDialog(parent, core::ui::lookupWindowFlags()), m_logic(dataFolder, session, targets) {
    setObjectName(toQ(reversion::kPesquisa));
    setWindowTitle(toQ(reversion::kCaptionPesquisa));
    setModal(true);
    const QStringList headers = {"Tipo", "Comprobante", "Emisión",   "Vigencia",
                                 "Tipo", "Factura",     "Matricula", "Establecimiento"};
    // The model holds no rows: both lambdas read m_logic at each call. Whenever the rows change
    // the model must be reset, as abrir() does, or the grid would keep showing the old count.
    m_model = new core::ui::LookupModel(
        headers, [this] { return static_cast<int>(m_logic.filas().size()); },
        [this](int row, int col) -> QString {
            const FilaReverso& f = m_logic.filas()[static_cast<size_t>(row)];
            // The case numbers follow the order of `headers`, so a column moved in one must be
            // moved in the other. The default case serves column 7, the establishment name.
            switch (col) {
                case 0:
                    return toQ(f.tipo_comp);
                case 1:
                    return toQ(f.comproba);
                case 2:
                    return toQ(f.emision.dmy());
                case 3:
                    // A period of 0 shows as a blank cell instead of "0".
                    return f.prdopago ? QString::number(f.prdopago) : QString();
                case 4:
                    return toQ(f.tipo);
                case 5:
                    return toQ(f.numero);
                case 6:
                    return toQ(f.apu_dir);
                default:
                    return toQ(f.nombre_est);
            }
        },
        this);
    auto* top = new QVBoxLayout(this);
    m_grid = new core::ui::LookupGrid(this);
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->onEnter = [this] { elegir(); };
    top->addWidget(m_grid);
    // Must come after setModel(), which gives the view a new selection model; a connection made
    // earlier would stay on the old one. Losing the current row clears the logic's choice as well.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) {
                m_logic.setActual(i.isValid() ? std::optional<int>(i.row()) : std::nullopt);
            });

    const core::ui::Botones b = core::ui::botones(this, top);
    m_aceptar = b.aceptar;
    m_cancelar = b.cancelar;
    connect(m_aceptar, &QPushButton::clicked, this, [this] { elegir(); });
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::reject);
    resize(760, 320);
}

PesquisaReversosForm::~PesquisaReversosForm() = default;

// Loads the rows and shows them, but does not run the dialog: the caller checks the returned
// status and then calls exec(). The model is reset on failure too, so the grid matches whatever
// the logic holds. If the logic proposes a row, it is selected before the grid takes the focus.
storage::Status PesquisaReversosForm::abrir(std::string_view matricula, ProcesoReverso proceso) {
    storage::Status st = m_logic.abrir(matricula, proceso);
    m_model->reset();
    m_grid->resizeColumnsToContents();
    if (m_logic.actual()) m_grid->selectRow(*m_logic.actual());
    m_grid->setFocus();
    return st;
}

// Shared by Enter in the grid and the accept button. When the logic refuses the choice the list
// stays open.
void PesquisaReversosForm::elegir() {
    if (m_logic.aceptar()) accept();
}

// ---------------------------------------------------------------------------

// The boxes the lookups write into while the screen is open.
class ReversionForm::Receivers : public core::lookups::EstablishmentReceiver,
                                 public core::lookups::VoucherReceiver {
public:
    // The slots capture the form by reference and touch its boxes only when a lookup reads or
    // writes them. A value that is not text empties the box.
    explicit Receivers(ReversionForm& form)
        : m_form(form),
          m_desde([&form] { return expr::Value(fromQ(form.m_desde->text())); },
                  [&form](const expr::Value& v) {
                      form.m_desde->setText(toQ(v.isText() ? v.text() : std::string()));
                  }),
          m_hasta([&form] { return expr::Value(fromQ(form.m_hasta->text())); },
                  [&form](const expr::Value& v) {
                      form.m_hasta->setText(toQ(v.isText() ? v.text() : std::string()));
                  }) {}
    std::string callerCode() const override {
        return core::text::trimmed(fromQ(m_form.m_matricula->text()));
    }
    void receive(const core::lookups::Establecimiento& e) override {
        m_form.m_matricula->setText(toQ(core::text::trimmed(e.matricula)));
    }
    core::lookups::Slot* voucherBox(core::lookups::VoucherBox box) override {
        return box == core::lookups::VoucherBox::Desde ? &m_desde : &m_hasta;
    }

private:
    ReversionForm& m_form;
    // voucherBox() hands out the addresses of these slots, so they must live as long as the
    // receiver stays bound.
    core::lookups::FunctionSlot m_desde, m_hasta;
};

ReversionForm::ReversionForm(core::Context& ctx, core::lookups::Targets& targets,
                             std::unique_ptr<Reversion> logic, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_targets(targets), m_logic(std::move(logic)) {
    setObjectName(toQ(reversion::kInstancia));
    setWindowTitle(toQ(reversion::kCaption));
    // The screen is modeless and created with new, so it has to delete itself on closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(toQ(reversion::kSeleccione), this));
    m_opciones = new QButtonGroup(this);
    auto* fila = new QHBoxLayout;
    // Ids start at 1, which button(1) and the `which == 1` test below rely on: 1 is Liquidación, 2
    // is Abono.
    int id = 1;
    for (const char* caption : {"Liquidación", "Abono"}) {
        auto* b = new QRadioButton(QString::fromUtf8(caption), this);
        m_opciones->addButton(b, id++);
        fila->addWidget(b);
    }
    fila->addStretch();
    top->addLayout(fila);
    m_opciones->button(1)->setChecked(true);
    // A change of option fires twice, once for the button going off and once for the one going on;
    // `on` lets only the second through. The initial check above precedes this connection, so it
    // is not passed to the logic.
    connect(m_opciones, &QButtonGroup::idToggled, this, [this](int which, bool on) {
        if (on)
            m_logic->setProceso(which == 1 ? ProcesoReverso::Liquidacion : ProcesoReverso::Abono);
    });

    auto* grid = new QGridLayout;
    auto caja = [&](int r, const char* caption, const char* name, int largo) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), this), r, 0);
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::fromUtf8(name));
        // The limit also cuts text set by code, so a lookup value longer than `largo` would lose
        // its end.
        box->setMaxLength(largo);
        // Routes the box's key presses through eventFilter(), where Enter and F4 get their
        // meaning.
        box->installEventFilter(this);
        grid->addWidget(box, r, 1);
        return box;
    };
    m_matricula = caja(0, "Matricula", "NUMMATRICULA", 5);
    m_desde = caja(1, "Comprobante Desde", "comproba1", 10);
    m_hasta = caja(2, "Comprobante Hasta", "comproba2", 10);
    for (QLineEdit* box : {m_matricula, m_desde, m_hasta})
        connect(box, &QLineEdit::textEdited, this, [box](const QString& t) {
            // setText() sends the cursor to the end, so its place is saved first. Typing "b"
            // between A and C gives "AbC" with the cursor at 2; after "ABC" is set it would stand
            // at 3 and is put back to 2. setText() does not emit textEdited, so this handler does
            // not call itself.
            const int pos = box->cursorPosition();
            box->setText(t.toUpper());
            box->setCursorPosition(pos);
        });
    top->addLayout(grid);

    const core::ui::Botones b = core::ui::botones(this, top);
    m_aceptar = b.aceptar;
    m_cancelar = b.cancelar;
    connect(m_aceptar, &QPushButton::clicked, this, [this] {
        // The logic does not follow the typing, so the boxes are copied just before it decides.
        copiar();
        if (m_logic->aceptar() == Reversion::Fin::Cerrar)
            close();
        else
            core::ui::FieldBinding::focusLater(m_desde);
    });
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::close);

    // Built after the boxes its slots refer to, and before the targets receive its address.
    m_receivers = std::make_unique<Receivers>(*this);
    m_targets.bindReceiver(core::lookups::f4de::kNummatricula, m_receivers.get());
    // Both voucher selectors get the same receiver, so the two boxes are filled whichever option
    // is checked.
    for (bool liq : {true, false})
        m_targets.bindVoucherReceiver(core::lookups::voucherSelector(liq), m_receivers.get());
    m_matricula->setFocus();
}

ReversionForm::~ReversionForm() {
    // Runs before m_receivers is destroyed, so the targets are not left with a pointer to a dead
    // receiver. The targets must therefore outlive the form.
    m_targets.bindReceiver(core::lookups::f4de::kNummatricula, nullptr);
    for (bool liq : {true, false})
        m_targets.bindVoucherReceiver(core::lookups::voucherSelector(liq), nullptr);
}

// Box numbers 1 and 2 mean "Desde" and "Hasta", the same numbering eventFilter() and
// abrirComprobantes() use.
void ReversionForm::copiar() {
    m_logic->setMatricula(fromQ(m_matricula->text()));
    m_logic->setComprobante(1, fromQ(m_desde->text()));
    m_logic->setComprobante(2, fromQ(m_hasta->text()));
}

void ReversionForm::abrirEstablecimientos() {
    m_logic->antesDeBuscarEstablecimiento();
    core::ui::EstablishmentLookupForm lookup(m_ctx.session, m_targets, m_ctx.session.dataFolder(),
                                             this);
    // The lookup already has a status once constructed; on failure the operator sees the table
    // error and the dialog is never run.
    if (!lookup.status()) {
        m_ctx.dialogs.stop(core::tableError("ICMAE", lookup.status()));
        return;
    }
    lookup.exec();
    m_matricula->setFocus();
}

// Opens the voucher list for box `caja`. The first copy gives the logic the matricula on screen,
// which filters the list together with the process. Cancelling returns to the same box; choosing
// moves on, from box 1 to "Hasta" and from box 2 to the accept button.
void ReversionForm::abrirComprobantes(int caja) {
    copiar();
    m_logic->teclaEnComprobante(caja);
    PesquisaReversosForm lookup(m_ctx.session, m_targets, m_ctx.session.dataFolder(), this);
    storage::Status st = lookup.abrir(m_logic->matricula(), m_logic->proceso());
    if (!st.isOk()) {
        m_ctx.dialogs.stop(core::tableError(reversion::kTabla, st));
        return;
    }
    if (lookup.exec() != QDialog::Accepted) {
        comprobante(caja)->setFocus();
        return;
    }
    // The lookup writes into the boxes, not into the logic, so they are copied again after a
    // choice.
    copiar();
    if (caja == 1)
        m_hasta->setFocus();
    else
        m_aceptar->setFocus();
}

// Returning true consumes the key. Enter is consumed in each branch, since a dialog that receives
// it may click its default button.
bool ReversionForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == m_matricula) {
        // F4 opens the lookup even over a filled box; Enter does so only when the box is empty or
        // blank.
        if (key == Qt::Key_F4 || (esEnter(key) && m_matricula->text().trimmed().isEmpty())) {
            abrirEstablecimientos();
            return true;
        }
    } else if (watched == m_desde || watched == m_hasta) {
        const int caja = watched == m_desde ? 1 : 2;
        // The logic hears of each key pressed in a voucher box, not just those that open the list.
        m_logic->teclaEnComprobante(caja);
        auto* box = static_cast<QLineEdit*>(watched);
        if (esEnter(key) && box->text().trimmed().isEmpty()) {
            abrirComprobantes(caja);
            return true;
        }
    }
    if (esEnter(key)) {
        // Enter in a filled box moves on, as Tab does.
        focusNextChild();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Returns null when the logic refuses to open. An already visible screen is returned as it is, and
// the arguments of this call are then unused. Visibility is tested because a closed form can
// linger until its deferred deletion.
ReversionForm* abrirReversion(core::Context& ctx, core::lookups::Targets& targets,
                              QWidget* parent) {
    // A second opening brings the open screen forward.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* open = dynamic_cast<ReversionForm*>(w); open && open->isVisible()) {
            open->raise();
            open->activateWindow();
            return open;
        }
    auto logic =
        std::make_unique<Reversion>(ctx.session.dataFolder(), ctx.session, ctx.dialogs, ctx.runner);
    if (!logic->abrir()) return nullptr;
    auto* form = new ReversionForm(ctx, targets, std::move(logic), parent);
    form->show();
    return form;
}

void registerModules(core::Dispatcher& dispatcher) {
    dispatcher.registerModule(
        "KEL33", [](core::Context& ctx) { abrirAnulacion(ctx, QApplication::activeWindow()); });
    // The lookups write through the program's targets; a context without
    // them (a test harness) gets targets of the screen's own.
    auto propios = std::make_shared<core::lookups::Targets>();
    // The lambda shares ownership of `propios`, which keeps those targets alive after
    // registerModules() returns. That matters because the modeless screen holds a reference to
    // them long after the module call has ended.
    dispatcher.registerModule("KEL51", [propios](core::Context& ctx) {
        abrirReversion(ctx, ctx.targets ? *ctx.targets : *propios, QApplication::activeWindow());
    });
}

}  // namespace billing::anula_ui
