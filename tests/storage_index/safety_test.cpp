// What no failure may do: tags trusted after a write that bypassed them, a
// journal that reaches outside its data folder or stays behind in a moved
// one, an error that leaves half an operation stored, a damaged index page
// taken for a good one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "storage/folder.h"
#include "storage/query.h"
#include "storage/table.h"
#include "storage/transaction.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
using storage::Code;
using storage::DataFolder;
using storage::Layout;
using storage::OpenMode;
using storage::Record;
using storage::Table;
using storage_index_test::TempFolder;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
void spill(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// MATRICULA C(5), PERIODO N(4), EMISION D, NOTA M: a text, a number, a date
// and a key of two fields, so every kind of tag is seen.
const Layout kLayout{
    {"MATRICULA", 'C', 5, 0}, {"PERIODO", 'N', 4, 0}, {"EMISION", 'D', 8, 0}, {"NOTA", 'M', 10, 0}};
constexpr uint32_t kHeaderLen = 32 + 4 * 32 + 1;
constexpr uint32_t kRecordLen = 1 + 5 + 4 + 8 + 10;

struct Row {
    std::string matricula;
    int periodo;
    const char* emision;
    bool deleted = false;
};

class Safety : public ::testing::Test {
protected:
    void SetUp() override {
        auto t = Table::create(path, kLayout);
        ASSERT_TRUE(t.isOk()) << t.status().message();
        for (int i = 0; i < 40; ++i)
            rows.push_back({"M" + std::to_string(1000 + i).substr(1), 2000 + i % 7,
                            i % 2 ? "20240115" : "20231231"});
        for (auto& r : rows) ASSERT_TRUE((*t)->append(record(**t, r)).isOk());
        for (auto [name, key] :
             {std::pair{"mat", "matricula"}, std::pair{"per", "periodo"},
              std::pair{"emi", "emision"}, std::pair{"permat", "str(periodo,4) + matricula"}})
            ASSERT_TRUE((*t)->addTag({name, key, false}).isOk());
    }

    static Record record(Table& t, const Row& r) {
        Record rec = t.blank();
        rec[0] = expr::Value(r.matricula);
        rec[1] = expr::Value(r.periodo);
        rec[2] = expr::Value(*expr::Date::fromDtos(r.emision));
        rec[3] = expr::Value("nota de " + r.matricula);
        return rec;
    }

    // Every tag, sought by every row's key, against the rows as they are.
    void expectTagsMatch(Table& t, const std::string& when) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            auto byMat = t.seek("mat", expr::Value(r.matricula));
            ASSERT_TRUE(byMat.isOk()) << when << ": " << byMat.status().message();
            std::vector<uint32_t> want;
            if (!r.deleted) want.push_back(uint32_t(i + 1));
            EXPECT_EQ(*byMat, want) << when << ": matricula " << r.matricula;
            auto combined = t.seek("permat", expr::Value(std::to_string(r.periodo) + r.matricula));
            ASSERT_TRUE(combined.isOk()) << when;
            EXPECT_EQ(*combined, want) << when << ": periodo + matricula of row " << i + 1;
        }
        std::map<int, std::vector<uint32_t>> byPeriodo;
        std::map<std::string, std::vector<uint32_t>> byEmision;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].deleted) continue;
            byPeriodo[rows[i].periodo].push_back(uint32_t(i + 1));
            byEmision[rows[i].emision].push_back(uint32_t(i + 1));
        }
        for (int p = 1990; p < 2010; ++p) {
            auto got = t.seek("per", expr::Value(p));
            ASSERT_TRUE(got.isOk()) << when;
            EXPECT_EQ(*got, byPeriodo[p]) << when << ": periodo " << p;
        }
        for (const char* d : {"20240115", "20231231", "20250101"}) {
            auto got = t.seek("emi", expr::Value(*expr::Date::fromDtos(d)));
            ASSERT_TRUE(got.isOk()) << when;
            EXPECT_EQ(*got, byEmision[d]) << when << ": emision " << d;
        }
    }

    // Writes row `recno` straight into the file, as a program that ignores
    // the index would: same size, same count, same day.
    void writeBehindTheIndex(uint32_t recno, const Row& r) {
        std::string rec(kRecordLen, ' ');
        rec[0] = r.deleted ? '*' : ' ';
        rec.replace(1, 5, r.matricula);
        std::string p = std::to_string(r.periodo);
        rec.replace(6 + 4 - p.size(), p.size(), p);
        rec.replace(10, 8, r.emision);
        int fd = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        // The memo pointer stays as it was.
        char old[10];
        ASSERT_EQ(::pread(fd, old, 10, kHeaderLen + (recno - 1) * kRecordLen + 18), 10);
        rec.replace(18, 10, std::string(old, 10));
        ASSERT_EQ(::pwrite(fd, rec.data(), rec.size(), kHeaderLen + (recno - 1) * kRecordLen),
                  ssize_t(rec.size()));
        ::close(fd);
    }

    TempFolder dir;
    fs::path path = dir / "ICMAE.DBF";
    std::vector<Row> rows;
};

TEST_F(Safety, InPlaceWritesThatIgnoreTheIndexAreCaughtAtTheNextOpen) {
    // Changed and deleted in place by another program, the same day, right
    // after the tags were written (within one tick of the file clock).
    rows[4].matricula = "Z0004";
    rows[4].periodo = 1999;
    writeBehindTheIndex(5, rows[4]);
    rows[9].deleted = true;
    writeBehindTheIndex(10, rows[9]);
    rows[11].emision = "20250101";
    writeBehindTheIndex(12, rows[11]);

    auto folder = DataFolder::open(dir.path());
    ASSERT_TRUE(folder.isOk());
    auto t = (*folder)->openTable("ICMAE");
    ASSERT_TRUE(t.isOk());
    expectTagsMatch(**t, "after the foreign writes");
    EXPECT_TRUE((*(*t)->seek("mat", expr::Value("M004"))).empty()) << "the old code is gone";

    // Opened any way for writing, a table keeps its tags current.
    t->reset();
    auto plain = Table::open(path, {OpenMode::Exclusive});
    ASSERT_TRUE(plain.isOk());
    rows[20].matricula = "Y0020";
    ASSERT_TRUE((*plain)->update(21, record(**plain, rows[20])).isOk());
    rows[21].deleted = true;
    ASSERT_TRUE((*plain)->setDeleted(22, true).isOk());
    plain->reset();
    auto again = (*folder)->openTable("ICMAE", {OpenMode::ReadOnly});
    ASSERT_TRUE(again.isOk());
    expectTagsMatch(**again, "after writes through a plain open");
}

TEST_F(Safety, AppendsInATransactionAreSeenByEveryOpenAndCountedAtCommit) {
    auto folder = DataFolder::open(dir.path());
    ASSERT_TRUE(folder.isOk());
    auto a = (*folder)->openTable("ICMAE");
    auto b = (*folder)->openTable("ICMAE");
    ASSERT_TRUE(a.isOk() && b.isOk());
    auto headerCount = [&] {
        uint32_t n = 0;
        std::string h = slurp(path);
        std::memcpy(&n, h.data() + 4, 4);
        return n;
    };
    {
        auto txn = (*folder)->begin();
        ASSERT_TRUE(txn.isOk());
        rows.push_back({"A0040", 2010, "20240201"});
        ASSERT_TRUE((*a)->append(record(**a, rows.back())).isOk());
        EXPECT_EQ(*(*b)->count(), 41u);
        EXPECT_EQ((*(*b)->read(41))[0].text(), "A0040");
        rows.push_back({"B0041", 2011, "20240202"});
        ASSERT_TRUE((*b)->append(record(**b, rows.back())).isOk());
        EXPECT_EQ(*(*a)->count(), 42u);
        EXPECT_EQ((*(*a)->read(42))[0].text(), "B0041");
        rows.push_back({"A0042", 2012, "20240203"});
        ASSERT_TRUE((*a)->append(record(**a, rows.back())).isOk());
        ASSERT_TRUE(txn->commit().isOk());
    }
    EXPECT_EQ(headerCount(), 43u);
    {
        auto txn = (*folder)->begin();
        ASSERT_TRUE((*a)->append(record(**a, {"GONE1", 2013, "20240204"})).isOk());
    }  // rolled back
    EXPECT_EQ(*(*a)->count(), 43u);
    EXPECT_EQ(*(*b)->count(), 43u);
    a->reset();
    b->reset();
    auto t = (*folder)->openTable("ICMAE");
    ASSERT_TRUE(t.isOk());
    expectTagsMatch(**t, "after the transactions");
}

// A transaction killed half way, in a child process: the folder holds its
// journal and half its rows.
void killMidTransaction(const fs::path& folder) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        auto f = DataFolder::open(folder);
        if (!f) _exit(2);
        auto t = (*f)->openTable("ICMAE");
        if (!t) _exit(3);
        auto txn = (*f)->begin();
        if (!txn) _exit(4);
        for (int i = 0; i < 10; ++i) {
            Record r = (*t)->blank();
            r[0] = expr::Value("N" + std::to_string(100 + i));
            r[1] = expr::Value(1990);
            if (!(*t)->append(r)) _exit(5);
        }
        Record first = *(*t)->read(1);
        first[0] = expr::Value("XXXXX");
        if (!(*t)->update(1, first)) _exit(6);
        char c = 1;
        if (write(fds[1], &c, 1) != 1) _exit(7);
        pause();
        _exit(0);
    }
    close(fds[1]);
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    close(fds[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().extension() != ".LCK") out[e.path().filename().string()] = slurp(e.path());
    return out;
}

TEST_F(Safety, AFolderMovedOrCopiedAfterACrashRecoversItself) {
    const std::string before = slurp(path);
    killMidTransaction(dir.path());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(slurp(path), before) << "the kill left half a transaction";

    const fs::path copy = dir / "copy", moved = dir / "moved";
    fs::create_directory(copy);
    fs::create_directory(moved);
    for (auto& e : fs::directory_iterator(dir.path()))
        if (e.is_regular_file()) fs::copy_file(e.path(), copy / e.path().filename());
    for (auto& e : fs::directory_iterator(dir.path()))
        if (e.is_regular_file()) fs::rename(e.path(), moved / e.path().filename());
    const auto movedBefore = contents(moved);

    // The copy recovers from its own journal and never touches the original.
    ASSERT_TRUE(DataFolder::open(copy).isOk());
    EXPECT_EQ(slurp(copy / "ICMAE.DBF"), before);
    EXPECT_EQ(contents(moved), movedBefore);
    auto inMoved = DataFolder::open(moved);
    ASSERT_TRUE(inMoved.isOk());
    EXPECT_EQ(slurp(moved / "ICMAE.DBF"), before);
    for (const fs::path& f : {copy, moved}) {
        for (auto& e : fs::directory_iterator(f))
            EXPECT_NE(e.path().extension(), ".JNL") << e.path();
        auto t = (*DataFolder::open(f))->openTable("ICMAE");
        ASSERT_TRUE(t.isOk());
        expectTagsMatch(**t, f.filename().string());
    }
}

uint32_t fnv(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// A journal of the current layout holding one "file made inside the
// transaction" record for `name`: undoing it would remove that file.
std::string journalRemoving(const std::string& name) {
    auto put32 = [](std::string& s, uint32_t v) { s.append(reinterpret_cast<char*>(&v), 4); };
    std::string j("VKJRNL01", 8);
    put32(j, 2);
    put32(j, fnv(j));
    std::string rec("S");
    put32(rec, uint32_t(name.size()));
    rec += name;
    rec.append(8, '\0');  // old size 0
    put32(rec, 0);
    put32(rec, fnv(rec));
    return j + rec;
}

TEST_F(Safety, AJournalNamingFilesOutsideItsFolderIsRefusedAndReported) {
    const fs::path outside = dir / "outside";
    fs::create_directory(outside);
    const fs::path data = outside / "data";
    fs::create_directory(data);
    const fs::path victim = outside / "VICTIM.DBF";
    spill(victim, "keep me");
    for (const std::string& name : {std::string("../VICTIM.DBF"), victim.string()}) {
        spill(data / "VKJRN-1-1.JNL", journalRemoving(name));
        auto f = DataFolder::open(data);
        ASSERT_FALSE(f.isOk()) << name;
        EXPECT_EQ(f.status().code(), Code::Corrupt);
        EXPECT_NE(f.status().message().find("VKJRN-1-1.JNL"), std::string::npos);
        EXPECT_TRUE(fs::exists(victim)) << name;
        EXPECT_EQ(storage::Transaction::begin(data, 0).status().code(), Code::Corrupt);
    }
    // One that fails its own check is refused too; a sound one is applied.
    std::string bad = journalRemoving("GONE.DBF");
    bad[12] ^= 1;
    spill(data / "VKJRN-1-1.JNL", bad);
    spill(data / "GONE.DBF", "made inside");
    EXPECT_EQ(DataFolder::open(data).status().code(), Code::Corrupt);
    EXPECT_TRUE(fs::exists(data / "GONE.DBF"));
    spill(data / "VKJRN-1-1.JNL", journalRemoving("GONE.DBF"));
    EXPECT_TRUE(DataFolder::open(data).isOk());
    EXPECT_FALSE(fs::exists(data / "GONE.DBF"));
    EXPECT_FALSE(fs::exists(data / "VKJRN-1-1.JNL"));
}

struct FaultOff {
    ~FaultOff() { storage::failWritesForTesting({}); }
};

TEST_F(Safety, AWriteWhoseTagsCannotBeWrittenChangesNothing) {
    FaultOff off;
    auto isIndex = [](const fs::path& p) { return p.extension() == ".CDX"; };
    const auto before = contents(dir.path());
    {
        auto t = Table::open(path);
        ASSERT_TRUE(t.isOk());
        storage::failWritesForTesting(isIndex);
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto added = (*t)->append(record(**t, {"NEW01", 2001, "20240101"}));
            EXPECT_EQ(added.status().code(), Code::IoError);
            Row changed = rows[2];
            changed.matricula = "CHG02";
            EXPECT_EQ((*t)->update(3, record(**t, changed)).code(), Code::IoError);
            EXPECT_EQ((*t)->setDeleted(4, true).code(), Code::IoError);
        }
        EXPECT_EQ(*(*t)->count(), 40u);
    }
    auto after = contents(dir.path());
    EXPECT_EQ(after["ICMAE.DBF"], before.at("ICMAE.DBF"));
    EXPECT_EQ(after["ICMAE.FPT"], before.at("ICMAE.FPT"));

    // While the disk stays full the table still opens and reads; what needs
    // the tags reports why.
    {
        auto f = DataFolder::open(dir.path());
        ASSERT_TRUE(f.isOk());
        auto t = (*f)->openTable("ICMAE");
        ASSERT_TRUE(t.isOk()) << t.status().message();
        EXPECT_EQ((*(*t)->read(3))[0].text(), rows[2].matricula + " ");
        int seen = 0;
        storage::Cursor c = (*t)->scan();
        for (; c.valid(); (void)c.next()) ++seen;
        EXPECT_TRUE(c.status().isOk());
        EXPECT_EQ(seen, 40);
        EXPECT_FALSE((*t)->append((*t)->blank()).isOk());
        EXPECT_EQ(*(*t)->count(), 40u);
        storage::failWritesForTesting({});
        expectTagsMatch(**t, "once the disk has room");
    }
}

// Under the table lock the tags are written at the unlock: when they cannot
// be, the unlock says so, the rows stand (every append said it was stored),
// seeks report the error until the tags can be written, and then the tags
// match the rows, in this process and at the next open.
TEST_F(Safety, TagsThatCannotBeWrittenAtTheUnlockAreReportedAndCaughtUp) {
    FaultOff off;
    auto isIndex = [](const fs::path& p) { return p.extension() == ".CDX"; };
    {
        auto t = Table::open(path);
        ASSERT_TRUE(t.isOk());
        ASSERT_TRUE((*t)->lockTable(1000).isOk());
        storage::failWritesForTesting(isIndex);
        for (const char* m : {"LCK01", "LCK02", "LCK03"}) {
            rows.push_back({m, 2001, "20240101"});
            ASSERT_TRUE((*t)->append(record(**t, rows.back())).isOk());
        }
        EXPECT_EQ((*t)->unlockTable().code(), Code::IoError);
        EXPECT_EQ(*(*t)->count(), 43u);
        EXPECT_EQ((*t)->seek("mat", expr::Value("LCK02")).status().code(), Code::IoError);
        storage::failWritesForTesting({});
        expectTagsMatch(**t, "once the disk has room");
    }
    auto t = Table::open(path);
    ASSERT_TRUE(t.isOk());
    EXPECT_EQ(*(*t)->count(), 43u);
    expectTagsMatch(**t, "at the next open");
}

TEST_F(Safety, DamagedIndexPagesAreNeverTrusted) {
    const std::string good = slurp(dir / "ICMAE.CDX");
    std::mt19937 rng(7);
    for (int trial = 0; trial < 150; ++trial) {
        std::string bad = good;
        const size_t at = rng() % bad.size();
        bad[at] = char(bad[at] ^ (1 + rng() % 255));
        spill(dir / "ICMAE.CDX", bad);
        auto t = Table::open(path);
        ASSERT_TRUE(t.isOk()) << "flip at " << at << ": " << t.status().message();
        expectTagsMatch(**t, "flip at " + std::to_string(at));
        if (HasFailure()) return;
    }
}

TEST_F(Safety, AnIndexOfAnotherTableIsRebuiltForThisOne) {
    // Another table's index under this table's name: the tags whose keys fit
    // these fields are rebuilt from these rows; the others go.
    const fs::path other = dir / "OTRO.DBF";
    {
        auto t = Table::create(other, {{"MATRICULA", 'C', 5, 0}, {"CLAVE", 'C', 3, 0}});
        ASSERT_TRUE(t.isOk());
        Record r = (*t)->blank();
        r[0] = expr::Value("M000");
        ASSERT_TRUE((*t)->append(r).isOk());
        ASSERT_TRUE((*t)->addTag({"mat", "matricula", false}).isOk());
        ASSERT_TRUE((*t)->addTag({"clave", "clave", false}).isOk());
    }
    fs::copy_file(dir / "OTRO.CDX", dir / "ICMAE.CDX", fs::copy_options::overwrite_existing);
    auto t = Table::open(path);
    ASSERT_TRUE(t.isOk()) << t.status().message();
    auto tags = (*t)->tags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, "mat");
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(*(*t)->seek("mat", expr::Value(rows[i].matricula)),
                  std::vector<uint32_t>{uint32_t(i + 1)});
}

// Runs read(i) `times` times while a second thread shortens the file to
// `shortLen` bytes and writes `whole` back, over and over: every read gives
// a whole result (checked by `checkWhole`) or Corrupt, and never faults.
void readWhileShortened(int fd, const std::string& whole, off_t shortLen, int times,
                        const std::function<storage::Result<storage::query::RowSet>(int)>& read,
                        const std::function<void(const storage::query::RowSet&)>& checkWhole) {
    ASSERT_EQ(::pwrite(fd, whole.data(), whole.size(), 0), ssize_t(whole.size()));
    std::atomic<bool> stop{false};
    std::thread cutter([&] {
        while (!stop.load()) {
            if (::ftruncate(fd, shortLen) != 0) break;
            if (::pwrite(fd, whole.data(), whole.size(), 0) != ssize_t(whole.size())) break;
        }
    });
    int wholeReads = 0, errors = 0;
    for (int i = 0; i < times && !::testing::Test::HasFatalFailure(); ++i) {
        auto got = read(i);
        if (got.isOk()) {
            checkWhole(*got);
            ++wholeReads;
        } else {
            EXPECT_EQ(got.status().code(), Code::Corrupt) << got.status().message();
            ++errors;
        }
    }
    stop = true;
    cutter.join();
    EXPECT_EQ(wholeReads + errors, times);
}

// A table of several pages read in record-number order (as a seek's rows are)
// while another program shortens the file: the reads report the missing rows
// or return the ones still there, and never fault on a page past the end.
TEST(ShortenedFile, OrderedReadsReportTheMissingRowsAndNeverFault) {
    TempFolder dir;
    const fs::path path = dir / "ICTRAKEL.DBF";
    auto t = Table::create(path, {{"MATRICULA", 'C', 5, 0}, {"DETALLE", 'C', 250, 0}});
    ASSERT_TRUE(t.isOk()) << t.status().message();
    constexpr uint32_t kRows = 200, kLen = 256, kHeader = 32 + 2 * 32 + 1;
    std::vector<uint32_t> all;
    for (uint32_t i = 1; i <= kRows; ++i) {
        Record r = (*t)->blank();
        r[0] = expr::Value(std::to_string(100000 + i).substr(1));
        r[1] = expr::Value(std::string(200, 'x'));
        ASSERT_TRUE((*t)->append(r).isOk());
        all.push_back(i);
    }
    const std::string whole = slurp(path);
    ASSERT_EQ(whole.size(), kHeader + kRows * kLen + 1);
    auto read = [&](const std::vector<uint32_t>& recnos) {
        return storage::query::selectRows(**t, recnos, {"matricula", "detalle"});
    };
    auto first = read(all);
    ASSERT_TRUE(first.isOk()) << first.status().message();
    ASSERT_EQ(first->rows.size(), kRows);

    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Cut to 10 rows, the header still counting 200: the damage is reported.
    ASSERT_EQ(::ftruncate(fd, kHeader + 10 * kLen), 0);
    auto cut = read(all);
    ASSERT_FALSE(cut.isOk());
    EXPECT_EQ(cut.status().code(), Code::Corrupt) << cut.status().message();
    // The header rewritten to 10 as well: those rows read, the 11th is gone.
    const unsigned char ten[4] = {10, 0, 0, 0};
    ASSERT_EQ(::pwrite(fd, ten, 4, 4), 4);
    auto kept = read({1, 5, 10});
    ASSERT_TRUE(kept.isOk()) << kept.status().message();
    ASSERT_EQ(kept->rows.size(), 3u);
    EXPECT_EQ(kept->rows[2][0].text(), "00010");
    EXPECT_EQ(read(all).status().code(), Code::NotFound);

    // The file shortened and put back over and over while rows are read.
    readWhileShortened(
        fd, whole, kHeader + kLen, 3000, [&](int) { return read(all); },
        [&](const storage::query::RowSet& got) {
            ASSERT_EQ(got.rows.size(), kRows);
            EXPECT_EQ(got.rows[kRows - 1][0].text(), "00200");
        });
    ::close(fd);
}

// The same for the reads that go through the whole file, a scan and a
// grouped sum, which also copy their rows out of the table's map: a file
// shortened under them gives whole results or Corrupt, never a fault.
TEST(ShortenedFile, ScansAndGroupedSumsReportTheMissingRowsAndNeverFault) {
    TempFolder dir;
    const fs::path path = dir / "ICTRAKEL.DBF";
    auto t = Table::create(
        path, {{"MATRICULA", 'C', 5, 0}, {"MONTO", 'N', 10, 2}, {"DETALLE", 'C', 240, 0}});
    ASSERT_TRUE(t.isOk()) << t.status().message();
    constexpr uint32_t kRows = 200, kLen = 256, kHeader = 32 + 3 * 32 + 1;
    for (uint32_t i = 1; i <= kRows; ++i) {
        Record r = (*t)->blank();
        r[0] = expr::Value(std::to_string(100 + i % 4));
        r[1] = expr::Value(*expr::Decimal::parse("1.25"));
        r[2] = expr::Value(std::string(200, 'x'));
        ASSERT_TRUE((*t)->append(r).isOk());
    }
    const std::string whole = slurp(path);
    ASSERT_EQ(whole.size(), kHeader + kRows * kLen + 1);
    using storage::query::Agg;
    // Rows read by each reader, or its error.
    auto scanned = [&] { return storage::query::select(**t, {"matricula", "monto"}); };
    auto grouped = [&] {
        return storage::query::groupTable(**t, {"matricula"}, {{Agg::Sum, "monto", "total"}});
    };
    auto total = [](const storage::query::RowSet& rs, int col) {
        expr::Decimal sum;
        for (auto& r : rs.rows) sum += r[size_t(col)].number();
        return sum;
    };
    ASSERT_EQ(total(*scanned(), 1), *expr::Decimal::parse("250"));
    ASSERT_EQ(total(*grouped(), 1), *expr::Decimal::parse("250"));

    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Cut to 10 rows, the header still counting 200: the damage is reported.
    ASSERT_EQ(::ftruncate(fd, kHeader + 10 * kLen), 0);
    EXPECT_EQ(scanned().status().code(), Code::Corrupt);
    EXPECT_EQ(grouped().status().code(), Code::Corrupt);
    // The header rewritten to 10 as well: those rows are read.
    const unsigned char ten[4] = {10, 0, 0, 0};
    ASSERT_EQ(::pwrite(fd, ten, 4, 4), 4);
    auto kept = scanned();
    ASSERT_TRUE(kept.isOk()) << kept.status().message();
    EXPECT_EQ(kept->rows.size(), 10u);
    auto keptGroups = grouped();
    ASSERT_TRUE(keptGroups.isOk()) << keptGroups.status().message();
    EXPECT_EQ(total(*keptGroups, 1), *expr::Decimal::parse("12.5"));

    readWhileShortened(
        fd, whole, kHeader + kLen, 2000, [&](int i) { return i % 2 ? scanned() : grouped(); },
        [&](const storage::query::RowSet& got) {
            EXPECT_EQ(total(got, 1), *expr::Decimal::parse("250"));
        });
    ::close(fd);
}

}  // namespace
