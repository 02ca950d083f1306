// The reorganization (KEL52, crea_fic) and the reindexing (KEL53) on real
// data folders provisioned from the built templates.
#include <gtest/gtest.h>

#include <fstream>

#include "core/maintenance.h"
#include "core/startup.h"
#include "core/text.h"
#include "core_fixture.h"

namespace fs = std::filesystem;
using core_test::CoreEnv;
using core_test::fieldNames;
using core_test::Provisioned;

namespace {

// Rewrites a table with its first `keep` fields only, keeping its rows.
void truncateFields(const fs::path& table, size_t keep) {
    // Layout and rows are both read into memory before the table is dropped, because the new,
    // narrower table is written from them.
    auto layout = storage::readLayout(table);
    // ASSERT macros return from the function, which is why this helper is void. They leave only
    // the helper, not the test that called it.
    ASSERT_TRUE(layout);
    auto rows = test_support::readRows(table);
    ASSERT_TRUE(storage::dropTable(table));
    // keep must not exceed the number of fields, or the range runs past the end of the layout.
    storage::Layout l(layout->begin(), layout->begin() + static_cast<long>(keep));
    std::vector<std::vector<expr::Value>> values;
    for (const auto& r : rows) {
        std::vector<expr::Value> v;
        // Each row is cut to the same fields as the layout, so values and columns still match by
        // position.
        for (size_t i = 0; i < keep; ++i) v.push_back(r[i]);
        values.push_back(v);
    }
    ASSERT_TRUE(test_support::writeTable(table, l, values));
}

// Counts the rows present in the file, those marked as deleted included. The tests use this to
// tell whether a table was compacted: a marked row counts until the reindexing removes it. A
// failed count gives 0.
uint32_t physicalRows(const fs::path& table) {
    auto t = storage::Table::open(table, {storage::OpenMode::ReadOnly});
    EXPECT_TRUE(t);
    auto n = (*t)->count();
    return n ? *n : 0;
}

// Read as binary, so two snapshots compare byte by byte.
std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Appends one row through a shared opening and returns the first failure. Fields not named in
// values stay blank, so an empty list appends a blank row.
storage::Status appendRow(const fs::path& table,
                          const std::vector<std::pair<const char*, expr::Value>>& values) {
    auto t = storage::Table::open(table, {storage::OpenMode::Shared});
    if (!t) return t.status();
    // The index is opened before the append so that its tags take in the new row.
    STORAGE_TRY((*t)->openIndex());
    storage::Record r = (*t)->blank();
    // The position comes from the field name, so the name must be a field of the table.
    for (const auto& [name, v] : values) r[static_cast<size_t>((*t)->fieldIndex(name))] = v;
    auto a = (*t)->append(r);
    return a.status();
}

}  // namespace

TEST(Reorganizar, AnsweringNoLeavesTheFolderUntouched) {
    CoreEnv env;
    env.dialogs.expectAsk("Desea Reorganizar los archivos?", false);
    core::KEL52(env.ctx, true);
    // This folder was never provisioned, so any table created in spite of the answer would show.
    EXPECT_TRUE(fs::is_empty(env.data()));
    EXPECT_EQ(env.dialogs.log().size(), 1u);
}

TEST(Reorganizar, AddsExactlyTheMissingTemplateFieldsKeepingRows) {
    Provisioned env;
    const auto mae = env.table("ICMAE");
    const auto full = fieldNames(mae);
    // Makes sure that something is left after two fields are cut off below.
    ASSERT_GT(full.size(), 2u);
    ASSERT_TRUE(appendRow(mae, {{"matricula", "00001"}, {"nombre_est", "TIENDA UNO"}}));
    // With n fields, the table keeps the first n - 2, and KEL52 has to add the last two again from
    // the template.
    truncateFields(mae, full.size() - 2);
    env.dialogs.expectAsk("Desea Reorganizar los archivos?", true);
    core::KEL52(env.ctx, true);
    EXPECT_EQ(fieldNames(mae), full);
    auto layout = storage::readLayout(mae);
    auto tmpl = storage::readLayout(env.tmpl("ICMAE"));
    // Compares the whole definitions with the template, not just the names checked above.
    EXPECT_EQ(*layout, *tmpl);
    auto rows = test_support::readRows(mae);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(core::text::trimRight(rows[0][0].text()), "00001");
    EXPECT_EQ(core::text::trimRight(rows[0][2].text()), "TIENDA UNO");
    EXPECT_EQ(env.dialogs.messageTexts(), std::vector<std::string>{"Proceso finalizado"});
    EXPECT_EQ(env.dialogs.messages()[0].icon, core::Icon::None);
}

TEST(Reorganizar, UsersTablesAreCreatedButNeverExtended) {
    Provisioned env;
    const auto pass = env.table("ICPASSWO");
    const auto full = fieldNames(pass);
    // One field short on purpose: another table would get it back, this one must stay at
    // full.size() - 1.
    truncateFields(pass, full.size() - 1);
    ASSERT_TRUE(storage::dropTable(env.table("ICUSUARI")));
    // With false KEL52 asks nothing but still does the work, whereas KEL53 with false does
    // nothing.
    core::KEL52(env.ctx, false);
    EXPECT_EQ(fieldNames(pass).size(), full.size() - 1);
    EXPECT_TRUE(core::findTable(env.data(), "ICUSUARI"));
}

TEST(Reorganizar, TwiceChangesNothingButTheSuiteFiles) {
    Provisioned env;
    // The first run brings the folder to its settled state; only then is the snapshot taken.
    core::KEL52(env.ctx, false);
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(env.data()))
        before[e.path().filename().string()] = fileText(e.path());
    // The second run must put this file back, so the altered text may not appear in the later
    // snapshot.
    std::ofstream(*core::findInFolder(env.data(), "QXAUTO.PAN")) << "cambiado";
    core::KEL52(env.ctx, false);
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(env.data()))
        after[e.path().filename().string()] = fileText(e.path());
    // The maps are keyed by file name, so a file that was added or lost fails the test just as
    // changed bytes do.
    EXPECT_EQ(after, before);
}

TEST(Reorganizar, StagedHandOverRowsSurvive) {
    Provisioned env;
    const auto tracon = env.table("ICTRACON");
    // A blank row is enough, since only its survival is checked.
    ASSERT_TRUE(appendRow(tracon, {}));
    const auto layout = fieldNames(tracon);
    core::KEL52(env.ctx, false);
    EXPECT_EQ(test_support::readRows(tracon).size(), 1u);
    EXPECT_EQ(fieldNames(tracon), layout);
}

// crea_fic compares by number of fields, not by name. A template of three and a table of one gain
// the second and third. With two and two nothing is added, though OTRO stands where the template
// has VALOR, and a table longer than its template keeps its extra fields.
TEST(CreaFic, AddsFieldsByPositionWithTheirWidthAndDecimals) {
    struct Case {
        const char* name;
        storage::Layout templ;
        storage::Layout table;
        storage::Layout want;
    };
    const storage::FieldDef a{"CODIGO", 'C', 5, 0}, b{"VALOR", 'N', 17, 2}, c{"FACTOR", 'F', 12, 4},
        d{"FECHA", 'D', 8, 0}, e{"NOTA", 'M', 10, 0}, other{"OTRO", 'C', 3, 0},
        more{"MAS", 'L', 1, 0};
    Case cases[] = {
        {"numeric and floating fields", {a, b, c}, {a}, {a, b, c}},
        {"date and memo fields", {a, d, e}, {a}, {a, d, e}},
        {"as many fields, other names", {a, b}, {a, other}, {a, other}},
        {"more fields than the template", {a}, {a, other, more}, {a, other, more}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        test_support::TempDir dir;
        ASSERT_TRUE(test_support::writeTable(dir / "T.ORG", cs.templ, {}));
        // One value is given even where the table has more fields; it lands in CODIGO, and the end
        // of the test looks for it there.
        ASSERT_TRUE(test_support::writeTable(dir / "T.DBF", cs.table, {{expr::Value("X1")}}));
        core::Workspace ws;
        ASSERT_TRUE(core::crea_fic(ws, dir / "T.ORG", dir / "T.DBF"));
        auto got = storage::readLayout(dir / "T.DBF");
        ASSERT_TRUE(got);
        ASSERT_EQ(got->size(), cs.want.size());
        for (size_t i = 0; i < got->size(); ++i) {
            EXPECT_EQ((*got)[i].name, cs.want[i].name);
            EXPECT_EQ((*got)[i].type, cs.want[i].type);
            // The width of a memo field is left out of the comparison; its name, type and decimals
            // are still checked.
            if (cs.want[i].type != 'M') {
                EXPECT_EQ((*got)[i].width, cs.want[i].width) << cs.want[i].name;
            }
            EXPECT_EQ((*got)[i].decimals, cs.want[i].decimals) << cs.want[i].name;
        }
        auto rows = test_support::readRows(dir / "T.DBF");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(core::text::trimRight(rows[0][0].text()), "X1");
    }
}

// A missing table becomes a full copy: the template's row comes along, not just its structure.
TEST(CreaFic, CopiesTheTemplateWhenTheTableIsMissing) {
    test_support::TempDir dir;
    ASSERT_TRUE(
        test_support::writeTable(dir / "T.ORG", {{"CODIGO", 'C', 5, 0}}, {{expr::Value("FILA")}}));
    core::Workspace ws;
    ASSERT_TRUE(core::crea_fic(ws, dir / "T.ORG", dir / "T.DBF"));
    EXPECT_EQ(test_support::readRows(dir / "T.DBF").size(), 1u);
}

TEST(Reindexar, AnsweringNoDoesNothing) {
    Provisioned env;
    const auto mae = env.table("ICMAE");
    ASSERT_TRUE(appendRow(mae, {{"matricula", "00001"}}));
    {
        auto t = storage::Table::open(mae, {storage::OpenMode::Shared});
        ASSERT_TRUE((*t)->openIndex());
        // Leaves a marked row in the file. Compacting would drop the count to 0, so the 1 expected
        // below shows that nothing ran.
        ASSERT_TRUE((*t)->setDeleted(1, true));
    }
    env.dialogs.expectAsk("Desea Reindexar los archivos", false);
    core::KEL53(env.ctx, true);
    EXPECT_EQ(physicalRows(mae), 1u);
    // The single entry is the question; after a no there is no closing message.
    EXPECT_EQ(env.dialogs.log().size(), 1u);
}

TEST(Reindexar, UnaskedDoesNothingAtAll) {
    Provisioned env;
    const auto mae = env.table("ICMAE");
    ASSERT_TRUE(appendRow(mae, {{"matricula", "00001"}}));
    {
        auto t = storage::Table::open(mae, {storage::OpenMode::Shared});
        ASSERT_TRUE((*t)->setDeleted(1, true));
    }
    // Unasked, the reindexing is skipped altogether: the marked row stays and the log is empty.
    core::KEL53(env.ctx, false);
    EXPECT_EQ(physicalRows(mae), 1u);
    EXPECT_TRUE(env.dialogs.log().empty());
}

TEST(Reindexar, CompactsAndRebuildsTheTags) {
    Provisioned env;
    const auto mae = env.table("ICMAE");
    ASSERT_TRUE(appendRow(mae, {{"matricula", "00003"}, {"nombre_est", "BETA"}}));
    ASSERT_TRUE(appendRow(mae, {{"matricula", "00001"}, {"nombre_est", "ALFA"}}));
    ASSERT_TRUE(appendRow(mae, {{"matricula", "00002"}, {"nombre_est", "ALFA"}}));
    {
        auto t = storage::Table::open(mae, {storage::OpenMode::Shared});
        ASSERT_TRUE((*t)->openIndex());
        // Row 1 is 00003, the first one appended, so the two ALFA rows remain.
        ASSERT_TRUE((*t)->setDeleted(1, true));  // deleted from the register
    }
    // ICTRAKEL without its index file gets all four tags.
    if (auto cdx = core::findInFolder(env.data(), "ICTRAKEL.CDX")) fs::remove(*cdx);
    // Gives the rebuilt index of this table a key that can be looked up at the end.
    ASSERT_TRUE(appendRow(env.table("ICCONCEP"), {{"codcon", "RORAZ"}}));
    env.dialogs.expectAsk("Desea Reindexar los archivos", true);
    core::KEL53(env.ctx, true);

    // Three rows were appended and one marked, so a compacted file holds two.
    EXPECT_EQ(physicalRows(mae), 2u);
    auto t = storage::Table::open(mae, {storage::OpenMode::ReadOnly});
    ASSERT_TRUE((*t)->openIndex());
    auto byName = (*t)->ordered("icmaex2");
    ASSERT_TRUE(byName);
    ASSERT_EQ(byName->size(), 2u);  // both ALFA rows
    std::vector<std::string> codes;
    // The tag gives record numbers, and each is read back for its first field, the code.
    for (uint32_t r : *byName) codes.push_back((*t)->read(r)->operator[](0).text());
    EXPECT_EQ(codes, (std::vector<std::string>{"00001", "00002"}));
    auto kel = storage::Table::open(env.table("ICTRAKEL"), {storage::OpenMode::ReadOnly});
    ASSERT_TRUE((*kel)->openIndex());
    EXPECT_EQ((*kel)->tags().size(), 4u);
    auto con = storage::Table::open(env.table("ICCONCEP"), {storage::OpenMode::ReadOnly});
    ASSERT_TRUE((*con)->openIndex());
    // Looks the row up through the tag itself, so the tag must exist and hold the key.
    auto seek = (*con)->seek("icconcepx1", expr::Value("RORAZ"));
    ASSERT_TRUE(seek);
    EXPECT_EQ(seek->size(), 1u);

    ASSERT_EQ(env.dialogs.messages().size(), 1u);
    EXPECT_EQ(env.dialogs.messages()[0].text, "Proceso Finalizado");
    EXPECT_EQ(env.dialogs.messages()[0].title, "Rerirezar O Zedadeze");
    EXPECT_EQ(env.dialogs.messages()[0].icon, core::Icon::None);
}

TEST(Reindexar, ATableInUseElsewhereIsReportedAndTheRestDone) {
    Provisioned env;
    // A shared opening is already enough to keep the reindexing out of this table, and it lasts as
    // long as held does.
    auto held = storage::Table::open(env.table("ICLIQBAS"), {storage::OpenMode::Shared});
    ASSERT_TRUE(held);
    env.dialogs.expectAsk("Desea Reindexar los archivos", true);
    core::KEL53(env.ctx, true);
    auto msgs = env.dialogs.messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].icon, core::Icon::Stop);
    // Only the table name is looked for here, not the wording of the sentence.
    EXPECT_NE(msgs[0].text.find("ICLIQBAS"), std::string::npos);
    // The closing message still comes after the stop, as the second and last one.
    EXPECT_EQ(msgs[1].text, "Proceso Finalizado");
}
