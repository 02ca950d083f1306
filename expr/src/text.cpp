/*
 * Counts, slices, trims and changes the case of UTF-8 text held as plain bytes. Counting and
 * slicing share one rule: a character starts at index 0 or at a byte that is not a continuation
 * byte, so counts and offsets agree even on malformed input. Case changes build a new string,
 * while slices and trims return views into the caller's bytes, which must outlive them.
 */
#include "expr/text.h"

namespace expr::text {

namespace {
inline bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Maps one character in place; `up` chooses the direction. Only two-byte
// sequences of Latin-1 and Latin Extended-A that Windows-1252 holds change.
void mapCase(std::string& out, std::string_view s, bool up) {
    // Each mapping keeps the byte length, so this is the exact final size.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (up && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
            if (!up && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
            out.push_back(static_cast<char>(c));
            continue;
        }
        // A lead byte that ends the string fails this test and is copied unchanged below.
        if (i + 1 < s.size() && (c == 0xC3 || c == 0xC5)) {
            unsigned char d = static_cast<unsigned char>(s[i + 1]);
            unsigned char lead = c;
            if (c == 0xC3) {
                // Lower case sits 0x20 above upper case here: é (C3 A9) becomes É (C3 89). 0xB7 is
                // the division sign, which has no case.
                if (up && d >= 0xA0 && d <= 0xBE && d != 0xB7) {
                    d = static_cast<unsigned char>(d - 0x20);
                } else if (!up && d >= 0x80 && d <= 0x9E && d != 0x97) {
                    d = static_cast<unsigned char>(d + 0x20);
                } else if (up && d == 0xBF) {  // ÿ -> Ÿ
                    lead = 0xC5;
                    d = 0xB8;
                }
            } else {
                // These pairs are neighbours, upper case first: š (C5 A1) becomes Š (C5 A0).
                if (up && (d == 0xA1 || d == 0x93 || d == 0xBE)) {  // š œ ž
                    d = static_cast<unsigned char>(d - 1);
                } else if (!up && (d == 0xA0 || d == 0x92 || d == 0xBD)) {  // Š Œ Ž
                    d = static_cast<unsigned char>(d + 1);
                } else if (!up && d == 0xB8) {  // Ÿ -> ÿ
                    lead = 0xC3;
                    d = 0xBF;
                }
            }
            out.push_back(static_cast<char>(lead));
            out.push_back(static_cast<char>(d));
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
}
}  // namespace

size_t charCount(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == 0 || !isContinuation(static_cast<unsigned char>(s[i]))) ++n;
    }
    return n;
}

size_t byteOffset(std::string_view s, size_t chars) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == 0 || !isContinuation(static_cast<unsigned char>(s[i]))) {
            // Tested before counting, so n is still the index of the character starting at i: in
            // "año", index 2 gives byte 3.
            if (n == chars) return i;
            ++n;
        }
    }
    return s.size();
}

std::string_view leftChars(std::string_view s, size_t n) {
    return s.substr(0, byteOffset(s, n));
}

std::string upper(std::string_view s) {
    std::string out;
    mapCase(out, s, true);
    return out;
}

std::string lower(std::string_view s) {
    std::string out;
    mapCase(out, s, false);
    return out;
}

std::string_view trimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && isBlank(s[e - 1])) --e;
    return s.substr(0, e);
}

std::string_view trimLeft(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && isBlank(s[b])) ++b;
    return s.substr(b);
}

std::string_view trim(std::string_view s) {
    return trimLeft(trimRight(s));
}

}  // namespace expr::text
