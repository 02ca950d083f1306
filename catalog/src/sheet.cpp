/*
 * Lets the user edit the budget sheet on a private copy and puts it back as a whole. build()
 * copies the sheet into a work table held exclusively, and has to succeed before the other methods
 * run, since they use that table and its line-number column. Inserting and removing rows keep the
 * line numbers consecutive by shifting the rows below. save() replaces the sheet's rows in one
 * transaction, derives some columns, checks one concept's codes against the movements and then
 * releases the work table.
 */
#include "catalog/sheet.h"
#include "core/text.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include "core/text.h"

#include "catalog/concept_messages.h"
#include "catalog/rule_tables.h"
#include "core/lookups/text_match.h"
#include "core/text.h"

namespace catalog {

using core::lookups::textOf;
using core::text::trimmed;

const std::vector<std::string_view>& sheetWorkFields() {
    // The line number must stay first: build() sorts its records by position 0. The order also
    // sets the work table's columns.
    static const std::vector<std::string_view> k = {
        "renglon", "actividad", "cxcvac",  "cxcvan",   "ingvac",    "descuento", "intvac",
        "intvan",  "cod_prc",   "cod_prd", "cod_prco", "cod_prcoc", "in_prc",    "in_prd",
        "in_prco", "in_prcoc",  "an_prc",  "an_prd",   "an_prco",   "an_prcoc",  "codcon"};
    return k;
}

namespace {

// The copies the sheet keeps of three budget codes, by source.
const std::vector<std::pair<std::string_view, std::string_view>>& copies() {
    // Each pair is the target column, then the work column it is filled from: cod_prdo receives
    // cod_prc.
    static const std::vector<std::pair<std::string_view, std::string_view>> k = {
        {"cod_prdo", "cod_prc"}, {"cod_prdoc", "cod_prd"}, {"in_prdo", "in_prc"},
        {"in_prdoc", "in_prd"},  {"an_prdo", "an_prc"},    {"an_prdoc", "an_prd"}};
    return k;
}

// A value that is not a number counts as 0, so a row without a line number sorts ahead of row 1.
int intOf(const expr::Value& v) {
    return v.isNumber() ? static_cast<int>(v.number().toInt64()) : 0;
}

// A column the table lacks is skipped without an error, so sheets with fewer columns can still be
// saved.
void setField(storage::Record& r, const storage::Table& t, std::string_view name, expr::Value v) {
    const int i = t.fieldIndex(name);
    if (i >= 0) r[static_cast<size_t>(i)] = std::move(v);
}

// A missing column reads as empty text.
expr::Value getField(const storage::Record& r, const storage::Table& t, std::string_view name) {
    const int i = t.fieldIndex(name);
    return i >= 0 ? r[static_cast<size_t>(i)] : expr::Value(std::string());
}

}  // namespace

Hoja::Hoja(core::Dialogs& dialogs, std::filesystem::path dataFolder)
    : m_dialogs(dialogs), m_path(std::move(dataFolder)) {}

Hoja::~Hoja() = default;

// Valid only after build() has set the column position, and only for records of the work table.
int Hoja::renglonOf(const storage::Record& r) const {
    return intOf(r[static_cast<size_t>(m_fRenglon)]);
}

// Leaves the work table open in exclusive mode. Rows are copied in line-number order, and rows
// sharing a number keep their sheet order.
storage::Status Hoja::build() {
    auto folder = storage::DataFolder::open(m_path);
    if (!folder) return folder.status();
    m_folder = std::move(*folder);

    // A work table another workstation holds is never replaced under it.
    if (auto old = m_folder->find(kTemtabla)) {
        // Opening it exclusively is the test: it fails while another workstation has the table
        // open. Only the locked case is explained to the user here; other failures go back as a
        // status.
        auto held = storage::Table::open(*old, {storage::OpenMode::Exclusive});
        if (!held) {
            if (held.status().code() == storage::Code::Locked)
                m_dialogs.stop(std::string(cmsg::kTablaExistePrefijo) + "TEMTABLA" +
                               std::string(cmsg::kEnUso));
            return held.status();
        }
        // Our own handle has to be released before the table can be dropped.
        held->reset();
        STORAGE_TRY(storage::dropTable(*old));
    }

    auto sheet = m_folder->openTable(kIcmlqprv);
    if (!sheet) return sheet.status();
    storage::Table& s = **sheet;
    storage::Layout layout;
    // Known columns take the sheet's own definition; a column the sheet lacks becomes 40
    // characters of text, matching the empty text stored for it below.
    for (auto name : sheetWorkFields()) {
        const int i = s.fieldIndex(name);
        if (i >= 0)
            layout.push_back(s.fields()[static_cast<size_t>(i)]);
        else
            layout.push_back({core::text::upper(name), 'C', 40, 0});
    }
    std::vector<storage::Record> rows;
    for (auto c = s.scan(); c.valid();) {
        storage::Record r;
        std::vector<expr::Value> v;
        // The values are pushed in the same order as the layout's columns, because the record is
        // matched to them by position.
        for (auto name : sheetWorkFields()) {
            const int i = s.fieldIndex(name);
            v.push_back(i >= 0 ? c.get(i) : expr::Value(std::string()));
        }
        rows.emplace_back(std::move(v));
        STORAGE_TRY(c.next());
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const storage::Record& a, const storage::Record& b) {
                         return intOf(a[0]) < intOf(b[0]);
                     });
    sheet->reset();

    {
        // This handle lasts only for the block, so that the exclusive open below does not collide
        // with it.
        auto created = m_folder->createTable(kTemtabla, layout);
        if (!created) return created.status();
        for (const auto& r : rows) STORAGE_TRY((*created)->append(r).status());
    }
    auto path = m_folder->find(kTemtabla);
    if (!path) return storage::Status::notFound("temtabla");
    auto work = storage::Table::open(*path, {storage::OpenMode::Exclusive});
    if (!work) return work.status();
    m_work = std::move(*work);
    m_fRenglon = m_work->fieldIndex("renglon");
    return {};
}

// Returns record numbers in line order, which can differ from table order because inserted rows
// are appended at the end.
storage::Result<std::vector<uint32_t>> Hoja::rows() {
    std::vector<std::pair<int, uint32_t>> keyed;
    for (auto c = m_work->scan(); c.valid();) {
        keyed.emplace_back(intOf(c.get(m_fRenglon)), c.recno());
        STORAGE_TRY(c.next());
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<uint32_t> out;
    for (const auto& k : keyed) out.push_back(k.second);
    return out;
}

// Moves every row numbered `from` or higher: from 3 with delta 1 turns 3 and 4 into 4 and 5.
storage::Status Hoja::shift(int from, int delta) {
    // Collected before any change, so the scan does not run over rows that are being renumbered.
    std::vector<uint32_t> moved;
    for (auto c = m_work->scan(); c.valid();) {
        if (intOf(c.get(m_fRenglon)) >= from) moved.push_back(c.recno());
        STORAGE_TRY(c.next());
    }
    for (uint32_t recno : moved) {
        auto r = m_work->read(recno);
        if (!r) return r.status();
        (*r)[static_cast<size_t>(m_fRenglon)] = expr::Value(renglonOf(*r) + delta);
        STORAGE_TRY(m_work->update(recno, *r));
    }
    return {};
}

storage::Result<uint32_t> Hoja::insertAfter(uint32_t recno) {
    int current = 0;
    if (recno) {
        auto r = m_work->read(recno);
        if (!r) return r.status();
        if (!r->deleted) current = renglonOf(*r);
    }
    const int nuevo = current + 1;
    // Rows at or below the new number move down by one (none when the
    // current row is the last).
    STORAGE_TRY(shift(nuevo, 1));
    // Appended only after the shift, which would otherwise move the new row too.
    storage::Record blank = m_work->blank();
    blank[static_cast<size_t>(m_fRenglon)] = expr::Value(nuevo);
    return m_work->append(blank);
}

storage::Status Hoja::remove(uint32_t recno) {
    auto r = m_work->read(recno);
    if (!r) return r.status();
    // A second call for the same row must not close the gap again, or the rows below would end up
    // one number too low.
    if (r->deleted) return {};
    const int gone = renglonOf(*r);
    // All rows sharing the line number go together: removing 2 from 1, 2, 2, 3 leaves 1, 2.
    std::vector<uint32_t> same;
    for (auto c = m_work->scan(); c.valid();) {
        if (intOf(c.get(m_fRenglon)) == gone) same.push_back(c.recno());
        STORAGE_TRY(c.next());
    }
    for (uint32_t s : same) STORAGE_TRY(m_work->setDeleted(s, true));
    return shift(gone + 1, -1);
}

// The edited rows are read into memory before the sheet is locked, which keeps the lock short. On
// failure the work table stays open, so the edits are still there for another attempt.
storage::Status Hoja::save() {
    // The lambda gathers each early return into one status, so that the error dialogs below are
    // written once.
    storage::Status st = [&]() -> storage::Status {
        auto ordered = rows();
        if (!ordered) return ordered.status();
        std::vector<storage::Record> work;
        for (uint32_t recno : *ordered) {
            auto r = m_work->read(recno);
            if (!r) return r.status();
            work.push_back(std::move(*r));
        }

        // The concepts' switches, by trimmed code.
        std::map<std::string, std::pair<std::string, std::string>> switches;
        {
            auto con = m_folder->openTable(kIcconcep);
            if (!con) return con.status();
            const int fc = (*con)->fieldIndex("codcon"), fk = (*con)->fieldIndex("cntblzar"),
                      fg = (*con)->fieldIndex("generar");
            for (auto c = (*con)->scan(); c.valid();) {
                // emplace keeps the first row when a code occurs twice.
                switches.emplace(trimmed(textOf(c.get(fc))),
                                 std::make_pair(fk >= 0 ? trimmed(textOf(c.get(fk))) : "",
                                                fg >= 0 ? trimmed(textOf(c.get(fg))) : ""));
                STORAGE_TRY(c.next());
            }
        }

        auto sheet = m_folder->openTable(kIcmlqprv);
        if (!sheet) return sheet.status();
        storage::Table& s = **sheet;
        // Only these rows are marked deleted later; the list is complete before the new rows are
        // appended.
        std::vector<uint32_t> old;
        for (auto c = s.scan(); c.valid();) {
            old.push_back(c.recno());
            STORAGE_TRY(c.next());
        }

        // Lock-honouring readers wait while the rows are replaced; the
        // transaction makes the replacement all or nothing.
        STORAGE_TRY(s.lockTable(5000));
        auto tx = m_folder->begin();
        if (!tx) {
            s.unlockAll();
            return tx.status();
        }
        // A failing step leaves only this inner lambda, so the rollback and the unlock below still
        // run.
        storage::Status inner = [&]() -> storage::Status {
            for (uint32_t recno : old) STORAGE_TRY(s.setDeleted(recno, true));
            for (const auto& w : work) {
                storage::Record r = s.blank();
                for (auto name : sheetWorkFields())
                    setField(r, s, name, getField(w, *m_work, name));
                for (const auto& [copy, source] : copies())
                    setField(r, s, copy, getField(w, *m_work, source));
                const std::string code = trimmed(textOf(getField(w, *m_work, "codcon")));
                // These defaults hold for a row with no code or with one the concept table lacks.
                bool nocntblzar = false, genfac = true;
                if (auto it = switches.find(code); !code.empty() && it != switches.end()) {
                    const auto& [cnt, gen] = it->second;
                    // Blank and "F" count as off. The two columns run opposite ways: a switch that
                    // is on sets nocntblzar to true but genfac to false.
                    nocntblzar = !(cnt.empty() || cnt == "F");
                    genfac = gen.empty() || gen == "F";
                }
                setField(r, s, "nocntblzar", expr::Value(nocntblzar));
                setField(r, s, "genfac", expr::Value(genfac));
                STORAGE_TRY(s.append(r).status());
            }
            return tx->commit();
        }();
        // Undone before the unlock, so that waiting readers do not see a half-replaced sheet.
        if (!inner) tx->rollback();
        s.unlockAll();
        return inner;
    }();
    if (!st) {
        m_dialogs.stop(std::string(cmsg::kErrorNo) + std::to_string(static_cast<int>(st.code())) +
                           std::string(cmsg::kMensaje) + st.message(),
                       cmsg::kTituloError);
        m_dialogs.stop(cmsg::kNoRealizado);
        return st;
    }
    // Runs after the commit, because it reads the codes from the saved sheet and not from the work
    // table.
    STORAGE_TRY(advice());
    close();
    return {};
}

// Warns when the first RORAZ row has all three budget codes filled in but no movement row carries
// the same three. The warning does not undo the save.
storage::Status Hoja::advice() {
    auto sheet = m_folder->openTable(kIcmlqprv);
    if (!sheet) return sheet.status();
    storage::Table& s = **sheet;
    const int fc = s.fieldIndex("codcon"), f1 = s.fieldIndex("an_prc"), f2 = s.fieldIndex("an_prd"),
              f3 = s.fieldIndex("an_prco");
    // Without these columns there is nothing to compare, so the check ends quietly.
    if (fc < 0 || f1 < 0 || f2 < 0 || f3 < 0) return {};
    std::optional<std::array<std::string, 3>> codes;
    for (auto c = s.scan(); c.valid() && !codes;) {
        if (trimmed(textOf(c.get(fc))) == "RORAZ")
            codes = std::array<std::string, 3>{
                trimmed(textOf(c.get(f1))), trimmed(textOf(c.get(f2))), trimmed(textOf(c.get(f3)))};
        STORAGE_TRY(c.next());
    }
    if (!codes || (*codes)[0].empty() || (*codes)[1].empty() || (*codes)[2].empty()) return {};

    // A movement table that does not exist ends the check without a warning or an error; other
    // open failures are returned.
    auto mov = m_folder->openTable(kIctrakel);
    if (!mov)
        return mov.status().code() == storage::Code::NotFound ? storage::Status{} : mov.status();
    storage::Table& m = **mov;
    const int m1 = m.fieldIndex("an_prc"), m2 = m.fieldIndex("an_prd"),
              m3 = m.fieldIndex("an_prco");
    // The three codes must match within a single row. If the movement table lacks one of the
    // columns, this stays false and the warning appears.
    bool carried = false;
    if (m1 >= 0 && m2 >= 0 && m3 >= 0)
        for (auto c = m.scan(); c.valid() && !carried;) {
            carried = trimmed(textOf(c.get(m1))) == (*codes)[0] &&
                      trimmed(textOf(c.get(m2))) == (*codes)[1] &&
                      trimmed(textOf(c.get(m3))) == (*codes)[2];
            STORAGE_TRY(c.next());
        }
    if (!carried) m_dialogs.warn(cmsg::kConsejoPresupuesto);
    return {};
}

void Hoja::close() {
    // Gives up the exclusive hold but leaves the table in the folder, where the next build() drops
    // it. Until then the row methods must not be called.
    m_work.reset();
}

}  // namespace catalog
