#pragma once
// UTF-8 helpers for the language: character counts and positions, and the
// case mapping of ASCII plus the Windows-1252 letters (accents, Ñ, Š, Œ, Ž, Ÿ).
// Every helper accepts any byte sequence; malformed UTF-8 never reads out of
// bounds (a stray continuation byte simply counts with the character before).
#include <cstddef>
#include <string>
#include <string_view>

namespace expr::text {

// Number of characters (code points) in s.
size_t charCount(std::string_view s);
// Byte offset of the character with 0-based index `chars` (s.size() when past
// the end).
size_t byteOffset(std::string_view s, size_t chars);

std::string upper(std::string_view s);
std::string lower(std::string_view s);

inline bool isBlank(char c) {
    return c == ' ';
}
std::string_view trimRight(std::string_view s);
std::string_view trimLeft(std::string_view s);

}  // namespace expr::text
