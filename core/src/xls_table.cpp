// A table of the data folder as the sheet of a spreadsheet file.
#include "core/engine_messages.h"
#include "core/report/xls.h"
#include "storage/table.h"

namespace core::xls {

// A filled error means failure, and the sheet is then empty.
TableSheet sheetFromTable(const std::filesystem::path& table,
                          const std::vector<std::string>& names) {
    TableSheet out;
    auto t = storage::Table::open(table, {storage::OpenMode::ReadOnly});
    if (!t) {
        out.error = "No se pudo leer la tabla " + table.filename().string() + ": " +
                    core::spanishMessage(t.status());
        return out;
    }
    const storage::Layout& fields = (*t)->fields();
    // Names go by position; a short list or an empty name falls back to the table's field name.
    for (size_t i = 0; i < fields.size(); ++i)
        out.sheet.columns.push_back(i < names.size() && !names[i].empty() ? names[i]
                                                                          : fields[i].name);
    auto cur = (*t)->scan();  // deleted rows hidden
    for (; cur.valid(); (void)cur.next()) {
        std::vector<Cell> row;
        row.reserve(fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            expr::Value v = cur.get(static_cast<int>(i));
            // Texts as the table pads them would widen every column.
            if (v.isText()) {
                // Only trailing blanks go; leading ones are part of the text.
                std::string s = v.text();
                while (!s.empty() && s.back() == ' ') s.pop_back();
                v = expr::Value(std::move(s));
            }
            // Every field adds a cell, so the cells line up with the columns.
            row.emplace_back(std::move(v));
        }
        out.sheet.rows.push_back(std::move(row));
    }
    // The loop also ends when a read fails, so the status is checked afterwards and the rows read
    // so far are dropped rather than passed on as a complete table.
    if (!cur.status()) {
        out.error = "No se pudo leer la tabla " + table.filename().string() + ": " +
                    core::spanishMessage(cur.status());
        out.sheet = {};
    }
    return out;
}

}  // namespace core::xls
