#pragma once
// A table file of the dBase/FoxPro family with its memo file.
//
// Ownership split inside storage/ (one library):
//  - table.cpp & co.: file format, memo, code page, records, scans, structure,
//    sharing modes and locks (POSIX open-file-description byte-range locks).
//  - index.cpp & co.: the tags of <TABLE>.CDX (methods marked [index] below),
//    attached through the IndexHooks interface; journal.cpp: transactions,
//    attached through WriteJournal.
//
// Rows are numbered from 1. Every call re-reads the record count from the
// header, so rows appended by another process are seen on the next read.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expr/value.h"
#include "storage/status.h"

namespace storage {

enum class Flavor {
    DBase3,       // 0x03, or 0x83 with a .DBT memo
    FoxPro2,      // 0xF5 with a .FPT memo (0x03 when it has no memo field)
    VisualFoxPro  // 0x30, .FPT memo, 263-byte backlink after the descriptors
};

struct FieldDef {
    std::string name;  // stored upper case, at most 10 characters
    char type = 'C';   // C N F D L M, read-only: I T Y B
    int width = 0;
    int decimals = 0;
    friend bool operator==(const FieldDef&, const FieldDef&) = default;
};
using Layout = std::vector<FieldDef>;

enum class OpenMode { Shared, Exclusive, ReadOnly };

struct OpenOptions {
    OpenMode mode = OpenMode::Shared;
    // How long to retry a refused exclusive open; 0 = one try. Never hangs.
    int retryMs = 0;
};

namespace detail {
struct RowShape;
struct RecordAccess;
struct ValueGroup;
}  // namespace detail

// The values of one row, by field position, plus its deletion mark.
// Read values: C texts as stored, padded with blanks to the field width
// (UTF-8); M texts as stored; N F I Y B numbers (blank = 0); D dates (blank =
// empty date); L logicals (T t Y y are true; F N ? and blank false); T
// date-times.
//
// A Record read from a table holds the row's stored bytes and decodes each
// value the first time it is asked for, so a row held takes little more
// memory than it does on disk. The whole row is checked when it is read (an
// unreadable number or date fails the read) and its memo texts are read
// then, so a Record never needs its table again and may outlive it. A value
// handed out stays where it is for the Record's lifetime, however many other
// fields are decoded after it; one written through operator[] is the one
// append and update store. Copies carry the values decoded so far; a Record
// is used by one thread at a time.
class Record {
public:
    Record();
    explicit Record(std::vector<expr::Value> values);
    Record(const Record& other);
    Record& operator=(const Record& other);
    Record(Record&&) noexcept;
    Record& operator=(Record&&) noexcept;
    ~Record();

    size_t size() const { return m_shape ? storedSize() : m_values.size(); }
    const expr::Value& operator[](size_t i) const { return m_shape ? stored(i) : m_values[i]; }
    expr::Value& operator[](size_t i) { return m_shape ? stored(i) : m_values[i]; }
    bool deleted = false;

private:
    friend struct detail::RecordAccess;
    size_t storedSize() const;
    expr::Value& stored(size_t i) const;  // decoded on first use

    std::vector<expr::Value> m_values;  // values given (no shape)
    // Set for a row read from a table: its fields, the stored bytes, and
    // the values decoded so far, in groups of fields made as they are first
    // asked for.
    std::shared_ptr<const detail::RowShape> m_shape;
    std::string m_raw;
    mutable std::unique_ptr<std::unique_ptr<detail::ValueGroup>[]> m_groups;
};

class Table;

// Told of every change so that the tags stay current. Each call may write the
// index file; an error aborts the operation that caused it.
class IndexHooks {
public:
    virtual ~IndexHooks() = default;
    // raw: the whole record as stored (deletion byte first).
    virtual Status afterAppend(Table& t, uint32_t recno, std::string_view raw) = 0;
    virtual Status afterUpdate(Table& t, uint32_t recno, std::string_view oldRaw,
                               std::string_view newRaw) = 0;
    virtual Status afterRewrite(Table& t) = 0;  // pack, zap, add field: rebuild
};

// Forward-only reader over the rows in file order. Reads in large blocks and
// decodes only the fields asked for. The row count is taken when the scan
// starts.
// requires: the Table outlives the cursor; for every accessor: valid().
class Cursor {
public:
    bool valid() const;
    // Moves to the next visible row; valid() false at the end. The error that
    // ends a scan is also kept in status(), so a loop may ignore next()'s
    // result, (void)c.next(), and check status() once after it.
    Status next();
    Status status() const;  // the error that ended the scan, if any
    uint32_t recno() const;
    bool deleted() const;
    std::string_view raw(int field) const;  // stored bytes of the field
    expr::Value get(int field) const;  // decoded (memo read on demand); a damaged memo reads ""
    Result<expr::Value> value(int field) const;  // decoded, damage reported as Corrupt
    std::string_view rawRecord() const;

    Cursor(Cursor&&) noexcept;
    Cursor& operator=(Cursor&&) noexcept;
    ~Cursor();

private:
    friend class Table;
    struct Impl;
    explicit Cursor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

class Table {
public:
    // Writes an empty table (and its memo file when a field is M) and opens it
    // shared. Refused (Invalid) when a table of that name exists in any case.
    // The new files are not announced to an active journal: they did not exist.
    static Result<std::unique_ptr<Table>> create(const std::filesystem::path& path,
                                                 const Layout& layout,
                                                 Flavor flavor = Flavor::FoxPro2);
    // Opened for writing (shared or exclusive), a table comes with the tags
    // of its index file when it has one, so no write ever leaves them
    // behind. When the tags cannot be made current (the disk is full), the
    // table still reads; writes and seeks return that error until they can.
    static Result<std::unique_ptr<Table>> open(const std::filesystem::path& path,
                                               OpenOptions opts = {});
    ~Table();

    const std::filesystem::path& path() const;
    Flavor flavor() const;
    const Layout& fields() const;
    int fieldIndex(std::string_view name) const;  // case-insensitive; -1 if none
    OpenMode mode() const;

    Result<uint32_t> count();  // physical rows, deleted included
    Record blank() const;      // empty values of every field

    Result<Record> read(uint32_t recno);
    Result<std::string> readRaw(uint32_t recno);
    // Texts longer than their field are cut to its width; a text with a
    // character Windows-1252 cannot hold is refused (Invalid), nothing written.
    // append stores rec.deleted as the row's mark; update keeps the mark the
    // row has (setDeleted changes it). A write to a row another user has
    // locked waits for it a few seconds, then returns Locked.
    Result<uint32_t> append(const Record& rec);
    Status update(uint32_t recno, const Record& rec);
    Status setDeleted(uint32_t recno, bool deleted);  // mark deleted / recall

    Cursor scan(bool includeDeleted = false);

    // pack and zap require exclusive use and refuse (Invalid) while a journal
    // is active: a rewrite cannot be part of a transaction.
    Status pack();  // removes deleted rows and orphan memo blocks
    Status zap();   // empties the table and its memo file

    // Sharing: several record locks at once; a lock over the whole table.
    // A refused lock returns Locked after retryMs; never hangs.
    Status lockRecord(uint32_t recno, int retryMs = 0);
    Status unlockRecord(uint32_t recno);
    Status lockTable(int retryMs = 0);
    Status unlockTable();
    void unlockAll();

    // [index] tags of <TABLE>.CDX, implemented in index.cpp.
    struct TagDef {
        std::string name;        // e.g. "icmaex1"
        std::string expression;  // e.g. "apellidos + nombres"
        bool unique = false;     // only the first row of each key
    };
    Status openIndex();                // opens <TABLE>.CDX when present; rebuilds it if stale
    std::vector<TagDef> tags() const;  // empty without an index
    Status addTag(const TagDef& tag);  // replaces a tag of the same name; builds it
    Status reindex();                  // rebuilds every tag
    // Ordered access: positions over recnos in key order of a tag.
    // Prefix seek matches keys starting with `key` (text keys padded as stored).
    Result<std::vector<uint32_t>> seek(std::string_view tag, const expr::Value& key,
                                       bool prefix = false);
    Result<std::vector<uint32_t>> ordered(std::string_view tag, bool forward = true,
                                          bool includeDeleted = false);

    // Hooks (set by the index and by tests).
    void setIndexHooks(IndexHooks* hooks);
    IndexHooks* indexHooks() const;

    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    explicit Table(std::unique_ptr<Impl> impl);
    // The files alone, for the steps that replace or remove them.
    static Result<std::unique_ptr<Table>> openUnindexed(const std::filesystem::path& path,
                                                        OpenOptions opts);
    friend Status addField(const std::filesystem::path& table, const FieldDef& field);
    friend Status dropTable(const std::filesystem::path& table);
    std::unique_ptr<Impl> m_impl;
};

// Structure and file operations. Names are found without regard to case.
// The file of `name` (any extension given or ".DBF") inside `folder`.
std::optional<std::filesystem::path> findFile(const std::filesystem::path& folder,
                                              std::string_view name);
Result<Layout> readLayout(const std::filesystem::path& table);
// Adds a field at the end under exclusive use: the new file is written beside
// the old one and swapped in only when complete. Locked when the table is in
// use; Invalid when it already has a field of that name (in any case) or a
// journal is active. Existing rows get the field's empty value.
Status addField(const std::filesystem::path& table, const FieldDef& field);
// Copies a table with its memo file and its index file (named after `to`).
// Refused (Invalid) when `to` exists in any case: nothing is ever replaced.
Status copyTable(const std::filesystem::path& from, const std::filesystem::path& to);
Status dropTable(const std::filesystem::path& table);  // with memo and index

// A lock over the whole data folder for one-at-a-time steps (numbering,
// staging with hand-over). Released by the destructor.
class FolderLock {
public:
    static Result<FolderLock> acquire(const std::filesystem::path& folder, int retryMs = 0);
    FolderLock(FolderLock&&) noexcept;
    FolderLock& operator=(FolderLock&&) noexcept;
    ~FolderLock();

private:
    FolderLock() = default;
    int m_fd = -1;
};

// Transactions (journal.cpp). Every file write of storage goes through the
// process's active WriteJournal, when one is set, before it happens.
class WriteJournal {
public:
    virtual ~WriteJournal() = default;
    virtual Status beforeWrite(int fd, const std::filesystem::path& file, uint64_t offset,
                               uint64_t length) = 0;
    virtual Status beforeResize(int fd, const std::filesystem::path& file, uint64_t newSize) = 0;
};
void setActiveJournal(WriteJournal* journal);  // nullptr to clear
WriteJournal* activeJournal();

}  // namespace storage
