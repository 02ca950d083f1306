/*
 * Puts the lookup logics on screen as modal dialogs, most of them a read-only grid over rows that
 * the logic holds. Such a form hands LookupWindow callbacks that read m_logic, creates and opens
 * the logic, and only then calls refresh, which attaches the model. From then on the user's row
 * changes reach the logic through onRowChosen, while searches and filters run in the logic and its
 * current row is shown again with refresh or showCurrent. m_syncing keeps that second direction
 * from echoing back into the first. SearchDialogForm has no grid: it hosts a Kelf4Box that opens
 * the establishment lookup.
 */
#include "lookup_forms.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/lookups/text_match.h"
#include "kelf4_box.h"

namespace core::ui {

// CustomizeWindowHint turns off the default window decorations, so just the hints named here
// appear; without closeBox the title bar has no close button.
Qt::WindowFlags lookupWindowFlags(bool closeBox) {
    Qt::WindowFlags f =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
    if (closeBox) f |= Qt::WindowCloseButtonHint;
    return f;
}

// The model keeps no rows of its own: counts and cells are asked of the callbacks each time. When
// the rows behind them change, reset() must follow, or the view goes on with its old row count.
LookupModel::LookupModel(QStringList headers, std::function<int()> rows,
                         std::function<QString(int, int)> cell, QObject* parent)
    : QAbstractTableModel(parent),
      m_headers(std::move(headers)),
      m_rows(std::move(rows)),
      m_cell(std::move(cell)) {}

int LookupModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent has to answer 0.
    return parent.isValid() ? 0 : m_rows();
}
int LookupModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant LookupModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return m_cell(index.row(), index.column());
}

QVariant LookupModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return section < m_headers.size() ? m_headers[section] : QString();
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

// Nothing happens between the two calls because the callbacks already read the new rows. The reset
// makes the view drop its selection and current index, which is why LookupWindow::refresh sets the
// row again afterwards.
void LookupModel::reset() {
    beginResetModel();
    endResetModel();
}

LookupGrid::LookupGrid(QWidget* parent) : QTableView(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->setDefaultSectionSize(20);
}

void LookupGrid::keyPressEvent(QKeyEvent* e) {
    // Accepting the event keeps Enter from going on to the dialog. Without an onEnter handler the
    // key is left to the table.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && onEnter) {
        e->accept();
        onEnter();
        return;
    }
    QTableView::keyPressEvent(e);
}

// Runs before the derived form has its m_logic, so the rows and cell callbacks are stored here and
// must not be called yet. `buttons` is a combination of Button bits: kFiltrar | kAceptar gives
// those two, and 0 gives none.
LookupWindow::LookupWindow(const QString& caption, const QStringList& headers,
                           std::function<int()> rows, std::function<QString(int, int)> cell,
                           int buttons, bool searchBox, QWidget* parent)
    : QDialog(parent, lookupWindowFlags()) {
    setWindowTitle(caption);
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    m_grid = new LookupGrid(this);
    m_grid->setObjectName("grid");
    // The model is attached by the first refresh(), once the logic exists.
    m_model = new LookupModel(headers, std::move(rows), std::move(cell), this);
    lay->addWidget(m_grid);
    auto* bottom = new QHBoxLayout;
    if (searchBox) {
        m_search = new QLineEdit(this);
        m_search->setObjectName("buscarf4");
        bottom->addWidget(m_search, 1);
    }
    auto addButton = [&](const char* text, QPushButton*& b) {
        b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromUtf8(text));
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter typed in the
        // search box would then click one of them.
        b->setAutoDefault(false);
        bottom->addWidget(b);
    };
    if (buttons & kBuscar) addButton("BUSCAR", m_buscar);
    if (buttons & kFiltrar) addButton("FILTRAR", m_filtrar);
    if (buttons & kAceptar) addButton("ACEPTAR", m_aceptar);
    lay->addLayout(bottom);
    resize(640, 420);
}

QPushButton* LookupWindow::button(Button b) const {
    switch (b) {
        case kBuscar:
            return m_buscar;
        case kFiltrar:
            return m_filtrar;
        case kAceptar:
            return m_aceptar;
    }
    return nullptr;
}

// The logic must be open before the first call, since attaching the model makes the view ask for
// rows. Later calls keep the same model and reset it.
void LookupWindow::refresh(std::optional<int> current) {
    m_syncing = true;
    const bool first = !m_attached;
    if (!m_attached) {
        m_attached = true;
        m_grid->setModel(m_model);
        // The selection model comes into being with setModel, so it cannot be connected earlier.
        // One connection is enough, as the model is never replaced.
        connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& now, const QModelIndex&) {
                    // Row changes made by refresh and showCurrent come from the logic and are not
                    // sent back to it.
                    if (m_syncing || !onRowChosen) return;
                    onRowChosen(now.isValid() ? std::optional<int>(now.row()) : std::nullopt);
                });
    } else {
        m_model->reset();
    }
    m_syncing = false;
    if (first) fitColumns();  // later searches keep the widths the user sees
    showCurrent(current);
}

void LookupWindow::fitColumns(const std::vector<int>& least) {
    // Wide enough for the header and the rows in view, never narrower than
    // the width a caller asks for; a very long text is cut at a third of a
    // screen (the header always shows whole).
    constexpr int kWidest = 420;
    m_grid->resizeColumnsToContents();
    QHeaderView* header = m_grid->horizontalHeader();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const int caption = header->sectionSizeHint(c);
        // Contents of 100 give 108, and a least width of 150 raises that to 150. Contents of 500
        // give 508, which is cut to 420 unless the header needs more.
        int w = m_grid->columnWidth(c) + 8;
        // Columns beyond the end of `least` keep their fitted width, so an empty list asks for
        // nothing.
        if (static_cast<size_t>(c) < least.size()) w = std::max(w, least[static_cast<size_t>(c)]);
        m_grid->setColumnWidth(c, std::max(caption, std::min(w, kWidest)));
    }
}

// Moves the grid to the row the logic holds, without reporting it back. It needs the selection
// model, so refresh must have run once; nullopt leaves no row selected and none current.
void LookupWindow::showCurrent(std::optional<int> current) {
    m_syncing = true;
    if (current) {
        QModelIndex idx = m_model->index(*current, 0);
        m_grid->selectionModel()->setCurrentIndex(
            idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_grid->scrollTo(idx);
    } else {
        m_grid->selectionModel()->clearSelection();
        // clearSelection leaves the current index in place. If it stayed, a click on that same row
        // would be no change of row and would never reach onRowChosen.
        m_grid->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    m_syncing = false;
}

namespace {

// The headers take the order of columns(). The form's cell callback numbers its fields 0 to 4 and
// the header click indexes columns() by section, so a change of order there has to be followed in
// the callback.
QStringList establishmentHeaders() {
    QStringList h;
    for (const auto& c : lookups::EstablishmentLookup::columns()) h << toQ(c.header);
    return h;
}

}  // namespace

EstablishmentLookupForm::EstablishmentLookupForm(Session& session, lookups::Targets& targets,
                                                 const std::filesystem::path& dataFolder,
                                                 QWidget* parent)
    : LookupWindow(
          toQ(lookups::EstablishmentLookup::kCaption), establishmentHeaders(),
          [this] { return m_logic->rowCount(); },
          [this](int r, int c) -> QString {
              const auto& e = m_logic->row(r);
              switch (c) {
                  case 0:
                      return toQ(e.matricula);
                  case 1:
                      return toQ(e.nombreEst);
                  case 2:
                      return toQ(e.nombres);
                  case 3:
                      return toQ(e.apellidos);
                  case 4:
                      return toQ(e.numeroIde.toString());
              }
              return {};
          },
          kBuscar | kFiltrar | kAceptar, true, parent),
      m_logic(std::make_unique<lookups::EstablishmentLookup>(session, targets, dataFolder)) {
    setObjectName("frmf4");
    m_status = m_logic->open();
    refresh(m_logic->current());
    onRowChosen = [this](std::optional<int> r) { m_logic->setCurrent(r); };
    // The logic takes the chosen row before the dialog closes, so its work is done by the time
    // exec() returns.
    auto accept = [this] {
        m_logic->aceptar();
        QDialog::accept();
    };
    grid()->onEnter = accept;
    connect(button(kAceptar), &QPushButton::clicked, this, accept);
    connect(button(kBuscar), &QPushButton::clicked, this, [this] {
        m_logic->buscar(fromQ(searchBox()->text()));
        // A search moves the current row and leaves the grid's rows alone, so no model reset is
        // needed, unlike after a filter or a new order.
        showCurrent(m_logic->current());
    });
    connect(button(kFiltrar), &QPushButton::clicked, this, [this] {
        m_status = m_logic->filtrar(fromQ(searchBox()->text()));
        refresh(m_logic->current());
    });
    connect(searchBox(), &QLineEdit::textChanged, this, [this](const QString& t) {
        // Once a filter is on, typing no longer moves the row; the text waits for one of the
        // buttons.
        if (m_logic->filtered()) return;
        m_logic->searchChanged(fromQ(t));
        showCurrent(m_logic->current());
    });
    connect(grid()->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        const auto& cols = lookups::EstablishmentLookup::columns();
        if (section < 0 || section >= static_cast<int>(cols.size())) return;
        m_status = m_logic->orderBy(cols[static_cast<size_t>(section)].order);
        // After reordering, a row number stands for another record, so the model is reset and the
        // current row is asked of the logic again.
        refresh(m_logic->current());
    });
    searchBox()->setFocus();
}

// Differs from the establishment form in three ways: the logic can refuse the chosen row, typing
// goes on searching after a filter, and a header click picks the column to search instead of
// reordering the rows.
AccountLookupForm::AccountLookupForm(Session& session, Dialogs& dialogs, lookups::Targets& targets,
                                     const std::filesystem::path& dataFolder, QWidget* parent)
    : LookupWindow(
          toQ(lookups::AccountLookup::kCaption),
          QStringList{toQ(lookups::AccountLookup::kHeaderCodigo),
                      toQ(lookups::AccountLookup::kHeaderDescripcion)},
          [this] { return m_logic->rowCount(); },
          [this](int r, int c) {
              const auto& row = m_logic->row(r);
              return toQ(c == 0 ? row.codigo : row.descripcion);
          },
          kBuscar | kFiltrar | kAceptar, true, parent),
      m_logic(std::make_unique<lookups::AccountLookup>(session, dialogs, targets, dataFolder)) {
    setObjectName("frmf4mae");
    m_status = m_logic->open();
    refresh(m_logic->current());
    onRowChosen = [this](std::optional<int> r) { m_logic->setCurrent(r); };
    auto accept = [this] {
        // On a refusal the window stays open with the focus in the grid, ready for another choice.
        if (m_logic->aceptar())
            QDialog::accept();
        else
            grid()->setFocus();
    };
    grid()->onEnter = accept;
    connect(button(kAceptar), &QPushButton::clicked, this, accept);
    connect(button(kBuscar), &QPushButton::clicked, this, [this] {
        m_logic->buscar(fromQ(searchBox()->text()));
        showCurrent(m_logic->current());
    });
    connect(button(kFiltrar), &QPushButton::clicked, this, [this] {
        m_logic->filtrar(fromQ(searchBox()->text()));
        refresh(m_logic->current());
    });
    connect(searchBox(), &QLineEdit::textChanged, this, [this](const QString& t) {
        m_logic->searchChanged(fromQ(t));
        showCurrent(m_logic->current());
    });
    connect(grid()->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        // Section 0 searches by code and any other by description. The rows stay as they are, so
        // nothing is refreshed.
        m_logic->setSearchColumn(section == 0 ? lookups::AccountLookup::SearchColumn::Codigo
                                              : lookups::AccountLookup::SearchColumn::Descripcion);
    });
}

// Escape and the window's close box both arrive here, because QDialog closes through reject. The
// logic hears of the cancel before the window goes; accepting a row does not pass through here.
void AccountLookupForm::reject() {
    m_logic->cancel();
    QDialog::reject();
}

// The base is given no buttons and no search box, so Enter in the grid is the way to accept a row,
// and searchBox() and button() are not to be used in this form.
ConceptLookupForm::ConceptLookupForm(Session& session, lookups::Targets& targets,
                                     const std::filesystem::path& dataFolder, QWidget* parent)
    : LookupWindow(
          toQ(lookups::ConceptLookup::kCaption),
          QStringList{toQ(lookups::ConceptLookup::kHeaderCodigo),
                      toQ(lookups::ConceptLookup::kHeaderDescripcion)},
          [this] { return m_logic->rowCount(); },
          [this](int r, int c) {
              const auto& row = m_logic->row(r);
              return toQ(c == 0 ? row.codcon : row.descripcio);
          },
          0, false, parent),
      m_logic(std::make_unique<lookups::ConceptLookup>(session, targets, dataFolder)) {
    setObjectName("frmf4con");
    // A top-level window rather than an always-on-top one.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    m_status = m_logic->open();
    refresh(m_logic->current());
    onRowChosen = [this](std::optional<int> r) { m_logic->setCurrent(r); };
    grid()->onEnter = [this] {
        m_logic->aceptar();
        QDialog::accept();
    };
    // With no search box to type in, the grid takes the focus so that the arrows and Enter work at
    // once.
    grid()->setFocus();
}

// The caption and headers are read from `setup` while the base is being built, and the widths at
// the start of the body. The logic is therefore created in the body, after the last use of
// `setup`, and not in the initializer list as in the other forms.
GenericLookupForm::GenericLookupForm(Session& session, Dialogs& dialogs, lookups::Targets& targets,
                                     const std::filesystem::path& dataFolder,
                                     lookups::GenericLookupSpec setup, QWidget* parent)
    : LookupWindow(
          toQ(setup.caption),
          [&] {
              QStringList h;
              for (const auto& c : setup.columns) h << toQ(c.header);
              return h;
          }(),
          [this] { return m_logic->rowCount(); },
          [this](int r, int c) { return toQ(m_logic->cell(r, c)); }, kFiltrar | kAceptar, true,
          parent) {
    setObjectName("frmf4");
    // Copied out now because `setup` is moved into the logic below and cannot be relied on
    // afterwards.
    std::vector<int> widths;
    for (const auto& c : setup.columns) widths.push_back(c.width);
    m_logic = std::make_unique<lookups::GenericLookup>(session, dialogs, targets, dataFolder,
                                                       std::move(setup));
    m_status = m_logic->open();
    refresh(m_logic->current());
    // Has to follow refresh, whose first call fits the columns without any least widths.
    fitColumns(widths);
    onRowChosen = [this](std::optional<int> r) { m_logic->setCurrent(r); };
    auto accept = [this] {
        m_logic->aceptar();
        QDialog::accept();
    };
    grid()->onEnter = accept;
    // The first click of a double click has already made its row current through onRowChosen, so
    // the row under the mouse is the one accepted.
    connect(grid(), &QAbstractItemView::doubleClicked, this, accept);
    connect(button(kAceptar), &QPushButton::clicked, this, accept);
    connect(button(kFiltrar), &QPushButton::clicked, this, [this] {
        // The captions and widths stay as they were.
        std::vector<int> w;
        // These are the widths on screen at this moment, including any the user has dragged,
        // rather than those of the setup.
        for (int c = 0; c < m_logic->columnCount(); ++c) w.push_back(grid()->columnWidth(c));
        m_logic->filtrar(fromQ(searchBox()->text()));
        refresh(m_logic->current());
        for (size_t c = 0; c < w.size(); ++c) grid()->setColumnWidth(static_cast<int>(c), w[c]);
    });
}

// The session and targets are captured by reference for the lookup opener and must outlive this
// dialog; the data folder is captured as a copy. The logic is built first because the Kelf4Box
// binds to the box object inside it.
SearchDialogForm::SearchDialogForm(Session& session, Dialogs& dialogs, lookups::Targets& targets,
                                   lookups::RegisterView& reg,
                                   const std::filesystem::path& dataFolder, QWidget* parent)
    : QDialog(parent, lookupWindowFlags()),
      m_logic(std::make_unique<lookups::SearchDialog>(session, dialogs, targets, reg, dataFolder)) {
    setObjectName("frmbuscar");
    setWindowTitle(toQ(lookups::SearchDialog::kCaption));
    setModal(true);
    auto* lay = new QHBoxLayout(this);
    lay->addWidget(new QLabel(toQ(lookups::SearchDialog::kLabel), this));
    m_box = new Kelf4Box(
        m_logic->box(),
        [this, &session, &targets, dataFolder] {
            EstablishmentLookupForm f(session, targets, dataFolder, this);
            // exec() returns once the lookup is closed. Kelf4Box::openLookup depends on that, as
            // it tells the logic the lookup is closed right after this opener returns.
            f.exec();
        },
        this);
    lay->addWidget(m_box);
    m_box->onChecked = [this](bool ok) {
        // A good check alone does not close the dialog; the logic must also report itself closed.
        // Otherwise the dialog stays open for another code.
        if (ok && m_logic->closed()) QDialog::accept();
    };
}

SearchDialogForm::~SearchDialogForm() = default;

}  // namespace core::ui
