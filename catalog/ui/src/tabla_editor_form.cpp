/*
 * Wires a grid and a button bar to a TablaEditor, which holds the rows and makes the decisions
 * while the form relays events and repaints. After construction, load() must succeed before the
 * form is used, because it opens the data and builds the widgets. Grid callbacks read cells from
 * the editor and pass typed text back to it; the editor answers through View, which can refresh,
 * move the focus or close the dialog. The m_closing flag links that close to the escape path.
 */
#include "catalog/ui/tabla_editor_form.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QStyle>
#include <QVBoxLayout>

#include "catalog/concept_messages.h"
#include "core/lookups/generic_lookup.h"
#include "core/lookups/targets.h"
#include "core/ui/qt_text.h"
#include "core/ui/record_bar_widget.h"
#include "lookup_forms.h"

namespace catalog::ui {

using core::ui::fromQ;
using core::ui::toQ;

struct TablaEditorForm::View : TablaEditorView {
    explicit View(TablaEditorForm& f) : form(f) {}
    // Does nothing until load() has created the grid, so the editor may call it while it is still
    // opening.
    void refresh() override {
        if (form.m_grid) form.m_grid->refresh(form.m_logic->current());
    }
    void focusCell(int row, int column) override {
        if (form.m_grid) form.m_grid->focusCell(row, column);
    }
    void close() override {
        // Set before accept() so that escape(), if it started this close, sees the flag and does
        // not call reject() over the accepted result.
        form.m_closing = true;
        form.accept();
    }
    TablaEditorForm& form;
};

TablaEditorForm::TablaEditorForm(core::Context& ctx, core::lookups::Targets& targets,
                                 EditorConfig config, QWidget* parent)
    : core::ui::Miforma(parent),
      m_ctx(ctx),
      m_targets(targets),
      m_view(std::make_unique<View>(*this)) {
    setObjectName(QStringLiteral("Frmtabla"));
    setWindowTitle(toQ(config.caption));
    // The editor keeps a raw pointer to m_view, so the view has to exist first. The caption is
    // read above because config is moved from here.
    m_logic = std::make_unique<TablaEditor>(ctx.session, ctx.dialogs, ctx.session.dataFolder(),
                                            std::move(config), m_view.get());
    onCloseTemtabla = [this] { m_logic->escape(); };
}

TablaEditorForm::~TablaEditorForm() {
    // Detaches the view before the members are destroyed, so the editor cannot call back into a
    // form that is going away.
    m_logic->setView(nullptr);
}

// On a failed open it returns false with no grid or bar built, so the caller should not show the
// form.
bool TablaEditorForm::load() {
    if (!m_logic->open()) return false;
    m_logic->bindTargets(m_targets);

    core::ui::GridSource src;
    src.rows = [this] { return m_logic->rowCount(); };
    src.columns = [this] { return m_logic->columnCount(); };
    src.header = [this](int c) {
        return toQ(m_logic->config().columns[static_cast<size_t>(c)].caption);
    };
    src.text = [this](int r, int c) { return toQ(m_logic->text(r, c)); };
    // Read-only is a property of the column, so the row is ignored.
    src.editable = [this](int, int c) {
        return !m_logic->config().columns[static_cast<size_t>(c)].readOnly;
    };
    src.leave = [this](int r, int c, const QString& typed) {
        // The row being left becomes current first, so the editor checks the text against the
        // right record.
        m_logic->setCurrent(r);
        TablaEditor::Leave l = m_logic->leave(r, c, fromQ(typed));
        return core::ui::GridSource::Leave{l.accepted, toQ(l.text)};
    };
    src.numberField = [this](int c) { return m_logic->numberField(c); };
    src.maxLength = [this](int c) { return m_logic->textWidth(c); };
    m_grid = new core::ui::CheckedGrid(std::move(src), m_ctx.dialogs, this);
    m_grid->setObjectName(QStringLiteral("Gridtabla1"));
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_grid->onLookup = [this](int r, int c) { lookup(r, c); };
    m_grid->onEscape = [this] { escape(); };
    m_grid->onCurrentRow = [this](int r) { m_logic->setCurrent(r); };

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("Mibarra1"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto defs = core::ui::gridBarButtons();
    // The position in defs is cast to Button on a click, so the order here must match the enum,
    // and this appended entry must land on kGuardar.
    defs.push_back(
        {"Guardar y Salir", "wzsave", QStyle::SP_DialogSaveButton, Qt::CTRL | Qt::Key_G});
    const auto made =
        core::ui::addPictureButtons(bar, row, m_ctx.session.programRoot() / "graphics", defs,
                                    [this](size_t i) { run(static_cast<Button>(i)); });
    std::copy(made.begin(), made.end(), m_buttons.begin());
    row->addStretch();

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(m_grid);
    lay->addWidget(bar);
    resize(900, 420);
    m_grid->refresh(m_logic->current(), 0);
    m_grid->setFocus();
    return true;
}

void TablaEditorForm::run(Button b) {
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
            m_logic->nuevo();
            // Returns instead of breaking, so the refresh below cannot disturb a cell focus the
            // editor may have set through the view.
            return;
        case kEliminar:
            m_logic->eliminar();
            break;
        case kGuardar:
            m_logic->guardarYSalir();
            // The form may already be accepted through View::close() by now, so the grid is left
            // alone.
            return;
        case kCount:
            return;
    }
    m_grid->refresh(m_logic->current());
    m_grid->setFocus();
}

void TablaEditorForm::escape() {
    // The editor goes first and may close the form itself; reject() is only the fallback when
    // m_closing is still false.
    m_logic->escape();
    if (!m_closing) reject();
}

void TablaEditorForm::lookup(int row, int column) {
    // The column indexes the config directly below, so with 5 columns both -1 and 5 stop here.
    if (row < 0 || column < 0 || column >= m_logic->columnCount()) return;
    m_logic->setCurrent(row);
    const Column& c = m_logic->config().columns[static_cast<size_t>(column)];
    auto& session = m_ctx.session;
    const auto folder = session.dataFolder();
    switch (c.lookup) {
        case Lookup::None:
            return;
        case Lookup::ConceptList:
        case Lookup::ConceptListNoRepeat:
        case Lookup::RuleBase: {
            // The picker only chooses; the editor adds the code to the cell.
            core::lookups::GenericLookupSpec lookup =
                c.lookup == Lookup::RuleBase
                    ? core::lookups::generic::conceptosBase(m_logic->config().concepto)
                    : core::lookups::generic::conceptos();
            lookup.eltext.reset();
            // Session variables outlast this dialog, so a value from an earlier lookup is cleared
            // before the picker is built.
            session.set(core::lookups::var::kF4de, std::string());
            m_logic->setLookupInUse(true);
            core::ui::GenericLookupForm picker(session, m_ctx.dialogs, m_targets, folder, lookup,
                                               this);
            // Accepting is not enough: with no current row, as in an empty list, there is no code
            // to take and the cell stays as it was.
            const bool chosen = picker.exec() == QDialog::Accepted && picker.logic().current();
            // The flag covers just the modal exec() and is cleared before pickConcept() changes
            // the cell.
            m_logic->setLookupInUse(false);
            if (chosen)
                m_logic->pickConcept(row, column,
                                     picker.logic().cell(*picker.logic().current(), 0));
            break;
        }
        case Lookup::Account:
        case Lookup::Budget: {
            // Must run before the dialog is built. No value is read back here; the dialog receives
            // m_targets, the same object load() bound to the editor.
            m_logic->prepareAccountLookup(column);
            m_logic->setLookupInUse(true);
            core::ui::AccountLookupForm accounts(session, m_ctx.dialogs, m_targets, folder, this);
            accounts.exec();
            m_logic->setLookupInUse(false);
            break;
        }
        case Lookup::SheetConcept: {
            session.set(core::lookups::var::kF4concepto, false);
            m_logic->setLookupInUse(true);
            core::ui::ConceptLookupForm concepts(session, m_targets, folder, this);
            concepts.exec();
            m_logic->setLookupInUse(false);
            break;
        }
    }
    // Reached after a cancelled lookup too; passing the column returns the user to the cell where
    // the lookup began.
    m_grid->refresh(m_logic->current(), column);
    m_grid->setFocus();
}

}  // namespace catalog::ui
