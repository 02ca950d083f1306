/*
 * Finds undeleted neighbours, compares and deletes records, and decides which bar buttons are
 * enabled.
 */
#include "registry/record_bar.h"

#include <algorithm>

namespace registry {

std::optional<uint32_t> visibleNeighbour(storage::Table& t, uint32_t from, bool forward) {
    auto n = t.count();
    if (!n) return std::nullopt;
    if (forward) {
        // Unreadable records are skipped like deleted ones.
        for (uint32_t r = from + 1; r <= *n; ++r) {
            auto rec = t.read(r);
            if (rec && !rec->deleted) return r;
        }
    } else {
        // r drops before the body runs: from 4 it reads 3, 2, 1, and from 0 or 1 it reads nothing.
        for (uint32_t r = std::min<uint32_t>(from, *n + 1); r-- > 1;) {
            auto rec = t.read(r);
            if (rec && !rec->deleted) return r;
        }
    }
    return std::nullopt;
}

bool sameRecord(const storage::Record& a, const storage::Record& b) {
    if (a.size() != b.size() || a.deleted != b.deleted) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

BarButtons barButtons(bool browsing, bool onRecord, bool topFile, bool endFile, bool readOnly) {
    BarButtons b;
    b.top = b.prev = browsing && !topFile;
    b.next = b.end = browsing && !endFile;
    b.find = b.print = b.exit = browsing;
    // Add stays enabled outside browsing, when the same button saves.
    b.add = !readOnly;
    b.edit = browsing ? onRecord && !readOnly : true;
    b.del = browsing && onRecord && !readOnly;
    b.addIsSave = b.editIsUndo = !browsing;
    return b;
}

storage::Status deleteRecord(storage::DataFolder& folder, storage::Table& t, uint32_t recno) {
    storage::Status s = t.lockRecord(recno, kLockRetryMs);
    // A refused lock returns before there is anything to unlock.
    if (!s) return s;
    auto txn = folder.begin();
    if (!txn) {
        s = txn.status();
    } else {
        s = t.setDeleted(recno, true);
        if (s) s = txn->commit();
    }
    // The lock is released whether or not the deletion succeeded; the deletion's error takes
    // precedence over the unlock's.
    storage::Status u = t.unlockRecord(recno);
    return s ? u : s;
}

}  // namespace registry
