// A process killed at a random point of add field or pack leaves the old
// table or the new one, whole: the next open finishes or undoes the swap.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "storage/table.h"
#include "test_util.h"

namespace storage {
namespace {

using testing::num;
using testing::TempDir;

// Rows 1, 4, 7 and so on up to 4000 are deleted, which makes 1334, so a packed table holds 2666.
constexpr int kRows = 4000;

// The text depends on the row number alone, so check() can rebuild it instead of storing it. The
// tail has 0 to 149 letters: none for row 150, one for row 151.
std::string memoOf(int i) {
    return "memo de la fila " + std::to_string(i) + std::string(size_t(i % 150), 'm');
}

void makePristine(const std::filesystem::path& folder, Flavor flavor) {
    auto t = Table::create(folder / "ICMAE.DBF",
                           {{"nombre", 'C', 20}, {"n", 'N', 6}, {"notas", 'M', 10}}, flavor);
    ASSERT_OK(t);
    for (int i = 1; i <= kRows; ++i) {
        Record r = (*t)->blank();
        r[0] = "fila " + std::to_string(i);
        r[1] = i;
        r[2] = memoOf(i);
        ASSERT_OK((*t)->append(r));
    }
    for (int i = 1; i <= kRows; i += 3) ASSERT_OK((*t)->setDeleted(uint32_t(i), true));
}

// Empties the target first, so files left by a killed run cannot leak into the next round.
// Everything in the source folder is copied, the memo file with the table.
void restore(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::remove_all(to);
    std::filesystem::create_directory(to);
    for (auto& e : std::filesystem::directory_iterator(from))
        std::filesystem::copy_file(e.path(), to / e.path().filename());
}

enum class Op { AddField, Pack };

// Also runs in the forked child, so it reports by exit code and not by gtest assertions: 1 for a
// failed add field, 2 for a failed exclusive open, 3 for a failed pack.
int runOp(const std::filesystem::path& table, Op op) {
    if (op == Op::AddField) return addField(table, {"emplazam", 'L', 1}).isOk() ? 0 : 1;
    auto t = Table::open(table, {OpenMode::Exclusive});
    if (!t) return 2;
    return (*t)->pack().isOk() ? 0 : 3;
}

// The table after the kill: "old" or "new", checked row by row.
std::string check(const std::filesystem::path& table, Op op) {
    // This open is where an interrupted swap gets finished or undone, so it must come before
    // anything is examined.
    auto t = Table::open(table);
    if (!t) return "cannot open: " + t.status().message();
    auto count = (*t)->count();
    if (!count) return count.status().message();
    size_t nfields = (*t)->fields().size();
    // The new table is known by its fourth field after an add field, and by a count other than
    // 4000 after a pack. An odd count is then rejected by the comparison below.
    bool isNew = op == Op::AddField ? nfields == 4 : *count != uint32_t(kRows);
    if (op == Op::AddField && nfields != 3 && nfields != 4)
        return "fields: " + std::to_string(nfields);
    uint32_t expectCount =
        op == Op::Pack && isNew ? uint32_t(kRows - (kRows + 2) / 3) : uint32_t(kRows);
    if (*count != expectCount) return "count " + std::to_string(*count);
    // i is the number of the original row and recno its place in the file. After a pack, rows 2, 3
    // and 5 are found at records 1, 2 and 3.
    uint32_t recno = 0;
    for (int i = 1; i <= kRows; ++i) {
        bool deleted = i % 3 == 1;
        if (op == Op::Pack && isNew && deleted) continue;
        auto r = (*t)->read(++recno);
        if (!r) return "row " + std::to_string(recno) + ": " + r.status().message();
        if ((*r)[1].number() != expr::Decimal::fromInt(i) || (*r)[2].text() != memoOf(i) ||
            r->deleted != deleted)
            return "row " + std::to_string(recno) + " differs";
        if (nfields == 4 && (*r)[3].logical()) return "new field not empty";
    }
    // Recovery must also clear away its working files, so a correct table beside a leftover still
    // fails.
    for (auto& e : std::filesystem::directory_iterator(table.parent_path())) {
        std::string n = e.path().filename().string();
        if (n.find(".new") != std::string::npos || n.find(".swap") != std::string::npos)
            return "left over: " + n;
    }
    // Any other text returned above is an error, and the caller prints it.
    return isNew ? "new" : "old";
}

class KillTest : public ::testing::TestWithParam<std::tuple<Op, Flavor>> {};

TEST_P(KillTest, OldOrNewWhole) {
    const auto [op, flavor] = GetParam();
    TempDir dir;
    auto pristine = dir / "pristine";
    auto work = dir / "work";
    std::filesystem::create_directory(pristine);
    makePristine(pristine, flavor);
    auto table = work / "ICMAE.DBF";

    // How long the operation takes when left alone.
    restore(pristine, work);
    auto start = std::chrono::steady_clock::now();
    // This undisturbed run sets the time scale for the kills and shows that check() recognises a
    // finished operation.
    ASSERT_EQ(runOp(table, op), 0);
    auto full = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    ASSERT_EQ(check(table, op), "new");

    // The seed is fixed for each case, but the delays are scaled by the measured time, so the kill
    // points still vary between runs.
    std::mt19937 rng(777 + int(flavor) * 10 + int(op));
    int olds = 0, news = 0;
    for (int round = 0; round < 40; ++round) {
        restore(pristine, work);
        pid_t pid = ::fork();
        // _exit ends the child here, so it neither goes on with the test loop nor runs the exit
        // handlers copied from the parent.
        if (pid == 0) ::_exit(runOp(table, op));
        // The delay goes up to 120% of the full time: with 10000 us it lies between 0 and 12000.
        // Some kills may thus come after the end, which does no harm, as the pid is not reused
        // before waitpid.
        std::this_thread::sleep_for(
            std::chrono::microseconds(rng() % uint64_t(full * 12 / 10 + 1)));
        ::kill(pid, SIGKILL);
        // The wait must come before check(): only when the child is gone are its descriptors and
        // locks released.
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::string state = check(table, op);
        ASSERT_TRUE(state == "old" || state == "new") << "round " << round << ": " << state;
        (state == "old" ? olds : news)++;
        // After the recovery the operation runs to its end.
        if (state == "old") {
            // A recovered old table must be fit for use, so the same operation is run on it again.
            ASSERT_EQ(runOp(table, op), 0);
        }
        ASSERT_EQ(check(table, op), "new");
    }
    std::cout << "killed with the old table left: " << olds << ", the new: " << news
              << " (operation takes " << full << " us)\n";
}

INSTANTIATE_TEST_SUITE_P(Ops, KillTest,
                         ::testing::Combine(::testing::Values(Op::AddField, Op::Pack),
                                            ::testing::Values(Flavor::DBase3, Flavor::FoxPro2,
                                                              Flavor::VisualFoxPro)));

}  // namespace
}  // namespace storage
