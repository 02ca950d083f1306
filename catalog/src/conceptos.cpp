/*
 * Runs the catalogue of concepts: browsing, adding, editing and deleting rows of kIcconcep, and
 * opening the rules of one. The rows are held in memory as two parallel lists, record numbers and
 * records, which reload() rebuilds after each stored change. A new concept starts as a blank
 * stored row remembered in m_adding, and becomes complete when leaveCodigo() accepts its code and
 * makes its rule table. open() must succeed before the other operations, since they use the table
 * it leaves open; close() removes rows left without a code and releases the table.
 */
#include "catalog/conceptos.h"
#include "core/text.h"

#include <algorithm>
#include "core/text.h"

#include "catalog/concept_messages.h"
#include "catalog/rule_tables.h"
#include "core/dispatch.h"
#include "core/lookups/text_match.h"
#include "core/text.h"

namespace catalog {

using core::lookups::textOf;
using core::text::trimmed;
using core::text::trimmedRight;
using core::text::upper;

namespace {

const char* const kFields[Conceptos::kColumns] = {"codcon", "descripcio", "cntblzar", "generar"};

// A value that is not a number counts as 0.
int intOf(const expr::Value& v) {
    return v.isNumber() ? static_cast<int>(v.number().toInt64()) : 0;
}

}  // namespace

Conceptos::Conceptos(core::Session& session, core::Dialogs& dialogs,
                     std::filesystem::path dataFolder, ConceptosView* view)
    : m_session(session), m_dialogs(dialogs), m_path(std::move(dataFolder)), m_view(view) {}

Conceptos::~Conceptos() = default;

void Conceptos::fault(const storage::Status& s) {
    m_dialogs.stop(std::string(cmsg::kErrorNo) + std::to_string(static_cast<int>(s.code())) +
                       std::string(cmsg::kMensaje) + s.message(),
                   cmsg::kTituloError);
}

storage::Status Conceptos::open() {
    auto folder = storage::DataFolder::open(m_path);
    if (!folder) return folder.status();
    m_folder = std::move(*folder);
    auto t = m_folder->openTable(kIcconcep);
    if (!t) return t.status();
    m_table = std::move(*t);
    // These columns are checked once here because later code uses their indexes without testing
    // them. The column orden is optional and is tested where it is used.
    for (const char* f : {"codcon", "descripcio", "cntblzar", "generar", "eliminar"})
        if (m_table->fieldIndex(f) < 0)
            return storage::Status::invalid(std::string("ICCONCEP no tiene el campo ") + f);
    STORAGE_TRY(reload());
    m_current = m_rows.empty() ? -1 : 0;
    return {};
}

storage::Status Conceptos::reload() {
    // The selection is remembered by record number, since positions shift when rows come or go; 0
    // stands for no record.
    const uint32_t keep = m_current >= 0 && m_current < rowCount() ? m_rows[size_t(m_current)] : 0;
    m_rows.clear();
    m_records.clear();
    for (auto c = m_table->scan(); c.valid();) {
        m_rows.push_back(c.recno());
        STORAGE_TRY(c.next());
    }
    for (uint32_t r : m_rows) {
        auto rec = m_table->read(r);
        if (!rec) return rec.status();
        m_records.push_back(std::move(*rec));
    }
    auto it = std::find(m_rows.begin(), m_rows.end(), keep);
    // When the selected record is gone, the same position is kept as far as the list allows:
    // position 5 with five rows left becomes 4, and an empty list gives -1.
    m_current = it != m_rows.end() ? static_cast<int>(it - m_rows.begin())
                                   : std::min(m_current, rowCount() - 1);
    return {};
}

// A row out of range gives empty text, but the name must be an existing column, since its index is
// not tested.
std::string Conceptos::field(int row, std::string_view name) const {
    if (row < 0 || row >= rowCount()) return {};
    return textOf(m_records[size_t(row)][size_t(m_table->fieldIndex(name))]);
}

int Conceptos::orden(int row) const {
    const int f = m_table->fieldIndex("orden");
    return f < 0 ? 0 : intOf(m_records[size_t(row)][size_t(f)]);
}

void Conceptos::setCurrent(int row) {
    // -1 is allowed and means that no row is selected.
    if (row >= -1 && row < rowCount()) m_current = row;
}

std::string Conceptos::text(int row, int column) const {
    if (column < 0 || column >= kColumns) return {};
    return trimmedRight(field(row, kFields[column]));
}

bool Conceptos::editable(int row, int column) const {
    // A code can be typed only in the row being added. The rule table is named after the code, so
    // a finished concept keeps the one it has.
    if (column == kCodigo)
        return m_adding && row >= 0 && row < rowCount() && m_rows[size_t(row)] == m_adding;
    return column > kCodigo && column < kColumns;
}

void Conceptos::primero() {
    if (rowCount()) m_current = 0;
    if (m_view) m_view->refresh();
}
void Conceptos::anterior() {
    if (m_current > 0) --m_current;
    if (m_view) m_view->refresh();
}
void Conceptos::siguiente() {
    if (m_current + 1 < rowCount()) ++m_current;
    if (m_view) m_view->refresh();
}
void Conceptos::ultimo() {
    if (rowCount()) m_current = rowCount() - 1;
    if (m_view) m_view->refresh();
}

void Conceptos::nuevo() {
    // A row still waiting for its code is finished (or dropped) first.
    if (m_adding) {
        auto it = std::find(m_rows.begin(), m_rows.end(), m_adding);
        if (it != m_rows.end() && m_view) m_view->focusCell(int(it - m_rows.begin()), kCodigo);
        return;
    }
    // The new concept goes last in order: with 7 as the highest order it gets 8, and in an empty
    // catalogue it gets 1.
    int highest = 0;
    for (int r = 0; r < rowCount(); ++r) highest = std::max(highest, orden(r));
    storage::Record rec = m_table->blank();
    // eliminar() refuses rows without this flag, so it must be set for a new concept to be
    // deletable.
    rec[size_t(m_table->fieldIndex("eliminar"))] = expr::Value(true);
    if (int f = m_table->fieldIndex("orden"); f >= 0) rec[size_t(f)] = expr::Value(highest + 1);
    auto added = m_table->append(rec);
    storage::Status st = added.status();
    if (st) st = reload();
    if (!st) {
        fault(st);
        return;
    }
    // The record number is kept, not the position, so the row is still recognised after a reload.
    m_adding = *added;
    m_current = rowCount() - 1;
    if (m_view) {
        m_view->refresh();
        m_view->focusCell(m_current, kCodigo);
    }
}

// Writes one field on a copy of the record and then reads the list again. The row must be in
// range, and references into m_records do not survive the call.
storage::Status Conceptos::storeField(int row, std::string_view name, const expr::Value& v) {
    storage::Record rec = m_records[size_t(row)];
    rec[size_t(m_table->fieldIndex(name))] = v;
    STORAGE_TRY(m_table->update(m_rows[size_t(row)], rec));
    // Set before the reload, which keeps the current record selected; the edited row therefore
    // stays current.
    m_current = row;
    return reload();
}

bool Conceptos::leave(int row, int column, std::string_view typed) {
    // The range is checked here for leaveCodigo(), leaveSwitch() and storeField(), which index the
    // lists directly.
    if (row < 0 || row >= rowCount()) return true;
    switch (column) {
        case kCodigo:
            return leaveCodigo(row, typed);
        case kDescripcion: {
            // An unchanged text is not written, so merely passing through the cell costs no
            // update.
            if (typed == text(row, column)) return true;
            storage::Status st = storeField(row, "descripcio", expr::Value(std::string(typed)));
            if (!st) fault(st);
            if (m_view) m_view->refresh();
            return st.isOk();
        }
        case kContabilizar:
        case kGenerar:
            return leaveSwitch(row, column, typed);
        default:
            return true;
    }
}

bool Conceptos::leaveCodigo(int row, std::string_view typed) {
    // In any other row the typed code is ignored and the cell may be left.
    if (!m_adding || m_rows[size_t(row)] != m_adding) return true;
    const std::string code = upper(trimmed(typed));
    // A blank code is refused without a message; the row stays the one being added until it gets a
    // code or is removed.
    if (code.empty()) return false;
    if (!core::VALICOD(code, m_dialogs)) return false;
    for (int r = 0; r < rowCount(); ++r)
        if (r != row && trimmed(field(r, "codcon")) == code) {
            m_dialogs.stop(std::string(cmsg::kConceptoPrefijo) + code +
                           std::string(cmsg::kCodigoRepetido));
            return false;
        }
    const std::string tabla = ruleTableName(code);
    const bool own = ruleTableIsSystemTable(code);
    // An existing table of that name would be taken over as the rules of this concept, so the code
    // is refused. Codes whose rules live in a system table are exempt, as their table is expected
    // to exist.
    if (!own && m_folder->exists(tabla)) {
        m_dialogs.stop(std::string(cmsg::kTablaExistePrefijo) + tabla +
                       std::string(cmsg::kTablaExiste));
        return false;
    }
    if (!own && isSystemTableName(tabla) && code != kExtem) {
        m_dialogs.stop(std::string(cmsg::kTablaExistePrefijo) + tabla +
                       std::string(cmsg::kTablaSistema));
        return false;
    }
    // Must be found out before createRuleTable runs, because afterwards the table exists either
    // way and the undo below could drop one that was there before.
    const bool created = !m_folder->exists(tabla);
    storage::Status st = own ? storage::Status{} : createRuleTable(*m_folder, code);
    if (st) st = storeField(row, "codcon", expr::Value(code));
    if (!st) {
        // The concept and its rule table come together or not at all.
        if (created)
            if (auto p = m_folder->find(tabla)) (void)storage::dropTable(*p);
        fault(st);
        return false;
    }
    m_adding = 0;
    if (m_view) m_view->refresh();
    return true;
}

bool Conceptos::leaveSwitch(int row, int column, std::string_view typed) {
    // Typed " f " becomes "F" before it is compared, so case and blanks do not matter; only F and
    // P are accepted.
    const std::string v = upper(trimmed(typed));
    if (v != "F" && v != "P") {
        m_dialogs.stop(column == kContabilizar ? cmsg::kContabilizar : cmsg::kGenerar);
        return false;
    }
    if (v == trimmed(text(row, column))) return true;
    storage::Status st = storeField(row, kFields[column], expr::Value(v));
    if (!st) fault(st);
    if (m_view) m_view->refresh();
    return st.isOk();
}

void Conceptos::eliminar() {
    if (m_current < 0) return;
    const int row = m_current;
    const std::string stored = field(row, "codcon");
    const std::string code = trimmed(stored);
    const std::string refusal =
        std::string(cmsg::kConceptoPrefijo) + stored + std::string(cmsg::kUtilizadoLiquidacion);
    const int fE = m_table->fieldIndex("eliminar");
    const expr::Value& e = m_records[size_t(row)][size_t(fE)];
    // A missing or non-logical value counts as not deletable, the same as false.
    if (!(e.isLogical() && e.logical())) {
        m_dialogs.stop(refusal);
        if (m_view) m_view->focusCell(row, kCodigo);
        return;
    }
    storage::Status st;
    // A row without a code cannot be in use anywhere, so the search is skipped for it.
    if (!code.empty() && m_folder->exists(kIcmlqprv)) {
        auto sheet = m_folder->openTable(kIcmlqprv);
        if (!sheet) {
            fault(sheet.status());
            return;
        }
        const int f = (*sheet)->fieldIndex("codcon");
        for (auto c = (*sheet)->scan(); f >= 0 && c.valid();) {
            if (trimmed(textOf(c.get(f))) == code) {
                m_dialogs.stop(refusal);
                if (m_view) m_view->focusCell(row, kCodigo);
                return;
            }
            // A failed step ends the search with its error in st, and the deletion stops below
            // instead of treating the code as unused.
            if (!(st = c.next())) break;
        }
        if (!st) {
            fault(st);
            return;
        }
    }
    if (!m_dialogs.ask(cmsg::kEliminarTabla, cmsg::kTituloAtencion, core::Icon::Question, true)) {
        if (m_view) m_view->focusCell(row, kCodigo);
        return;
    }

    // The priority row, the concept and the closing of the order gap go in
    // one transaction; the rule table's file is dropped once they are stored.
    const int gone = orden(row);
    // The lambda gives STORAGE_TRY a place to return to: a failed step leaves it before the
    // commit, and its status lands in st, so the clean-up and reload after it still run.
    st = [&]() -> storage::Status {
        auto tx = m_folder->begin();
        if (!tx) return tx.status();
        if (!code.empty() && m_folder->exists(kIcprrida))
            STORAGE_TRY(removePriority(*m_folder, code));
        STORAGE_TRY(m_table->setDeleted(m_rows[size_t(row)], true));
        const int fO = m_table->fieldIndex("orden");
        for (int r = 0; r < rowCount(); ++r) {
            // Only orders above the deleted one move down by one: after deleting order 2 from 1,
            // 2, 3, 4, the old 3 and 4 become 2 and 3. The orders are read from the lists in
            // memory, which do not change during the loop.
            if (r == row || fO < 0 || orden(r) <= gone) continue;
            storage::Record rec = m_records[size_t(r)];
            rec[size_t(fO)] = expr::Value(orden(r) - 1);
            STORAGE_TRY(m_table->update(m_rows[size_t(r)], rec));
        }
        return tx->commit();
    }();
    // The table is dropped only after a successful commit. If the drop itself fails, the concept
    // is already gone and the fault is still reported.
    if (st && !code.empty() && !ruleTableIsSystemTable(code))
        if (auto p = m_folder->find(ruleTableName(code))) st = storage::dropTable(*p);
    // Must come before the reload, after which this position may hold another record.
    if (m_rows[size_t(row)] == m_adding) m_adding = 0;
    // The reload runs even after a failure, so the lists match what is stored; its own error is
    // kept only when there was none before.
    if (storage::Status r = reload(); st) st = r;
    if (!st) {
        fault(st);
        return;
    }
    // Selects the row above the deleted one, row 0 when the first was deleted, or -1 when nothing
    // is left.
    m_current = rowCount() ? std::max(0, row - 1) : -1;
    if (m_view) {
        m_view->refresh();
        m_view->focusCell(m_current, kCodigo);
    }
}

// Fills the session with the names that rule expressions may use: one variable for each field of
// kIcmae, XAVALUO, and one for each concept ordered before the one being opened. With order 5
// opened, concepts of order 1 to 4 get a variable, and the concept itself does not.
storage::Status Conceptos::makeVariables(int ordenAbierto) {
    if (m_folder->exists(kIcmae)) {
        auto mae = m_folder->openTable(kIcmae);
        if (!mae) return mae.status();
        // An empty table still yields its variables, with the values of a blank record.
        storage::Record first = (*mae)->blank();
        auto c = (*mae)->scan();
        if (c.valid()) {
            auto r = (*mae)->read(c.recno());
            if (!r) return r.status();
            first = std::move(*r);
        } else {
            STORAGE_TRY(c.status());
        }
        const auto& fields = (*mae)->fields();
        for (size_t i = 0; i < fields.size(); ++i)
            m_session.set("X" + upper(fields[i].name), first[i]);
    }
    m_session.set("XAVALUO", expr::Value(expr::Decimal{}));
    for (int r = 0; r < rowCount(); ++r) {
        const std::string code = upper(trimmed(field(r, "codcon")));
        // A variable the session already has keeps its value; only missing ones start at zero.
        if (!code.empty() && orden(r) < ordenAbierto && !m_session.has(code))
            m_session.set(code, expr::Value(expr::Decimal{}));
    }
    return {};
}

std::optional<EditorConfig> Conceptos::abrirReglas() {
    if (m_current < 0) return std::nullopt;
    const int row = m_current;
    const std::string code = upper(trimmed(field(row, "codcon")));
    // No rules are opened for a row without a code, nor for the codes kAvalu and kOpera.
    if (code.empty() || code == kAvalu || code == kOpera) return std::nullopt;
    const std::string descripcio = trimmed(field(row, "descripcio"));
    // The order matters: variables, priority row and rule table are all in place before the view
    // opens the rules, and the first failure skips the rest.
    storage::Status st = makeVariables(orden(row));
    if (st && m_folder->exists(kIcprrida)) st = ensurePriority(*m_folder, code, descripcio);
    // A concept brought without its rule table gets it now, empty.
    if (st && !ruleTableIsSystemTable(code)) st = createRuleTable(*m_folder, code);
    if (!st) {
        fault(st);
        return std::nullopt;
    }
    EditorConfig config = ruleEditorConfig(code, descripcio);
    if (m_view) {
        m_view->openRules(config);
        // The window has closed: the catalogue is read again.
        if (storage::Status r = reload(); !r) fault(r);
        m_view->refresh();
    }
    // The configuration is returned without a view too, so a caller can open the rules by itself.
    return config;
}

// Marks rows without a code as deleted, either just the current one or all of them. The lists are
// rebuilt only after the loop, so the positions stay valid while it runs.
storage::Status Conceptos::removeBlankRows(bool onlyCurrent) {
    for (int r = 0; r < rowCount(); ++r) {
        if (onlyCurrent && r != m_current) continue;
        if (trimmed(field(r, "codcon")).empty())
            STORAGE_TRY(m_table->setDeleted(m_rows[size_t(r)], true));
    }
    m_adding = 0;
    return reload();
}

void Conceptos::escape() {
    // The blank current row goes first; close() then looks through the remaining rows.
    if (storage::Status st = removeBlankRows(true); !st) fault(st);
    close();
}

void Conceptos::close() {
    // A second call does nothing, because the first one released the table.
    if (!m_table) return;
    // A fault here is reported but does not keep the screen open.
    if (storage::Status st = removeBlankRows(false); !st) fault(st);
    m_table.reset();
    if (m_view) m_view->close();
}

}  // namespace catalog
