// Structure operations: field lists, adding fields, copying, dropping, names.
#include <gtest/gtest.h>

#include <fstream>

#include "storage/table.h"
#include "test_util.h"

namespace storage {
namespace {

using testing::num;
using testing::TempDir;
using testing::ymd;

// The stream is a temporary that dies at the end of the statement, so the bytes are flushed and
// the file closed before the caller goes on. Binary mode keeps tabs and newlines exactly as given,
// and an existing file is truncated.
void writeFile(const std::filesystem::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
}
// A file that can't be opened gives an empty string rather than an exception, so the caller's
// comparison is what fails.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class AddFieldTest : public ::testing::TestWithParam<Flavor> {};

// Fills a table, adds four fields one after another, then checks the layout, the old values and
// the blank new ones. Each step reopens the files by path, so it sees what was really stored.
TEST_P(AddFieldTest, ExistingRowsKeepTheirValuesAndGetEmptyNewFields) {
    TempDir dir;
    auto path = dir / "ICMAE.DBF";
    {
        auto t = Table::create(path, {{"matricula", 'C', 5}, {"notas", 'M', 10}}, GetParam());
        ASSERT_OK(t);
        // Values count from 0 but record numbers from 1: row i lands in record i + 1, so record
        // 300 read below holds "299".
        for (int i = 0; i < 300; ++i) {
            Record r = (*t)->blank();
            r[0] = std::to_string(i);
            r[1] = "nota " + std::to_string(i);
            ASSERT_OK((*t)->append(r));
        }
        // The mark goes on record 7, to show further down that the rewrite carries deletion marks
        // along with the values.
        ASSERT_OK((*t)->setDeleted(7, true));
        // Not while anyone has it open.
        EXPECT_EQ(addField(path, {"emplazam", 'L', 1}).code(), Code::Locked);
    }
    // Works only now that the block has ended and its Table is destroyed; the same call was
    // refused with Locked while the handle lived.
    ASSERT_OK(addField(path, {"emplazam", 'L', 1}));
    ASSERT_OK(addField(path, {"cuota", 'N', 17, 2}));
    ASSERT_OK(addField(path, {"fechasal", 'D', 8}));
    ASSERT_OK(addField(path, {"in_prc", 'C', 40}));
    // Field names are compared without regard to case, so this duplicates the in_prc added just
    // before.
    EXPECT_EQ(addField(path, {"IN_PRC", 'C', 40}).code(), Code::Invalid);
    // The point and three decimals already fill a width of 4, leaving no place for a digit before
    // the point.
    EXPECT_EQ(addField(path, {"malo", 'N', 4, 3}).code(), Code::Invalid);
    auto layout = readLayout(path);
    ASSERT_OK(layout);
    // Two original fields plus the four accepted ones; the two refused calls must leave the layout
    // alone. Names come back in upper case whatever case they were added in.
    ASSERT_EQ(layout->size(), 6u);
    EXPECT_EQ((*layout)[3], (FieldDef{"CUOTA", 'N', 17, 2}));
    EXPECT_EQ((*layout)[5], (FieldDef{"IN_PRC", 'C', 40, 0}));
    auto t = Table::open(path);
    ASSERT_OK(t);
    EXPECT_EQ(*(*t)->count(), 300u);
    EXPECT_EQ((*t)->flavor(), GetParam());
    auto r = (*t)->read(300);
    ASSERT_OK(r);
    EXPECT_EQ((*r)[0].text(), "299  ");
    EXPECT_EQ((*r)[1].text(), "nota 299");
    // From here on, the added fields of an old row: each reads as its type's blank value, not as
    // an error.
    EXPECT_EQ((*r)[2].logical(), false);
    EXPECT_EQ((*r)[3].number(), num("0"));
    EXPECT_TRUE((*r)[4].date().isEmpty());
    EXPECT_EQ((*r)[5].text(), std::string(40, ' '));
    EXPECT_TRUE((*t)->read(7)->deleted);
    Record w = *r;
    // Fills the new field to its last character: 14 digits, the point and 2 decimals make 17, the
    // declared width.
    w[3] = num("12345678901234.56");
    w[4] = ymd(2024, 1, 31);
    ASSERT_OK((*t)->update(300, w));
    EXPECT_EQ((*t)->read(300)->operator[](3).number(), num("12345678901234.56"));
    // The rewrite's working files must be gone once it has succeeded, since a later open acts on
    // any it finds.
    EXPECT_FALSE(std::filesystem::exists(dir / "ICMAE.DBF.new"));
    EXPECT_FALSE(std::filesystem::exists(dir / "ICMAE.DBF.swap"));
}

// Starts from a table with no memo field, so the memo file has to be created by addField itself,
// with the extension that belongs to the flavor.
TEST_P(AddFieldTest, AMemoFieldBringsItsMemoFile) {
    TempDir dir;
    auto path = dir / "icdir.dbf";
    {
        auto t = Table::create(path, {{"codigo", 'C', 4}}, GetParam());
        ASSERT_OK(t);
        Record r = (*t)->blank();
        r[0] = "A1";
        ASSERT_OK((*t)->append(r));
    }
    ASSERT_OK(addField(path, {"detalle", 'M', 10}));
    auto memoName = GetParam() == Flavor::DBase3 ? "icdir.dbt" : "icdir.fpt";
    EXPECT_TRUE(std::filesystem::exists(dir / memoName));
    auto t = Table::open(path);
    ASSERT_OK(t);
    EXPECT_EQ((*t)->flavor(), GetParam());
    Record r = *(*t)->read(1);
    // The row is older than the field and has no memo text, which must read as empty; the update
    // then stores its first one.
    EXPECT_EQ(r[1].text(), "");
    r[1] = "detalle añadido";
    ASSERT_OK((*t)->update(1, r));
    EXPECT_EQ((*t)->read(1)->operator[](1).text(), "detalle añadido");
}

INSTANTIATE_TEST_SUITE_P(AllFlavors, AddFieldTest,
                         ::testing::Values(Flavor::DBase3, Flavor::FoxPro2, Flavor::VisualFoxPro));

TEST(CopyTable, CopiesTheMemoAndTheIndexUnderTheNewName) {
    TempDir dir;
    std::filesystem::create_directory(dir / "root");
    std::filesystem::create_directory(dir / "data");
    {
        auto t = Table::create(dir / "root" / "ICFCTRA.ORG", {{"texto", 'M', 10}, {"n", 'N', 3}});
        ASSERT_OK(t);
        Record r = (*t)->blank();
        r[0] = "plantilla";
        ASSERT_OK((*t)->append(r));
    }
    // The template's memo under another case, and an index beside it.
    std::filesystem::rename(dir / "root" / "ICFCTRA.FPT", dir / "root" / "icfctra.fpt");
    // These bytes are no real index, which shows that the copy takes the file as it is. The table
    // is later opened without openIndex, so they are never parsed.
    writeFile(dir / "root" / "ICFCTRA.CDX", "index bytes");
    // The source's memo is now in lower case, yet it must be found, and the copy's memo must
    // follow the case of the new name, ICFCTRA.FPT.
    ASSERT_OK(copyTable(dir / "root" / "ICFCTRA.ORG", dir / "data" / "ICFCTRA.DBF"));
    EXPECT_EQ(readFile(dir / "data" / "ICFCTRA.CDX"), "index bytes");
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "ICFCTRA.FPT"));
    auto t = Table::open(dir / "data" / "ICFCTRA.DBF");
    ASSERT_OK(t);
    EXPECT_EQ((*t)->read(1)->operator[](0).text(), "plantilla");
    // The target differs from the existing copy only in case and still counts as the same table.
    EXPECT_EQ(copyTable(dir / "root" / "ICFCTRA.ORG", dir / "data" / "icfctra.dbf").code(),
              Code::Invalid)
        << "an existing table is never replaced";
    EXPECT_EQ(copyTable(dir / "root" / "NADA.ORG", dir / "data" / "NADA.DBF").code(),
              Code::NotFound);
    // The template is read through its own extension, found without regard to case.
    auto org = Table::open(dir / "root" / "icfctra.org", {OpenMode::ReadOnly});
    ASSERT_OK(org);
    // A handle opened read-only refuses to append, with Invalid rather than Locked.
    EXPECT_EQ((*org)->append((*org)->blank()).status().code(), Code::Invalid);
}

// A memo file's name comes from the table's name without its extension, so two tables that differ
// only in extension would share one. Creating, adding a field and copying must each refuse that,
// and dropping must not delete the other table's memo.
TEST(MemoFiles, AnotherTablesMemoIsNeverOverwritten) {
    TempDir dir;
    // SALDOS.TAB owns SALDOS.DBT; a SALDOS.DBF with a memo would claim it too.
    {
        auto t = Table::create(dir / "SALDOS.TAB", {{"m", 'M', 10}}, Flavor::DBase3);
        ASSERT_OK(t);
        Record r = (*t)->blank();
        r[0] = "memo de la tabla vieja";
        ASSERT_OK((*t)->append(r));
    }
    EXPECT_EQ(Table::create(dir / "SALDOS.DBF", {{"m", 'M', 10}}, Flavor::DBase3).status().code(),
              Code::Invalid);
    // With no memo field the same name is allowed, as nothing claims SALDOS.DBT. The macro's
    // temporary closes the table at once, so the addField that follows isn't refused as Locked.
    ASSERT_OK(Table::create(dir / "SALDOS.DBF", {{"c", 'C', 1}}, Flavor::DBase3));
    EXPECT_EQ(addField(dir / "SALDOS.DBF", {"m", 'M', 10}).code(), Code::Invalid);
    ASSERT_OK(Table::create(dir / "OTRA.DBF", {{"m", 'M', 10}}, Flavor::DBase3));
    // The copy would need a memo called saldos.dbt, which matches SALDOS.DBT when case is ignored,
    // so the check isn't limited to exact names.
    EXPECT_EQ(copyTable(dir / "OTRA.DBF", dir / "saldos.org").code(), Code::Invalid);
    // This table has no memo of its own; the drop must leave the SALDOS.DBT beside it, as the read
    // below proves.
    ASSERT_OK(dropTable(dir / "SALDOS.DBF"));
    auto old = Table::open(dir / "SALDOS.TAB");
    ASSERT_OK(old);
    EXPECT_EQ((*old)->read(1)->operator[](0).text(), "memo de la tabla vieja");
}

TEST(DropTable, RemovesMemoAndIndexButNotWhileInUse) {
    TempDir dir;
    auto t = Table::create(dir / "TMP.DBF", {{"m", 'M', 10}});
    ASSERT_OK(t);
    writeFile(dir / "tmp.cdx", "x");
    EXPECT_EQ(dropTable(dir / "TMP.DBF").code(), Code::Locked);
    // Destroys the Table held in the result, which releases the file; the same drop then succeeds.
    t->reset();
    ASSERT_OK(dropTable(dir / "tmp.DBF"));
    // An empty folder proves that the memo and the index went too, although tmp.cdx and the name
    // passed differ in case from the table's.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(dropTable(dir / "TMP.DBF").code(), Code::NotFound);
}

TEST(FindFile, MatchesNamesWithoutRegardToCase) {
    TempDir dir;
    writeFile(dir / "icfctra.fpt", "");
    writeFile(dir / "ICMAE.DBF", "");
    writeFile(dir / "Icdir.Tab", "");
    EXPECT_EQ(findFile(dir.path(), "ICFCTRA.FPT"), dir / "icfctra.fpt");
    // A name without an extension is looked up as a .DBF.
    EXPECT_EQ(findFile(dir.path(), "icmae"), dir / "ICMAE.DBF");
    EXPECT_EQ(findFile(dir.path(), "ICDIR.TAB"), dir / "Icdir.Tab");
    // Icdir.Tab exists, but a bare name doesn't match other extensions.
    EXPECT_EQ(findFile(dir.path(), "ICDIR"), std::nullopt);
    // A folder that doesn't exist gives no match instead of throwing.
    EXPECT_EQ(findFile(dir / "nada", "ICMAE"), std::nullopt);
}

TEST(OpenAnyExtension, ReadsAnEarlierVersionsTabTable) {
    TempDir dir;
    {
        auto t = Table::create(dir / "SALDOS.TAB", {{"matricula", 'C', 5}, {"saldo", 'N', 12, 2}},
                               Flavor::DBase3);
        ASSERT_OK(t);
        Record r = (*t)->blank();
        r[0] = "00042";
        r[1] = num("15000.00");
        ASSERT_OK((*t)->append(r));
    }
    auto t = Table::open(dir / "saldos.tab", {OpenMode::ReadOnly});
    ASSERT_OK(t);
    EXPECT_EQ((*t)->read(1)->operator[](1).number(), num("15000"));
}

}  // namespace
}  // namespace storage

namespace storage {
namespace {

// The states a rewrite can be interrupted in, built by hand: before its
// commit point (".new" files only) the old table stays; after it (the swap
// marker written) the next open finishes the renames.
TEST(InterruptedRewrite, NextOpenFinishesOrUndoesIt) {
    TempDir dir;
    // The Table is local to the lambda and closed on return, so its files are complete when they
    // are copied below.
    auto make = [&](const std::filesystem::path& p, const std::string& memo) {
        auto t = Table::create(p, {{"m", 'M', 10}});
        ASSERT_OK(t);
        Record r = (*t)->blank();
        r[0] = memo;
        ASSERT_OK((*t)->append(r));
    };
    std::filesystem::create_directory(dir / "new");
    make(dir / "T.DBF", "vieja");
    // Built in its own folder under the same name, so that its files can stand in for a rewrite's
    // output. The text differs in length from the old one, so a table paired with the wrong memo
    // file would show.
    make(dir / "new" / "T.DBF", "nueva, de otro largo");
    std::filesystem::copy_file(dir / "new" / "T.DBF", dir / "T.DBF.new");
    std::filesystem::copy_file(dir / "new" / "T.FPT", dir / "T.FPT.new");
    {
        auto t = Table::open(dir / "T.DBF");  // before the commit point
        ASSERT_OK(t);
        EXPECT_EQ((*t)->read(1)->operator[](0).text(), "vieja");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "T.DBF.new"));
    EXPECT_FALSE(std::filesystem::exists(dir / "T.FPT.new"));

    std::filesystem::copy_file(dir / "new" / "T.DBF", dir / "T.DBF.new");
    std::filesystem::copy_file(dir / "new" / "T.FPT", dir / "T.FPT.new");
    // One rename per line, source and target separated by a tab, with the memo before the table.
    writeFile(dir / "T.DBF.swap", "T.FPT.new\tT.FPT\nT.DBF.new\tT.DBF\n");
    // The marker still lists this rename, but its source is gone. The next open has to accept that
    // and carry on with T.DBF.
    std::filesystem::rename(dir / "T.FPT.new", dir / "T.FPT");  // killed between the renames
    {
        auto t = Table::open(dir / "T.DBF");
        ASSERT_OK(t);
        EXPECT_EQ((*t)->read(1)->operator[](0).text(), "nueva, de otro largo");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "T.DBF.swap"));
    EXPECT_FALSE(std::filesystem::exists(dir / "T.DBF.new"));
}

}  // namespace
}  // namespace storage
