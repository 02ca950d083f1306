// Buffered editing with conflict detection, and the query helpers.
#include <gtest/gtest.h>

#include "storage/buffer.h"
#include "storage/folder.h"
#include "storage/query.h"
#include "test_folder.h"

namespace {

using storage::EditBuffer;
using storage::Layout;
using storage::Record;
using storage::Table;
using storage_index_test::TempFolder;
namespace q = storage::query;

// Character fields come back padded with spaces to their width; stripping the end lets tests
// compare with short literals.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Two separate handles on one table play two workstations: edits are buffered over mine, while
// theirs makes competing changes and reads back what was really stored.
class BufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto t = Table::create(path, Layout{{"MATRICULA", 'C', 5, 0}, {"NOMBRE_EST", 'C', 20, 0}});
        ASSERT_TRUE(t.isOk());
        for (const char* m : {"00001", "00002", "00003"}) {
            Record r = (*t)->blank();
            r[0] = expr::Value(m);
            r[1] = expr::Value(std::string("EST ") + m);
            ASSERT_TRUE((*t)->append(r).isOk());
        }
        // The tag has to exist before the two handles are opened, since each opens the index right
        // away.
        ASSERT_TRUE((*t)->addTag({"icmaex2", "nombre_est", false}).isOk());
        mine = open();
        theirs = open();
    }
    std::unique_ptr<Table> open() {
        auto t = Table::open(path);
        EXPECT_TRUE(t.isOk());
        EXPECT_TRUE((*t)->openIndex().isOk());
        return std::move(*t);
    }
    std::string name(Table& t, uint32_t recno) { return trimmed((*t.read(recno))[1].text()); }
    // Writes straight to the table without a buffer; this is how the tests make a change behind
    // the back of an EditBuffer.
    void rename(Table& t, uint32_t recno, const std::string& n) {
        Record r = *t.read(recno);
        r[1] = expr::Value(n);
        ASSERT_TRUE(t.update(recno, r).isOk());
    }

    TempFolder dir;
    // Initialized from dir, so it must stay declared after it. The handles come last and are
    // therefore destroyed first, before the folder.
    std::filesystem::path path = dir / "ICMAE.DBF";
    std::unique_ptr<Table> mine, theirs;
};

TEST_F(BufferTest, SavesEveryChangedRecordAndTheAdditions) {
    EditBuffer b(*mine);
    // The first argument is the record number, counted from 1, and the second the field's
    // position, counted from 0: here NOMBRE_EST of record 1.
    ASSERT_TRUE(b.setField(1, 1, expr::Value("UNO")).isOk());
    ASSERT_TRUE(b.setField(3, 1, expr::Value("TRES")).isOk());
    Record n = mine->blank();
    n[0] = expr::Value("00004");
    b.add(n);
    int asked = 0;
    // The comma expression counts the call and then answers true. No one else changed the table,
    // so the count must stay 0.
    auto res = b.save([&](auto&) { return ++asked, true; });
    EXPECT_EQ(res.outcome, EditBuffer::Outcome::Saved) << res.message;
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(res.appended, std::vector<uint32_t>{4});
    EXPECT_FALSE(b.hasChanges());
    EXPECT_EQ(name(*theirs, 1), "UNO");
    EXPECT_EQ(name(*theirs, 3), "TRES");
    // Read through the other handle, so the save must have updated the index as well as the rows.
    EXPECT_EQ(*theirs->seek("icmaex2", expr::Value("TRES")), std::vector<uint32_t>{3});
}

TEST_F(BufferTest, AChangeByAnotherWorkstationAsksOnceAndTheAnswerDecides) {
    // The second pass starts from what the first left, THEIRS A and THEIRS C. The names differ
    // between passes so that each rename is a real change to the stored row.
    for (bool overwrite : {false, true}) {
        EditBuffer b(*mine);
        ASSERT_TRUE(b.setField(1, 1, expr::Value("MINE 1")).isOk());
        ASSERT_TRUE(b.setField(2, 1, expr::Value("MINE 2")).isOk());
        // Comes after setField, so the stored rows no longer match what the buffer started from,
        // and before save, which has to notice it.
        rename(*theirs, 1, overwrite ? "THEIRS B" : "THEIRS A");
        rename(*theirs, 2, overwrite ? "THEIRS D" : "THEIRS C");
        std::vector<EditBuffer::Conflict> seen;
        int asked = 0;
        auto res = b.save([&](const std::vector<EditBuffer::Conflict>& c) {
            ++asked;
            seen = c;
            return overwrite;
        });
        // Both conflicting records arrive in one call, and a single answer holds for the two.
        EXPECT_EQ(asked, 1);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(trimmed(seen[0].stored[1].text()), overwrite ? "THEIRS B" : "THEIRS A");
        if (overwrite) {
            EXPECT_EQ(res.outcome, EditBuffer::Outcome::Saved);
            EXPECT_EQ(name(*theirs, 1), "MINE 1");
            EXPECT_EQ(name(*theirs, 2), "MINE 2");
        } else {
            EXPECT_EQ(res.outcome, EditBuffer::Outcome::Declined);
            EXPECT_EQ(res.message, "");
            EXPECT_EQ(name(*theirs, 1), "THEIRS A");  // nothing of this workstation written
            EXPECT_EQ(name(*theirs, 2), "THEIRS C");
        }
        // The buffer is empty after either answer: declining drops the edits instead of keeping
        // them for another try.
        EXPECT_FALSE(b.hasChanges());
    }
}

TEST_F(BufferTest, ALockedRecordFailsTheWholeSave) {
    EditBuffer b(*mine);
    ASSERT_TRUE(b.setField(1, 1, expr::Value("MINE 1")).isOk());
    ASSERT_TRUE(b.setField(2, 1, expr::Value("MINE 2")).isOk());
    // Only record 2 is held, but the save needs both records. Record 1 must stay unwritten even
    // though it was free.
    ASSERT_TRUE(theirs->lockRecord(2).isOk());
    auto res = b.save([](auto&) { return true; });
    EXPECT_EQ(res.outcome, EditBuffer::Outcome::Failed);
    EXPECT_EQ(res.message, "Record in use by another user");
    EXPECT_EQ(name(*theirs, 1), "EST 00001");
    // The locks this save took are released.
    theirs->unlockAll();
    EXPECT_TRUE(theirs->lockRecord(1).isOk());
}

// An edit of a record changed meanwhile raises a question, but a deletion goes through whatever
// the row now holds.
TEST_F(BufferTest, ADeletionIsWrittenWithoutComparing) {
    EditBuffer b(*mine);
    ASSERT_TRUE(b.remove(2).isOk());
    rename(*theirs, 2, "CHANGED");
    int asked = 0;
    // Answers false, so a question asked by mistake would also show up as a declined save.
    auto res = b.save([&](auto&) { return ++asked, false; });
    EXPECT_EQ(res.outcome, EditBuffer::Outcome::Saved);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(theirs->read(2)->deleted);
    // The tag was updated by the rename, yet a seek must not return the row once it is deleted.
    EXPECT_TRUE(theirs->seek("icmaex2", expr::Value("CHANGED"))->empty());
}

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
        // Record 5 is the only row of 00003, so a query that counted deleted rows would show an
        // extra group or line.
        ASSERT_TRUE(table->setDeleted(5, true).isOk());  // never counted
    }
    // Flattens a row set into one string: a space follows each value and a bar ends each row. Text
    // loses its padding and 100.50 prints as 100.5. A value that is neither text nor number leaves
    // just its space.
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
    TempFolder dir;
    std::unique_ptr<Table> table;
};

TEST_F(QueryTest, GroupByWithSumMaxAndCountOverTheVisibleRows) {
    // The count names no field, as it counts rows and not values.
    std::vector<q::Aggregate> aggs = {{q::Agg::Sum, "monto", "total"},
                                      {q::Agg::Max, "prdopago", "ultimo"},
                                      {q::Agg::Count, "", "n"}};
    auto g = q::groupTable(*table, {"apu_dir"}, aggs);
    ASSERT_TRUE(g.isOk()) << g.status().message();
    // For 00001, -40 + 300 = 260 over 2 rows; for 00002, 100.50 + 10 + 1 = 111.5 over 3. The
    // groups come in key order, although the first row stored is a 00002.
    EXPECT_EQ(text(*g), "00001 260 2021 2 |00002 111.5 2021 3 |");
    auto rows = q::select(*table, {"apu_dir", "prdopago", "monto"});
    ASSERT_TRUE(rows.isOk());
    // Grouping rows already selected must agree with grouping the table directly, here with the
    // key written in another case.
    auto g2 = q::groupBy(*rows, {"APU_DIR"}, aggs);
    ASSERT_TRUE(g2.isOk());
    EXPECT_EQ(text(*g2), text(*g));
}

TEST_F(QueryTest, FilterDistinctAndOrderBySeveralKeys) {
    auto rows = q::select(*table, {"apu_dir", "prdopago", "monto"});
    ASSERT_TRUE(rows.isOk());
    // The flag means descending: latest year first, then amounts rising within a year, so -40, 10,
    // 300 for 2021.
    ASSERT_TRUE(q::orderBy(*rows, {{"prdopago", true}, {"monto", false}}).isOk());
    EXPECT_EQ(text(*rows),
              "00001 2021 -40 |00002 2021 10 |00001 2021 300 |00002 2020 1 |00002 2020 100.5 |");
    // Keeps the first row of each pair in the order given: five sorted rows hold 00001 2021 and
    // 00002 2020 twice, which leaves three.
    auto d = q::distinct(*rows, {"apu_dir", "prdopago"});
    ASSERT_TRUE(d.isOk());
    EXPECT_EQ(text(*d), "00001 2021 |00002 2021 |00002 2020 |");
    // The position follows the select list, so r[2] is monto; only 300 and 100.5 exceed 50.
    auto big = q::filter(
        *rows, [](const q::Row& r) { return r[2].number() > expr::Decimal::fromInt(50); });
    EXPECT_EQ(big.rows.size(), 2u);
    EXPECT_FALSE(q::orderBy(*rows, {{"nosuch"}}).isOk());
}

TEST_F(QueryTest, StoredConditionFiltersAndResultTableHoldsTheRows) {
    storage::Status err;
    // Of the three rows of 2021 the one with -40 fails the second part. The condition uses
    // prdopago, which the select below doesn't return, so it is evaluated on the table's row and
    // not on the result's.
    auto where = q::whereCondition(*table, "prdopago = 2021 .and. monto > 0", &err);
    ASSERT_TRUE(where.isOk()) << where.status().message();
    auto rows = q::select(*table, {"apu_dir", "monto"}, *where);
    ASSERT_TRUE(rows.isOk());
    // Checked only after the select, once the condition has been run against the rows.
    EXPECT_TRUE(err.isOk());
    EXPECT_EQ(text(*rows), "00002 10 |00001 300 |");
    EXPECT_FALSE(q::whereCondition(*table, "prdopago = ").isOk());

    auto out = dir / "RESULT.DBF";
    // Columns are matched by name, not position: MONTO comes first here but second in the rows.
    // NOTA has no source column and is still accepted.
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
