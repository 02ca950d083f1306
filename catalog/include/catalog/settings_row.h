#pragma once
// The settings row ICPARAME. The table holds one row, which comes with its
// template: every reader takes the first visible row and every writer changes
// that row, at once and field by field (the last writer wins). The screens
// that change a field also set the matching process-wide setting
// (core/settings.h).
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expr/value.h"
#include "storage/status.h"

namespace catalog {

inline constexpr std::string_view kIcparame = "ICPARAME";

// The fields of ICPARAME the parameter screens write.
namespace campo {
inline constexpr std::string_view kRedgnral = "redgnral";
inline constexpr std::string_view kRedlqdar = "redlqdar";
inline constexpr std::string_view kFechaliq = "fechaliq";
inline constexpr std::string_view kLiqinteres = "liqinteres";
inline constexpr std::string_view kAutodesc = "autodesc";
inline constexpr std::string_view kPorcenta = "porcenta";
inline constexpr std::string_view kAnodscto = "anodscto";
inline constexpr std::string_view kCodprscrp = "codprscrp";
inline constexpr std::string_view kCodanulac = "codanulac";
inline constexpr std::string_view kFecExtemp = "fec_extemp";
inline constexpr std::string_view kPorExtemp = "por_extemp";
inline constexpr std::string_view kLiqExtemp = "liq_extemp";
inline constexpr std::string_view kTipoliqi = "tipoliqi";
inline constexpr std::string_view kSdmlv = "sdmlv";
}  // namespace campo

// The first visible row of ICPARAME as read.
class SettingsRow {
public:
    // NotFound when the folder has no ICPARAME or the table no visible row.
    static storage::Result<SettingsRow> read(const std::filesystem::path& dataFolder);

    // nullopt when the table has no such field.
    std::optional<expr::Value> value(std::string_view field) const;
    int integer(std::string_view field) const;  // 0 when missing or not a number
    expr::Decimal number(std::string_view field) const;
    std::string text(std::string_view field) const;  // trailing blanks removed
    expr::Date date(std::string_view field) const;

private:
    std::map<std::string, expr::Value> m_values;  // upper-case field names
};

using FieldValues = std::vector<std::pair<std::string_view, expr::Value>>;

// Writes the values into the first visible row of ICPARAME in one update,
// under a lock of that row. NotFound when there is no row; Invalid when the
// table lacks one of the fields (nothing is written then).
storage::Status writeSettings(const std::filesystem::path& dataFolder, const FieldValues& values);

}  // namespace catalog
