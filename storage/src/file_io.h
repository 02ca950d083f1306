#pragma once
// File primitives of the table code: full reads and writes that go through the
// process's active WriteJournal first, and the byte-range locks (Linux
// open-file-description locks, so two opens in one process exclude each other
// like two workstations do). Lock byte ranges are documented in FORMAT.md.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "storage/status.h"
#include "storage/table.h"

namespace storage::detail {

// Lock bytes on the table file, far beyond any real data.
constexpr uint64_t kOpenLockByte = 0x7FFFFFFE;    // read lock = shared use, write lock = exclusive
constexpr uint64_t kHeaderLockByte = 0x7FFFFFFD;  // held while appending (count and memo end)
constexpr uint64_t kRecordLockBase = 0x40000000;  // + recno: one byte per record
constexpr uint64_t kRecordLockSpan = 0x3FFFFFF0;  // the whole table lock covers them all
// How long an append waits for another process's append, and an unlocked
// update for another's lock on the record, before giving up with Locked.
constexpr int kInternalLockMs = 5000;

std::string errnoText();
// The fault a test asked for on writes to `file` (failWritesForTesting), or ok.
Status injectedFault(const std::filesystem::path& file);

// Reads exactly `len` bytes at `off`; `got` is how many were there (short at EOF).
Status readAt(int fd, uint64_t off, void* buf, size_t len, size_t* got);
// Writes all of `data` at `off`, telling the journal first (and of the growth
// when the write extends the file).
Status writeAt(int fd, const std::filesystem::path& file, uint64_t off, std::string_view data);
// The same for a caller that knows the file's size, because it holds a lock
// that keeps every other writer from changing it (the append lock, exclusive
// use): no stat for the journal's growth check. `size` is moved past the
// write when the write extends the file.
Status writeAt(int fd, const std::filesystem::path& file, uint64_t off, std::string_view data,
               uint64_t& size);
Status resizeTo(int fd, const std::filesystem::path& file, uint64_t size);
Result<uint64_t> fileSize(int fd);

// Locks [start, start+len) for reading (shared) or writing (exclusive),
// retrying every few milliseconds for up to retryMs. Locked when refused.
bool tryLock(int fd, bool exclusive, uint64_t start, uint64_t len);
Status lockWithRetry(int fd, bool exclusive, uint64_t start, uint64_t len, int retryMs,
                     const std::string& what);
void unlockRange(int fd, uint64_t start, uint64_t len);

// Case-insensitive (ASCII) equality of names.
bool sameName(std::string_view a, std::string_view b);

}  // namespace storage::detail
