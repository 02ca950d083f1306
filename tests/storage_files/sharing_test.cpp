// Sharing between processes (and between two opens in one process, which
// behave like two workstations): open modes, record and table locks, the
// folder lock, and appends that never collide.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>

#include "storage/table.h"
#include "test_util.h"

namespace storage {
namespace {

using testing::num;
using testing::TempDir;

// A child process that runs `body` and then waits until told to end.
class Child {
public:
    // Two pipes join the processes: ready carries the result of body to the parent, go tells the
    // child to end. If a pipe cannot be made, m_pid stays -1, ready() gives 98 and finish() gives
    // -1.
    explicit Child(const std::function<int()>& body) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            // After sending its result the child blocks on go, so whatever body left open or
            // locked stays so while the parent checks.
            int rc = body();
            char c = char(rc);
            (void)!::write(ready[1], &c, 1);
            (void)!::read(go[0], &c, 1);
            ::_exit(rc);
        }
        ::close(ready[1]);
        ::close(go[0]);
        m_ready = ready[0];
        m_go = go[1];
    }
    // Waits until the body has run; its result.
    int ready() {
        char c = 99;
        // Blocks until the byte arrives. If the child dies first, the pipe closes and 98 is
        // returned, a value the bodies must not use themselves.
        if (::read(m_ready, &c, 1) != 1) return 98;
        return c;
    }
    // Lets the child end and gives its exit code, or -1 if it did not exit normally. Clearing
    // m_pid makes a second call harmless, which the destructor relies on.
    int finish() {
        if (m_pid <= 0) return -1;
        char c = 0;
        (void)!::write(m_go, &c, 1);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        ::close(m_ready);
        ::close(m_go);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Also ends the child when a failed ASSERT leaves the test early.
    ~Child() { finish(); }

private:
    pid_t m_pid = -1;
    int m_ready = -1, m_go = -1;
};

Layout layout() {
    return {{"quien", 'N', 1}, {"n", 'N', 6}, {"texto", 'M', 10}};
}

class SharingTest : public ::testing::Test {
protected:
    // The created table is dropped at once, so each test starts with an empty file that nobody has
    // open.
    void SetUp() override { ASSERT_OK(Table::create(m_path, layout())); }
    TempDir m_dir;
    // Must stay below m_dir, which has to be built before this initialiser uses it.
    std::filesystem::path m_path = m_dir / "ICTRAKEL.DBF";
};

TEST_F(SharingTest, ExclusiveOpenIsRefusedWhileSharedAndTheOtherWayRound) {
    Child child([&] {
        static Result<std::unique_ptr<Table>> t = Table::open(m_path);  // held until finish()
        return t.isOk() ? 0 : 1;
    });
    ASSERT_EQ(child.ready(), 0);
    // The child still holds its shared open (it waits in finish()).
    auto start = std::chrono::steady_clock::now();
    // The second value is how long to wait, in milliseconds. The checks below allow 10 ms less
    // than the 200, and demand that it really waited instead of giving up at once.
    auto ex = Table::open(m_path, {OpenMode::Exclusive, 200});
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ex.status().code(), Code::Locked);
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(child.finish(), 0);
    // The shared open ended with the child, so no wait is needed now.
    ex = Table::open(m_path, {OpenMode::Exclusive, 0});
    ASSERT_OK(ex);
    // Now shared opens, read-only ones and a second exclusive one are refused.
    EXPECT_EQ(Table::open(m_path).status().code(), Code::Locked);
    EXPECT_EQ(Table::open(m_path, {OpenMode::ReadOnly}).status().code(), Code::Locked);
    Child other([&] {
        return int(Table::open(m_path, {OpenMode::Exclusive, 50}).status().code());
    });
    EXPECT_EQ(other.ready(), int(Code::Locked));
    other.finish();  // it shares the parent's open files
    ex->reset();
    EXPECT_OK(Table::open(m_path, {OpenMode::ReadOnly}));
}

TEST_F(SharingTest, RecordLocksExcludeEachOtherAcrossProcesses) {
    Child child([&]() -> int {
        // A local table would close when body returns, before the parent has looked. The static
        // one keeps its locks until the process ends.
        static std::unique_ptr<Table> t;  // kept open while the parent checks
        auto o = Table::open(m_path);
        if (!o) return 1;
        t = std::move(*o);
        for (int i = 0; i < 5; ++i)
            if (!t->append(t->blank())) return 2;
        if (!t->lockRecord(2) || !t->lockRecord(3)) return 3;
        return 0;
    });
    ASSERT_EQ(child.ready(), 0);
    auto t = Table::open(m_path);
    ASSERT_OK(t);
    EXPECT_EQ(*(*t)->count(), 5u) << "rows of another process are seen at once";
    // Records 2 and 3 are held by the child, 1 and 4 are free. The table lock is refused as long
    // as another holds any record in it.
    EXPECT_EQ((*t)->lockRecord(2, 100).code(), Code::Locked);
    EXPECT_EQ((*t)->lockRecord(3).code(), Code::Locked);
    EXPECT_OK((*t)->lockRecord(1));
    EXPECT_OK((*t)->lockRecord(4));
    EXPECT_EQ((*t)->lockTable(50).code(), Code::Locked);
    Record r = (*t)->blank();
    r[1] = 7;
    EXPECT_OK((*t)->update(4, r));
    EXPECT_EQ((*t)->update(3, r).code(), Code::Locked)
        << "a write waits for another's lock, then gives up";
    // The end of the process is enough to free its record locks. No unlock is called.
    EXPECT_EQ(child.finish(), 0);
    EXPECT_OK((*t)->lockRecord(3));
    EXPECT_OK((*t)->update(3, r));
    EXPECT_OK((*t)->lockTable());
}

TEST_F(SharingTest, TwoOpensInOneProcessBehaveLikeTwoWorkstations) {
    auto a = Table::open(m_path);
    auto b = Table::open(m_path);
    ASSERT_OK(a);
    ASSERT_OK(b);
    for (int i = 0; i < 3; ++i) ASSERT_OK((*a)->append((*a)->blank()));
    EXPECT_EQ(*(*b)->count(), 3u);
    ASSERT_OK((*a)->lockRecord(1));
    ASSERT_OK((*a)->lockRecord(2));
    EXPECT_EQ((*b)->lockRecord(1).code(), Code::Locked);
    EXPECT_EQ((*b)->lockTable().code(), Code::Locked);
    // Frees record 1 alone: b gets it next, but is still refused record 2.
    ASSERT_OK((*a)->unlockRecord(1));
    EXPECT_OK((*b)->lockRecord(1));
    EXPECT_EQ((*b)->lockRecord(2).code(), Code::Locked);
    (*a)->unlockAll();
    (*b)->unlockAll();
    // The table lock keeps others' record locks and appends out; its own go on.
    ASSERT_OK((*a)->lockRecord(3));
    // a already holds record 3 and still gets the table lock, as only the locks of others stand in
    // its way.
    ASSERT_OK((*a)->lockTable());
    EXPECT_EQ((*b)->lockRecord(2).code(), Code::Locked);
    EXPECT_OK((*a)->append((*a)->blank()));
    ASSERT_OK((*a)->unlockTable());
    EXPECT_OK((*b)->lockRecord(2));
    EXPECT_EQ((*b)->lockRecord(3).code(), Code::Locked) << "record locks survive the table unlock";
    // The three first rows and the one that a appended under its table lock.
    EXPECT_EQ(*(*b)->count(), 4u);

    // A table lock refused half-way (someone is appending) keeps the record
    // locks held before it.
    (*a)->unlockAll();
    (*b)->unlockAll();
    ASSERT_OK((*a)->lockRecord(2));
    // A third, separate open of the file. Locks of this kind belong to the open and not to the
    // process, so it conflicts with a and b although all are in one process.
    int fd = ::open(m_path.c_str(), O_RDWR);
    // The braces set every member to zero. l_pid must be 0 for F_OFD_SETLK, or the call fails.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x7FFFFFFD;  // the append lock byte (FORMAT.md)
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    EXPECT_EQ((*a)->lockTable(20).code(), Code::Locked);
    // a still holds record 2 after the refusal, while record 3 is free for b, so the failed
    // attempt gave back what it had taken on the way.
    EXPECT_EQ((*b)->lockRecord(2).code(), Code::Locked);
    EXPECT_OK((*b)->lockRecord(3));
    ::close(fd);
}

// Collects the pairs of writer and number. A set drops repeats, so its size counts distinct rows,
// and a table that cannot be opened gives an empty set.
std::set<std::pair<int, int>> rows(const std::filesystem::path& p) {
    std::set<std::pair<int, int>> out;
    auto t = Table::open(p);
    if (!t) return out;
    Cursor c = (*t)->scan();
    for (; c.valid(); (void)c.next()) {
        int who = int(c.get(0).number().toInt64());
        int n = int(c.get(1).number().toInt64());
        // The memo repeats both numbers, so a row that points to the memo of another writer is
        // noticed.
        EXPECT_EQ(c.get(2).text(), "fila " + std::to_string(who) + "/" + std::to_string(n));
        out.insert({who, n});
    }
    EXPECT_OK(c.status());
    return out;
}

// Runs in a child and reports by code: 10 for the open, 11 for the folder lock, 12 for an append.
int appendMany(const std::filesystem::path& p, int who, bool folderLock) {
    auto t = Table::open(p);
    if (!t) return 10;
    for (int i = 0; i < 1000; ++i) {
        // Lives for one turn of the loop, so the folder lock is released after each append and the
        // two processes can alternate.
        std::optional<FolderLock> lock;
        if (folderLock) {
            auto l = FolderLock::acquire(p.parent_path(), 20000);
            if (!l) return 11;
            lock.emplace(std::move(*l));
        }
        Record r = (*t)->blank();
        r[0] = who;
        r[1] = i;
        r[2] = "fila " + std::to_string(who) + "/" + std::to_string(i);
        if (!(*t)->append(r)) return 12;
    }
    return 0;
}

TEST_F(SharingTest, AThousandAppendsFromEachOfTwoProcessesUnderTheFolderLockLoseNothing) {
    Child a([&] { return appendMany(m_path, 1, true); });
    Child b([&] { return appendMany(m_path, 2, true); });
    // ready() returns only when a child has done all its appends, so both must be awaited before
    // the rows are counted.
    EXPECT_EQ(a.ready(), 0);
    EXPECT_EQ(b.ready(), 0);
    auto all = rows(m_path);
    EXPECT_EQ(all.size(), 2000u);
    // The set shows 2000 different rows and the count 2000 records, so nothing is lost and nothing
    // is there twice.
    EXPECT_EQ(*(*Table::open(m_path))->count(), 2000u);
}

// Here the appends have only the table's own locking to keep them apart. A slot taken twice would
// overwrite a row and leave fewer than 2000 pairs.
TEST_F(SharingTest, AppendsWithoutTheFolderLockNeverTakeTheSameSlot) {
    Child a([&] { return appendMany(m_path, 1, false); });
    Child b([&] { return appendMany(m_path, 2, false); });
    EXPECT_EQ(a.ready(), 0);
    EXPECT_EQ(b.ready(), 0);
    EXPECT_EQ(rows(m_path).size(), 2000u);
}

TEST_F(SharingTest, TheFolderLockIsOneAtATime) {
    auto first = FolderLock::acquire(m_dir.path());
    ASSERT_OK(first);
    // Refused even within the same process, so the lock is tied to the acquired object and not to
    // the process.
    EXPECT_EQ(FolderLock::acquire(m_dir.path(), 30).status().code(), Code::Locked);
    Child c([&] { return int(FolderLock::acquire(m_dir.path(), 30).status().code()); });
    EXPECT_EQ(c.ready(), int(Code::Locked));
    c.finish();  // a forked child shares the parent's open files, and so their locks
    // Moving hands the lock on without a gap: it is still held afterwards, and is freed only when
    // the last owner, gone, leaves its block.
    FolderLock moved = std::move(*first);
    EXPECT_EQ(FolderLock::acquire(m_dir.path()).status().code(), Code::Locked);
    { FolderLock gone = std::move(moved); }
    EXPECT_OK(FolderLock::acquire(m_dir.path()));
}

}  // namespace
}  // namespace storage
