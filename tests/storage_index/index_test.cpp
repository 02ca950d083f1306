// Index tags: seeks by type, unique tags, a replaced tag, an index that no
// longer matches its table, and changes made through another open.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "storage/folder.h"
#include "storage/table.h"
#include "test_folder.h"

namespace {

using storage::Layout;
using storage::OpenMode;
using storage::Record;
using storage::Table;
using storage_index_test::TempFolder;

// Runs each test on a new table of four rows with five tags, the expected lists being record
// numbers in the order the rows were added. Rows go in before the tags, so the tags are first
// built from existing data and later changes must be kept up by the table. Tests that need another
// kind of open release the fixture's table first, then open the file again. A plain open does not
// bring in the tags: openIndex must follow it, whereas a table opened through the data folder
// already has them.
class IndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto t = Table::create(path, Layout{{"MATRICULA", 'C', 5, 0},
                                            {"APELLIDOS", 'C', 10, 0},
                                            {"NOMBRES", 'C', 10, 0},
                                            {"PERIODO", 'N', 4, 0},
                                            {"EMISION", 'D', 8, 0}});
        ASSERT_TRUE(t.isOk()) << t.status().message();
        table = std::move(*t);
        // These four get record numbers 1 to 4. Rows 1 and 3 share surname and period, which gives
        // the prefix seeks and the unique tag a duplicate, and row 2 has a blank date.
        add("00003", "PEREZ", "ANA", 2021, "20210105");
        add("00001", "ÑUÑEZ", "LUIS", 2020, "");
        add("00002", "PEREZ", "JUAN", 2021, "20201231");
        add("00010", "ALVAREZ", "ANA", 2019, "20190301");
        ASSERT_TRUE(table->addTag({"icmaex1", "matricula", false}).isOk());
        ASSERT_TRUE(table->addTag({"icmaex3", "apellidos + nombres", false}).isOk());
        ASSERT_TRUE(table->addTag({"periodo", "periodo", false}).isOk());
        ASSERT_TRUE(table->addTag({"uperiodo", "periodo", true}).isOk());
        ASSERT_TRUE(table->addTag({"emision", "emision", false}).isOk());
    }

    void add(const char* m, const char* a, const char* n, int p, const char* d) {
        Record r = table->blank();
        r[0] = expr::Value(m);
        r[1] = expr::Value(a);
        r[2] = expr::Value(n);
        r[3] = expr::Value(p);
        // An empty string has to parse as the blank date here, since the result is dereferenced
        // without a check.
        r[4] = expr::Value(*expr::Date::fromDtos(d));
        ASSERT_TRUE(table->append(r).isOk());
    }

    // Uses EXPECT and an empty list on failure because ASSERT returns without a value and so works
    // only in void functions.
    std::vector<uint32_t> ordered(Table& t, const char* tag) {
        auto r = t.ordered(tag);
        EXPECT_TRUE(r.isOk()) << r.status().message();
        return r.isOk() ? *r : std::vector<uint32_t>{};
    }

    // The order of these members counts: path is built from dir, and on destruction the table is
    // closed before the folder object goes.
    TempFolder dir;
    std::filesystem::path path = dir / "ICMAE.DBF";
    std::unique_ptr<Table> table;
};

TEST_F(IndexTest, SeeksAndOrderFollowTheStoredKeys) {
    using V = std::vector<uint32_t>;
    // The prefix "0000" finds 00001, 00002 and 00003, rows 2, 3 and 1 in key order, but not 00010,
    // whose fourth character is 1. The number tags take an int or a Decimal alike, and uperiodo
    // gives only row 1 for 2021 although row 3 has it too.
    struct Case {
        const char* tag;
        expr::Value key;
        bool prefix;
        V want;
    } cases[] = {
        {"icmaex1", expr::Value("00002"), false, V{3}},
        {"icmaex1", expr::Value("0000"), false, V{}},  // exact: padded, no match
        {"icmaex1", expr::Value("0000"), true, V{2, 3, 1}},
        {"icmaex1", expr::Value("00002     "), false, V{3}},  // trailing blanks beyond the width
        {"icmaex3", expr::Value("PEREZ"), true, V{1, 3}},
        {"icmaex3", expr::Value("PEREZ     JUAN"), false, V{3}},
        {"icmaex3", expr::Value("ÑU"), true, V{2}},
        {"periodo", expr::Value(2021), false, V{1, 3}},
        {"periodo", expr::Value(expr::Decimal::fromInt(2021)), true, V{1, 3}},
        {"uperiodo", expr::Value(2021), false, V{1}},
        {"emision", expr::Value(*expr::Date::fromYmd(2020, 12, 31)), false, V{3}},
        {"emision", expr::Value(expr::Date{}), false, V{2}},
    };
    for (auto& c : cases) {
        auto got = table->seek(c.tag, c.key, c.prefix);
        ASSERT_TRUE(got.isOk()) << c.tag << ": " << got.status().message();
        EXPECT_EQ(*got, c.want) << c.tag;
    }
    EXPECT_EQ(ordered(*table, "icmaex3"), (V{4, 1, 3, 2}));  // Ñ (0xD1) after the letters
    // Keys 2019, 2020, 2021, 2021: the tie between rows 1 and 3 is settled by record number, and
    // the unique tag below leaves out row 3.
    EXPECT_EQ(ordered(*table, "periodo"), (V{4, 2, 1, 3}));
    EXPECT_EQ(ordered(*table, "uperiodo"), (V{4, 2, 1}));
    // The blank date of row 2 sorts before every real one.
    EXPECT_EQ(ordered(*table, "emision"), (V{2, 4, 3, 1}));
    // A key of the wrong type must be an error rather than an empty result, which would look like
    // a plain miss.
    EXPECT_FALSE(table->seek("periodo", expr::Value("2021")).isOk());  // wrong type
    EXPECT_EQ(table->seek("nosuch", expr::Value("x")).status().code(), storage::Code::NotFound);
}

TEST_F(IndexTest, UniqueTagShowsTheNextRowWhenTheFirstIsDeleted) {
    ASSERT_TRUE(table->setDeleted(1, true).isOk());
    // Row 3 was hidden behind row 1 as a duplicate. Which row stands for a key depends on the rows
    // visible to the call, so including deleted ones, as the next line does, brings back row 1.
    EXPECT_EQ(*table->seek("uperiodo", expr::Value(2021)), std::vector<uint32_t>{3});
    EXPECT_EQ(*table->ordered("uperiodo", true, true), (std::vector<uint32_t>{4, 2, 1}));
    ASSERT_TRUE(table->setDeleted(1, false).isOk());
    EXPECT_EQ(*table->seek("uperiodo", expr::Value(2021)), std::vector<uint32_t>{1});
}

TEST_F(IndexTest, ATagOfTheSameNameIsReplaced) {
    ASSERT_TRUE(table->addTag({"icmaex1", "nombres + apellidos", false}).isOk());
    EXPECT_EQ(table->tags().size(), 5u);
    // Sorted by first name now: ANA ALVAREZ, ANA PEREZ, JUAN PEREZ, LUIS ÑUÑEZ, so rows 4, 1, 3,
    // 2.
    EXPECT_EQ(ordered(*table, "icmaex1"), (std::vector<uint32_t>{4, 1, 3, 2}));
    table.reset();
    auto t = Table::open(path);
    ASSERT_TRUE(t.isOk());
    ASSERT_TRUE((*t)->openIndex().isOk());
    // The replacement keeps the first position of the tag it took over, also after the file is
    // read back.
    EXPECT_EQ((*t)->tags()[0].expression, "nombres + apellidos");
    EXPECT_EQ(ordered(**t, "icmaex1"), (std::vector<uint32_t>{4, 1, 3, 2}));
}

TEST_F(IndexTest, RowsWrittenWithoutTheIndexAreNotTrusted) {
    table.reset();
    // A tool that ignores the index appends and changes rows.
    {
        // No openIndex here, so these writes leave the index file behind the table. One adds a row
        // and the other alters a key in place, which leaves the row count as it was.
        auto t = Table::open(path);
        ASSERT_TRUE(t.isOk());
        Record r = (*t)->blank();
        r[0] = expr::Value("00000");
        r[3] = expr::Value(1999);
        ASSERT_TRUE((*t)->append(r).isOk());
        Record first = *(*t)->read(1);
        first[0] = expr::Value("99999");
        ASSERT_TRUE((*t)->update(1, first).isOk());
    }
    auto t = Table::open(path);
    ASSERT_TRUE(t.isOk());
    ASSERT_TRUE((*t)->openIndex().isOk());
    // By key: 00000 is row 5, 00001 row 2, 00002 row 3, 00010 row 4 and the altered 99999 row 1. A
    // stale index would miss row 5 and still list row 1 as 00003.
    EXPECT_EQ(ordered(**t, "icmaex1"), (std::vector<uint32_t>{5, 2, 3, 4, 1}));
    EXPECT_EQ(*(*t)->seek("periodo", expr::Value(1999)), std::vector<uint32_t>{5});
}

TEST_F(IndexTest, AHalfWrittenIndexIsRebuilt) {
    table.reset();
    // Pages of the file overwritten with garbage, as a crash in the middle
    // of writing them could leave them.
    {
        // Opening for both reading and writing keeps the existing content. The junk covers bytes
        // 4096 to 12287, so the start of the file stays intact and does not itself show the
        // damage.
        std::fstream f(dir / "ICMAE.CDX", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096);
        std::string junk(8192, '\x5A');
        f.write(junk.data(), std::streamsize(junk.size()));
    }
    auto t = Table::open(path);
    ASSERT_TRUE(t.isOk());
    ASSERT_TRUE((*t)->openIndex().isOk());
    EXPECT_EQ(ordered(**t, "icmaex1"), (std::vector<uint32_t>{2, 3, 1, 4}));
    EXPECT_EQ(ordered(**t, "icmaex3"), (std::vector<uint32_t>{4, 1, 3, 2}));
    EXPECT_EQ(ordered(**t, "periodo"), (std::vector<uint32_t>{4, 2, 1, 3}));
}

TEST_F(IndexTest, ChangesThroughAnotherOpenAreSeenOnTheNextCall) {
    auto other = Table::open(path);
    ASSERT_TRUE(other.isOk());
    ASSERT_TRUE((*other)->openIndex().isOk());
    // This seek comes before the change on purpose: the other open has by now read the index, so
    // the next seek fails if it answers from what it read earlier.
    EXPECT_EQ((*(*other)->seek("icmaex1", expr::Value("00004"))).size(), 0u);
    add("00004", "GOMEZ", "EVA", 2022, "20220101");
    EXPECT_EQ(*(*other)->seek("icmaex1", expr::Value("00004")), std::vector<uint32_t>{5});
    // Now the other way round: the second open changes a key and the fixture's table has to
    // notice.
    Record r = *(*other)->read(3);
    r[0] = expr::Value("00000");
    ASSERT_TRUE((*other)->update(3, r).isOk());
    EXPECT_EQ(*table->seek("icmaex1", expr::Value("00000")), std::vector<uint32_t>{3});
    EXPECT_EQ(ordered(*table, "icmaex1"), ordered(**other, "icmaex1"));
}

TEST_F(IndexTest, PackAndZapRebuildTheTags) {
    table.reset();
    auto t = Table::open(path, {OpenMode::Exclusive});
    ASSERT_TRUE(t.isOk());
    ASSERT_TRUE((*t)->openIndex().isOk());
    ASSERT_TRUE((*t)->setDeleted(1, true).isOk());
    ASSERT_TRUE((*t)->pack().isOk());
    // The pack moves rows 2, 3 and 4 down to 1, 2 and 3, whose keys 00001, 00002 and 00010 are
    // already in order. Old record numbers left in the tag would show as a 4.
    EXPECT_EQ(ordered(**t, "icmaex1"), (std::vector<uint32_t>{1, 2, 3}));
    ASSERT_TRUE((*t)->zap().isOk());
    EXPECT_TRUE(ordered(**t, "icmaex1").empty());
    // Zap removes the rows but keeps the definitions of the tags.
    EXPECT_EQ((*t)->tags().size(), 5u);
}

TEST_F(IndexTest, DataFolderOpensTablesWithTheirIndexWithoutRegardToCase) {
    table.reset();
    auto f = storage::DataFolder::open(dir.path());
    ASSERT_TRUE(f.isOk());
    auto t = (*f)->openTable("icmae");
    ASSERT_TRUE(t.isOk()) << t.status().message();
    EXPECT_EQ((*t)->tags().size(), 5u);
    EXPECT_EQ((*f)->openTable("NOSUCH").status().code(), storage::Code::NotFound);
    // Closes the table held in the result before its index file is renamed.
    t->reset();
    // The index file is found whatever the case of its name.
    std::filesystem::rename(dir / "ICMAE.CDX", dir / "icmae.cdx");
    auto again = (*f)->openTable("ICMAE");
    ASSERT_TRUE(again.isOk());
    EXPECT_EQ((*again)->tags().size(), 5u);
    EXPECT_EQ(ordered(**again, "icmaex1"), (std::vector<uint32_t>{2, 3, 1, 4}));
}

TEST_F(IndexTest, TwoProcessesAppendingUnderTheFolderLockLoseNothing) {
    // Closed before the fork, so that parent and child each open the files for themselves instead
    // of sharing an inherited handle.
    table.reset();
    // The return value becomes the child's exit status, the only thing the parent learns from it,
    // so each failing step has its own number.
    auto work = [&](const char* who) {
        auto f = storage::DataFolder::open(dir.path());
        if (!f) return 2;
        auto t = (*f)->openTable("ICMAE");
        if (!t) return 3;
        for (int i = 0; i < 1000; ++i) {
            // Taken for one append and released at the end of each pass, which lets the two
            // processes alternate. Each must then pick up the rows and index changes the other has
            // made since its last turn.
            auto lock = (*f)->lock(10000);
            if (!lock) return 4;
            Record r = (*t)->blank();
            // Adding 1000 and dropping the first digit pads to three places: 7 becomes 1007, then
            // "007", giving "A007". The result fits the five-character column.
            r[0] = expr::Value(std::string(who) + std::to_string(1000 + i).substr(1));
            r[3] = expr::Value(i);
            if (!(*t)->append(r)) return 5;
        }
        return 0;
    };
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // Leaves the child at once, without running the rest of the test program or the destructors of
    // the fixture it copied.
    if (pid == 0) _exit(work("B"));
    int mine = work("A");
    int status = 0;
    // Waits before anything is asserted, so the child is collected even if the parent's own half
    // failed.
    waitpid(pid, &status, 0);
    ASSERT_EQ(mine, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    auto t = Table::open(path);
    ASSERT_TRUE(t.isOk());
    ASSERT_TRUE((*t)->openIndex().isOk());
    // The four fixture rows and 1000 from each process.
    EXPECT_EQ(*(*t)->count(), 2004u);
    for (const char* who : {"A", "B"})
        EXPECT_EQ((*(*t)->seek("icmaex1", expr::Value(who), true)).size(), 1000u) << who;
    auto all = ordered(**t, "icmaex1");
    // The set drops repeats, so reaching 2004 means every row is in the tag, not merely that the
    // list is long enough.
    EXPECT_EQ(std::set<uint32_t>(all.begin(), all.end()).size(), 2004u);
    // Both processes wrote 999 as their last period, and no fixture row has it.
    EXPECT_EQ((*(*t)->seek("periodo", expr::Value(999))).size(), 2u);
}

}  // namespace
