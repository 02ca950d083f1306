/*
 * Helpers for lookup screens: they prepare due dates, name instalment boxes, reset the amount
 * received and load concepts to pick from.
 */
#include "core/lookups/screen_base.h"

#include "core/lookups/targets.h"
#include "core/lookups/text_match.h"

namespace core::lookups {

DueDates noDueDates() {
    DueDates d{};
    d[0] = std::string(kSinFechas);
    return d;
}

std::string cajab(int instalment) {
    return "cajab" + std::to_string(instalment);
}

// With 3 instalments and 2 dates shown, the third entry is blanked and later ones stay untouched.
void copyDueDates(const std::vector<std::string>& shown, int cuotas, DueDates& arr) {
    for (int i = 1; i <= cuotas && i <= static_cast<int>(arr.size()); ++i)
        arr[static_cast<size_t>(i - 1)] = static_cast<size_t>(i - 1) < shown.size()
                                              ? shown[static_cast<size_t>(i - 1)]
                                              : std::string();
}

void clearAmountReceived(Session& session) {
    session.set(var::kTtalrecibido, expr::Decimal{});
}

storage::Status ConceptPicker::load() {
    // A failed read leaves the rows already loaded in place.
    auto rows = readConcepts(m_folder);
    if (!rows) return rows.status();
    m_rows = std::move(rows.value());
    return {};
}

std::string ConceptPicker::pick(int r, std::string_view boxText) const {
    // A row out of range returns the box text unchanged; otherwise the code is appended without a
    // separator.
    if (r < 0 || r >= rowCount()) return std::string(boxText);
    return text::trimmedRight(boxText) + text::trimmedRight(row(r).codcon);
}

}  // namespace core::lookups
