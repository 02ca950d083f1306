#pragma once
// Small table builders of the benchmarks that lay out their own tables: field
// definitions, a fresh table, a row by field names. A benchmark has no one to
// report to, so a failed step ends it.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "expr/value.h"
#include "storage/table.h"

namespace bench_tables {

inline expr::Date fecha(int y, int m, int d) {
    return *expr::Date::fromYmd(y, m, d);
}
inline storage::FieldDef C(const char* n, int w) {
    return {n, 'C', w, 0};
}
inline storage::FieldDef N(const char* n, int w, int d = 0) {
    return {n, 'N', w, d};
}
inline storage::FieldDef F(const char* n) {
    return {n, 'D', 8, 0};
}

inline std::unique_ptr<storage::Table> crear(const std::filesystem::path& dir,
                                             const std::string& nombre, const storage::Layout& l) {
    auto t = storage::Table::create(dir / (nombre + ".DBF"), l);
    if (!t) std::abort();
    return std::move(t.value());
}

inline void agregar(storage::Table& t,
                    const std::vector<std::pair<const char*, expr::Value>>& campos) {
    storage::Record r = t.blank();
    for (const auto& [n, v] : campos) r[static_cast<size_t>(t.fieldIndex(n))] = v;
    if (!t.append(r)) std::abort();
}

}  // namespace bench_tables
