/*
 * Does the byte-level file work of the tables: full reads and writes, resizing, range locks and
 * name comparison. With a journal active, each write or resize announces itself there before
 * touching the file, so the old contents can be saved first; if the journal refuses, the file
 * stays untouched. Injected test faults enter on the same path and look like a full disk. Locks
 * report refusal through errno, which the retry loop uses to tell a busy range from a real error.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "storage/transaction.h"

namespace storage::detail {

std::string errnoText() {
    return std::strerror(errno);
}

// Reaching the end of the file is not an error: *got then holds fewer than `len` bytes. A caller
// passing no `got` cannot notice a short read. On failure *got is left unset.
Status readAt(int fd, uint64_t off, void* buf, size_t len, size_t* got) {
    size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < len) {
        ssize_t n = ::pread(fd, p + done, len - done, off_t(off + done));
        if (n < 0) {
            // A signal arrived before any data was transferred; the same range is simply tried
            // again.
            if (errno == EINTR) continue;
            return Status::ioError("read failed: " + errnoText());
        }
        if (n == 0) break;
        done += size_t(n);
    }
    if (got) *got = done;
    return {};
}

Result<uint64_t> fileSize(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return Status::ioError("cannot stat file: " + errnoText());
    return uint64_t(st.st_size);
}

namespace {

std::function<bool(const std::filesystem::path&)> g_failWrites;

Status injected(const std::filesystem::path& file) {
    return Status::ioError("write to " + file.filename().string() +
                           " failed: No space left on device");
}

}  // namespace

// The empty function is tested first because calling an empty std::function throws.
Status injectedFault(const std::filesystem::path& file) {
    return g_failWrites && g_failWrites(file) ? injected(file) : Status{};
}

namespace {

Status pwriteFully(int fd, const std::filesystem::path& file, uint64_t off, std::string_view data) {
    STORAGE_TRY(injectedFault(file));
    size_t done = 0;
    while (done < data.size()) {
        // pwrite may store only part of the data, so the loop goes on from the first byte not yet
        // written.
        ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, off_t(off + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::ioError("write to " + file.filename().string() +
                                   " failed: " + errnoText());
        }
        done += size_t(n);
    }
    return {};
}

Status journalWrite(WriteJournal& j, int fd, const std::filesystem::path& file, uint64_t off,
                    size_t len, uint64_t size) {
    // Growth is announced before the write itself. With size 100, writing 20 bytes at 90 first
    // announces a resize to 110, then the write; writing 10 bytes at 90 ends exactly at 100 and
    // announces only the write.
    if (off + len > size) STORAGE_TRY(j.beforeResize(fd, file, off + len));
    return j.beforeWrite(fd, file, off, len);
}

}  // namespace

Status writeAt(int fd, const std::filesystem::path& file, uint64_t off, std::string_view data) {
    if (WriteJournal* j = activeJournal()) {
        auto size = fileSize(fd);
        if (!size) return size.status();
        STORAGE_TRY(journalWrite(*j, fd, file, off, data.size(), *size));
    }
    return pwriteFully(fd, file, off, data);
}

// Spares the fstat by using the size the caller tracks. `size` must be the file's true length,
// since it decides whether the journal hears of growth; it is raised only after the write succeeds
// and never lowered.
Status writeAt(int fd, const std::filesystem::path& file, uint64_t off, std::string_view data,
               uint64_t& size) {
    if (WriteJournal* j = activeJournal())
        STORAGE_TRY(journalWrite(*j, fd, file, off, data.size(), size));
    STORAGE_TRY(pwriteFully(fd, file, off, data));
    size = std::max(size, off + data.size());
    return {};
}

Status resizeTo(int fd, const std::filesystem::path& file, uint64_t size) {
    STORAGE_TRY(injectedFault(file));
    if (WriteJournal* j = activeJournal()) STORAGE_TRY(j->beforeResize(fd, file, size));
    if (::ftruncate(fd, off_t(size)) != 0)
        return Status::ioError("cannot resize " + file.filename().string() + ": " + errnoText());
    return {};
}

// Takes an open-file-description lock without waiting. It belongs to the open rather than the
// process, so two opens within one process also exclude each other. A `len` of 0 reaches to the
// end of the file, however far it grows. On false, errno holds the reason.
bool tryLock(int fd, bool exclusive, uint64_t start, uint64_t len) {
    struct flock fl;
    // Open-file-description locks require l_pid to be 0.
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(start);
    fl.l_len = off_t(len);
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno == EINTR) continue;
        return false;
    }
    return true;
}

Status lockWithRetry(int fd, bool exclusive, uint64_t start, uint64_t len, int retryMs,
                     const std::string& what) {
    using Clock = std::chrono::steady_clock;
    // A zero or negative retryMs gives one attempt, as the deadline has already come when it is
    // checked.
    const auto until = Clock::now() + std::chrono::milliseconds(retryMs < 0 ? 0 : retryMs);
    int pause = 1;
    for (;;) {
        if (tryLock(fd, exclusive, start, len)) return {};
        // EAGAIN and EACCES mean that somebody else holds the range; other errors would not pass
        // by waiting.
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            return Status::ioError("cannot lock " + what + ": " + errnoText());
        auto now = Clock::now();
        if (now >= until) return Status::locked(what + " is in use by another user");
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        // Pauses run 1, 2, 4, 8, 16, then 20 ms, cut to the time left. The added 1 makes up for
        // rounding down: with 0.4 ms left, `left` is 0 and the sleep 1 ms instead of a busy loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(pause, left + 1)));
        pause = std::min(pause * 2, 20);
    }
}

void unlockRange(int fd, uint64_t start, uint64_t len) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(start);
    fl.l_len = off_t(len);
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
    }
}

// Folds only ASCII letters, independent of locale: "icmae.dbf" equals "ICMAE.DBF", while bytes
// outside a-z must match exactly.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace storage::detail

namespace storage {
namespace {
std::atomic<WriteJournal*> g_journal{nullptr};
}
void failWritesForTesting(std::function<bool(const std::filesystem::path&)> fails) {
    detail::g_failWrites = std::move(fails);
}
// The pointer is not owned: clear it with nullptr before the journal is destroyed, as every later
// write would call it.
void setActiveJournal(WriteJournal* journal) {
    g_journal.store(journal);
}
WriteJournal* activeJournal() {
    return g_journal.load();
}
}  // namespace storage
