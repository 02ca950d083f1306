/*
 * Turns table records into row sets in memory and works on those: it picks rows by scan or by
 * record number, compiles textual conditions into row tests, removes duplicates, groups, sorts,
 * and writes a row set out as a new table. The query functions resolve field and column names to
 * positions before they touch a row, so an unknown name fails early. compare() supplies the order
 * of values for duplicates, grouping and sorting, so a change there reaches these together.
 * Failures come back as Status or Result, but a condition that cannot be evaluated rejects the row
 * and leaves its message where the caller of whereCondition asked for it.
 */
#include "storage/query.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "expr/expr.h"
#include "file_io.h"
#include "index_key.h"
#include "table_impl.h"

namespace storage::query {

namespace {

// The rank is the enumerator's number, so reordering expr::Type changes how values of different
// types sort against each other.
int typeRank(const expr::Value& v) {
    return int(v.type());
}

// Positions come back in the order of the names, repeats included, so entry k of the result
// belongs to name k. The first unknown name fails the whole call.
Result<std::vector<int>> fieldsOf(Table& t, const std::vector<std::string>& names) {
    std::vector<int> idx;
    for (auto& n : names) {
        int i = t.fieldIndex(n);
        if (i < 0) return Status::invalid("no field " + n + " in " + t.path().filename().string());
        idx.push_back(i);
    }
    return idx;
}

// The counterpart of fieldsOf for a row set in memory. It keeps the same order and the same
// all-or-nothing rule.
Result<std::vector<int>> columnsOf(const RowSet& rs, const std::vector<std::string>& names) {
    std::vector<int> idx;
    for (auto& n : names) {
        int i = rs.column(n);
        if (i < 0) return Status::invalid("no column " + n);
        idx.push_back(i);
    }
    return idx;
}

// Compares column by column and lets the first difference decide; rows equal in these columns
// count as the same key. The column list is held by reference, so it must outlive any container
// that uses this order.
struct RowLess {
    const std::vector<int>& cols;
    bool operator()(const Row& a, const Row& b) const {
        for (int c : cols) {
            int r = compare(a[c], b[c]);
            if (r) return r < 0;
        }
        return false;
    }
};

// The running state of one aggregate in one group. Until `seen` is set, `value` holds nothing that
// may be read.
struct Accum {
    expr::Value value;
    bool seen = false;
    int64_t count = 0;
};

// A sum starts from decimal zero at its first value and passes over values that are not numbers,
// so 2, a text and 3 give 5. When an addition overflows, the caller gets an error and the total
// before it stays in place.
Status accumulate(Accum& acc, Agg kind, const expr::Value& v) {
    ++acc.count;
    switch (kind) {
        case Agg::Count:
            return {};
        case Agg::Sum:
            if (!acc.seen) acc.value = expr::Value(expr::Decimal{});
            if (v.isNumber()) {
                auto sum = expr::Decimal::add(acc.value.number(), v.number());
                if (!sum) return Status::invalid("a sum overflows");
                acc.value = expr::Value(*sum);
            }
            break;
        case Agg::Max:
            // The strict comparison keeps the first of several equal values. Values of different
            // types are ranked by type, as in compare().
            if (!acc.seen || compare(v, acc.value) > 0) acc.value = v;
            break;
        case Agg::Min:
            if (!acc.seen || compare(v, acc.value) < 0) acc.value = v;
            break;
    }
    acc.seen = true;
    return {};
}

// Builds the number as text and lets Decimal::parse decide whether it fits; an empty result means
// it does not. With scale 2, 1234 units become 12.34 and -5 units become -0.05.
std::optional<expr::Decimal> unitsToDecimal(__int128 units, int scale) {
    // Digits are written from the end of a buffer: at most 39 digits, a
    // point, the zeros before it and the sign.
    char buf[64];
    char* end = buf + sizeof buf;
    char* p = end;
    const bool neg = units < 0;
    unsigned __int128 u = neg ? (unsigned __int128)(-units) : (unsigned __int128)units;
    int written = 0;
    // The body runs at least once so that zero still gets a digit.
    do {
        *--p = char('0' + int(u % 10));
        u /= 10;
        if (++written == scale && scale > 0) *--p = '.';
    } while (u);
    // Reached when there are no digits left of the point. For 5 units at scale 2 this adds a zero,
    // the point and a leading zero, giving 0.05. For 12 units the point is already written, so
    // only the leading zero is added, giving 0.12.
    if (scale > 0 && written <= scale) {
        while (written < scale) {
            *--p = '0';
            if (++written == scale) *--p = '.';
        }
        *--p = '0';
    }
    if (neg) *--p = '-';
    return expr::Decimal::parse(std::string_view(p, size_t(end - p)));
}

// Without a value seen, a sum, minimum or maximum is decimal zero, not an empty value.
expr::Value result(const Accum& acc, Agg kind) {
    if (kind == Agg::Count) return expr::Value(acc.count);
    if (!acc.seen) return expr::Value(expr::Decimal{});
    return acc.value;
}

}  // namespace

// The first match wins, so a later column with an equal name cannot be reached by name. The result
// is -1 when nothing matches.
int RowSet::column(std::string_view name) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (detail::sameName(columns[i], name)) return int(i);
    return -1;
}

// Orders by type first and by value within a type, so values of different types are never equal.
// Sorted containers here depend on this being one consistent order. False sorts before true.
int compare(const expr::Value& a, const expr::Value& b) {
    if (a.type() != b.type()) return typeRank(a) < typeRank(b) ? -1 : 1;
    switch (a.type()) {
        case expr::Type::Number: {
            auto c = a.number() <=> b.number();
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        case expr::Type::Text: {
            const std::string& x = a.text();
            const std::string& y = b.text();
            // Text is ordered by its Windows-1252 bytes. ASCII characters have the same bytes
            // there, so pure ASCII text skips the conversion; one other character in either text
            // makes both go through it.
            bool ascii = std::all_of(x.begin(), x.end(), [](char c) { return c >= 0; }) &&
                         std::all_of(y.begin(), y.end(), [](char c) { return c >= 0; });
            int r = ascii ? x.compare(y) : index::toCp1252(x).compare(index::toCp1252(y));
            return r < 0 ? -1 : r > 0 ? 1 : 0;
        }
        case expr::Type::Date:
            return a.date() < b.date() ? -1 : b.date() < a.date() ? 1 : 0;
        case expr::Type::DateTime:
            return a.dateTime() < b.dateTime() ? -1 : b.dateTime() < a.dateTime() ? 1 : 0;
        case expr::Type::Logical:
            return int(a.logical()) - int(b.logical());
    }
    return 0;
}

// Scans the table and tests each row on the cursor before its requested fields are fetched. An
// empty `where` accepts each row the scan yields, and the result keeps the scan's order.
Result<RowSet> select(Table& t, const std::vector<std::string>& fields, const Where& where) {
    auto idx = fieldsOf(t, fields);
    if (!idx) return idx.status();
    RowSet rs;
    rs.columns = fields;
    Cursor c = t.scan(false);
    for (; c.valid(); (void)c.next()) {
        if (where && !where(c)) continue;
        Row r;
        r.reserve(idx->size());
        for (int i : *idx) r.push_back(c.get(i));
        rs.rows.push_back(std::move(r));
    }
    // The loop discards what next() returns, so this check is what tells a scan cut short by an
    // error from one that reached the end.
    STORAGE_TRY(c.status());
    return rs;
}

// Rows come back in the order of `recnos`, a repeated number giving a repeated row, and deleted
// rows are left out. The result can therefore be shorter than the list and does not line up with
// it by position. One failed read fails the call.
Result<RowSet> selectRows(Table& t, const std::vector<uint32_t>& recnos,
                          const std::vector<std::string>& fields,
                          const std::function<bool(const Record&)>& where) {
    auto idx = fieldsOf(t, fields);
    if (!idx) return idx.status();
    RowSet rs;
    rs.columns = fields;
    rs.rows.reserve(recnos.size());
    if (recnos.empty()) return rs;  // a seek that found nothing reads nothing
    // The test takes a whole decoded Record, so this path reads rows one at a time and cannot use
    // the batches below.
    if (where) {
        for (uint32_t n : recnos) {
            auto rec = t.read(n);
            if (!rec) return rec.status();
            if (rec->deleted || !where(*rec)) continue;
            Row r;
            r.reserve(idx->size());
            for (int i : *idx) r.push_back((*rec)[i]);
            rs.rows.push_back(std::move(r));
        }
        return rs;
    }
    // The count once for the whole call, the rows copied in batches, and
    // only the fields asked for decoded.
    auto count = t.impl().readCount();
    if (!count) return count.status();
    const size_t len = t.impl().recordLen;
    constexpr size_t kBatch = 256;
    std::string rows;
    for (size_t from = 0; from < recnos.size(); from += kBatch) {
        // The last batch takes what is left: 600 numbers are read as 256, 256 and 88.
        size_t n = std::min(kBatch, recnos.size() - from);
        STORAGE_TRY(t.impl().readRows(recnos.data() + from, n, *count, rows));
        for (size_t k = 0; k < n; ++k) {
            // Rows lie end to end in the batch's order, each recordLen bytes long, and a row's
            // first byte is its deletion mark.
            std::string_view row(rows.data() + k * len, len);
            if (!row.empty() && row[0] == '*') continue;
            Row r;
            r.reserve(idx->size());
            for (int i : *idx) {
                auto v = t.impl().decode(size_t(i), row);
                if (!v) return v.status();
                r.push_back(std::move(*v));
            }
            rs.rows.push_back(std::move(r));
        }
    }
    return rs;
}

namespace {
// The current row's fields by name for a stored condition: each field is
// decoded when the condition first names it, once per row.
class CursorScope : public expr::Scope {
public:
    using Names = std::map<std::string, int, std::less<>>;
    CursorScope(const Cursor& c, const Names& names) : m_c(c), m_names(names) {}
    // Returns null for a name the table does not have. Names must arrive folded, since the map's
    // keys were made with foldName. A returned pointer is good for as long as the scope lives.
    const expr::Value* lookup(std::string_view folded) const override {
        auto it = m_names.find(folded);
        if (it == m_names.end()) return nullptr;
        const int field = it->second;
        for (size_t i = 0; i < m_used; ++i)
            if (m_fields[i] == field) return &m_values[i];
        if (m_used < kInline) {
            // Held in place (no allocation): the pointers handed out stay valid.
            m_fields[m_used] = field;
            m_values[m_used] = m_c.get(field);
            return &m_values[m_used++];
        }
        // Fields beyond the first eight go here. A null slot means not decoded yet, and holding
        // the value by pointer gives it a fixed address.
        auto& slot = m_more[field];
        if (!slot) slot = std::make_unique<expr::Value>(m_c.get(field));
        return slot.get();
    }

private:
    static constexpr size_t kInline = 8;  // most conditions name fewer fields
    // Both are borrowed and must outlive the scope. Cached values are keyed by field alone, so one
    // scope must not be used for two rows.
    const Cursor& m_c;
    const Names& m_names;
    mutable std::array<int, kInline> m_fields{};
    mutable std::array<expr::Value, kInline> m_values;
    // Entries below this index are filled in both arrays; the rest are not to be read.
    mutable size_t m_used = 0;
    mutable std::map<int, std::unique_ptr<expr::Value>> m_more;
};
}  // namespace

// Compiles once and returns a test that shares ownership of the program and the name map, so
// copies of it stay usable after this call. `firstError` is only borrowed: it may be null, but
// otherwise must live as long as the test and start out ok to receive a message.
Result<Where> whereCondition(Table& t, std::string_view condition, Status* firstError) {
    auto prog = expr::Program::compile(condition);
    if (!prog)
        return Status::invalid("condition \"" + std::string(condition) +
                               "\": " + prog.error().message);
    auto names = std::make_shared<CursorScope::Names>();
    // Positions are fixed here, so the test suits cursors over this table's layout. If two names
    // fold alike, the later field wins.
    for (size_t i = 0; i < t.fields().size(); ++i)
        (*names)[expr::foldName(t.fields()[i].name)] = int(i);
    auto program = std::make_shared<expr::Program>(*prog);
    std::string text(condition);
    return Where([program, names, firstError, text](const Cursor& c) {
        // A new scope for each row, so that no value cached from the previous row is seen.
        CursorScope scope(c, *names);
        auto v = program->eval(scope);
        if (v && v->isLogical()) return v->logical();
        // An evaluation error and a result that is not logical both reject the row. The isOk test
        // keeps the first message from being overwritten by later rows.
        if (firstError && firstError->isOk())
            *firstError = Status::invalid(
                "condition \"" + text + "\", row " + std::to_string(c.recno()) + ": " +
                (v ? std::string("not a logical value") : v.error().message));
        return false;
    });
}

RowSet filter(const RowSet& in, const std::function<bool(const Row&)>& keep) {
    RowSet out;
    out.columns = in.columns;
    for (auto& r : in.rows)
        if (keep(r)) out.rows.push_back(r);
    return out;
}

// Keeps the first row of each distinct key, in input order, reduced to the named columns. With no
// columns named, a non-empty input gives one empty row.
Result<RowSet> distinct(const RowSet& in, const std::vector<std::string>& columns) {
    auto idx = columnsOf(in, columns);
    if (!idx) return idx.status();
    // The set compares reduced rows, whose columns are numbered from 0 again. Columns 4 and 1 of
    // the input give idx {4, 1} but all {0, 1}.
    std::vector<int> all(idx->size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
    RowLess less{all};
    std::set<Row, RowLess> seen(less);
    RowSet out;
    out.columns = columns;
    for (auto& r : in.rows) {
        Row k;
        for (int c : *idx) k.push_back(r[c]);
        if (seen.insert(k).second) out.rows.push_back(std::move(k));
    }
    return out;
}

// The result is sorted by key because the groups live in an ordered map. With no keys, all rows
// fall into one group; an empty input gives no groups, even then.
Result<RowSet> groupBy(const RowSet& in, const std::vector<std::string>& keys,
                       const std::vector<Aggregate>& aggs) {
    auto kidx = columnsOf(in, keys);
    if (!kidx) return kidx.status();
    std::vector<int> aidx;
    for (auto& a : aggs) {
        // Count reads no column, so 0 is a placeholder that passes the check and is never used to
        // fetch a value.
        int c = a.kind == Agg::Count ? 0 : in.column(a.column);
        if (c < 0) return Status::invalid("no column " + a.column);
        aidx.push_back(c);
    }
    std::vector<int> all(kidx->size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
    std::map<Row, std::vector<Accum>, RowLess> groups{RowLess{all}};
    for (auto& r : in.rows) {
        Row k;
        for (int c : *kidx) k.push_back(r[c]);
        // A new key gets one fresh accumulator per aggregate; a known key keeps its own, along
        // with the key values of the first row that had it.
        auto& acc = groups.try_emplace(std::move(k), aggs.size()).first->second;
        for (size_t a = 0; a < aggs.size(); ++a)
            STORAGE_TRY(accumulate(acc[a], aggs[a].kind,
                                   aggs[a].kind == Agg::Count ? expr::Value() : r[aidx[a]]));
    }
    RowSet out;
    out.columns = keys;
    for (auto& a : aggs) out.columns.push_back(a.as);
    for (auto& [k, acc] : groups) {
        Row r = k;
        for (size_t a = 0; a < aggs.size(); ++a) r.push_back(result(acc[a], aggs[a].kind));
        out.rows.push_back(std::move(r));
    }
    return out;
}

// Gives rows shaped like groupBy's without building a row set first. Because groups are told apart
// by stored bytes, keys that decode to equal values but are stored differently stay separate
// groups.
Result<RowSet> groupTable(Table& t, const std::vector<std::string>& keys,
                          const std::vector<Aggregate>& aggs, const Where& where) {
    auto kidx = fieldsOf(t, keys);
    if (!kidx) return kidx.status();
    std::vector<int> aidx;
    for (auto& a : aggs) {
        int c = a.kind == Agg::Count ? 0 : t.fieldIndex(a.column);
        if (c < 0)
            return Status::invalid("no field " + a.column + " in " + t.path().filename().string());
        aidx.push_back(c);
    }
    // Groups are found by the keys' stored bytes; the decoded key values are
    // kept from the first row of each group. A sum over a numeric field adds
    // its stored digits as whole units of its decimals (exact, no decoding);
    // a field that is not plain digits goes through the decoder.
    std::vector<int> unitScale(aggs.size(), -1);
    for (size_t a = 0; a < aggs.size(); ++a) {
        if (aggs[a].kind != Agg::Sum) continue;
        const FieldDef& f = t.fields()[size_t(aidx[a])];
        if ((f.type == 'N' || f.type == 'F') && f.decimals >= 0 && f.decimals <= 12)
            unitScale[a] = f.decimals;
    }
    const Table::Impl& ti = t.impl();
    size_t keyLen = 0;  // every key of a table has the same length: fields are fixed width
    for (int i : *kidx) keyLen += size_t(ti.fields[size_t(i)].def.width);
    const size_t nk = kidx->size(), na = aggs.size();
    // Group g: its key's stored bytes at keyBytes[g * keyLen], its decoded
    // keys at keyValues[g * nk], its aggregates at acc / units[g * na].
    std::string keyBytes;
    std::vector<expr::Value> keyValues;
    std::vector<Accum> acc;
    std::vector<__int128> units;
    size_t groups = 0;
    // Open addressing over the keys' bytes: a slot holds a group's number + 1
    // (0 free) and its hash; the table is kept at most half full.
    std::vector<uint32_t> slotGroup(1024, 0);
    std::vector<uint32_t> slotHash(1024, 0);
    // Takes eight bytes at a time, then the rest in a word padded with zeros; an 11-byte key is
    // one full word and three bytes. memcpy is used because key bytes have no particular
    // alignment. The hash is not stored on disk, so it may be changed freely.
    auto hashOf = [](std::string_view key) {
        uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
        size_t i = 0;
        for (; i + 8 <= key.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, key.data() + i, 8);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        if (i < key.size()) {
            uint64_t w = 0;
            std::memcpy(&w, key.data() + i, key.size() - i);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        h *= 0xC4CEB9FE1A85EC53ull;
        return uint32_t(h >> 32);
    };
    // Doubles the table and places each group again by its saved hash, without going back to the
    // key bytes. The size must stay a power of two, because `& mask` stands for the remainder.
    auto grow = [&] {
        const size_t size = slotGroup.size() * 2, mask = size - 1;
        std::vector<uint32_t> g2(size, 0), h2(size, 0);
        for (size_t s = 0; s < slotGroup.size(); ++s) {
            if (!slotGroup[s]) continue;
            size_t at = slotHash[s] & mask;
            while (g2[at]) at = (at + 1) & mask;
            g2[at] = slotGroup[s];
            h2[at] = slotHash[s];
        }
        slotGroup.swap(g2);
        slotHash.swap(h2);
    };
    // One row: `key` its keys' stored bytes, raw(a) the stored bytes of the
    // field of aggregate a, value(field) a field decoded.
    auto addRow = [&](std::string_view key, const auto& raw, const auto& value) -> Status {
        const uint32_t h = hashOf(key);
        // Probes neighbouring slots until the key or a free slot turns up. Free slots exist
        // because the table is at most half full; without them this loop would not end for a new
        // key.
        size_t mask = slotGroup.size() - 1, at = h & mask;
        size_t g = 0;
        for (;; at = (at + 1) & mask) {
            const uint32_t s = slotGroup[at];
            if (!s) break;
            // Comparing hashes first avoids most byte comparisons, but equal hashes alone do not
            // prove equal keys. With no keys, keyLen is 0 and each row matches group 1.
            if (slotHash[at] == h &&
                std::memcmp(keyBytes.data() + size_t(s - 1) * keyLen, key.data(), keyLen) == 0) {
                g = s;
                break;
            }
        }
        // `at` still points at the free slot where the search stopped, and the new group takes it.
        // Keys are decoded just here, once per group.
        if (!g) {
            for (int i : *kidx) {
                auto v = value(i);
                if (!v) return v.status();
                keyValues.push_back(std::move(*v));
            }
            keyBytes.append(key.data(), keyLen);
            acc.resize(acc.size() + na);
            units.resize(units.size() + na, 0);
            g = ++groups;
            slotGroup[at] = uint32_t(g);
            slotHash[at] = h;
            // The 513th group makes 1026 > 1024, so the table grows to 2048 slots. `at` is stale
            // afterwards and is not used again.
            if (groups * 2 > slotGroup.size()) grow();
        }
        // Taken after the resizes above, which may move both arrays.
        Accum* ga = acc.data() + (g - 1) * na;
        __int128* gu = units.data() + (g - 1) * na;
        for (size_t a = 0; a < na; ++a) {
            if (unitScale[a] >= 0) {
                __int128 u;
                // Plain digits go into the unit total and leave `seen` false. A field that is not
                // plain falls through to the decoder and gathers in ga[a].value, so one sum may
                // end up in two parts.
                if (detail::plainUnits(raw(a), unitScale[a], u)) {
                    gu[a] += u;
                    ++ga[a].count;
                    continue;
                }
            }
            if (aggs[a].kind == Agg::Count) {
                STORAGE_TRY(accumulate(ga[a], Agg::Count, expr::Value()));
                continue;
            }
            auto v = value(aidx[a]);
            if (!v) return v.status();
            STORAGE_TRY(accumulate(ga[a], aggs[a].kind, *v));
        }
        return {};
    };
    if (!where) {
        // Without a row test only the keys' and the aggregated fields' bytes
        // are needed: they are copied out of the file in blocks of rows
        // (straight from its map where it can be), never whole rows.
        auto count = ti.readCount();
        if (!count) return count.status();
        std::vector<Table::Impl::Span> spans{{0, 1}};    // the deletion mark first
        std::vector<int> fieldAt(ti.fields.size(), -1);  // where each field is in a row's bytes
        // Lays out the copied bytes of one row: mark, keys, then aggregated fields. A 5-byte key
        // and an 8-byte sum field lie at 1 and 6, giving a stride of 14.
        size_t stride = 1;
        auto place = [&](int field) {
            // A field already placed as a key, or by an earlier aggregate, is not copied again.
            if (fieldAt[size_t(field)] >= 0) return;
            const auto& f = ti.fields[size_t(field)];
            spans.push_back({f.offset, uint32_t(f.def.width)});
            fieldAt[size_t(field)] = int(stride);
            stride += size_t(f.def.width);
        };
        for (int i : *kidx) {
            // Keys go first, one after another, so that a row's key is one
            // run of bytes (a key named twice is copied twice).
            const auto& f = ti.fields[size_t(i)];
            spans.push_back({f.offset, uint32_t(f.def.width)});
            if (fieldAt[size_t(i)] < 0) fieldAt[size_t(i)] = int(stride);
            stride += size_t(f.def.width);
        }
        for (size_t a = 0; a < na; ++a)
            if (aggs[a].kind != Agg::Count) place(aidx[a]);
        constexpr uint32_t kBlock = 4096;
        std::string block;
        for (uint32_t first = 1; first <= *count;) {
            // With 5000 rows the blocks hold 4096 and 904.
            const uint32_t n = std::min<uint32_t>(kBlock, *count - first + 1);
            STORAGE_TRY(ti.readSpans(first, n, *count, spans.data(), spans.size(), block));
            for (uint32_t r = 0; r < n; ++r) {
                const char* row = block.data() + size_t(r) * stride;
                if (row[0] == '*') continue;
                const uint32_t recno = first + r;
                auto bytesOf = [&](int field) {
                    return std::string_view(row + fieldAt[size_t(field)],
                                            size_t(ti.fields[size_t(field)].def.width));
                };
                STORAGE_TRY(addRow(
                    std::string_view(row + 1, keyLen), [&](size_t a) { return bytesOf(aidx[a]); },
                    [&](int field) -> Result<expr::Value> {
                        auto v = ti.decodeField(size_t(field), bytesOf(field));
                        if (!v)
                            return Status::corrupt(v.status().message() + " (row " +
                                                   std::to_string(recno) + ")");
                        return v;
                    }));
            }
            first += n;
        }
    } else {
        std::string k;
        Cursor c = t.scan(false);
        for (; c.valid(); (void)c.next()) {
            if (!where(c)) continue;
            k.clear();
            // Must join the keys in the same order and widths as the block path, since addRow
            // compares exactly keyLen bytes.
            for (int i : *kidx) k += c.raw(i);
            STORAGE_TRY(addRow(
                k, [&](size_t a) { return c.raw(aidx[a]); },
                [&](int field) -> Result<expr::Value> { return c.get(field); }));
        }
        STORAGE_TRY(c.status());
    }
    // The groups in the order of their decoded keys, sorted once; groups whose
    // keys compare equal keep the order they were met in. Text compares by its
    // Windows-1252 bytes (as compare() does), converted once per group.
    std::deque<std::string> converted;  // keyText points into it: never moved
    std::vector<std::string_view> keyText(groups * nk);
    for (size_t j = 0; j < groups * nk; ++j) {
        const expr::Value& v = keyValues[j];
        if (v.type() != expr::Type::Text) continue;
        const std::string& s = v.text();
        if (std::all_of(s.begin(), s.end(), [](char ch) { return ch >= 0; })) {
            // This view points into keyValues, so the keys must not be changed or moved until the
            // sort is done.
            keyText[j] = s;
        } else {
            converted.push_back(index::toCp1252(s));
            keyText[j] = converted.back();
        }
    }
    std::vector<uint32_t> order(groups);
    for (size_t g = 0; g < groups; ++g) order[g] = uint32_t(g);
    std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
        for (size_t i = 0; i < nk; ++i) {
            const size_t a = size_t(x) * nk + i, b = size_t(y) * nk + i;
            const expr::Value &va = keyValues[a], &vb = keyValues[b];
            int r;
            if (va.type() == expr::Type::Text && vb.type() == expr::Type::Text) {
                r = keyText[a].compare(keyText[b]);
            } else {
                r = compare(va, vb);
            }
            if (r) return r < 0;
        }
        // The group number breaks ties, which gives std::sort a repeatable order although it is
        // not stable.
        return x < y;
    });
    RowSet out;
    out.columns = keys;
    for (auto& a : aggs) out.columns.push_back(a.as);
    out.rows.reserve(groups);
    for (uint32_t g : order) {
        Row r;
        r.reserve(nk + na);
        // The key values can be moved out because each group appears once in `order`.
        for (size_t i = 0; i < nk; ++i) r.push_back(std::move(keyValues[size_t(g) * nk + i]));
        for (size_t a = 0; a < na; ++a) {
            const Accum& ga = acc[size_t(g) * na + a];
            if (unitScale[a] >= 0) {
                // The unit total is checked for range here, after the last row, whereas decoded
                // sums are checked as they grow. `seen` says whether a decoded part must be added.
                auto sum = unitsToDecimal(units[size_t(g) * na + a], unitScale[a]);
                if (!sum) return Status::invalid("the sum of " + aggs[a].column + " overflows");
                if (ga.seen) {
                    sum = expr::Decimal::add(*sum, ga.value.number());
                    if (!sum) return Status::invalid("the sum of " + aggs[a].column + " overflows");
                }
                r.push_back(expr::Value(*sum));
                continue;
            }
            r.push_back(result(ga, aggs[a].kind));
        }
        out.rows.push_back(std::move(r));
    }
    return out;
}

// Columns are resolved first, so an unknown name leaves the rows as they were. Earlier keys
// outrank later ones, and rows equal in all keys keep their order, for descending keys too.
Status orderBy(RowSet& rows, const std::vector<SortKey>& keys) {
    std::vector<std::pair<int, bool>> cols;
    for (auto& k : keys) {
        int c = rows.column(k.column);
        if (c < 0) return Status::invalid("no column " + k.column);
        cols.push_back({c, k.descending});
    }
    std::stable_sort(rows.rows.begin(), rows.rows.end(), [&](const Row& a, const Row& b) {
        for (auto [c, desc] : cols) {
            int r = compare(a[c], b[c]);
            if (r) return desc ? r > 0 : r < 0;
        }
        return false;
    });
    return {};
}

// Matches columns to the layout by name: a layout field without a column keeps its blank value,
// and a column without a field is dropped. If an append fails, the rows before it have already
// been added.
Status writeTable(const RowSet& rows, const std::filesystem::path& path, const Layout& layout,
                  Flavor flavor) {
    auto t = Table::create(path, layout, flavor);
    if (!t) return t.status();
    std::vector<int> from;
    for (auto& f : layout) from.push_back(rows.column(f.name));
    Record blank = (*t)->blank();
    for (auto& r : rows.rows) {
        Record rec = blank;
        for (size_t i = 0; i < from.size(); ++i)
            if (from[i] >= 0) rec[i] = r[from[i]];
        auto n = (*t)->append(rec);
        if (!n) return n.status();
    }
    return {};
}

}  // namespace storage::query
