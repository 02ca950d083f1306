#pragma once
// Temporary folders for tests: everything a test writes stays inside one of
// these and is removed with it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "expr/value.h"
#include "storage/table.h"

namespace test_support {

class TempDir {
public:
    TempDir();  // a fresh, empty folder under the test temporary folder
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// The program root the build assembles, or empty when the build defines none.
std::filesystem::path builtProgramRoot();

// Copies the table templates and the accounting suite's files of a program
// root (*.ORG, *.CDX, *.FPT, *.DBT, FORMATO1.DBF, FORMATOS.DBF, QXAUTO.PAN)
// into another folder. Returns how many files were copied.
int copyTemplates(const std::filesystem::path& fromRoot, const std::filesystem::path& toRoot);

// Builds a table file with the given rows (values by field position).
storage::Status writeTable(const std::filesystem::path& path, const storage::Layout& layout,
                           const std::vector<std::vector<expr::Value>>& rows);
// The same with rows given as field name and value; other fields blank.
using NamedRow = std::vector<std::pair<std::string, expr::Value>>;
storage::Status writeNamedRows(const std::filesystem::path& path, const storage::Layout& layout,
                               const std::vector<NamedRow>& rows);
// Reads every visible row (deleted ones skipped).
std::vector<storage::Record> readRows(const std::filesystem::path& path);

}  // namespace test_support

// TempProgramRoot and TempDataFolder, the data folders built on TempDir.
#include "test_support/data_folder.h"
