/*
 * Holds a small text file of name=value lines in memory, in file order. Reading feeds each line
 * through the same setter that callers use, names are compared without regard to case, and writing
 * replaces the whole file by way of a temporary one.
 */
#include "catalog/settings_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "core/files.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace catalog {

// A missing or unreadable file gives nullopt. Lines without '=' are skipped, so a later write
// drops them. The split is at the first '=': "A= b=c" gives name "A" and value " b=c", blanks
// kept.
std::optional<SettingsFile> SettingsFile::read(const fs::path& dataFolder, std::string_view name) {
    auto file = core::findInFolder(dataFolder, name);
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    SettingsFile s;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        s.set(core::text::trim(std::string_view(line).substr(0, eq)), line.substr(eq + 1));
    }
    // Reaching the end sets only the eof and fail bits, so bad() marks a real read error.
    if (in.bad()) return std::nullopt;
    return s;
}

std::optional<std::string> SettingsFile::get(std::string_view name) const {
    const std::string key = core::text::upper(name);
    for (const auto& [n, v] : m_values)
        if (core::text::upper(n) == key) return v;
    return std::nullopt;
}

// A known name keeps its place and first spelling and only its value changes, so the last of
// several duplicate lines wins.
void SettingsFile::set(std::string_view name, std::string value) {
    const std::string key = core::text::upper(name);
    for (auto& [n, v] : m_values)
        if (core::text::upper(n) == key) {
            v = std::move(value);
            return;
        }
    m_values.emplace_back(std::string(name), std::move(value));
}

storage::Status SettingsFile::write(const fs::path& dataFolder, std::string_view name) const {
    // Letters and digits, with at most one extension ("nomreport.mem").
    const size_t dot = name.find('.');
    const std::string_view stem = name.substr(0, dot);
    const std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    auto alnum = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(),
                           [](unsigned char c) { return std::isalnum(c) != 0; });
    };
    // With no separators and one dot at most, the name cannot lead out of the data folder. "a."
    // and "a.b.c" are refused.
    const bool nameOk = !stem.empty() && alnum(stem) && alnum(ext) &&
                        (dot == std::string_view::npos || !ext.empty());
    if (!nameOk) return storage::Status::invalid(std::string(name));
    // A line break or an '=' in a name would read back as a different entry. A value may contain
    // '=', because reading splits at the first one.
    auto breaks = [](std::string_view s) { return s.find_first_of("\r\n") != std::string::npos; };
    for (const auto& [n, v] : m_values)
        if (n.empty() || breaks(n) || breaks(v) || n.find('=') != std::string::npos)
            return storage::Status::invalid(std::string(name) + ": " + n);

    const fs::path target = core::findInFolder(dataFolder, name).value_or(dataFolder / name);
    // The temporary file lies beside the target, so the rename stays on one file system and the
    // old file is intact until then. The block below closes the stream before the rename.
    fs::path tmp = target;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return storage::Status::ioError("cannot write " + tmp.string());
        for (const auto& [n, v] : m_values) out << n << '=' << v << '\n';
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            return storage::Status::ioError("cannot write " + tmp.string());
        }
    }
    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return storage::Status::ioError(ec.message());
    }
    return {};
}

}  // namespace catalog
