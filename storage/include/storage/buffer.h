#pragma once
// Buffered editing of one table (the record bar's optimistic buffering):
// changes to several rows are held in memory with the values each row had when
// it was read; nothing is locked while the user edits. save() locks every
// changed row, re-reads it, asks once when another workstation changed any of
// them since it was read, and then writes every change or none (one
// transaction). Whatever the outcome, the buffer is empty afterwards.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/status.h"
#include "storage/table.h"

namespace storage {

class EditBuffer {
public:
    // Texts the record bar shows after "Failed to update table: ".
    static constexpr const char* kRecordInUse = "Record in use by another user";

    explicit EditBuffer(Table& table) : m_table(table) {}

    // Starts holding row recno (reads its values as read). Idempotent.
    Status edit(uint32_t recno);
    // New values of a held row (edit() is implied).
    Status set(uint32_t recno, const Record& values);
    Status setField(uint32_t recno, int field, expr::Value value);
    // A new row, appended at save. Returns its handle: 0, 1, ... in order.
    size_t add(const Record& values);
    Status setAdded(size_t handle, const Record& values);
    // Marks a row deleted; written at save without comparison.
    Status remove(uint32_t recno);

    // The value now held for a row (the buffered one when changed).
    Result<Record> current(uint32_t recno);
    bool hasChanges() const { return !m_rows.empty() || !m_added.empty(); }
    void drop();  // forgets every change

    struct Conflict {
        uint32_t recno;
        Record asRead;  // when this workstation read it
        Record stored;  // what another workstation stored since
        Record mine;    // the edit that would overwrite it
    };
    enum class Outcome { Saved, Declined, Failed };
    struct SaveResult {
        Outcome outcome = Outcome::Saved;
        std::string message;             // empty, or kRecordInUse, or the failure's text
        Status status;                   // the failure, when outcome is Failed
        std::vector<uint32_t> appended;  // recnos of the added rows, in order
    };
    // askOverwrite is called at most once, with every conflicting row; true
    // writes this workstation's values over them. lockRetryMs: how long each
    // record lock is retried.
    SaveResult save(const std::function<bool(const std::vector<Conflict>&)>& askOverwrite,
                    int lockRetryMs = 0);

private:
    struct Held {
        uint32_t recno;
        Record asRead;
        Record mine;
        bool changed = false;
        bool deleted = false;
    };
    Held* find(uint32_t recno);

    Table& m_table;
    std::vector<Held> m_rows;
    std::vector<Record> m_added;
};

}  // namespace storage
