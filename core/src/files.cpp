/*
 * Finds files whatever the letter case of their names, and replaces a file by way of a temporary
 * copy.
 */
#include "core/files.h"

#include <unistd.h>

#include <system_error>

namespace fs = std::filesystem;

namespace core {

std::optional<fs::path> findInFolder(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    fs::path exact = folder / std::string(name);
    // An exact match wins. Otherwise the first entry equal in upper case is taken, so "icmae.dbf"
    // answers for "ICMAE.DBF". A folder that cannot be read ends the loop through ec and gives
    // nullopt.
    if (fs::exists(exact, ec)) return exact;
    std::string want = text::upper(name);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (text::upper(it->path().filename().string()) == want) return it->path();
    }
    return std::nullopt;
}

std::optional<fs::path> findTable(const fs::path& folder, std::string_view table) {
    return findInFolder(folder, std::string(table) + ".DBF");
}

fs::path tablePath(const fs::path& folder, std::string_view table) {
    if (auto p = findTable(folder, table)) return *p;
    return folder / (std::string(table) + ".DBF");
}

bool copyFileReplacing(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    // The copy is made beside the target, as in "ICMAE.DBF.tmp4321", so the rename stays within
    // one folder and the target is never seen half written. The process id keeps two processes off
    // the same temporary name.
    fs::path tmp = to;
    tmp += ".tmp" + std::to_string(::getpid());
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(tmp, to, ec);
    if (ec) {
        std::error_code ignore;
        fs::remove(tmp, ignore);
        if (error) *error = from.string() + " -> " + to.string() + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace core
