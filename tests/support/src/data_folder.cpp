/*
 * Builds the data folder a test works on inside a temporary folder, either as that folder itself
 * or under a program root that can hold the templates. Tables are created from a layout and rows
 * given by field name, then found again by table name for each later change or read, so the
 * fixture keeps no table open between calls. Problems are reported as failures of the running
 * test; an ASSERT leaves just the helper it stands in, and the caller goes on.
 */
#include "test_support/data_folder.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/text.h"
#include "layout_file.h"

namespace fs = std::filesystem;

namespace test_support {

// A layout that cannot be read fails the test and gives an empty result, so the caller needs no
// check of its own.
TemplateLayout templateLayout(std::string_view table) {
    auto l = templates::readLayoutFile(fs::path(VORKA_LAYOUTS_DIR) / (std::string(table) + ".txt"));
    EXPECT_TRUE(l.isOk()) << table << ": " << l.status().message();
    if (!l.isOk()) return {};
    return {l->fields, l->flavor, l->tags};
}

// Without a program root, the root and the data folder are the same folder.
TempDataFolder::TempDataFolder() : m_root(m_tmp.path()), m_data(m_tmp.path()) {}

TempDataFolder::TempDataFolder(InProgramRoot where)
    : m_root(m_tmp.path() / "root"),
      m_data(m_root / where.dataName),
      m_dataName(std::move(where.dataName)) {
    fs::create_directories(m_root);
    if (where.createDataFolder) fs::create_directories(m_data);
    if (where.withTemplates) {
        const fs::path built = builtProgramRoot();
        m_templates = copyTemplates(built, m_root);
        // Errors while copying the graphics land here and are not reported; a build without that
        // folder is accepted.
        std::error_code ec;
        if (fs::is_directory(built / "graphics", ec))
            fs::copy(built / "graphics", m_root / "graphics", fs::copy_options::recursive, ec);
    }
}

namespace {

// Starts from a blank row and overwrites the named fields; a field named twice keeps the last
// value. An unknown field stops before the append, so no half-filled row is written.
void fill(storage::Table& t, std::string_view name, const NamedRow& row) {
    storage::Record r = t.blank();
    for (size_t i = 0; i < t.fields().size(); ++i) r[i] = templates::blankValue(t.fields()[i]);
    for (const auto& [field, v] : row) {
        int i = t.fieldIndex(field);
        ASSERT_GE(i, 0) << name << " has no field " << field;
        r[static_cast<size_t>(i)] = v;
    }
    auto a = t.append(r);
    ASSERT_TRUE(a.isOk()) << name << ": " << a.status().message();
}

}  // namespace

void TempDataFolder::table(std::string_view name, const storage::Layout& layout,
                           const std::vector<NamedRow>& rows, storage::Flavor flavor) {
    // A table already there is dropped first, so the call replaces its rows instead of adding to
    // them.
    if (auto old = storage::findFile(m_data, name)) {
        ASSERT_TRUE(storage::dropTable(*old).isOk());
    }
    auto t = storage::Table::create(m_data / (std::string(name) + ".DBF"), layout, flavor);
    ASSERT_TRUE(t.isOk()) << name << ": " << t.status().message();
    for (const NamedRow& r : rows) fill(**t, name, r);
}

void TempDataFolder::table(std::string_view name, const std::vector<NamedRow>& rows,
                           std::string_view layoutOf, bool withTags) {
    // layoutOf lets a table borrow the layout and tags of a template with another name; when
    // empty, the table's own name is used.
    TemplateLayout l = templateLayout(layoutOf.empty() ? name : layoutOf);
    table(name, l.fields, rows, l.flavor);
    if (!withTags) return;
    // The rows are written and the table closed before it is opened again for its tags, so each
    // tag is added to a table already filled.
    auto t = open(name);
    ASSERT_TRUE(t);
    for (const auto& tag : l.tags) {
        auto st = t->addTag(tag);
        ASSERT_TRUE(st.isOk()) << name << ": " << st.message();
    }
}

void TempDataFolder::append(std::string_view name, const NamedRow& row) {
    auto t = open(name);
    ASSERT_TRUE(t);
    fill(*t, name, row);
}

void TempDataFolder::remove(std::string_view name, uint32_t recno) {
    auto t = open(name);
    ASSERT_TRUE(t);
    // Marks the row as deleted; rows() then skips it.
    ASSERT_TRUE(t->setDeleted(recno, true).isOk());
}

bool TempDataFolder::has(std::string_view name) const {
    return storage::findFile(m_data, name).has_value();
}

std::unique_ptr<storage::Table> TempDataFolder::open(std::string_view name) const {
    auto p = storage::findFile(m_data, name);
    EXPECT_TRUE(p.has_value()) << "no table " << name;
    if (!p) return nullptr;
    auto t = storage::Table::open(*p);
    EXPECT_TRUE(t.isOk()) << name << ": " << t.status().message();
    // Callers must check for null: the failure is recorded but does not stop the test.
    if (!t.isOk()) return nullptr;
    // Rows written through the fixture keep the table's tags current.
    if (core::findInFolder(p->parent_path(), p->stem().string() + ".CDX")) (void)(*t)->openIndex();
    return std::move(t.value());
}

storage::Layout TempDataFolder::layout(std::string_view name) const {
    auto t = open(name);
    return t ? t->fields() : storage::Layout{};
}

std::vector<storage::Record> TempDataFolder::rows(std::string_view name) const {
    auto p = storage::findFile(m_data, name);
    EXPECT_TRUE(p.has_value()) << "no table " << name;
    return p ? readRows(*p) : std::vector<storage::Record>{};
}

expr::Value TempDataFolder::field(std::string_view name, const storage::Record& r,
                                  std::string_view fieldName) const {
    storage::Layout l = layout(name);
    // Names are compared without regard to case, and the record may be shorter than the layout.
    // The layout is read from the table on each call.
    for (size_t i = 0; i < l.size() && i < r.size(); ++i)
        if (core::text::upper(l[i].name) == core::text::upper(fieldName)) return r[i];
    ADD_FAILURE() << name << " has no field " << fieldName;
    return {};
}

}  // namespace test_support
