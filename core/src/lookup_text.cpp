/*
 * Splits filter text, reads typed numbers and turns table values into text for the lookups.
 */
#include "core/lookups/text_match.h"

namespace core::lookups {

std::vector<std::string> splitWords(std::string_view s) {
    // Empty pieces are kept: "A++B" gives "A", "" and "B", and empty text gives one empty word, so
    // the result is never empty.
    std::vector<std::string> words;
    size_t start = 0;
    for (;;) {
        size_t p = s.find('+', start);
        if (p == std::string_view::npos) {
            words.emplace_back(s.substr(start));
            return words;
        }
        words.emplace_back(s.substr(start, p - start));
        start = p + 1;
    }
}

// Skips blanks and reads digits up to the first other character: "  12A" gives 12. Without a digit
// the result is a default Decimal.
expr::Decimal leadingNumber(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    size_t b = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == b) return {};
    // Long digit runs beyond what a Decimal holds saturate to no match at all.
    if (i - b > 24) return expr::Decimal::fromInt(-1);
    return expr::Decimal::parse(s.substr(b, i - b)).value_or(expr::Decimal{});
}

std::string textOf(const expr::Value& v) {
    return v.isText() ? v.text() : std::string();
}

// Unlike textOf(), this also renders numbers, dates and logicals; a date with time loses its time.
std::string displayText(const expr::Value& v) {
    if (v.isText()) return v.text();
    if (v.isNumber()) return v.number().toString();
    if (v.isDate()) return v.date().dmy();
    if (v.isDateTime()) return v.dateTime().date().dmy();
    if (v.isLogical()) return v.logical() ? ".T." : ".F.";
    return {};
}

}  // namespace core::lookups
