#pragma once
// A data folder: the one way the rest of the system opens its tables.
// Opening it first rolls back any transaction left unfinished by a process
// that died; tables are found without regard to case and come with their
// index tags, rebuilt when they no longer match the table.
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "storage/status.h"
#include "storage/table.h"
#include "storage/transaction.h"

namespace storage {

class DataFolder {
public:
    // NotFound when the folder does not exist.
    static Result<std::unique_ptr<DataFolder>> open(const std::filesystem::path& folder);

    const std::filesystem::path& path() const { return m_path; }
    // The table file of `name` ("ICMAE", "icmae.dbf"), any case.
    std::optional<std::filesystem::path> find(std::string_view name) const;
    bool exists(std::string_view name) const { return find(name).has_value(); }

    // Table::open + openIndex. NotFound when the folder has no such table.
    Result<std::unique_ptr<Table>> openTable(std::string_view name, OpenOptions opts = {});
    // Creates a table in the folder (".DBF" added when `name` has no extension).
    Result<std::unique_ptr<Table>> createTable(std::string_view name, const Layout& layout,
                                               Flavor flavor = Flavor::FoxPro2);

    // A transaction over this folder's tables (joins one already running).
    Result<Transaction> begin(int retryMs = 10000) { return Transaction::begin(m_path, retryMs); }
    // The lock over the whole folder for one-at-a-time steps.
    Result<FolderLock> lock(int retryMs = 0) { return FolderLock::acquire(m_path, retryMs); }

private:
    explicit DataFolder(std::filesystem::path p) : m_path(std::move(p)) {}
    std::filesystem::path m_path;
};

}  // namespace storage
