#pragma once
// Opening the tables of the data folder for the lookups and the
// registration-code box: by name without regard to case, shared.
#include <filesystem>
#include <memory>
#include <string_view>

#include "storage/table.h"

namespace core::lookups {

storage::Result<std::unique_ptr<storage::Table>> openShared(const std::filesystem::path& folder,
                                                            std::string_view name);

// Field positions by name, -1 for a field the table lacks.
struct FieldIndex {
    explicit FieldIndex(const storage::Table& t) : m_table(t) {}
    int operator()(std::string_view name) const { return m_table.fieldIndex(name); }

private:
    const storage::Table& m_table;
};

}  // namespace core::lookups
