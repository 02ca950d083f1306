#pragma once
// The lookup windows: the establishment lookup "Establecimientos", the
// account lookup "Directorio de Cuentas", the concept lookup "Conceptos
// Definidos", the generic lookup dialog and the register's search dialog
// "Buscar". Each binds its widgets to the logic class of core/lookups and
// holds no rule of its own. All are modal, stay on top, are centred on their
// parent and have no minimize or maximize button; Esc and the close box
// close them without writing.
#include <QAbstractTableModel>
#include <QDialog>
#include <QStringList>
#include <QTableView>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/lookups/account_lookup.h"
#include "core/lookups/concept_lookup.h"
#include "core/lookups/establishment_lookup.h"
#include "core/lookups/generic_lookup.h"
#include "core/lookups/search_dialog.h"
#include "core/ui/qt_text.h"

class QLineEdit;
class QPushButton;

namespace core::ui {

class Kelf4Box;

// A read-only model over a logic class's list.
class LookupModel : public QAbstractTableModel {
public:
    LookupModel(QStringList headers, std::function<int()> rows,
                std::function<QString(int, int)> cell, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void reset();

private:
    QStringList m_headers;
    std::function<int()> m_rows;
    std::function<QString(int, int)> m_cell;
};

// The list of a lookup: Enter in it accepts.
class LookupGrid : public QTableView {
public:
    explicit LookupGrid(QWidget* parent = nullptr);
    std::function<void()> onEnter;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// The frame the lookups share: list, search box `buscarf4`, buttons.
class LookupWindow : public QDialog {
public:
    enum Button { kBuscar = 1, kFiltrar = 2, kAceptar = 4 };
    LookupWindow(const QString& caption, const QStringList& headers, std::function<int()> rows,
                 std::function<QString(int, int)> cell, int buttons, bool searchBox,
                 QWidget* parent);

    LookupGrid* grid() const { return m_grid; }
    QLineEdit* searchBox() const { return m_search; }
    QPushButton* button(Button b) const;
    // Shows the logic's list again and its current row.
    void refresh(std::optional<int> current);
    void showCurrent(std::optional<int> current);
    // Sizes every column to its header and its rows, at least `least[c]`.
    void fitColumns(const std::vector<int>& least = {});

    std::function<void(std::optional<int>)> onRowChosen;  // the user moved in the list

private:
    LookupModel* m_model;
    LookupGrid* m_grid;
    QLineEdit* m_search = nullptr;
    QPushButton* m_buscar = nullptr;
    QPushButton* m_filtrar = nullptr;
    QPushButton* m_aceptar = nullptr;
    bool m_syncing = false;
    bool m_attached = false;
};

class EstablishmentLookupForm : public LookupWindow {
public:
    EstablishmentLookupForm(Session& session, lookups::Targets& targets,
                            const std::filesystem::path& dataFolder, QWidget* parent = nullptr);
    lookups::EstablishmentLookup& logic() { return *m_logic; }
    const storage::Status& status() const { return m_status; }

private:
    std::unique_ptr<lookups::EstablishmentLookup> m_logic;
    storage::Status m_status;
};

class AccountLookupForm : public LookupWindow {
public:
    AccountLookupForm(Session& session, Dialogs& dialogs, lookups::Targets& targets,
                      const std::filesystem::path& dataFolder, QWidget* parent = nullptr);
    lookups::AccountLookup& logic() { return *m_logic; }
    const storage::Status& status() const { return m_status; }
    void reject() override;  // Esc and the close box

private:
    std::unique_ptr<lookups::AccountLookup> m_logic;
    storage::Status m_status;
};

class ConceptLookupForm : public LookupWindow {
public:
    ConceptLookupForm(Session& session, lookups::Targets& targets,
                      const std::filesystem::path& dataFolder, QWidget* parent = nullptr);
    lookups::ConceptLookup& logic() { return *m_logic; }
    const storage::Status& status() const { return m_status; }

private:
    std::unique_ptr<lookups::ConceptLookup> m_logic;
    storage::Status m_status;
};

class GenericLookupForm : public LookupWindow {
public:
    GenericLookupForm(Session& session, Dialogs& dialogs, lookups::Targets& targets,
                      const std::filesystem::path& dataFolder, lookups::GenericLookupSpec setup,
                      QWidget* parent = nullptr);
    lookups::GenericLookup& logic() { return *m_logic; }
    const storage::Status& status() const { return m_status; }

private:
    std::unique_ptr<lookups::GenericLookup> m_logic;
    storage::Status m_status;
};

// The register's search dialog "Buscar".
class SearchDialogForm : public QDialog {
public:
    SearchDialogForm(Session& session, Dialogs& dialogs, lookups::Targets& targets,
                     lookups::RegisterView& reg, const std::filesystem::path& dataFolder,
                     QWidget* parent = nullptr);
    ~SearchDialogForm() override;
    lookups::SearchDialog& logic() { return *m_logic; }
    Kelf4Box* box() const { return m_box; }

private:
    std::unique_ptr<lookups::SearchDialog> m_logic;
    Kelf4Box* m_box;
};

// Window flags of the lookups: a dialog with a title and a close box only.
Qt::WindowFlags lookupWindowFlags(bool closeBox = true);

}  // namespace core::ui
