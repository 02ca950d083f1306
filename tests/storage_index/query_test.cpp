// The query helpers: grouping, filters, distinct rows and ordering.
#include <gtest/gtest.h>

#include "storage/folder.h"
#include "storage/query.h"
#include "test_folder.h"

namespace {

using storage::Layout;
using storage::Record;
using storage::Table;
using storage_index_test::TempFolder;
namespace q = storage::query;

// Strips trailing blanks only, since a C field reads back padded to its width; an all-blank value
// becomes "".
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Each test gets a fresh folder with a six-row table. The rows are out of key order and repeat
// keys, so the expected strings pin down the order of results as well as their values.
class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto t = Table::create(
            dir / "ICTRAKEL.DBF",
            Layout{{"APU_DIR", 'C', 5, 0}, {"PRDOPAGO", 'N', 4, 0}, {"MONTO", 'N', 14, 2}});
        ASSERT_TRUE(t.isOk());
        table = std::move(*t);
        struct {
            const char* apu;
            int year;
            const char* monto;
        } rows[] = {{"00002", 2020, "100.50"}, {"00001", 2021, "-40"}, {"00002", 2021, "10"},
                    {"00001", 2021, "300"},    {"00003", 2019, "7"},   {"00002", 2020, "1"}};
        for (auto& r : rows) {
            Record rec = table->blank();
            rec[0] = expr::Value(r.apu);
            rec[1] = expr::Value(r.year);
            rec[2] = expr::Value(*expr::Decimal::parse(r.monto));
            ASSERT_TRUE(table->append(rec).isOk());
        }
        // Record numbers start at 1, so this is the 00003 row of 2019. No other row has that key,
        // so a 00003 in any result means a deleted row was read.
        ASSERT_TRUE(table->setDeleted(5, true).isOk());  // never counted
    }
    // Flattens a row set so that one comparison checks values, column order and row order. Each
    // value is followed by a space even when nothing is printed for it, and each row ends in '|'.
    static std::string text(const q::RowSet& rs) {
        std::string out;
        for (auto& r : rs.rows) {
            for (auto& v : r) {
                if (v.isText())
                    out += trimmed(v.text());
                else if (v.isNumber())
                    out += v.number().toString();
                out += ' ';
            }
            out += '|';
        }
        return out;
    }
    // Declared before the table so that it is destroyed after it: the table is closed while its
    // folder still exists.
    TempFolder dir;
    std::unique_ptr<Table> table;
};

// For 00002 the sum is 100.50 + 10 + 1 = 111.5 over 3 rows, and for 00001 it is -40 + 300 = 260
// over 2. Groups come out in key order although 00002 was appended first.
TEST_F(QueryTest, GroupByWithSumMaxAndCountOverTheVisibleRows) {
    std::vector<q::Aggregate> aggs = {{q::Agg::Sum, "monto", "total"},
                                      {q::Agg::Max, "prdopago", "ultimo"},
                                      {q::Agg::Count, "", "n"}};
    auto g = q::groupTable(*table, {"apu_dir"}, aggs);
    ASSERT_TRUE(g.isOk()) << g.status().message();
    EXPECT_EQ(text(*g), "00001 260 2021 2 |00002 111.5 2021 3 |");
    auto rows = q::select(*table, {"apu_dir", "prdopago", "monto"});
    ASSERT_TRUE(rows.isOk());
    auto g2 = q::groupBy(*rows, {"APU_DIR"}, aggs);
    ASSERT_TRUE(g2.isOk());
    EXPECT_EQ(text(*g2), text(*g));
}

// The table's own grouping (over the raw key bytes) against grouping the
// selected rows: many keys, so its hash table grows and collides; blank,
// accented and repeated keys; deleted rows; negative amounts; one and two keys.
TEST_F(QueryTest, GroupingTheTableMatchesGroupingItsSelectedRows) {
    auto t = Table::create(
        dir / "MOVS.DBF",
        Layout{{"APU_DIR", 'C', 6, 0}, {"PRDOPAGO", 'N', 4, 0}, {"MONTO", 'N', 14, 2}});
    ASSERT_TRUE(t.isOk());
    const char* fijas[] = {"", "ÑANDU", "ÁRBOL", "ZETA", "A", "a"};
    uint32_t x = 12345;
    // A fixed seed and arithmetic modulo 2^32 repeat the same sequence on each run. The low 8 bits
    // of the state are dropped and the next 16 returned, giving 0 to 65535.
    auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xFFFFu; };
    for (int i = 0; i < 3000; ++i) {
        Record rec = (*t)->blank();
        const uint32_t k = next();
        // The "K" keys come from values of k not divisible by 4. As 900 is a multiple of 4, k %
        // 900 is not divisible by 4 either, which leaves 675 possible keys, so many repeat.
        rec[0] =
            expr::Value(k % 4 == 0 ? std::string(fijas[k % 6]) : "K" + std::to_string(k % 900));
        rec[1] = expr::Value(2018 + static_cast<int>(next() % 4));
        // The whole part runs from -10000 to 9999. The fraction is not zero-padded, so 7 gives
        // ".7"; that does no harm, as both groupings read the same stored amounts.
        rec[2] = expr::Value(
            *expr::Decimal::parse(std::to_string(static_cast<int>(next() % 20000) - 10000) + "." +
                                  std::to_string(next() % 100)));
        ASSERT_TRUE((*t)->append(rec).isOk());
        // Here i serves as a 1-based record number, so it marks the row appended one pass earlier:
        // i = 3 deletes record 3, made when i was 2. In all 429 rows go and 2571 stay visible.
        if (i % 7 == 3) {
            ASSERT_TRUE((*t)->setDeleted(static_cast<uint32_t>(i), true).isOk());
        }
    }
    auto rows = q::select(**t, {"apu_dir", "prdopago", "monto"});
    ASSERT_TRUE(rows.isOk());
    const std::vector<q::Aggregate> aggs = {{q::Agg::Sum, "monto", "total"},
                                            {q::Agg::Count, "", "n"}};
    for (const std::vector<std::string>& keys :
         {std::vector<std::string>{"apu_dir"}, std::vector<std::string>{"apu_dir", "prdopago"}}) {
        auto directo = q::groupTable(**t, keys, aggs);
        ASSERT_TRUE(directo.isOk()) << directo.status().message();
        std::vector<std::string> mayus;
        for (const auto& k : keys) mayus.push_back(k == "apu_dir" ? "APU_DIR" : "PRDOPAGO");
        auto porFilas = q::groupBy(*rows, mayus, aggs);
        ASSERT_TRUE(porFilas.isOk());
        // Equality alone would also hold for two empty results; this makes sure there are enough
        // groups to exercise the hash table.
        EXPECT_GT(directo->rows.size(), 500u);
        EXPECT_EQ(text(*directo), text(*porFilas)) << keys.size() << " keys";
    }
}

TEST_F(QueryTest, FilterDistinctAndOrderBySeveralKeys) {
    auto rows = q::select(*table, {"apu_dir", "prdopago", "monto"});
    ASSERT_TRUE(rows.isOk());
    // The flag true means descending: years run 2021 then 2020, and within a year amounts rise, so
    // -40, 10, 300 come before 1, 100.5.
    ASSERT_TRUE(q::orderBy(*rows, {{"prdopago", true}, {"monto", false}}).isOk());
    EXPECT_EQ(text(*rows),
              "00001 2021 -40 |00002 2021 10 |00001 2021 300 |00002 2020 1 |00002 2020 100.5 |");
    // Keeps the first row of each key pair in the current order: the -40 and 300 rows share 00001
    // 2021 and collapse into one.
    auto d = q::distinct(*rows, {"apu_dir", "prdopago"});
    ASSERT_TRUE(d.isOk());
    EXPECT_EQ(text(*d), "00001 2021 |00002 2021 |00002 2020 |");
    // Columns are reached by their position in the select, so r[2] is monto; only 300 and 100.5
    // exceed 50.
    auto big = q::filter(
        *rows, [](const q::Row& r) { return r[2].number() > expr::Decimal::fromInt(50); });
    EXPECT_EQ(big.rows.size(), 2u);
    EXPECT_FALSE(q::orderBy(*rows, {{"nosuch"}}).isOk());
}

TEST_F(QueryTest, StoredConditionFiltersAndResultTableHoldsTheRows) {
    storage::Status err;
    // err is handed over here but checked after the select, once the condition has been run on the
    // rows. Of the three 2021 rows, the one with -40 fails the second half.
    auto where = q::whereCondition(*table, "prdopago = 2021 .and. monto > 0", &err);
    ASSERT_TRUE(where.isOk()) << where.status().message();
    auto rows = q::select(*table, {"apu_dir", "monto"}, *where);
    ASSERT_TRUE(rows.isOk());
    EXPECT_TRUE(err.isOk());
    EXPECT_EQ(text(*rows), "00002 10 |00001 300 |");
    EXPECT_FALSE(q::whereCondition(*table, "prdopago = ").isOk());

    auto out = dir / "RESULT.DBF";
    // Columns are matched by name, not position: the layout puts MONTO first although the rows
    // have it second. NOTA has no source column, and the write must still succeed.
    ASSERT_TRUE(
        q::writeTable(*rows, out,
                      Layout{{"MONTO", 'N', 10, 2}, {"APU_DIR", 'C', 5, 0}, {"NOTA", 'C', 3, 0}})
            .isOk());
    auto r = Table::open(out);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(*(*r)->count(), 2u);
    EXPECT_EQ(trimmed((*(*r)->read(2))[1].text()), "00001");
    EXPECT_EQ((*(*r)->read(2))[0].number(), expr::Decimal::fromInt(300));
}

}  // namespace
