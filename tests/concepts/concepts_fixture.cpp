/*
 * Builds a temporary data folder with real tables and gives the tests short ways to fill it and
 * read it back. Construction creates the tables from their layout files, then the two charts from
 * layouts written here, and last appends the chart rows through the same add() the tests use. Rows
 * go in and come out as maps keyed by lower case field name. column() is built on rows(), and
 * str() turns values into the text that tests compare. No table handle is kept between calls; the
 * methods share only the folder's path.
 */
#include "concepts_fixture.h"
#include "core/text.h"

#include "core/lookups/text_match.h"
#include "core/text.h"
#include "layout_file.h"
#include "storage/folder.h"

namespace concepts_test {

namespace {

// Field names are in upper case here while the rows use lower case keys, so add() relies on
// fieldIndex matching names without regard to case.
const storage::Layout kChart = {
    {"CODIGO", 'C', 20, 0}, {"NOMBRE", 'C', 60, 0}, {"APLICA", 'C', 1, 0}};
const storage::Layout kBudget = {
    {"CODIGO", 'C', 20, 0}, {"PALABRAS", 'C', 60, 0}, {"APLICA", 'C', 1, 0}};

}  // namespace

Folder::Folder() {
    // The ASSERT macros return from the function they are in, which a constructor doesn't allow,
    // so the work sits in a void method. A failed assertion there ends build() but not the test.
    build();
}

void Folder::build() {
    for (const char* name :
         {"ICCONCEP", "ICPRRIDA", "ICMLQPRV", "ICTRAKEL", "ICTABLAS", "ICACTIV", "ICINTEAN",
          "ICDESCAN", "ICDIAAC", "ICJUEGOS", "ICDESESP", "ICCORRE", "ICMAE"}) {
        auto l = templates::readLayoutFile(std::filesystem::path(VORKA_LAYOUTS_DIR) /
                                           (std::string(name) + ".txt"));
        ASSERT_TRUE(l.isOk()) << l.status().message();
        auto t =
            storage::Table::create(path() / (std::string(name) + ".DBF"), l->fields, l->flavor);
        ASSERT_TRUE(t.isOk()) << t.status().message();
        for (const auto& r : l->rows) ASSERT_TRUE((*t)->append(storage::Record(r)).isOk());
        for (const auto& tag : l->tags) ASSERT_TRUE((*t)->addTag(tag).isOk());
    }
    auto chart = storage::Table::create(path() / "QXMAE.DBF", kChart);
    ASSERT_TRUE(chart.isOk());
    // Releases the table before add() below opens the same file; budget is treated the same way.
    chart->reset();
    auto budget = storage::Table::create(path() / "QXMAEPRE.DBF", kBudget);
    ASSERT_TRUE(budget.isOk());
    budget->reset();
    add("QXMAE", {{{"codigo", "1105."}, {"nombre", "CAJA"}},
                  {{"codigo", "110505"}, {"nombre", "CAJA GENERAL"}},
                  {{"codigo", "410505"}, {"nombre", "INDUSTRIA Y COMERCIO"}}});
    add("QXMAEPRE", {{{"codigo", "1."}, {"palabras", "INGRESOS"}},
                     {{"codigo", "1101"}, {"palabras", "TRIBUTARIOS"}},
                     {{"codigo", "1102"}, {"palabras", "VIGENCIA ANTERIOR"}},
                     {{"codigo", "1103"}, {"palabras", "OTROS"}}});
}

void Folder::add(const std::string& table, const std::vector<Row>& rows) {
    auto folder = storage::DataFolder::open(path());
    ASSERT_TRUE(folder.isOk());
    auto t = (*folder)->openTable(table);
    ASSERT_TRUE(t.isOk()) << table << ": " << t.status().message();
    for (const auto& r : rows) {
        // Each record starts blank, so a row names only the fields a test cares about. A misspelt
        // name stops at the assertion below instead of being dropped; rows appended before it
        // remain.
        storage::Record rec = (*t)->blank();
        for (const auto& [name, v] : r) {
            int i = (*t)->fieldIndex(name);
            ASSERT_GE(i, 0) << "no field " << name << " in " << table;
            rec[static_cast<size_t>(i)] = v;
        }
        ASSERT_TRUE((*t)->append(rec).isOk());
    }
}

std::vector<Row> Folder::rows(const std::string& table) const {
    std::vector<Row> out;
    auto p = storage::findFile(path(), table);
    if (!p) {
        // This function returns a value, so it can't use ASSERT. It records the failure and
        // returns an empty list.
        ADD_FAILURE() << "no table " << table;
        return out;
    }
    auto t = storage::Table::open(*p);
    if (!t.isOk()) {
        ADD_FAILURE() << t.status().message();
        return out;
    }
    for (auto c = (*t)->scan(); c.valid();) {
        Row r;
        for (size_t i = 0; i < (*t)->fields().size(); ++i) {
            std::string name = (*t)->fields()[i].name;
            for (auto& ch : name)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            expr::Value v = c.get(static_cast<int>(i));
            // Text fields are padded to their width; without the trim a code in a wider field
            // would not equal "RORAZ".
            if (v.isText()) v = expr::Value(core::text::trimmedRight(v.text()));
            r[name] = v;
        }
        out.push_back(std::move(r));
        if (!c.next().isOk()) break;
    }
    return out;
}

std::vector<std::string> Folder::column(const std::string& table, const std::string& field) const {
    std::vector<std::string> out;
    for (const auto& r : rows(table)) {
        auto it = r.find(field);
        out.push_back(it == r.end() ? "<none>" : str(it->second));
    }
    return out;
}

bool Folder::exists(const std::string& table) const {
    return storage::findFile(path(), table).has_value();
}

storage::Layout Folder::layout(const std::string& table) const {
    auto p = storage::findFile(path(), table);
    if (!p) return {};
    auto l = storage::readLayout(*p);
    // A missing or unreadable table gives an empty layout, so a comparison with the expected
    // fields fails.
    return l.isOk() ? *l : storage::Layout{};
}

Row concepto(std::string codcon, std::string descripcio, int orden, bool eliminar,
             std::string cntblzar, std::string generar) {
    return {{"codcon", codcon},     {"descripcio", descripcio}, {"orden", orden},
            {"eliminar", eliminar}, {"cntblzar", cntblzar},     {"generar", generar}};
}

std::string str(const expr::Value& v) {
    if (v.isText()) return core::text::trimmedRight(v.text());
    // Values other than text use the display form, so a number reads "3" and a true logical ".T.".
    return core::lookups::displayText(v);
}

std::vector<std::string> texts(const test_support::FakeDialogs& d) {
    return d.messageTexts();
}

}  // namespace concepts_test
