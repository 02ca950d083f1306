// The undo journal behind transactions.
//
// File "VKJRN-<pid>-<n>.JNL" in the data folder, one per process and folder,
// kept (open and locked) from one transaction to the next: a 20-byte header
// ("VKJRNL01", version 3, the transaction's salt, check of the first 16
// bytes) and then records, each
//   u8 kind ('S' old size, 'B' before-image), u32 name length, name,
//   u64 a (old size / offset), u32 data length, data, u32 checksum
// The checksum is seeded with the salt, so records an earlier transaction
// left further on in the reused file never check. Commit zeroes the header:
// that is the commit point. A header of zeros is an idle journal, with
// nothing to undo.
// The name is the file's name inside the data folder, never a path: undo
// touches only files of the folder the journal lies in, so a folder moved or
// copied after a crash recovers itself, and a journal naming anything else is
// refused. An 'S' record's data is the file's modification time (seconds,
// 8 bytes, and nanoseconds, 4), put back by undo so the index stamps still
// match their tables.
// The journal is synced before the first overwrite of each block (and is not
// synced at all by a transaction that only grows files or writes nothing),
// so a record that is torn or missing belongs to a write that never
// happened, or to bytes past a file's old end, which the size record or the
// header's count leaves unread. Undo applies the before-images newest first,
// then cuts each file back to its old size.
// Journals of version 2 (16-byte header, no salt, removed at commit) left by
// an earlier build are still undone.
#include "journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "storage/table.h"
#include "storage/transaction.h"
#include "table_impl.h"

namespace storage {

namespace fs = std::filesystem;

namespace {

std::atomic<uint64_t> g_undoGeneration{0};
int g_faultAt = 0;     // 0: off
int g_faultCount = 0;  // writes counted since it was set
int g_exitAtStep = 0;  // 0: off

constexpr uint64_t kBlock = 4096;
constexpr uint32_t kVersion = 3;
constexpr uint32_t kVersion2 = 2;  // read only: unsalted, 16-byte header
constexpr size_t kHeadLen = 20;
constexpr char kMagic[8] = {'V', 'K', 'J', 'R', 'N', 'L', '0', '1'};
constexpr uint32_t kFnvBasis = 2166136261u;
// A journal file grown past this by one transaction is cut back after it.
constexpr uint64_t kKeepLimit = uint64_t(4) << 20;
constexpr const char* kLockName = "VKTXN.LCK";

uint32_t checksum(const char* p, size_t n, uint32_t h = kFnvBasis) {
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 16777619u;
    }
    return h;
}

std::string errnoText(const std::string& what, const fs::path& p) {
    return what + " " + p.string() + ": " + std::strerror(errno);
}

bool ofdLock(int fd, short type, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool isJournalName(const std::string& n) {
    return n.size() > 10 && n.rfind("VKJRN-", 0) == 0 && n.substr(n.size() - 4) == ".JNL";
}

void syncDir(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

template <class T>
void put(std::string& s, T v) {
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Applies a journal to the files it names. Keeps going over damaged records:
// a record that does not check belongs to a write that never happened.
// A name a journal may give: a file right inside the data folder.
bool plainName(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
           n.find('\0') == std::string::npos;
}

// The header a commit or a rollback leaves: zeros where the magic was.
bool idleHeader(std::string_view buf) {
    return buf.size() >= 8 &&
           std::all_of(buf.begin(), buf.begin() + 8, [](char c) { return c == 0; });
}

// Records of a salted journal are checked from a seed of their own
// transaction's (the unsalted form is the journals of version 2).
uint32_t recordSeed(uint32_t salt) {
    return salt == 0 ? kFnvBasis : checksum(reinterpret_cast<const char*>(&salt), 4);
}

Status refused(const fs::path& jpath, const std::string& why) {
    return Status::corrupt("the transaction journal " + jpath.filename().string() +
                           " was not applied: " + why);
}

Status undoJournalFile(const fs::path& folder, const fs::path& jpath, int jfd) {
    ++g_undoGeneration;
    struct stat st {};
    if (fstat(jfd, &st) != 0) return Status::ioError(errnoText("cannot read", jpath));
    std::string buf(size_t(st.st_size), '\0');
    STORAGE_TRY(detail::preadAll(jfd, buf.data(), buf.size(), 0));
    if (buf.size() < 16) return Status::ok();  // never started: its header was not synced
    if (idleHeader(buf)) return Status::ok();  // committed or rolled back: nothing to undo
    uint32_t version, headCheck, salt = 0;
    std::memcpy(&version, buf.data() + 8, 4);
    size_t headLen = 16;
    if (version == kVersion && buf.size() >= kHeadLen) {
        std::memcpy(&salt, buf.data() + 12, 4);
        headLen = kHeadLen;
    }
    std::memcpy(&headCheck, buf.data() + headLen - 4, 4);
    if (std::memcmp(buf.data(), kMagic, 8) != 0 || (version != kVersion && version != kVersion2) ||
        (version == kVersion && headLen != kHeadLen) ||
        headCheck != checksum(buf.data(), headLen - 4))
        return refused(jpath, "it is not a journal of this version");
    const uint32_t seed = recordSeed(salt);
    struct Rec {
        char kind;
        std::string path;
        uint64_t a;
        std::string_view data;
    };
    std::vector<Rec> recs;
    size_t pos = headLen;
    while (pos + 1 + 4 <= buf.size()) {
        size_t start = pos;
        char kind = buf[pos++];
        uint32_t plen;
        std::memcpy(&plen, buf.data() + pos, 4);
        pos += 4;
        if (pos + plen + 8 + 4 > buf.size()) break;
        std::string path = buf.substr(pos, plen);
        pos += plen;
        uint64_t a;
        std::memcpy(&a, buf.data() + pos, 8);
        pos += 8;
        uint32_t dlen;
        std::memcpy(&dlen, buf.data() + pos, 4);
        pos += 4;
        if (pos + dlen + 4 > buf.size()) break;
        std::string_view data(buf.data() + pos, dlen);
        pos += dlen;
        uint32_t sum;
        std::memcpy(&sum, buf.data() + pos, 4);
        pos += 4;
        if (sum != checksum(buf.data() + start, pos - 4 - start, seed)) break;
        if (kind != 'S' && kind != 'B') break;
        // A checked record that names something outside the folder was
        // never written by a transaction: nothing of the journal is applied.
        if (!plainName(path)) return refused(jpath, "it names a file outside the data folder");
        recs.push_back({kind, (folder / path).string(), a, data});
    }
    std::map<std::string, int> fds;
    auto fdOf = [&](const std::string& p) -> int {
        auto it = fds.find(p);
        if (it != fds.end()) return it->second;
        int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
        fds[p] = fd;
        return fd;
    };
    Status result;
    for (auto it = recs.rbegin(); it != recs.rend(); ++it) {
        if (it->kind != 'B') continue;
        int fd = fdOf(it->path);
        if (fd < 0) continue;  // the file is gone: nothing to restore
        Status s = detail::pwriteAll(fd, it->data.data(), it->data.size(), it->a);
        if (!s && result) result = s;
    }
    std::vector<std::string> removeAfter;
    std::map<std::string, struct timespec> times;
    for (const Rec& r : recs) {
        if (r.kind != 'S') continue;
        int fd = fdOf(r.path);
        if (fd < 0) continue;
        if (r.a == 0) {
            // The file was made inside the transaction: it goes away again.
            removeAfter.push_back(r.path);
        } else if (::ftruncate(fd, off_t(r.a)) != 0 && result) {
            result = Status::ioError(errnoText("cannot restore the size of", r.path));
        }
        if (r.data.size() == 12 && !times.count(r.path)) {
            struct timespec ts {};
            int64_t sec;
            uint32_t nsec;
            std::memcpy(&sec, r.data.data(), 8);
            std::memcpy(&nsec, r.data.data() + 8, 4);
            ts.tv_sec = time_t(sec);
            ts.tv_nsec = long(nsec);
            times[r.path] = ts;
        }
    }
    for (auto& [p, fd] : fds) {
        if (fd >= 0) {
            if (::fsync(fd) != 0 && result) result = Status::ioError(errnoText("cannot sync", p));
            if (auto t = times.find(p); t != times.end()) {
                struct timespec both[2];
                both[0].tv_sec = 0;
                both[0].tv_nsec = UTIME_OMIT;
                both[1] = t->second;
                // Without the right to set it, the tags are rebuilt once.
                (void)::futimens(fd, both);
            }
            ::close(fd);
        }
    }
    for (auto& p : removeAfter) ::unlink(p.c_str());
    return result;
}

// The process's journal file of one data folder: the running transaction's,
// and kept between transactions (idle, its header zeroed) for the next one.
class Journal final : public WriteJournal {
public:
    fs::path folder;
    fs::path path;
    int fd = -1;
    int lockFd = -1;  // the folder's transaction lock, while a transaction runs
    pid_t owner = 0;  // a forked child never writes its parent's journal
    dev_t dev = 0;    // the journal file's identity, checked before reuse
    ino_t ino = 0;
    int depth = 0;
    bool rollbackOnly = false;
    bool deferSync = false;
    bool unsynced = false;       // before-images written since the last sync
    bool headerWritten = false;  // this transaction's header is in the file
    uint32_t salt = 0;
    uint64_t size = 0;     // bytes of this transaction in the journal so far
    uint64_t fileEnd = 0;  // the journal file's length (an earlier one's records beyond)
    std::string batch;     // records not yet written
    std::vector<detail::TxnParticipant*> participants;

    fs::path canonicalFolder;  // to tell the files inside it
    struct FileState {
        uint64_t origSize = 0;
        std::string name;          // inside the data folder
        std::set<uint64_t> saved;  // blocks whose before-image is in the journal
    };
    std::map<std::string, FileState> files;

    std::string header() const {
        std::string head(kMagic, 8);
        put<uint32_t>(head, kVersion);
        put<uint32_t>(head, salt);
        put<uint32_t>(head, checksum(head.data(), 16));
        return head;
    }

    // Starts a transaction in the file: nothing is written until its first
    // record, and nothing synced until a before-image needs it.
    void start(int folderLock) {
        lockFd = folderLock;
        depth = 1;
        rollbackOnly = deferSync = unsynced = headerWritten = false;
        do {
            salt = salt * 2654435761u + uint32_t(::getpid()) + 0x9E3779B9u;
        } while (salt == 0);
        size = kHeadLen;
        batch.clear();
        participants.clear();
        files.clear();
    }

    // Records are made in `batch` (the data read straight into it) and
    // written from there: before the data write they announce, or all
    // together while deferSync.
    size_t beginRecord(char kind, const std::string& file, uint64_t a) {
        size_t start = batch.size();
        batch += kind;
        put<uint32_t>(batch, uint32_t(file.size()));
        batch += file;
        put<uint64_t>(batch, a);
        put<uint32_t>(batch, 0);  // the data length, set by endRecord
        return start;
    }

    void endRecord(size_t start, size_t headLen) {
        uint32_t dlen = uint32_t(batch.size() - start - headLen);
        std::memcpy(batch.data() + start + headLen - 4, &dlen, 4);
        put<uint32_t>(batch,
                      checksum(batch.data() + start, batch.size() - start, recordSeed(salt)));
    }

    void appendSize(const std::string& file, uint64_t oldSize, const struct timespec& mtime) {
        size_t start = beginRecord('S', file, oldSize);
        size_t head = batch.size() - start;
        put<int64_t>(batch, int64_t(mtime.tv_sec));
        put<uint32_t>(batch, uint32_t(mtime.tv_nsec));
        endRecord(start, head);
    }

    Status appendImage(int dataFd, const fs::path& file, const std::string& name, uint64_t off,
                       uint64_t len) {
        size_t start = beginRecord('B', name, off);
        size_t head = batch.size() - start;
        batch.resize(start + head + len);
        ssize_t n = ::pread(dataFd, batch.data() + start + head, len, off_t(off));
        if (n < 0) {
            Status e = Status::ioError(errnoText("cannot read", file));
            batch.resize(start);
            return e;
        }
        batch.resize(start + head +
                     size_t(n));  // a file cut inside the transaction saved this already
        endRecord(start, head);
        unsynced = true;
        return {};
    }

    // The pending records into the file, after this transaction's header
    // (written with its first records).
    Status writeBatch() {
        if (batch.empty()) return {};
        Status s;
        if (!headerWritten) {
            batch.insert(0, header());
            s = detail::pwriteAll(fd, batch.data(), batch.size(), 0);
            if (s) headerWritten = true;
            size = batch.size();
        } else {
            s = detail::pwriteAll(fd, batch.data(), batch.size(), size);
            if (s) size += batch.size();
        }
        fileEnd = std::max(fileEnd, size);
        batch.clear();
        return s;
    }

    Status syncNow() {
        STORAGE_TRY(writeBatch());
        if (!unsynced) return {};
        if (::fdatasync(fd) != 0)
            return Status::ioError(errnoText("cannot sync the journal", path));
        unsynced = false;
        return {};
    }

    // Before a data write: its records in the file, and synced when the
    // write overwrites bytes the files had (a write past a file's old end
    // needs its size record only).
    Status beforeData() { return deferSync ? Status::ok() : syncNow(); }

    // The commit point, or the end of a rollback: the header zeroed, so that
    // nothing of the transaction is ever undone again.
    Status markIdle() {
        if (!headerWritten) return {};
        const std::string zeros(kHeadLen, '\0');
        STORAGE_TRY(detail::pwriteAll(fd, zeros.data(), zeros.size(), 0));
        if (::fdatasync(fd) != 0) {
            // Where the zeros stand is unknown: the header goes back, so that
            // the rollback that follows still finds the records.
            const std::string head = header();
            (void)detail::pwriteAll(fd, head.data(), head.size(), 0);
            return Status::ioError(errnoText("cannot sync the journal", path));
        }
        headerWritten = false;
        if (fileEnd > kKeepLimit && ::ftruncate(fd, 0) == 0) fileEnd = 0;
        return {};
    }

    Status countFault() {
        if (g_faultAt > 0 && ++g_faultCount == g_faultAt)
            return Status::ioError("injected write fault");
        return {};
    }

    Result<FileState*> touch(int dataFd, const fs::path& file) {
        // Found by the path's own string: no copy on every write.
        auto it = files.find(file.native());
        if (it != files.end()) return &it->second;
        struct stat st {};
        if (fstat(dataFd, &st) != 0)
            return Status::ioError(errnoText("cannot read the size of", file));
        FileState fsState;
        fsState.origSize = uint64_t(st.st_size);
        // Only files of the data folder can be undone (the journal names
        // them by their name in it).
        std::error_code ec;
        fs::path parent = fs::weakly_canonical(fs::absolute(file, ec).parent_path(), ec);
        if (ec || parent != canonicalFolder || !plainName(file.filename().string()))
            return Status::invalid(file.string() + " lies outside the data folder " +
                                   folder.string() + " of the running transaction");
        fsState.name = file.filename().string();
        appendSize(fsState.name, fsState.origSize, st.st_mtim);
        return &files.emplace(file.native(), std::move(fsState)).first->second;
    }

    Status saveBlocks(int dataFd, const fs::path& file, FileState& f, uint64_t from, uint64_t to) {
        to = std::min(to, f.origSize);
        if (from >= to) return {};
        for (uint64_t b = from / kBlock; b * kBlock < to; ++b) {
            if (!f.saved.insert(b).second) continue;
            uint64_t off = b * kBlock;
            STORAGE_TRY(appendImage(dataFd, file, f.name, off, std::min(kBlock, f.origSize - off)));
        }
        return {};
    }

    Status beforeWrite(int dataFd, const fs::path& file, uint64_t offset,
                       uint64_t length) override {
        STORAGE_TRY(countFault());
        auto f = touch(dataFd, file);
        if (!f) return f.status();
        STORAGE_TRY(saveBlocks(dataFd, file, **f, offset, offset + length));
        return beforeData();
    }

    Status beforeResize(int dataFd, const fs::path& file, uint64_t newSize) override {
        STORAGE_TRY(countFault());
        auto f = touch(dataFd, file);
        if (!f) return f.status();
        // Only bytes the file had when the transaction began need saving.
        STORAGE_TRY(saveBlocks(dataFd, file, **f, newSize, (*f)->origSize));
        return beforeData();
    }

    Status syncDataFiles() {
        for (auto& [p, f] : files) {
            int dfd = ::open((folder / f.name).c_str(), O_RDONLY | O_CLOEXEC);
            if (dfd < 0) continue;      // dropped inside the transaction
            int rc = ::fdatasync(dfd);  // the data and the size, which is what undo needs
            ::close(dfd);
            if (rc != 0) return Status::ioError(errnoText("cannot sync", p));
        }
        return {};
    }

    // The transaction's end: the folder's lock goes, the file stays.
    void endTransaction() {
        if (lockFd >= 0) ::close(lockFd);
        lockFd = -1;
        participants.clear();
        files.clear();
        batch.clear();
    }

    // Still the file this journal made, at its place in the folder?
    bool inPlace() const {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
    }

    // Closes the file; `remove` also takes it out of the folder (an idle or
    // undone journal only: one that failed its undo stays for the next
    // begin or open).
    void close(bool remove) {
        if (remove && owner == ::getpid() && inPlace()) ::unlink(path.c_str());
        if (fd >= 0) ::close(fd);
        fd = -1;
        endTransaction();
    }
};

std::unique_ptr<Journal> g_journal;  // the running transaction's
uint64_t g_sequence = 0;

// The idle journal kept for the next transaction; at exit it leaves the
// folder (after a kill the next begin or open removes it).
struct Spare {
    std::unique_ptr<Journal> j;
    void retire() {
        if (j) j->close(true);
        j.reset();
    }
    ~Spare() { retire(); }
} g_spare;

Result<int> lockFolder(const fs::path& folder, int retryMs) {
    fs::path lp = folder / kLockName;
    int fd = ::open(lp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Status::ioError(errnoText("cannot open", lp));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryMs);
    for (;;) {
        if (ofdLock(fd, F_WRLCK, 0, 1)) return fd;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            ::close(fd);
            return Status::ioError(errnoText("cannot lock", lp));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return Status::locked("another workstation is saving in this data folder");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// What the last look for dead journals in a folder found, so that the next
// transaction there need not read the whole folder again: the folder's
// modification time then (a journal made, renamed or copied in since moves
// it) and the journals of live transactions elsewhere, kept open to ask
// whether their owners still hold them (a kill moves no time).
struct FolderLook {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {};
    std::string own;        // this process's idle journal there, not looked at
    std::vector<int> live;  // the live journals, open
    void drop() {
        for (int fd : live) ::close(fd);
        live.clear();
    }
};
std::map<fs::path, FolderLook>& folderLooks() {
    static std::map<fs::path, FolderLook> looks;
    return looks;
}

bool heldByOther(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// True when the folder is as the last look left it: no journal can have
// appeared and every live one found then is still held by its owner.
bool folderUnchanged(const fs::path& folder, const std::string& own) {
    auto it = folderLooks().find(folder);
    if (it == folderLooks().end()) return false;
    FolderLook& look = it->second;
    struct stat st {};
    bool same = look.own == own && ::stat(folder.c_str(), &st) == 0 && st.st_dev == look.dev &&
                st.st_ino == look.ino && st.st_mtim.tv_sec == look.mtime.tv_sec &&
                st.st_mtim.tv_nsec == look.mtime.tv_nsec;
    for (size_t i = 0; same && i < look.live.size(); ++i) same = heldByOther(look.live[i]);
    if (!same) {
        look.drop();
        folderLooks().erase(it);
    }
    return same;
}

Status recoverLocked(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> journals;
    const std::string own =
        g_spare.j && g_spare.j->folder == folder ? g_spare.j->path.filename().string() : "";
    if (folderUnchanged(folder, own)) return {};
    // Taken before the folder is read: a folder whose time is older than
    // this had no change while it was read, and any later change gives it a
    // time no older than this (the kernel stamps with this coarse clock).
    struct timespec before {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &before);
    for (auto& e : fs::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        if (isJournalName(name) && name != own) journals.push_back(e.path());
    }
    Status result;
    FolderLook look;
    look.own = own;
    for (auto& j : journals) {
        int jfd = ::open(j.c_str(), O_RDWR | O_CLOEXEC);
        if (jfd < 0) continue;
        if (!ofdLock(jfd, F_WRLCK, 0, 0)) {  // its owner is alive
            look.live.push_back(jfd);
            continue;
        }
        Status s = undoJournalFile(folder, j, jfd);
        if (s) {
            ::unlink(j.c_str());
            syncDir(folder);
        } else if (result) {
            result = s;
        }
        ::close(jfd);
    }
    struct stat st {};
    if (result && !ec && ::stat(folder.c_str(), &st) == 0 &&
        (st.st_mtim.tv_sec < before.tv_sec ||
         (st.st_mtim.tv_sec == before.tv_sec && st.st_mtim.tv_nsec < before.tv_nsec))) {
        look.dev = st.st_dev;
        look.ino = st.st_ino;
        look.mtime = st.st_mtim;
        folderLooks()[folder] = std::move(look);
    } else {
        look.drop();
    }
    return result;
}

// Ends the outer transaction: undo everything done so far.
void rollbackOuter() {
    std::unique_ptr<Journal> owned = std::move(g_journal);
    Journal& j = *owned;
    for (auto* p : j.participants) p->discard();
    setActiveJournal(nullptr);
    Status s = j.syncNow();
    if (s && j.headerWritten) s = undoJournalFile(j.folder, j.path, j.fd);
    if (s) s = j.markIdle();
    // When the undo failed the journal stays: the next begin or open undoes
    // it. An undone one leaves the folder as it was.
    auto parts = j.participants;
    j.close(s.isOk());
    for (auto* p : parts) p->finished();
}

Status commitOuter() {
    Journal& j = *g_journal;
    Status s;
    std::stable_sort(j.participants.begin(), j.participants.end(),
                     [](auto* a, auto* b) { return a->commitOrder() < b->commitOrder(); });
    for (size_t i = 0; i < j.participants.size() && s; ++i) s = j.participants[i]->flushForCommit();
    if (s) s = j.syncNow();
    if (s) s = j.syncDataFiles();
    if (g_exitAtStep == 1) ::_exit(0);
    // The commit point: once the header is zeroed the writes stand.
    if (s) s = j.markIdle();
    if (g_exitAtStep == 2) ::_exit(0);
    if (!s) {
        rollbackOuter();
        return s;
    }
    setActiveJournal(nullptr);
    auto parts = j.participants;
    j.endTransaction();
    g_spare.j = std::move(g_journal);
    for (auto* p : parts) p->finished();
    return {};
}

// The idle journal of `folder` kept by this process, or a new one.
Result<std::unique_ptr<Journal>> journalFor(const fs::path& folder) {
    if (g_spare.j && g_spare.j->owner == ::getpid() && g_spare.j->folder == folder &&
        g_spare.j->inPlace())
        return std::move(g_spare.j);
    if (g_spare.j && g_spare.j->owner != ::getpid()) {
        // Inherited over fork: the parent's file, closed here, never removed.
        g_spare.j->close(false);
        g_spare.j.reset();
    }
    g_spare.retire();
    auto j = std::make_unique<Journal>();
    j->folder = folder;
    std::error_code ec;
    j->canonicalFolder = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    j->owner = ::getpid();
    j->salt = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    j->path = folder /
              ("VKJRN-" + std::to_string(::getpid()) + "-" + std::to_string(++g_sequence) + ".JNL");
    j->fd = ::open(j->path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (j->fd < 0) return Status::ioError(errnoText("cannot create the journal", j->path));
    struct stat st {};
    if (!ofdLock(j->fd, F_WRLCK, 0, 0) || ::fstat(j->fd, &st) != 0) {
        Status e = Status::ioError(errnoText("cannot start the journal", j->path));
        ::unlink(j->path.c_str());
        j->close(false);
        return e;
    }
    j->dev = st.st_dev;
    j->ino = st.st_ino;
    return j;
}

}  // namespace

void failNthWriteForTesting(int nth) {
    g_faultAt = nth;
    g_faultCount = 0;
}

void exitAtCommitStepForTesting(int step) {
    g_exitAtStep = step;
}

Status recoverJournals(const fs::path& folder) {
    if (g_journal && g_journal->folder == folder) return {};  // we hold the folder
    bool any = false;
    std::error_code ec;
    const std::string own =
        g_spare.j && g_spare.j->folder == folder ? g_spare.j->path.filename().string() : "";
    for (auto& e : fs::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        any = any || (isJournalName(name) && name != own);
    }
    if (!any) return {};  // nothing to undo (and a read-only folder stays untouched)
    // A transaction running elsewhere undid what was left when it began.
    auto lk = lockFolder(folder, 0);
    if (!lk) return lk.status().code() == Code::Locked ? Status::ok() : lk.status();
    Status s = recoverLocked(folder);
    ::close(*lk);
    return s;
}

Result<Transaction> Transaction::begin(const fs::path& folder, int retryMs) {
    if (g_journal) {
        ++g_journal->depth;
        return Transaction(false);
    }
    STORAGE_TRY(detail::settleHeldAppends());
    auto lk = lockFolder(folder, retryMs);
    if (!lk) return lk.status();
    Status s = recoverLocked(folder);
    if (!s) {
        ::close(*lk);
        return s;
    }
    auto j = journalFor(folder);
    if (!j) {
        ::close(*lk);
        return j.status();
    }
    (*j)->start(*lk);
    g_journal = std::move(*j);
    setActiveJournal(g_journal.get());
    return Transaction(true);
}
Status Transaction::commit() {
    if (!m_active || !g_journal) return Status::invalid("no transaction");
    m_active = false;
    if (!m_outer) {
        --g_journal->depth;
        return {};
    }
    if (g_journal->rollbackOnly) {
        rollbackOuter();
        return Status::invalid("part of the transaction failed; nothing was stored");
    }
    return commitOuter();
}

void Transaction::rollback() {
    if (!m_active || !g_journal) return;
    m_active = false;
    if (!m_outer) {
        --g_journal->depth;
        g_journal->rollbackOnly = true;
        return;
    }
    rollbackOuter();
}

Transaction::~Transaction() {
    rollback();
}

Transaction::Transaction(Transaction&& o) noexcept : m_active(o.m_active), m_outer(o.m_outer) {
    o.m_active = false;
}

Transaction& Transaction::operator=(Transaction&& o) noexcept {
    if (this != &o) {
        rollback();
        m_active = o.m_active;
        m_outer = o.m_outer;
        o.m_active = false;
    }
    return *this;
}

Status Transaction::saveRows(Table& t, uint32_t first, uint32_t last) {
    if (!m_active || !g_journal) return Status::invalid("no transaction");
    auto rows = t.count();
    if (!rows) return rows.status();
    last = std::min(last, *rows);
    if (first == 0 || first > last) return {};
    const Table::Impl& ti = t.impl();
    const detail::Range range{ti.recordOffset(first), uint64_t(last - first + 1) * ti.recordLen};
    return detail::journalRanges(ti.fd, ti.path, &range, 1);
}

bool Transaction::inProgress() {
    return g_journal != nullptr;
}

namespace detail {

bool inTransaction() {
    return g_journal != nullptr;
}

uint64_t undoGeneration() {
    return g_undoGeneration.load();
}

void enlist(TxnParticipant* p) {
    if (!g_journal) return;
    auto& v = g_journal->participants;
    if (std::find(v.begin(), v.end(), p) == v.end()) v.push_back(p);
}

void failTransaction() {
    if (g_journal) g_journal->rollbackOnly = true;
}

void delist(TxnParticipant* p) {
    if (!g_journal) return;
    auto& v = g_journal->participants;
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

Status pwriteAll(int fd, const void* data, size_t length, uint64_t offset) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::pwrite(fd, p, length, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::ioError(std::string("write failed: ") + std::strerror(errno));
        }
        p += n;
        length -= size_t(n);
        offset += uint64_t(n);
    }
    return {};
}

Status preadAll(int fd, void* data, size_t length, uint64_t offset) {
    char* p = static_cast<char*>(data);
    while (length > 0) {
        ssize_t n = ::pread(fd, p, length, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::ioError(std::string("read failed: ") + std::strerror(errno));
        }
        if (n == 0) return Status::corrupt("file shorter than expected");
        p += n;
        length -= size_t(n);
        offset += uint64_t(n);
    }
    return {};
}

Status journalRanges(int fd, const fs::path& file, const Range* ranges, size_t count) {
    WriteJournal* j = activeJournal();
    if (!j) return {};
    auto* mine = dynamic_cast<Journal*>(j);
    if (mine) mine->deferSync = true;
    Status s;
    for (size_t i = 0; i < count && s; ++i)
        s = j->beforeWrite(fd, file, ranges[i].offset, ranges[i].length);
    if (mine) {
        mine->deferSync = false;
        if (s) s = mine->syncNow();
    }
    return s;
}

}  // namespace detail

}  // namespace storage
