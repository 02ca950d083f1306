/*
 * Opens a data folder and hands out its tables. Journal recovery runs before a DataFolder exists,
 * so its methods work on files that recovery has already gone through; if recovery fails, no
 * folder is returned. Existing tables are looked up by name, while new ones get a path built from
 * the name given.
 */
#include "storage/folder.h"

#include <system_error>

namespace storage {

Result<std::unique_ptr<DataFolder>> DataFolder::open(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return Status::notFound("no data folder " + folder.string());
    STORAGE_TRY(recoverJournals(folder));
    return std::unique_ptr<DataFolder>(new DataFolder(folder));
}

std::optional<std::filesystem::path> DataFolder::find(std::string_view name) const {
    return findFile(m_path, name);
}

Result<std::unique_ptr<Table>> DataFolder::openTable(std::string_view name, OpenOptions opts) {
    auto p = find(name);
    if (!p) return Status::notFound("no table " + std::string(name) + " in " + m_path.string());
    auto t = Table::open(*p, opts);
    if (!t) return t.status();
    // Tags that cannot be attached leave the table readable; its seeks (and
    // writes) report why.
    (void)(*t)->openIndex();
    return std::move(*t);
}

Result<std::unique_ptr<Table>> DataFolder::createTable(std::string_view name, const Layout& layout,
                                                       Flavor flavor) {
    std::string file(name);
    // "ORDERS" becomes "ORDERS.DBF"; a name that already has an extension, such as "orders.tmp",
    // keeps it.
    if (std::filesystem::path(file).extension().empty()) file += ".DBF";
    return Table::create(m_path / file, layout, flavor);
}

}  // namespace storage
