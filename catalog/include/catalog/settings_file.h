#pragma once
// Settings files: small files of named values in the data folder, named
// without extension like tables ("ICAMPAUX", "AUXICONCEPTO"), for choices
// that outlive a screen. Any screen reads them. The form is the one the
// register reads: one "NAME=value" line per value, UTF-8, names compared
// without regard to case; lines without "=" are ignored. A file is replaced
// whole: written beside the old one and renamed over it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/status.h"

namespace catalog {

class SettingsFile {
public:
    // nullopt when the folder has no such file (found without regard to
    // case) or it cannot be read.
    static std::optional<SettingsFile> read(const std::filesystem::path& dataFolder,
                                            std::string_view name);

    // The value of a name (the last line of it wins); nullopt when absent.
    std::optional<std::string> get(std::string_view name) const;
    // Sets a value, replacing one of the same name.
    void set(std::string_view name, std::string value);
    const std::vector<std::pair<std::string, std::string>>& values() const { return m_values; }

    // Replaces the file `name` of the folder with these values. Invalid when
    // the name is not letters and digits (with at most one extension of
    // letters and digits, "nomreport.mem"), or a name or value holds a
    // line break or a name holds "=".
    storage::Status write(const std::filesystem::path& dataFolder, std::string_view name) const;

private:
    std::vector<std::pair<std::string, std::string>> m_values;
};

}  // namespace catalog
