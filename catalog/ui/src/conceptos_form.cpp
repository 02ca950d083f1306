/*
 * Shows the concept grid as a modal dialog and passes what the user does to a Conceptos object,
 * which holds the rows and decides what is allowed. Calls run both ways: the form hands over typed
 * cells and button presses, and the logic can call back through ConceptosView to redraw, move the
 * focus, open the rules editor or close. load() must succeed before exec(), because it builds the
 * grid that the button and key handlers use without a test. m_closing records that the view has
 * closed the dialog, so that reject() does not do it twice.
 */
#include "catalog/ui/conceptos_form.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QVBoxLayout>

#include "catalog/concept_messages.h"
#include "catalog/ui/tabla_editor_form.h"
#include "core/ui/qt_text.h"
#include "core/ui/record_bar_widget.h"
#include "lookup_forms.h"

namespace catalog::ui {

using core::ui::fromQ;
using core::ui::toQ;

namespace {

// The grid's headers, as the screen has always shown them.
const char* const kHeaders[Conceptos::kColumns] = {"Cógido", "Descripción", "Contabilizar",
                                                   "Generar"};

}  // namespace

// The view exists before load() has built the grid, so refresh and focusCell test m_grid and do
// nothing until then.
struct ConceptosForm::View : ConceptosView {
    explicit View(ConceptosForm& f) : form(f) {}
    void refresh() override {
        if (form.m_grid) form.m_grid->refresh(form.m_logic->current());
    }
    void focusCell(int row, int column) override {
        if (form.m_grid) form.m_grid->focusCell(row, column);
    }
    // The editor lives on the stack and exec() blocks, so m_editor is valid only while the editor
    // is open and is cleared straight after. onRuleEditor has to run before exec() to reach the
    // editor at all. A failed load() leaves m_editor untouched.
    void openRules(const EditorConfig& config) override {
        TablaEditorForm editor(form.m_ctx, form.m_targets, config, &form);
        if (!editor.load()) return;
        form.m_editor = &editor;
        if (form.onRuleEditor) form.onRuleEditor(editor);
        editor.exec();
        form.m_editor = nullptr;
    }
    void close() override {
        // Set before closing: a reject() waiting in escape() further up the stack reads it
        // afterwards and skips its own QDialog::reject().
        form.m_closing = true;
        form.QDialog::reject();
    }
    ConceptosForm& form;
};

ConceptosForm::ConceptosForm(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent)
    : QDialog(parent, core::ui::lookupWindowFlags(true)),
      m_ctx(ctx),
      m_targets(targets),
      m_view(std::make_unique<View>(*this)),
      m_logic(std::make_unique<Conceptos>(ctx.session, ctx.dialogs, ctx.session.dataFolder(),
                                          m_view.get())) {
    setObjectName(QStringLiteral("frmconcep"));
    setWindowTitle(QStringLiteral("Conceptos"));
    setModal(true);
}

ConceptosForm::~ConceptosForm() {
    // The view is detached first, so that close() cannot call back into a form that is being
    // destroyed.
    m_logic->setView(nullptr);
    m_logic->close();
    if (m_ctx.shell) m_ctx.shell->setToolbarsEnabled(true);
}

bool ConceptosForm::load() {
    if (storage::Status st = m_logic->open(); !st) {
        m_ctx.dialogs.stop(std::string(cmsg::kErrorNo) +
                               std::to_string(static_cast<int>(st.code())) +
                               std::string(cmsg::kMensaje) + st.message(),
                           cmsg::kTituloError);
        return false;
    }
    // Switched off only once the table is open; the destructor switches the bars on again.
    if (m_ctx.shell) m_ctx.shell->setToolbarsEnabled(false);

    core::ui::GridSource src;
    src.rows = [this] { return m_logic->rowCount(); };
    src.columns = [] { return Conceptos::kColumns; };
    src.header = [](int c) { return QString::fromUtf8(kHeaders[c]); };
    src.text = [this](int r, int c) { return toQ(m_logic->text(r, c)); };
    src.editable = [this](int r, int c) { return m_logic->editable(r, c); };
    src.leave = [this](int r, int c, const QString& typed) {
        m_logic->setCurrent(r);
        const bool ok = m_logic->leave(r, c, fromQ(typed));
        return core::ui::GridSource::Leave{ok, typed};
    };
    // Codes of up to five characters and one-letter switches, in upper case.
    src.maxLength = [](int c) {
        return c == Conceptos::kCodigo ? 5 : c == Conceptos::kDescripcion ? 0 : 1;
    };
    src.upper = [](int c) { return c != Conceptos::kDescripcion; };
    m_grid = new core::ui::CheckedGrid(std::move(src), m_ctx.dialogs, this);
    m_grid->setObjectName(QStringLiteral("Grid1"));
    m_grid->onEscape = [this] { reject(); };
    m_grid->onCurrentRow = [this](int r) { m_logic->setCurrent(r); };
    m_grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

    auto* bar = new QHBoxLayout;
    // A button's position in defs becomes its Button value in run(), so the buttons added here
    // must stay in the order of the enum.
    auto defs = core::ui::gridBarButtons();
    defs.push_back(
        {"Guardar\\Salir", "wzclose", QStyle::SP_DialogCloseButton, Qt::CTRL | Qt::Key_Q});
    defs.push_back(
        {"Tabla de Reglas", "paratabla", QStyle::SP_FileDialogDetailedView, Qt::CTRL | Qt::Key_T});
    const auto made =
        core::ui::addPictureButtons(this, bar, m_ctx.session.programRoot() / "graphics", defs,
                                    [this](size_t i) { run(static_cast<Button>(i)); });
    std::copy(made.begin(), made.end(), m_buttons.begin());
    bar->addStretch();
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(m_grid);
    lay->addLayout(bar);
    resize(640, 420);
    m_grid->refresh(m_logic->current(), 0);
    m_grid->setFocus();
    return true;
}

// A cell still being edited is committed first, and a refused one stops the button. Moves and the
// rules editor go on to the common redraw at the end; Nuevo, Eliminar and Guardar\Salir return
// before it.
void ConceptosForm::run(Button b) {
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
            return;
        case kEliminar:
            m_logic->eliminar();
            return;
        case kGuardarSalir:
            m_logic->close();
            return;
        case kReglas:
            m_logic->abrirReglas();
            break;
        case kCount:
            return;
    }
    m_grid->refresh(m_logic->current());
    m_grid->setFocus();
}

void ConceptosForm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Escape drops the pending cell text before the logic is told. If the logic did not close the
// dialog through the view, it is closed here, so Escape ends the screen either way.
void ConceptosForm::reject() {
    if (m_closing) return QDialog::reject();
    m_grid->cancelPending();
    m_logic->escape();  // closes through the view
    if (!m_closing) QDialog::reject();
}

}  // namespace catalog::ui
