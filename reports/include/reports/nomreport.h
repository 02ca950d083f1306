#pragma once
// The settings file "nomreport.mem" of the data folder: one value, REPORTE,
// the last report name of the certificate screen (its layout) and of the
// statement options screen (its header name). Whichever of the two closed
// last decides what both propose next.
#include <filesystem>
#include <string>
#include <string_view>

#include "storage/status.h"

namespace reports {

inline constexpr std::string_view kNomreport = "nomreport.mem";
inline constexpr std::string_view kReporte = "REPORTE";

// REPORTE as saved, or `porDefecto` when the file or the value is missing.
std::string leerNomreport(const std::filesystem::path& dataFolder, std::string_view porDefecto);
// Replaces the file with REPORTE = `valor`.
storage::Status guardarNomreport(const std::filesystem::path& dataFolder, std::string_view valor);

}  // namespace reports
