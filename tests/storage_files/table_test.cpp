// Records, field codecs, scans and flavors of the table files.
#include <gtest/gtest.h>

#include <fstream>

#include "storage/table.h"
#include "test_util.h"

namespace storage {
namespace {

using testing::num;
using testing::TempDir;
using testing::ymd;

Layout sampleLayout() {
    return {{"codigo", 'C', 5, 0}, {"nombre", 'C', 30, 0}, {"monto", 'N', 12, 2},
            {"fecha", 'D', 8, 0},  {"activo", 'L', 1, 0},  {"tasa", 'F', 8, 5},
            {"notas", 'M', 10, 0}};
}

Record sampleRow(Table& t, const std::string& code, const char* amount, bool active,
                 const std::string& notes) {
    Record r = t.blank();
    r[0] = code;
    r[1] = "Peña Ñandú año";
    r[2] = num(amount);
    r[3] = ymd(2024, 2, 29);
    r[4] = active;
    r[5] = num("0.12345");
    r[6] = notes;
    return r;
}

std::string pad(std::string s, size_t w) {
    // Width in characters of the UTF-8 text.
    size_t chars = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++chars;
    s.append(w > chars ? w - chars : 0, ' ');
    return s;
}

class FlavorTest : public ::testing::TestWithParam<Flavor> {};

TEST_P(FlavorTest, AppendReadUpdateDeleteRecall) {
    TempDir dir;
    auto made = Table::create(dir / "ICPRUEBA.DBF", sampleLayout(), GetParam());
    ASSERT_OK(made);
    Table& t = **made;
    EXPECT_EQ(t.flavor(), GetParam());
    EXPECT_EQ(t.fieldIndex("MONTO"), 2);
    EXPECT_EQ(t.fieldIndex("Nombre"), 1);
    EXPECT_EQ(t.fieldIndex("nada"), -1);
    for (int i = 1; i <= 5; ++i) {
        auto n = t.append(sampleRow(t, "0000" + std::to_string(i), "-1234.5", i % 2,
                                    i == 3 ? "" : "nota " + std::to_string(i) + " con tilde: ó"));
        ASSERT_OK(n);
        EXPECT_EQ(*n, uint32_t(i));
    }
    ASSERT_OK(t.count());
    EXPECT_EQ(*t.count(), 5u);
    auto r = t.read(2);
    ASSERT_OK(r);
    EXPECT_EQ((*r)[0].text(), "00002");
    EXPECT_EQ((*r)[1].text(), pad("Peña Ñandú año", 30));
    EXPECT_EQ((*r)[2].number(), num("-1234.50"));
    EXPECT_EQ((*r)[3].date(), ymd(2024, 2, 29));
    EXPECT_FALSE((*r)[4].logical());
    EXPECT_EQ((*r)[5].number(), num("0.12345"));
    EXPECT_EQ((*r)[6].text(), "nota 2 con tilde: ó");
    EXPECT_EQ(t.read(3)->operator[](6).text(), "");

    Record changed = *r;
    changed[6] = std::string("otra nota, más larga que la primera");
    changed[2] = num("99.999");  // rounded half away from zero to the field's decimals
    ASSERT_OK(t.update(2, changed));
    r = t.read(2);
    EXPECT_EQ((*r)[6].text(), "otra nota, más larga que la primera");
    EXPECT_EQ((*r)[2].number(), num("100.00"));

    ASSERT_OK(t.setDeleted(2, true));
    ASSERT_OK(t.setDeleted(4, true));
    EXPECT_TRUE(t.read(2)->deleted);
    ASSERT_OK(t.update(
        4, sampleRow(t, "00004", "4", true, "reescrita")));  // deleted = false in the Record
    EXPECT_TRUE(t.read(4)->deleted) << "update keeps the row's deletion mark";
    auto recnos = [&](bool includeDeleted) {
        std::vector<uint32_t> seen;
        Cursor c = t.scan(includeDeleted);
        for (; c.valid(); (void)c.next()) seen.push_back(c.recno());
        EXPECT_OK(c.status());
        return seen;
    };
    EXPECT_EQ(recnos(false), (std::vector<uint32_t>{1, 3, 5}));
    EXPECT_EQ(recnos(true).size(), 5u);
    ASSERT_OK(t.setDeleted(2, false));
    EXPECT_FALSE(t.read(2)->deleted);

    // Reopened, everything reads the same.
    made->reset();
    auto again = Table::open(dir / "icprueba.dbf");
    ASSERT_OK(again);
    EXPECT_EQ((*again)->flavor(), GetParam());
    EXPECT_EQ((*again)->fields(), readLayout(dir / "ICPRUEBA.DBF").value());
    EXPECT_EQ((*again)->read(2)->operator[](6).text(), "otra nota, más larga que la primera");
    EXPECT_EQ((*again)->read(4)->deleted, true);
    EXPECT_EQ((*again)->read(6).status().code(), Code::NotFound);
    EXPECT_EQ((*again)->read(0).status().code(), Code::NotFound);
}

TEST_P(FlavorTest, PackRemovesDeletedRowsAndOrphanMemos) {
    TempDir dir;
    {
        auto t = Table::create(dir / "T.DBF", sampleLayout(), GetParam());
        ASSERT_OK(t);
        for (int i = 1; i <= 20; ++i)
            ASSERT_OK((*t)->append(sampleRow(**t, std::to_string(i), "1", true,
                                             std::string(300, char('a' + i % 26)))));
        for (int i = 1; i <= 20; i += 2) ASSERT_OK((*t)->setDeleted(uint32_t(i), true));
        Record r = *(*t)->read(2);
        r[6] = std::string("cambiada");
        ASSERT_OK((*t)->update(2, r));                  // leaves an orphan block
        EXPECT_EQ((*t)->pack().code(), Code::Invalid);  // shared use
    }
    auto memoName = GetParam() == Flavor::DBase3 ? "T.DBT" : "T.FPT";
    auto before = std::filesystem::file_size(dir / memoName);
    auto t = Table::open(dir / "T.DBF", {OpenMode::Exclusive});
    ASSERT_OK(t);
    ASSERT_OK((*t)->pack());
    EXPECT_EQ(*(*t)->count(), 10u);
    EXPECT_LT(std::filesystem::file_size(dir / memoName), before);
    EXPECT_EQ((*t)->read(1)->operator[](0).text(), "2    ");
    EXPECT_EQ((*t)->read(1)->operator[](6).text(), "cambiada");
    EXPECT_EQ((*t)->read(10)->operator[](6).text(), std::string(300, char('a' + 20 % 26)));
    ASSERT_OK((*t)->append(sampleRow(**t, "X", "2", false, "tras pack")));
    EXPECT_EQ((*t)->read(11)->operator[](6).text(), "tras pack");
    ASSERT_OK((*t)->zap());
    EXPECT_EQ(*(*t)->count(), 0u);
    EXPECT_FALSE((*t)->scan(true).valid());
    ASSERT_OK((*t)->append(sampleRow(**t, "Y", "3", false, "tras zap")));
    EXPECT_EQ((*t)->read(1)->operator[](6).text(), "tras zap");
}

// A scan copies of each row only the bytes of the fields asked for so far:
// fields asked for later in the scan, further into the row, stored bytes
// held while other fields are decoded and whole rows asked for midway all
// read what the table holds, over several blocks, deleted rows skipped.
TEST(Scan, ReadsTheFieldsAskedForAsTheScanGoes) {
    TempDir dir;
    auto t = Table::create(dir / "S.DBF", {{"codigo", 'C', 5, 0},
                                           {"monto", 'N', 12, 2},
                                           {"detalle", 'C', 200, 0},
                                           {"fin", 'C', 3, 0}});
    ASSERT_OK(t);
    constexpr uint32_t kRows = 3000;
    for (uint32_t i = 1; i <= kRows; ++i) {
        Record r = (*t)->blank();
        r[0] = std::to_string(10000 + i);
        r[1] = num((std::to_string(i) + ".25").c_str());
        r[2] = std::string(i % 200, 'x');
        r[3] = std::to_string(100 + i % 900);
        ASSERT_OK((*t)->append(r));
    }
    for (uint32_t i = 7; i <= kRows; i += 7) ASSERT_OK((*t)->setDeleted(i, true));
    uint32_t seen = 0;
    Cursor c = (*t)->scan();
    for (; c.valid(); (void)c.next()) {
        const uint32_t n = c.recno();
        ASSERT_NE(n % 7, 0u);
        ++seen;
        const Record want = *(*t)->read(n);
        std::string_view code = c.raw(0);
        EXPECT_EQ(code, want[0].text());
        if (n > 1000) {
            EXPECT_EQ(c.get(1), want[1]) << n;
        }
        if (n > 2000) {
            EXPECT_EQ(c.get(3), want[3]) << n;
            EXPECT_EQ(code, want[0].text()) << "held while the row's last field was read";
        }
        if (n > 2500) {
            EXPECT_EQ(c.rawRecord(), *(*t)->readRaw(n)) << n;
        }
    }
    ASSERT_OK(c.status());
    EXPECT_EQ(seen, kRows - kRows / 7);
}

// A Record read from a table decodes its values as they are asked for. What
// it hands out stays put while other fields are decoded, a value written
// through it is the one stored, copies carry what it holds, and it keeps its
// memo texts once the table and its files are gone.
TEST(ReadRecord, HandsOutStableValuesAndOutlivesItsTable) {
    TempDir dir;
    auto made = Table::create(dir / "ICPRUEBA.DBF", sampleLayout(), Flavor::FoxPro2);
    ASSERT_OK(made);
    Table& t = **made;
    ASSERT_OK(t.append(sampleRow(t, "00001", "10.50", true, "primera nota: ñ")));
    ASSERT_OK(t.append(sampleRow(t, "00002", "20.75", false, "segunda nota")));
    auto before = t.read(2);
    ASSERT_OK(before);

    // References taken first stay valid and unchanged while every other
    // field is decoded; a write through one is kept.
    auto r = t.read(1);
    ASSERT_OK(r);
    const Record& view = *r;
    const expr::Value& name = view[1];
    expr::Value& amount = (*r)[2];
    amount = num("7.25");
    for (size_t i = 0; i < view.size(); ++i) (void)view[i];
    EXPECT_EQ(&name, &view[1]);
    EXPECT_EQ(name.text(), pad("Peña Ñandú año", 30));
    EXPECT_EQ(&amount, &(*r)[2]);
    EXPECT_EQ(view[2].number(), num("7.25"));
    ASSERT_OK(t.update(1, *r));
    EXPECT_EQ(t.read(1)->operator[](2).number(), num("7.25"));

    // A row changed in one field, the others never asked for: update and
    // append store them as they were.
    auto second = t.read(2);
    ASSERT_OK(second);
    (*second)[0] = std::string("00009");
    ASSERT_OK(t.update(2, *second));
    auto appended = t.append(*second);
    ASSERT_OK(appended);
    for (uint32_t n : {2u, *appended}) {
        auto back = t.read(n);
        ASSERT_OK(back);
        ASSERT_EQ(back->size(), before->size());
        EXPECT_EQ((*back)[0].text(), "00009");
        for (size_t i = 1; i < back->size(); ++i) EXPECT_EQ((*back)[i], (*before)[i]) << n << i;
    }

    // Copies carry the values written and decoded so far, and are their own.
    Record copy = *r;
    EXPECT_EQ(copy[2].number(), num("7.25"));
    copy[0] = std::string("COPIA");
    EXPECT_EQ((*r)[0].text(), "00001");
    Record assigned;
    assigned = copy;
    Record moved = std::move(copy);
    for (const Record* c : {&assigned, &moved}) {
        EXPECT_EQ((*c)[0].text(), "COPIA");
        EXPECT_EQ((*c)[2].number(), num("7.25"));
        EXPECT_EQ((*c)[6].text(), "primera nota: ñ");
    }

    // Deleted, closed, files removed: the Records still read whole.
    ASSERT_OK(t.setDeleted(2, true));
    auto gone = t.read(2);
    ASSERT_OK(gone);
    EXPECT_TRUE(gone->deleted);
    Record untouched = *gone;
    made->reset();
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        std::filesystem::remove(entry.path());
    EXPECT_EQ(untouched[6].text(), "segunda nota");
    EXPECT_EQ(untouched[3].date(), ymd(2024, 2, 29));
    EXPECT_EQ((*gone)[1].text(), pad("Peña Ñandú año", 30));
    EXPECT_TRUE(untouched.deleted);
    EXPECT_EQ(untouched.size(), 7u);
}

INSTANTIATE_TEST_SUITE_P(AllFlavors, FlavorTest,
                         ::testing::Values(Flavor::DBase3, Flavor::FoxPro2, Flavor::VisualFoxPro));

}  // namespace
}  // namespace storage
