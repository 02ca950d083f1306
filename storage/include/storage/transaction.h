#pragma once
// Transactions: a group of writes over several tables (rows and their tags)
// that is, after a crash, a kill or a failed write, either all stored or not
// at all.
//
// How: an undo journal in the data folder. Before any byte of a file is
// overwritten for the first time inside the transaction, its old contents (and
// the file's old size) are written to the journal and synced; a file that only
// grows needs its old size alone, and a transaction that writes nothing syncs
// nothing. Commit syncs the data files and then zeroes the journal's header:
// that is the commit point. The journal file stays, idle, for the process's
// next transaction in the folder. An unfinished journal whose owner is gone
// (the owner holds a lock on it while it lives) is rolled back by the next
// process that opens the data folder or begins a transaction there, and an
// idle one is removed.
//
// Transactions of one data folder run one at a time (a lock over the folder),
// so that undoing one never undoes another's rows. Nested use joins the outer
// transaction: the inner commit does nothing yet, and an inner guard left
// without commit makes the whole transaction roll back.
#include <filesystem>
#include <functional>
#include <memory>

#include "storage/status.h"

namespace storage {

class Table;

class Transaction {
public:
    // Begins (or joins) a transaction in `folder`. Waits up to retryMs for
    // another process's transaction to end; then Locked.
    static Result<Transaction> begin(const std::filesystem::path& folder, int retryMs = 10000);

    // Outer: makes every write durable and ends the transaction. On failure
    // everything is rolled back and the error returned. Inner: marks its part
    // done. requires: active().
    Status commit();
    // Outer: undoes every write now. Inner: the outer will roll back.
    void rollback();
    bool active() const { return m_active; }
    bool isOuter() const { return m_outer; }

    // Saves the old contents of rows first..last (1-based, both included,
    // cut at the table's end) of `t`, a table of this transaction's folder,
    // in the journal with a single sync. Their updates and deletion marks
    // then find them saved and sync nothing: for a step that overwrites many
    // rows, which would otherwise sync once per block it reaches. Rows saved
    // need not be written afterwards. requires: active().
    Status saveRows(Table& t, uint32_t first, uint32_t last);

    // Rolls back unless committed.
    ~Transaction();
    Transaction(Transaction&& o) noexcept;
    Transaction& operator=(Transaction&& o) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    static bool inProgress();  // this process is inside a transaction

private:
    Transaction(bool outer) : m_active(true), m_outer(outer) {}
    bool m_active = false;
    bool m_outer = false;
};

// Rolls back every unfinished journal of `folder` whose owner has ended.
// Run by DataFolder::open and by Transaction::begin.
Status recoverJournals(const std::filesystem::path& folder);

// For tests: the nth write (1-based, counted over every file write and resize
// inside transactions of this process from now on) fails with IoError, as a
// full disk would. 0 turns it off.
void failNthWriteForTesting(int nth);
// For tests: every write and resize of a file for which `fails` answers true
// fails with IoError, as a full disk would, inside transactions or not. An
// empty function turns it off.
void failWritesForTesting(std::function<bool(const std::filesystem::path&)> fails);
// For tests: the process ends (_exit, as a kill would end it) inside its next
// outer commit: 1 after the data files are synced, just before the commit
// point; 2 just after it. 0 turns it off.
void exitAtCommitStepForTesting(int step);

}  // namespace storage
