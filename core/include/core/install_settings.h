#pragma once
// The installation settings: one small file of the program root holding the
// default program root and data-folder name (used when the command line names
// no folder) and the pad and key of the old password encoding. The pad and
// key are never shown, logged, nor exposed to the stored expressions.
//
// File format: one "name=value" per line, '#' starts a comment line.
//   raiz=      default program root; empty: the folder the program starts in
//   carpeta=   default data-folder name
//   pad=       password pad (20 upper-case letters)
//   clave=     password key (21 digits and upper-case letters)
//   estados=   layout folder of the statements (default "informes")
//   ciudad=    the municipality's name, given to the establishments that
//              the import from the earlier version registers (g_ciudad)
//   localizacion=  the treasury's location number (13 digits, the last a
//              check digit) that the barcode payment sheet carries
#include <filesystem>
#include <optional>
#include <string>

namespace core {

inline constexpr const char* kInstallSettingsFile = "vorka.ini";

struct InstallSettings {
    std::string defaultRoot;  // empty: the current folder at start
    std::string defaultDataName = "DATOS";
    std::string pad;
    std::string key;
    std::string statementsFolder = "informes";
    std::string ciudad;
    std::string locationNumber;

    // Reads the file; nullopt when it cannot be read. Unknown names are ignored.
    static std::optional<InstallSettings> load(const std::filesystem::path& file);
    // The file of a program root, found without regard to case.
    static std::optional<InstallSettings> loadFromRoot(const std::filesystem::path& root);
};

}  // namespace core
