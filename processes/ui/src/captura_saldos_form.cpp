/*
 * Joins the balance capture logic to an editable grid and a bar of buttons, keeping no row data of
 * its own. The constructor makes the logic and its View; load() opens the logic and then builds
 * the grid and the bar, so it must succeed before the form is shown or run() is called. Grid
 * callbacks fetch text from the logic and hand it what was typed, while the logic answers through
 * View, which repaints, moves the cursor or closes the form. The logic's current row, set with
 * setActual(), is the state that buttons, lookups and repaints share.
 */
#include "processes/ui/captura_saldos_form.h"

#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"
#include "core/ui/record_bar_widget.h"
#include "lookup_forms.h"
#include "processes/mensajes_migracion.h"

namespace processes::ui {

using core::ui::fromQ;
using core::ui::toQ;

struct CapturaSaldosForm::View : CapturaView {
    explicit View(CapturaSaldosForm& f) : form(f) {}
    void refresh() override { form.mostrar(); }
    // m_grid is still null while load() opens the logic, so a call made then does nothing.
    void focusCell(int row, int column) override {
        if (form.m_grid) {
            form.m_grid->refresh(row, column);
            form.m_grid->focusCell(row, column);
        }
    }
    // Under WA_DeleteOnClose Qt deletes the form later, from the event loop, so the logic method
    // that called this can still return.
    void close() override { form.close(); }
    CapturaSaldosForm& form;
};

CapturaSaldosForm::CapturaSaldosForm(core::Context& ctx, core::lookups::Targets& targets,
                                     QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_targets(targets), m_view(std::make_unique<View>(*this)) {
    setObjectName(QStringLiteral("frmcaptusaldo"));
    setWindowTitle(toQ(msg::kTituloCaptura));
    setModal(false);
    // The view must exist first because the logic receives its pointer. m_view is also declared
    // before m_logic, so the logic is destroyed before it.
    m_logic = std::make_unique<CapturaSaldos>(ctx, targets, m_view.get());
}

CapturaSaldosForm::~CapturaSaldosForm() {
    m_logic->setView(nullptr);
}

bool CapturaSaldosForm::load() {
    // Opening comes before any widget is made: on failure the grid and the buttons stay null and
    // the form cannot be used.
    if (!m_logic->abrir()) return false;
    core::ui::GridSource src;
    src.rows = [this] { return m_logic->filas(); };
    src.columns = [] { return static_cast<int>(CapturaSaldos::kColumnas); };
    src.header = [](int c) { return toQ(CapturaSaldos::encabezado(c)); };
    src.text = [this](int r, int c) { return toQ(m_logic->texto(r, c)); };
    src.editable = [](int, int) { return true; };
    src.leave = [this](int r, int c, const QString& typed) {
        CapturaSaldos::Salida s = m_logic->dejarCelda(r, c, fromQ(typed));
        return core::ui::GridSource::Leave{s.aceptada, toQ(s.texto)};
    };
    src.numberField = [](int c) -> std::optional<storage::FieldDef> {
        if (c == CapturaSaldos::kIngresos || c == CapturaSaldos::kMonto)
            return CapturaSaldos::campo(c);
        return std::nullopt;
    };
    src.maxLength = [](int c) {
        // The year takes 4 characters, other character columns their field's width and the rest 0:
        // a 'C' field of width 30 gives 30, a date gives 0.
        return c == CapturaSaldos::kAnio             ? 4
               : CapturaSaldos::campo(c).type == 'C' ? CapturaSaldos::campo(c).width
                                                     : 0;
    };
    src.upper = [](int c) {
        return c == CapturaSaldos::kMatricula || c == CapturaSaldos::kConcepto ||
               c == CapturaSaldos::kNumero;
    };
    src.moneyColumn = [](int c) {
        return c == CapturaSaldos::kIngresos || c == CapturaSaldos::kMonto;
    };
    src.dateColumn = [](int c) { return c == CapturaSaldos::kFecha; };
    src.currentYear = [this] {
        // An empty session date falls back to the machine's clock, so there is a year to offer
        // either way.
        const expr::Date d = m_ctx.session.today();
        return d.isEmpty() ? QDate::currentDate().year() : d.year();
    };
    m_grid = new core::ui::CheckedGrid(std::move(src), m_ctx.dialogs, this);
    m_grid->setObjectName(QStringLiteral("Grid1"));
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_grid->onCurrentRow = [this](int r) { m_logic->setActual(r); };
    m_grid->onCurrentCell = [this](int r, int c) {
        m_logic->setActual(r);
        m_logic->entrarCelda(r, c);
    };
    m_grid->onEnter = [this](int r, int c, const QString& typed) { return enter(r, c, typed); };
    m_grid->onEscape = [this] { close(); };
    // F4 opens the column's lookup whatever the cell holds.
    m_grid->onLookup = [this](int r, int c) {
        if (c != CapturaSaldos::kMatricula && c != CapturaSaldos::kConcepto) return;
        // lookup() takes its row from actual(), so the row must be set before the call.
        m_logic->setActual(r);
        lookup(c == CapturaSaldos::kMatricula ? CapturaSaldos::Lookup::Establecimiento
                                              : CapturaSaldos::Lookup::Concepto);
    };

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("Mibarra1"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    // A button's position in this list is cast to Button, so the order must follow the enum: the
    // grid buttons fill 0 to 5, Guardar is 6 and Salir 7.
    auto defs = core::ui::gridBarButtons();
    defs.push_back({"Guardar", "wzsave", QStyle::SP_DialogSaveButton, Qt::CTRL | Qt::Key_G});
    defs.push_back({"Salir", "wzclose", QStyle::SP_DialogCloseButton, Qt::CTRL | Qt::Key_Q});
    const auto made =
        core::ui::addPictureButtons(bar, row, m_ctx.session.programRoot() / "graphics", defs,
                                    [this](size_t i) { run(static_cast<Button>(i)); });
    // m_buttons has room for kCount pointers; a longer list would write past its end.
    std::copy(made.begin(), made.end(), m_buttons.begin());
    row->addStretch();

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(m_grid);
    lay->addWidget(bar);
    resize(900, 420);
    // mostrar() dereferences the buttons, so it can run only once they have been copied into
    // m_buttons.
    mostrar(0);
    m_grid->setFocus();
    return true;
}

// Brings the buttons and the grid into line with the logic's state. A negative current row means
// there is none, which turns Eliminar off.
void CapturaSaldosForm::mostrar(int column) {
    for (Button b : {kPrimero, kAnterior, kSiguiente, kUltimo})
        m_buttons[b]->setEnabled(m_logic->movimientosHabilitados());
    m_buttons[kGuardar]->setEnabled(m_logic->guardarHabilitado());
    m_buttons[kEliminar]->setEnabled(m_logic->actual() >= 0);
    if (m_grid) m_grid->refresh(m_logic->actual(), column);
}

void CapturaSaldosForm::run(Button b) {
    if (b == kSalir) {
        // Leaving drops the half-typed cell instead of checking it, so a bad value cannot hold the
        // user on the screen.
        m_grid->cancelPending();
        close();
        return;
    }
    // What is typed in a cell is left first, as moving to the bar would.
    if (!m_grid->commitPending()) return;
    switch (b) {
        case kPrimero:
        case kAnterior:
        case kSiguiente:
        case kUltimo:
            core::ui::runGridMove(*m_logic, b);
            break;
        case kNuevo:
            // The new row's first cell takes the cursor.
            m_logic->nuevo();
            mostrar(0);
            m_grid->setFocus();
            return;
        case kEliminar:
            // Unlike the moves, Eliminar and Guardar do not set the focus here; the logic can
            // place the cursor, or close the form, through View.
            m_logic->eliminar();
            return;
        case kGuardar:
            m_logic->guardar();
            return;
        default:
            return;
    }
    m_grid->setFocus();
}

// Decides what Enter does in a cell, the lookup first and then the new row after Monto. It returns
// true when the key has been dealt with here and false when it has not.
bool CapturaSaldosForm::enter(int row, int column, const QString& typed) {
    if (m_enLookup) return false;
    const auto l = m_logic->lookupDeEnter(row, column, fromQ(typed));
    if (l != CapturaSaldos::Lookup::Ninguno) {
        // The typed text is dropped before the lookup opens, so it is not left pending in the cell
        // while the user chooses.
        m_grid->cancelPending();
        m_logic->setActual(row);
        lookup(l);
        return true;
    }
    if (column == CapturaSaldos::kMonto) {
        // A refused amount still counts as handled: no row is added until the value passes.
        if (!m_grid->commitPending()) return true;
        m_logic->nuevo();
        mostrar(0);
        return true;
    }
    return false;
}

void CapturaSaldosForm::lookup(CapturaSaldos::Lookup l) {
    // Row and column are fixed before the modal window runs, so the same cell is repainted
    // afterwards whatever happens to the current row meanwhile.
    const int row = m_logic->actual();
    const int column = l == CapturaSaldos::Lookup::Establecimiento ? CapturaSaldos::kMatricula
                                                                   : CapturaSaldos::kConcepto;
    m_logic->prepararLookup(l);
    // exec() runs its own event loop; while the flag is up, enter() ignores Enter and cannot open
    // a second lookup.
    m_enLookup = true;
    const auto folder = m_ctx.session.dataFolder();
    if (l == CapturaSaldos::Lookup::Establecimiento) {
        core::ui::EstablishmentLookupForm w(m_ctx.session, m_targets, folder, this);
        // A lookup whose status is bad is not shown, and the code goes on to restore the grid.
        if (w.status()) w.exec();
    } else {
        core::ui::ConceptLookupForm w(m_ctx.session, m_targets, folder, this);
        if (w.status()) w.exec();
    }
    m_enLookup = false;
    m_grid->refresh(row, column);
    m_grid->setFocus();
}

void CapturaSaldosForm::keyPressEvent(QKeyEvent* e) {
    // Catches Esc when the focus is outside the grid, for instance on a button, and closes as the
    // grid's onEscape does.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

CapturaSaldosForm* abrirCapturaSaldos(core::Context& ctx, core::lookups::Targets& targets,
                                      QWidget* parent) {
    auto* f = new CapturaSaldosForm(ctx, targets, parent);
    // The form deletes itself when closed, so the returned pointer must not be used after that.
    // One that failed to load was never shown, hence the explicit delete below.
    f->setAttribute(Qt::WA_DeleteOnClose);
    if (!f->load()) {
        delete f;
        return nullptr;
    }
    f->show();
    return f;
}

}  // namespace processes::ui
