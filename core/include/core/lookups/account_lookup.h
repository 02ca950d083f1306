#pragma once
// The account lookup `frmf4mae` (window "Directorio de Cuentas") over the
// accounting program's charts QXMAE and QXMAEPRE. The opener names the target
// in `gridcolumna`, one of the fixed names below (never evaluated): a cell of
// the parameter-table editor, the deposit entities' code cell, or the variable
// LOQUELLEVA of the prescription and annulment account screen. A summary
// account (a code ending in ".") is refused and the window stays open.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lookups/targets.h"
#include "core/ports/dialogs.h"
#include "core/session.h"
#include "storage/status.h"

namespace core::lookups {

inline constexpr std::string_view kMsgCuentaMayor = "¡Ha seleccionado una Cuenta Mayor!";

class AccountLookup {
public:
    static constexpr std::string_view kCaption = "Directorio de Cuentas";
    static constexpr std::string_view kHeaderCodigo = "Código";
    static constexpr std::string_view kHeaderDescripcion = "Descripción";
    static constexpr std::string_view kSinc = "SINC";

    enum class List { Accounts, BudgetCodes, BankAccounts, AllAccounts };
    enum class Target { None, ParameterCell, DepositEntities, Loquelleva };
    enum class SearchColumn { Codigo, Descripcion };
    struct Row {
        std::string codigo;       // as stored
        std::string descripcion;  // nombre or palabras
    };

    // The names an opener puts into gridcolumna.
    static std::string parameterCell(int column);  // "Frmtabla.Gridtabla1.column" n ".text1.value"
    static std::string depositEntitiesCell();      // "Frmebade.Gridtabla1.column2.text1.value"
    static std::string loquelleva() { return std::string(var::kLoquelleva); }

    AccountLookup(Session& session, Dialogs& dialogs, Targets& targets,
                  std::filesystem::path dataFolder);

    // Builds the list for the target and positions it.
    storage::Status open();

    List list() const { return m_list; }
    Target target() const { return m_target; }
    int targetColumn() const { return m_column; }
    int rowCount() const { return static_cast<int>(m_shown.size()); }
    const Row& row(int position) const { return m_shown[static_cast<size_t>(position)]; }
    std::optional<int> current() const { return m_current; }
    void setCurrent(std::optional<int> position);

    // Header clicks choose the search column.
    void setSearchColumn(SearchColumn c) { m_searchColumn = c; }
    void searchChanged(std::string_view text);
    void buscar(std::string_view text) { searchChanged(text); }
    void filtrar(std::string_view text);

    // "ACEPTAR" or Enter. true: written, the window closes; false: it stays
    // open (a summary account, or no current row).
    bool aceptar();
    // Esc or the close box: nothing is written.
    void cancel();

private:
    void resolveTarget();
    storage::Status load();

    Session& m_session;
    Dialogs& m_dialogs;
    Targets& m_targets;
    std::filesystem::path m_folder;
    List m_list = List::Accounts;
    Target m_target = Target::None;
    int m_column = 0;
    std::vector<Row> m_all;
    std::vector<Row> m_shown;
    std::optional<int> m_current;
    SearchColumn m_searchColumn = SearchColumn::Codigo;
};

}  // namespace core::lookups
