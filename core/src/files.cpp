#include "core/files.h"

#include <unistd.h>

#include <system_error>

namespace fs = std::filesystem;

namespace core {

std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string_view rtrim(std::string_view s) {
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    s = rtrim(s);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::optional<fs::path> findInFolder(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    fs::path exact = folder / std::string(name);
    if (fs::exists(exact, ec)) return exact;
    std::string want = upperAscii(name);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (upperAscii(it->path().filename().string()) == want) return it->path();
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
