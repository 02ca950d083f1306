/*
 * Names, lays out and creates the rule table of a concept, and keeps the numbered priority list of
 * concepts. The list is filled from the concept table when it is empty, grows at its end when a
 * concept is added, and closes the gap when one is removed. The functions open the tables they
 * need on the caller's folder and look up the priority columns before touching a row.
 */
#include "catalog/rule_tables.h"
#include "core/text.h"

#include <algorithm>
#include <set>
#include "core/text.h"

#include "catalog/concept_messages.h"
#include "core/lookups/text_match.h"
#include "core/maintenance.h"
#include "core/text.h"
#include "expr/decimal.h"

namespace catalog {

using core::lookups::textOf;
using core::text::trimmed;
using core::text::upper;

storage::Layout ruleLayout(bool extem) {
    storage::Layout l = {
        {"VIGENCIAD", 'C', 4, 0},  {"VIGENCIAH", 'C', 4, 0}, {"DESCRIPCIO", 'C', 250, 0},
        {"PORCENTAJE", 'N', 8, 5}, {"VALOR", 'N', 20, 2},    {"CONDICION", 'C', 250, 0},
        {"BASE", 'C', 250, 0},     {"CODIGO", 'C', 5, 0},
    };
    // Only the extemporaneous layout has this column; it goes last so that the other positions are
    // the same in both layouts.
    if (extem) l.push_back({"POR_EMPL", 'N', 6, 2});
    return l;
}

// The code is trimmed and upper-cased, so " abc " gives "ICABC".
std::string ruleTableName(std::string_view codcon) {
    return "IC" + upper(trimmed(codcon));
}

bool isSystemTableName(std::string_view name) {
    // Built once, on the first call. Only the name asked for is upper-cased, not the entries, so
    // an entry added in lower case would never match.
    static const std::set<std::string> names = [] {
        std::set<std::string> s;
        for (auto n : core::provisionedTables()) s.insert(std::string(n));
        for (const auto& r : core::reorganizedTables()) s.insert(std::string(r.name));
        for (auto n : core::handOverTables()) s.insert(std::string(n));
        // Tables of the editor list, scratch and work tables the screens and
        // processes keep under fixed names, and the tables of the earlier
        // version the imports read.
        for (const char* n : {"ICMATDES", "ICDESESP", "ICDISTRI", "ICCORRE", "ICEXTEM", "ICRECIBO",
                              "ICFRMPGO", "ICTRASAL", "ICCONSEP", "ICEMP", "ICNOV", "ICHIS",
                              "ICHIS1", "ICMAE2", "ICF4AUX", "ICFACTURA", "ICMAETEMPO"})
            s.insert(n);
        return s;
    }();
    return names.count(upper(trimmed(name))) > 0;
}

// Compares the concept code itself, not the table name built from it.
bool ruleTableIsSystemTable(std::string_view codcon) {
    return upper(trimmed(codcon)) == kCorre;
}

storage::Status createRuleTable(storage::DataFolder& folder, std::string_view codcon) {
    const std::string name = ruleTableName(codcon);
    // An existing table counts as success and is left as it is; its layout is not compared with
    // the expected one.
    if (folder.exists(name)) return {};
    auto t = folder.createTable(name, ruleLayout(upper(trimmed(codcon)) == kExtem));
    return t.status();
}

namespace {

struct PriorityFields {
    int cod, des, num;
};

// Checks all three columns at once, so the callers can index records with the positions without
// testing for -1 again.
storage::Result<PriorityFields> priorityFields(const storage::Table& t) {
    PriorityFields f{t.fieldIndex("codcon"), t.fieldIndex("descripcio"), t.fieldIndex("numeprio")};
    if (f.cod < 0 || f.des < 0 || f.num < 0)
        return storage::Status::invalid(
            "ICPRRIDA no tiene los campos codcon, descripcio y numeprio");
    return f;
}

// A value that is not a number reads as 0, so such a row never raises the highest priority.
int intOf(const expr::Value& v) {
    return v.isNumber() ? static_cast<int>(v.number().toInt64()) : 0;
}

storage::Result<bool> hasVisibleRows(storage::Table& t) {
    auto c = t.scan();
    // An invalid cursor means either an empty table or a failed scan; its status tells the two
    // apart.
    if (!c.valid()) {
        STORAGE_TRY(c.status());
        return false;
    }
    return true;
}

storage::Status appendPriority(storage::Table& t, const PriorityFields& f, std::string_view cod,
                               std::string_view des, int num) {
    storage::Record r = t.blank();
    r[static_cast<size_t>(f.cod)] = expr::Value(std::string(cod));
    r[static_cast<size_t>(f.des)] = expr::Value(std::string(des));
    r[static_cast<size_t>(f.num)] = expr::Value(num);
    return t.append(r).status();
}

}  // namespace

// Rows come in table order, not sorted by priority number; a caller that needs the order must sort
// them.
storage::Result<std::vector<Prioridad>> readPriorities(storage::DataFolder& folder) {
    auto t = folder.openTable(kIcprrida);
    if (!t) return t.status();
    auto f = priorityFields(**t);
    if (!f) return f.status();
    std::vector<Prioridad> out;
    for (auto c = (*t)->scan(); c.valid();) {
        out.push_back(
            {trimmed(textOf(c.get(f->cod))), trimmed(textOf(c.get(f->des))), intOf(c.get(f->num))});
        STORAGE_TRY(c.next());
    }
    return out;
}

// Does nothing when the list already has a visible row. Otherwise interest takes 1 and the
// concepts follow in table order from 2, leaving out kOpera: three concepts get 2, 3 and 4.
storage::Status seedPriorities(storage::DataFolder& folder) {
    auto t = folder.openTable(kIcprrida);
    if (!t) return t.status();
    auto f = priorityFields(**t);
    if (!f) return f.status();
    auto any = hasVisibleRows(**t);
    if (!any) return any.status();
    if (*any) return {};

    auto con = folder.openTable(kIcconcep);
    if (!con) return con.status();
    const int cCod = (*con)->fieldIndex("codcon"), cDes = (*con)->fieldIndex("descripcio");
    std::vector<std::pair<std::string, std::string>> rows;
    for (auto c = (*con)->scan(); c.valid();) {
        std::string cod = trimmed(textOf(c.get(cCod)));
        if (cod != kOpera) rows.emplace_back(cod, cDes >= 0 ? trimmed(textOf(c.get(cDes))) : "");
        STORAGE_TRY(c.next());
    }
    // One transaction covers all the rows. A half-filled list would pass the check above on the
    // next call and never be completed.
    auto tx = folder.begin();
    if (!tx) return tx.status();
    STORAGE_TRY(appendPriority(**t, *f, kIntrs, cmsg::kInteresesPrioridad, 1));
    int n = 1;
    for (const auto& [cod, des] : rows) STORAGE_TRY(appendPriority(**t, *f, cod, des, ++n));
    return tx->commit();
}

// A code already listed keeps its number and description. A new one goes to the end: with 1, 2 and
// 5 in use it gets 6. When the list is empty the whole of it is seeded instead, and the given
// description is not used.
storage::Status ensurePriority(storage::DataFolder& folder, std::string_view codcon,
                               std::string_view descripcio) {
    const std::string code = trimmed(codcon);
    {
        auto t = folder.openTable(kIcprrida);
        if (!t) return t.status();
        auto f = priorityFields(**t);
        if (!f) return f.status();
        bool any = false;
        int highest = 0;
        for (auto c = (*t)->scan(); c.valid();) {
            any = true;
            if (trimmed(textOf(c.get(f->cod))) == code) return {};
            highest = std::max(highest, intOf(c.get(f->num)));
            STORAGE_TRY(c.next());
        }
        if (any) return appendPriority(**t, *f, code, trimmed(descripcio), highest + 1);
    }
    // Reached only with an empty list. The block above has ended, so its table handle is released
    // before the table is opened again.
    return seedPriorities(folder);
}

// Removes the first row with the code and lowers each higher number by one: taking out 2 from 1,
// 2, 3, 4 leaves 1, 2, 3. An unknown code is not an error.
storage::Status removePriority(storage::DataFolder& folder, std::string_view codcon) {
    const std::string code = trimmed(codcon);
    auto t = folder.openTable(kIcprrida);
    if (!t) return t.status();
    auto f = priorityFields(**t);
    if (!f) return f.status();
    // 0 stands for no match; the test on it below also keeps a later duplicate from replacing the
    // first match.
    uint32_t found = 0;
    int removed = 0;
    for (auto c = (*t)->scan(); c.valid();) {
        if (!found && trimmed(textOf(c.get(f->cod))) == code) {
            found = c.recno();
            removed = intOf(c.get(f->num));
        }
        STORAGE_TRY(c.next());
    }
    if (!found) return {};
    STORAGE_TRY((*t)->setDeleted(found, true));
    // The record numbers are gathered first, so no row is rewritten while the scan is still
    // running.
    std::vector<uint32_t> later;
    for (auto c = (*t)->scan(); c.valid();) {
        if (intOf(c.get(f->num)) > removed) later.push_back(c.recno());
        STORAGE_TRY(c.next());
    }
    for (uint32_t recno : later) {
        auto r = (*t)->read(recno);
        if (!r) return r.status();
        (*r)[static_cast<size_t>(f->num)] =
            expr::Value(intOf((*r)[static_cast<size_t>(f->num)]) - 1);
        STORAGE_TRY((*t)->update(recno, *r));
    }
    return {};
}

}  // namespace catalog
