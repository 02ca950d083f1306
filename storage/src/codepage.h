#pragma once
// Single-byte code pages of the table family, converted to and from UTF-8.
// Tables we write are Windows-1252 (language-driver byte 0x03); foreign tables
// marked DOS 437 or 850 are read and written in their own page.
#include <cstdint>
#include <string>
#include <string_view>

namespace storage::detail {

class CodePage {
public:
    // The page a language-driver byte names; unknown or 0 fall back to 1252.
    static const CodePage& forDriver(uint8_t driver);
    static const CodePage& windows1252();

    // Every byte decodes (the undefined 1252 bytes give the matching C1
    // control, as the platform that wrote them does).
    void appendUtf8(std::string_view bytes, std::string& out) const;
    std::string toUtf8(std::string_view bytes) const {
        std::string s;
        appendUtf8(bytes, s);
        return s;
    }
    // Encodes `utf8` into `out`. False when the text is not valid UTF-8 or
    // holds a character this page cannot; `bad` then names the offending one.
    bool fromUtf8(std::string_view utf8, std::string& out, std::string* bad = nullptr) const;
    // The same into a fixed-width field: the first `width` characters go to
    // `out` (the rest of `out` is left alone); the whole text is checked.
    // Returns how many bytes were written, or -1 as fromUtf8 fails.
    long encodeInto(std::string_view utf8, char* out, size_t width,
                    std::string* bad = nullptr) const;
    const char* name() const { return m_name; }

    CodePage(const char* name, const char16_t* high);

private:
    const char* m_name;
    const char16_t* m_high;  // code points of bytes 0x80..0xFF
    // Reverse map for U+0080..U+FFFF: sorted pairs.
    struct Pair {
        char16_t cp;
        uint8_t byte;
    };
    Pair m_rev[128];
};

}  // namespace storage::detail
