#pragma once
// What the register's record bar and the picture bar share: the enabled
// state of the ten buttons and the walk to the neighbouring visible record.
#include <cstdint>
#include <optional>

#include "storage/folder.h"
#include "storage/table.h"

namespace registry {

// The enabled buttons of a record bar, in their order on the bar.
struct BarButtons {
    bool top = false, prev = false, next = false, end = false;
    bool find = false, print = false, add = false, edit = false, del = false, exit = false;
    bool addIsSave = false;   // save in place of add
    bool editIsUndo = false;  // undo in place of edit
};

// Which buttons a bar enables: moves only while browsing and away from the
// matching end, add/save unless the table is read-only, edit on a record
// while browsing and undo while adding or editing, delete on a record.
BarButtons barButtons(bool browsing, bool onRecord, bool topFile, bool endFile, bool readOnly);

// The nearest row after (forward) or before `from` that is not marked
// deleted; nullopt when there is none. from 0 forward gives the first row,
// from count()+1 backward the last.
std::optional<uint32_t> visibleNeighbour(storage::Table& t, uint32_t from, bool forward);

// How long a bar waits for a record another workstation holds locked.
inline constexpr int kLockRetryMs = 1000;

// Marks one row deleted under its record lock, in a transaction of the
// folder; the storage outcome tells the bar what to show.
storage::Status deleteRecord(storage::DataFolder& folder, storage::Table& t, uint32_t recno);

// The same values and deletion mark.
bool sameRecord(const storage::Record& a, const storage::Record& b);

}  // namespace registry
