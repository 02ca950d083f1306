#pragma once
// Index keys: the bytes a tag sorts by, made from a stored row by a key
// expression. Keys of one tag all have the same length and compare bytewise
// (memcmp), which gives the family's order:
//  - text: the stored Windows-1252 bytes, padded with blanks to the length;
//  - number: 16 bytes, the value times 10^12 as a signed 128-bit integer,
//    big-endian with the sign bit flipped;
//  - date: the stored "YYYYMMDD" (the empty date, all blanks, sorts first);
//  - logical: 'F' or 'T'.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expr/value.h"
#include "storage/status.h"
#include "storage/table.h"

namespace storage::index {

enum class KeyType : uint8_t { Text = 'C', Number = 'N', Date = 'D', Logical = 'L' };

constexpr int kMaxKeyLength = 240;
constexpr int kNumberKeyLength = 16;

// Windows-1252 <-> UTF-8 for key texts (unmappable characters become '?').
std::string toCp1252(std::string_view utf8);
std::string fromCp1252(std::string_view bytes);

void encodeUnits(__int128 units, char out[kNumberKeyLength]);
// Parses a stored numeric field ("  -12.50", blanks = 0) into units of 10^-12.
__int128 parseNumberField(std::string_view text);
__int128 decimalUnits(const expr::Decimal& d);

// A compiled key expression over the rows of one layout.
class KeyMaker {
public:
    static Result<KeyMaker> compile(std::string_view expression, const Layout& layout);

    KeyType type() const { return m_type; }
    int length() const { return m_length; }
    // Writes length() bytes to out. raw is the stored record, deletion byte first.
    Status make(std::string_view raw, char* out) const;
    // The key bytes a seek for `value` looks for. For a prefix seek of a
    // text, the bytes are not padded (they may be shorter than length()).
    // Invalid when the value's type does not match the tag's.
    Result<std::string> seekKey(const expr::Value& value, bool prefix) const;

    KeyMaker(KeyMaker&&) noexcept;
    KeyMaker& operator=(KeyMaker&&) noexcept;
    KeyMaker(const KeyMaker&);
    KeyMaker& operator=(const KeyMaker&);
    ~KeyMaker();

    KeyMaker() = default;  // an empty key; use compile()
    struct Generic;

private:
    struct Slice {
        int offset, width;
        char type;
    };
    Status makeFromValue(const expr::Value& v, char* out) const;

    KeyType m_type = KeyType::Text;
    int m_length = 0;
    std::vector<Slice> m_slices;         // fast path: fields concatenated or one field
    std::shared_ptr<Generic> m_generic;  // any other expression
};

// Offsets of the fields in a stored record (deletion byte at 0).
std::vector<int> fieldOffsets(const Layout& layout);
// The decoded value of one stored field (memo fields give an empty text).
expr::Value decodeField(const FieldDef& f, std::string_view bytes);

}  // namespace storage::index
