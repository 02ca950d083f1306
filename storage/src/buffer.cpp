/*
 * Holds a user's row edits in memory and stores them together. Each held row keeps the values as
 * first read beside the edited ones, so save can tell whether somebody else changed the row
 * meanwhile. Save locks the touched rows, compares, asks about conflicts, and then writes updates,
 * deletions and new rows in one transaction. However save ends, the row locks are released and the
 * buffer is emptied.
 */
#include "storage/buffer.h"

#include <algorithm>

#include "storage/transaction.h"

namespace storage {

EditBuffer::Held* EditBuffer::find(uint32_t recno) {
    for (auto& h : m_rows)
        if (h.recno == recno) return &h;
    return nullptr;
}

Status EditBuffer::edit(uint32_t recno) {
    // A row already held keeps its first reading; reading it again would hide a change made by
    // others since then from the comparison in save.
    if (find(recno)) return {};
    auto r = m_table.read(recno);
    if (!r) return r.status();
    m_rows.push_back({recno, *r, *r});
    return {};
}

Status EditBuffer::set(uint32_t recno, const Record& values) {
    STORAGE_TRY(edit(recno));
    Held* h = find(recno);
    // The deletion mark of `values` is ignored: the row keeps its own, and deleting goes through
    // remove().
    bool deleted = h->mine.deleted;
    h->mine = values;
    h->mine.deleted = deleted;
    h->changed = true;
    return {};
}

Status EditBuffer::setField(uint32_t recno, int field, expr::Value value) {
    STORAGE_TRY(edit(recno));
    Held* h = find(recno);
    // On a bad index the row stays held but not marked changed by this call, so holding it alone
    // makes save write nothing.
    if (field < 0 || size_t(field) >= h->mine.size()) return Status::invalid("no such field");
    h->mine[field] = std::move(value);
    h->changed = true;
    return {};
}

// The handle is the position in m_added; it stays valid until drop(), because new rows are only
// ever added at the end.
size_t EditBuffer::add(const Record& values) {
    m_added.push_back(values);
    return m_added.size() - 1;
}

Status EditBuffer::setAdded(size_t handle, const Record& values) {
    if (handle >= m_added.size()) return Status::invalid("no such new row");
    m_added[handle] = values;
    return {};
}

Status EditBuffer::remove(uint32_t recno) {
    STORAGE_TRY(edit(recno));
    find(recno)->deleted = true;
    return {};
}

// Gives the row as the user sees it, pending edits and deletion included; a row not held comes
// straight from the table.
Result<Record> EditBuffer::current(uint32_t recno) {
    if (Held* h = find(recno)) {
        Record r = h->mine;
        if (h->deleted) r.deleted = true;
        return r;
    }
    return m_table.read(recno);
}

void EditBuffer::drop() {
    m_rows.clear();
    m_added.clear();
}

EditBuffer::SaveResult EditBuffer::save(
    const std::function<bool(const std::vector<Conflict>&)>& askOverwrite, int lockRetryMs) {
    SaveResult res;
    // Declared before the transaction, so destroyed after it: a rollback finishes while the rows
    // are still locked.
    struct Cleanup {
        EditBuffer& b;
        std::vector<uint32_t> locked;
        ~Cleanup() {
            // A failed unlock cannot be acted on here: the lock ends with the open.
            for (uint32_t r : locked) (void)b.m_table.unlockRecord(r);
            b.drop();
        }
    } cleanup{*this, {}};
    auto fail = [&](Status s, std::string message) {
        res.outcome = Outcome::Failed;
        res.status = std::move(s);
        res.message = std::move(message);
        return res;
    };

    // Lock every changed row, then compare what was read with what is stored.
    std::vector<Conflict> conflicts;
    for (auto& h : m_rows) {
        if (!h.changed && !h.deleted) continue;
        Status s = m_table.lockRecord(h.recno, lockRetryMs);
        if (!s) return fail(s, s.code() == Code::Locked ? kRecordInUse : s.message());
        cleanup.locked.push_back(h.recno);
        if (h.deleted) continue;  // a deletion overwrites without asking
        auto stored = m_table.read(h.recno);
        if (!stored) return fail(stored.status(), stored.status().message());
        // A changed deletion mark counts as a conflict too, even when every field is equal.
        bool same = stored->size() == h.asRead.size() && stored->deleted == h.asRead.deleted;
        for (size_t i = 0; same && i < stored->size(); ++i) same = (*stored)[i] == h.asRead[i];
        if (!same) conflicts.push_back({h.recno, h.asRead, *stored, h.mine});
    }
    // Without a callback any conflict declines the whole save, including rows that had none.
    if (!conflicts.empty() && !(askOverwrite && askOverwrite(conflicts))) {
        res.outcome = Outcome::Declined;
        return res;
    }

    // The row locks taken above are still held, so what was compared cannot be changed by another
    // user before it is overwritten.
    auto txn = Transaction::begin(m_table.path().parent_path());
    if (!txn) return fail(txn.status(), txn.status().message());
    for (auto& h : m_rows) {
        Status s;
        if (h.deleted)
            s = m_table.setDeleted(h.recno, true);
        else if (h.changed)
            s = m_table.update(h.recno, h.mine);
        if (!s) return fail(s, s.message());  // the guard rolls back
    }
    for (auto& rec : m_added) {
        auto r = m_table.append(rec);
        if (!r) return fail(r.status(), r.status().message());
        res.appended.push_back(*r);
    }
    Status s = txn->commit();
    if (!s) {
        // The appended rows were not kept, so their numbers must not reach the caller.
        res.appended.clear();
        return fail(s, s.message());
    }
    return res;
}

}  // namespace storage
