#pragma once
// The tags of one table's <TABLE>.CDX: a paged file of sorted key entries (see
// FORMAT.md, "Index file (.CDX)"). Kept current through the table's hooks.
//
// Every entry is (key, recno, deleted mark); entries are unique and sorted by
// key then recno, so rows with equal keys keep the table's order. Deleted rows
// stay in the tags with their mark set; scans and seeks skip them unless asked.
// A unique tag is read as the first row (lowest recno) of each key among the
// rows the caller sees, so recalling or deleting a row never loses a key.
//
// Sharing: a byte-range lock on the file guards every read (shared) and every
// change (exclusive); a change counter in the header tells a reader that its
// cached pages are stale. Inside a transaction, changed pages stay in memory
// and are written at commit; the exclusive lock is held until the end.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "index_key.h"
#include "journal.h"
#include "storage/table.h"
#include "table_impl.h"

namespace storage::index {

// One index file, shared by every Table of this process open on the same
// table (so that they see each other's changes inside a transaction, and do
// not lock each other out).
class IndexFile final : public detail::TxnParticipant {
public:
    // Opens the index file of `t`; with create, makes an empty one when absent.
    // NotFound when absent and !create. A file that does not match its table
    // is rebuilt.
    static Result<std::shared_ptr<IndexFile>> openFile(Table& t, bool create);
    ~IndexFile() override;

    // The table the next calls act for (its file gives the table's stamp).
    void use(Table& t) {
        m_table = &t;
        m_ti = &t.impl();
    }
    void addUser(Table* t) { m_users.push_back(t); }
    void removeUser(Table* t);

    std::vector<Table::TagDef> tags();
    Status addTag(Table& t, const Table::TagDef& def);
    Status reindex(Table& t);
    Result<std::vector<uint32_t>> seek(std::string_view tag, const expr::Value& key, bool prefix);
    Result<std::vector<uint32_t>> ordered(std::string_view tag, bool forward, bool includeDeleted);

    Status afterAppend(Table& t, uint32_t recno, std::string_view raw);
    // Appends under the table lock outside a transaction keep their entries
    // in memory (the tags' pending entries) and write nothing; this writes
    // them, stamped for the table's new count, at the unlock.
    Status settleAppends();
    Status afterUpdate(Table& t, uint32_t recno, std::string_view oldRaw, std::string_view newRaw);
    Status afterRewrite(Table& t);

    Status flushForCommit() override;
    void discard() override;
    void finished() override;

    static constexpr uint32_t kPageSize = 4096;
    static constexpr int kMaxTags = 12;

    struct Stamp {
        uint32_t recCount = 0;
        uint64_t dbfSize = 0;
        uint8_t date[3] = {0, 0, 0};
        uint16_t headerLen = 0;
        uint16_t recLen = 0;
        uint32_t layoutHash = 0;
        // The table file's modification time, set by the index after its
        // own writes to a value no other write gives: an in-place change by
        // anything that ignores the index moves it.
        int64_t mtimeSec = 0;
        uint32_t mtimeNsec = 0;
        bool operator==(const Stamp&) const = default;
    };

private:
    struct Tag {
        Table::TagDef def;
        KeyMaker maker;
        uint32_t dirFirst = 0;           // first directory page, 0 when none
        std::vector<uint32_t> dirPages;  // the directory chain in use
        std::string seps;                // lower bound (key + recno) of each leaf, cmpSize() each
        std::vector<uint32_t> leaves;    // leaf page numbers, in key order
        bool dirDirty = false;
        std::string pending;  // appended in this transaction, not yet in the leaves
        int entrySize() const { return maker.length() + 5; }
        int cmpSize() const { return maker.length() + 4; }
    };
    struct Leaf {
        std::string data;  // entries, entrySize bytes each
        bool dirty = false;
        int entrySize = 1;
    };
    // Cached leaves by page number: a plain array, as page numbers are dense.
    // The pages handed out since the last settle() are listed, and every
    // changed leaf is among them: a commit looks for its changes there, not
    // through the whole cache of a large table.
    class LeafCache {
    public:
        Leaf* find(uint32_t pg) {
            Leaf* l = pg < m_slots.size() ? m_slots[pg].get() : nullptr;
            if (l) list(pg);
            return l;
        }
        Leaf& put(uint32_t pg, Leaf l) {
            if (pg >= m_slots.size()) {
                m_slots.resize(pg + 1);
                m_listed.resize(pg + 1, false);
            }
            if (!m_slots[pg]) m_slots[pg] = std::make_unique<Leaf>();
            list(pg);
            *m_slots[pg] = std::move(l);
            return *m_slots[pg];
        }
        void erase(uint32_t pg) {
            if (pg < m_slots.size()) m_slots[pg].reset();
        }
        void clear() {
            m_slots.clear();
            m_listed.clear();
            m_pages.clear();
        }
        // Every leaf handed out since the last settle().
        template <class F>
        void forEach(F f) {
            for (uint32_t pg : m_pages)
                if (m_slots[pg]) f(pg, *m_slots[pg]);
        }
        // requires: no leaf is changed (they were written).
        void settle() {
            for (uint32_t pg : m_pages) m_listed[pg] = false;
            m_pages.clear();
        }

    private:
        void list(uint32_t pg) {
            if (m_listed[pg]) return;
            m_listed[pg] = true;
            m_pages.push_back(pg);
        }
        std::vector<std::unique_ptr<Leaf>> m_slots;
        std::vector<bool> m_listed;
        std::vector<uint32_t> m_pages;
    };
    enum class LockState { None, Shared, Exclusive };

    IndexFile() = default;

    Status lock(LockState want);
    void unlockIfIdle();
    Status refresh();
    Status ensureSound();  // re-reads header and directories when another writer changed them
    Status readHeader(bool& changed);
    Status loadTags();
    Status writeHeader();
    Status flush();
    // Exclusive lock, fresh state, joins a transaction; join: marks this
    // process a writer (not for the check made when opening).
    Status beginChange(bool join = true);
    Status joinWriters();
    Status endChange(Status s);

    Result<Stamp> tableStamp(uint32_t indexedCount);
    void markTable();
    Status rebuildIfNeeded(bool force);
    Result<Leaf*> leaf(Tag& tag, size_t i);
    size_t leafFor(const Tag& tag, const char* entry) const;
    Status insertEntry(Tag& tag, const char* entry);  // entry: key+recno+mark
    Status applyPending(Tag& tag);
    Status eraseEntry(Tag& tag, const char* cmp);  // cmp: key+recno
    Status setMark(Tag& tag, const char* cmp, bool deleted);
    Status rebuild(Table& t, const std::vector<Table::TagDef>& defs, bool whole);
    Tag* findTag(std::string_view name);
    std::vector<Table::TagDef> defs() const;
    Status collect(Tag& tag, std::string_view lo, bool prefix, bool all, bool includeDeleted,
                   std::vector<uint32_t>& out);
    Status catchUp(Table& t, uint32_t upTo);
    Result<std::vector<uint32_t>> rebuildAndRetry(
        const std::function<Result<std::vector<uint32_t>>()>& again);
    // The shared read path of seek and ordered: lock, check, find the tag, let
    // `fill` collect the row numbers, and retry once after a rebuild when a
    // damaged page is met.
    Result<std::vector<uint32_t>> readTag(
        std::string_view name, const std::function<Status(Tag&, std::vector<uint32_t>&)>& fill,
        const std::function<Result<std::vector<uint32_t>>()>& again);
    uint32_t allocPage() { return m_pageCount++; }

    Table* m_table = nullptr;  // the table of the current call
    Table::Impl* m_ti = nullptr;
    std::vector<Table*> m_users;  // every Table using this file
    std::filesystem::path m_path;
    int m_fd = -1;
    Layout m_layout;
    uint32_t m_layoutHash = 0;

    // Header state.
    uint64_t m_counter = 0;
    uint32_t m_pageCount = 1;
    uint32_t m_flags = 0;
    Stamp m_stamp;
    uint32_t m_indexed = 0;  // rows the tags hold (the highest recno seen)
    std::vector<Tag> m_tags;

    LeafCache m_cache;
    bool m_headerDirty = false;
    bool m_loaded = false;
    LockState m_lock = LockState::None;
    bool m_inTxn = false;
    int m_busy = 0;  // nested change depth
    bool m_retrying = false;
    bool m_writer = false;  // holds the writers' byte
    // The highest row appended under a table lock whose entries are not in
    // the file yet (0 when none). Should another process change the file
    // meanwhile, the pending entries go with the state it replaced and the
    // rows are read again from the table (catchUp).
    uint32_t m_heldTo = 0;
};

// The index of one Table: its hooks, over the shared IndexFile.
class TableIndex final : public IndexHooks, public Table::Impl::Extension {
public:
    static Result<std::unique_ptr<TableIndex>> open(Table& t, bool create);
    ~TableIndex() override;

    IndexFile& file() {
        m_file->use(*m_table);
        return *m_file;
    }
    Status afterAppend(Table& t, uint32_t recno, std::string_view raw) override {
        return file().afterAppend(t, recno, raw);
    }
    Status afterUpdate(Table& t, uint32_t recno, std::string_view oldRaw,
                       std::string_view newRaw) override {
        return file().afterUpdate(t, recno, oldRaw, newRaw);
    }
    Status afterRewrite(Table& t) override { return file().afterRewrite(t); }
    Status settleAppends() override { return file().settleAppends(); }

private:
    TableIndex(std::shared_ptr<IndexFile> f, Table* t) : m_file(std::move(f)), m_table(t) {}
    std::shared_ptr<IndexFile> m_file;
    Table* m_table;
};

uint32_t layoutHash(const Layout& layout);

}  // namespace storage::index
