/*
 * Checks the fixed-point number type and the date types that expressions compute with, against
 * texts and values worked out by hand. Numbers keep 12 decimals and at most 26 integer digits, so
 * the cases crowd around those two edges, around ties in rounding and around empty or impossible
 * dates. Number literals go mainly through D, and the result is then printed, fitted to a field
 * width or compared. Failure shows in two ways: the checked functions give an empty result, while
 * the plain operators give a held extreme value.
 */
#include <gtest/gtest.h>

#include "expr/decimal.h"
#include "expr/value.h"

using expr::Date;
using expr::DateTime;
using expr::Decimal;
using expr::Value;

namespace {

// EXPECT is used because ASSERT needs a function returning void; a bad literal is recorded as a
// failure and the test goes on with zero.
Decimal D(const char* s) {
    auto d = Decimal::parse(s);
    EXPECT_TRUE(d.has_value()) << s;
    return d.value_or(Decimal{});
}

TEST(Decimal, ParseAndPrint) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"123", "123"},
        {"-12.5", "-12.5"},
        {" 1234.50 ", "1234.5"},
        {"+3", "3"},
        {".5", "0.5"},
        {"-.25", "-0.25"},
        {"7.", "7"},
        {"0.000000000001", "0.000000000001"},
        {"0.0000000000005", "0.000000000001"},  // 13th decimal rounds half away
        {"-0", "0"},
        {"99999999999999999999.99", "99999999999999999999.99"},
    };
    for (const auto& c : cases) EXPECT_EQ(D(c.in).toString(), c.out) << c.in;
    // Blanks are accepted around a number but not inside it, and a lone sign or point has no
    // digits to read. The last text has 27 integer digits, one more than the type holds, so it
    // must be refused, not cut.
    for (const char* bad : {"", "   ", "-", ".", "1.2.3", "12a", "1 2", "--1", "1e5",
                            "123456789012345678901234567"}) {
        EXPECT_FALSE(Decimal::parse(bad).has_value()) << bad;
    }
}

TEST(Decimal, FixedDecimalsAndFields) {
    EXPECT_EQ(D("1234.5").toString(2), "1234.50");
    // A value that rounds to zero loses its minus sign, while -0.005 is a tie and moves away from
    // zero.
    EXPECT_EQ(D("-0.004").toString(2), "0.00");
    EXPECT_EQ(D("-0.005").toString(2), "-0.01");
    EXPECT_EQ(D("2.5").toString(0), "3");
    // Asking for more decimals than the 12 stored pads with zeros.
    EXPECT_EQ(D("1.5").toString(14), "1.50000000000000");
    // The value is rounded first, then padded on the left. Sign and point take up width too:
    // -12.35 fills exactly 6 places, so width 5 gives no value instead of a cut number.
    EXPECT_EQ(D("12.345").toField(8, 2).value(), "   12.35");
    EXPECT_EQ(D("-12.345").toField(6, 2).value(), "-12.35");
    EXPECT_FALSE(D("-12.345").toField(5, 2).has_value());
    EXPECT_EQ(D("99999").toField(5, 0).value(), "99999");
    EXPECT_FALSE(D("99999.5").toField(5, 0).has_value());  // rounds to 100000
}

TEST(Decimal, ExactProductsOfAmountsAndRates) {
    // N(20,2) amount times an N(8,5) rate keeps every digit.
    EXPECT_EQ(Decimal::mul(D("99999999999999999999.99"), D("99.99999")).value().toString(),
              "9999998999999999999999.0000001");
    EXPECT_EQ(Decimal::mul(D("-1234567.89"), D("0.00125")).value().toString(), "-1543.2098625");
    // Beyond 12 decimals a product rounds once, half away from zero.
    EXPECT_EQ((D("0.000001") * D("0.0000015")).toString(), "0.000000000002");
    EXPECT_EQ((D("-0.000001") * D("0.0000015")).toString(), "-0.000000000002");
}

TEST(Decimal, DivisionRoundsAtTheLastDecimal) {
    EXPECT_EQ((D("1") / D("3")).toString(), "0.333333333333");
    EXPECT_EQ((D("2") / D("3")).toString(), "0.666666666667");
    EXPECT_EQ((D("-2") / D("3")).toString(), "-0.666666666667");
    EXPECT_EQ((D("10") / D("4")).toString(), "2.5");
    // Large dividends take the wide path.
    EXPECT_EQ((D("99999999999999999999.99") / D("0.5")).toString(), "199999999999999999999.98");
    // The quotient is exact, since 1763668414462081127.16 * 7 gives the dividend back, so a digit
    // lost on the wide path would show.
    EXPECT_EQ((D("12345678901234567890.12") / D("-7")).toString(), "-1763668414462081127.16");
}

TEST(Decimal, OverflowAndDivisionByZeroAreReported) {
    Decimal big = D("99999999999999999999999999");  // 26 digits: the largest integer part
    EXPECT_FALSE(Decimal::add(big, D("1")).has_value());
    EXPECT_FALSE(Decimal::sub(-big, D("1")).has_value());
    EXPECT_FALSE(Decimal::mul(big, D("10")).has_value());
    EXPECT_FALSE(Decimal::mul(big, big).has_value());
    // Dividing by 0.1 multiplies by ten and needs a 27th integer digit; dividing by -1 below
    // changes only the sign, so it must pass.
    EXPECT_FALSE(Decimal::div(big, D("0.1")).has_value());
    EXPECT_FALSE(Decimal::div(D("1"), Decimal{}).has_value());
    EXPECT_TRUE(Decimal::div(big, D("-1")).has_value());

    // A chain in checked form fails at its first bad step and stays failed.
    EXPECT_FALSE(expr::Checked(big) * D("10") / D("100"));
    EXPECT_FALSE(expr::Checked(D("5")) / Decimal{} + D("1"));
    auto ok = expr::Checked(D("1000")) * D("1.5") / D("3") - D("1");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, D("499"));

    // The plain operators never abort: an out-of-range result is held at the
    // largest magnitude with its sign, which no stored field can hold.
    EXPECT_EQ(big * big, D("99999999999999999999999999.999999999999"));
    EXPECT_EQ(-big - big, D("-99999999999999999999999999.999999999999"));
    // The sign of the held value comes from the dividend, as a zero divisor has none to give.
    EXPECT_EQ(D("-3") / Decimal{}, D("-99999999999999999999999999.999999999999"));
    EXPECT_FALSE((big * big).toField(20, 2).has_value());
}

TEST(Decimal, AssessmentRoundingCases) {
    // 15 % of 1,234,567 rounded to thousands.
    EXPECT_EQ((D("0.15") * D("1234567")).round(-3), D("185000"));
    // 7.3 per thousand of 45,000,000 rounded to thousands: 328,500 -> 329,000.
    EXPECT_EQ((D("45000000") * D("7.3") / D("1000")).round(-3), D("329000"));
}

// Digits count decimals when positive and places left of the point when negative. A tie is paired
// with a value just under it, in both signs: 1500 at -3 goes to 2000, 1499.99 to 1000.
TEST(Decimal, RoundsHalvesAwayFromZeroAtEveryDigitSetting) {
    struct Case {
        const char* in;
        int digits;
        const char* out;
    } cases[] = {
        {"1500", -3, "2000"},   {"1499.99", -3, "1000"}, {"-1500", -3, "-2000"},
        {"-1499", -3, "-1000"}, {"250", -2, "300"},      {"249.9", -2, "200"},
        {"-250", -2, "-300"},   {"-249", -2, "-200"},    {"25", -1, "30"},
        {"24.99", -1, "20"},    {"-25", -1, "-30"},      {"-24.9", -1, "-20"},
        {"2.5", 0, "3"},        {"2.49", 0, "2"},        {"-2.5", 0, "-3"},
        {"-2.49", 0, "-2"},     {"0.25", 1, "0.3"},      {"0.249", 1, "0.2"},
        {"-0.25", 1, "-0.3"},   {"-0.249", 1, "-0.2"},   {"0.125", 2, "0.13"},
        {"0.1249", 2, "0.12"},  {"-0.125", 2, "-0.13"},  {"-0.1249", 2, "-0.12"},
        {"400", -3, "0"},       {"-400", -3, "0"},       {"500", -3, "1000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(D(c.in).round(c.digits), D(c.out)) << c.in << " at " << c.digits;
    }
    // Truncation drops digits toward zero, where rounding would give -3.
    EXPECT_EQ(D("-2.99").truncate(0), D("-2"));
    EXPECT_EQ(D("1299").truncate(-3), D("1000"));
}

TEST(Decimal, SmallQueries) {
    EXPECT_EQ(D("-3.7").toInt64(), -3);
    // A value beyond the 64-bit range is held at the limit and does not wrap.
    EXPECT_EQ(D("99999999999999999999999").toInt64(), INT64_MAX);
    EXPECT_TRUE(D("12").isInteger());
    EXPECT_FALSE(D("12.001").isInteger());
    EXPECT_EQ(D("-4").abs(), D("4"));
    EXPECT_LT(D("-4"), D("3.99"));
    EXPECT_EQ(Decimal::fromInt(-7), D("-7"));
}

TEST(Date, CalendarAndTexts) {
    auto d = Date::fromYmd(2024, 2, 29).value();
    EXPECT_EQ(d.dtos(), "20240229");
    EXPECT_EQ(d.dmy(), "29/02/2024");
    EXPECT_EQ(Date::fromDays(d.days() + 1).dmy(), "01/03/2024");
    EXPECT_EQ(Date::fromYmd(1, 1, 1)->days(), 0);
    EXPECT_EQ(Date::fromYmd(9999, 12, 31)->dtos(), "99991231");
    EXPECT_FALSE(Date::fromYmd(2023, 2, 29).has_value());
    // A century year is a leap year only when 400 divides it, hence 1900 fails and 2000 passes.
    EXPECT_FALSE(Date::fromYmd(1900, 2, 29).has_value());
    EXPECT_TRUE(Date::fromYmd(2000, 2, 29).has_value());
    EXPECT_FALSE(Date::fromYmd(2023, 13, 1).has_value());
    // Eight blanks are a valid text for the empty date, which differs from a failed parse; dtos()
    // writes the same blanks back.
    EXPECT_TRUE(Date::fromDtos("        ")->isEmpty());
    EXPECT_EQ(Date::fromDtos("19991231")->year(), 1999);
    EXPECT_FALSE(Date::fromDtos("1999123").has_value());
    EXPECT_FALSE(Date::fromDtos("19991232").has_value());
    EXPECT_EQ(Date{}.dtos(), "        ");
    EXPECT_EQ(Date{}.dmy(), "  /  /    ");
    EXPECT_LT(Date{}, Date::fromYmd(1, 1, 1).value());
    // Day 0 is 01/01/0001, so a negative day number has no calendar date and gives the empty one.
    EXPECT_TRUE(Date::fromDays(-5).isEmpty());
}

TEST(DateTime, Basics) {
    auto d = Date::fromYmd(2025, 7, 31).value();
    auto t = DateTime::fromDate(d, 13, 5, 9);
    EXPECT_EQ(t.date(), d);
    EXPECT_EQ(t.seconds() - DateTime::fromDate(d).seconds(), 13 * 3600 + 5 * 60 + 9);
    EXPECT_TRUE(DateTime::fromDate(Date{}).isEmpty());
    EXPECT_EQ(Value(t).type(), expr::Type::DateTime);
    // A string literal converts to bool more readily than to a string class, so this guards
    // against texts turning into logical values.
    EXPECT_EQ(Value("x").type(), expr::Type::Text);
    EXPECT_EQ(Value(true).type(), expr::Type::Logical);
    EXPECT_EQ(Value(d).type(), expr::Type::Date);
    EXPECT_EQ(Value(3).number(), Decimal::fromInt(3));
}

}  // namespace
