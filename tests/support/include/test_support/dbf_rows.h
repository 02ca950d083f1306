#pragma once
// The rows of a table file as an independent reader (python3-dbfread) sees
// them, for the tests that check what the program stored.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test_support {

// Field (upper case) -> value as text: dates dd/mm/yyyy, whole numbers
// without decimals, logicals True/False, empty values None, texts without
// trailing blanks. Deleted rows are left out. A reader failure fails the
// test and gives no rows.
using DbfRow = std::map<std::string, std::string>;
std::vector<DbfRow> readDbfRows(const std::filesystem::path& table);

}  // namespace test_support
