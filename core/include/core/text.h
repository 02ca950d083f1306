#pragma once
// The text helpers every library above the expression language uses:
// trimming, case and UTF-8 cuts, with the one rule of expr/text.h (the
// stored-expression language's own text functions are built on the same
// helpers, so a trimmed code compares the same in C++ and in a stored rule).
#include <string>
#include <string_view>
#include <vector>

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

// The items of a comma-separated list of codes, each trimmed.
inline std::vector<std::string> listItems(std::string_view lista) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = lista.find(',', start);
        out.push_back(trimmed(
            lista.substr(start, comma == std::string_view::npos ? lista.npos : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}
// True when `codigo` is one of the list's items, whole: "ROR" is not in
// "RORAZ,AVYTA". An empty code is in no list.
inline bool listIncludes(std::string_view lista, std::string_view codigo) {
    const std::string c = trimmed(codigo);
    if (c.empty()) return false;
    for (const auto& item : listItems(lista))
        if (item == c) return true;
    return false;
}

}  // namespace core::text
