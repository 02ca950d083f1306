#pragma once
// The text helpers every library above the expression language uses:
// trimming, case and UTF-8 cuts, with the one rule of expr/text.h (the
// stored-expression language's own text functions are built on the same
// helpers, so a trimmed code compares the same in C++ and in a stored rule).
#include <string>
#include <string_view>

#include "expr/text.h"

namespace core::text {

using expr::text::byteOffset;
using expr::text::charCount;
using expr::text::isBlank;
using expr::text::leftChars;
using expr::text::lower;
using expr::text::trim;
using expr::text::trimLeft;
using expr::text::trimRight;
using expr::text::upper;

// The owning forms, for callers that keep the result.
inline std::string trimmed(std::string_view s) {
    return std::string(trim(s));
}
inline std::string trimmedRight(std::string_view s) {
    return std::string(trimRight(s));
}
inline bool startsWith(std::string_view s, std::string_view prefix) {
    return s.starts_with(prefix);
}
inline bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}
// Upper case of a trimmed text: the form in which typed codes are compared.
inline std::string upperTrimmed(std::string_view s) {
    return upper(trim(s));
}

}  // namespace core::text
