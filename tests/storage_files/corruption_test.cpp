// Damaged and foreign files: every operation gives a value or a clear error,
// never a crash, a hang or a wild read. Also run under AddressSanitizer
// (-DVORKA_ASAN=ON).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "storage/table.h"
#include "storage/transaction.h"
#include "test_util.h"

namespace storage {
namespace {

using testing::num;
using testing::TempDir;

// A missing or unopenable file reads as an empty string rather than an error. Binary mode keeps
// every byte as it is on disk, which the byte-for-byte comparisons below depend on.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// The temporary stream closes at the end of the statement, so the bytes are handed over before the
// caller reopens the file. Truncation matters because the previous content may be longer.
void writeFile(const std::filesystem::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}
// Stores the low 16 bits of v, low byte first: 20 becomes 14 00 in hex. A write that would not fit
// leaves the string untouched instead of growing it.
void put16(std::string& s, size_t at, uint32_t v) {
    if (at + 2 > s.size()) return;
    s[at] = char(v), s[at + 1] = char(v >> 8);
}
// Low byte first, like put16: 1000 (0x3E8) becomes E8 03 00 00.
void put32(std::string& s, size_t at, uint32_t v) {
    if (at + 4 > s.size()) return;
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}

// The undamaged bytes, kept in memory. Tests damage copies and write those out, so one damaged
// case never leaks into the next.
struct Sample {
    std::string table, memo;
    std::string memoExt;
};

// Row numbers start at 1, so loop index i makes row i + 1. The function returns a value, which
// rules out the ASSERT macros (they return void); hence EXPECT throughout.
Sample makeSample(const TempDir& dir, Flavor flavor) {
    auto path = dir / "SAMPLE.DBF";
    {
        auto t = Table::create(path,
                               {{"nombre", 'C', 12},
                                {"monto", 'N', 10, 2},
                                {"fecha", 'D', 8},
                                {"ok", 'L', 1},
                                {"notas", 'M', 10}},
                               flavor);
        EXPECT_TRUE(t.isOk());
        for (int i = 0; i < 12; ++i) {
            Record r = (*t)->blank();
            r[0] = "fila " + std::to_string(i);
            r[1] = num("12.5");
            r[3] = true;
            // Memo lengths grow by 37: row 1 has an empty memo, row 2 has 37 letters 'b', row 12
            // has 407 letters 'l'. The damage tests rely on row 2 owning the first memo block.
            r[4] = std::string(size_t(i * 37), char('a' + i));
            EXPECT_OK((*t)->append(r));
        }
        EXPECT_OK((*t)->setDeleted(3, true));
    }
    // The table went out of scope with the block above, so its files are read and removed with no
    // open table on them.
    Sample s;
    s.memoExt = flavor == Flavor::DBase3 ? ".DBT" : ".FPT";
    s.table = readFile(path);
    s.memo = readFile(dir / ("SAMPLE" + s.memoExt));
    std::filesystem::remove(path);
    std::filesystem::remove(dir / ("SAMPLE" + s.memoExt));
    return s;
}

// Runs every operation over the damaged table; all that matters is that
// each returns.
void exercise(const std::filesystem::path& path) {
    auto layout = readLayout(path);
    (void)layout;
    {
        // Opened in its own block: the shared table must be gone before the exclusive open further
        // down.
        auto t = Table::open(path);
        if (t) {
            Table& tb = **t;
            auto n = tb.count();
            // A damaged count can be as large as 0xFFFFFFFF, so the loop is capped at 100 rows.
            // When the count itself is refused, 20 still goes past the 12 rows of the sample.
            uint32_t rows = n ? std::min<uint32_t>(*n, 100) : 20;
            // Starts at 0 and ends one past the count, so both out-of-range neighbours are asked
            // for: with 12 rows, 0 to 13.
            for (uint32_t r = 0; r <= rows + 1; ++r) {
                auto rec = tb.read(r);
                (void)rec;
            }
            int seen = 0;
            // The limit on seen ends the walk even if the damaged header promises billions of
            // rows. Passing true includes deleted rows.
            for (Cursor c = tb.scan(true); c.valid() && seen < 1000; (void)c.next(), ++seen) {
                for (size_t f = 0; f < tb.fields().size(); ++f) {
                    (void)c.get(int(f));
                    (void)c.value(int(f));
                    (void)c.raw(int(f));
                }
            }
            auto rec = tb.read(1);
            // Writes back only what could be read. These writes may change the files, which is why
            // the caller installs both again before each round.
            if (rec) (void)tb.update(1, *rec);
            (void)tb.append(tb.blank());
            (void)tb.setDeleted(2, true);
            (void)tb.lockRecord(1);
            (void)tb.lockTable();
        }
    }
    {
        // Runs even when the shared open failed, as do addField and copyTable: each has to cope
        // with the damage by itself.
        auto t = Table::open(path, {OpenMode::Exclusive});
        if (t) (void)(*t)->pack();
    }
    (void)addField(path, {"extra", 'C', 3});
    (void)copyTable(path, path.parent_path() / "COPIA.DBF");
    std::error_code ec;
    // Matching on the prefix also removes a memo file made beside COPIA.DBF, so the next round's
    // copy starts without leftovers.
    for (auto& e : std::filesystem::directory_iterator(path.parent_path(), ec))
        if (e.path().filename().string().rfind("COPIA", 0) == 0)
            std::filesystem::remove(e.path(), ec);
}

class Corruption : public ::testing::TestWithParam<Flavor> {};

TEST_P(Corruption, RandomDamageNeverCrashes) {
    TempDir dir;
    Sample s = makeSample(dir, GetParam());
    // A fixed seed for each flavor makes the same damage on every run, so a failing round can be
    // repeated.
    std::mt19937 rng(12345 + int(GetParam()));
    auto path = dir / "SAMPLE.DBF";
    auto memoPath = dir / ("SAMPLE" + s.memoExt);
    // The header length is at offset 8, low byte first. The casts to uint8_t prevent sign
    // extension: five fields in the FoxPro2 layout give 32 + 5 * 32 + 1 = 193, or 0xC1, which a
    // signed char would turn into -63.
    const uint32_t headerLen = uint8_t(s.table[8]) | uint8_t(s.table[9]) << 8;
    for (int round = 0; round < 300; ++round) {
        // Fresh copies each round, so damage does not pile up.
        std::string table = s.table, memo = s.memo;
        int kind = int(rng() % 6);
        // Returns an index below n, or 0 for n = 0, which avoids a modulo by zero. Used as a new
        // size, it cuts at least one byte off any file that isn't empty.
        auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
        switch (kind) {
            case 0:  // bytes of the header and descriptors
                // The limit is drawn again at each test of the loop: the first pass always runs, a
                // fifth never does, and small numbers of hits are the likelier ones.
                for (int i = 0; i < 1 + int(rng() % 4); ++i) table[pick(headerLen)] = char(rng());
                break;
            case 1:  // bytes anywhere in the table
                for (int i = 0; i < 1 + int(rng() % 8); ++i)
                    table[pick(table.size())] = char(rng());
                break;
            case 2:  // truncated table
                table.resize(pick(table.size()));
                break;
            case 3:  // bytes of the memo file
                for (int i = 0; i < 1 + int(rng() % 8); ++i) memo[pick(memo.size())] = char(rng());
                break;
            case 4:  // truncated memo
                memo.resize(pick(memo.size()));
                break;
            case 5:  // header fields set to extremes
                switch (rng() % 4) {
                    case 0:
                        // Offset 4 is the record count.
                        put32(table, 4, rng() % 2 ? 0xFFFFFFFFu : uint32_t(rng()));
                        break;
                    case 1:
                        // Offset 8 is the header length; put16 keeps only the low 16 bits of the
                        // random number.
                        put16(table, 8, rng() % 2 ? 0 : uint32_t(rng()));
                        break;
                    case 2:
                        // Offset 10 is the record length. A length of 1 leaves room for the byte
                        // before the first field and for no field at all.
                        put16(table, 10, rng() % 2 ? 1 : uint32_t(rng()));
                        break;
                    case 3:
                        put32(memo, 0, uint32_t(rng()));
                        // In the .FPT layouts, bytes 6 and 7 are the memo block size, high byte
                        // first. With the first byte 0 the size stays below 256 and can come out
                        // as 0.
                        memo[6] = char(rng() % 2 ? 0 : rng()), memo[7] = char(rng());
                        break;
                }
                break;
        }
        writeFile(path, table);
        writeFile(memoPath, memo);
        exercise(path);
    }
}

// Damage with a known answer: the error names what is wrong.
TEST_P(Corruption, KnownDamageGivesClearErrors) {
    TempDir dir;
    Sample s = makeSample(dir, GetParam());
    auto path = dir / "SAMPLE.DBF";
    auto memoPath = dir / ("SAMPLE" + s.memoExt);
    const uint32_t headerLen = uint8_t(s.table[8]) | uint8_t(s.table[9]) << 8;
    const uint32_t recordLen = uint8_t(s.table[10]) | uint8_t(s.table[11]) << 8;
    auto install = [&](std::string table, std::string memo) {
        writeFile(path, table);
        writeFile(memoPath, memo);
    };
    // The opened table is a temporary, so nothing holds the files when the next damage is
    // installed.
    auto openCode = [&] { return Table::open(path).status().code(); };

    // Twenty bytes are fewer than the 32 that come before the first field descriptor.
    install(s.table.substr(0, 20), s.memo);
    EXPECT_EQ(openCode(), Code::Corrupt) << "truncated header";

    std::string t = s.table;
    t[0] = char(0x42);
    install(t, s.memo);
    EXPECT_EQ(openCode(), Code::Corrupt) << "not a table file";

    t = s.table;
    // The leading byte and the first two fields alone need 1 + 12 + 10 = 23 bytes.
    put16(t, 10, 20);  // shorter than its fields
    install(t, s.memo);
    EXPECT_EQ(openCode(), Code::Corrupt);
    EXPECT_EQ(readLayout(path).status().code(), Code::Corrupt);

    t = s.table;
    // Descriptors start at offset 32, and the type letter is byte 11 of each, after the name.
    t[32 + 11] = 'Q';  // first field of an unknown type
    install(t, s.memo);
    auto bad = Table::open(path);
    EXPECT_EQ(bad.status().code(), Code::Invalid);
    // The field was created as "nombre"; names are stored in capitals, so the message shows
    // NOMBRE.
    EXPECT_NE(bad.status().message().find("NOMBRE"), std::string::npos) << bad.status().message();

    t = s.table;
    put32(t, 4, 1000);  // the header lies about the count
    install(t, s.memo);
    {
        // The rows the file holds still read; the missing ones are the damage.
        auto tb = Table::open(path);
        // A wrong count does not stop the open; it is reported by the operations that depend on
        // it.
        ASSERT_OK(tb);
        EXPECT_EQ((*tb)->count().status().code(), Code::Corrupt);
        EXPECT_OK((*tb)->read(12));
        EXPECT_EQ((*tb)->read(13).status().code(), Code::Corrupt);
        int rows = 0;
        Cursor c = (*tb)->scan(true);
        for (; c.valid(); (void)c.next()) ++rows;
        EXPECT_EQ(rows, 12);
        // The loop ends after row 12 just as it would at a normal end. Only the cursor's status
        // tells the two apart, so callers must check it after the loop.
        EXPECT_EQ(c.status().code(), Code::Corrupt);
        EXPECT_NE(c.status().message().find("1000"), std::string::npos) << c.status().message();
        EXPECT_EQ((*tb)->append((*tb)->blank()).status().code(), Code::Corrupt);
    }

    install(s.table.substr(0, headerLen + recordLen * 5 + 7), s.memo);  // cut inside row 6
    {
        auto tb = Table::open(path);
        ASSERT_OK(tb);
        EXPECT_EQ((*tb)->count().status().code(), Code::Corrupt);
    }

    // Row 5's memo pointer far outside the memo file.
    t = s.table;
    // Row 5 starts after four whole records; then come the leading byte and the widths of the four
    // fields before the memo. In the FoxPro2 layout that is 193 + 42 * 4 + 32 = 393.
    const size_t memoAt = headerLen + recordLen * 4 + 1 + 12 + 10 + 8 + 1;
    // VisualFoxPro keeps the pointer as four binary bytes; the other two keep it as ten
    // characters, right-aligned. The replacement has to be exactly ten long or every later row
    // would shift.
    if (GetParam() == Flavor::VisualFoxPro)
        put32(t, memoAt, 0x00FFFFFF);
    else
        t.replace(memoAt, 10, "  99999999");
    install(t, s.memo);
    {
        auto tb = Table::open(path);
        ASSERT_OK(tb);
        EXPECT_EQ((*tb)->read(5).status().code(), Code::Corrupt);
        EXPECT_OK((*tb)->read(6));
        Cursor c = (*tb)->scan();
        while (c.valid() && c.recno() != 5) EXPECT_OK(c.next());
        ASSERT_TRUE(c.valid());
        // Two ways to read a damaged field: get gives a blank value, while value returns the
        // error.
        EXPECT_EQ(c.get(4), expr::Value(""));
        EXPECT_EQ(c.value(4).status().code(), Code::Corrupt);
    }
    {
        auto tb = Table::open(path, {OpenMode::Exclusive});
        ASSERT_OK(tb);
        EXPECT_EQ((*tb)->pack().code(), Code::Corrupt) << "a pack never drops a damaged memo";
        // Row 3 is marked deleted, so a pack that had gone ahead would leave 11 rows.
        EXPECT_EQ(*(*tb)->count(), 12u);
    }

    // A memo block whose length runs past the end of the memo file.
    if (GetParam() != Flavor::DBase3) {
        std::string m = s.memo;
        // The first memo block (row 2: row 1 has an empty memo).
        const size_t first = 512;
        // A memo block begins with a four-byte type and a four-byte length, high byte first. Row
        // 2's length of 37 becomes 0x7F000025, over two billion.
        m[first + 4] = char(0x7F);
        install(s.table, m);
        auto tb = Table::open(path);
        ASSERT_OK(tb);
        EXPECT_EQ((*tb)->read(2).status().code(), Code::Corrupt);
    }

    // Both files are put back first, so the missing memo file is the only thing wrong.
    install(s.table, s.memo);
    std::filesystem::remove(memoPath);
    EXPECT_EQ(openCode(), Code::NotFound) << "missing memo file";
}

// Runs each Corruption test once per flavor.
INSTANTIATE_TEST_SUITE_P(AllFlavors, Corruption,
                         ::testing::Values(Flavor::DBase3, Flavor::FoxPro2, Flavor::VisualFoxPro));

// Headers damaged in ways the rows still read through: no write and no pack
// may run over them (they would lose memos or write rows among the
// descriptors).
TEST(DamagedHeaders, RefuseEveryWriteAndPack) {
    TempDir dir;
    Sample s = makeSample(dir, Flavor::FoxPro2);
    auto path = dir / "SAMPLE.DBF";
    auto memoPath = dir / "SAMPLE.FPT";
    std::string memoBlockZero = s.memo;
    memoBlockZero[6] = memoBlockZero[7] = 0;
    std::string memoBlockHuge = s.memo;
    memoBlockHuge[6] = memoBlockHuge[7] = char(0xFF);
    std::string headerShort = s.table;
    // Gives 129, where five descriptors need 193.
    put16(headerShort, 8, 32 + 32 * 3 + 1);  // five descriptors, room for three
    struct Case {
        const char* what;
        const std::string& table;
        const std::string& memo;
    } cases[] = {
        {"memo block size 0", s.table, memoBlockZero},
        {"memo block size beyond the file", s.table, memoBlockHuge},
        {"header shorter than its descriptors", headerShort, s.memo},
    };
    for (const Case& c : cases) {
        writeFile(path, c.table);
        writeFile(memoPath, c.memo);
        {
            // The open succeeds in all three cases, so each operation must refuse by itself. The
            // block closes the exclusive table before addField opens the path.
            auto t = Table::open(path, {OpenMode::Exclusive});
            ASSERT_OK(t);
            Record r = (*t)->blank();
            EXPECT_EQ((*t)->append(r).status().code(), Code::Corrupt) << c.what;
            EXPECT_EQ((*t)->update(2, r).code(), Code::Corrupt) << c.what;
            EXPECT_EQ((*t)->setDeleted(2, true).code(), Code::Corrupt) << c.what;
            EXPECT_EQ((*t)->pack().code(), Code::Corrupt) << c.what;
            EXPECT_EQ((*t)->zap().code(), Code::Corrupt) << c.what;
        }
        EXPECT_EQ(addField(path, {"extra", 'C', 3}).code(), Code::Corrupt) << c.what;
        // A refusal must come before the first write: both files still match the installed bytes
        // exactly.
        EXPECT_EQ(readFile(path), c.table) << c.what;
        EXPECT_EQ(readFile(memoPath), c.memo) << c.what;
    }
}

TEST(Pack, AFailedPackLeavesNoNewFileBehind) {
    TempDir dir;
    Sample s = makeSample(dir, Flavor::FoxPro2);
    auto path = dir / "SAMPLE.DBF";
    writeFile(path, s.table);
    writeFile(dir / "SAMPLE.FPT", s.memo);
    // Clears the fault hook even when an ASSERT leaves the test early. The hook would otherwise
    // fail writes in later tests and keep a reference to a loop variable that is gone.
    struct FaultOff {
        ~FaultOff() { failWritesForTesting({}); }
    } off;
    // Fails one of the pack's temporary files at a time, matched by exact file name.
    for (const char* failing : {"SAMPLE.DBF.new", "SAMPLE.FPT.new", "SAMPLE.DBF.swap.new"}) {
        failWritesForTesting(
            [&](const std::filesystem::path& p) { return p.filename() == failing; });
        {
            auto t = Table::open(path, {OpenMode::Exclusive});
            ASSERT_OK(t);
            Status packed = (*t)->pack();
            EXPECT_EQ(packed.code(), Code::IoError) << failing << ": " << packed.message();
        }
        failWritesForTesting({});
        for (auto& e : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos)
                << e.path() << " after a fault on " << failing;
        EXPECT_EQ(readFile(path), s.table) << failing;
    }
}

}  // namespace
}  // namespace storage
