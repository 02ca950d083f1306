// What the table code tells the index (IndexHooks) and the transaction
// journal (WriteJournal) of each change, and in which order.
#include <gtest/gtest.h>
#include <unistd.h>

#include "storage/table.h"
#include "test_util.h"

namespace storage {
namespace {

using testing::TempDir;

// Records every announced write and checks that the bytes are still the old
// ones when it is told (the journal must be able to take a before-image).
class RecordingJournal : public WriteJournal {
public:
    // Each write is kept as name@offset+length, so a later test can compare the whole sequence as
    // plain text.
    Status beforeWrite(int fd, const std::filesystem::path& file, uint64_t offset,
                       uint64_t length) override {
        writes.push_back(file.filename().string() + "@" + std::to_string(offset) + "+" +
                         std::to_string(length));
        std::string bytes(length, '\0');
        // pread takes its own offset and leaves the descriptor's position alone. A write past the
        // end of the file reads nothing and stores an empty string, so before keeps one entry for
        // each entry of writes.
        ssize_t n = ::pread(fd, bytes.data(), length, off_t(offset));
        before.push_back(n > 0 ? bytes.substr(0, size_t(n)) : "");
        return {};
    }
    Status beforeResize(int, const std::filesystem::path& file, uint64_t newSize) override {
        resizes.push_back(file.filename().string() + ":" + std::to_string(newSize));
        return {};
    }
    std::vector<std::string> writes, before, resizes;
};

// Notes each call as text, with the first four bytes of the raw row: the deletion mark and the
// three characters of field c. A live row therefore shows a space before its text.
class RecordingHooks : public IndexHooks {
public:
    Status afterAppend(Table&, uint32_t recno, std::string_view raw) override {
        calls.push_back("append " + std::to_string(recno) + " " + std::string(raw.substr(0, 4)));
        return {};
    }
    Status afterUpdate(Table&, uint32_t recno, std::string_view oldRaw,
                       std::string_view newRaw) override {
        calls.push_back("update " + std::to_string(recno) + " " + std::string(oldRaw.substr(0, 4)) +
                        ">" + std::string(newRaw.substr(0, 4)));
        return {};
    }
    Status afterRewrite(Table&) override {
        calls.push_back("rewrite");
        return {};
    }
    std::vector<std::string> calls;
};

// setDeleted has no hook of its own. It arrives as an update in which only the mark differs, "
// xyz" to "*xyz" and back.
TEST(Hooks, TheIndexHearsOfEveryChange) {
    TempDir dir;
    auto t = Table::create(dir / "H.DBF", {{"c", 'C', 3}});
    ASSERT_OK(t);
    RecordingHooks hooks;
    (*t)->setIndexHooks(&hooks);
    Record r = (*t)->blank();
    r[0] = "abc";
    ASSERT_OK((*t)->append(r));
    r[0] = "xyz";
    ASSERT_OK((*t)->update(1, r));
    ASSERT_OK((*t)->update(1, r));  // no change, nothing to tell
    ASSERT_OK((*t)->setDeleted(1, true));
    ASSERT_OK((*t)->setDeleted(1, false));
    // The shared open must go first, or the exclusive open below would be refused. The hooks
    // belong to one Table object and are set again on the new one.
    t->reset();
    auto ex = Table::open(dir / "H.DBF", {OpenMode::Exclusive});
    (*ex)->setIndexHooks(&hooks);
    ASSERT_OK((*ex)->pack());
    ASSERT_OK((*ex)->zap());
    // The second, identical update left no entry, and pack and zap each give one "rewrite" instead
    // of a call per row.
    EXPECT_EQ(hooks.calls,
              (std::vector<std::string>{"append 1  abc", "update 1  abc> xyz", "update 1  xyz>*xyz",
                                        "update 1 *xyz> xyz", "rewrite", "rewrite"}));
}

TEST(Journal, EveryWriteIsAnnouncedBeforeItHappens) {
    TempDir dir;
    {
        auto t = Table::create(dir / "J.DBF", {{"c", 'C', 3}, {"m", 'M', 10}});
        ASSERT_OK(t);
        Record r = (*t)->blank();
        r[0] = "old";
        ASSERT_OK((*t)->append(r));
    }
    auto t = Table::open(dir / "J.DBF");
    ASSERT_OK(t);
    RecordingJournal journal;
    // The journal is global and points at a local. The three results are therefore kept and
    // asserted only after it is cleared, since a failing ASSERT would return with the pointer
    // still set.
    setActiveJournal(&journal);
    Record r = (*t)->blank();
    r[0] = "new";
    r[1] = "memo";
    Status st = (*t)->update(1, r);
    auto appended = (*t)->append(r);
    Status del = (*t)->setDeleted(1, true);
    setActiveJournal(nullptr);
    ASSERT_OK(st);
    ASSERT_OK(appended);
    ASSERT_OK(del);
    // The header takes 32 + 2 * 32 + 1 = 97 bytes and a row 14. Row 1 is thus J.DBF@97+14, and row
    // 2 starts at 111 and is written with one byte more, the end-of-file mark.
    const uint32_t header = 32 + 2 * 32 + 1, len = 1 + 3 + 10;
    const std::string row1 = "J.DBF@" + std::to_string(header) + "+" + std::to_string(len);
    // The order matters: the memo is written before the row that points to it, and the row before
    // the header count that makes it visible. The last entry is the one-byte deletion mark of row
    // 1.
    EXPECT_EQ(journal.writes,
              (std::vector<std::string>{
                  "J.FPT@512+64", "J.FPT@0+4",  // memo block, then next-free
                  row1, "J.FPT@576+64", "J.FPT@0+4",
                  "J.DBF@" + std::to_string(header + len) + "+" + std::to_string(len + 1),
                  "J.DBF@1+7",  // date and count
                  "J.DBF@" + std::to_string(header) + "+1"}));
    EXPECT_EQ(journal.before[2].substr(0, 4), " old") << "told before the bytes change";
    EXPECT_EQ(journal.resizes.size(), 3u) << "each growth announced: two memo blocks, one row";

    // Rewrites cannot be undone by a journal, so they refuse to run in one.
    t->reset();
    auto ex = Table::open(dir / "J.DBF", {OpenMode::Exclusive});
    ASSERT_OK(ex);
    setActiveJournal(&journal);
    // Only EXPECT is used while the journal is set, so a failure still reaches the line that
    // clears it.
    EXPECT_EQ((*ex)->pack().code(), Code::Invalid);
    EXPECT_EQ((*ex)->zap().code(), Code::Invalid);
    ex->reset();
    EXPECT_EQ(addField(dir / "J.DBF", {"n", 'N', 3}).code(), Code::Invalid);
    setActiveJournal(nullptr);
    // Both rows are still counted, the deleted one too, so the refused calls changed nothing here.
    EXPECT_EQ(*Table::open(dir / "J.DBF")->get()->count(), 2u);
}

}  // namespace
}  // namespace storage
