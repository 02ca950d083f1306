#pragma once
// The rows of a table file as the independent reader (python3-dbfread) sees
// them: deleted rows skipped, texts without trailing blanks, dates as
// dd/mm/yyyy, whole numbers without decimals, logicals as True/False.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test_support {

// One row, field name (upper case) -> text.
using DbfRow = std::map<std::string, std::string>;

struct DbfRows {
    std::vector<DbfRow> rows;
    bool ok = false;
    std::string error;  // the reader's output when it failed
};

DbfRows readDbfRows(const std::filesystem::path& table);

}  // namespace test_support
