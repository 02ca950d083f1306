/*
 * Keeps the chosen report name in a settings file of the data folder; reading falls back to the
 * caller's default, and saving starts from an empty settings object.
 */
#include "reports/nomreport.h"

#include "catalog/settings_file.h"

namespace reports {

std::string leerNomreport(const std::filesystem::path& dataFolder, std::string_view porDefecto) {
    if (auto f = catalog::SettingsFile::read(dataFolder, kNomreport))
        if (auto v = f->get(kReporte)) return *v;
    return std::string(porDefecto);
}

storage::Status guardarNomreport(const std::filesystem::path& dataFolder, std::string_view valor) {
    catalog::SettingsFile f;
    f.set(kReporte, std::string(valor));
    return f.write(dataFolder, kNomreport);
}

}  // namespace reports
