#pragma once
// The temporary data folder of the tests: a fresh folder (bare, or inside a
// temporary program root with the built templates) in which a test builds
// only the tables and rows it needs, each table laid out as its template
// layout (templates/tables/<TABLE>.txt) lays it out. Everything it writes is
// removed with it.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expr/value.h"
#include "storage/table.h"
#include "test_support/temp_dir.h"

namespace test_support {

// A row given by field names (case-insensitive); fields not named stay blank.
using NamedRow = std::vector<std::pair<std::string, expr::Value>>;

// The fields, flavour and tags of a template layout file ("ICTRAKEL", "RULE").
struct TemplateLayout {
    storage::Layout fields;
    storage::Flavor flavor = storage::Flavor::FoxPro2;
    std::vector<storage::Table::TagDef> tags;
};
TemplateLayout templateLayout(std::string_view table);

class TempDataFolder {
public:
    // A bare data folder: a fresh, empty temporary folder.
    TempDataFolder();
    // `<tmp>/root/<dataName>` in a temporary program root, the data folder
    // created empty unless told otherwise; the templates and pictures of the
    // built program root are copied into the root when `withTemplates`.
    struct InProgramRoot {
        bool withTemplates = true;
        std::string dataName = "DATOS";
        bool createDataFolder = true;
    };
    explicit TempDataFolder(InProgramRoot where);
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    const std::filesystem::path& path() const { return m_data; }  // the data folder
    std::filesystem::path operator/(std::string_view name) const { return m_data / name; }
    // The program root: the folder above the data folder.
    const std::filesystem::path& root() const { return m_root; }
    const std::string& dataName() const { return m_dataName; }
    bool hasTemplates() const { return m_templates > 0; }

    // Creates (or replaces) table `name` with the layout of the template
    // `layoutOf` (the table's own name when empty) and these rows; the
    // template's tags are built when `withTags`.
    void table(std::string_view name, const std::vector<NamedRow>& rows = {},
               std::string_view layoutOf = {}, bool withTags = false);
    // The same with a layout given here (tables that have no template).
    void table(std::string_view name, const storage::Layout& layout,
               const std::vector<NamedRow>& rows = {},
               storage::Flavor flavor = storage::Flavor::FoxPro2);
    void append(std::string_view name, const NamedRow& row);
    void remove(std::string_view name, uint32_t recno);  // marks the row deleted

    bool has(std::string_view name) const;
    std::unique_ptr<storage::Table> open(std::string_view name) const;
    storage::Layout layout(std::string_view name) const;
    // Visible rows, in file order.
    std::vector<storage::Record> rows(std::string_view name) const;
    // A field of a row of `name` by field name.
    expr::Value field(std::string_view name, const storage::Record& r,
                      std::string_view fieldName) const;

private:
    TempDir m_tmp;
    std::filesystem::path m_root;
    std::filesystem::path m_data;
    std::string m_dataName;
    int m_templates = 0;
};

// A temporary program root `<tmp>/root/` with a data folder `<tmp>/root/<name>`
// (created empty unless told otherwise), templates and pictures copied from
// the built program root when `withTemplates`: a TempDataFolder under the
// names the register's tests use.
class TempProgramRoot : public TempDataFolder {
public:
    explicit TempProgramRoot(bool withTemplates = true, std::string dataName = "DATOS",
                             bool createDataFolder = true)
        : TempDataFolder(InProgramRoot{withTemplates, std::move(dataName), createDataFolder}) {}
    std::filesystem::path data() const { return path(); }
};

}  // namespace test_support
