/*
 * Finds a table by name in the data folder and opens it in shared mode; when no file is found, the
 * status returned names the table.
 */
#include "core/lookups/table_access.h"

namespace core::lookups {

storage::Result<std::unique_ptr<storage::Table>> openShared(const std::filesystem::path& folder,
                                                            std::string_view name) {
    auto path = storage::findFile(folder, name);
    if (!path) return storage::Status::notFound("No se encuentra la tabla " + std::string(name));
    storage::OpenOptions opts;
    opts.mode = storage::OpenMode::Shared;
    return storage::Table::open(*path, opts);
}

}  // namespace core::lookups
