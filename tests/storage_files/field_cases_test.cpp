// Encoding and decoding of every field type, empty values included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "storage/table.h"
#include "test_util.h"

namespace storage {
namespace {

using testing::num;
using testing::TempDir;
using testing::ymd;

// One value and the bytes it must become. stored is read as a C string, so an expected field
// cannot contain a zero byte.
struct EncodeCase {
    const char* what;
    FieldDef field;
    expr::Value value;
    const char* stored;  // bytes of the field as stored; nullptr = refused (Invalid)
    const char* date =
        nullptr;  // when set, the value is this date (built in the test, not at start-up)
};

// Dates are built when the test runs: static initialisation order across
// libraries is not defined.
expr::Value valueOf(const expr::Value& v, const char* date) {
    // A date, when given, replaces v. The result of fromDtos is used unchecked, so the text must
    // be a real date written as YYYYMMDD.
    return date ? expr::Value(*expr::Date::fromDtos(date)) : v;
}

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, StoresTheFamilysBytes) {
    const EncodeCase& c = GetParam();
    TempDir dir;
    // With a single field, everything in the row after its leading byte is the field under test.
    auto t = Table::create(dir / "E.DBF", {c.field}, Flavor::FoxPro2);
    ASSERT_OK(t);
    Record r = (*t)->blank();
    r[0] = valueOf(c.value, c.date);
    auto n = (*t)->append(r);
    // A refusal must be complete: an error code, a message to show, and a count still at 0.
    if (!c.stored) {
        EXPECT_EQ(n.status().code(), Code::Invalid) << c.what;
        EXPECT_FALSE(n.status().message().empty());
        EXPECT_EQ(*(*t)->count(), 0u) << "nothing written";
        return;
    }
    ASSERT_OK(n);
    auto raw = (*t)->readRaw(*n);
    ASSERT_OK(raw);
    // substr(1) drops the byte that precedes the first field. The comparison covers the whole
    // remaining row, padding included.
    EXPECT_EQ(raw->substr(1), std::string(c.stored)) << c.what;
}

const EncodeCase kEncodeCases[] = {
    {"short text is padded", {"T", 'C', 5}, "abc", "abc  "},
    {"empty text is blanks", {"T", 'C', 5}, "", "     "},
    {"long text is cut to the width", {"T", 'C', 5}, "abcdefgh", "abcde"},
    {"accents are one byte each, cut by characters",
     {"T", 'C', 5},
     "áéíóúñ",
     "\xE1\xE9\xED\xF3\xFA"},
    {"long plain text is cut to the width", {"T", 'C', 10}, "abcdefghijkl", "abcdefghij"},
    {"an accent after eight plain bytes", {"T", 'C', 10}, "abcdefghé", "abcdefgh\xE9 "},
    {"control characters are kept", {"T", 'C', 3}, "a\tb", "a\tb"},
    {"euro sign and curly quotes of 1252", {"T", 'C', 3}, "€“”", "\x80\x93\x94"},
    {"a character 1252 lacks is refused", {"T", 'C', 10}, "año 日本", nullptr},
    {"even beyond the width", {"T", 'C', 3}, "abcdé日", nullptr},
    {"text is not UTF-8", {"T", 'C', 5}, std::string("a\xFF"), nullptr},
    {"a number in a text field", {"T", 'C', 5}, 5, nullptr},
    {"number with its decimals", {"N", 'N', 8, 2}, num("12.5"), "   12.50"},
    {"negative number", {"N", 'N', 8, 2}, num("-0.5"), "   -0.50"},
    {"rounded half away from zero", {"N", 'N', 8, 2}, num("-2.345"), "   -2.35"},
    {"zero", {"N", 'N', 8, 2}, num("0"), "    0.00"},
    {"zero filling the field", {"N", 'N', 4, 2}, num("0"), "0.00"},
    {"zero in a whole-number field", {"N", 'N', 4, 0}, num("0"), "   0"},
    {"zero in a float field", {"F", 'F', 10, 4}, num("0"), "    0.0000"},
    {"a negative amount that rounds to zero", {"N", 'N', 6, 2}, num("-0.001"), "  0.00"},
    {"exactly full", {"N", 'N', 8, 2}, num("12345.67"), "12345.67"},
    {"too big is refused, not stored as asterisks", {"N", 'N', 8, 2}, num("123456.7"), nullptr},
    {"whole number field", {"N", 'N', 4, 0}, num("2024"), "2024"},
    {"whole number field rounds", {"N", 'N', 4, 0}, num("2.5"), "   3"},
    {"whole number field overflow", {"N", 'N', 3, 0}, num("-100"), nullptr},
    {"float field", {"F", 'F', 10, 4}, num("3.14159"), "    3.1416"},
    {"text in a number field", {"N", 'N', 4, 0}, "12", nullptr},
    {"date", {"D", 'D', 8}, {}, "20240229", "20240229"},
    {"empty date is blanks", {"D", 'D', 8}, expr::Date{}, "        "},
    {"text in a date field", {"D", 'D', 8}, "20240101", nullptr},
    {"true", {"L", 'L', 1}, true, "T"},
    {"false", {"L", 'L', 1}, false, "F"},
    {"number in a logical field", {"L", 'L', 1}, 1, nullptr},
    {"empty memo has no block", {"M", 'M', 10}, "", "          "},
    {"memo is stored in the memo file", {"M", 'M', 10}, "x", "         8"},
    {"memo refuses what 1252 lacks", {"M", 'M', 10}, "Ω", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, EncodeTest, ::testing::ValuesIn(kEncodeCases));

// The reverse of EncodeCase. stored must be exactly as long as the field is wide, since it is
// written over that many bytes of the row.
struct DecodeCase {
    const char* what;
    FieldDef field;
    const char* stored;
    expr::Value value;
    const char* date = nullptr;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, ReadsTheFamilysBytes) {
    const DecodeCase& c = GetParam();
    TempDir dir;
    auto path = dir / "D.DBF";
    {
        // The extra field Z follows the one under test, so a decoder that reads past the width
        // would pick up a byte of Z instead of stopping at the end of the row.
        auto t = Table::create(path, {c.field, {"Z", 'C', 1}}, Flavor::FoxPro2);
        ASSERT_OK(t);
        ASSERT_OK((*t)->append((*t)->blank()));
        // Put the foreign bytes in place behind the table's back.
        auto raw = (*t)->readRaw(1);
        std::string rec = *raw;
        // Position 1 skips the leading byte of the row. Replacing width bytes with as many keeps
        // the record length unchanged.
        rec.replace(1, size_t(c.field.width), c.stored);
        int fd = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        // A 32-byte header, two 32-byte descriptors and one closing byte: 97. Row 1 starts right
        // there.
        uint32_t headerLen = 32 + 2 * 32 + 1;
        ASSERT_EQ(::pwrite(fd, rec.data(), rec.size(), headerLen), ssize_t(rec.size()));
        ::close(fd);
    }
    // Opened again so that the values come from the changed bytes on disk.
    auto t = Table::open(path);
    ASSERT_OK(t);
    auto r = (*t)->read(1);
    ASSERT_OK(r);
    const expr::Value want = valueOf(c.value, c.date);
    EXPECT_EQ((*r)[0], want) << c.what;
    // The cursor has its own way to the field, so it is held to the same value as read, while raw
    // must return the stored bytes untouched.
    Cursor cur = (*t)->scan();
    ASSERT_TRUE(cur.valid());
    EXPECT_EQ(cur.get(0), want) << c.what;
    EXPECT_EQ(cur.raw(0), std::string_view(c.stored));
}

// Blank, overflowed and unset fields have a defined empty meaning: asterisks read as 0, '?' as
// false, a date of zeros as empty. Text keeps its trailing blanks. The nineteen-digit case is
// above 2^53, so it would lose digits on a trip through a double, yet it still fits a signed
// 64-bit integer. Byte 0x81 has no character in 1252 and becomes U+0081, which is C2 81 in UTF-8.
const DecodeCase kDecodeCases[] = {
    {"text keeps its padding", {"T", 'C', 4}, "ab  ", "ab  "},
    {"1252 bytes become UTF-8", {"T", 'C', 4}, "\xD1\xE1\x80\x9C", "Ñá€œ"},
    {"undefined 1252 byte keeps its code", {"T", 'C', 1}, "\x81", "\xC2\x81"},
    {"blank number is zero", {"N", 'N', 6, 2}, "      ", num("0")},
    {"number", {"N", 'N', 6, 2}, " -1.50", num("-1.5")},
    {"left-aligned number", {"N", 'N', 6, 2}, "1.5   ", num("1.5")},
    {"asterisks of an overflow read as zero", {"N", 'N', 6, 2}, "******", num("0")},
    {"a point and no decimals", {"N", 'N', 6, 2}, "   5. ", num("5")},
    {"decimals and no whole part", {"N", 'N', 6, 2}, "   .5 ", num("0.5")},
    {"minus zero is zero", {"N", 'N', 6, 2}, " -0.00", num("0")},
    {"plus sign", {"N", 'N', 6, 2}, " +1.25", num("1.25")},
    {"more decimals than cents", {"N", 'N', 8, 4}, " -1.2345", num("-1.2345")},
    {"eighteen digits", {"N", 'N', 20, 0}, "  123456789012345678", num("123456789012345678")},
    {"nineteen digits", {"N", 'N', 20, 0}, " 1234567890123456789", num("1234567890123456789")},
    {"float with an exponent", {"F", 'F', 10, 2}, "  1.5E+03 ", num("1500")},
    {"blank date is empty", {"D", 'D', 8}, "        ", expr::Date{}},
    {"zero date is empty", {"D", 'D', 8}, "00000000", expr::Date{}},
    {"date", {"D", 'D', 8}, "19991231", {}, "19991231"},
    {"T is true", {"L", 'L', 1}, "T", true},
    {"t is true", {"L", 'L', 1}, "t", true},
    {"Y is true", {"L", 'L', 1}, "Y", true},
    {"y is true", {"L", 'L', 1}, "y", true},
    {"F is false", {"L", 'L', 1}, "F", false},
    {"N is false", {"L", 'L', 1}, "N", false},
    {"? is false", {"L", 'L', 1}, "?", false},
    {"blank is false", {"L", 'L', 1}, " ", false},
    {"no memo block is empty", {"M", 'M', 10}, "          ", ""},
    {"zero memo block is empty", {"M", 'M', 10}, "         0", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecodeTest, ::testing::ValuesIn(kDecodeCases));

// Bytes that hold no number or date the field could mean: an error wherever
// they are read, never a 0 or an empty date taken for the value.
TEST(Decode, UnreadableNumbersAndDatesAreErrors) {
    // Copies the double's bytes in the machine's own order. The string is built with its length,
    // because a NaN or an infinity contains zero bytes that would end a C string.
    auto doubleBytes = [](double d) {
        std::string b(8, '\0');
        std::memcpy(b.data(), &d, 8);
        return b;
    };
    // The flavor defaults to FoxPro2; the 'B' cases name VisualFoxPro. The list covers numbers too
    // large to hold, stray characters, a blank inside the digits, a sign alone, a cut date, 30
    // February, NaN and both infinities.
    struct Case {
        FieldDef field;
        std::string stored;
        Flavor flavor = Flavor::FoxPro2;
    } cases[] = {
        {{"N", 'N', 10, 0}, "  1.0E+300"},
        {{"N", 'N', 6, 0}, " -1E26"},
        {{"N", 'N', 6, 2}, "  12a "},
        {{"N", 'N', 6, 2}, " 1 2  "},
        {{"N", 'N', 6, 2}, " -    "},
        {{"D", 'D', 8}, "2024    "},
        {{"D", 'D', 8}, "20230230"},
        {{"B", 'B', 8, 2}, doubleBytes(std::nan("")), Flavor::VisualFoxPro},
        {{"B", 'B', 8, 2}, doubleBytes(HUGE_VAL), Flavor::VisualFoxPro},
        {{"B", 'B', 8, 2}, doubleBytes(-HUGE_VAL), Flavor::VisualFoxPro},
    };
    TempDir dir;
    for (const Case& c : cases) {
        auto path = dir / "U.DBF";
        // Every case uses the same name, and create refuses to replace an existing table.
        std::filesystem::remove(path);
        {
            auto t = Table::create(path, {{"Z", 'C', 1}, c.field}, c.flavor);
            ASSERT_OK(t);
            ASSERT_OK((*t)->append((*t)->blank()));
            // Two descriptors give 97 bytes; the VisualFoxPro header is 263 longer, so its first
            // row starts at 360.
            const uint32_t header = 32 + 2 * 32 + 1 + (c.flavor == Flavor::VisualFoxPro ? 263 : 0);
            int fd = ::open(path.c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            // Z comes first here, so the field under test starts two bytes into the row: the
            // leading byte, then the one byte of Z.
            ASSERT_EQ(::pwrite(fd, c.stored.data(), c.stored.size(), header + 2),
                      ssize_t(c.stored.size()));
            ::close(fd);
        }
        auto t = Table::open(path);
        ASSERT_OK(t);
        // The whole row is checked when it is read, not when the field is
        // first asked for.
        auto read = (*t)->read(1);
        EXPECT_EQ(read.status().code(), Code::Corrupt) << c.stored;
        Cursor cur = (*t)->scan();
        // A damaged field does not make the cursor invalid; the row can still be visited and its
        // other fields used.
        ASSERT_TRUE(cur.valid());
        EXPECT_EQ(cur.value(1).status().code(), Code::Corrupt) << c.stored;
        // Both ways of reading must describe the damage in the same words.
        EXPECT_EQ(read.status().message(), cur.value(1).status().message());
        (void)cur.get(1);  // a blank value, and the damage kept for the caller
        // Moving on succeeds, but the damage met through get stays in the cursor's status and
        // names the row. A caller who uses only get can therefore check once, after the loop.
        EXPECT_OK(cur.next());
        EXPECT_EQ(cur.status().code(), Code::Corrupt) << c.stored;
        EXPECT_NE(cur.status().message().find("row 1"), std::string::npos);
    }
}

TEST(BlankRecord, ReadsBackAsItsEmptyValues) {
    TempDir dir;
    auto t = Table::create(
        dir / "B.DBF",
        {{"C", 'C', 3}, {"N", 'N', 5, 1}, {"D", 'D', 8}, {"L", 'L', 1}, {"M", 'M', 10}},
        Flavor::FoxPro2);
    ASSERT_OK(t);
    Record b = (*t)->blank();
    ASSERT_OK((*t)->append(b));
    auto r = (*t)->read(1);
    ASSERT_OK(r);
    // Compares field by field what blank() promises with what the file gives back.
    for (size_t i = 0; i < b.size(); ++i) EXPECT_EQ((*r)[i], b[i]) << i;
    // A blank text field is as many spaces as the field is wide, not an empty string.
    EXPECT_EQ(b[0].text(), "   ");
    EXPECT_TRUE(b[2].date().isEmpty());
}

TEST(Layouts, BadLayoutsAreRefused) {
    TempDir dir;
    // One fault per layout: no fields, an empty name, a name of 12 characters, a space in a name,
    // widths of 0 and 255, a number 21 wide, decimals that leave no room for a digit and the point
    // (4 wide with 3 decimals), an unknown type, and two names that differ only in case.
    const Layout bad[] = {
        {},
        {{"", 'C', 5}},
        {{"NOMBRE_LARGO", 'C', 5}},
        {{"A B", 'C', 5}},
        {{"X", 'C', 0}},
        {{"X", 'C', 255}},
        {{"X", 'N', 21}},
        {{"X", 'N', 4, 3}},
        {{"X", 'Q', 4}},
        {{"X", 'I', 4}},  // only in the later layout
        {{"X", 'C', 5}, {"x", 'N', 5}},
    };
    for (const Layout& l : bad) {
        auto t = Table::create(dir / "BAD.DBF", l, Flavor::FoxPro2);
        // The empty layout has no first field, so l[0] must not be touched for it.
        EXPECT_EQ(t.status().code(), Code::Invalid) << (l.empty() ? "empty" : l[0].name);
        // The layout is checked before anything is created, or the file is removed again; either
        // way none may remain. A leftover would also make the next create fail with Invalid for
        // the wrong reason.
        EXPECT_FALSE(std::filesystem::exists(dir / "BAD.DBF"));
    }
    // Lower-case names and type letters are accepted and stored in capitals, as the layout read
    // back below shows.
    ASSERT_OK(Table::create(dir / "OK.DBF", {{"x", 'c', 5}}, Flavor::FoxPro2));
    EXPECT_EQ(Table::create(dir / "ok.dbf", {{"x", 'c', 5}}).status().code(), Code::Invalid)
        << "an existing table (in any case) is never replaced";
    EXPECT_EQ(readLayout(dir / "OK.DBF")->at(0), (FieldDef{"X", 'C', 5, 0}));
}

// Memo fields are 4 wide in this flavor, against 10 in the FoxPro2 tables above.
TEST(LaterLayout, ReadsAndWritesItsBinaryTypes) {
    TempDir dir;
    auto t = Table::create(
        dir / "V.DBF",
        {{"I", 'I', 4}, {"Y", 'Y', 8}, {"T", 'T', 8}, {"B", 'B', 8, 3}, {"M", 'M', 4}},
        Flavor::VisualFoxPro);
    ASSERT_OK(t);
    Record r = (*t)->blank();
    r[0] = -42;
    // Uses all four decimals that a 'Y' field holds.
    r[1] = num("1234.5678");
    r[2] = expr::DateTime::fromDate(ymd(2023, 7, 14), 13, 45, 30);
    // 2.125 is 2 + 1/8, exact in binary, so the trip through a stored double can be compared for
    // equality.
    r[3] = num("2.125");
    r[4] = "memo binario";
    ASSERT_OK((*t)->append(r));
    // Row 2 is blank, to check that an unset date-time and memo come back empty instead of as an
    // error.
    ASSERT_OK((*t)->append((*t)->blank()));
    auto back = (*t)->read(1);
    ASSERT_OK(back);
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ((*back)[i], r[i]) << i;
    auto empty = (*t)->read(2);
    EXPECT_TRUE((*empty)[2].dateTime().isEmpty());
    EXPECT_EQ((*empty)[4].text(), "");
}

}  // namespace
}  // namespace storage
