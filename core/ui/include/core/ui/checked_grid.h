#pragma once
// A grid edited in place whose cells are checked when they are left, for
// the screens that edit a table row by row in a grid (parameter tables, rule
// tables, catalogues): the screen's logic checks and stores the typed text;
// a refused cell keeps its editor and the focus, holding what the logic says
// it holds afterwards. A number column parses what is typed as a box of the
// field binding does (field_binding.h) and refuses a bad number with its
// message; a date column parses what is typed as a date box does and hands
// it on as "YYYYMMDD" ("" when empty). F4 in a cell asks the screen for its
// lookup; Esc while no cell is being edited asks the screen to close; Enter
// on a cell starts editing it, unless the screen takes the key itself.
#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QTableView>
#include <functional>
#include <optional>

#include "core/ports/dialogs.h"
#include "storage/table.h"

namespace core::ui {

// What the grid shows and how a cell is left, supplied by the screen.
struct GridSource {
    std::function<int()> rows;
    std::function<int()> columns;
    std::function<QString(int column)> header;
    std::function<QString(int row, int column)> text;
    std::function<bool(int row, int column)> editable;
    struct Leave {
        bool accepted = true;
        QString text;  // what the cell holds afterwards
    };
    std::function<Leave(int row, int column, const QString& typed)> leave;
    // The field behind a column, when it is a number: what is typed there is
    // parsed first and handed on in plain form ("1234.5"). Optional.
    std::function<std::optional<storage::FieldDef>(int column)> numberField;
    // Whether a number column holds money: a lone point before exactly three
    // digits is then a thousands separator ("1.500" is 1500). Optional.
    std::function<bool(int column)> moneyColumn;
    // How many characters a column's editor takes (0: no limit) and whether
    // letters turn to upper case as they are typed. Optional.
    std::function<int(int column)> maxLength;
    std::function<bool(int column)> upper;
    // Whether a column holds dates (day/month/year, two-digit years in the
    // century of currentYear). Optional.
    std::function<bool(int column)> dateColumn;
    std::function<int()> currentYear;
    // A row's background (a marked row, say); nullopt: the style's. Optional.
    std::function<std::optional<QColor>(int row)> background;
};

class GridModel : public QAbstractTableModel {
public:
    explicit GridModel(GridSource source, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_source(std::move(source)) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    const GridSource& source() const { return m_source; }
    // Shows the source again: rows or columns added or removed reset the
    // model (open editors close), otherwise only the data is shown again.
    void reset() {
        if (m_rows == m_source.rows() && m_columns == m_source.columns()) return changed();
        beginResetModel();
        m_rows = m_source.rows();
        m_columns = m_source.columns();
        endResetModel();
    }
    bool rowsChanged() const { return m_rows != m_source.rows(); }
    void changed() {
        if (rowCount() && columnCount())
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }

private:
    GridSource m_source;
    int m_rows = -1;
    int m_columns = -1;
};

class CheckedGrid : public QTableView {
public:
    // dialogs: where a bad number is told.
    CheckedGrid(GridSource source, core::Dialogs& dialogs, QWidget* parent = nullptr);

    GridModel* gridModel() const { return m_model; }
    // Shows the logic's rows again; the current cell moves to (row, column)
    // when given, else stays where it was.
    void refresh(int row = -1, int column = -1);
    // Puts the focus in a cell and starts editing it.
    void focusCell(int row, int column);
    // Leaves the cell being edited, as moving away would. false: it was
    // refused and keeps the focus.
    bool commitPending();
    // Drops what is typed in the cell being edited.
    void cancelPending();
    bool editing() const { return state() == QAbstractItemView::EditingState; }
    using QTableView::edit;

    std::function<void(int row, int column)> onLookup;  // F4
    std::function<void()> onEscape;                     // Esc outside an edit
    std::function<void(int row)> onCurrentRow;          // the current row changed
    // The current cell changed (row or column), before an editor opens on it.
    std::function<void(int row, int column)> onCurrentCell;
    // Enter in a cell, being edited (`typed` what its editor holds) or not:
    // true when the screen took the key, false for the grid's own handling.
    std::function<bool(int row, int column, const QString& typed)> onEnter;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    GridModel* m_model;
    core::Dialogs& m_dialogs;
    QPersistentModelIndex m_editIndex;  // the cell whose editor is open
    QPointer<QWidget> m_editor;         // that editor
    friend class GridDelegate;
    bool m_inLeave = false;
    bool m_refused = false;
    bool m_changed = false;
    bool m_refreshLater = false;  // a refresh asked for while a cell was being left
    int m_refreshRow = -1;        // the row that refresh named (-1: the current one)
    void closeAndShow(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);
};

}  // namespace core::ui
