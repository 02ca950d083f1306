#pragma once
// The shared temporary data folder with the lookups' row form (field name to
// value maps), and the establishment row their tests share.
#include <map>
#include <string>
#include <vector>

#include "expr/value.h"
#include "storage/table.h"
#include "test_support/data_folder.h"

namespace lookups_test {

using Row = std::map<std::string, expr::Value>;

class DataFolder : public test_support::TempDataFolder {
public:
    // A table of the templates' layout with these rows; its tags are built
    // when `withTags`.
    void table(const std::string& name, const std::vector<Row>& rows, bool withTags = false);
    // A table of a layout given here (the accounting program's charts).
    void table(const std::string& name, const storage::Layout& layout,
               const std::vector<Row>& rows);
};

// An active ICMAE row: code, name, surnames, given names, identification number.
Row est(std::string matricula, std::string nombre = "TIENDA", std::string apellidos = "PEREZ",
        std::string nombres = "ANA", int64_t numero = 0);

}  // namespace lookups_test
