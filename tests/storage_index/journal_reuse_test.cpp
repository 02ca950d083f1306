// The journal file a process keeps from one transaction to the next: a
// process that dies on either side of the commit point, or between
// transactions, leaves each transaction whole or absent, and records an
// earlier transaction left in the reused file are never undone again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "storage/folder.h"
#include "storage/transaction.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
using storage::DataFolder;
using storage::Record;
using storage::Table;
using storage_index_test::TempFolder;

// LOG holds one row per committed transaction; its first row counts them.
void setup(const fs::path& dir) {
    auto t = Table::create(dir / "LOG.DBF", {{"N", 'N', 6, 0}, {"TXT", 'C', 10, 0}});
    ASSERT_TRUE(t.isOk());
    ASSERT_TRUE((*t)->addTag({"txt", "txt", false}).isOk());
    Record r = (*t)->blank();
    r[0] = expr::Value(0);
    r[1] = expr::Value("count");
    ASSERT_TRUE((*t)->append(r).isOk());
}

// One transaction: row "t<n>" appended and the count set to n.
bool transaction(DataFolder& f, Table& log, int n) {
    auto txn = f.begin();
    if (!txn) return false;
    Record r = log.blank();
    r[0] = expr::Value(n);
    r[1] = expr::Value("t" + std::to_string(n));
    if (!log.append(r)) return false;
    Record c = log.blank();
    c[0] = expr::Value(n);
    c[1] = expr::Value("count");
    return log.update(1, c).isOk() && txn->commit().isOk();
}

int journals(const fs::path& dir) {
    int n = 0;
    for (auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".JNL";
    return n;
}

struct Case {
    const char* name;
    int step;       // exitAtCommitStepForTesting for the third commit; 0: killed after it
    int committed;  // transactions found afterwards
};

TEST(JournalReuse, AProcessEndedAroundTheCommitPointLeavesEachTransactionWholeOrAbsent) {
    const Case cases[] = {
        {"ended just before the commit point", 1, 2},
        {"ended just after the commit point", 2, 3},
        {"killed between transactions", 0, 3},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        setup(dir.path());
        ASSERT_FALSE(HasFatalFailure());
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            auto f = DataFolder::open(dir.path());
            if (!f) _exit(2);
            auto log = (*f)->openTable("LOG");
            if (!log) _exit(3);
            for (int n = 1; n <= 2; ++n)
                if (!transaction(**f, **log, n)) _exit(4);
            storage::exitAtCommitStepForTesting(c.step);
            if (!transaction(**f, **log, 3)) _exit(5);
            char ch = 1;
            if (write(fds[1], &ch, 1) != 1) _exit(6);
            pause();
            _exit(7);
        }
        close(fds[1]);
        char ch;
        if (c.step == 0) {
            ASSERT_EQ(read(fds[0], &ch, 1), 1) << c.name;
            kill(pid, SIGKILL);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close(fds[0]);
        if (c.step != 0) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        }
        EXPECT_EQ(journals(dir.path()), 1) << c.name << ": the dead process's journal stays";

        auto f = DataFolder::open(dir.path());
        ASSERT_TRUE(f.isOk()) << c.name << ": " << f.status().message();
        EXPECT_EQ(journals(dir.path()), 0) << c.name << ": the dead process's journal is removed";
        auto log = (*f)->openTable("LOG");
        ASSERT_TRUE(log.isOk());
        EXPECT_EQ(*(*log)->count(), uint32_t(1 + c.committed)) << c.name;
        EXPECT_EQ((*(*log)->read(1))[0].number().toInt64(), c.committed) << c.name;
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ((*(*log)->seek("txt", expr::Value("t" + std::to_string(n)))).size(),
                      n <= c.committed ? 1u : 0u)
                << c.name << " row t" << n;
        // The folder goes on taking transactions.
        EXPECT_TRUE(transaction(**f, **log, 9)) << c.name;
    }
}

uint32_t fnv(const std::string& s, uint32_t h = 2166136261u) {
    for (unsigned char ch : s) {
        h ^= ch;
        h *= 16777619u;
    }
    return h;
}

void put32(std::string& s, uint32_t v) {
    s.append(reinterpret_cast<char*>(&v), 4);
}

// A journal of transaction `salt` followed by one "file made inside the
// transaction" record for GONE.DBF, checked as transaction `recordSalt`
// checks its records: undoing it removes the file.
std::string journal(uint32_t salt, uint32_t recordSalt) {
    std::string j("VKJRNL01", 8);
    put32(j, 3);
    put32(j, salt);
    put32(j, fnv(j));
    std::string saltBytes;
    put32(saltBytes, recordSalt);
    std::string rec("S");
    put32(rec, 8);
    rec += "GONE.DBF";
    rec.append(8, '\0');  // old size 0
    put32(rec, 0);
    put32(rec, fnv(rec, fnv(saltBytes)));
    return j + rec;
}

void spill(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(JournalReuse, OnlyTheRecordsOfTheTransactionItsHeaderNamesAreUndone) {
    TempFolder dir;
    const fs::path gone = dir / "GONE.DBF", jnl = dir / "VKJRN-1-1.JNL";
    // Records left by an earlier transaction behind this one's header.
    spill(gone, "kept");
    spill(jnl, journal(7, 6));
    ASSERT_TRUE(DataFolder::open(dir.path()).isOk());
    EXPECT_TRUE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(jnl));
    // An idle journal (header zeroed at commit) undoes nothing either.
    std::string idle = journal(7, 7);
    std::fill(idle.begin(), idle.begin() + 20, '\0');
    spill(jnl, idle);
    ASSERT_TRUE(DataFolder::open(dir.path()).isOk());
    EXPECT_TRUE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(jnl));
    // The transaction's own records are.
    spill(jnl, journal(7, 7));
    ASSERT_TRUE(DataFolder::open(dir.path()).isOk());
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(jnl));
}

// A transaction looks for dead journals without reading the folder when
// nothing was made in it since its last look; a journal that was alive then
// and whose owner is killed afterwards (reused, so the folder's time stays)
// is still undone before the next transaction touches the table.
TEST(JournalReuse, AJournalAliveAtTheLastLookAndKilledSinceIsUndoneByTheNextTransaction) {
    TempFolder dir;
    setup(dir.path());
    ASSERT_FALSE(HasFatalFailure());
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto f = DataFolder::open(dir.path());
        if (!f) _exit(2);
        auto log = (*f)->openTable("LOG");
        if (!log || !transaction(**f, **log, 1)) _exit(3);
        char c = 'a';
        if (write(up[1], &c, 1) != 1 || read(down[0], &c, 1) != 1) _exit(4);
        // The second transaction, in the same journal file, never ends.
        auto txn = (*f)->begin();
        Record r = (*log)->blank();
        r[0] = expr::Value(2);
        r[1] = expr::Value("count");
        if (!txn || !(*log)->update(1, r) || !(*log)->append(r)) _exit(5);
        if (write(up[1], &c, 1) != 1) _exit(6);
        pause();
        _exit(7);
    }
    char c = 0;
    ASSERT_EQ(read(up[0], &c, 1), 1);
    // Looks while the child's journal is alive: twice, a coarse clock tick
    // apart, so that the second look is kept (this process's own journal made
    // by the first is then older than the look).
    auto f = DataFolder::open(dir.path());
    ASSERT_TRUE(f.isOk());
    auto log = (*f)->openTable("LOG");
    ASSERT_TRUE(log.isOk());
    for (int i = 0; i < 3; ++i) {
        usleep(30000);
        auto txn = (*f)->begin();
        ASSERT_TRUE(txn.isOk()) << txn.status().message();
        ASSERT_TRUE(txn->commit().isOk());
    }
    ASSERT_EQ(write(down[1], &c, 1), 1);
    ASSERT_EQ(read(up[0], &c, 1), 1);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
    {
        auto txn = (*f)->begin();
        ASSERT_TRUE(txn.isOk()) << txn.status().message();
        auto first = (*log)->read(1);
        ASSERT_TRUE(first.isOk());
        EXPECT_EQ((*first)[0].number().toInt64(), 1);
        EXPECT_EQ(*(*log)->count(), 2u);
        ASSERT_TRUE(txn->commit().isOk());
    }
    EXPECT_EQ(journals(dir.path()), 1);  // this process's own
    for (int fd : {up[0], up[1], down[0], down[1]}) close(fd);
}

}  // namespace
