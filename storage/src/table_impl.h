#pragma once
// The private state behind storage::Table, shared inside storage/.
//
// For the index code (index*.cpp): you may use `self`, `path`, `fd`, `mode`,
// `headerLen`, `recordLen`, `fields` (with their offsets inside a record),
// `readCount()`, `readRawRecord()`, `decode()`, the `index` slot to hang the
// tags' state on (destroyed before the files are closed), and the lock helpers
// of file_io.h. Everything else is the table code's own and may change.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codepage.h"
#include "memo.h"
#include "storage/table.h"

namespace storage {

namespace detail {

// One field descriptor as found in the header.
struct FieldInfo {
    FieldDef def;
    uint32_t offset = 0;  // within the record; the deletion byte is at 0
};

// What a Record read from a table needs to decode its stored bytes on its
// own: the fields and the code page, shared by every Record of the table.
// Memo texts are not read through it (they are read with the row).
struct RowShape {
    std::vector<FieldInfo> fields;
    uint32_t recordLen = 0;
    const CodePage* codePage = nullptr;
};

// The table code's way into a Record's stored form.
struct RecordAccess {
    // A Record holding the stored bytes `raw` of a row (deletion byte
    // first); its memo fields are filled in with setSlot.
    static Record fromStored(std::shared_ptr<const RowShape> shape, std::string raw);
    static void setSlot(Record& r, size_t field, expr::Value v);
    // Field i of `r` without decoding it into the Record: a value given or
    // decoded before, else the field decoded into `scratch`.
    static const expr::Value& peek(const Record& r, size_t i, expr::Value& scratch);
};

}  // namespace detail

struct Table::Impl {
    Table* self = nullptr;
    std::filesystem::path path;
    int fd = -1;
    OpenMode mode = OpenMode::Shared;
    Flavor flavor = Flavor::FoxPro2;
    uint8_t version = 0x03;
    uint8_t driver = 0x03;  // language-driver byte (code page mark)
    const detail::CodePage* codePage = nullptr;
    uint32_t headerLen = 0;
    char date[3] = {};  // the header's last-change date as last read or written
    uint32_t recordLen = 0;
    std::vector<detail::FieldInfo> fields;
    Layout layout;                           // the same, as handed out by fields()
    std::unique_ptr<detail::MemoFile> memo;  // null when the table has no memo field
    bool binaryMemoPointers = false;         // 4-byte pointers of the later FoxPro layout
    IndexHooks* hooks = nullptr;
    // Why the tags of the index file could not be attached (ok when they
    // are, or when there is no index file): writes and seeks return it.
    Status indexFault;
    // Set when the header is damaged in a way reads survive (descriptors
    // running past the header length): every write and pack refuses.
    Status damage;
    std::set<uint32_t> lockedRecords;
    bool tableLocked = false;
    // The row count and file size after this table's last append, kept while
    // nobody else can append (exclusive use, the table lock) and no undo has
    // run since (undoGeneration): the next append need not read them again.
    bool endKnown = false;
    uint32_t endCount = 0;
    uint64_t endSize = 0;
    uint64_t endGeneration = 0;
    // Inside a transaction, the first append takes the append lock for the
    // rest of it: the count and size are then known, each append writes its
    // row only, and the header is written once, at commit (table.cpp).
    // Under the table lock outside a transaction the same holds from the
    // first append to the unlock: each append writes its row only, and the
    // header's count (and the index's stamp) is written at the unlock.
    struct DeferredEnd;
    DeferredEnd* deferred = nullptr;  // owned; made at the first such append
    // True while appends under the table lock outside a transaction keep the
    // header's count in memory (for the index, which then keeps its entries
    // in memory too until settleAppends).
    bool appendsHeld() const;
    // Writes the count kept by appends under the table lock, if any: the
    // index calls it before it writes its pages, whose stamp reads the header.
    Status writeHeldCount();
    dev_t dev = 0;  // the file's identity, shared by every open of it in this process
    ino_t ino = 0;

    // State of the index tags, owned by index*.cpp. Declared last so that it
    // is destroyed while the files are still open.
    struct Extension {
        virtual ~Extension() = default;
        // The table lock is going (or a transaction begins): the entries of
        // the rows appended under it, kept in memory, go to the index file.
        virtual Status settleAppends() { return {}; }
    };
    std::unique_ptr<Extension> index;

    ~Impl();

    // Physical record count from the header, checked against the file size.
    Result<uint32_t> readCount() const;
    // The whole stored record (deletion byte first); NotFound out of range.
    Result<std::string> readRawRecord(uint32_t recno) const;
    // The same into `out` for a caller that read the count once (readCount)
    // for a whole batch of rows: one read per row.
    Status readRawRecord(uint32_t recno, uint32_t count, std::string& out) const;
    // The rows `recnos[0..n)` one after another into `out` (`count` read
    // just before): copied out of a read-only map of the file, safely should
    // the file shrink meanwhile, else read one by one. NotFound for a row
    // past `count`, Corrupt for one the file no longer holds.
    Status readRows(const uint32_t* recnos, size_t n, uint32_t count, std::string& out) const;
    // For each row first..first+n-1 (first >= 1, the last at most `count`,
    // read just before), the bytes of `spans` (offset and length within the
    // record) one after another into `out`: out of the read-only map, safely
    // should the file shrink meanwhile, else from the rows read in blocks.
    // Corrupt for rows the file no longer holds.
    struct Span {
        uint32_t offset;
        uint32_t length;
    };
    Status readSpans(uint32_t first, uint32_t n, uint32_t count, const Span* spans, size_t k,
                     std::string& out) const;
    // Maps the file read-only when it holds `end` bytes (kept for the next
    // reads while it still covers them); false when it cannot be mapped.
    bool mapTo(uint64_t end) const;
    void unmap() const;
    mutable const char* mapped = nullptr;
    mutable size_t mappedLen = 0;
    mutable int mappedFd = -1;
    // Decodes one field of a stored record (memo read on demand).
    Result<expr::Value> decode(size_t field, std::string_view rawRecord) const;
    // The same from the field's own stored bytes.
    Result<expr::Value> decodeField(size_t field, std::string_view bytes) const;
    // The fields and code page for the Records read from this table, made
    // at the first read (the fields never change while the table is open).
    const std::shared_ptr<const detail::RowShape>& rowShape() const;
    mutable std::shared_ptr<const detail::RowShape> shape;
    uint64_t recordOffset(uint32_t recno) const {
        return uint64_t(headerLen) + uint64_t(recno - 1) * recordLen;
    }
    bool writable() const { return mode != OpenMode::ReadOnly; }
    // Attaches the tags of the index file, when there is one (index.cpp);
    // a failure is kept in indexFault.
    Status attachIndex();
    // Before a write or a seek: tries again to attach tags that failed.
    Status indexReady() { return indexFault.isOk() ? Status{} : attachIndex(); }
};

}  // namespace storage

namespace storage::detail {

// The stored text of a numeric field as whole units of 10^-scale, when it is
// plain: blanks, an optional sign, digits and at most `scale` decimals
// (blank is 0). False for anything else (exponents, asterisks, more decimals).
bool plainUnits(std::string_view s, int scale, __int128& out);
// Reads and checks the header and field descriptors of the open file t.fd,
// filling version, flavor, code page, lengths and fields of `t`.
Status parseHeader(Table::Impl& t);
// Checks a layout for a new table and computes the descriptors.
Status planLayout(const Layout& layout, Flavor flavor, std::vector<FieldInfo>& fields,
                  uint32_t& recordLen);
// Version byte, header length and binary-pointer choice for a new table.
void planFlavor(Table::Impl& t);
// Header, descriptors, terminator (and backlink) for `t` holding `count` rows.
std::string buildHeader(const Table::Impl& t, uint32_t count);
// The memo kind a table version uses; Fpt for tables without memo.
MemoKind memoKindFor(const Table::Impl& t);
bool hasMemoField(const std::vector<FieldInfo>& fields);
// Where the memo file of `table` is (found without regard to case), or
// where a new one goes.
std::filesystem::path memoPathFor(const std::filesystem::path& table, MemoKind kind);
// A file beside `table`: same stem, `ext` given in upper case, written in
// the case of the table's own extension.
std::filesystem::path sibling(const std::filesystem::path& table, std::string_view ext);
// True when a memo file exists at `path` and holds any memo (more than its
// header): one that a new table must not overwrite, since it may belong to a
// table of the same name under another extension.
bool memoFileInUse(const std::filesystem::path& path);
// The bytes of an empty field (blanks, or zeros for binary types).
void blankField(const Table::Impl& t, const FieldInfo& f, char* out);
// Finishes or rolls back an interrupted swap of rewritten files (pack, add
// field). Call only while holding a lock that excludes the rewriter.
// `changed` tells whether files were renamed (the caller must reopen).
Status recoverSwap(const std::filesystem::path& table, bool* changed);
// What every write (and pack, zap) checks first: the table is writable, its
// header and memo file are sound, and its tags are attached.
Status checkWritable(Table::Impl& t);
// The current date in the header's YY MM DD bytes.
void stampDate(char* threeBytes);

}  // namespace storage::detail
