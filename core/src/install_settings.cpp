/*
 * Reads the installation's settings from a text file of name=value lines, with loadFromRoot
 * locating that file under the root in any letter case.
 */
#include "core/install_settings.h"

#include <fstream>

#include "core/files.h"
#include "core/text.h"

namespace core {

// Gives nullopt only when the file cannot be opened; settings not named in it keep their defaults.
// If a name is repeated, the last line wins.
std::optional<InstallSettings> InstallSettings::load(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    InstallSettings s;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = text::trim(line);
        if (l.empty() || l.front() == '#') continue;
        auto eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        // Names match in any letter case and values keep theirs. The split is at the first '=', so
        // "Ciudad = X=Y" stores "X=Y". An empty ESTADOS is passed over, which keeps the default
        // folder.
        std::string name = text::upper(text::trim(l.substr(0, eq)));
        std::string value(text::trim(l.substr(eq + 1)));
        if (name == "RAIZ")
            s.defaultRoot = value;
        else if (name == "CARPETA")
            s.defaultDataName = value;
        else if (name == "PAD")
            s.pad = value;
        else if (name == "CLAVE")
            s.key = value;
        else if (name == "ESTADOS" && !value.empty())
            s.statementsFolder = value;
        else if (name == "CIUDAD")
            s.ciudad = value;
        else if (name == "LOCALIZACION")
            s.locationNumber = value;
    }
    return s;
}

std::optional<InstallSettings> InstallSettings::loadFromRoot(const std::filesystem::path& root) {
    auto f = findInFolder(root, kInstallSettingsFile);
    if (!f) return std::nullopt;
    return load(*f);
}

}  // namespace core
