#include "index_tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

#include "file_io.h"

namespace storage::index {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'V', 'K', 'I', 'D', 'X', '0', '1', 0x1A};
constexpr uint32_t kLeafMagic = 0x464C4B56;  // "VKLF"
constexpr uint32_t kDirMagic = 0x52444B56;   // "VKDR"
constexpr uint32_t kFlushing = 1;
// Set while some process may write through the index; each such process
// holds a read lock on kWriterByte. Found set with nobody holding the byte,
// a writer died, maybe between a table write and its index entry.
constexpr uint32_t kWriters = 2;
constexpr int kTagSlot = 320;
constexpr int kTagsAt = 64;
constexpr int kLeafHeader = 8;
constexpr int kDirHeader = 16;
constexpr uint32_t kVersion = 2;
// Every page ends with a check of its bytes (seeded with its page number, the
// header's copies with 0), so a damaged or misplaced page is never trusted.
constexpr size_t kCheckAt = IndexFile::kPageSize - 4;
// Header fields beyond the tag descriptors.
constexpr size_t kMtimeAt = 4080;  // table file's change time: seconds (8), nanoseconds (4)
// Pages 0 and 1 hold the header twice: a damaged first copy still gives the
// tags' definitions, so the tags can be rebuilt.
constexpr uint32_t kFirstDataPage = 2;
constexpr uint64_t kLockByte = uint64_t(1) << 40;  // beyond any real page
constexpr uint64_t kWriterByte = kLockByte + 1;
constexpr int kLockWaitMs = 30000;

template <class T>
T getAt(const char* p, size_t off) {
    T v;
    std::memcpy(&v, p + off, sizeof v);
    return v;
}
template <class T>
void setAt(char* p, size_t off, T v) {
    std::memcpy(p + off, &v, sizeof v);
}

std::string fixedText(const char* p, size_t n) {
    size_t len = strnlen(p, n);
    return std::string(p, len);
}

int leafCapacity(int entrySize) {
    return (int(kCheckAt) - kLeafHeader) / entrySize;
}
int dirCapacity(int cmpSize) {
    return (int(kCheckAt) - kDirHeader) / (4 + cmpSize);
}

// A fast check over 8-byte words (the pages are read on every cold seek).
uint32_t pageCheck(const char* p, uint32_t seed) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (uint64_t(seed) * 0xC2B2AE3D27D4EB4Full);
    for (size_t i = 0; i + 8 <= kCheckAt; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    uint32_t tail;
    std::memcpy(&tail, p + kCheckAt - 4, 4);  // kCheckAt is not a multiple of 8
    h = (h ^ tail) * 0x100000001B3ull;
    return uint32_t(h ^ (h >> 32));
}
void sealPage(char* p, uint32_t seed) {
    uint32_t c = pageCheck(p, seed);
    std::memcpy(p + kCheckAt, &c, 4);
}
bool pageSound(const char* p, uint32_t seed) {
    uint32_t c;
    std::memcpy(&c, p + kCheckAt, 4);
    return c == pageCheck(p, seed);
}

void putRecno(char* p, uint32_t recno) {
    p[0] = char(recno >> 24);
    p[1] = char(recno >> 16);
    p[2] = char(recno >> 8);
    p[3] = char(recno);
}
uint32_t getRecno(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

}  // namespace

uint32_t layoutHash(const Layout& layout) {
    uint32_t h = 2166136261u;
    auto mix = [&](std::string_view s) {
        for (char c : s) {
            h ^= static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            h *= 16777619u;
        }
        h ^= 0xFF;
        h *= 16777619u;
    };
    for (const auto& f : layout) {
        mix(f.name);
        mix(std::string(1, f.type) + std::to_string(f.width) + "." + std::to_string(f.decimals));
    }
    return h;
}

// The index file of a table: found without regard to case, or where a new
// one goes (the case of the table's extension).
fs::path cdxPathFor(const fs::path& table) {
    if (auto found = findFile(table.parent_path(), table.stem().string() + ".CDX")) return *found;
    return detail::sibling(table, "CDX");
}

Result<std::shared_ptr<IndexFile>> IndexFile::openFile(Table& t, bool create) {
    Table::Impl& ti = t.impl();
    fs::path cdx = cdxPathFor(ti.path);
    std::error_code ec;
    bool exists = fs::exists(cdx, ec);
    if (!exists && !create) return Status::notFound("no index file " + cdx.string());
    bool writable = ti.writable();
    if (!exists && !writable) return Status::invalid("the table is read-only");
    std::shared_ptr<IndexFile> ix(new IndexFile());
    ix->m_table = &t;
    ix->m_ti = &ti;
    ix->m_path = cdx;
    ix->m_layout = t.fields();
    ix->m_layoutHash = layoutHash(ix->m_layout);
    ix->m_fd = ::open(cdx.c_str(), (writable ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0644);
    if (ix->m_fd < 0)
        return Status::ioError("cannot open " + cdx.string() + ": " + detail::errnoText());

    STORAGE_TRY(ix->lock(writable ? LockState::Exclusive : LockState::Shared));
    auto size = detail::fileSize(ix->m_fd);
    if (!size) return size.status();
    Status s;
    if (*size == 0) {
        if (!writable) return Status::corrupt("empty index file " + cdx.string());
        // New (or never finished) file: an empty index.
        ix->m_busy = 1;
        if (detail::inTransaction()) {
            ix->m_inTxn = true;
            detail::enlist(ix.get());
        }
        ix->m_loaded = true;
        ix->m_pageCount = kFirstDataPage;
        ix->m_headerDirty = true;
        ix->m_indexed = 0;
        s = ix->endChange(Status::ok());
    } else {
        s = ix->refresh();
        if (s && writable) {
            // Checked under the exclusive lock, before this process joins.
            bool writerDied = false;
            if ((ix->m_flags & kWriters) && detail::tryLock(ix->m_fd, true, kWriterByte, 1)) {
                writerDied = true;
                detail::unlockRange(ix->m_fd, kWriterByte, 1);
            }
            s = ix->beginChange(false);
            if (s) s = ix->endChange(ix->rebuildIfNeeded(writerDied));
        } else if (s) {
            // Read-only: a stale index cannot be rebuilt, and is not used.
            bool stale = (ix->m_flags & kFlushing) != 0;
            if (!stale && !ix->m_tags.empty()) {
                auto count = ti.readCount();
                auto now = count ? ix->tableStamp(*count) : Result<Stamp>(count.status());
                stale = !now || !(*now == ix->m_stamp) || ix->m_indexed != *count;
            }
            if (stale)
                s = Status::corrupt("the index " + cdx.string() +
                                    " does not match its table, which is open read-only");
        }
        ix->unlockIfIdle();
    }
    if (!s) return s;
    return ix;
}

void IndexFile::removeUser(Table* t) {
    m_users.erase(std::remove(m_users.begin(), m_users.end(), t), m_users.end());
    if (m_table == t) {
        m_table = m_users.empty() ? nullptr : m_users.back();
        m_ti = m_table ? &m_table->impl() : nullptr;
    }
}

IndexFile::~IndexFile() {
    if (m_inTxn) {
        // Closed inside a transaction: what is pending goes to disk now, under
        // the journal, so that commit or rollback still covers it. A failure
        // cannot be reported from here: the commit rolls back and says so.
        if (!flush()) detail::failTransaction();
        detail::delist(this);
    }
    if (m_writer) {
        // The last writer to leave clears the mark (when it can without waiting).
        detail::unlockRange(m_fd, kWriterByte, 1);
        bool locked = m_lock == LockState::Exclusive || detail::tryLock(m_fd, true, kLockByte, 1);
        bool changed = false;
        if (locked && detail::tryLock(m_fd, true, kWriterByte, 1) && readHeader(changed) &&
            m_loaded && (m_flags & kWriters) && !(m_flags & kFlushing)) {
            m_flags &= ~kWriters;
            // Best effort: a mark left set only makes the next open rebuild.
            (void)writeHeader();
        }
    }
    if (m_fd >= 0) ::close(m_fd);
}

// This process writes through the index from now on: it says so in the
// header and holds the writers' byte while it lives. Appends are covered even
// before (the table's row count is in the stamp); an update or deletion that
// is this process's very first change outside a transaction, killed between
// the table's write and the index's, is not.
Status IndexFile::joinWriters() {
    if (m_writer) return {};
    STORAGE_TRY(detail::lockWithRetry(m_fd, false, kWriterByte, 1, 2000,
                                      "the index " + m_path.filename().string()));
    m_writer = true;
    if (m_flags & kWriters) return {};
    m_flags |= kWriters;
    // The change counter stays: nothing a reader caches has changed.
    return writeHeader();
}

namespace {
std::map<std::pair<dev_t, ino_t>, std::weak_ptr<IndexFile>>& openFiles() {
    static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<IndexFile>> files;
    return files;
}
}  // namespace

Result<std::unique_ptr<TableIndex>> TableIndex::open(Table& t, bool create) {
    fs::path cdx = cdxPathFor(t.impl().path);
    struct stat st {};
    if (::stat(cdx.c_str(), &st) == 0) {
        auto key = std::make_pair(st.st_dev, st.st_ino);
        if (auto shared = openFiles()[key].lock()) {
            shared->addUser(&t);
            std::unique_ptr<TableIndex> ix(new TableIndex(shared, &t));
            return ix;
        }
    }
    auto f = IndexFile::openFile(t, create);
    if (!f) return f.status();
    if (::stat(cdx.c_str(), &st) == 0) openFiles()[std::make_pair(st.st_dev, st.st_ino)] = *f;
    (*f)->addUser(&t);
    std::unique_ptr<TableIndex> ix(new TableIndex(*f, &t));
    return ix;
}

TableIndex::~TableIndex() {
    // The file may write once more (inside a transaction) as the last user
    // goes: it still reads the table's stamp through this table.
    m_file->use(*m_table);
    m_file->removeUser(m_table);
    if (m_file.use_count() == 1) m_file->use(*m_table);
    m_file.reset();
}

// ---- locking and freshness ----

Status IndexFile::lock(LockState want) {
    if (m_lock == LockState::Exclusive || m_lock == want) return {};
    bool ex = want == LockState::Exclusive;
    Status s = detail::lockWithRetry(m_fd, ex, kLockByte, 1, kLockWaitMs,
                                     "the index " + m_path.filename().string());
    if (s) m_lock = want;
    return s;
}

void IndexFile::unlockIfIdle() {
    if (m_inTxn || m_busy > 0 || m_lock == LockState::None) return;
    detail::unlockRange(m_fd, kLockByte, 1);
    m_lock = LockState::None;
}

Status IndexFile::readHeader(bool& changed) {
    auto ours = [&](const char* h) {
        return std::memcmp(h, kMagic, 8) == 0 && getAt<uint32_t>(h, 12) == kPageSize;
    };
    std::string page(2 * kPageSize, '\0');
    size_t got = 0;
    if (m_loaded) {
        // Every call looks: the first copy alone tells whether anyone wrote
        // since this process read (the change counter), without its check.
        STORAGE_TRY(detail::readAt(m_fd, 0, page.data(), kPageSize, &got));
        if (got == kPageSize && ours(page.data()) && getAt<uint32_t>(page.data(), 8) == kVersion &&
            getAt<uint64_t>(page.data(), 16) == m_counter) {
            changed = false;
            return {};
        }
    }
    STORAGE_TRY(detail::readAt(m_fd, 0, page.data(), page.size(), &got));
    auto sound = [&](size_t at) {
        const char* h = page.data() + at;
        return got >= at + kPageSize && ours(h) && getAt<uint32_t>(h, 8) == kVersion &&
               pageSound(h, 0);
    };
    const char* p = page.data();
    bool damaged = false;  // the definitions are read, the pages rebuilt
    if (!sound(0)) {
        damaged = true;
        if (sound(kPageSize))
            p += kPageSize;
        else if (!(got >= kPageSize && ours(p) && getAt<uint32_t>(p, 8) == 1))  // older layout
            return Status::corrupt("not an index file of this system, or damaged: " +
                                   m_path.string());
    }
    uint64_t counter = getAt<uint64_t>(p, 16);
    changed = damaged || !m_loaded || counter != m_counter;
    if (!changed) return {};
    m_counter = counter;
    m_pageCount = getAt<uint32_t>(p, 24);
    m_flags = getAt<uint32_t>(p, 28);
    m_stamp.recCount = getAt<uint32_t>(p, 32);
    m_stamp.dbfSize = getAt<uint64_t>(p, 36);
    std::memcpy(m_stamp.date, p + 44, 3);
    m_stamp.headerLen = getAt<uint16_t>(p, 48);
    m_stamp.recLen = getAt<uint16_t>(p, 50);
    m_stamp.layoutHash = getAt<uint32_t>(p, 52);
    m_stamp.mtimeSec = getAt<int64_t>(p, kMtimeAt);
    m_stamp.mtimeNsec = getAt<uint32_t>(p, kMtimeAt + 8);
    uint32_t tagCount = getAt<uint32_t>(p, 56);
    m_indexed = getAt<uint32_t>(p, 60);
    if (tagCount > uint32_t(kMaxTags))
        return Status::corrupt("damaged index file " + m_path.string());
    if (m_pageCount < kFirstDataPage) damaged = true;
    bool fits = !damaged;
    std::vector<Tag> old = std::move(m_tags);
    m_tags.clear();
    m_cache.clear();
    for (uint32_t i = 0; i < tagCount; ++i) {
        const char* d = p + kTagsAt + i * kTagSlot;
        Tag tag;
        tag.def.name = fixedText(d, 32);
        tag.def.expression = fixedText(d + 32, 256);
        tag.def.unique = d[288] != 0;
        auto type = KeyType(d[289]);
        uint16_t keyLen = getAt<uint16_t>(d, 290);
        tag.dirFirst = getAt<uint32_t>(d, 292);
        const Tag* prev = nullptr;
        for (auto& o : old)
            if (o.def.expression == tag.def.expression) prev = &o;
        if (tag.def.name.empty() || tag.def.expression.empty())
            return Status::corrupt("damaged index file " + m_path.string());
        if (prev) {
            tag.maker = prev->maker;
        } else {
            auto km = KeyMaker::compile(tag.def.expression, m_layout);
            if (!km) {
                // A key that no longer fits the table's fields: the tag goes,
                // the others are rebuilt.
                fits = false;
                continue;
            }
            tag.maker = std::move(*km);
        }
        if (tag.maker.type() != type || tag.maker.length() != keyLen) fits = false;
        m_tags.push_back(std::move(tag));
    }
    m_loaded = true;
    // Tags that do not fit the table, or damaged directories: the tags'
    // definitions are kept and the pages rebuilt before any use.
    if (!fits || !loadTags()) {
        m_flags |= kFlushing;
        m_pageCount = std::max(m_pageCount, kFirstDataPage);
        for (auto& t : m_tags) {
            t.leaves.clear();
            t.seps.clear();
            t.dirPages.clear();
            t.dirFirst = 0;
        }
    }
    return {};
}

Status IndexFile::loadTags() {
    std::string page(kPageSize, '\0');
    for (auto& tag : m_tags) {
        tag.dirPages.clear();
        tag.seps.clear();
        tag.leaves.clear();
        tag.dirDirty = false;
        int cs = tag.cmpSize();
        for (uint32_t pg = tag.dirFirst; pg != 0;) {
            if (pg < kFirstDataPage || pg >= m_pageCount || tag.dirPages.size() > m_pageCount)
                return Status::corrupt("damaged index file " + m_path.string());
            size_t got = 0;
            STORAGE_TRY(
                detail::readAt(m_fd, uint64_t(pg) * kPageSize, page.data(), kPageSize, &got));
            const char* p = page.data();
            uint32_t n = getAt<uint32_t>(p, 8);
            if (got < kPageSize || getAt<uint32_t>(p, 0) != kDirMagic || !pageSound(p, pg) ||
                n > uint32_t(dirCapacity(cs)))
                return Status::corrupt("damaged index file " + m_path.string());
            tag.dirPages.push_back(pg);
            for (uint32_t k = 0; k < n; ++k) {
                const char* e = p + kDirHeader + k * (4 + cs);
                tag.leaves.push_back(getAt<uint32_t>(e, 0));
                tag.seps.append(e + 4, cs);
            }
            pg = getAt<uint32_t>(p, 4);
        }
    }
    return {};
}

Status IndexFile::refresh() {
    bool changed = false;
    Status s = readHeader(changed);
    if (!s) {
        m_loaded = false;
        m_tags.clear();
        m_cache.clear();
    }
    return s;
}

Result<IndexFile::Stamp> IndexFile::tableStamp(uint32_t indexedCount) {
    if (!m_ti) return Stamp{};  // every table closed: the next open checks again
    Table::Impl& ti = *m_ti;
    char h[12];
    size_t got = 0;
    STORAGE_TRY(detail::readAt(ti.fd, 0, h, sizeof h, &got));
    if (got < sizeof h) return Status::corrupt("damaged table " + ti.path.string());
    struct stat fst {};
    if (::fstat(ti.fd, &fst) != 0)
        return Status::ioError("cannot stat " + ti.path.string() + ": " + detail::errnoText());
    Stamp st;
    uint32_t count = getAt<uint32_t>(h, 4);
    st.recCount = indexedCount;
    st.dbfSize = count == indexedCount ? uint64_t(fst.st_size) : 0;
    st.mtimeSec = int64_t(fst.st_mtim.tv_sec);
    st.mtimeNsec = uint32_t(fst.st_mtim.tv_nsec);
    std::memcpy(st.date, h + 1, 3);
    st.headerLen = getAt<uint16_t>(h, 8);
    st.recLen = getAt<uint16_t>(h, 10);
    st.layoutHash = m_layoutHash;
    return st;
}

// Gives the table file a modification time read from the fine clock, which no
// write stamps (the kernel stamps writes with its coarse tick): a later write
// by a program that ignores the index, even in the same tick, shows as a
// different time. Without the owner's right to set it, the time the last
// write left stands, and only a later tick shows.
void IndexFile::markTable() {
    if (!m_ti || !m_ti->writable()) return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    ::clock_gettime(CLOCK_REALTIME, &times[1]);
    (void)::futimens(m_ti->fd, times);  // see above: failing is allowed
}

// A file that does not match its table (rows written by a tool that ignores
// the index, a crash between the table's write and the index's) is rebuilt.
Status IndexFile::rebuildIfNeeded(bool force) {
    if (m_tags.empty() && !force) return {};
    bool stale = force || !m_loaded || (m_flags & kFlushing);
    if (!stale) {
        auto count = m_ti->readCount();
        if (!count) return count.status();
        auto now = tableStamp(*count);
        if (!now) return now.status();
        stale = !(*now == m_stamp) || m_indexed != *count;
    }
    if (!stale) return {};
    return rebuild(*m_table, defs(), true);
}

// A reader that finds the file half written (its writer died) rebuilds it.
Status IndexFile::ensureSound() {
    STORAGE_TRY(refresh());
    if (!(m_flags & kFlushing)) return {};
    if (!m_ti->writable()) return Status::corrupt("the index " + m_path.string() + " is damaged");
    STORAGE_TRY(beginChange());
    return endChange(Status::ok());
}

// ---- changes ----

Status IndexFile::beginChange(bool join) {
    if (!m_ti->writable()) return Status::invalid("the table is read-only");
    STORAGE_TRY(lock(LockState::Exclusive));
    if (m_busy == 0 && !m_inTxn) {
        STORAGE_TRY(refresh());
        if (m_flags & kFlushing) {
            ++m_busy;
            Status r = rebuild(*m_table, defs(), true);
            --m_busy;
            STORAGE_TRY(r);
        }
    }
    if (detail::inTransaction() && !m_inTxn) {
        m_inTxn = true;
        detail::enlist(this);
    }
    ++m_busy;
    // Marked before the first change of this process is written (inside a
    // transaction the mark is undone with the rest).
    Status s = join ? joinWriters() : Status::ok();
    if (!s) --m_busy;
    return s;
}

Status IndexFile::endChange(Status s) {
    --m_busy;
    if (m_busy == 0 && !m_inTxn) {
        if (s) s = flush();
        if (!s) {
            // Forget the cache; the next use re-reads (and rebuilds a file
            // left half written).
            m_loaded = false;
            m_cache.clear();
        }
    }
    unlockIfIdle();
    return s;
}

Status IndexFile::writeHeader() {
    std::string page(2 * kPageSize, '\0');
    char* p = page.data();
    std::memcpy(p, kMagic, 8);
    setAt<uint32_t>(p, 8, kVersion);
    setAt<uint32_t>(p, 12, kPageSize);
    setAt<uint64_t>(p, 16, m_counter);
    setAt<uint32_t>(p, 24, m_pageCount);
    setAt<uint32_t>(p, 28, m_flags);
    setAt<uint32_t>(p, 32, m_stamp.recCount);
    setAt<uint64_t>(p, 36, m_stamp.dbfSize);
    std::memcpy(p + 44, m_stamp.date, 3);
    setAt<uint16_t>(p, 48, m_stamp.headerLen);
    setAt<uint16_t>(p, 50, m_stamp.recLen);
    setAt<uint32_t>(p, 52, m_stamp.layoutHash);
    setAt<int64_t>(p, kMtimeAt, m_stamp.mtimeSec);
    setAt<uint32_t>(p, kMtimeAt + 8, m_stamp.mtimeNsec);
    setAt<uint32_t>(p, 56, uint32_t(m_tags.size()));
    setAt<uint32_t>(p, 60, m_indexed);
    for (size_t i = 0; i < m_tags.size(); ++i) {
        char* d = p + kTagsAt + i * kTagSlot;
        const Tag& t = m_tags[i];
        std::memcpy(d, t.def.name.data(), std::min<size_t>(t.def.name.size(), 31));
        std::memcpy(d + 32, t.def.expression.data(),
                    std::min<size_t>(t.def.expression.size(), 255));
        d[288] = t.def.unique ? 1 : 0;
        d[289] = char(t.maker.type());
        setAt<uint16_t>(d, 290, uint16_t(t.maker.length()));
        setAt<uint32_t>(d, 292, t.dirFirst);
    }
    sealPage(p, 0);
    std::memcpy(p + kPageSize, p, kPageSize);
    return detail::writeAt(m_fd, m_path, 0, std::string_view(page));
}

Status IndexFile::flush() {
    // Rows appended under a table lock are counted in the header before
    // any page that holds them is written (and the stamp reads the header).
    for (Table* u : m_users) STORAGE_TRY(u->impl().writeHeldCount());
    for (auto& t : m_tags) STORAGE_TRY(applyPending(t));
    bool any = m_headerDirty;
    for (auto& t : m_tags) any = any || t.dirDirty;
    bool leaves = false;
    m_cache.forEach([&](uint32_t, Leaf& l) { leaves = leaves || l.dirty; });
    if (!leaves) m_cache.settle();
    if (!any && !leaves) return {};

    // Directory chains of changed tags, laid out first so that the pages
    // they need are allocated before anything is written.
    std::vector<std::pair<uint32_t, std::string>> pages;
    for (auto& t : m_tags) {
        if (!t.dirDirty) continue;
        int cs = t.cmpSize();
        size_t per = size_t(dirCapacity(cs));
        size_t need = std::max<size_t>(1, (t.leaves.size() + per - 1) / per);
        while (t.dirPages.size() < need) t.dirPages.push_back(allocPage());
        t.dirPages.resize(need);  // pages beyond stay unused
        for (size_t k = 0; k < need; ++k) {
            std::string page(kPageSize, '\0');
            char* p = page.data();
            size_t from = k * per, to = std::min(t.leaves.size(), from + per);
            if (from > to) from = to;
            setAt<uint32_t>(p, 0, kDirMagic);
            setAt<uint32_t>(p, 4, k + 1 < need ? t.dirPages[k + 1] : 0);
            setAt<uint32_t>(p, 8, uint32_t(to - from));
            for (size_t e = from; e < to; ++e) {
                char* q = p + kDirHeader + (e - from) * (4 + cs);
                setAt<uint32_t>(q, 0, t.leaves[e]);
                std::memcpy(q + 4, t.seps.data() + e * cs, cs);
            }
            sealPage(p, t.dirPages[k]);
            pages.emplace_back(t.dirPages[k], std::move(page));
        }
        t.dirFirst = t.dirPages[0];
    }
    m_cache.forEach([&](uint32_t pg, Leaf& l) {
        if (!l.dirty) return;
        std::string page(kPageSize, '\0');
        setAt<uint32_t>(page.data(), 0, kLeafMagic);
        setAt<uint16_t>(page.data(), 4, uint16_t(l.data.size() / l.entrySize));
        std::memcpy(page.data() + kLeafHeader, l.data.data(), l.data.size());
        sealPage(page.data(), pg);
        pages.emplace_back(pg, std::move(page));
    });
    std::sort(pages.begin(), pages.end(), [](auto& a, auto& b) { return a.first < b.first; });

    std::vector<detail::Range> ranges;
    ranges.push_back({0, 2 * kPageSize});
    for (auto& [pg, page] : pages) ranges.push_back({uint64_t(pg) * kPageSize, kPageSize});
    STORAGE_TRY(detail::journalRanges(m_fd, m_path, ranges.data(), ranges.size()));

    // The counter moves with the first header write, so that no reader keeps
    // pages cached across a write that did not finish.
    ++m_counter;
    if (!pages.empty()) {
        m_flags |= kFlushing;
        STORAGE_TRY(writeHeader());
        for (size_t i = 0; i < pages.size();) {
            // Runs of consecutive pages go out in one write.
            size_t j = i + 1;
            while (j < pages.size() && pages[j].first == pages[j - 1].first + 1) ++j;
            std::string run;
            run.reserve((j - i) * kPageSize);
            for (size_t k = i; k < j; ++k) run += pages[k].second;
            STORAGE_TRY(detail::writeAt(m_fd, m_path, uint64_t(pages[i].first) * kPageSize, run));
            i = j;
        }
    }
    markTable();
    auto st = tableStamp(m_indexed);
    if (!st) return st.status();
    m_stamp = *st;
    m_flags &= ~kFlushing;
    STORAGE_TRY(writeHeader());
    m_cache.forEach([](uint32_t, Leaf& l) { l.dirty = false; });
    m_cache.settle();
    for (auto& t : m_tags) t.dirDirty = false;
    m_headerDirty = false;
    if (m_heldTo <= m_indexed) m_heldTo = 0;
    return {};
}

Status IndexFile::flushForCommit() {
    ++m_busy;
    Status s = flush();
    --m_busy;
    return s;
}

void IndexFile::discard() {
    m_cache.clear();
    m_tags.clear();
    m_loaded = false;
    m_headerDirty = false;
}

void IndexFile::finished() {
    m_inTxn = false;
    unlockIfIdle();
}

// ---- pages ----

Result<IndexFile::Leaf*> IndexFile::leaf(Tag& tag, size_t i) {
    uint32_t pg = tag.leaves[i];
    if (Leaf* hit = m_cache.find(pg)) return hit;
    if (pg < kFirstDataPage || pg >= m_pageCount)
        return Status::corrupt("damaged index file " + m_path.string());
    std::string page(kPageSize, '\0');
    size_t got = 0;
    STORAGE_TRY(detail::readAt(m_fd, uint64_t(pg) * kPageSize, page.data(), kPageSize, &got));
    uint16_t n = getAt<uint16_t>(page.data(), 4);
    int es = tag.entrySize();
    if (got < kPageSize || getAt<uint32_t>(page.data(), 0) != kLeafMagic ||
        !pageSound(page.data(), pg) || n > leafCapacity(es))
        return Status::corrupt("damaged index file " + m_path.string());
    Leaf l;
    l.data.assign(page.data() + kLeafHeader, size_t(n) * es);
    l.entrySize = es;
    return &m_cache.put(pg, std::move(l));
}

size_t IndexFile::leafFor(const Tag& tag, const char* cmp) const {
    int cs = tag.cmpSize();
    // The last leaf whose lower bound is <= cmp (leaf 0 takes everything below).
    size_t lo = 1, hi = tag.leaves.size();
    const char* base = tag.seps.data();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (std::memcmp(cmp, base + mid * cs, cs) < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo - 1;
}

namespace {
// Position of the first entry >= cmp inside a leaf.
size_t lowerIn(const std::string& data, int es, int cs, const char* cmp, bool& equal) {
    size_t lo = 0, hi = data.size() / es;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (std::memcmp(data.data() + mid * es, cmp, cs) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    equal = lo < data.size() / es && std::memcmp(data.data() + lo * es, cmp, cs) == 0;
    return lo;
}
}  // namespace

// Entries appended inside a transaction wait in arrival order; they go into
// the leaves sorted, so that consecutive inserts touch neighbouring pages.
Status IndexFile::applyPending(Tag& tag) {
    if (tag.pending.empty()) return {};
    std::string pending;
    pending.swap(tag.pending);
    int es = tag.entrySize(), cs = tag.cmpSize();
    size_t n = pending.size() / es;
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
    const char* base = pending.data();
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return std::memcmp(base + size_t(a) * es, base + size_t(b) * es, cs) < 0;
    });
    for (uint32_t i : order) STORAGE_TRY(insertEntry(tag, base + size_t(i) * es));
    return {};
}

Status IndexFile::insertEntry(Tag& tag, const char* entry) {
    int es = tag.entrySize(), cs = tag.cmpSize();
    if (tag.leaves.empty()) {
        uint32_t pg = allocPage();
        tag.leaves.push_back(pg);
        tag.seps.append(entry, cs);
        tag.dirDirty = true;
        m_cache.put(pg, Leaf{std::string(entry, es), true, es});
        m_headerDirty = true;
        return {};
    }
    size_t li = leafFor(tag, entry);
    auto lr = leaf(tag, li);
    if (!lr) return lr.status();
    Leaf& l = **lr;
    bool equal = false;
    size_t pos = lowerIn(l.data, es, cs, entry, equal);
    if (equal) {
        if (l.data[pos * es + cs] != entry[cs]) {
            l.data[pos * es + cs] = entry[cs];
            l.dirty = true;
        }
        return {};
    }
    l.data.insert(pos * es, entry, es);
    l.dirty = true;
    int cap = leafCapacity(es);
    if (int(l.data.size() / es) > cap) {
        // Split: the upper half goes to a new page right after this one.
        size_t n = l.data.size() / es;
        size_t keep = n / 2;
        // Appends in key order (numbers drawn in sequence) fill pages instead
        // of leaving them half empty.
        if (pos == n - 1) keep = n - 1;
        uint32_t pg = allocPage();
        Leaf nl{l.data.substr(keep * es), true, es};
        l.data.resize(keep * es);
        tag.seps.insert((li + 1) * cs, nl.data.data(), cs);
        tag.leaves.insert(tag.leaves.begin() + li + 1, pg);
        m_cache.put(pg, std::move(nl));
        tag.dirDirty = true;
        m_headerDirty = true;
    }
    return {};
}

Status IndexFile::eraseEntry(Tag& tag, const char* cmp) {
    if (tag.leaves.empty()) return {};
    int es = tag.entrySize(), cs = tag.cmpSize();
    auto lr = leaf(tag, leafFor(tag, cmp));
    if (!lr) return lr.status();
    bool equal = false;
    size_t pos = lowerIn((*lr)->data, es, cs, cmp, equal);
    if (equal) {
        (*lr)->data.erase(pos * es, es);
        (*lr)->dirty = true;
    }
    return {};
}

Status IndexFile::setMark(Tag& tag, const char* cmp, bool deleted) {
    std::string e(cmp, tag.cmpSize());
    e += deleted ? '*' : ' ';
    return insertEntry(tag, e.data());
}

// ---- reading ----

IndexFile::Tag* IndexFile::findTag(std::string_view name) {
    for (auto& t : m_tags)
        if (detail::sameName(t.def.name, name)) return &t;
    return nullptr;
}

std::vector<Table::TagDef> IndexFile::tags() {
    if (!m_loaded && lock(LockState::Shared)) {
        // After a rollback the tags are read again from the file; when that
        // fails no tag is listed and the next seek reports the error.
        (void)refresh();
        unlockIfIdle();
    }
    return defs();
}

std::vector<Table::TagDef> IndexFile::defs() const {
    std::vector<Table::TagDef> out;
    for (auto& t : m_tags) out.push_back(t.def);
    return out;
}

Status IndexFile::collect(Tag& tag, std::string_view lo, bool prefix, bool all, bool includeDeleted,
                          std::vector<uint32_t>& out) {
    STORAGE_TRY(applyPending(tag));
    if (tag.leaves.empty()) return {};
    int es = tag.entrySize(), cs = tag.cmpSize(), kl = tag.maker.length();
    std::string probe(cs, '\0');
    if (!lo.empty()) std::memcpy(probe.data(), lo.data(), std::min<size_t>(lo.size(), kl));
    size_t li = all ? 0 : leafFor(tag, probe.data());
    size_t match = prefix ? lo.size() : size_t(kl);
    std::string lastKey;
    bool haveLast = false;
    for (bool first = true; li < tag.leaves.size(); ++li, first = false) {
        auto lr = leaf(tag, li);
        if (!lr) return lr.status();
        const std::string& d = (*lr)->data;
        size_t pos = 0;
        if (first && !all) {
            bool eq;
            pos = lowerIn(d, es, cs, probe.data(), eq);
        }
        for (; pos < d.size() / es; ++pos) {
            const char* e = d.data() + pos * es;
            if (!all && match > 0 && std::memcmp(e, lo.data(), match) != 0) return {};
            bool deleted = e[cs] == '*';
            if (deleted && !includeDeleted) continue;
            if (tag.def.unique) {
                if (haveLast && std::memcmp(lastKey.data(), e, kl) == 0) continue;
                lastKey.assign(e, kl);
                haveLast = true;
            }
            out.push_back(getRecno(e + kl));
        }
    }
    return {};
}

// A damaged page found while reading: the whole file is rebuilt from the
// table and the read done again (once).
Result<std::vector<uint32_t>> IndexFile::rebuildAndRetry(
    const std::function<Result<std::vector<uint32_t>>()>& again) {
    if (!m_ti->writable()) return Status::corrupt("the index " + m_path.string() + " is damaged");
    STORAGE_TRY(beginChange());
    STORAGE_TRY(endChange(rebuild(*m_table, defs(), true)));
    m_retrying = true;
    auto r = again();
    m_retrying = false;
    return r;
}

Result<std::vector<uint32_t>> IndexFile::readTag(
    std::string_view name, const std::function<Status(Tag&, std::vector<uint32_t>&)>& fill,
    const std::function<Result<std::vector<uint32_t>>()>& again) {
    bool retry = !m_retrying;
    STORAGE_TRY(lock(LockState::Shared));
    Status s = ensureSound();
    // Rows appended under a table lock whose entries went with a state
    // another process replaced: read them again first.
    if (s && m_heldTo > m_indexed) s = settleAppends();
    if (s) s = lock(LockState::Shared);  // a rebuild may have let it go
    if (!s) return s;
    ++m_busy;
    std::vector<uint32_t> out;
    Tag* tag = findTag(name);
    if (!tag) s = Status::notFound("no index tag " + std::string(name));
    if (s) s = fill(*tag, out);
    --m_busy;
    unlockIfIdle();
    // A damaged page found while reading: rebuild the tags once and read again.
    if (!s && s.code() == Code::Corrupt && retry) return rebuildAndRetry(again);
    if (!s) return s;
    return out;
}

Result<std::vector<uint32_t>> IndexFile::seek(std::string_view name, const expr::Value& key,
                                              bool prefix) {
    return readTag(
        name,
        [&](Tag& tag, std::vector<uint32_t>& out) -> Status {
            const bool byPrefix = prefix && tag.maker.type() == KeyType::Text;
            auto k = tag.maker.seekKey(key, byPrefix);
            if (k) return collect(tag, *k, byPrefix, false, false, out);
            return k.status().code() == Code::NotFound ? Status::ok() : k.status();
        },
        [&] { return seek(name, key, prefix); });
}

Result<std::vector<uint32_t>> IndexFile::ordered(std::string_view name, bool forward,
                                                 bool includeDeleted) {
    auto r = readTag(
        name,
        [&](Tag& tag, std::vector<uint32_t>& out) {
            return collect(tag, {}, false, true, includeDeleted, out);
        },
        [&] { return ordered(name, forward, includeDeleted); });
    if (r && !forward) std::reverse(r->begin(), r->end());
    return r;
}

// ---- hooks ----

Status IndexFile::catchUp(Table& t, uint32_t upTo) {
    // Rows appended by a tool that does not know the index: add them first.
    std::string entry;
    for (uint32_t r = m_indexed + 1; r <= upTo; ++r) {
        auto raw = t.impl().readRawRecord(r);  // the same table as m_ti
        if (!raw) return raw.status();
        for (auto& tag : m_tags) {
            entry.assign(tag.entrySize(), '\0');
            STORAGE_TRY(tag.maker.make(*raw, entry.data()));
            putRecno(entry.data() + tag.maker.length(), r);
            entry[tag.cmpSize()] = (*raw)[0] == '*' ? '*' : ' ';
            STORAGE_TRY(insertEntry(tag, entry.data()));
        }
        m_indexed = r;
    }
    return {};
}

Status IndexFile::afterAppend(Table& t, uint32_t recno, std::string_view raw) {
    if (!m_inTxn && m_busy == 0 && m_loaded && m_indexed + 1 == recno && t.impl().appendsHeld() &&
        !(m_flags & kFlushing)) {
        // Under the table lock: the entries wait in memory, unlocked, for
        // settleAppends (the header's count is not written either).
        std::string entries;
        for (auto& tag : m_tags) {
            size_t at = entries.size();
            entries.resize(at + tag.entrySize());
            STORAGE_TRY(tag.maker.make(raw, entries.data() + at));
            putRecno(entries.data() + at + tag.maker.length(), recno);
            entries[at + tag.cmpSize()] = !raw.empty() && raw[0] == '*' ? '*' : ' ';
        }
        size_t at = 0;
        for (auto& tag : m_tags) {
            tag.pending.append(entries, at, tag.entrySize());
            at += tag.entrySize();
        }
        m_indexed = recno;
        m_heldTo = recno;
        m_headerDirty = true;
        return {};
    }
    STORAGE_TRY(beginChange());
    Status s;
    if (m_indexed + 1 < recno) s = catchUp(t, recno - 1);
    std::string entry;
    for (size_t i = 0; i < m_tags.size() && s; ++i) {
        Tag& tag = m_tags[i];
        entry.assign(tag.entrySize(), '\0');
        s = tag.maker.make(raw, entry.data());
        if (!s) break;
        putRecno(entry.data() + tag.maker.length(), recno);
        entry[tag.cmpSize()] = !raw.empty() && raw[0] == '*' ? '*' : ' ';
        if (m_inTxn)
            tag.pending += entry;  // merged in key order before the next use
        else
            s = insertEntry(tag, entry.data());
    }
    if (s) {
        m_indexed = std::max(m_indexed, recno);
        m_headerDirty = true;
    }
    return endChange(s);
}

Status IndexFile::settleAppends() {
    if (m_heldTo == 0 || !m_table) return {};
    Status s = beginChange();
    if (s) {
        // Another process changed the file since: the entries went with the
        // state it replaced, and the rows are read again.
        if (m_indexed < m_heldTo) s = catchUp(*m_table, m_heldTo);
        s = endChange(s);
    }
    if (s) {
        m_heldTo = 0;
    } else {
        // The entries are read again from the table at the next use, which
        // reports the error until they can be written.
        m_loaded = false;
        m_cache.clear();
    }
    return s;
}

Status IndexFile::afterUpdate(Table& t, uint32_t recno, std::string_view oldRaw,
                              std::string_view newRaw) {
    STORAGE_TRY(beginChange());
    Status s;
    if (m_indexed < recno) s = catchUp(t, recno);
    std::string a, b;
    for (size_t i = 0; i < m_tags.size() && s; ++i) {
        Tag& tag = m_tags[i];
        s = applyPending(tag);
        if (!s) break;
        int kl = tag.maker.length(), cs = tag.cmpSize();
        a.assign(tag.entrySize(), '\0');
        b.assign(tag.entrySize(), '\0');
        s = tag.maker.make(oldRaw, a.data());
        if (s) s = tag.maker.make(newRaw, b.data());
        if (!s) break;
        putRecno(a.data() + kl, recno);
        putRecno(b.data() + kl, recno);
        b[cs] = !newRaw.empty() && newRaw[0] == '*' ? '*' : ' ';
        if (std::memcmp(a.data(), b.data(), cs) == 0) {
            s = setMark(tag, b.data(), b[cs] == '*');
        } else {
            s = eraseEntry(tag, a.data());
            if (s) s = insertEntry(tag, b.data());
        }
    }
    if (s) m_headerDirty = true;
    return endChange(s);
}

Status IndexFile::afterRewrite(Table& t) {
    STORAGE_TRY(beginChange());
    m_layout = t.fields();
    m_layoutHash = layoutHash(m_layout);
    return endChange(rebuild(t, defs(), true));
}

Status IndexFile::addTag(Table& t, const Table::TagDef& def) {
    if (def.name.empty() || def.name.size() > 31)
        return Status::invalid("bad index tag name: " + def.name);
    if (def.expression.empty() || def.expression.size() > 255)
        return Status::invalid("bad index key expression for tag " + def.name);
    auto km = KeyMaker::compile(def.expression, t.fields());
    if (!km) return km.status();
    STORAGE_TRY(beginChange());
    bool present = findTag(def.name) != nullptr;
    if (!present && m_tags.size() >= size_t(kMaxTags))
        return endChange(Status::invalid("too many index tags in " + m_path.filename().string()));
    return endChange(rebuild(t, {def}, false));
}

Status IndexFile::reindex(Table& t) {
    STORAGE_TRY(beginChange());
    return endChange(rebuild(t, defs(), true));
}

// Builds `defs` from the table's rows. whole: the file is written afresh with
// only these tags; otherwise they replace tags of the same name or are added,
// their pages going at the end of the file.
Status IndexFile::rebuild(Table& t, const std::vector<Table::TagDef>& defs, bool whole) {
    std::vector<Tag> built;
    for (auto& d : defs) {
        auto km = KeyMaker::compile(d.expression, t.fields());
        if (!km) return km.status();
        Tag tag;
        tag.def = d;
        tag.maker = std::move(*km);
        built.push_back(std::move(tag));
    }
    std::vector<std::string> flat(built.size());
    uint32_t rows = 0;
    {
        Cursor c = t.scan(true);
        for (; c.valid(); (void)c.next()) {
            std::string_view raw = c.rawRecord();
            uint32_t recno = c.recno();
            for (size_t i = 0; i < built.size(); ++i) {
                Tag& tag = built[i];
                size_t at = flat[i].size();
                flat[i].resize(at + tag.entrySize());
                char* e = flat[i].data() + at;
                STORAGE_TRY(tag.maker.make(raw, e));
                putRecno(e + tag.maker.length(), recno);
                e[tag.cmpSize()] = !raw.empty() && raw[0] == '*' ? '*' : ' ';
            }
            rows = recno;
        }
        STORAGE_TRY(c.status());
    }

    if (whole) {
        m_tags.clear();
        m_cache.clear();
        m_pageCount = kFirstDataPage;
        m_flags |= kFlushing;
        ++m_counter;
        STORAGE_TRY(detail::resizeTo(m_fd, m_path, kFirstDataPage * kPageSize));
        STORAGE_TRY(writeHeader());
    }
    m_indexed = rows;
    for (size_t i = 0; i < built.size(); ++i) {
        Tag& tag = built[i];
        int es = tag.entrySize(), cs = tag.cmpSize();
        size_t n = flat[i].size() / es;
        // Sorted by (key, recno) on a normalized prefix: the key's first 16
        // bytes as two big-endian words, then the record number. Keys of up
        // to 16 bytes (numbers, dates, short texts) never compare bytes;
        // longer ones compare the rest only when their prefixes tie.
        struct Item {
            uint64_t hi, lo;
            uint32_t recno, at;
        };
        const int kl = tag.maker.length();
        std::vector<Item> items(n);
        const char* base = flat[i].data();
        auto be64 = [](const char* p, int len) {
            uint64_t v = 0;
            for (int k = 0; k < 8; ++k)
                v = (v << 8) | (k < len ? static_cast<unsigned char>(p[k]) : 0);
            return v;
        };
        for (size_t k = 0; k < n; ++k) {
            const char* e = base + k * es;
            items[k] = {be64(e, kl), kl > 8 ? be64(e + 8, kl - 8) : 0, getRecno(e + kl),
                        uint32_t(k)};
        }
        if (kl <= 16) {
            std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
                if (a.hi != b.hi) return a.hi < b.hi;
                if (a.lo != b.lo) return a.lo < b.lo;
                return a.recno < b.recno;
            });
        } else {
            std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
                if (a.hi != b.hi) return a.hi < b.hi;
                if (a.lo != b.lo) return a.lo < b.lo;
                int c = std::memcmp(base + size_t(a.at) * es + 16, base + size_t(b.at) * es + 16,
                                    size_t(kl - 16));
                if (c != 0) return c < 0;
                return a.recno < b.recno;
            });
        }
        // Leaves filled to the brim, written in one run.
        int cap = leafCapacity(es);
        size_t leaves = (n + cap - 1) / cap;
        uint32_t first = m_pageCount;
        std::string run(leaves * kPageSize, '\0');
        for (size_t l = 0; l < leaves; ++l) {
            char* p = run.data() + l * kPageSize;
            size_t from = l * cap, to = std::min(n, from + cap);
            setAt<uint32_t>(p, 0, kLeafMagic);
            setAt<uint16_t>(p, 4, uint16_t(to - from));
            for (size_t k = from; k < to; ++k)
                std::memcpy(p + kLeafHeader + (k - from) * es, base + size_t(items[k].at) * es, es);
            sealPage(p, first + uint32_t(l));
            tag.leaves.push_back(first + uint32_t(l));
            tag.seps.append(p + kLeafHeader, cs);
        }
        m_pageCount += uint32_t(leaves);
        tag.dirDirty = true;
        if (!run.empty())
            STORAGE_TRY(detail::writeAt(m_fd, m_path, uint64_t(first) * kPageSize, run));
        std::string().swap(flat[i]);
        Tag* same = findTag(tag.def.name);
        if (same) {
            for (uint32_t pg : same->leaves) m_cache.erase(pg);
            *same = std::move(tag);
        } else {
            m_tags.push_back(std::move(tag));
        }
    }
    m_headerDirty = true;
    m_loaded = true;
    return {};
}

}  // namespace storage::index
