#pragma once
// Small query helpers over the tables: read rows into a RowSet (optionally
// filtered, by a C++ predicate or a stored condition), then filter, distinct,
// group with sums, maxima, minima and counts, and order by several keys; or
// write a RowSet into a result table. Deleted rows are never read.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "expr/value.h"
#include "storage/status.h"
#include "storage/table.h"

namespace storage::query {

using Row = std::vector<expr::Value>;

struct RowSet {
    std::vector<std::string> columns;  // as given (field names keep their case)
    std::vector<Row> rows;
    // Position of a column, without regard to case; -1 when absent.
    int column(std::string_view name) const;
};

// A row test over the cursor (read only the fields it needs).
using Where = std::function<bool(const Cursor&)>;

// The named fields of every visible row passing `where`, in file order.
// Invalid when a field is unknown.
Result<RowSet> select(Table& t, const std::vector<std::string>& fields, const Where& where = {});
// The same over the given rows, in the given order (from seek() or ordered());
// deleted rows are skipped.
Result<RowSet> selectRows(Table& t, const std::vector<uint32_t>& recnos,
                          const std::vector<std::string>& fields,
                          const std::function<bool(const Record&)>& where = {});
// A stored condition over the table's fields, compiled once (Invalid when it
// does not compile). A row passes when it gives .T.; a row where it cannot be
// evaluated does not pass, and the first such error is kept in *firstError
// (which must outlive the Where) so the caller can stop the operation.
Result<Where> whereCondition(Table& t, std::string_view condition, Status* firstError = nullptr);

// Order of two values: numbers by value, texts by their stored bytes, dates
// by day (the empty date first), .F. before .T.; different types by type.
int compare(const expr::Value& a, const expr::Value& b);

RowSet filter(const RowSet& in, const std::function<bool(const Row&)>& keep);
// The first row of each distinct combination of `columns` (only those columns).
Result<RowSet> distinct(const RowSet& in, const std::vector<std::string>& columns);

enum class Agg { Sum, Max, Min, Count };
struct Aggregate {
    Agg kind;
    std::string column;  // ignored by Count
    std::string as;      // the result column's name
};
// One row per distinct key (keys first, then the aggregates), ordered by key.
Result<RowSet> groupBy(const RowSet& in, const std::vector<std::string>& keys,
                       const std::vector<Aggregate>& aggs);
// The same straight over a table's visible rows, without reading every row
// into memory first.
Result<RowSet> groupTable(Table& t, const std::vector<std::string>& keys,
                          const std::vector<Aggregate>& aggs, const Where& where = {});

struct SortKey {
    std::string column;
    bool descending = false;
};
// Stable: rows with equal keys keep their order.
Status orderBy(RowSet& rows, const std::vector<SortKey>& keys);

// Creates a table at `path` with `layout` and appends the rows, matching
// columns to fields by name (fields without a column stay blank).
Status writeTable(const RowSet& rows, const std::filesystem::path& path, const Layout& layout,
                  Flavor flavor = Flavor::FoxPro2);

}  // namespace storage::query
