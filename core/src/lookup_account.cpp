/*
 * Lets the user pick an account code from a list and writes it back where the search was called
 * from. open() must come first: it reads the calling cell's name from the session, which fixes
 * both the target and the kind of list, and then loads the rows. m_all keeps every loaded row and
 * m_shown the filtered ones; searching moves the current row and filtering rebuilds m_shown.
 * aceptar() writes the current row's code to the target, and both it and cancel() clear the F4
 * flag.
 */
#include <algorithm>

#include "core/lookups/account_charts.h"
#include "core/lookups/account_lookup.h"
#include "core/lookups/table_access.h"
#include "core/lookups/text_match.h"

namespace core::lookups {

std::string AccountLookup::parameterCell(int column) {
    return std::string(screen::kFrmtabla) + ".Gridtabla1.column" + std::to_string(column) +
           ".text1.value";
}

std::string AccountLookup::depositEntitiesCell() {
    return std::string(screen::kFrmebade) + ".Gridtabla1.column2.text1.value";
}

AccountLookup::AccountLookup(Session& session, Dialogs& dialogs, Targets& targets,
                             std::filesystem::path dataFolder)
    : m_session(session), m_dialogs(dialogs), m_targets(targets), m_folder(std::move(dataFolder)) {}

// Names are compared trimmed and in lower case. A name that is not recognised leaves the target at
// None, yet the ordinary accounts are still listed.
void AccountLookup::resolveTarget() {
    // Only the fixed names are recognised; anything else writes nowhere.
    const std::string g = text::lower(text::trimmed(m_session.text(var::kGridcolumna)));
    m_target = Target::None;
    m_column = 0;
    m_list = List::Accounts;
    const std::string cellPrefix = "frmtabla.gridtabla1.column";
    const std::string cellSuffix = ".text1.value";
    if (g == text::lower(depositEntitiesCell())) {
        m_target = Target::DepositEntities;
        m_list = List::BankAccounts;
    } else if (g == text::lower(var::kLoquelleva)) {
        m_target = Target::Loquelleva;
        m_list = List::AllAccounts;
    } else if (g.size() > cellPrefix.size() + cellSuffix.size() &&
               text::startsWith(g, cellPrefix) &&
               g.compare(g.size() - cellSuffix.size(), cellSuffix.size(), cellSuffix) == 0) {
        // The length test above guarantees at least one character between prefix and suffix, so
        // this subtraction cannot wrap. "frmtabla.gridtabla1.column9.text1.value" leaves "9".
        std::string digits =
            g.substr(cellPrefix.size(), g.size() - cellPrefix.size() - cellSuffix.size());
        // At most three digits are accepted, which keeps std::stoi within range.
        if (!digits.empty() && digits.size() <= 3 &&
            std::all_of(digits.begin(), digits.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            m_target = Target::ParameterCell;
            m_column = std::stoi(digits);
            // Budget codes begin at column 7 when kF4corre is set and at column 9 otherwise, so
            // column 8 lists budget codes in the first case and accounts in the second.
            int firstBudget = m_session.logical(var::kF4corre) ? 7 : 9;
            m_list = m_column >= firstBudget ? List::BudgetCodes : List::Accounts;
        }
    }
}

storage::Status AccountLookup::load() {
    // Cleared before the table is opened, so a failed load does not leave the previous list
    // behind.
    m_all.clear();
    const bool budget = m_list == List::BudgetCodes;
    auto t = openShared(m_folder, budget ? charts::kQxmaepre : charts::kQxmae);
    if (!t) return t.status();
    storage::Table& tab = *t.value();
    int fCod = tab.fieldIndex(charts::kCodigo);
    int fApl = tab.fieldIndex(charts::kAplica);
    // Budget codes and bank accounts take their description from kPalabras, the other lists from
    // kNombre. Without that field the descriptions stay empty; only a missing code field is an
    // error.
    bool palabras = budget || m_list == List::BankAccounts;
    int fDesc = tab.fieldIndex(palabras ? charts::kPalabras : charts::kNombre);
    if (fCod < 0) return storage::Status::invalid("la tabla de cuentas no tiene el campo codigo");
    for (auto c = tab.scan(); c.valid();) {
        std::string codigo = textOf(c.get(fCod));
        // If the field is missing, every row counts as blank: the bank list is then empty and the
        // others take all rows their code test allows.
        std::string aplica = fApl >= 0 ? text::trimmed(textOf(c.get(fApl))) : std::string();
        bool take = false;
        switch (m_list) {
            case List::Accounts:
            case List::BudgetCodes:
                take = aplica.empty() && !text::trimmed(codigo).empty();
                break;
            case List::BankAccounts:
                take = aplica == charts::kAplicaBanco;
                break;
            case List::AllAccounts:
                // Unlike the first two lists, this one also keeps rows whose code is blank.
                take = aplica.empty();
                break;
        }
        if (take) m_all.push_back({codigo, fDesc >= 0 ? textOf(c.get(fDesc)) : std::string()});
        STORAGE_TRY(c.next());
    }
    // Bank accounts stay in table order. The other lists are sorted by code, and the stable sort
    // keeps rows with equal codes in table order.
    if (m_list != List::BankAccounts)
        std::stable_sort(m_all.begin(), m_all.end(),
                         [](const Row& a, const Row& b) { return a.codigo < b.codigo; });
    return {};
}

storage::Status AccountLookup::open() {
    resolveTarget();
    STORAGE_TRY(load());
    m_shown = m_all;
    m_current = m_shown.empty() ? std::nullopt : std::optional<int>(0);
    m_searchColumn = SearchColumn::Codigo;
    // When called by F4 from a parameter cell, the list opens on the first row that starts with
    // the cell's code. If none does, no row is current and aceptar() refuses until one is chosen.
    if (m_target == Target::ParameterCell && m_session.logical(var::kF4)) {
        std::string code =
            text::trimmed(m_targets.readText({std::string(screen::kFrmtabla), gridCell(m_column)}));
        if (!code.empty()) {
            m_current.reset();
            for (int p = 0; p < rowCount(); ++p)
                if (text::startsWith(row(p).codigo, code)) {
                    m_current = p;
                    break;
                }
        }
    }
    return {};
}

// A position outside the list becomes no position, which protects the row access in aceptar().
void AccountLookup::setCurrent(std::optional<int> position) {
    if (position && (*position < 0 || *position >= rowCount())) position.reset();
    m_current = position;
}

// Moves to the first shown row whose code or description, by the search column, starts with the
// text. No row is hidden, and without a match none stays current. The text is compared as typed,
// without filtrar's upper-casing.
void AccountLookup::searchChanged(std::string_view text) {
    std::string t = text::trimmed(text);
    m_current.reset();
    for (int p = 0; p < rowCount(); ++p) {
        const Row& r = row(p);
        if (text::startsWith(m_searchColumn == SearchColumn::Codigo ? r.codigo : r.descripcion,
                             t)) {
            m_current = p;
            return;
        }
    }
}

void AccountLookup::filtrar(std::string_view text) {
    std::string t = text::upperTrimmed(text);
    m_shown.clear();
    if (t.empty()) {
        m_shown = m_all;
    } else {
        // Each word must occur in the code or in the description, in any order: "caja 11" finds
        // code 1105 with "Caja general". The search starts from m_all, so deleting a word brings
        // rows back.
        std::vector<std::string> words = splitWords(t);
        for (const Row& r : m_all) {
            std::string desc = text::upper(r.descripcion);
            bool ok = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
                return text::contains(r.codigo, w) || text::contains(desc, w);
            });
            if (ok) m_shown.push_back(r);
        }
    }
    m_current = m_shown.empty() ? std::nullopt : std::optional<int>(0);
}

bool AccountLookup::aceptar() {
    if (!m_current) return false;
    const Row& r = row(*m_current);
    const std::string code = text::trimmed(r.codigo);
    // Stored before the test below, so a refused code also remains in this variable.
    m_session.set(var::kF4codigo, code);
    // A code ending in a period, such as "1105.", cannot be chosen. The F4 flag stays set because
    // the search has not finished.
    if (!code.empty() && code.back() == '.') {
        m_dialogs.message(Icon::None, kMsgCuentaMayor);
        return false;
    }
    switch (m_target) {
        case Target::ParameterCell:
            m_targets.write({std::string(screen::kFrmtabla), gridCell(m_column)}, code);
            break;
        case Target::DepositEntities:
            m_targets.write({std::string(screen::kFrmebade), gridCell(2)}, code);
            // This target takes two cells of the same grid: the trimmed code in column 2 and the
            // description as loaded in column 3.
            m_targets.write({std::string(screen::kFrmebade), gridCell(3)}, r.descripcion);
            break;
        case Target::Loquelleva:
            m_session.set(var::kLoquelleva, code);
            break;
        case Target::None:
            break;
    }
    // Independent of m_target: for these two selections the code also goes to the kFrmprescri
    // screen, even when the target is None.
    std::string sel = m_session.text(var::kF4de);
    if (sel == f4de::kPrescripcion || sel == f4de::kAnulacion)
        m_targets.write({std::string(screen::kFrmprescri), std::string(ctl::kText1)}, code);
    m_session.set(var::kF4, false);
    return true;
}

// Ends the search without writing to a target; kF4codigo keeps whatever it held.
void AccountLookup::cancel() {
    m_session.set(var::kF4, false);
}

}  // namespace core::lookups
