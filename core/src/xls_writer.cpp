// The binary workbook records (BIFF8 and BIFF5) of the spreadsheet writer.
// One workbook-globals substream (fonts, formats, cell formats, the sheet's
// entry and, in BIFF8, the shared string table) followed by the sheet's own
// substream with its cells.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <unordered_map>

#include "core/report/xls.h"
#include "xls_compound.h"

namespace fs = std::filesystem;

namespace core::xls {

namespace {

// With the header row this makes 65536 rows, so the last row index, 65535, still fits the 16-bit
// row field of a cell record.
constexpr size_t kMaxRows = 65535;  // data rows under the header row
constexpr size_t kMaxColumns = 256;
constexpr size_t kMaxRecord8 = 8224;  // payload of one BIFF8 record
// Custom number formats start at index 164; lower indexes belong to the built-in ones.
constexpr uint16_t kDateFormat = 164;
constexpr uint16_t kDateTimeFormat = 165;

// Cell formats written by both versions: 15 style formats, then these.
constexpr uint16_t kXfCell = 15, kXfDate = 16, kXfDateTime = 17, kXfHeader = 18;

// Malformed input does not stop the decoding: a bad byte becomes '?'. For "ñ", the bytes C3 B1,
// extra is 1, the lead keeps its low five bits (3), and 3 << 6 joined with 0x31 gives U+00F1.
std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // Also catches a sequence cut off by the end of the text: its last byte would lie outside.
        if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) {
            out.push_back(U'?');
            ++i;
            continue;
        }
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool bad = false;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= s.size()) {
                bad = true;
                break;
            }
            const auto n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xC0) != 0x80) bad = true;
            cp = (cp << 6) | (n & 0x3F);
        }
        // Only the lead byte is skipped, so a good character after a broken lead survives: the
        // bytes C3 41 give "?A".
        if (bad) {
            out.push_back(U'?');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// Windows-1252 byte of a character; '?' when the page has none.
char toCp1252(char32_t cp) {
    // 0x80 to 0x9F is left out, because the code page uses those bytes for the other characters
    // listed below.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    static const char16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // A zero marks a byte with no character and must not match. The euro sign, at index 0, gives
    // byte 0x80.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] && kHigh[i] == cp) return static_cast<char>(0x80 + i);
    return '?';
}

// An append-only buffer that writes numbers low byte first, whatever the machine's own order. u8
// and u16 keep only the low bits of their argument, so callers must bring sizes into range
// beforehand.
class Bytes {
public:
    void u8(unsigned v) { m_b.push_back(static_cast<char>(v & 0xFF)); }
    void u16(unsigned v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void f64(double d) {
        uint64_t bits;
        static_assert(sizeof bits == sizeof d);
        // Copies the bit pattern; a cast would convert the value instead.
        __builtin_memcpy(&bits, &d, sizeof d);
        u32(static_cast<uint32_t>(bits));
        u32(static_cast<uint32_t>(bits >> 32));
    }
    void raw(std::string_view s) { m_b.append(s); }
    size_t size() const { return m_b.size(); }
    std::string& str() { return m_b; }

private:
    std::string m_b;
};

// True when every character fits one byte (the compressed form of BIFF8).
bool compressible(const std::u32string& s) {
    for (char32_t c : s)
        if (c > 0xFF) return false;
    return true;
}

// Writes the elements from `from` up to but not including `to`. Callers pass the output of
// unitsOf(), so each element takes exactly one byte when compressed and two otherwise, which the
// room computation in place() relies on.
void utf16Chars(Bytes& b, const std::u32string& s, bool compressed, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        char32_t c = s[i];
        if (compressed) {
            b.u8(c);
        } else if (c > 0xFFFF) {
            c -= 0x10000;
            b.u16(0xD800 + (c >> 10));
            b.u16(0xDC00 + (c & 0x3FF));
        } else {
            b.u16(c);
        }
    }
}

// Characters beyond the basic plane take two UTF-16 units; BIFF8 counts units.
std::u32string unitsOf(std::u32string s) {
    std::u32string out;
    for (char32_t c : s) {
        if (c > 0xFFFF) {
            // Splits into a surrogate pair: U+1F600 becomes 0xF600 after the subtraction, then
            // D83D and DE00.
            c -= 0x10000;
            out.push_back(0xD800 + (c >> 10));
            out.push_back(0xDC00 + (c & 0x3FF));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A BIFF8 unicode string with a one- or two-byte character count.
void biff8String(Bytes& b, std::string_view utf8, bool longCount, size_t maxChars) {
    std::u32string s = unitsOf(decodeUtf8(utf8));
    // The limit counts UTF-16 units. With a one-byte count, maxChars must not exceed 255.
    if (s.size() > maxChars) s.resize(maxChars);
    const bool c = compressible(s);
    if (longCount)
        b.u16(static_cast<unsigned>(s.size()));
    else
        b.u8(static_cast<unsigned>(s.size()));
    // The flag byte tells the reader the width: 0 for one byte per character, 1 for two.
    b.u8(c ? 0 : 1);
    utf16Chars(b, s, c, 0, s.size());
}

std::string cp1252(std::string_view utf8, size_t maxChars) {
    std::string out;
    for (char32_t c : decodeUtf8(utf8)) {
        // Each character gives one byte, so the size is also the character count.
        if (out.size() == maxChars) break;
        out.push_back(toCp1252(c));
    }
    return out;
}

// Each record is its type, its payload length and the payload. The length field has 16 bits, so a
// longer payload has to be split by the caller, as place() does for the string table. The payload
// is not changed; it is non-const because str() is.
void record(Bytes& out, uint16_t type, Bytes& payload) {
    out.u16(type);
    out.u16(static_cast<unsigned>(payload.size()));
    out.raw(payload.str());
}

double toDouble(const expr::Decimal& d) {
    const std::string s = d.toString();
    // Text that from_chars cannot read leaves this zero in place.
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);  // locale-independent
    return v;
}

// Day zero of the sheet's date numbers. From 30 December 1899, 1 March 1900 is day 61, the number
// Excel gives it, since Excel counts a 29 February 1900 that never existed.
int32_t excelEpoch() {
    static const int32_t k = expr::Date::fromYmd(1899, 12, 30)->days();
    return k;
}

// The text a cell shows, for fitting widths.
size_t shownLength(const expr::Value& v) {
    switch (v.type()) {
        case expr::Type::Text:
            return decodeUtf8(v.text()).size();
        case expr::Type::Number:
            return v.number().toString().size();
        case expr::Type::Date:
            // The fixed widths match what is shown: 10 for dd/mm/yyyy, 16 with hh:mm added, and 5
            // for FALSE.
            return 10;
        case expr::Type::DateTime:
            return 16;
        case expr::Type::Logical:
            return 5;
    }
    return 0;
}

// The shared string table of BIFF8 with its CONTINUE records and the bucket
// offsets of EXTSST.
class StringTable {
public:
    // Returns the string's index, giving equal texts the same one: adding "a", "b", "a" returns 0,
    // 1, 0 and leaves a total of 3 with 2 unique strings.
    uint32_t add(const std::string& utf8) {
        ++m_total;
        auto [it, fresh] = m_index.try_emplace(utf8, static_cast<uint32_t>(m_strings.size()));
        // Points at the key inside the map, which stays put when the map rehashes. A copied table
        // would still point at the keys of the original.
        if (fresh) m_strings.push_back(&it->first);
        return it->second;
    }
    uint32_t total() const { return m_total; }
    size_t unique() const { return m_strings.size(); }

    // SST and its CONTINUE records; for every bucket's first string, the
    // record it starts in and its offset inside that record's payload.
    struct Placed {
        std::vector<Bytes> records;
        std::vector<std::pair<size_t, size_t>> bucketStarts;
        unsigned perBucket = 8;
    };
    // Lays the strings out in index order over as many records as they need. It works on the final
    // counts, so every add() must come first.
    Placed place() const {
        Placed p;
        const size_t n = m_strings.size();
        // Buckets hold at least 8 strings and grow so that there are at most 128 of them: 2000
        // strings give 2127 / 128 = 16 per bucket, hence 125 buckets.
        p.perBucket = static_cast<unsigned>(std::max<size_t>(8, (n + 127) / 128));
        p.records.emplace_back();
        p.records.back().u32(m_total);
        p.records.back().u32(static_cast<uint32_t>(n));
        for (size_t i = 0; i < n; ++i) {
            std::u32string s = unitsOf(decodeUtf8(*m_strings[i]));
            // A cell holds at most 32767 characters.
            if (s.size() > 32767) s.resize(32767);
            const bool c = compressible(s);
            const size_t unit = c ? 1 : 2;
            // The three bytes of count and flags must stay together with at least the first
            // character, so a new record starts when they do not fit. An empty string needs just
            // the three bytes.
            if (kMaxRecord8 - p.records.back().size() < 3 + (s.empty() ? 0 : unit))
                p.records.emplace_back();
            // Noted after the possible change of record, so the position is where the string
            // really starts.
            if (i % p.perBucket == 0)
                p.bucketStarts.emplace_back(p.records.size() - 1, p.records.back().size());
            Bytes* r = &p.records.back();
            r->u16(static_cast<unsigned>(s.size()));
            r->u8(c ? 0 : 1);
            size_t done = 0;
            while (done < s.size()) {
                // The division rounds down: with two-byte characters an odd byte at the end stays
                // unused, and no character is split between records.
                size_t room = (kMaxRecord8 - r->size()) / unit;
                if (room == 0) {
                    p.records.emplace_back();
                    r = &p.records.back();
                    r->u8(c ? 0 : 1);  // a continued string repeats its flags
                    room = (kMaxRecord8 - 1) / unit;
                }
                const size_t take = std::min(room, s.size() - done);
                utf16Chars(*r, s, c, done, done + take);
                done += take;
            }
        }
        return p;
    }

private:
    std::unordered_map<std::string, uint32_t> m_index;
    std::vector<const std::string*> m_strings;
    uint32_t m_total = 0;
};

// Builds the workbook stream for one sheet, with b8() choosing between the two record layouts.
// Methods that take `out` append whole records to it, while cellHeader() only starts a payload.
// The sheet is held by reference and must outlive the writer.
struct Writer {
    const Sheet& sheet;
    Format format;
    std::string sheetName;
    bool b8() const { return format == Format::Biff8; }

    // The type tells which substream begins: globals() passes 0x0005 and sheetStream() 0x0010.
    void bof(Bytes& out, uint16_t type) {
        Bytes p;
        if (b8()) {
            p.u16(0x0600);
            p.u16(type);
            p.u16(0x0DBB);
            p.u16(0x07CC);
            p.u32(0x00000041);
            p.u32(0x00000006);
        } else {
            p.u16(0x0500);
            p.u16(type);
            p.u16(2412);  // the build and year Excel 5 itself wrote
            p.u16(1993);
        }
        record(out, 0x0809, p);
    }

    void eof(Bytes& out) {
        Bytes p;
        record(out, 0x000A, p);
    }

    void font(Bytes& out, bool bold) {
        Bytes p;
        p.u16(200);                // 10 points
        p.u16(bold ? 0x0001 : 0);  // bold bit kept for older readers
        p.u16(0x7FFF);             // automatic colour
        p.u16(bold ? 700 : 400);
        p.u16(0);
        p.u8(0);
        p.u8(0);
        p.u8(0);
        p.u8(0);
        if (b8()) {
            biff8String(p, "Arial", false, 255);
        } else {
            p.u8(5);
            p.raw("Arial");
        }
        record(out, 0x0031, p);
    }

    void numberFormat(Bytes& out, uint16_t index, std::string_view text) {
        Bytes p;
        p.u16(index);
        if (b8()) {
            biff8String(p, text, true, 255);
        } else {
            // This branch writes the bytes as they are with a one-byte length, so the format text
            // must be ASCII and at most 255 characters long, as both callers pass it.
            p.u8(static_cast<unsigned>(text.size()));
            p.raw(text);
        }
        record(out, 0x041E, p);
    }

    // style: a style format (parent of the cell formats); fill: palette colour
    // index of the automation (0 none).
    void xf(Bytes& out, bool style, uint16_t fontIndex, uint16_t fmt, int fill) {
        Bytes p;
        const unsigned pattern = fill ? 1 : 0;
        // Palette colours 1 to 56 are stored as 8 to 63. The values 64 and 65 stand for the
        // system's foreground and background.
        const unsigned fg = fill ? static_cast<unsigned>(fill + 7) : 64;
        const unsigned bg = fill ? 64 : 65;
        // Marks the attributes a cell format sets itself instead of taking them from its parent:
        // number format, font and fill.
        unsigned used = 0;
        if (!style) {
            if (fmt) used |= 0x01;
            if (fontIndex) used |= 0x02;
            if (fill) used |= 0x10;
        }
        p.u16(fontIndex);
        p.u16(fmt);
        // The upper twelve bits name the parent: 0xFFF for a style, which has none, and 0 for a
        // cell format, which hangs from style format 0.
        p.u16(style ? 0xFFF5 : 0x0001);
        if (b8()) {
            p.u8(0x20);  // bottom-aligned, general
            p.u8(0);     // rotation
            p.u8(0);     // indent
            p.u8(used << 2);
            p.u32(0);  // no borders
            p.u32(static_cast<uint32_t>(pattern) << 26);
            // Both colours share one field, seven bits each: fill 6 gives 13 | (64 << 7) = 8205.
            p.u16(fg | (bg << 7));
        } else {
            p.u8(0x20);
            p.u8(used << 2);
            p.u32(fg | (bg << 7) | (pattern << 16));
            p.u32(0);
        }
        record(out, 0x00E0, p);
    }

    // A colour outside 1 to 56 counts as no fill, which keeps the index written by xf() inside the
    // palette.
    int fillColour() const {
        return sheet.headerFill > 0 && sheet.headerFill < 57 ? sheet.headerFill : 0;
    }

    // The globals stand at the start of the stream, so a position inside them
    // is a stream position.
    std::string globals(uint32_t sheetOffset, const StringTable::Placed* sst) {
        Bytes out;
        bof(out, 0x0005);
        {
            Bytes p;
            // 1200 stands for UTF-16 and 1252 for the Windows Latin page that cp1252() writes.
            p.u16(b8() ? 1200 : 1252);
            record(out, 0x0042, p);  // CODEPAGE
        }
        {
            Bytes p;
            p.u16(0x0168);
            p.u16(0x001E);
            p.u16(0x3A98);
            p.u16(0x1D4C);
            p.u16(0x0038);
            p.u16(0);
            p.u16(0);
            p.u16(1);
            p.u16(600);
            record(out, 0x003D, p);  // WINDOW1
        }
        {
            Bytes p;
            p.u16(0);
            record(out, 0x0022, p);  // DATEMODE: 1900
        }
        // Fonts 0-3, then 5 (index 4 does not exist): the header's bold font.
        for (int i = 0; i < 4; ++i) font(out, false);
        font(out, true);
        numberFormat(out, kDateFormat, "dd/mm/yyyy");
        numberFormat(out, kDateTimeFormat, "dd/mm/yyyy hh:mm");
        // Cells refer to formats by their position, so the order of these calls must match the kXf
        // constants: styles take 0 to 14, then cell, date, date with time and header take 15 to
        // 18. The header format is written even when it is plain.
        for (int i = 0; i < 15; ++i) xf(out, true, 0, 0, 0);
        xf(out, false, 0, 0, 0);
        xf(out, false, 0, kDateFormat, 0);
        xf(out, false, 0, kDateTimeFormat, 0);
        xf(out, false, sheet.headerBold ? 5 : 0, 0, fillColour());
        {
            Bytes p;
            p.u16(0x8000);  // built-in "Normal" over format 0
            p.u8(0);
            p.u8(0xFF);
            record(out, 0x0293, p);  // STYLE
        }
        {
            Bytes p;
            // Counted from the start of the stream, not from this record.
            p.u32(sheetOffset);
            p.u8(0);
            p.u8(0);
            if (b8()) {
                biff8String(p, sheetName, false, 31);
            } else {
                const std::string n = cp1252(sheetName, 31);
                p.u8(static_cast<unsigned>(n.size()));
                p.raw(n);
            }
            record(out, 0x0085, p);  // BOUNDSHEET
        }
        // Null for BIFF5, whose cells carry their own text.
        if (sst) {
            std::vector<size_t> at;  // stream position of each SST/CONTINUE record
            for (size_t i = 0; i < sst->records.size(); ++i) {
                // Taken before the record is written, so it points at the record's header.
                at.push_back(out.size());
                Bytes copy = sst->records[i];
                record(out, i == 0 ? 0x00FC : 0x003C, copy);
            }
            Bytes p;
            p.u16(sst->perBucket);
            for (auto [rec, off] : sst->bucketStarts) {
                // Each bucket gets the stream position of its first string and the offset inside
                // the record, both counting the 4-byte record header. The first string follows the
                // two counts at payload offset 8, so its offset is 12 and its position at[0] + 12.
                p.u32(static_cast<uint32_t>(at[rec] + 4 + off));
                p.u16(static_cast<unsigned>(4 + off));
                p.u16(0);
            }
            record(out, 0x00FF, p);  // EXTSST
        }
        eof(out);
        return std::move(out.str());
    }

    void cellHeader(Bytes& p, size_t row, size_t col, uint16_t xfIndex) {
        p.u16(static_cast<unsigned>(row));
        p.u16(static_cast<unsigned>(col));
        p.u16(xfIndex);
    }

    // In BIFF8 the cell stores an index into the shared table, so sst must not be null there; in
    // BIFF5 the text itself goes into the cell, cut to 255 characters.
    void text(Bytes& out, StringTable* sst, size_t row, size_t col, uint16_t xfIndex,
              const std::string& s) {
        Bytes p;
        cellHeader(p, row, col, xfIndex);
        if (b8()) {
            p.u32(sst->add(s));
            record(out, 0x00FD, p);  // LABELSST
        } else {
            const std::string t = cp1252(s, 255);
            p.u16(static_cast<unsigned>(t.size()));
            p.raw(t);
            record(out, 0x0204, p);  // LABEL
        }
    }

    void number(Bytes& out, size_t row, size_t col, uint16_t xfIndex, double v) {
        Bytes p;
        cellHeader(p, row, col, xfIndex);
        p.f64(v);
        record(out, 0x0203, p);
    }

    void blank(Bytes& out, size_t row, size_t col, uint16_t xfIndex) {
        Bytes p;
        cellHeader(p, row, col, xfIndex);
        record(out, 0x0201, p);
    }

    void cell(Bytes& out, StringTable* sst, size_t row, size_t col, const Cell& c) {
        // A cell without a value writes no record, and neither does an empty date below; the
        // position simply stays blank.
        if (!c) return;
        const expr::Value& v = *c;
        switch (v.type()) {
            case expr::Type::Text:
                text(out, sst, row, col, kXfCell, v.text());
                break;
            case expr::Type::Number:
                number(out, row, col, kXfCell, toDouble(v.number()));
                break;
            case expr::Type::Date:
                if (!v.date().isEmpty())
                    number(out, row, col, kXfDate, v.date().days() - excelEpoch());
                break;
            case expr::Type::DateTime:
                // The time is the fraction of a day, so noon adds 43200 / 86400 = 0.5 to the day
                // number. Seconds and days must count from the same day zero for the subtraction
                // to hold.
                if (!v.dateTime().isEmpty())
                    number(out, row, col, kXfDateTime,
                           static_cast<double>(v.dateTime().seconds()) / 86400.0 - excelEpoch());
                break;
            case expr::Type::Logical: {
                Bytes p;
                cellHeader(p, row, col, kXfCell);
                p.u8(v.logical() ? 1 : 0);
                // Zero says that the byte before it is a logical value and not an error code.
                p.u8(0);
                record(out, 0x0205, p);  // BOOLERR
                break;
            }
        }
    }

    // A caption replaces the column name at the same position when it is not empty.
    std::string header(size_t col) const {
        if (col < sheet.captions.size() && !sheet.captions[col].empty()) return sheet.captions[col];
        return col < sheet.columns.size() ? sheet.columns[col] : std::string();
    }

    // Writes the sheet's substream and, in BIFF8, fills sst on the way through text(), so it must
    // run before the table is placed.
    std::string sheetStream(StringTable* sst) {
        Bytes out;
        bof(out, 0x0010);
        const size_t cols = sheet.columns.size();
        // styledCells can reach past the columns: with 3 columns and 5 styled cells, lastCol is 5
        // and the last two header cells are blanks in the header format. With 2 styled cells, the
        // third caption gets the plain format.
        const size_t styled = sheet.styledCells > 0 ? static_cast<size_t>(sheet.styledCells) : cols;
        const size_t lastCol = std::min(kMaxColumns, std::max(cols, styled));
        {
            Bytes p;
            if (b8()) {
                p.u32(0);
                p.u32(static_cast<uint32_t>(sheet.rows.size() + 1));
            } else {
                p.u16(0);
                p.u16(static_cast<unsigned>(sheet.rows.size() + 1));
            }
            p.u16(0);
            p.u16(static_cast<unsigned>(lastCol));
            p.u16(0);
            record(out, 0x0200, p);  // DIMENSIONS
        }
        if (sheet.fitWidths) {
            for (size_t c = 0; c < cols; ++c) {
                // Bold text is wider, so it gets one more character.
                size_t len = decodeUtf8(header(c)).size() + (sheet.headerBold ? 1 : 0);
                for (const auto& row : sheet.rows)
                    if (c < row.size() && row[c]) len = std::max(len, shownLength(*row[c]));
                // Widths are in 1/256 of a character: a longest text of 10 gives (10 + 2) * 256 =
                // 3072. The cap of 255 characters keeps the result within 16 bits.
                const size_t width = std::min<size_t>(255, len + 2) * 256;
                Bytes p;
                p.u16(static_cast<unsigned>(c));
                p.u16(static_cast<unsigned>(c));
                p.u16(static_cast<unsigned>(width));
                p.u16(kXfCell);
                p.u16(0);
                p.u16(0);
                record(out, 0x007D, p);  // COLINFO
            }
        }
        {
            Bytes p;
            p.u16(0x06B6);
            p.u16(0);
            p.u16(0);
            if (b8()) {
                p.u16(64);
                p.u16(0);
                p.u16(0);
                p.u16(0);
                p.u32(0);
            } else {
                p.u32(0);
            }
            record(out, 0x023E, p);  // WINDOW2
        }
        // Without bold or a valid fill, the captions use the format of ordinary cells.
        const bool styledHeader = sheet.headerBold || fillColour();
        const uint16_t hxf = styledHeader ? kXfHeader : kXfCell;
        for (size_t c = 0; c < lastCol; ++c) {
            const uint16_t x = c < styled ? hxf : kXfCell;
            if (c < cols)
                text(out, sst, 0, c, x, header(c));
            else
                blank(out, 0, c, x);
        }
        // Row 0 holds the header, so data row r goes to r + 1. A short row leaves its remaining
        // cells blank, and values beyond the columns are dropped.
        for (size_t r = 0; r < sheet.rows.size(); ++r) {
            const auto& row = sheet.rows[r];
            for (size_t c = 0; c < row.size() && c < cols; ++c) cell(out, sst, r + 1, c, row[c]);
        }
        eof(out);
        return std::move(out.str());
    }

    // The sheet comes second in the file but is built first, because its cells fill the string
    // table that the globals must contain.
    std::string workbook() {
        StringTable sst;
        std::string sheetBytes = sheetStream(b8() ? &sst : nullptr);
        StringTable::Placed placed;
        if (b8()) placed = sst.place();
        const StringTable::Placed* sp = b8() ? &placed : nullptr;
        // The globals' size does not depend on the offsets written into them:
        // a first pass measures where the sheet starts.
        const size_t globalsSize = globals(0, sp).size();
        // The sheet follows the globals directly, so their size is its offset.
        return globals(static_cast<uint32_t>(globalsSize), sp) + sheetBytes;
    }
};

}  // namespace

// Drops the characters a sheet name may not contain, so "ventas[1].xls" gives "ventas1".
std::string sheetNameFor(const fs::path& file) {
    std::string stem = file.stem().string();
    std::string out;
    for (char c : stem) {
        if (c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\')
            continue;
        out.push_back(c);
    }
    // Cut at 31 characters without splitting a UTF-8 sequence.
    size_t chars = 0, i = 0;
    for (; i < out.size(); ++i) {
        // Counts only bytes that start a character and stops at the start of the 32nd, so 31 times
        // "ñ" keeps all its 62 bytes.
        if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80) {
            if (chars == 31) break;
            ++chars;
        }
    }
    out.resize(i);
    // Reached when the file's stem has nothing but dropped characters.
    if (out.empty()) out = "Hoja1";
    return out;
}

// Checks the limits before anything is built, so a sheet that is too large leaves the disk
// untouched. The finished document is written to a temporary file that then takes the target's
// name.
WriteResult write(const fs::path& file, const Sheet& sheet, Format format) {
    if (sheet.rows.size() > kMaxRows)
        return {false, "La hoja de cálculo admite a lo sumo 65535 filas; hay " +
                           std::to_string(sheet.rows.size()) + "."};
    if (sheet.columns.size() > kMaxColumns)
        return {false, "La hoja de cálculo admite a lo sumo 256 columnas; hay " +
                           std::to_string(sheet.columns.size()) + "."};
    Writer w{sheet, format, sheetNameFor(file)};
    const std::string doc =
        compoundDocument(format == Format::Biff8 ? "Workbook" : "Book", w.workbook());

    std::error_code ec;
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // In the same folder as the target, so the rename stays within one file system and an existing
    // file is kept until the new one is complete.
    const fs::path tmp = folder / ("." + file.filename().string() + ".tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(doc.data(), static_cast<std::streamsize>(doc.size()));
        // Closed before the check, because buffered bytes may only fail to reach the disk at this
        // point.
        out.close();
        if (!out) {
            fs::remove(tmp, ec);
            return {false, "No se pudo escribir el archivo " + file.string() + "."};
        }
    }
    fs::rename(tmp, file, ec);
    if (ec) {
        // This overwrites ec, which has already been tested; the message needs only the file's
        // name.
        fs::remove(tmp, ec);
        return {false, "No se pudo escribir el archivo " + file.string() + "."};
    }
    return {true, {}};
}

}  // namespace core::xls
