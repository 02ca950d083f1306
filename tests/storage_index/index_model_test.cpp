// Random appends, updates, deletions, recalls, packs and seeks, checked after
// every step against a std::map model of every tag.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <variant>

#include "storage/table.h"
#include "storage/transaction.h"
#include "test_folder.h"

namespace {

using storage::FieldDef;
using storage::Layout;
using storage::Record;
using storage::Table;
using storage_index_test::TempFolder;

// Keeps a real table and a map of rows in step: each random change goes to both, and record
// numbers returned by append become the map's keys. From the map alone it works out the rows a
// scan or seek on a tag should give, and compares them with what the table returns. Seek probes
// draw from the same generator as the changes, so an extra draw anywhere alters all the later
// steps of that seed. The checks are void functions that stop at their first failure, so the main
// loop has to ask whether one failed.
struct Row {
    std::string code, name;
    expr::Decimal num;
    expr::Date dat;
    bool deleted = false;
};

// Exactly one of textKey and numKey is set for a tag. An empty textKey is how the rest of the code
// recognises a number tag, so a new entry must not fill both or neither.
struct TagModel {
    std::string name, expression;
    bool unique;
    std::function<std::string(const Row&)> textKey;   // text tags
    std::function<expr::Decimal(const Row&)> numKey;  // number tags
};

// Resize cuts as well as fills: "ana" at 10 gains seven blanks, while text longer than n would
// lose its end. Lengths are in bytes.
std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

// Only ASCII letters change, 'a' (97) becoming 'A' (65). The bytes of "Ñ" pass through as they
// are, which is enough here because the one name that has it already has it in upper case.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

const std::vector<TagModel>& tagModels() {
    // t_name and t_uname share one key and differ only in the unique flag, so the same rows
    // exercise both ways of listing duplicates. The key functions must give what the expression
    // gives over full-width columns, hence the padding to the widths in layout().
    static const std::vector<TagModel> tags = {
        {"t_name", "name", false, [](const Row& r) { return pad(r.name, 10); }, {}},
        {"t_uname", "name", true, [](const Row& r) { return pad(r.name, 10); }, {}},
        {"t_combo",
         "code + name",
         false,
         [](const Row& r) { return pad(r.code, 3) + pad(r.name, 10); },
         {}},
        {"t_upper", "upper(name)", false, [](const Row& r) { return upper(pad(r.name, 10)); }, {}},
        {"t_date", "dat", false, [](const Row& r) { return r.dat.dtos(); }, {}},
        {"t_num", "num", false, {}, [](const Row& r) { return r.num; }},
    };
    return tags;
}

class Model {
public:
    std::map<uint32_t, Row> rows;

    // The expected tag: the std::map of (key, recno) for the rows a scan sees.
    std::vector<uint32_t> expected(const TagModel& tag, bool includeDeleted) const {
        // Pairing the key with the record number puts equal keys in record order: if rows 5 and 2
        // both hold "ana", 2 comes first. Only the map's keys matter; the bool is a filler.
        std::map<std::pair<std::string, uint32_t>, bool> textTag;
        std::map<std::pair<expr::Decimal, uint32_t>, bool> numTag;
        for (auto& [recno, r] : rows) {
            // Hidden rows are dropped before duplicates are, so deleting the first row of a unique
            // key brings out the next one. With rows 1 and 3 equal and 1 deleted, the list has 3,
            // or 1 when deleted rows are included.
            if (r.deleted && !includeDeleted) continue;
            if (tag.textKey)
                textTag[{tag.textKey(r), recno}] = true;
            else
                numTag[{tag.numKey(r), recno}] = true;
        }
        std::vector<uint32_t> out;
        if (tag.textKey) {
            // Points at the key of the last row kept, null until there is one. Map keys do not
            // move while the loop runs, so no copy is needed.
            const std::string* last = nullptr;
            for (auto& [k, v] : textTag) {
                if (tag.unique && last && *last == k.first) continue;
                last = &k.first;
                out.push_back(k.second);
            }
        } else {
            const expr::Decimal* last = nullptr;
            for (auto& [k, v] : numTag) {
                if (tag.unique && last && *last == k.first) continue;
                last = &k.first;
                out.push_back(k.second);
            }
        }
        return out;
    }
};

// The column order is what toRecord() relies on for its indexes, and the widths 3 and 10 are the
// ones the model pads to.
Layout layout() {
    return {{"CODE", 'C', 3, 0},
            {"NAME", 'C', 10, 0},
            {
                "NUM",
                'N',
                9,
                2,
            },
            {"DAT", 'D', 8, 0}};
}

// The deleted flag is not carried over; a caller changing an existing row has to set it on the
// record itself.
Record toRecord(Table& t, const Row& r) {
    Record rec = t.blank();
    rec[0] = expr::Value(r.code);
    rec[1] = expr::Value(r.name);
    rec[2] = expr::Value(r.num);
    rec[3] = expr::Value(r.dat);
    return rec;
}

Row randomRow(std::mt19937& rng) {
    // So few names and codes make duplicate keys common, which the unique tag and the ordering of
    // ties need. The empty strings give wholly blank keys.
    static const char* names[] = {"ana", "Ana",   "bruno",     "carla", "",
                                  "zoe", "diego", "ana maria", "Ñandu", "eva"};
    static const char* codes[] = {"A", "B", "AB", ""};
    Row r;
    r.name = names[rng() % 10];
    r.code = codes[rng() % 4];
    // Quarters from -250.00 to 250.00, so two decimals hold each value exactly: a draw of 1 gives
    // -999 / 4 = -249.75. The cast to a signed type comes before the subtraction, which would
    // otherwise wrap round for draws under 1000.
    r.num = expr::Decimal::fromInt(int64_t(rng() % 2001) - 1000) / expr::Decimal::fromInt(4);
    // About one date in five is blank. The others stop at day 28, which every month has, so the
    // result of fromYmd can be dereferenced.
    r.dat = rng() % 5 == 0 ? expr::Date{}
                           : *expr::Date::fromYmd(2000 + int(rng() % 30), 1 + int(rng() % 12),
                                                  1 + int(rng() % 28));
    return r;
}

void checkAll(Table& t, const Model& m, const std::string& where) {
    for (auto& tag : tagModels()) {
        for (bool del : {false, true}) {
            auto got = t.ordered(tag.name, true, del);
            ASSERT_TRUE(got.isOk()) << got.status().message();
            auto want = m.expected(tag, del);
            ASSERT_EQ(*got, want) << where << " tag " << tag.name << " includeDeleted " << del;
        }
        auto back = t.ordered(tag.name, false, false);
        ASSERT_TRUE(back.isOk());
        auto want = m.expected(tag, false);
        // A backward scan must be the exact mirror, ties included: equal keys come in falling
        // record order, and a unique tag still shows the lowest record of each key.
        std::reverse(want.begin(), want.end());
        ASSERT_EQ(*back, want) << where << " backward " << tag.name;
    }
}

void checkSeeks(Table& t, const Model& m, std::mt19937& rng) {
    // The probe is a new row, not one taken from the table, so a seek may rightly find nothing and
    // both lists are then empty.
    Row probe = randomRow(rng);
    for (auto& tag : tagModels()) {
        auto all = m.expected(tag, false);
        std::vector<uint32_t> want, wantPrefix;
        std::string prefix;
        if (tag.textKey) {
            std::string k = tag.textKey(probe);
            prefix = k.substr(0, 2);
            // The list already has the unique rule applied, so a unique tag yields at most one
            // match here.
            for (uint32_t r : all) {
                if (tag.textKey(m.rows.at(r)) == k) want.push_back(r);
                if (tag.textKey(m.rows.at(r)).rfind(prefix, 0) == 0) wantPrefix.push_back(r);
            }
        } else {
            for (uint32_t r : all)
                if (tag.numKey(m.rows.at(r)) == probe.num) want.push_back(r);
        }
        // The key must look like the expression's result. For t_combo the code is padded, since
        // "A" and "ana" are stored as "A  ana" and not "Aana"; for t_upper the name is raised
        // first. Trailing blanks are left off to check that an exact seek supplies them.
        expr::Value key;
        if (tag.name == "t_num")
            key = expr::Value(probe.num);
        else if (tag.name == "t_date")
            key = expr::Value(probe.dat);
        else if (tag.name == "t_upper")
            key = expr::Value(upper(probe.name));
        else if (tag.name == "t_combo")
            key = expr::Value(pad(probe.code, 3) + probe.name);
        else
            key = expr::Value(probe.name);
        auto got = t.seek(tag.name, key);
        ASSERT_TRUE(got.isOk()) << got.status().message();
        ASSERT_EQ(*got, want) << "seek on " << tag.name;
        if (tag.textKey && tag.name != "t_date" && tag.name != "t_upper") {
            // For t_combo the prefix comes from the padded key, so code "A" gives "A" and a blank.
            // An empty name gives an empty prefix, which every row of the tag matches.
            std::string p = tag.name == "t_combo" ? prefix : probe.name.substr(0, 2);
            auto gp = t.seek(tag.name, expr::Value(p), true);
            ASSERT_TRUE(gp.isOk());
            std::vector<uint32_t> wp;
            std::string bytesPrefix = p;  // the test names are ASCII except one
            for (uint32_t r : all) {
                std::string k = tag.textKey(m.rows.at(r));
                // Searching backwards from position 0 can only match at the start, so this tests
                // for a prefix.
                if (k.rfind(bytesPrefix, 0) == 0) wp.push_back(r);
            }
            // The cut at two bytes leaves just the UTF-8 form of "Ñ" for "Ñandu". For that prefix
            // only the success of the seek is checked, not its rows.
            if (p.find('\xC3') == std::string::npos) {
                ASSERT_EQ(*gp, wp) << "prefix seek on " << tag.name << " '" << p << "'";
            }
        }
    }
}

TEST(IndexModel, RandomOperationsMatchTheModelOfEveryTag) {
    TempFolder dir;
    auto path = dir / "MODEL.DBF";
    {
        auto created = Table::create(path, layout());
        ASSERT_TRUE(created.isOk()) << created.status().message();
    }
    for (uint32_t seed : {1u, 2u, 3u}) {
        // Both files go, so no tags from the previous seed meet the new table. Removing a file
        // that is not there, as with the index on the first seed, is no error.
        std::filesystem::remove(path);
        std::filesystem::remove(dir / "MODEL.CDX");
        ASSERT_TRUE(Table::create(path, layout()).isOk());
        std::mt19937 rng(seed);
        Model m;
        auto opened = Table::open(path, {storage::OpenMode::Exclusive});
        ASSERT_TRUE(opened.isOk());
        std::unique_ptr<Table> t = std::move(*opened);
        // Rows before the tags exist, then the tags built over them.
        for (int i = 0; i < 50; ++i) {
            Row r = randomRow(rng);
            auto n = t->append(toRecord(*t, r));
            ASSERT_TRUE(n.isOk());
            m.rows[*n] = r;
        }
        for (auto& tag : tagModels()) {
            auto s = t->addTag({tag.name, tag.expression, tag.unique});
            ASSERT_TRUE(s.isOk()) << tag.name << ": " << s.message();
        }
        checkAll(*t, m, "after build");
        // The last seed runs its steps inside transactions of 40 steps each,
        // committed, where index changes wait in memory until they are used.
        bool useTxn = seed == 3;
        // Begun at the top of a step when none is open. A pack or a reopening ends it early and
        // the next step begins another, so 40 steps is the most one can span.
        std::optional<storage::Transaction> txn;
        for (int step = 0; step < 1500; ++step) {
            if (useTxn && !txn) {
                auto b = storage::Transaction::begin(dir.path());
                ASSERT_TRUE(b.isOk());
                txn.emplace(std::move(*b));
            }
            int op = int(rng() % 100);
            // Shares per hundred: 45 appends, 25 updates, 15 deletions or recalls, 2 packs, 2
            // reopenings, 11 seeks. An empty model forces an append, which also keeps the
            // remainders by m.rows.size() below from dividing by zero.
            if (op < 45 || m.rows.empty()) {
                Row r = randomRow(rng);
                auto n = t->append(toRecord(*t, r));
                ASSERT_TRUE(n.isOk()) << n.status().message();
                m.rows[*n] = r;
            } else if (op < 70) {
                auto it = std::next(m.rows.begin(), long(rng() % m.rows.size()));
                Row r = randomRow(rng);
                // A random row starts undeleted, so the flag is carried to both the model and the
                // record; otherwise an update would recall a deleted row.
                r.deleted = it->second.deleted;
                Record rec = toRecord(*t, r);
                rec.deleted = r.deleted;
                ASSERT_TRUE(t->update(it->first, rec).isOk());
                it->second = r;
            } else if (op < 85) {
                auto it = std::next(m.rows.begin(), long(rng() % m.rows.size()));
                bool del = !it->second.deleted;
                ASSERT_TRUE(t->setDeleted(it->first, del).isOk());
                it->second.deleted = del;
            } else if (op < 87) {
                if (txn) {
                    // A pack swaps files, outside any transaction.
                    ASSERT_TRUE(txn->commit().isOk());
                    txn.reset();
                }
                ASSERT_TRUE(t->pack().isOk());
                // The model renumbers as the pack should: survivors keep their order and count
                // from 1, so with row 2 of three deleted, row 3 becomes 2.
                std::map<uint32_t, Row> packed;
                uint32_t n = 0;
                for (auto& [recno, r] : m.rows)
                    if (!r.deleted) packed[++n] = r;
                m.rows = packed;
            } else if (op < 89) {
                // Closed and opened again: the tags come back from the file.
                if (txn) {
                    ASSERT_TRUE(txn->commit().isOk());
                    txn.reset();
                }
                // The old table is let go first, because the new open asks for exclusive use of
                // the same file.
                t.reset();
                auto again = Table::open(path, {storage::OpenMode::Exclusive});
                ASSERT_TRUE(again.isOk());
                t = std::move(*again);
                ASSERT_TRUE(t->openIndex().isOk());
                ASSERT_EQ(t->tags().size(), tagModels().size());
            } else {
                checkSeeks(*t, m, rng);
            }
            // This comes before the commit below, so scans also run against changes still pending
            // in an open transaction.
            if (step % 50 == 0) checkAll(*t, m, "step " + std::to_string(step));
            if (txn && step % 40 == 39) {
                ASSERT_TRUE(txn->commit().isOk());
                txn.reset();
            }
            if (HasFatalFailure()) return;
        }
        // 1500 is not a multiple of 40, so the steps from 1480 on can leave a transaction open.
        if (txn) {
            ASSERT_TRUE(txn->commit().isOk());
        }
        checkAll(*t, m, "end");
        // Guards against a run that passes because hardly any rows were left to compare. The first
        // tag is not unique, so it counts each undeleted row.
        ASSERT_GT(m.expected(tagModels()[0], false).size(), 100u);
    }
}

}  // namespace
