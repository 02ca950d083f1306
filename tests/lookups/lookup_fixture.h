#pragma once
// A data folder with only the rows a test needs, in tables laid out as the
// templates lay them out.
#include <map>
#include <string>
#include <vector>

#include "expr/value.h"
#include "storage/table.h"
#include "test_support/temp_dir.h"

namespace lookups_test {

using Row = std::map<std::string, expr::Value>;

class DataFolder {
public:
    DataFolder();
    const std::filesystem::path& path() const { return m_dir.path(); }
    // A table of the templates' layout with these rows; its tags are built
    // when `withTags`.
    void table(const std::string& name, const std::vector<Row>& rows, bool withTags = false);
    // A table of a layout given here (the accounting program's charts).
    void table(const std::string& name, const storage::Layout& layout,
               const std::vector<Row>& rows);
    // Marks row `recno` deleted.
    void remove(const std::string& name, uint32_t recno);

private:
    test_support::TempDir m_dir;
};

// An active ICMAE row: code, name, surnames, given names, identification number.
Row est(std::string matricula, std::string nombre = "TIENDA", std::string apellidos = "PEREZ",
        std::string nombres = "ANA", int64_t numero = 0);

}  // namespace lookups_test
