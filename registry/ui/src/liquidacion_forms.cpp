/*
 * Builds four modal dialogs over QTableWidget grids: an activity check list, a games picker, an
 * editable list of establishments and an activity list that opens the check list as its catalogue.
 * The first two keep their rows in m_rows; cellChanged copies an accepted edit from the grid into
 * the row at the same index, so grid order and vector order must stay equal. Writes made by the
 * code itself also emit cellChanged, and m_filling is raised around them so they are not taken for
 * user input. OtrosForm has no row vector and reads its result back from the grid, while
 * ListaActividadesForm leaves rows and current index to m_logic and redraws from it.
 */
#include "registry/ui/liquidacion_forms.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/text.h"
#include "core/ui/qt_text.h"
#include "lookup_forms.h"
#include "registry/messages.h"

namespace registry::ui {

using core::ui::toQ;

namespace {

QString dec(const expr::Decimal& d) {
    return toQ(d.toString());
}

// New table items are editable by default, so the flag has to be cleared for cells that merely
// display a value. The grid takes ownership of the item once setItem is called.
QTableWidgetItem* fixed(const QString& text) {
    auto* it = new QTableWidgetItem(text);
    it->setFlags(it->flags() & ~Qt::ItemIsEditable);
    return it;
}

// The cell can be toggled but never opens a text editor. Toggling it reaches cellChanged like any
// other edit, which is how the tick gets stored.
QTableWidgetItem* tick(bool on) {
    auto* it = new QTableWidgetItem;
    it->setFlags((it->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    it->setTextAlignment(Qt::AlignCenter);
    return it;
}

// The order of the headers fixes the column numbers that the forms use as literals, so moving a
// header means changing those indexes too.
QTableWidget* makeGrid(QWidget* parent, const QStringList& headers) {
    auto* g = new QTableWidget(0, headers.size(), parent);
    g->setHorizontalHeaderLabels(headers);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->horizontalHeader()->setStretchLastSection(true);
    g->verticalHeader()->setDefaultSectionSize(22);
    return g;
}

QPushButton* button(QWidget* parent, QBoxLayout* lay, const QString& text, const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    lay->addWidget(b);
    return b;
}

// A blank cell counts as zero, not as an error; an empty optional means the text could not be
// parsed. Every comma becomes a point, so "12,5" is parsed as "12.5", and "1,234" reaches the
// parser as "1.234", not as a thousands group.
std::optional<expr::Decimal> parseNumber(const QString& s) {
    QString t = s.trimmed();
    t.replace(',', '.');
    if (t.isEmpty()) return expr::Decimal();
    return expr::Decimal::parse(t.toStdString());
}

}  // namespace

// ---- the check list ----------------------------------------------------------

ActividadesCheckForm::ActividadesCheckForm(core::Dialogs& dialogs, std::vector<Actividad> rows,
                                           const QString& title, QWidget* parent)
    : QDialog(parent, core::ui::lookupWindowFlags()), m_dialogs(dialogs), m_rows(std::move(rows)) {
    setObjectName("form1");
    setWindowTitle(title);
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setObjectName("txtbuscar");
    top->addWidget(m_search, 1);
    auto* buscar = button(this, top, "Buscar", "cmdbuscar");
    lay->addLayout(top);
    m_grid = makeGrid(this, {"Grupo", toQ("Código"), "Actividad", "Porcentaje", "Valor", "Sel"});
    m_grid->setObjectName("grid1");
    m_filling = true;
    m_grid->setRowCount(static_cast<int>(m_rows.size()));
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        const Actividad& a = m_rows[static_cast<size_t>(r)];
        m_grid->setItem(r, 0, fixed(toQ(a.grupo)));
        m_grid->setItem(r, 1, fixed(toQ(a.codigo)));
        m_grid->setItem(r, 2, fixed(toQ(a.actividad)));
        m_grid->setItem(r, 3, new QTableWidgetItem(dec(a.porcentaje)));
        m_grid->setItem(r, 4, new QTableWidgetItem(dec(a.valor)));
        m_grid->setItem(r, 5, tick(a.chequeo));
    }
    m_filling = false;
    // Starting on the Sel column lets the space bar tick the first row straight away.
    if (!m_rows.empty()) m_grid->setCurrentCell(0, 5);
    // The filter sees key presses before the grid does, so Enter and Space can be given their own
    // meaning there.
    m_grid->installEventFilter(this);
    lay->addWidget(m_grid, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* ok = button(this, bottom, toQ(msg::kAceptar), "cmdaceptar");
    auto* cancel = button(this, bottom, toQ(msg::kCancelar), "cmdcancelar");
    lay->addLayout(bottom);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& t) { search(t); });
    connect(buscar, &QPushButton::clicked, this, [this] { search(m_search->text()); });
    connect(m_grid, &QTableWidget::cellChanged, this, [this](int r, int c) { cellChanged(r, c); });
    resize(720, 420);
}

// Gives -1 when the grid has no current row, for example when the list is empty, so callers must
// test it before using it as an index.
int ActividadesCheckForm::current() const {
    return m_grid->currentRow();
}

// Jumps to the first row whose code starts with the trimmed text, matching case exactly: typing
// "47" stops at "4711" if that comes first. Blank text matches the first row, and when nothing
// matches the cursor stays where it was. A code shorter than the prefix simply compares unequal.
void ActividadesCheckForm::search(const QString& text) {
    const std::string prefix = core::text::trimmed(text.toStdString());
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r)
        if (m_rows[static_cast<size_t>(r)].codigo.compare(0, prefix.size(), prefix) == 0) {
            m_grid->setCurrentCell(r, 5);
            return;
        }
}

// Copies one edited cell into m_rows. Checkbox changes arrive here as well as text edits, and the
// bounds test keeps the row number usable as an index.
void ActividadesCheckForm::cellChanged(int row, int column) {
    if (m_filling || row < 0 || row >= static_cast<int>(m_rows.size())) return;
    Actividad& a = m_rows[static_cast<size_t>(row)];
    QTableWidgetItem* it = m_grid->item(row, column);
    if (column == 5) {
        a.chequeo = it->checkState() == Qt::Checked;
        return;
    }
    if (column != 3 && column != 4) return;
    auto v = parseNumber(it->text());
    if (!v) {
        // Unparsable text is replaced by the value still held in the row. Without the flag,
        // setText would re-enter this handler and treat the restored text as a new edit.
        m_filling = true;
        it->setText(dec(column == 3 ? a.porcentaje : a.valor));
        m_filling = false;
        return;
    }
    (column == 3 ? a.porcentaje : a.valor) = *v;
    // Both warnings keep the edit.
    if (column == 3 && !a.valor.isZero()) m_dialogs.warn(msg::kYaExisteValor);
    // The new amount is already stored here, so the test looks at the other field: with a
    // percentage of 5 in the row, typing 100 as the amount stores 100 and then warns.
    if (column == 4 && !a.porcentaje.isZero()) m_dialogs.warn(msg::kYaExistePorcentaje);
}

// Returning true consumes the key, so the grid does not act on it a second time; everything else
// goes on to QDialog.
bool ActividadesCheckForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_grid && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Keys reach the grid itself only while no cell is being edited.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            accept();
            return true;
        }
        // Space ticks the row from any other column. On column 5 it is left to the grid, which
        // toggles a checkable cell itself.
        if (k->key() == Qt::Key_Space && m_grid->currentColumn() != 5 &&
            m_grid->currentRow() >= 0) {
            QTableWidgetItem* it = m_grid->item(m_grid->currentRow(), 5);
            // m_filling is down here, so this change emits cellChanged and that handler updates
            // chequeo; the row needs no separate write.
            it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// ---- the games picker --------------------------------------------------------

JuegosForm::JuegosForm(core::Dialogs& dialogs, std::vector<Juego> rows, const QString& title,
                       QWidget* parent)
    : QDialog(parent, core::ui::lookupWindowFlags()), m_dialogs(dialogs), m_rows(std::move(rows)) {
    setObjectName("formjuegos");
    setWindowTitle(title);
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    m_grid = makeGrid(this, {toQ("Código"), toQ("Descripción"), "Monto", "Seleccionar", "Cantidad",
                             "Monto total"});
    m_grid->setObjectName("grid1");
    m_grid->setRowCount(static_cast<int>(m_rows.size()));
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) show(r);
    // The cursor is placed before currentCellChanged is connected, so opening the dialog does not
    // run juegoSeleccionEntrada on the first row.
    if (!m_rows.empty()) m_grid->setCurrentCell(0, 3);
    lay->addWidget(m_grid, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* ok = button(this, bottom, toQ(msg::kAceptar), "cmdaceptar");
    auto* cancel = button(this, bottom, toQ(msg::kCancelar), "cmdcancelar");
    lay->addLayout(bottom);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_grid, &QTableWidget::cellChanged, this, [this](int r, int c) { cellChanged(r, c); });
    // Entering the tick column, by mouse or keyboard, passes the stored row to
    // juegoSeleccionEntrada. The row is then redrawn so that whatever the call changed becomes
    // visible.
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int r, int c, int, int) {
        if (c == 3 && r >= 0 && r < static_cast<int>(m_rows.size())) {
            juegoSeleccionEntrada(m_rows[static_cast<size_t>(r)]);
            show(r);
        }
    });
    resize(760, 400);
}

// Redraws a whole row from m_rows, which also discards rejected input. setItem deletes the item it
// replaces, so a QTableWidgetItem pointer fetched for this row earlier must not be used after this
// call. The flag is lowered unconditionally at the end, so a caller cannot rely on it staying
// raised.
void JuegosForm::show(int r) {
    const Juego& j = m_rows[static_cast<size_t>(r)];
    m_filling = true;
    m_grid->setItem(r, 0, fixed(toQ(j.codjue)));
    m_grid->setItem(r, 1, fixed(toQ(j.descripcio)));
    m_grid->setItem(r, 2, fixed(dec(j.monto)));
    m_grid->setItem(r, 3, tick(j.chequeo));
    m_grid->setItem(r, 4, new QTableWidgetItem(QString::number(j.cantidad)));
    m_grid->setItem(r, 5, new QTableWidgetItem(dec(j.montoto)));
    m_filling = false;
}

// Every path that ends in show() drops the typed text in favour of the stored values, so the grid
// cannot drift from m_rows.
void JuegosForm::cellChanged(int row, int column) {
    if (m_filling || row < 0 || row >= static_cast<int>(m_rows.size())) return;
    Juego& j = m_rows[static_cast<size_t>(row)];
    QTableWidgetItem* it = m_grid->item(row, column);
    if (column == 3) {
        j.chequeo = it->checkState() == Qt::Checked;
        return;
    }
    if (column == 4) {
        bool ok = false;
        // A blank quantity means 0. In that case ok stays false because toInt is not called, which
        // is why the next test checks for blank text again: "" goes on with 0, while "3x" is
        // rejected and the row silently redrawn.
        const int n = it->text().trimmed().isEmpty() ? 0 : it->text().trimmed().toInt(&ok);
        if (!it->text().trimmed().isEmpty() && !ok) {
            show(row);
            return;
        }
        // A false result means the quantity was refused. The sign picks the message: -1 asks for a
        // positive quantity, and any other refused number is reported as too large.
        if (!juegoCantidad(j, n)) {
            m_dialogs.message(core::Icon::None,
                              n < 0 ? msg::kCantidadPositiva : msg::kCantidadMuyGrande);
            show(row);
            // The editor that delivered this value is still closing while cellChanged runs, so
            // reopening it waits for the event loop. The item is looked up inside the lambda
            // because show() has just replaced the old one, and using this as context drops the
            // call if the dialog is gone by then.
            QMetaObject::invokeMethod(
                this, [this, row] { m_grid->editItem(m_grid->item(row, 4)); },
                Qt::QueuedConnection);
            return;
        }
        show(row);
        return;
    }
    if (column == 5) {
        auto v = parseNumber(it->text());
        // Zero and kMaxMontoto are both accepted, and the total is stored as a whole number
        // through toInt64. Unparsable, negative and excessive input share one message, after which
        // show() brings back the previous total.
        if (v && v->toInt64() >= 0 && v->toInt64() <= kMaxMontoto)
            j.montoto = expr::Decimal::fromInt(v->toInt64());
        else
            m_dialogs.message(core::Icon::None, msg::kCantidadMuyGrande);
        show(row);
    }
}

// ---- other establishments ----------------------------------------------------

OtrosForm::OtrosForm(core::Dialogs& dialogs, std::vector<OtroEstablecimiento> rows,
                     const QString& title, QWidget* parent)
    : QDialog(parent, core::ui::lookupWindowFlags(false)), m_dialogs(dialogs) {
    setObjectName("otrosest");
    setWindowTitle(title);
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    m_grid = makeGrid(this, {"Registro de Ind. y Cio.", toQ("Dirección")});
    m_grid->setObjectName("grid1");
    // The rows are copied into the cells and not kept elsewhere, so from here on the grid holds
    // the data and rows() must be used to get it back.
    m_grid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        m_grid->setItem(r, 0, new QTableWidgetItem(toQ(rows[static_cast<size_t>(r)].regindco)));
        m_grid->setItem(r, 1, new QTableWidgetItem(toQ(rows[static_cast<size_t>(r)].direccion)));
    }
    if (!rows.empty()) m_grid->setCurrentCell(0, 0);
    lay->addWidget(m_grid, 1);
    auto* bottom = new QHBoxLayout;
    auto* top = button(this, bottom, "Primero", "cmdprimero");
    auto* prev = button(this, bottom, "Anterior", "cmdanterior");
    auto* next = button(this, bottom, "Siguiente", "cmdsiguiente");
    next->setToolTip("Siguente");
    auto* end = button(this, bottom, "Ultimo", "cmdultimo");
    auto* add = button(this, bottom, "Nuevo", "cmdnuevo");
    auto* del = button(this, bottom, "Eliminar", "cmdeliminar");
    bottom->addStretch();
    auto* salir = button(this, bottom, "Salir", "cmdsalir");
    lay->addLayout(bottom);
    // Moves the cursor and keeps it inside the list, giving a notice when a step would leave it.
    // With five rows, Siguiente on index 4 asks for 5, shows the end notice and stays on 4. An
    // empty grid does nothing.
    auto move = [this](int to) {
        const int n = m_grid->rowCount();
        if (n == 0) return;
        if (to < 0) {
            m_dialogs.notice(msg::kPrincipio);
            to = 0;
        } else if (to >= n) {
            m_dialogs.notice(msg::kFinal);
            to = n - 1;
        }
        // The column is kept while moving between rows; the maximum covers a grid without a
        // current cell, where currentColumn() is -1.
        m_grid->setCurrentCell(to, std::max(0, m_grid->currentColumn()));
    };
    // Each slot holds its own copy of move, since the local lambda is gone once the constructor
    // returns.
    connect(top, &QPushButton::clicked, this, [this, move] { move(0); });
    connect(prev, &QPushButton::clicked, this, [this, move] { move(m_grid->currentRow() - 1); });
    connect(next, &QPushButton::clicked, this, [this, move] { move(m_grid->currentRow() + 1); });
    connect(end, &QPushButton::clicked, this, [this, move] { move(m_grid->rowCount() - 1); });
    connect(add, &QPushButton::clicked, this, [this] { nuevo(); });
    connect(del, &QPushButton::clicked, this, [this] { eliminar(); });
    connect(salir, &QPushButton::clicked, this, &QDialog::accept);
    m_grid->setFocus();
    resize(640, 360);
}

// Salir calls accept, which sets the result to Accepted. Until then a request to close the window
// is ignored, so its frame button does not end the dialog.
void OtrosForm::closeEvent(QCloseEvent* e) {
    if (result() == QDialog::Accepted) return e->accept();
    e->ignore();
}

// Reads the grid from top to bottom, blank rows included. A cell that was never given an item
// yields an empty string.
std::vector<OtroEstablecimiento> OtrosForm::rows() const {
    std::vector<OtroEstablecimiento> out;
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        auto text = [&](int c) {
            QTableWidgetItem* it = m_grid->item(r, c);
            return it ? it->text().toStdString() : std::string();
        };
        out.push_back({text(0), text(1)});
    }
    return out;
}

void OtrosForm::nuevo() {
    const int r = m_grid->rowCount();
    m_grid->insertRow(r);
    // insertRow creates no items, and editItem below needs one to open an editor on.
    m_grid->setItem(r, 0, new QTableWidgetItem);
    m_grid->setItem(r, 1, new QTableWidgetItem);
    m_grid->setCurrentCell(r, 0);
    m_grid->setFocus();
    m_grid->editItem(m_grid->item(r, 0));
}

// Does nothing without a current row or when the question is declined. Afterwards the cursor goes
// to the row above: deleting index 3 selects 2, and deleting index 0 selects the new first row.
void OtrosForm::eliminar() {
    const int r = m_grid->currentRow();
    if (r < 0) return;
    if (!m_dialogs.ask(msg::kDeseaBorrarFicha, msg::kAtencion, core::Icon::Question, true)) return;
    m_grid->removeRow(r);
    if (m_grid->rowCount() > 0) m_grid->setCurrentCell(std::max(0, r - 1), 0);
    m_grid->setFocus();
}

// ---- the activity list -------------------------------------------------------

ListaActividadesForm::ListaActividadesForm(core::Dialogs& dialogs, ListaActividadesF4& logic,
                                           QWidget* parent)
    : QDialog(parent, core::ui::lookupWindowFlags()), m_dialogs(dialogs), m_logic(logic) {
    setObjectName("f4act");
    setWindowTitle(toQ(msg::kActividades));
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    m_grid = makeGrid(this, {"Grupo", toQ("Código"), "Actividad", "Porcentaje"});
    m_grid->setObjectName("grid1");
    // Cells are changed through m_logic alone, which also leaves Enter and F4 free for the event
    // filter.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->installEventFilter(this);
    lay->addWidget(m_grid, 1);
    auto* bottom = new QHBoxLayout;
    auto* top = button(this, bottom, "Primero", "cmdprimero");
    auto* prev = button(this, bottom, "Anterior", "cmdanterior");
    auto* next = button(this, bottom, "Siguiente", "cmdsiguiente");
    auto* end = button(this, bottom, "Ultimo", "cmdultimo");
    auto* add = button(this, bottom, "Nuevo", "cmdnuevo");
    auto* del = button(this, bottom, "Eliminar", "cmdeliminar");
    bottom->addStretch();
    auto* out = button(this, bottom, "Salir", "cmdsalir");
    lay->addLayout(bottom);
    auto move = [this](int to) {
        const int n = static_cast<int>(m_logic.rows().size());
        if (n == 0) return;
        if (to < 0) {
            m_dialogs.notice(msg::kPrincipio);
            to = 0;
        } else if (to >= n) {
            m_dialogs.notice(msg::kFinal);
            to = n - 1;
        }
        // The index is handed to the logic first because setCurrentCell emits nothing when that
        // cell is already current.
        m_logic.setCurrent(to);
        m_grid->setCurrentCell(to, 1);
    };
    connect(top, &QPushButton::clicked, this, [move] { move(0); });
    connect(prev, &QPushButton::clicked, this, [this, move] { move(m_logic.current() - 1); });
    connect(next, &QPushButton::clicked, this, [this, move] { move(m_logic.current() + 1); });
    connect(end, &QPushButton::clicked, this,
            [this, move] { move(static_cast<int>(m_logic.rows().size()) - 1); });
    // The logic changes its list and current index first; fill() then shows both. Reversing the
    // two would leave the grid one step behind.
    connect(add, &QPushButton::clicked, this, [this] {
        m_logic.nuevo();
        fill();
        m_grid->setFocus();
    });
    connect(del, &QPushButton::clicked, this, [this] {
        m_logic.eliminar();
        fill();
        m_grid->setFocus();
    });
    connect(out, &QPushButton::clicked, this, [this] { salir(); });
    // Clicks and arrow keys move the grid's own cursor, and this keeps the index in m_logic in
    // step with it.
    connect(m_grid, &QTableWidget::currentCellChanged, this,
            [this](int r, int, int, int) { m_logic.setCurrent(r); });
    fill();
    resize(680, 360);
}

// Rebuilds the grid from the logic's rows and then places the cursor on the logic's current one. A
// negative index leaves the grid's cursor alone.
void ListaActividadesForm::fill() {
    const auto& rows = m_logic.rows();
    // Shrinking the grid can move its cursor, and the resulting currentCellChanged would overwrite
    // the index in m_logic before it is read below.
    m_grid->blockSignals(true);
    m_grid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const Actividad& a = rows[static_cast<size_t>(r)];
        m_grid->setItem(r, 0, fixed(toQ(a.grupo)));
        m_grid->setItem(r, 1, fixed(toQ(a.codigo)));
        m_grid->setItem(r, 2, fixed(toQ(a.actividad)));
        m_grid->setItem(r, 3, fixed(dec(a.porcentaje)));
    }
    m_grid->blockSignals(false);
    if (m_logic.current() >= 0) m_grid->setCurrentCell(m_logic.current(), 1);
}

// Opens the catalogue in the check list and hands one row to the logic. If no catalogue is
// returned, the list stays as it is.
void ListaActividadesForm::pick() {
    auto rows = m_logic.catalogo();
    if (!rows) return;
    ActividadesCheckForm check(m_dialogs, std::move(rows.value()), toQ(msg::kCuadroActividades),
                               this);
    // The choice is the row under the cursor; ticks are not consulted here. Accepting an empty
    // catalogue gives index -1, which must not reach the subscript.
    if (check.exec() == QDialog::Accepted && check.current() >= 0)
        m_logic.elegir(check.rows()[static_cast<size_t>(check.current())]);
    fill();
}

// The dialog closes only when the logic returns a choice, which stays in m_eleccion after closing;
// otherwise the form remains open.
void ListaActividadesForm::salir() {
    m_eleccion = m_logic.salir();
    if (m_eleccion) accept();
}

// Enter has two meanings, depending on the current row. With a blank code, or no row at all, it
// opens the catalogue as F4 does; with a code such as "4711" it tries to leave with that row.
bool ListaActividadesForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_grid && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const int cur = m_logic.current();
        // The test for a negative index comes first so that rows() is not subscripted without a
        // current row. The code is trimmed, so one made of spaces counts as empty.
        const bool emptyCode =
            cur < 0 || core::text::trim(m_logic.rows()[static_cast<size_t>(cur)].codigo).empty();
        if (k->key() == Qt::Key_F4 ||
            ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && emptyCode)) {
            pick();
            return true;
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            salir();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

}  // namespace registry::ui
