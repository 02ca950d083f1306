// Random appends, updates, deletes, recalls, packs and reopenings checked
// against a plain in-memory model of the rows.
#include <gtest/gtest.h>

#include <random>

#include "storage/table.h"
#include "test_util.h"

namespace storage {
namespace {

using testing::TempDir;

// What one record should hold. The name is kept uncut, and padded() turns it into the stored form
// when comparing.
struct Row {
    std::string name, notes;
    int64_t n = 0;
    bool deleted = false;
};

class ModelTest : public ::testing::TestWithParam<Flavor> {};

TEST_P(ModelTest, TableMatchesTheModel) {
    TempDir dir;
    auto path = dir / "MODELO.DBF";
    // The table returned here is a temporary and closes at once, so the test works on one opened
    // from disk.
    ASSERT_OK(
        Table::create(path, {{"nombre", 'C', 12}, {"n", 'N', 9}, {"notas", 'M', 10}}, GetParam()));
    // Entry i stands for record i + 1. Deleted rows stay in it until a pack, as they do in the
    // file.
    std::vector<Row> model;
    // The fixed seed repeats the same steps on every run, with another sequence for each flavor.
    std::mt19937 rng(4242 + int(GetParam()));
    const std::string alphabet = "abcñáé€ XYZ\n|";
    // The length is 0 to max characters, not bytes, and an empty text is possible.
    auto text = [&](size_t max) {
        std::string s;
        size_t n = rng() % (max + 1);
        for (size_t i = 0; i < n; ++i) {
            // Whole UTF-8 characters of the alphabet.
            static const char* chars[] = {"a", "b", "c", "ñ", "á", "é", "€", " ", "X", "\n", "|"};
            s += chars[rng() % 11];
        }
        return s;
    };
    auto padded = [](std::string s, size_t w) {
        // Cut to w characters and pad, as the table stores it.
        std::string out;
        size_t chars = 0;
        for (size_t i = 0; i < s.size() && chars < w;) {
            // The first byte gives the length: below 0x80 one byte, below 0xE0 two, otherwise
            // three. That is enough because the alphabet has no four-byte characters. "ñ€" padded
            // to 12 becomes 5 bytes and 10 spaces.
            size_t len = (uint8_t(s[i]) < 0x80) ? 1 : (uint8_t(s[i]) < 0xE0 ? 2 : 3);
            out += s.substr(i, len);
            i += len;
            ++chars;
        }
        out.append(w - chars, ' ');
        return out;
    };
    // The count must include deleted rows while the scan must leave them out. An ASSERT in here
    // leaves only the lambda, so the main loop has to look for the failure itself.
    auto verify = [&](Table& t, const char* when) {
        ASSERT_EQ(*t.count(), model.size()) << when;
        size_t visible = 0;
        for (const Row& r : model) visible += !r.deleted;
        size_t seen = 0;
        Cursor c = t.scan();
        for (; c.valid(); (void)c.next()) {
            const Row& m = model[c.recno() - 1];
            ASSERT_FALSE(m.deleted) << when;
            ASSERT_EQ(c.get(0).text(), padded(m.name, 12)) << when << " row " << c.recno();
            ASSERT_EQ(c.get(1).number(), expr::Decimal::fromInt(m.n)) << when;
            // Memos are compared exactly, with no cutting or padding.
            ASSERT_EQ(c.get(2).text(), m.notes) << when << " row " << c.recno();
            ++seen;
        }
        ASSERT_OK(c.status());
        // Catches a scan that ends early or skips a live row, which the checks inside the loop
        // cannot see.
        ASSERT_EQ(seen, visible) << when;
    };
    auto t = Table::open(path);
    ASSERT_OK(t);
    for (int step = 0; step < 1500; ++step) {
        int op = int(rng() % 100);
        // Of 100 steps about 40 append, 30 update, 20 delete or recall, 5 pack and 5 reopen. An
        // empty model forces an append, so the modulo by its size below never divides by zero.
        if (op < 40 || model.empty()) {
            // Names of up to 16 characters overrun the field of 12 on purpose of the cut. Braces
            // evaluate their items from left to right, so the random numbers are drawn in a fixed
            // order.
            Row r{text(16), text(rng() % 8 == 0 ? 700 : 40), int64_t(rng() % 1000000) - 500000,
                  false};
            Record rec = (*t)->blank();
            rec[0] = r.name;
            rec[1] = r.n;
            rec[2] = r.notes;
            auto n = (*t)->append(rec);
            ASSERT_OK(n);
            ASSERT_EQ(*n, model.size() + 1);
            model.push_back(r);
        } else if (op < 70) {
            uint32_t recno = uint32_t(rng() % model.size()) + 1;
            Row& m = model[recno - 1];
            // The record is read, not made blank, so a deleted row is written back with its mark.
            // The model likewise leaves deleted alone.
            auto rec = (*t)->read(recno);
            ASSERT_OK(rec);
            if (rng() % 2) m.notes = text(rng() % 4 == 0 ? 300 : 30);
            if (rng() % 2) m.name = text(14);
            m.n = int64_t(rng() % 1000);
            (*rec)[0] = m.name;
            (*rec)[1] = m.n;
            (*rec)[2] = m.notes;
            ASSERT_OK((*t)->update(recno, *rec));
        } else if (op < 90) {
            uint32_t recno = uint32_t(rng() % model.size()) + 1;
            // Two draws in three delete and one recalls, whatever state the row is in, so repeated
            // deletes and recalls of live rows occur too.
            bool del = rng() % 3 != 0;
            ASSERT_OK((*t)->setDeleted(recno, del));
            model[recno - 1].deleted = del;
        } else if (op < 95) {
            t->reset();
            auto ex = Table::open(path, {OpenMode::Exclusive});
            ASSERT_OK(ex);
            ASSERT_OK((*ex)->pack());
            // A pack keeps the order and closes the gaps: with record 2 of 3 deleted, the old
            // record 3 becomes 2.
            std::vector<Row> kept;
            for (Row& r : model)
                if (!r.deleted) kept.push_back(r);
            model = kept;
            verify(**ex, "after pack");
            // The exclusive open has to end before the shared one, which would otherwise be
            // refused.
            ex->reset();
            t = Table::open(path);
            ASSERT_OK(t);
        } else {
            t->reset();
            t = Table::open(path);
            ASSERT_OK(t);
            verify(**t, "after reopen");
        }
        // Stops after the first failed verify(), before later steps build on a table that no
        // longer matches.
        if (HasFatalFailure()) return;
    }
    verify(**t, "at the end");
}

INSTANTIATE_TEST_SUITE_P(AllFlavors, ModelTest,
                         ::testing::Values(Flavor::DBase3, Flavor::FoxPro2, Flavor::VisualFoxPro));

}  // namespace
}  // namespace storage
