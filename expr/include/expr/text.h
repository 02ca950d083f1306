#pragma once
// The text helpers of the whole program, one rule each: UTF-8 character
// counts, positions and cuts; the case mapping of ASCII plus the letters
// Windows-1252 holds (accents, Ñ, Š, Œ, Ž, Ÿ); trimming of blanks, where a
// blank is a space, a tab, a line end or a NUL (the padding of stored texts
// and of typed or read lines). The stored-expression
// language's text functions use them, and so do the other libraries (through
// core/text.h). Every helper accepts any byte sequence; malformed UTF-8 never
// reads out of bounds (a stray continuation byte counts with the character
// before).
#include <cstddef>
#include <string>
#include <string_view>

namespace expr::text {

// Number of characters (code points) in s.
size_t charCount(std::string_view s);
// Byte offset of the character with 0-based index `chars` (s.size() when past
// the end).
size_t byteOffset(std::string_view s, size_t chars);
// The first n characters of s (all of s when it is shorter); never cuts a
// character in two.
std::string_view leftChars(std::string_view s, size_t n);

std::string upper(std::string_view s);
std::string lower(std::string_view s);

inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}
std::string_view trimRight(std::string_view s);
std::string_view trimLeft(std::string_view s);
std::string_view trim(std::string_view s);

}  // namespace expr::text
