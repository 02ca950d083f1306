#pragma once
// Private side of transactions, used by the index and the facade: writing
// through the active journal, and taking part in commit and rollback.
#include <cstdint>
#include <filesystem>

#include "storage/status.h"

namespace storage::detail {

// Something that keeps changes in memory during a transaction (the index's
// dirty pages) and writes them at commit.
class TxnParticipant {
public:
    virtual ~TxnParticipant() = default;
    virtual Status flushForCommit() = 0;  // write what is pending; journaled
    virtual void discard() = 0;           // rollback: forget what is pending
    virtual void finished() = 0;          // the transaction ended either way
    // Lower goes first at commit: the tables' headers before the index
    // pages, whose stamp reads them.
    virtual int commitOrder() const { return 1; }
};

bool inTransaction();
// Moves whenever an undo has run in this process (files changed behind the
// tables' backs): cached row counts taken before are stale.
uint64_t undoGeneration();
// Adds p to the current transaction (once); requires: inTransaction().
void enlist(TxnParticipant* p);
// p is going away: it must have flushed already.
void delist(TxnParticipant* p);
// A part of the running transaction failed where it could not report it (a
// destructor): the commit rolls everything back and says so.
void failTransaction();

// Appends under a table lock outside a transaction keep the header's count
// (and the index entries) in memory until the unlock; a transaction that
// begins writes them first, so that its undo never takes them back
// (table.cpp).
Status settleHeldAppends();

// Writes through the journal: file_io.h's writeAt and resizeTo.

// Journals many ranges of one file with a single sync of the journal, for
// writers that write many pages at once (the index at commit). After it
// returns ok, the caller writes the ranges with plain pwrite.
struct Range {
    uint64_t offset, length;
};
Status journalRanges(int fd, const std::filesystem::path& file, const Range* ranges, size_t count);

// pwrite of the whole buffer (retrying short writes); IoError on failure.
Status pwriteAll(int fd, const void* data, size_t length, uint64_t offset);
Status preadAll(int fd, void* data, size_t length, uint64_t offset);

}  // namespace storage::detail
