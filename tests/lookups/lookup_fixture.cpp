#include "lookup_fixture.h"

#include <gtest/gtest.h>

#include "layout_file.h"

namespace lookups_test {

namespace {

void fill(storage::Table& t, const std::vector<Row>& rows) {
    for (const auto& r : rows) {
        storage::Record rec = t.blank();
        for (const auto& [name, v] : r) {
            int i = t.fieldIndex(name);
            ASSERT_GE(i, 0) << "no field " << name << " in " << t.path();
            rec[static_cast<size_t>(i)] = v;
        }
        auto a = t.append(rec);
        ASSERT_TRUE(a.isOk()) << a.status().message();
    }
}

}  // namespace

DataFolder::DataFolder() = default;

void DataFolder::table(const std::string& name, const std::vector<Row>& rows, bool withTags) {
    auto layout =
        templates::readLayoutFile(std::filesystem::path(VORKA_LAYOUTS_DIR) / (name + ".txt"));
    ASSERT_TRUE(layout.isOk()) << layout.status().message();
    auto t = storage::Table::create(path() / (name + ".DBF"), layout->fields, layout->flavor);
    ASSERT_TRUE(t.isOk()) << t.status().message();
    fill(**t, rows);
    if (withTags)
        for (const auto& tag : layout->tags) {
            auto st = (*t)->addTag(tag);
            ASSERT_TRUE(st.isOk()) << st.message();
        }
}

void DataFolder::table(const std::string& name, const storage::Layout& layout,
                       const std::vector<Row>& rows) {
    auto t = storage::Table::create(path() / (name + ".DBF"), layout);
    ASSERT_TRUE(t.isOk()) << t.status().message();
    fill(**t, rows);
}

void DataFolder::remove(const std::string& name, uint32_t recno) {
    auto t = storage::Table::open(path() / (name + ".DBF"));
    ASSERT_TRUE(t.isOk()) << t.status().message();
    ASSERT_TRUE((*t)->setDeleted(recno, true).isOk());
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
