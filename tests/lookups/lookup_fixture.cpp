/*
 * Turns test rows written as field-to-value maps into the row form of the shared temporary folder,
 * and builds the establishment row the lookup tests start from. Both table overloads convert
 * through named() and leave the writing to the base class.
 */
#include "lookup_fixture.h"

namespace lookups_test {

namespace {

std::vector<test_support::NamedRow> named(const std::vector<Row>& rows) {
    std::vector<test_support::NamedRow> out;
    // Copied by iterator range, so fields arrive sorted by name.
    for (const Row& r : rows) out.emplace_back(r.begin(), r.end());
    return out;
}

}  // namespace

void DataFolder::table(const std::string& name, const std::vector<Row>& rows, bool withTags) {
    TempDataFolder::table(name, named(rows), {}, withTags);
}

void DataFolder::table(const std::string& name, const storage::Layout& layout,
                       const std::vector<Row>& rows) {
    TempDataFolder::table(name, layout, named(rows));
}

Row est(std::string matricula, std::string nombre, std::string apellidos, std::string nombres,
        int64_t numero) {
    return {{"matricula", matricula},
            {"nombre_est", nombre},
            {"apellidos", apellidos},
            {"nombres", nombres},
            {"numero_ide", expr::Value(numero)},
            {"activo", true}};
}

}  // namespace lookups_test
