#include "storage/query.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "expr/expr.h"
#include "file_io.h"
#include "index_key.h"
#include "table_impl.h"

namespace storage::query {

namespace {

int typeRank(const expr::Value& v) {
    return int(v.type());
}

Result<std::vector<int>> fieldsOf(Table& t, const std::vector<std::string>& names) {
    std::vector<int> idx;
    for (auto& n : names) {
        int i = t.fieldIndex(n);
        if (i < 0) return Status::invalid("no field " + n + " in " + t.path().filename().string());
        idx.push_back(i);
    }
    return idx;
}

Result<std::vector<int>> columnsOf(const RowSet& rs, const std::vector<std::string>& names) {
    std::vector<int> idx;
    for (auto& n : names) {
        int i = rs.column(n);
        if (i < 0) return Status::invalid("no column " + n);
        idx.push_back(i);
    }
    return idx;
}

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

struct Accum {
    expr::Value value;
    bool seen = false;
    int64_t count = 0;
};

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
            if (!acc.seen || compare(v, acc.value) > 0) acc.value = v;
            break;
        case Agg::Min:
            if (!acc.seen || compare(v, acc.value) < 0) acc.value = v;
            break;
    }
    acc.seen = true;
    return {};
}

// The stored text of a numeric field as whole units of 10^-scale, when it is
// plain: blanks, an optional sign, digits and at most `scale` decimals.
bool plainUnits(std::string_view s, int scale, __int128& out) {
    size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ') ++i;
    while (n > i && s[n - 1] == ' ') --n;
    if (i == n) {
        out = 0;
        return true;
    }
    bool neg = false;
    if (s[i] == '-' || s[i] == '+') neg = s[i++] == '-';
    __int128 v = 0;
    int decimals = -1;
    bool digit = false;
    for (; i < n; ++i) {
        char ch = s[i];
        if (ch == '.') {
            if (decimals >= 0) return false;
            decimals = 0;
            continue;
        }
        if (ch < '0' || ch > '9') return false;
        if (decimals >= 0 && ++decimals > scale) return false;
        v = v * 10 + (ch - '0');
        digit = true;
    }
    if (!digit) return false;
    for (int d = decimals < 0 ? 0 : decimals; d < scale; ++d) v *= 10;
    out = neg ? -v : v;
    return true;
}

std::optional<expr::Decimal> unitsToDecimal(__int128 units, int scale) {
    bool neg = units < 0;
    unsigned __int128 u = neg ? (unsigned __int128)(-units) : (unsigned __int128)units;
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(u % 10)));
        u /= 10;
    } while (u);
    while (int(digits.size()) <= scale) digits.insert(digits.begin(), '0');
    if (scale > 0) digits.insert(digits.end() - scale, '.');
    if (neg) digits.insert(digits.begin(), '-');
    return expr::Decimal::parse(digits);
}

expr::Value result(const Accum& acc, Agg kind) {
    if (kind == Agg::Count) return expr::Value(acc.count);
    if (!acc.seen) return expr::Value(expr::Decimal{});
    return acc.value;
}

}  // namespace

int RowSet::column(std::string_view name) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (detail::sameName(columns[i], name)) return int(i);
    return -1;
}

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
    STORAGE_TRY(c.status());
    return rs;
}

Result<RowSet> selectRows(Table& t, const std::vector<uint32_t>& recnos,
                          const std::vector<std::string>& fields,
                          const std::function<bool(const Record&)>& where) {
    auto idx = fieldsOf(t, fields);
    if (!idx) return idx.status();
    RowSet rs;
    rs.columns = fields;
    rs.rows.reserve(recnos.size());
    if (recnos.empty()) return rs;  // a seek that found nothing reads nothing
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
        size_t n = std::min(kBatch, recnos.size() - from);
        STORAGE_TRY(t.impl().readRows(recnos.data() + from, n, *count, rows));
        for (size_t k = 0; k < n; ++k) {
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
class CursorScope : public expr::Scope {
public:
    CursorScope(const Cursor& c, const std::map<std::string, int>& names)
        : m_c(c), m_names(names) {}
    const expr::Value* lookup(std::string_view folded) const override {
        auto it = m_names.find(std::string(folded));
        if (it == m_names.end()) return nullptr;
        auto& slot = m_cache[it->second];
        if (!slot) slot = std::make_unique<expr::Value>(m_c.get(it->second));
        return slot.get();
    }

private:
    const Cursor& m_c;
    const std::map<std::string, int>& m_names;
    mutable std::map<int, std::unique_ptr<expr::Value>> m_cache;
};
}  // namespace

Result<Where> whereCondition(Table& t, std::string_view condition, Status* firstError) {
    auto prog = expr::Program::compile(condition);
    if (!prog)
        return Status::invalid("condition \"" + std::string(condition) +
                               "\": " + prog.error().message);
    auto names = std::make_shared<std::map<std::string, int>>();
    for (size_t i = 0; i < t.fields().size(); ++i)
        (*names)[expr::foldName(t.fields()[i].name)] = int(i);
    auto program = std::make_shared<expr::Program>(*prog);
    std::string text(condition);
    return Where([program, names, firstError, text](const Cursor& c) {
        CursorScope scope(c, *names);
        auto v = program->eval(scope);
        if (v && v->isLogical()) return v->logical();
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

Result<RowSet> distinct(const RowSet& in, const std::vector<std::string>& columns) {
    auto idx = columnsOf(in, columns);
    if (!idx) return idx.status();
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

Result<RowSet> groupBy(const RowSet& in, const std::vector<std::string>& keys,
                       const std::vector<Aggregate>& aggs) {
    auto kidx = columnsOf(in, keys);
    if (!kidx) return kidx.status();
    std::vector<int> aidx;
    for (auto& a : aggs) {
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
    struct Group {
        Row key;
        std::vector<Accum> acc;
        std::vector<__int128> units;
    };
    std::vector<Group> groups;
    std::unordered_map<std::string, size_t> byKey;
    Cursor c = t.scan(false);
    std::string k;
    for (; c.valid(); (void)c.next()) {
        if (where && !where(c)) continue;
        k.clear();
        for (int i : *kidx) k += c.raw(i);
        auto [it, added] = byKey.try_emplace(k, groups.size());
        if (added) {
            Group g;
            for (int i : *kidx) g.key.push_back(c.get(i));
            g.acc.resize(aggs.size());
            g.units.assign(aggs.size(), 0);
            groups.push_back(std::move(g));
        }
        Group& g = groups[it->second];
        for (size_t a = 0; a < aggs.size(); ++a) {
            if (unitScale[a] >= 0) {
                __int128 u;
                if (plainUnits(c.raw(aidx[a]), unitScale[a], u)) {
                    g.units[a] += u;
                    ++g.acc[a].count;
                    continue;
                }
            }
            STORAGE_TRY(accumulate(g.acc[a], aggs[a].kind,
                                   aggs[a].kind == Agg::Count ? expr::Value() : c.get(aidx[a])));
        }
    }
    STORAGE_TRY(c.status());
    RowSet out;
    out.columns = keys;
    for (auto& a : aggs) out.columns.push_back(a.as);
    out.rows.reserve(groups.size());
    for (auto& g : groups) {
        Row r = g.key;
        for (size_t a = 0; a < aggs.size(); ++a) {
            if (unitScale[a] >= 0) {
                auto sum = unitsToDecimal(g.units[a], unitScale[a]);
                if (!sum) return Status::invalid("the sum of " + aggs[a].column + " overflows");
                if (g.acc[a].seen) {
                    sum = expr::Decimal::add(*sum, g.acc[a].value.number());
                    if (!sum) return Status::invalid("the sum of " + aggs[a].column + " overflows");
                }
                r.push_back(expr::Value(*sum));
                continue;
            }
            r.push_back(result(g.acc[a], aggs[a].kind));
        }
        out.rows.push_back(std::move(r));
    }
    std::vector<int> kcols(keys.size());
    for (size_t i = 0; i < kcols.size(); ++i) kcols[i] = int(i);
    std::stable_sort(out.rows.begin(), out.rows.end(), RowLess{kcols});
    return out;
}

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
