// Transactions: commit, rollback on scope exit, nested use, a fault injected
// at every write of a save, and the undo of a journal left by a dead process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "storage/folder.h"
#include "storage/transaction.h"
#include "test_folder.h"

namespace {

using storage::DataFolder;
using storage::Layout;
using storage::Record;
using storage::Table;
using storage::Transaction;
using storage_index_test::TempFolder;

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"MOVS", "HEADS"}) {
            auto t = Table::create(
                dir / (std::string(name) + ".DBF"),
                Layout{{"CUENTA", 'C', 6, 0}, {"MONTO", 'N', 12, 2}, {"NOTA", 'M', 10, 0}});
            ASSERT_TRUE(t.isOk()) << t.status().message();
            ASSERT_TRUE((*t)->addTag({"cuenta", "cuenta", false}).isOk());
            ASSERT_TRUE((*t)->addTag({"monto", "monto", false}).isOk());
            for (int i = 0; i < 30; ++i)
                ASSERT_TRUE((*t)->append(row(**t, "C" + std::to_string(i % 7), i)).isOk());
        }
        auto f = DataFolder::open(dir.path());
        ASSERT_TRUE(f.isOk());
        folder = std::move(*f);
    }
    void TearDown() override { storage::failNthWriteForTesting(0); }

    static Record row(Table& t, const std::string& cuenta, int monto) {
        Record r = t.blank();
        r[0] = expr::Value(cuenta);
        r[1] = expr::Value(monto);
        r[2] = expr::Value(std::string(300, char('a' + monto % 26)));  // a memo write too
        return r;
    }

    // The save under test: appends, an update and a deletion over two tables.
    storage::Status save() {
        auto movs = folder->openTable("movs");
        auto heads = folder->openTable("Heads.dbf");
        if (!movs) return movs.status();
        if (!heads) return heads.status();
        auto txn = folder->begin();
        if (!txn) return txn.status();
        for (int i = 0; i < 5; ++i) {
            auto n = (*movs)->append(row(**movs, "NEW", 1000 + i));
            if (!n) return n.status();
        }
        STORAGE_TRY((*heads)->update(3, row(**heads, "ZZZ", 77)));
        STORAGE_TRY((*heads)->setDeleted(5, true));
        auto n = (*heads)->append(row(**heads, "AAA", -5));
        if (!n) return n.status();
        return txn->commit();
    }

    std::map<std::string, std::string> files() {
        std::map<std::string, std::string> out;
        for (auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().extension() != ".LCK") out[e.path().filename().string()] = slurp(e.path());
        return out;
    }
    // Files without the index files, which a process killed while it held
    // them open for writing leaves to be rebuilt.
    static std::map<std::string, std::string> withoutIndexes(
        std::map<std::string, std::string> files) {
        std::erase_if(files, [](const auto& f) { return f.first.ends_with(".CDX"); });
        return files;
    }

    TempFolder dir;
    std::unique_ptr<DataFolder> folder;
};

TEST_F(TransactionTest, CommitStoresRowsAndTagsOfEveryTable) {
    ASSERT_TRUE(save().isOk());
    auto movs = folder->openTable("MOVS");
    ASSERT_TRUE(movs.isOk());
    EXPECT_EQ(*(*movs)->count(), 35u);
    EXPECT_EQ((*(*movs)->seek("cuenta", expr::Value("NEW"))).size(), 5u);
    auto heads = folder->openTable("HEADS");
    EXPECT_EQ(*(*heads)->seek("cuenta", expr::Value("ZZZ")), std::vector<uint32_t>{3});
    EXPECT_TRUE((*(*heads)->seek("monto", expr::Value(4))).empty());  // row 5 (monto 4) deleted
    EXPECT_EQ(*(*heads)->seek("monto", expr::Value(-5)), std::vector<uint32_t>{31});
}

TEST_F(TransactionTest, ScopeExitWithoutCommitLeavesEveryFileAsItWas) {
    auto before = files();
    {
        auto movs = folder->openTable("MOVS");
        auto txn = folder->begin();
        ASSERT_TRUE(txn.isOk());
        ASSERT_TRUE((*movs)->append(row(**movs, "X", 1)).isOk());
        ASSERT_TRUE((*movs)->update(1, row(**movs, "Y", 2)).isOk());
    }
    auto after = files();
    for (auto& [name, bytes] : before) {
        const std::string& a = after[name];
        size_t i = 0;
        while (i < a.size() && i < bytes.size() && a[i] == bytes[i]) ++i;
        EXPECT_EQ(a, bytes) << name << " differs at " << i << " of " << bytes.size() << "/"
                            << a.size();
    }
}

TEST_F(TransactionTest, InnerPartLeftUncommittedRollsBackTheWhole) {
    auto before = files();
    {
        auto movs = folder->openTable("MOVS");
        auto outer = folder->begin();
        ASSERT_TRUE((*movs)->append(row(**movs, "OUT", 1)).isOk());
        {
            auto inner = folder->begin();
            ASSERT_TRUE(inner.isOk());
            EXPECT_FALSE(inner->isOuter());
            ASSERT_TRUE((*movs)->append(row(**movs, "IN", 1)).isOk());
        }
        EXPECT_FALSE(outer->commit().isOk());
    }
    EXPECT_EQ(files(), before);
}

TEST_F(TransactionTest, AFaultAtAnyWriteOfTheSaveLeavesTheTablesAsTheyWere) {
    auto before = files();
    int n = 1;
    for (;; ++n) {
        storage::failNthWriteForTesting(n);
        auto s = save();
        storage::failNthWriteForTesting(0);
        if (s.isOk()) break;
        ASSERT_EQ(files(), before) << "fault at write " << n << ": " << s.message();
        ASSERT_LT(n, 500);
    }
    EXPECT_GT(n, 10);  // the save did write through the journal
    auto movs = folder->openTable("MOVS");
    EXPECT_EQ(*(*movs)->count(), 35u);
}

TEST_F(TransactionTest, AJournalLeftByADeadProcessIsUndoneAtTheNextOpen) {
    auto before = files();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto f = DataFolder::open(dir.path());
        auto movs = (*f)->openTable("MOVS");
        auto txn = (*f)->begin();
        for (int i = 0; i < 20; ++i) (void)(*movs)->append(row(**movs, "DEAD", i));
        (void)(*movs)->update(2, row(**movs, "DEAD", 0));
        _exit(0);  // dies inside the transaction
    }
    int status = 0;
    waitpid(pid, &status, 0);
    bool journalLeft = false;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        journalLeft = journalLeft || e.path().extension() == ".JNL";
    EXPECT_TRUE(journalLeft);
    ASSERT_TRUE(DataFolder::open(dir.path()).isOk());
    // The table and memo files as they were; the index, which the dead
    // process held open for writing, is rebuilt to match them.
    EXPECT_EQ(withoutIndexes(files()), withoutIndexes(before));
    auto movs = folder->openTable("MOVS");
    ASSERT_TRUE(movs.isOk());
    EXPECT_TRUE((*(*movs)->seek("cuenta", expr::Value("DEAD"))).empty());
    EXPECT_EQ(*(*movs)->seek("monto", expr::Value(1)), std::vector<uint32_t>{2});
}

TEST_F(TransactionTest, TwoOpensOfOneTableInOneTransactionSeeEachOther) {
    auto before = files();
    for (bool commit : {false, true}) {
        auto writer = folder->openTable("MOVS");
        auto reader = folder->openTable("MOVS");
        ASSERT_TRUE(writer.isOk() && reader.isOk());
        auto txn = folder->begin();
        ASSERT_TRUE((*writer)->append(row(**writer, "BOTH", 1)).isOk());
        auto seen = (*reader)->seek("cuenta", expr::Value("BOTH"));
        ASSERT_TRUE(seen.isOk()) << seen.status().message();
        EXPECT_EQ(*seen, std::vector<uint32_t>{31});
        ASSERT_TRUE((*reader)->append(row(**reader, "BOTH", 2)).isOk());
        EXPECT_EQ((*(*writer)->seek("cuenta", expr::Value("BOTH"))).size(), 2u);
        writer->reset();  // one of them closed before the end
        if (commit) {
            ASSERT_TRUE(txn->commit().isOk());
        } else {
            txn->rollback();
            EXPECT_EQ((*reader)->tags().size(), 2u);  // read again after the rollback
            EXPECT_TRUE((*(*reader)->seek("cuenta", expr::Value("BOTH"))).empty());
            reader->reset();
            EXPECT_EQ(files(), before);
        }
    }
    auto t = folder->openTable("MOVS");
    EXPECT_EQ(*(*t)->seek("cuenta", expr::Value("BOTH")), (std::vector<uint32_t>{31, 32}));
}

}  // namespace

TEST_F(TransactionTest, RowsGatheredForOneWriteThatCannotBeWrittenFailTheCommit) {
    auto before = files();
    {
        auto movs = folder->openTable("MOVS");
        auto txn = folder->begin();
        ASSERT_TRUE(txn.isOk());
        for (int i = 0; i < 4; ++i) ASSERT_TRUE((*movs)->append(row(**movs, "G", i)).isOk());
        // The rows after the first wait for one write, which a read makes
        // happen: the disk is full just then, and has room again at commit.
        storage::failWritesForTesting(
            [](const std::filesystem::path& p) { return p.filename() == "MOVS.DBF"; });
        EXPECT_FALSE((*movs)->count().isOk());
        storage::failWritesForTesting({});
        EXPECT_FALSE(txn->commit().isOk());
    }
    EXPECT_EQ(files(), before);
}

namespace {

// The journal's size now (0 when there is none).
uintmax_t journalSize(const std::filesystem::path& dir) {
    for (auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".JNL") return e.file_size();
    return 0;
}

// Rows 1..600 of PLAIN saved ahead, then every row rewritten and the last
// ones deleted, so that the rows past the run are saved block by block. The
// rows of the run add nothing to the journal when they are written.
storage::Status rewritePlain(DataFolder& f, Transaction& txn, bool& runAddedNothing) {
    auto t = f.openTable("plain");
    if (!t) return t.status();
    auto n = (*t)->count();
    if (!n) return n.status();
    STORAGE_TRY(txn.saveRows(**t, 1, 600));
    uintmax_t afterFirst = 0;
    for (uint32_t r = 1; r <= *n; ++r) {
        Record rec = (*t)->blank();
        rec[0] = expr::Value("NEW");
        rec[1] = expr::Value(int(r) * 3);
        STORAGE_TRY((*t)->update(r, rec));
        if (r == 1) afterFirst = journalSize(f.path());
        if (r == 600) runAddedNothing = journalSize(f.path()) == afterFirst;
        if (r > 900) STORAGE_TRY((*t)->setDeleted(r, true));
    }
    return {};
}

}  // namespace

TEST_F(TransactionTest, RowsSavedAheadAreUndoneByARollbackAndAfterAKill) {
    {
        auto t =
            Table::create(dir / "PLAIN.DBF", Layout{{"CUENTA", 'C', 6, 0}, {"MONTO", 'N', 12, 2}});
        ASSERT_TRUE(t.isOk());
        ASSERT_TRUE((*t)->addTag({"cuenta", "cuenta", false}).isOk());
        for (int i = 0; i < 1000; ++i) {
            Record r = (*t)->blank();
            r[0] = expr::Value("OLD");
            r[1] = expr::Value(i);
            ASSERT_TRUE((*t)->append(r).isOk());
        }
    }
    auto before = files();
    {
        auto txn = folder->begin();
        ASSERT_TRUE(txn.isOk());
        bool runAddedNothing = false;
        ASSERT_TRUE(rewritePlain(*folder, *txn, runAddedNothing).isOk());
        EXPECT_TRUE(runAddedNothing);
        txn->rollback();
    }
    EXPECT_EQ(files(), before);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto f = DataFolder::open(dir.path());
        if (!f) _exit(2);
        auto txn = (*f)->begin();
        bool runAddedNothing = false;
        if (!txn || !rewritePlain(**f, *txn, runAddedNothing)) _exit(3);
        ::kill(::getpid(), SIGKILL);  // dies inside the transaction
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended otherwise: " << status;
    ASSERT_TRUE(DataFolder::open(dir.path()).isOk());
    // The tables as they were; the index the killed process held open for
    // writing is rebuilt to match them.
    EXPECT_EQ(withoutIndexes(files()), withoutIndexes(before));
    auto t = folder->openTable("PLAIN");
    ASSERT_TRUE(t.isOk());
    EXPECT_TRUE((*(*t)->seek("cuenta", expr::Value("NEW"))).empty());
    EXPECT_EQ((*(*t)->seek("cuenta", expr::Value("OLD"))).size(), 1000u);
}
