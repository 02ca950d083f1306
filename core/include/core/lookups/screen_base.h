#pragma once
// The rules of the base screen classes that are not widgets: the due dates
// the "vencimientos" dialog copies back, the amount received that Esc on a
// payment-means dialog clears, and the concept picker of the once-only
// concepts screen.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lookups/concept_lookup.h"
#include "core/session.h"
#include "storage/status.h"

namespace core::lookups {

// `arrfecuotas`: twelve instalment due dates as typed; "??" in the first
// element means that no dates were chosen.
using DueDates = std::array<std::string, 12>;
inline constexpr std::string_view kSinFechas = "??";
DueDates noDueDates();

// The name of the due-date dialog and of its boxes ("cajab1" ...).
inline constexpr std::string_view kVencimientos = "vencimientos";
std::string cajab(int instalment);

// boton1 of the "vencimientos" dialog: elements 1 to `cuotas` take the texts
// shown in the boxes cajab1..cajabN; the others keep what they held.
void copyDueDates(const std::vector<std::string>& shown, int cuotas, DueDates& arr);

// Esc on a payment-means dialog: the amount received becomes 0.
void clearAmountReceived(Session& session);

// The concept picker `frmconceptos` (window "Conceptos").
class ConceptPicker {
public:
    static constexpr std::string_view kCaption = "Conceptos";
    explicit ConceptPicker(std::filesystem::path dataFolder) : m_folder(std::move(dataFolder)) {}
    storage::Status load();  // read when the picker is created
    int rowCount() const { return static_cast<int>(m_rows.size()); }
    const ConceptLookup::Row& row(int i) const { return m_rows[static_cast<size_t>(i)]; }
    // The box's text without trailing blanks followed directly by the code.
    std::string pick(int row, std::string_view boxText) const;

private:
    std::filesystem::path m_folder;
    std::vector<ConceptLookup::Row> m_rows;
};

}  // namespace core::lookups
