#pragma once
// Small helpers for writing and reading rows by field name, shared by the
// hand-over sources.
#include <filesystem>
#include <string>
#include <string_view>

#include "expr/value.h"
#include "storage/table.h"
#include "tablas.h"

namespace billing::detail {

// The data folder as the accounting program receives it: a full path
// without a trailing separator.
std::string dataFolderArgument(const std::filesystem::path& dataFolder);

// A row being built for one table; setting a field the table lacks does
// nothing (fec_fac, for instance, is written only where the table has it).
class RowBuilder {
public:
    explicit RowBuilder(const storage::Table& table) : m_table(table), m_rec(table.blank()) {}
    RowBuilder& set(std::string_view field, expr::Value v) {
        int i = m_table.fieldIndex(field);
        if (i >= 0) m_rec[static_cast<size_t>(i)] = std::move(v);
        return *this;
    }
    RowBuilder& text(std::string_view field, std::string_view v) {
        return set(field, std::string(v));
    }
    const storage::Record& record() const { return m_rec; }

private:
    const storage::Table& m_table;
    storage::Record m_rec;
};

// Field reads by name from a row; a missing field gives the empty value.
inline std::string textField(const storage::Table& t, const storage::Record& r,
                             std::string_view field) {
    return texto(r, t.fieldIndex(field));
}
inline expr::Decimal numberField(const storage::Table& t, const storage::Record& r,
                                 std::string_view field) {
    return numero(r, t.fieldIndex(field));
}
inline expr::Date dateField(const storage::Table& t, const storage::Record& r,
                            std::string_view field) {
    return fecha(r, t.fieldIndex(field));
}

}  // namespace billing::detail
