#pragma once
// The layout files of the table templates (templates/tables/<TABLE>.txt):
// fields, flavor, output names, index tags and the rows of the filled
// templates. The format is described in templates/README.md.
//
// A parsed layout is complete and checked: every row carries one value per
// field, of the field's type, and fits the field, so a writer only has to
// hand the values to the storage engine.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expr/value.h"
#include "storage/status.h"
#include "storage/table.h"

namespace templates {

struct TableLayout {
    std::string name;  // the table's name: the layout file's base name
    storage::Flavor flavor = storage::Flavor::FoxPro2;
    // File written into the program root; nullopt for a layout that has no
    // template of its own (the rule tables' layout).
    std::optional<std::string> output;
    std::string memoName;    // empty: the name the storage engine gives
    bool writeIndex = true;  // false: the tags are built in the data folder
    storage::Layout fields;
    std::vector<storage::Table::TagDef> tags;
    std::vector<std::vector<expr::Value>> rows;  // one value per field each

    bool hasMemo() const;
    // Name of the index file beside the output (base name + ".CDX"), or
    // nullopt when no index file is written.
    std::optional<std::string> indexName() const;
    int fieldIndex(std::string_view name) const;  // case-insensitive; -1 if none
};

// Parses the text of one layout file. `name` is the table's name, `source`
// the file name used in error messages ("ICMAE.txt:12: ...").
storage::Result<TableLayout> parseLayout(std::string_view name, std::string_view text,
                                         std::string_view source);
// Reads and parses one layout file; the table's name is the file's stem.
storage::Result<TableLayout> readLayoutFile(const std::filesystem::path& file);
// Every "*.txt" layout file of a folder, ordered by table name.
storage::Result<std::vector<TableLayout>> readLayoutFolder(const std::filesystem::path& folder);

// The blank value of a field's type: empty text, zero, empty date, false.
expr::Value blankValue(const storage::FieldDef& field);

}  // namespace templates
