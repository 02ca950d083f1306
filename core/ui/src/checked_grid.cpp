/*
 * Shows a GridSource as an editable table whose cells are checked when they are left. Leaving a
 * cell runs commitData and then closeEditor: the first parses numbers and dates and offers the
 * text to the source's leave, the second closes the editor or, after a refusal, keeps it open on
 * the same cell. They pass the outcome through m_refused and m_changed, while m_inLeave turns away
 * nested calls made during the check. closeAndShow decides between repainting the stored values
 * and resetting the model.
 */
#include "core/ui/checked_grid.h"

#include <QApplication>
#include <QBrush>
#include <QDate>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"

namespace core::ui {

int GridModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and a cell has no children.
    return parent.isValid() ? 0 : m_source.rows();
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_source.columns();
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    // Answered ahead of the role test below, which would turn this role away. A row without a
    // colour gets an empty answer and so the view's usual background.
    if (index.isValid() && role == Qt::BackgroundRole && m_source.background) {
        if (const auto c = m_source.background(index.row())) return QBrush(*c);
        return {};
    }
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return m_source.text(index.row(), index.column());
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Horizontal) return m_source.header(section);
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    // Read-only cells stay enabled and selectable, so the cursor can rest on them and F4 works
    // there too.
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.isValid() && m_source.editable(index.row(), index.column())) f |= Qt::ItemIsEditable;
    return f;
}

// Hands every editor to the grid's filter, so that F4 reaches the grid, and
// tells the grid which editor is the one open.
class GridDelegate : public QStyledItemDelegate {
public:
    GridDelegate(CheckedGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        if (w) w->installEventFilter(m_grid);
        const GridSource& src = m_grid->gridModel()->source();
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            if (src.maxLength && src.maxLength(index.column()) > 0)
                line->setMaxLength(src.maxLength(index.column()));
            if (src.upper && src.upper(index.column()))
                QObject::connect(line, &QLineEdit::textEdited, line, [line](const QString& t) {
                    // setText sends the cursor to the end, so its place is kept for typing in the
                    // middle of the text. It does not emit textEdited, so this handler does not
                    // call itself.
                    const int at = line->cursorPosition();
                    line->setText(t.toUpper());
                    line->setCursorPosition(at);
                });
        }
        // Must be set before QTableView::edit returns, because CheckedGrid::edit then reads
        // m_editor to select its text.
        m_grid->m_editor = w;
        return w;
    }

private:
    CheckedGrid* m_grid;
};

CheckedGrid::CheckedGrid(GridSource source, core::Dialogs& dialogs, QWidget* parent)
    : QTableView(parent), m_model(new GridModel(std::move(source), this)), m_dialogs(dialogs) {
    setModel(m_model);
    setItemDelegate(new GridDelegate(this));
    // A reset drops every editor.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_editor = nullptr; });
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::DoubleClicked);
    setTabKeyNavigation(true);
    verticalHeader()->setDefaultSectionSize(verticalHeader()->minimumSectionSize() + 4);
}

void CheckedGrid::refresh(int row, int column) {
    if (m_inLeave) {
        // The logic stored a cell while it was being left: the grid shows
        // it once the editor has closed, on the row the logic names.
        m_refreshLater = true;
        m_refreshRow = row;
        return;
    }
    // The position is read before the reset, which clears it. A negative row or column means the
    // present one; if the table now has 5 rows and r is 5, no cell is made current.
    QModelIndex cur = currentIndex();
    const int r = row >= 0 ? row : cur.row();
    const int c = column >= 0 ? column : std::max(cur.column(), 0);
    m_model->reset();
    if (r >= 0 && r < m_model->rowCount() && c < m_model->columnCount())
        setCurrentIndex(m_model->index(r, c));
}

void CheckedGrid::focusCell(int row, int column) {
    if (row < 0 || row >= m_model->rowCount() || column < 0 || column >= m_model->columnCount())
        return;
    QModelIndex idx = m_model->index(row, column);
    setCurrentIndex(idx);
    scrollTo(idx);
    // The grid takes the focus before edit, so that the editor, opened last, ends up holding it.
    setFocus();
    if (m_model->flags(idx) & Qt::ItemIsEditable) edit(idx);
}

// Leaves the open cell on demand and returns false if its text was refused, with the editor still
// open. m_refused is used up here because closeEditor is not called on this path; left set, it
// would make closeEditor hold back a later Esc.
bool CheckedGrid::commitPending() {
    if (!editing()) return true;
    QWidget* editor = m_editor;
    if (!editor) return true;
    commitData(editor);
    if (m_refused) {
        m_refused = false;
        editor->setFocus();
        return false;
    }
    closeAndShow(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void CheckedGrid::closeAndShow(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    const bool show = m_changed || m_refreshLater;
    const int row = m_refreshLater ? m_refreshRow : -1;
    // The state is cleared before QTableView::closeEditor, which can open the next cell's editor
    // and so set m_editor again; clearing it afterwards would lose track of that editor.
    m_changed = m_refreshLater = false;
    m_refreshRow = -1;
    m_editor = nullptr;
    // The stored values are shown before the next cell's editor opens, so
    // that editor starts from them; new or removed rows reset the grid once
    // the editor is closed.
    const bool reset = show && m_model->rowsChanged();
    if (show && !reset) m_model->changed();
    // A row the value moved (a table shown in its key's order) takes the
    // cursor with it: the next cell is the next one of that row.
    if (!reset && row >= 0 && row < m_model->rowCount() && m_editIndex.isValid() &&
        row != m_editIndex.row())
        selectionModel()->setCurrentIndex(m_model->index(row, m_editIndex.column()),
                                          QItemSelectionModel::ClearAndSelect);
    QTableView::closeEditor(editor, hint);
    if (reset) m_model->reset();
}

// Drops the typed text without a call to the source's leave. m_editor is cleared first, so a focus
// change during the close no longer matches it in commitData and closeEditor.
void CheckedGrid::cancelPending() {
    if (!editing()) return;
    QWidget* editor = m_editor;
    m_editor = nullptr;
    if (editor) QTableView::closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

void CheckedGrid::commitData(QWidget* editor) {
    // A message box shown by the check takes the focus from the editor: that
    // focus change is not a second leaving of the cell.
    if (m_inLeave || editor != m_editor) return;
    auto* line = qobject_cast<QLineEdit*>(editor);
    const QModelIndex idx = m_editIndex;
    if (!line || !idx.isValid()) return;
    m_inLeave = true;
    GridSource::Leave r;
    QString typed = line->text();
    std::optional<storage::FieldDef> number;
    if (m_model->source().numberField) number = m_model->source().numberField(idx.column());
    // Text that still equals what the source shows is not parsed; it goes on to leave as it
    // stands.
    if (number && typed != m_model->source().text(idx.row(), idx.column())) {
        const bool money =
            m_model->source().moneyColumn && m_model->source().moneyColumn(idx.column());
        Parsed p = parseNumber(fromQ(typed), number->width, number->decimals, money);
        if (!p.value) {
            m_dialogs.stop(p.error);
            // The refusal keeps the typed text in the editor, and since accepted is now false
            // neither the date check nor leave runs.
            r = {false, typed};
        } else {
            typed = toQ(p.value->number().toString());
        }
    }
    const GridSource& src = m_model->source();
    if (r.accepted && src.dateColumn && src.dateColumn(idx.column())) {
        const int year = src.currentYear ? src.currentYear() : QDate::currentDate().year();
        Parsed p = parseDate(fromQ(typed), year);
        if (!p.value) {
            m_dialogs.stop(p.error);
            r = {false, typed};
        } else {
            // The source's leave gets the date in its dtos form, or an empty string for an empty
            // date, and not the text as typed.
            typed = p.value->date().isEmpty() ? QString() : toQ(p.value->date().dtos());
        }
    }
    // leave may call refresh. While m_inLeave is set, refresh only notes the row, and closeAndShow
    // does the work later.
    if (r.accepted) r = src.leave(idx.row(), idx.column(), typed);
    m_inLeave = false;
    m_refused = !r.accepted;
    if (m_refused)
        line->setText(r.text);
    else
        m_changed = true;
}

void CheckedGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // A late request for an editor already closed (the delegate queues the
    // one of Enter) changes nothing.
    if (m_inLeave || editor != m_editor) return;
    // The close is requested even when commitData refused the value; not passing it on to the base
    // class is what keeps the editor open.
    if (m_refused) {
        m_refused = false;
        // Moving away is undone: the refused cell stays current.
        if (m_editIndex.isValid() && currentIndex() != m_editIndex)
            selectionModel()->setCurrentIndex(m_editIndex, QItemSelectionModel::ClearAndSelect);
        editor->setFocus();
        return;
    }
    closeAndShow(editor, hint);
}

void CheckedGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The base call commits and closes the editor of the cell being left, so the callbacks below
    // run after its value was checked.
    QTableView::currentChanged(current, previous);
    if (onCurrentRow && current.isValid() && current.row() != previous.row())
        onCurrentRow(current.row());
    if (onCurrentCell && current.isValid() && current != previous)
        onCurrentCell(current.row(), current.column());
}

bool CheckedGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    const bool started = QTableView::edit(index, trigger, event);
    if (started) {
        // commitData and closeEditor work on this index, because currentIndex may already be the
        // next cell when they run.
        m_editIndex = index;
        // Reached by Tab, Enter or F2 the whole text is selected, so what is
        // typed replaces it; a typed key opens the cell with that key alone.
        if (auto* line = qobject_cast<QLineEdit*>(m_editor.data());
            line && trigger != QAbstractItemView::AnyKeyPressed)
            line->selectAll();
    }
    return started;
}

bool CheckedGrid::eventFilter(QObject* watched, QEvent* e) {
    // onEnter is given the text in the editor, not the stored one. When it returns true the key
    // stops here.
    if (e->type() == QEvent::KeyPress && onEnter && watched == m_editor.data()) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        auto* line = qobject_cast<QLineEdit*>(m_editor.data());
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && line && m_editIndex.isValid() &&
            onEnter(m_editIndex.row(), m_editIndex.column(), line->text()))
            return true;
    }
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F4) {
        // The typed text is discarded before onLookup runs, so the lookup acts on a cell with no
        // editor open over it.
        const QModelIndex idx = currentIndex();
        cancelPending();
        if (onLookup && idx.isValid()) onLookup(idx.row(), idx.column());
        return true;
    }
    return QTableView::eventFilter(watched, e);
}

void CheckedGrid::keyPressEvent(QKeyEvent* e) {
    const QModelIndex idx = currentIndex();
    if (e->key() == Qt::Key_F4) {
        if (onLookup && idx.isValid()) onLookup(idx.row(), idx.column());
        e->accept();
        return;
    }
    // With an editor open Esc belongs to the edit and goes on to the table; otherwise it is
    // reported through onEscape.
    if (e->key() == Qt::Key_Escape && !editing()) {
        e->accept();
        if (onEscape) onEscape();
        return;
    }
    // Enter on a closed cell is offered to onEnter first. Only if that declines does the next test
    // open an editable cell, and on a read-only one the key goes to the table.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !editing() && idx.isValid() &&
        onEnter &&
        onEnter(idx.row(), idx.column(), m_model->source().text(idx.row(), idx.column()))) {
        e->accept();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !editing() && idx.isValid() &&
        (m_model->flags(idx) & Qt::ItemIsEditable)) {
        edit(idx);
        e->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

}  // namespace core::ui
