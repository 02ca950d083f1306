#include "core/lookups/text_match.h"

namespace core::lookups {

std::string trimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return std::string(s.substr(0, n));
}

std::string trim(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return trimRight(s.substr(b));
}

std::string upper(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 'a' && c <= 'z') {
            out.push_back(static_cast<char>(c - 32));
        } else if (c == 0xC3 && i + 1 < s.size()) {
            // U+00E0..U+00FE (à..þ, not ÷) map to U+00C0..U+00DE.
            unsigned char d = static_cast<unsigned char>(s[i + 1]);
            if (d >= 0xA0 && d <= 0xBE && d != 0xB7) d = static_cast<unsigned char>(d - 0x20);
            out.push_back(static_cast<char>(c));
            out.push_back(static_cast<char>(d));
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

std::vector<std::string> splitWords(std::string_view s) {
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

std::string displayText(const expr::Value& v) {
    if (v.isText()) return v.text();
    if (v.isNumber()) return v.number().toString();
    if (v.isDate()) return v.date().dmy();
    if (v.isDateTime()) return v.dateTime().date().dmy();
    if (v.isLogical()) return v.logical() ? ".T." : ".F.";
    return {};
}

}  // namespace core::lookups
