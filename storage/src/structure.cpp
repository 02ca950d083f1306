// Structure and file operations: finding files, field lists, adding a field,
// pack and zap, copying and dropping tables, the folder lock.
//
// Rewrites (pack, add field) write the new files beside the old ones under
// "<name>.new", then write a swap marker "<table>.swap" naming the renames,
// rename, and remove the marker. The marker is the commit point: whoever
// opens the table next finishes the renames when it finds one, or removes the
// ".new" leftovers when it does not, so the table is always the old one or
// the new one, whole.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "file_io.h"
#include "table_impl.h"

namespace storage {

using detail::FieldInfo;

namespace {

// The unit for plain file copies, and the upper bound from which pack and addField work out how
// many rows to read at once.
constexpr size_t kCopyBlock = 1 << 20;

// Adds to the whole file name and keeps the extension: A.DBF becomes A.DBF.new, in the same
// folder, so that a later rename stays within one file system.
std::filesystem::path withSuffix(const std::filesystem::path& p, const char* suffix) {
    std::filesystem::path r = p;
    r += suffix;
    return r;
}

// A bare file name has an empty parent path, which cannot be opened as a folder; "." stands for
// it.
std::filesystem::path folderOf(const std::filesystem::path& p) {
    return p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
}

// Syncing a file does not make its name durable. Renames and new names need the folder itself
// flushed, which is what orders the steps of commitSwap on disk.
Status syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::ioError("cannot open folder " + folder.string() + ": " +
                               detail::errnoText());
    ::fsync(fd);
    ::close(fd);
    return {};
}

// A file descriptor closed on scope exit.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    // A copy would close the same descriptor twice, so copying is ruled out.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Hands the descriptor to the caller, who must close it; the destructor then does nothing.
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

// Appends at the descriptor's current position. write() may take fewer bytes than asked or be
// interrupted, hence the loop. A failure reported by injectedFault returns before any byte is
// written.
Status writeAll(int fd, const std::filesystem::path& p, std::string_view data) {
    STORAGE_TRY(detail::injectedFault(p));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::ioError("cannot write " + p.string() + ": " + detail::errnoText());
        }
        done += size_t(n);
    }
    return {};
}

// Removes a leftover first, then insists on creating the file, so the descriptor never refers to
// an older file. An error from the removal can be ignored: if the file is still there, O_EXCL
// makes the open fail. The caller owns the descriptor.
Result<int> createFresh(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Status::ioError("cannot create " + p.string() + ": " + detail::errnoText());
    return fd;
}

// Copies the whole of `from` into a new file at `to` (replacing one left
// over); nothing is left at `to` when it fails. keepTime: the copy gets the
// original's modification time (an index file's stamp names its table's).
Status copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
                bool keepTime = false) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return Status::ioError("cannot open " + from.string() + ": " + detail::errnoText());
    auto out = createFresh(to);
    if (!out) return out.status();
    Fd o(*out);
    // For use once the target exists; failures before that have nothing to remove.
    auto fail = [&](Status st) {
        ::unlink(to.c_str());
        return st;
    };
    std::vector<char> buf(kCopyBlock);
    for (;;) {
        ssize_t n = ::read(in.fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(
                Status::ioError("cannot read " + from.string() + ": " + detail::errnoText()));
        }
        if (n == 0) break;
        if (Status st = writeAll(o.fd, to, std::string_view(buf.data(), size_t(n))); !st)
            return fail(st);
    }
    struct stat st {};
    // Set after the last write, since a write would move the modification time again.
    if (keepTime && ::fstat(in.fd, &st) == 0) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        (void)::futimens(o.fd, times);  // without it the tags are only rebuilt once
    }
    // The data must be on disk before the callers give the copy its final name.
    if (::fsync(o.fd) != 0)
        return fail(Status::ioError("cannot write " + to.string() + ": " + detail::errnoText()));
    return {};
}

// The renames of a rewrite, in order: the memo before the table.
using Moves = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;

// Before the marker is in place a failure removes every new file (the table
// stays the old one); after it, the next open finishes the renames.
Status commitSwap(const std::filesystem::path& table, const Moves& moves) {
    // The steps are: write and sync a temporary marker, rename it into place, sync the folder, do
    // the moves, sync again, remove the marker. The new files must already be complete and synced,
    // because once the marker is in place recovery trusts them.
    const std::filesystem::path marker = withSuffix(table, ".swap");
    const std::filesystem::path markerTmp = withSuffix(table, ".swap.new");
    std::string text;
    // One line per move, such as A.FPT.new, a tab, A.FPT. Bare names keep the marker valid if the
    // folder is moved.
    for (auto& [tmp, final] : moves)
        text += tmp.filename().string() + "\t" + final.filename().string() + "\n";
    // May be used just until the marker has its name. Afterwards the new files are needed to
    // finish the swap and must not be removed.
    auto abandon = [&](Status st) {
        ::unlink(markerTmp.c_str());
        for (auto& m : moves) ::unlink(m.first.c_str());
        return st;
    };
    {
        // Written under a temporary name and synced, so that a file named .swap is never a
        // half-written one.
        auto fd = createFresh(markerTmp);
        if (!fd) return abandon(fd.status());
        Fd f(*fd);
        if (Status st = writeAll(f.fd, markerTmp, text); !st) return abandon(st);
        if (::fsync(f.fd) != 0)
            return abandon(Status::ioError("cannot write " + markerTmp.string()));
    }
    if (::rename(markerTmp.c_str(), marker.c_str()) != 0)
        return abandon(Status::ioError("cannot commit the rewrite of " + table.string() + ": " +
                                       detail::errnoText()));
    // The marker's name must be durable before the first move. Otherwise a crash could leave a new
    // memo file beside the old table with nothing to tell the next open to go on.
    STORAGE_TRY(syncFolder(folderOf(table)));
    for (auto& [tmp, final] : moves)
        if (::rename(tmp.c_str(), final.c_str()) != 0)
            return Status::ioError("cannot swap in " + final.string() + ": " + detail::errnoText());
    // The moves must be durable before the marker goes, or a crash could undo a rename after the
    // record of it is lost.
    STORAGE_TRY(syncFolder(folderOf(table)));
    ::unlink(marker.c_str());
    return {};
}

// Removes what a rewrite left before its commit point.
void discardTemps(const Moves& moves) {
    // A file that does not exist is passed over, so this can run before each planned file has been
    // made.
    for (auto& m : moves) ::unlink(m.first.c_str());
}

}  // namespace

namespace detail {

// Brings a table's files to a whole state after an interrupted rewrite. `changed` becomes true
// just when a marker was found and its moves were finished; clearing leftovers does not set it,
// because the table itself stayed the same.
Status recoverSwap(const std::filesystem::path& table, bool* changed) {
    *changed = false;
    std::error_code ec;
    const std::filesystem::path marker = withSuffix(table, ".swap");
    const std::filesystem::path folder = folderOf(table);
    if (std::filesystem::exists(marker, ec)) {
        std::ifstream in(marker);
        std::string line;
        while (std::getline(in, line)) {
            auto tab = line.find('\t');
            if (tab == std::string::npos) continue;
            std::filesystem::path tmp = folder / line.substr(0, tab);
            std::filesystem::path final = folder / line.substr(tab + 1);
            // Only names beside the table, as written by commitSwap.
            if (tmp.filename() != line.substr(0, tab) || final.filename() != line.substr(tab + 1))
                continue;
            // A missing temporary file means its rename was done before the interruption. This
            // makes the loop repeatable: if recovery is itself cut short, the next run picks up
            // the moves that remain.
            if (std::filesystem::exists(tmp, ec) && ::rename(tmp.c_str(), final.c_str()) != 0)
                return Status::ioError("cannot finish the rewrite of " + table.string() + ": " +
                                       errnoText());
        }
        STORAGE_TRY(syncFolder(folder));
        ::unlink(marker.c_str());
        *changed = true;
        return {};
    }
    const std::filesystem::path tmp = withSuffix(table, ".new");
    // With no marker, nothing was committed and the new files are dropped. The table's .new file
    // stands for the whole set, because pack and addField create it before the memo's.
    if (std::filesystem::exists(tmp, ec)) {
        ::unlink(tmp.c_str());
        // The table has not been parsed here, so its memo kind is unknown and both extensions are
        // tried.
        for (const char* ext : {".FPT", ".DBT"}) {
            ::unlink(withSuffix(memoPathFor(table, ext[1] == 'F' ? MemoKind::Fpt : MemoKind::Dbt3),
                                ".new")
                         .c_str());
        }
        ::unlink(withSuffix(table, ".swap.new").c_str());
    }
    return {};
}

}  // namespace detail

// ---------------------------------------------------------------- names

std::optional<std::filesystem::path> findFile(const std::filesystem::path& folder,
                                              std::string_view name) {
    // A name without a point is taken as a table name, so CUSTOMER looks for CUSTOMER.DBF.
    std::string want(name);
    if (want.find('.') == std::string::npos) want += ".DBF";
    std::error_code ec;
    std::filesystem::path exact = folder / want;
    // The exact spelling wins and saves listing the folder.
    if (std::filesystem::is_regular_file(exact, ec)) return exact;
    std::optional<std::filesystem::path> best;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string fn = it->path().filename().string();
        if (!detail::sameName(fn, want)) continue;
        if (!it->is_regular_file(ec)) continue;
        // Several files can match the name. Taking the smallest file name makes the choice
        // independent of the order in which the folder lists them.
        if (!best || fn < best->filename().string()) best = it->path();
    }
    return best;
}

// Gets the field list from the header without opening a full Table. The path is tried as given
// first, then looked up by name in its folder.
Result<Layout> readLayout(const std::filesystem::path& table) {
    Table::Impl t;
    t.path = table;
    std::error_code ec;
    if (!std::filesystem::exists(t.path, ec)) {
        auto found = findFile(folderOf(table), table.filename().string());
        if (!found) return Status::notFound("table " + table.string() + " does not exist");
        t.path = *found;
    }
    t.fd = ::open(t.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (t.fd < 0)
        return Status::ioError("cannot open " + t.path.string() + ": " + detail::errnoText());
    STORAGE_TRY(detail::parseHeader(t));
    return t.layout;
}

// ---------------------------------------------------------------- pack / zap

Status Table::pack() {
    // Copies the rows that are not deleted into a new table file, and their memo texts into a new
    // memo file, then swaps both in through commitSwap. Rows after a deleted one get lower record
    // numbers, so numbers kept from before no longer fit. Failures before the swap leave the old
    // files in use.
    Impl& t = *m_impl;
    const std::string name = t.path.filename().string();
    // Another user's open descriptor would keep pointing at the old file after the rename, so
    // nobody else may have the table open.
    if (t.mode != OpenMode::Exclusive)
        return Status::invalid("pack of " + name + " needs exclusive use");
    if (activeJournal())
        return Status::invalid("pack of " + name + " cannot run inside a transaction");
    STORAGE_TRY(detail::checkWritable(t));
    t.endKnown = false;
    auto count = t.readCount();
    if (!count) return count.status();
    std::string header(t.headerLen, '\0');
    size_t got = 0;
    STORAGE_TRY(detail::readAt(t.fd, 0, header.data(), header.size(), &got));
    // A short read shows up in `got`, not as an error status, so the length is checked separately.
    if (got != header.size()) return Status::corrupt(name + " is truncated inside its header");

    const std::filesystem::path tableTmp = withSuffix(t.path, ".new");
    Moves moves;
    auto tfd = createFresh(tableTmp);
    if (!tfd) return tfd.status();
    Fd out(*tfd);
    // Stays null for a table without memos; the steps below test it for that.
    std::unique_ptr<detail::MemoFile> newMemo;
    if (t.memo) {
        std::filesystem::path memoTmp = withSuffix(t.memo->path(), ".new");
        std::error_code ec;
        std::filesystem::remove(memoTmp, ec);
        Status st = detail::MemoFile::create(memoTmp, t.memo->kind());
        if (!st) {
            ::unlink(tableTmp.c_str());
            return st;
        }
        auto m = detail::MemoFile::open(memoTmp, t.memo->kind(), true);
        if (!m) {
            discardTemps({{tableTmp, t.path}, {memoTmp, t.memo->path()}});
            return m.status();
        }
        newMemo = std::move(*m);
        moves.push_back({memoTmp, t.memo->path()});
    }
    // Comes after the memo, because commitSwap works through the list in order.
    moves.push_back({tableTmp, t.path});
    auto fail = [&](Status st) {
        discardTemps(moves);
        return st;
    };

    if (Status st = writeAll(out.fd, tableTmp, header); !st)
        return fail(st);  // count patched below
    std::vector<char> in;
    std::string block;
    uint32_t kept = 0;
    const uint32_t len = t.recordLen;
    // With 100-byte records this is 10485 rows per read. The lower bound of 1 keeps the loop
    // moving.
    const uint32_t perRead = uint32_t(std::max<size_t>(1, kCopyBlock / len));
    for (uint32_t r = 1; r <= *count; r += perRead) {
        uint32_t rows = std::min(perRead, *count - r + 1);
        in.resize(size_t(rows) * len);
        Status st = detail::readAt(t.fd, t.recordOffset(r), in.data(), in.size(), &got);
        if (!st) return fail(st);
        if (got != in.size()) return fail(Status::corrupt(name + " is truncated"));
        block.clear();
        for (uint32_t i = 0; i < rows; ++i) {
            std::string rec(in.data() + size_t(i) * len, len);
            // Skipped before the memo step, so the texts of deleted rows are left behind as well
            // and the memo file shrinks too.
            if (rec[0] == '*') continue;
            if (newMemo) {
                for (size_t f = 0; f < t.fields.size(); ++f) {
                    const FieldInfo& fi = t.fields[f];
                    if (fi.def.type != 'M') continue;
                    std::string_view ptr(rec.data() + fi.offset, size_t(fi.def.width));
                    // Binary pointers may hold bytes that look like blanks.
                    bool blankPtr = !t.binaryMemoPointers &&
                                    std::all_of(ptr.begin(), ptr.end(),
                                                [](char c) { return c == ' ' || c == '\0'; });
                    if (blankPtr) continue;
                    // Read through the decoder so damage stops the pack
                    // before anything is replaced.
                    uint32_t blockNo = 0;
                    if (t.binaryMemoPointers) {
                        std::memcpy(&blockNo, ptr.data(), 4);
                    } else {
                        std::string digits(ptr);
                        digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
                        if (digits.empty() ||
                            digits.find_first_not_of("0123456789") != std::string::npos ||
                            digits.size() > 10)
                            return fail(Status::corrupt(name + ": row " + std::to_string(r + i) +
                                                        " has a damaged memo pointer"));
                        // At most ten digits reach stoull, so it cannot overflow 64 bits.
                        // 9999999999 still parses, and is then refused because it exceeds 32 bits.
                        uint64_t v = std::stoull(digits);
                        if (v > 0xFFFFFFFFull)
                            return fail(Status::corrupt(name + ": memo pointer out of range"));
                        blockNo = uint32_t(v);
                    }
                    // Block 0 means no memo, so the field's bytes are copied as they stand.
                    if (blockNo == 0) continue;
                    auto bytes = t.memo->read(blockNo);
                    if (!bytes) return fail(bytes.status());
                    // Starts as blanks, which is also the final form of a text pointer to an empty
                    // memo. An empty text takes no block in the new file; its pointer becomes
                    // blank, or zero in a binary field.
                    std::string newPtr(size_t(fi.def.width), ' ');
                    if (!bytes->empty()) {
                        auto nb = newMemo->append(*bytes);
                        if (!nb) return fail(nb.status());
                        blockNo = *nb;
                    } else {
                        blockNo = 0;
                    }
                    if (t.binaryMemoPointers) {
                        std::memcpy(newPtr.data(), &blockNo, 4);
                    } else if (blockNo) {
                        // Digits are set flush right: block 57 in a ten-wide field is eight blanks
                        // and then 57.
                        std::string s = std::to_string(blockNo);
                        std::memcpy(newPtr.data() + newPtr.size() - s.size(), s.data(), s.size());
                    }
                    std::memcpy(rec.data() + fi.offset, newPtr.data(), newPtr.size());
                }
            }
            block += rec;
            ++kept;
        }
        st = writeAll(out.fd, tableTmp, block);
        if (!st) return fail(st);
    }
    // Goes at the current position, directly behind the last row.
    char eof = 0x1A;
    char hdr[7];
    detail::stampDate(hdr);
    // The row count is stored low byte first: 300 rows give 2C 01 00 00. Together with the three
    // date bytes it is written from offset 1, because the count was not known when the header was
    // copied. pwrite leaves the append position alone.
    hdr[3] = char(kept), hdr[4] = char(kept >> 8), hdr[5] = char(kept >> 16),
    hdr[6] = char(kept >> 24);
    // Both files are synced before commitSwap, which relies on their contents being on disk.
    if (::write(out.fd, &eof, 1) != 1 || ::pwrite(out.fd, hdr, 7, 1) != 7 || ::fsync(out.fd) != 0 ||
        (newMemo && ::fsync(newMemo->fd()) != 0))
        return fail(
            Status::ioError("cannot write " + tableTmp.string() + ": " + detail::errnoText()));
    // Others must find the new file in exclusive use the moment it carries
    // the name.
    if (!detail::tryLock(out.fd, true, detail::kOpenLockByte, 1))
        return fail(Status::ioError("cannot lock " + tableTmp.string()));
    Status st = commitSwap(t.path, moves);
    if (!st) return st;  // commitSwap cleans up or leaves a marker to finish
    // The map and the old descriptor belong to the replaced file. The new descriptor already
    // carries the open lock, so exclusive use goes on without a gap.
    t.unmap();
    ::close(t.fd);
    t.fd = out.release();
    if (newMemo) {
        // newMemo was opened under its .new name, which no longer exists after the swap. The memo
        // is opened again so that its path is the real one; the path is copied first because
        // reset() destroys the object that holds it.
        std::filesystem::path memoPath = t.memo->path();
        t.memo.reset();
        auto m = detail::MemoFile::open(memoPath, newMemo->kind(), true);
        if (!m) return m.status();
        t.memo = std::move(*m);
    }
    // These described locks on the old file, which are gone with its descriptor.
    t.lockedRecords.clear();
    t.tableLocked = false;
    // Called last, when the table and its memo are in their final state and can be read.
    if (t.hooks) STORAGE_TRY(t.hooks->afterRewrite(*this));
    return {};
}

// Empties the table in place, with no new files and no swap; the header and field list stay.
// Unlike pack, an interruption can therefore leave it between two steps.
Status Table::zap() {
    Impl& t = *m_impl;
    const std::string name = t.path.filename().string();
    if (t.mode != OpenMode::Exclusive)
        return Status::invalid("zap of " + name + " needs exclusive use");
    if (activeJournal())
        return Status::invalid("zap of " + name + " cannot run inside a transaction");
    STORAGE_TRY(detail::checkWritable(t));
    t.endKnown = false;
    char hdr[7];
    detail::stampDate(hdr);
    std::memset(hdr + 3, 0, 4);
    // The count is set to zero before the file is cut. Stopping in between leaves rows that are
    // not counted, whereas the other order could leave a header counting rows that are gone.
    STORAGE_TRY(detail::writeAt(t.fd, t.path, 1, std::string_view(hdr, 7)));
    STORAGE_TRY(detail::resizeTo(t.fd, t.path, t.headerLen));
    STORAGE_TRY(detail::writeAt(t.fd, t.path, t.headerLen, "\x1A"));
    if (t.memo) STORAGE_TRY(t.memo->reset());
    if (t.hooks) STORAGE_TRY(t.hooks->afterRewrite(*this));
    return {};
}

// ---------------------------------------------------------------- add field

Status addField(const std::filesystem::path& table, const FieldDef& field) {
    // The table is rewritten with a longer header and longer records. Deleted rows are copied too,
    // so record numbers and the count in the header stay as they were.
    if (activeJournal()) return Status::invalid("a field cannot be added inside a transaction");
    // The tags are rebuilt at the next open, which finds the new layout.
    auto opened = Table::openUnindexed(table, {OpenMode::Exclusive, 0});
    if (!opened) return opened.status();
    Table::Impl& t = (*opened)->impl();
    const std::string name = t.path.filename().string();
    STORAGE_TRY(t.damage);
    if (t.memo) STORAGE_TRY(t.memo->damage());
    std::vector<FieldInfo> added;
    uint32_t addedLen = 0;
    // Planned as a layout of one field, which validates it and settles its width. The offset that
    // comes with it does not fit this table and is replaced below.
    STORAGE_TRY(detail::planLayout({field}, t.flavor, added, addedLen));
    FieldInfo f = added[0];
    if (f.def.type == 'M' && t.binaryMemoPointers) f.def.width = 4;
    for (auto& g : t.fields)
        if (g.def.name == f.def.name)
            return Status::invalid(name + " already has a field named " + f.def.name);
    if (t.fields.size() >= 255) return Status::invalid(name + " already holds 255 fields");
    // The header stores the record length in two bytes. Adding in 64 bits keeps the check itself
    // from wrapping.
    if (uint64_t(t.recordLen) + uint64_t(f.def.width) > 65535)
        return Status::invalid(name + ": the record would be longer than 65535 bytes");
    auto count = t.readCount();
    if (!count) return count.status();

    std::string header(t.headerLen, '\0');
    size_t got = 0;
    STORAGE_TRY(detail::readAt(t.fd, 0, header.data(), header.size(), &got));
    if (got != header.size()) return Status::corrupt(name + " is truncated inside its header");
    // Field descriptors are 32 bytes each and follow a 32-byte start, so with 3 fields the end
    // mark is at 128. Inserting there puts the new field last and shifts the end mark, and
    // whatever follows it, by 32.
    const size_t terminator = 32 + 32 * t.fields.size();
    f.offset = t.recordLen;
    std::string desc(32, '\0');
    std::memcpy(desc.data(), f.def.name.data(), f.def.name.size());
    desc[11] = f.def.type;
    // The field's offset within the record is stored low byte first; for dBASE III tables these
    // bytes stay zero.
    if (t.flavor != Flavor::DBase3) {
        desc[12] = char(f.offset), desc[13] = char(f.offset >> 8);
        desc[14] = char(f.offset >> 16), desc[15] = char(f.offset >> 24);
    }
    desc[16] = char(f.def.width);
    desc[17] = char(f.def.decimals);
    header.insert(terminator, desc);
    const uint32_t newHeaderLen = t.headerLen + 32;
    const uint32_t newRecordLen = t.recordLen + uint32_t(f.def.width);
    // The limits are checked before any new file exists, so these returns have nothing to clean
    // up.
    if (newHeaderLen > 65535) return Status::invalid(name + ": the header would be too long");
    header[8] = char(newHeaderLen), header[9] = char(newHeaderLen >> 8);
    header[10] = char(newRecordLen), header[11] = char(newRecordLen >> 8);
    detail::stampDate(&header[1]);
    const bool needMemo = f.def.type == 'M' && !t.memo;
    if (f.def.type == 'M') {
        // Version 0x03 says the table has no memo file, so the first memo field changes it to the
        // matching version with one. Visual FoxPro tables keep their version and set a flag bit
        // instead.
        if (t.version == 0x03) header[0] = char(t.flavor == Flavor::DBase3 ? 0x83 : 0xF5);
        if (t.flavor == Flavor::VisualFoxPro) header[28] = char(header[28] | 0x02);
    }

    const std::filesystem::path tableTmp = withSuffix(t.path, ".new");
    Moves moves;
    auto tfd = createFresh(tableTmp);
    if (!tfd) return tfd.status();
    Fd out(*tfd);
    if (needMemo) {
        // The kind must follow the new version byte, which `t` does not have yet, so a bare Impl
        // carries it together with the flavor.
        Table::Impl probe;
        probe.version = uint8_t(header[0]);
        probe.flavor = t.flavor;
        detail::MemoKind kind = detail::memoKindFor(probe);
        std::filesystem::path memoPath = detail::memoPathFor(t.path, kind);
        std::filesystem::path memoTmp = withSuffix(memoPath, ".new");
        std::error_code ec;
        // A memo file of this name may hold another table's texts, so it is replaced only when it
        // is not in use.
        if (detail::memoFileInUse(memoPath)) {
            ::unlink(tableTmp.c_str());
            return Status::invalid("memo file " + memoPath.string() +
                                   " already exists and holds memos");
        }
        std::filesystem::remove(memoTmp, ec);
        Status st = detail::MemoFile::create(memoTmp, kind);
        if (!st) {
            ::unlink(tableTmp.c_str());
            return st;
        }
        moves.push_back({memoTmp, memoPath});
    }
    moves.push_back({tableTmp, t.path});
    auto fail = [&](Status st) {
        discardTemps(moves);
        return st;
    };
    Status st = writeAll(out.fd, tableTmp, header);
    if (!st) return fail(st);
    std::string blank(size_t(f.def.width), ' ');
    {
        Table::Impl probe;
        // Decides the form of an empty memo pointer: binary tables and Visual FoxPro ones need the
        // binary form, the others blanks.
        probe.binaryMemoPointers = t.binaryMemoPointers || t.flavor == Flavor::VisualFoxPro;
        detail::blankField(probe, f, blank.data());
    }
    std::vector<char> in;
    std::string buf;
    const uint32_t len = t.recordLen;
    const uint32_t perRead = uint32_t(std::max<size_t>(1, kCopyBlock / len));
    for (uint32_t r = 1; r <= *count; r += perRead) {
        uint32_t rows = std::min(perRead, *count - r + 1);
        in.resize(size_t(rows) * len);
        st = detail::readAt(t.fd, t.recordOffset(r), in.data(), in.size(), &got);
        if (!st) return fail(st);
        if (got != in.size()) return fail(Status::corrupt(name + " is truncated"));
        buf.clear();
        buf.reserve(size_t(rows) * newRecordLen);
        for (uint32_t i = 0; i < rows; ++i) {
            // The old record is copied byte for byte, its deletion mark included, with the blank
            // field behind it. This matches the offset set in the descriptor.
            buf.append(in.data() + size_t(i) * len, len);
            buf.append(blank);
        }
        st = writeAll(out.fd, tableTmp, buf);
        if (!st) return fail(st);
    }
    st = writeAll(out.fd, tableTmp, "\x1A");
    if (!st) return fail(st);
    if (::fsync(out.fd) != 0) return fail(Status::ioError("cannot write " + tableTmp.string()));
    if (!detail::tryLock(out.fd, true, detail::kOpenLockByte, 1))
        return fail(Status::ioError("cannot lock " + tableTmp.string()));
    // Not wrapped in fail(): once its marker is in place the new files must stay.
    return commitSwap(t.path, moves);
}

// ---------------------------------------------------------------- copy / drop

Status copyTable(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Copies memo, index and table in that order, each under a .new name first. The table's own
    // name appears last, so a table found at `to` already has its companions. A failure on the way
    // can leave finished companions behind, but no table.
    auto src = Table::open(from, {OpenMode::ReadOnly, 0});
    if (!src) return src.status();
    Table::Impl& t = (*src)->impl();
    std::error_code ec;
    // Looks for the exact path, which may be anything, even a folder, and then for a table whose
    // name matches in another spelling.
    if (std::filesystem::exists(to, ec) || findFile(folderOf(to), to.filename().string()))
        return Status::invalid("table " + to.string() + " already exists");
    // Appends of others wait while the copy is taken.
    STORAGE_TRY(detail::lockWithRetry(t.fd, false, detail::kHeaderLockByte, 1,
                                      detail::kInternalLockMs,
                                      "table " + t.path.filename().string()));
    if (t.memo) {
        std::string ext = t.memo->kind() == detail::MemoKind::Fpt ? ".FPT" : ".DBT";
        auto dst = detail::sibling(to, ext);
        if (auto existing = findFile(folderOf(dst), dst.filename().string())) {
            if (detail::memoFileInUse(*existing))
                return Status::invalid("memo file " + existing->string() +
                                       " already exists and holds memos");
            dst = *existing;  // an empty one is replaced under its own name
        }
        auto tmp = withSuffix(dst, ".new");
        STORAGE_TRY(copyFile(t.memo->path(), tmp));
        if (::rename(tmp.c_str(), dst.c_str()) != 0)
            return Status::ioError("cannot create " + dst.string() + ": " + detail::errnoText());
    }
    if (auto cdx = findFile(folderOf(t.path), t.path.stem().string() + ".CDX")) {
        auto dst = detail::sibling(to, ".CDX");
        auto tmp = withSuffix(dst, ".new");
        STORAGE_TRY(copyFile(*cdx, tmp));
        if (::rename(tmp.c_str(), dst.c_str()) != 0)
            return Status::ioError("cannot create " + dst.string() + ": " + detail::errnoText());
    }
    auto tmp = withSuffix(to, ".new");
    // Keeps the modification time, which ties the copied index file to this table.
    STORAGE_TRY(copyFile(t.path, tmp, true));
    // link() fails when the name is taken, whereas rename() would silently replace a table created
    // since the check above.
    if (::link(tmp.c_str(), to.c_str()) != 0) {
        // Read before unlink, which may overwrite errno.
        std::string why = detail::errnoText();
        ::unlink(tmp.c_str());
        return Status::ioError("cannot create " + to.string() + ": " + why);
    }
    ::unlink(tmp.c_str());
    return syncFolder(folderOf(to));
}

// Opening for exclusive use refuses the drop while others have the table open, and yields its real
// path and memo file. The table goes first: if it cannot be removed, the other files are still
// intact. Failing to remove those is not reported.
Status dropTable(const std::filesystem::path& table) {
    auto opened = Table::openUnindexed(table, {OpenMode::Exclusive, 0});
    if (!opened) return opened.status();
    const std::filesystem::path path = (*opened)->path();
    const std::filesystem::path folder = folderOf(path);
    if (::unlink(path.c_str()) != 0)
        return Status::ioError("cannot remove " + path.string() + ": " + detail::errnoText());
    // Only the memo file this table uses: one of the same stem may belong to
    // a table under another extension.
    if (auto& memo = (*opened)->impl().memo) ::unlink(memo->path().c_str());
    if (auto f = findFile(folder, path.stem().string() + ".CDX")) ::unlink(f->c_str());
    return syncFolder(folder);
}

// ---------------------------------------------------------------- folder lock

namespace {
// The name matters to cooperating programs: users who lock different files do not exclude each
// other.
constexpr const char* kFolderLockName = "VORKA.LCK";
}

// Keeps trying for up to retryMs to lock the first byte of one file in the folder. The file is
// created on first use and stays afterwards; the lock counts, not the file's presence.
Result<FolderLock> FolderLock::acquire(const std::filesystem::path& folder, int retryMs) {
    std::filesystem::path p = folder / kFolderLockName;
    // An existing lock file in another spelling is used, so that all users compete for the same
    // file.
    if (auto found = findFile(folder, kFolderLockName)) p = *found;
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Status::ioError("cannot open the lock file of " + folder.string() + ": " +
                               detail::errnoText());
    Status st = detail::lockWithRetry(fd, true, 0, 1, retryMs, "the data folder");
    if (!st) {
        ::close(fd);
        return st;
    }
    // From here the object owns the descriptor, and the lock lasts as long as it stays open.
    FolderLock l;
    l.m_fd = fd;
    return l;
}

FolderLock::FolderLock(FolderLock&& o) noexcept : m_fd(o.m_fd) {
    // The source gives up the descriptor; otherwise its destructor would close it and end the
    // lock.
    o.m_fd = -1;
}
FolderLock& FolderLock::operator=(FolderLock&& o) noexcept {
    // Moving onto itself would otherwise close the descriptor it is about to keep. A lock already
    // held by the target is released before the new one is taken over.
    if (this != &o) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = o.m_fd;
        o.m_fd = -1;
    }
    return *this;
}
// Closing the descriptor releases the lock. The lock file itself is left in the folder.
FolderLock::~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace storage
