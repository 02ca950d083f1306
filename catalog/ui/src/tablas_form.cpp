/*
 * Shows the list of tables in a modal dialog and opens the chosen one in a TablaEditorForm. load()
 * opens m_logic and copies its rows into a table view, so it has to succeed before the dialog is
 * run; Enter and double click both end in abrir(). The shell's toolbars are off while the list is
 * in use. openSheet() reaches the same editor without showing the list.
 */
#include "catalog/ui/tablas_form.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "catalog/concept_messages.h"
#include "catalog/ui/tabla_editor_form.h"
#include "core/ui/qt_text.h"
#include "lookup_forms.h"

namespace catalog::ui {

using core::ui::toQ;

TablasForm::TablasForm(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent)
    : QDialog(parent, core::ui::lookupWindowFlags(true)),
      m_ctx(ctx),
      m_targets(targets),
      m_logic(ctx.session, ctx.dialogs, ctx.session.dataFolder()) {
    setObjectName(QStringLiteral("frmtablas"));
    setWindowTitle(QStringLiteral("Parametrización de Tablas"));
    setModal(true);
}

// Runs after a failed load() as well, so the toolbars are switched on here whether or not load()
// had switched them off.
TablasForm::~TablasForm() {
    m_logic.close();
    m_ctx.workspace.closeAll();
    if (m_ctx.shell) m_ctx.shell->setToolbarsEnabled(true);
}

// Builds the widgets only when m_logic.open() succeeds; on failure it shows the error and returns
// before the toolbars are touched. Each successful call adds another table and layout, so call it
// once per dialog.
bool TablasForm::load() {
    m_ctx.workspace.closeAll();
    if (storage::Status st = m_logic.open(); !st) {
        m_ctx.dialogs.stop(std::string(cmsg::kErrorNo) +
                               std::to_string(static_cast<int>(st.code())) +
                               std::string(cmsg::kMensaje) + st.message(),
                           cmsg::kTituloError);
        return false;
    }
    if (m_ctx.shell) m_ctx.shell->setToolbarsEnabled(false);
    auto* model = new QStandardItemModel(0, 2, this);
    model->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Descripición")});
    // Items keep the order of m_logic.rows() and the view is not sorted, so a row number of the
    // view is also the index handed to m_logic.
    for (const auto& r : m_logic.rows()) {
        auto* c = new QStandardItem(toQ(r.codigo));
        auto* d = new QStandardItem(toQ(r.descripcio));
        c->setEditable(false);
        d->setEditable(false);
        model->appendRow({c, d});
    }
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("Grid1"));
    m_list->setModel(model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The section must already exist when its resize mode is set, so the model with its two
    // columns goes in first.
    m_list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_list->installEventFilter(this);
    connect(m_list, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) { abrir(i.row()); });
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(m_list);
    resize(480, 360);
    if (model->rowCount()) m_list->setCurrentIndex(model->index(0, 0));
    m_list->setFocus();
    return true;
}

// Runs before the table sees the key, so keyPressed() gets the row that was current before an
// arrow key moves it. Enter is consumed here, other keys go on to the table. Without a current row
// the number passed on is -1.
bool TablasForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_list && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const int row = m_list->currentIndex().row();
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            abrir(row);
            return true;
        }
        m_logic.keyPressed(row);
    }
    return QDialog::eventFilter(watched, e);
}

void TablasForm::abrir(int row) {
    auto config = m_logic.abrir(row);
    if (!config) return;
    TablaEditorForm editor(m_ctx, m_targets, std::move(*config), this);
    if (!editor.load()) return;
    // The editor lives on this stack frame, so m_editor is valid only until exec() returns.
    // onEditor is called first because exec() blocks.
    m_editor = &editor;
    if (onEditor) onEditor(editor);
    editor.exec();
    m_editor = nullptr;
    if (m_list) m_list->setFocus();
}

// Works on a Tablas of its own and stops at the first row whose code is TABCO; without such a row
// nothing opens.
void openSheet(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent) {
    Tablas list(ctx.session, ctx.dialogs, ctx.session.dataFolder());
    if (!list.open()) return;
    for (size_t i = 0; i < list.rows().size(); ++i)
        if (list.rows()[i].codigo == "TABCO") {
            auto config = list.abrir(static_cast<int>(i));
            if (!config) return;
            TablaEditorForm editor(ctx, targets, std::move(*config), parent);
            if (editor.load()) editor.exec();
            list.close();
            return;
        }
}

}  // namespace catalog::ui
