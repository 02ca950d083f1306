/*
 * Turns stored rows and seek values into fixed-length byte keys that sort correctly under memcmp.
 * KeyMaker::compile() picks one of two paths: slices copied straight from the record for a single
 * field or joined text fields, or a compiled expression evaluated over lazily decoded fields.
 * make() follows the chosen path for each row, and seekKey() encodes a searched value in the same
 * form. Both paths must give identical bytes for the same data, so a change to one encoding has to
 * be made in the other too.
 */
#include "index_key.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "expr/expr.h"

namespace storage::index {

namespace {

// Code points of bytes 0x80..0x9F in Windows-1252; 0 where the byte is unused
// (such bytes map to the code point of the same value).
constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Three bytes are enough, as callers pass only byte values and kHigh entries, the largest being
// 0x2122. For example 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Folds only a to z, so other bytes of a field name must match exactly.
std::string upperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return r;
}

std::string_view trimView(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Anything else, such as a literal, a call or a name starting with a digit, sends compile() to the
// general path.
bool isIdent(std::string_view s) {
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                  (i > 0 && c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

int keyLengthOf(KeyType t) {
    switch (t) {
        case KeyType::Number:
            return kNumberKeyLength;
        case KeyType::Date:
            return 8;
        case KeyType::Logical:
            return 1;
        case KeyType::Text:
            break;
    }
    // A text has no fixed length; compile() works it out from the fields or the blank row.
    return 0;
}

}  // namespace

// Decodes UTF-8 sequences of up to three bytes and looks each code point up in the code page. A
// sequence cut off by the end of the text gives '?' for each of its bytes.
std::string toCp1252(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3F);
            n = 3;
        } else {
            cp = '?';
            // A four-byte lead skips its whole sequence, so one character gives one '?'. This may
            // move i past the end, which the loop test allows for.
            n = (c & 0xF8) == 0xF0 ? 4 : 1;
        }
        i += n;
        // These code points have the same value in Windows-1252 and need no table.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += char(cp);
            continue;
        }
        char b = '?';
        for (int k = 0; k < 32; ++k) {
            // The euro sign 0x20AC matches slot 0 and gives byte 0x80. An unused slot matches its
            // own byte value, so 0x81 survives the trip through fromCp1252() and back.
            if (kHigh[k] == cp || (kHigh[k] == 0 && cp == uint32_t(0x80 + k))) {
                b = char(0x80 + k);
                break;
            }
        }
        out += b;
    }
    return out;
}

std::string fromCp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else if (c < 0xA0) {
            appendUtf8(out, kHigh[c - 0x80] ? kHigh[c - 0x80] : c);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

void encodeUnits(__int128 units, char out[kNumberKeyLength]) {
    // Flipping the sign bit puts negatives below positives in unsigned byte order: -1 starts with
    // 7F, 0 and 1 start with 80.
    unsigned __int128 u =
        static_cast<unsigned __int128>(units) ^ (static_cast<unsigned __int128>(1) << 127);
    // Filled from the last byte back, which leaves the most significant byte first, where memcmp
    // looks first.
    for (int i = kNumberKeyLength - 1; i >= 0; --i) {
        out[i] = char(static_cast<unsigned char>(u & 0xFF));
        u >>= 8;
    }
}

// Builds the integer and decimal parts separately and joins them at a scale of 10^12: "-12.50"
// gives 12 and 500000000000, so -12500000000000. Parsing ends at the first character that does not
// fit, and an empty or blank field gives 0.
__int128 parseNumberField(std::string_view text) {
    text = trimView(text);
    bool neg = false;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        neg = text[i] == '-';
        ++i;
    }
    __int128 ip = 0;
    int intDigits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Leading zeros do not count towards the 26 digits kept. With 12 decimals the result stays
        // below 10^38, within the signed 128-bit limit of about 1.7 * 10^38.
        if (intDigits < 26) ip = ip * 10 + (text[i] - '0');
        if (ip) ++intDigits;
    }
    __int128 frac = 0;
    int fracDigits = 0;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            // Decimals after the twelfth are dropped, not rounded.
            if (fracDigits < 12) {
                frac = frac * 10 + (text[i] - '0');
                ++fracDigits;
            }
        }
    }
    // Brings short decimals to the full scale: ".5" holds 5 after one digit and becomes
    // 500000000000.
    for (; fracDigits < 12; ++fracDigits) frac *= 10;
    __int128 scale = 1;
    for (int k = 0; k < 12; ++k) scale *= 10;
    __int128 v = ip * scale + frac;
    return neg ? -v : v;
}

// Goes through text so that computed numbers share the parser, and thus the scale, of stored
// fields.
__int128 decimalUnits(const expr::Decimal& d) {
    return parseNumberField(d.toString(12));
}

std::vector<int> fieldOffsets(const Layout& layout) {
    std::vector<int> off;
    // Position 0 is the deletion byte, so widths 10 and 5 give offsets 1 and 11.
    int pos = 1;
    for (const auto& f : layout) {
        off.push_back(pos);
        pos += f.width;
    }
    return off;
}

// A number or date that does not parse becomes a default value instead of an error, so b may also
// be empty, as it is for a record too short to hold the field.
expr::Value decodeField(const FieldDef& f, std::string_view b) {
    switch (f.type) {
        case 'C':
            return expr::Value(fromCp1252(b));
        case 'N':
        case 'F': {
            auto d = expr::Decimal::parse(b);
            return expr::Value(d ? *d : expr::Decimal{});
        }
        case 'D': {
            auto d = expr::Date::fromDtos(b);
            return expr::Value(d ? *d : expr::Date{});
        }
        case 'L':
            return expr::Value(!b.empty() &&
                               (b[0] == 'T' || b[0] == 't' || b[0] == 'Y' || b[0] == 'y'));
        case 'I': {
            int32_t v = 0;
            // Copied with memcpy because the field may lie at an unaligned address; fewer than
            // four bytes leave 0.
            if (b.size() >= 4) std::memcpy(&v, b.data(), 4);
            return expr::Value(int64_t(v));
        }
        default:
            return expr::Value(std::string());
    }
}

// The general path: the expression language over a scope of the row's fields,
// decoded only when the expression asks for them.
struct KeyMaker::Generic {
    expr::Program program;
    Layout layout;
    std::vector<int> offsets;
    std::unordered_map<std::string, int> byName;  // folded name -> field

    // Lives for one evaluation: it refers to the Generic and to the raw bytes without owning them,
    // so both must outlast it.
    class RowScope : public expr::Scope {
    public:
        RowScope(const Generic& g, std::string_view raw)
            : m_g(g), m_raw(raw), m_cache(g.layout.size()) {}
        // Returns a pointer into m_cache, which is sized once in the constructor and never grows,
        // so earlier results stay valid while later fields are decoded. An unknown name gives
        // nullptr.
        const expr::Value* lookup(std::string_view folded) const override {
            auto it = m_g.byName.find(std::string(folded));
            if (it == m_g.byName.end()) return nullptr;
            auto& slot = m_cache[it->second];
            if (!slot) {
                const FieldDef& f = m_g.layout[it->second];
                size_t off = m_g.offsets[it->second];
                std::string_view b =
                    off + f.width <= m_raw.size() ? m_raw.substr(off, f.width) : std::string_view();
                slot = decodeField(f, b);
            }
            return &*slot;
        }

    private:
        const Generic& m_g;
        std::string_view m_raw;
        // Mutable because lookup() is const yet fills the cache.
        mutable std::vector<std::optional<expr::Value>> m_cache;
    };
};

KeyMaker::KeyMaker(KeyMaker&&) noexcept = default;
KeyMaker& KeyMaker::operator=(KeyMaker&&) noexcept = default;
// A copy shares the compiled Generic through its shared_ptr instead of compiling the expression
// again.
KeyMaker::KeyMaker(const KeyMaker&) = default;
KeyMaker& KeyMaker::operator=(const KeyMaker&) = default;
KeyMaker::~KeyMaker() = default;

// Tries the slices first and falls back to the expression language when a part does not qualify.
// Type and length are settled here once, since all keys of a tag must have the same size.
Result<KeyMaker> KeyMaker::compile(std::string_view expression, const Layout& layout) {
    KeyMaker km;
    std::vector<int> offsets = fieldOffsets(layout);
    auto findField = [&](std::string_view name) -> int {
        std::string up = upperAscii(trimView(name));
        for (size_t i = 0; i < layout.size(); ++i)
            if (upperAscii(layout[i].name) == up) return int(i);
        return -1;
    };

    // Fast path: one field, or text fields joined by "+", read straight from
    // the stored bytes. It gives the same keys as the general path.
    std::vector<std::string_view> parts;
    {
        std::string_view rest = expression;
        for (;;) {
            size_t p = rest.find('+');
            // Without a further "+", p is npos and substr takes all that is left. A "+" inside a
            // quoted literal splits it too, but the piece with the opening quote is no identifier,
            // so the general path is taken.
            parts.push_back(trimView(rest.substr(0, p)));
            if (p == std::string_view::npos) break;
            rest = rest.substr(p + 1);
        }
    }
    bool fast = true;
    for (auto p : parts) {
        int fi = isIdent(p) ? findField(p) : -1;
        if (fi < 0) {
            fast = false;
            break;
        }
        char t = layout[fi].type;
        bool textField = t == 'C';
        // These types qualify only alone: between two numbers "+" means addition, not joining
        // their bytes.
        bool single = parts.size() == 1 && (t == 'N' || t == 'F' || t == 'D' || t == 'L');
        if (!textField && !single) {
            fast = false;
            break;
        }
        km.m_slices.push_back({offsets[fi], layout[fi].width, t});
    }
    if (fast) {
        char t = km.m_slices[0].type;
        if (t == 'C') {
            km.m_type = KeyType::Text;
            int len = 0;
            for (auto& s : km.m_slices) len += s.width;
            // Text fields of 200 and 100 bytes would need 300, so the key is held at 240 and
            // make() cuts the second field to 40.
            km.m_length = std::min(len, kMaxKeyLength);
        } else {
            km.m_type = (t == 'D')   ? KeyType::Date
                        : (t == 'L') ? KeyType::Logical
                                     : KeyType::Number;
            km.m_length = keyLengthOf(km.m_type);
        }
        if (km.m_length <= 0) return Status::invalid("empty index key: " + std::string(expression));
        return km;
    }
    // The loop may have stored slices before it met a part that did not qualify.
    km.m_slices.clear();

    auto prog = expr::Program::compile(expression);
    if (!prog)
        return Status::invalid("index key \"" + std::string(expression) +
                               "\": " + prog.error().message);
    // The Generic holds its own copies of the layout and offsets, so the KeyMaker does not depend
    // on the caller's layout staying alive.
    auto g = std::make_shared<Generic>(Generic{*prog, layout, offsets, {}});
    for (size_t i = 0; i < layout.size(); ++i) g->byName[expr::foldName(layout[i].name)] = int(i);
    km.m_generic = g;

    // Type and length from the blank row, as the family does.
    int recLen = 1;
    for (auto& f : layout) recLen += f.width;
    // All blanks, including the deletion byte counted by the initial 1 in recLen.
    std::string blank(recLen, ' ');
    Generic::RowScope scope(*g, blank);
    auto v = g->program.eval(scope);
    if (!v)
        return Status::invalid("index key \"" + std::string(expression) +
                               "\": " + v.error().message);
    if (v->isText()) {
        km.m_type = KeyType::Text;
        // Measured in Windows-1252 bytes, as the key stores them, not in UTF-8. An empty result
        // still gets length 1, and longer results from real rows are later cut to this length.
        km.m_length = std::clamp(int(toCp1252(v->text()).size()), 1, kMaxKeyLength);
    } else if (v->isNumber() || v->isDateTime()) {
        // A date with time has no key type of its own; makeFromValue() stores its seconds as a
        // number.
        km.m_type = KeyType::Number;
    } else if (v->isDate()) {
        km.m_type = KeyType::Date;
    } else {
        km.m_type = KeyType::Logical;
    }
    if (km.m_type != KeyType::Text) km.m_length = keyLengthOf(km.m_type);
    return km;
}

// Writes exactly m_length bytes on success. The type was fixed by compile(), so a row whose
// expression yields a different type is refused rather than stored in an order that does not fit
// the tag.
Status KeyMaker::makeFromValue(const expr::Value& v, char* out) const {
    switch (m_type) {
        case KeyType::Text: {
            if (!v.isText()) return Status::invalid("index key is not a text");
            std::string b = toCp1252(v.text());
            size_t n = std::min(b.size(), size_t(m_length));
            std::memcpy(out, b.data(), n);
            // Blank padding keeps the length fixed and matches what stored text fields hold in the
            // slice path.
            std::memset(out + n, ' ', m_length - n);
            return {};
        }
        case KeyType::Number:
            if (v.isNumber()) {
                encodeUnits(decimalUnits(v.number()), out);
            } else if (v.isDateTime()) {
                __int128 s = v.dateTime().seconds();
                // The same 10^12 scale as other number keys, so one second is 10^12 units.
                for (int k = 0; k < 12; ++k) s *= 10;
                encodeUnits(s, out);
            } else {
                return Status::invalid("index key is not a number");
            }
            return {};
        case KeyType::Date: {
            if (!v.isDate()) return Status::invalid("index key is not a date");
            std::memcpy(out, v.date().dtos().data(), 8);
            return {};
        }
        case KeyType::Logical:
            if (!v.isLogical()) return Status::invalid("index key is not a logical value");
            out[0] = v.logical() ? 'T' : 'F';
            return {};
    }
    return {};
}

// Needs a KeyMaker from compile(), which ensures at least one slice or a Generic, and room for
// length() bytes at out. A record too short for a field is treated as if that field were empty,
// not as an error.
Status KeyMaker::make(std::string_view raw, char* out) const {
    if (!m_generic) {
        const Slice& first = m_slices[0];
        if (first.type == 'C') {
            int pos = 0;
            for (const Slice& s : m_slices) {
                // The last slice may be cut: with a length of 240 and 200 bytes written, a field
                // of 100 gives only 40.
                int n = std::min(s.width, m_length - pos);
                if (n <= 0) break;
                if (size_t(s.offset + n) <= raw.size())
                    std::memcpy(out + pos, raw.data() + s.offset, n);
                else
                    std::memset(out + pos, ' ', n);
                pos += n;
            }
            return {};
        }
        std::string_view b = size_t(first.offset + first.width) <= raw.size()
                                 ? raw.substr(first.offset, first.width)
                                 : std::string_view();
        switch (first.type) {
            case 'D':
                if (b.size() == 8)
                    std::memcpy(out, b.data(), 8);
                else
                    std::memset(out, ' ', 8);
                return {};
            case 'L':
                // The same letters count as true in decodeField(); blanks and anything else give
                // 'F', so only two key values exist.
                out[0] = (!b.empty() && (b[0] == 'T' || b[0] == 't' || b[0] == 'Y' || b[0] == 'y'))
                             ? 'T'
                             : 'F';
                return {};
            default:
                // An empty view parses to 0, the same key as a blank field.
                encodeUnits(parseNumberField(b), out);
                return {};
        }
    }
    Generic::RowScope scope(*m_generic, raw);
    auto v = m_generic->program.eval(scope);
    if (!v)
        return Status::invalid("index key \"" + m_generic->program.text() +
                               "\": " + v.error().message);
    return makeFromValue(*v, out);
}

// Encodes a searched value the way make() encodes rows, so the bytes can be compared directly.
// prefix matters only for texts; other types always give a full key.
Result<std::string> KeyMaker::seekKey(const expr::Value& value, bool prefix) const {
    if (m_type == KeyType::Text) {
        if (!value.isText()) return Status::invalid("the key of this tag is a text");
        std::string b = toCp1252(value.text());
        if (prefix) {
            // A prefix longer than the key is cut, since stored keys hold nothing beyond that
            // length to compare.
            if (b.size() > size_t(m_length)) b.resize(m_length);
            return b;
        }
        // With a length of 5, "SMITH  " is cut to "SMITH", while "SMITHS" gives NotFound, which
        // IndexFile::seek() turns into an empty result instead of an error.
        if (b.size() > size_t(m_length)) {
            // Only trailing blanks may go beyond the key's length.
            for (size_t i = m_length; i < b.size(); ++i)
                if (b[i] != ' ') return Status::notFound("no key of this tag can match");
            b.resize(m_length);
        }
        // A shorter text is padded like the stored keys, so an exact seek for "AB" does not match
        // "ABC".
        b.resize(m_length, ' ');
        return b;
    }
    std::string out(m_length, '\0');
    STORAGE_TRY(makeFromValue(value, out.data()));
    return out;
}

}  // namespace storage::index
