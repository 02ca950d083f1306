#pragma once
// The rule table of a concept and the payment priority ICPRRIDA.
//
// A concept's rule table is named "IC" followed by the trimmed code (ICRORAZ,
// ICEXTEM); the late-filing table ICEXTEM carries the extra field por_empl,
// and the correction concept CORRE uses the correction table ICCORRE. The
// payment priority lists the concepts in the order a payment pays them,
// interest first as the row INTRS.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "storage/folder.h"
#include "storage/table.h"

namespace catalog {

inline constexpr std::string_view kIcconcep = "ICCONCEP";
inline constexpr std::string_view kIcprrida = "ICPRRIDA";
inline constexpr std::string_view kIcmlqprv = "ICMLQPRV";
inline constexpr std::string_view kIctrakel = "ICTRAKEL";
inline constexpr std::string_view kIcmae = "ICMAE";
inline constexpr std::string_view kIntrs = "INTRS";
inline constexpr std::string_view kOpera = "OPERA";
inline constexpr std::string_view kAvalu = "AVALU";
inline constexpr std::string_view kExtem = "EXTEM";
inline constexpr std::string_view kCorre = "CORRE";

// The fields of a rule table, in order; with `extem` the ninth, por_empl.
storage::Layout ruleLayout(bool extem);
// "IC" + the trimmed code in upper case.
std::string ruleTableName(std::string_view codcon);
// True for a table name the system itself uses in a data folder (the
// standard tables, the hand-over tables, the scratch tables), in any case.
bool isSystemTableName(std::string_view name);
// The concept whose rule table is a table the system provides itself (CORRE
// and the correction table): its code is accepted though that table exists.
bool ruleTableIsSystemTable(std::string_view codcon);

// Creates the rule table of `codcon` empty when no table of its name
// exists; an existing one stays untouched.
storage::Status createRuleTable(storage::DataFolder& folder, std::string_view codcon);

// Seeds ICPRRIDA when it holds no row: INTRS ("Interéses") first, then every
// concept of ICCONCEP but OPERA in stored order, numbered 1, 2, 3 ...
// Does nothing on a table with rows.
storage::Status seedPriorities(storage::DataFolder& folder);
// The priority upkeep when a rule table is opened: a concept without a row
// gets one after the highest priority; an empty table is seeded instead.
storage::Status ensurePriority(storage::DataFolder& folder, std::string_view codcon,
                               std::string_view descripcio);
// Deletes the concept's priority row (when there is one) and closes the gap.
storage::Status removePriority(storage::DataFolder& folder, std::string_view codcon);

struct Prioridad {
    std::string codcon;
    std::string descripcio;
    int numeprio = 0;
};
// The visible rows of ICPRRIDA in stored order, codes trimmed.
storage::Result<std::vector<Prioridad>> readPriorities(storage::DataFolder& folder);

}  // namespace catalog
