// A child process killed at random points inside transactions over three
// tables: after reopening, every transaction is whole or absent and every tag
// matches its table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "storage/folder.h"
#include "test_folder.h"

namespace {

using storage::DataFolder;
using storage::Layout;
using storage::Record;
using storage::Table;
using storage_index_test::TempFolder;

// Each transaction n appends row n to ORDERS, rows n*10+k (k < 3) to LINES,
// and sets the single row of TOTALS to n with the running sum of the lines.
constexpr int kLinesPerTxn = 3;

Layout ordersLayout() {
    return {{"ID", 'N', 8, 0}, {"NAME", 'C', 12, 0}};
}
Layout linesLayout() {
    return {{"ORDERID", 'N', 8, 0}, {"LINE", 'N', 10, 0}, {"TXT", 'C', 20, 0}};
}
Layout totalsLayout() {
    return {{"LAST", 'N', 8, 0}, {"SUM", 'N', 14, 0}};
}

void setup(const std::filesystem::path& dir) {
    auto o = Table::create(dir / "ORDERS.DBF", ordersLayout());
    ASSERT_TRUE(o.isOk());
    ASSERT_TRUE((*o)->addTag({"id", "id", false}).isOk());
    ASSERT_TRUE((*o)->addTag({"name", "name", false}).isOk());
    auto l = Table::create(dir / "LINES.DBF", linesLayout());
    ASSERT_TRUE(l.isOk());
    ASSERT_TRUE((*l)->addTag({"orderid", "orderid", false}).isOk());
    ASSERT_TRUE((*l)->addTag({"txt", "txt", true}).isOk());
    auto t = Table::create(dir / "TOTALS.DBF", totalsLayout());
    ASSERT_TRUE(t.isOk());
    ASSERT_TRUE((*t)->addTag({"last", "last", false}).isOk());
    Record r = (*t)->blank();
    r[0] = expr::Value(0);
    r[1] = expr::Value(0);
    ASSERT_TRUE((*t)->append(r).isOk());
}

// Runs transactions until killed. Writes a byte to `ready` once open and one
// after every commit (never waiting on the pipe), so that the parent can let
// a run get past its first commit on a slow disk.
[[noreturn]] void child(const std::filesystem::path& dir, int ready, uint32_t seed) {
    std::mt19937 rng(seed);
    auto f = DataFolder::open(dir);
    if (!f) _exit(2);
    auto orders = (*f)->openTable("orders");
    auto lines = (*f)->openTable("lines");
    auto totals = (*f)->openTable("totals");
    if (!orders || !lines || !totals) _exit(3);
    auto last = (*totals)->read(1);
    if (!last) _exit(4);
    int64_t n = (*last)[0].number().toInt64();
    int64_t sum = (*last)[1].number().toInt64();
    char c = 1;
    if (write(ready, &c, 1) != 1) _exit(5);
    fcntl(ready, F_SETFL, O_NONBLOCK);
    for (;;) {
        ++n;
        auto txn = (*f)->begin();
        if (!txn) _exit(6);
        Record o = (*orders)->blank();
        o[0] = expr::Value(n);
        o[1] = expr::Value("order " + std::to_string(rng() % 50));
        if (!(*orders)->append(o)) _exit(7);
        for (int k = 0; k < kLinesPerTxn; ++k) {
            Record l = (*lines)->blank();
            l[0] = expr::Value(n);
            l[1] = expr::Value(n * 10 + k);
            l[2] = expr::Value("t" + std::to_string(rng() % 40));
            if (!(*lines)->append(l)) _exit(8);
            sum += n * 10 + k;
        }
        // Now and then a line of an earlier order is removed or renamed.
        auto count = (*lines)->count();
        if (count && *count > 10 && rng() % 3 == 0) {
            uint32_t victim = 1 + uint32_t(rng() % (*count - kLinesPerTxn));
            auto v = (*lines)->read(victim);
            if (v && !v->deleted) {
                Record w = *v;
                w[2] = expr::Value("r" + std::to_string(rng() % 40));
                if (!(*lines)->update(victim, w)) _exit(9);
            }
        }
        Record t = (*totals)->blank();
        t[0] = expr::Value(n);
        t[1] = expr::Value(sum);
        if (!(*totals)->update(1, t)) _exit(10);
        if (!txn->commit()) _exit(11);
        (void)!write(ready, &c, 1);
    }
}

// Every tag of `t` against the table's rows, sorted by the key's values.
void checkTags(Table& t) {
    for (auto& tag : t.tags()) {
        int fi = t.fieldIndex(tag.expression);
        ASSERT_GE(fi, 0);
        std::vector<std::pair<expr::Value, uint32_t>> rows;
        storage::Cursor c = t.scan();
        for (; c.valid(); (void)c.next()) rows.push_back({c.get(fi), c.recno()});
        ASSERT_TRUE(c.status().isOk()) << c.status().message();
        std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) {
            if (a.first.isNumber()) return a.first.number() < b.first.number();
            return a.first.text() < b.first.text();
        });
        std::vector<uint32_t> want;
        for (size_t i = 0; i < rows.size(); ++i)
            if (!tag.unique || i == 0 || !(rows[i].first == rows[i - 1].first))
                want.push_back(rows[i].second);
        auto got = t.ordered(tag.name);
        ASSERT_TRUE(got.isOk()) << got.status().message();
        ASSERT_EQ(*got, want) << t.path().filename() << " tag " << tag.name;
    }
}

void checkWhole(const std::filesystem::path& dir, int run) {
    auto f = DataFolder::open(dir);
    ASSERT_TRUE(f.isOk()) << f.status().message();
    auto orders = (*f)->openTable("ORDERS");
    auto lines = (*f)->openTable("LINES");
    auto totals = (*f)->openTable("TOTALS");
    ASSERT_TRUE(orders.isOk() && lines.isOk() && totals.isOk()) << "run " << run;
    std::vector<int64_t> ids;
    auto oc = (*orders)->scan();
    for (; oc.valid(); (void)oc.next()) ids.push_back(oc.get(0).number().toInt64());
    ASSERT_TRUE(oc.status().isOk()) << oc.status().message();
    std::map<int64_t, int> perOrder;
    int64_t sum = 0;
    auto lc = (*lines)->scan(true);
    for (; lc.valid(); (void)lc.next()) {
        ++perOrder[lc.get(0).number().toInt64()];
        sum += lc.get(1).number().toInt64();
    }
    ASSERT_TRUE(lc.status().isOk()) << lc.status().message();
    auto tot = (*totals)->read(1);
    ASSERT_TRUE(tot.isOk());
    int64_t last = (*tot)[0].number().toInt64();
    ASSERT_EQ(*(*totals)->count(), 1u);
    // Orders 1..last, each with all its lines, and the totals row agreeing.
    ASSERT_EQ(ids.size(), size_t(last)) << "run " << run;
    for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], int64_t(i + 1)) << "run " << run;
    ASSERT_EQ(perOrder.size(), size_t(last)) << "run " << run;
    for (auto& [id, k] : perOrder) ASSERT_EQ(k, kLinesPerTxn) << "run " << run << " order " << id;
    ASSERT_EQ((*tot)[1].number().toInt64(), sum) << "run " << run;
    checkTags(**orders);
    checkTags(**lines);
    checkTags(**totals);
}

TEST(Crash, KilledInsideTransactionsEveryTransactionIsWholeOrAbsent) {
    TempFolder dir;
    setup(dir.path());
    ASSERT_FALSE(HasFatalFailure());
    std::mt19937 rng(12345);
    for (int run = 0; run < 200; ++run) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        uint32_t seed = rng();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            child(dir.path(), fds[1], seed);
        }
        close(fds[1]);
        char c;
        ASSERT_EQ(read(fds[0], &c, 1), 1) << "child failed to start, run " << run;
        // Every other run waits for its first commit, so the kills fall among
        // many transactions however slowly the disk syncs.
        if (run % 2 == 0) {
            ASSERT_EQ(read(fds[0], &c, 1), 1) << "no commit, run " << run;
        }
        usleep(useconds_t(rng() % 40000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status))
            << "child ended by itself with " << WEXITSTATUS(status) << ", run " << run;
        checkWhole(dir.path(), run);
        if (HasFatalFailure()) return;
    }
    // The kills fell among many transactions, not only before the first.
    auto totals = Table::open(dir / "TOTALS.DBF");
    ASSERT_TRUE(totals.isOk());
    int64_t done = (*(*totals)->read(1))[0].number().toInt64();
    std::printf("transactions committed over the runs: %lld\n", static_cast<long long>(done));
    EXPECT_GE(done, 100);
}

// Without a transaction a kill may leave a row without its index entries or
// an index file half written: the next open finds out and rebuilds the tags.
// Runs `body` (which never returns) over LINES in a child process, killed at
// a random moment, `runs` times; after each kill the reopened table's tags
// must find exactly its rows.
template <class Body>
void killRuns(const std::filesystem::path& dir, int runs, uint32_t seed, Body body) {
    std::mt19937 rng(seed);
    for (int run = 0; run < runs; ++run) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        uint32_t childSeed = rng();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            std::mt19937 r(childSeed);
            auto lines = Table::open(dir / "LINES.DBF");
            if (!lines || !(*lines)->openIndex()) _exit(2);
            char c = 1;
            if (write(fds[1], &c, 1) != 1) _exit(3);
            body(**lines, r);
        }
        close(fds[1]);
        char c;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        close(fds[0]);
        usleep(useconds_t(rng() % 20000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "run " << run << " exit " << WEXITSTATUS(status);
        auto f = DataFolder::open(dir);
        ASSERT_TRUE(f.isOk());
        auto lines = (*f)->openTable("LINES");
        ASSERT_TRUE(lines.isOk()) << lines.status().message();
        checkTags(**lines);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

Record lineRow(Table& lines, std::mt19937& r) {
    Record l = lines.blank();
    l[0] = expr::Value(int64_t(r() % 100));
    l[2] = expr::Value("u" + std::to_string(r() % 60));
    return l;
}

TEST(Crash, KilledOutsideTransactionsTheTagsAreRebuiltToMatch) {
    TempFolder dir;
    setup(dir.path());
    ASSERT_FALSE(HasFatalFailure());
    killRuns(dir.path(), 60, 777, [](Table& lines, std::mt19937& r) {
        for (;;) {
            if (!lines.append(lineRow(lines, r))) _exit(4);
            auto count = lines.count();
            if (count && *count > 5 && r() % 4 == 0)
                (void)lines.setDeleted(1 + uint32_t(r() % *count), true);
        }
    });
}

// Appends under the table lock write the header's count and the index
// entries only at the unlock (or before a change that writes the index): a
// kill in between leaves rows past the count, unseen, and tags stamped for
// the table as it was.
TEST(Crash, KilledUnderTheTableLockTheTagsFindTheVisibleRows) {
    TempFolder dir;
    setup(dir.path());
    ASSERT_FALSE(HasFatalFailure());
    killRuns(dir.path(), 60, 4242, [](Table& lines, std::mt19937& r) {
        for (;;) {
            if (!lines.lockTable(2000)) _exit(5);
            for (int k = 1 + int(r() % 40); k > 0; --k) {
                Record row = lineRow(lines, r);
                auto recno = lines.append(row);
                if (!recno) _exit(4);
                if (r() % 8 == 0) {
                    // A seek sees the rows appended so far under the lock.
                    auto hit = lines.seek("orderid", row[0]);
                    if (!hit || std::find(hit->begin(), hit->end(), *recno) == hit->end()) _exit(7);
                }
                if (*recno > 5 && r() % 8 == 0)
                    (void)lines.setDeleted(1 + uint32_t(r() % *recno), true);
            }
            if (!lines.unlockTable()) _exit(8);
        }
    });
}

// While one process appends under the table lock, another sees the table as
// it was (its count and its seeks agree), and the rebuild its open makes of
// the tags (the table's file changed behind them) loses none of the rows
// appended before or after it.
TEST(LockedAppends, AnotherProcessSeesTheOldRowsAndItsRebuildLosesNone) {
    TempFolder dir;
    setup(dir.path());
    ASSERT_FALSE(HasFatalFailure());
    // Forked before this process opens anything, so that it shares nothing.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char c;
        if (read(go[0], &c, 1) != 1) _exit(4);
        auto other = Table::open(dir / "LINES.DBF");
        if (!other || !(*other)->openIndex()) _exit(2);
        auto count = (*other)->count();
        auto all = (*other)->ordered("orderid");
        _exit(count && *count == 1 && all && all->size() == 1 ? 0 : 3);
    }
    auto lines = Table::open(dir / "LINES.DBF");
    ASSERT_TRUE(lines.isOk() && (*lines)->openIndex().isOk());
    std::mt19937 r(5);
    ASSERT_TRUE((*lines)->append(lineRow(**lines, r)).isOk());
    ASSERT_TRUE((*lines)->lockTable(2000).isOk());
    for (int k = 0; k < 30; ++k) ASSERT_TRUE((*lines)->append(lineRow(**lines, r)).isOk());
    char c = 1;
    ASSERT_EQ(write(go[1], &c, 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    close(go[0]);
    close(go[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int k = 0; k < 30; ++k) ASSERT_TRUE((*lines)->append(lineRow(**lines, r)).isOk());
    auto seen = (*lines)->ordered("orderid");
    ASSERT_TRUE(seen.isOk());
    EXPECT_EQ(seen->size(), 61u);
    ASSERT_TRUE((*lines)->unlockTable().isOk());
    checkTags(**lines);
    lines->reset();
    auto again = Table::open(dir / "LINES.DBF");
    ASSERT_TRUE(again.isOk() && (*again)->openIndex().isOk());
    EXPECT_EQ(*(*again)->count(), 61u);
    checkTags(**again);
}

}  // namespace
