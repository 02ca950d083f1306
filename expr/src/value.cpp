// Calendar arithmetic for Date/DateTime (proleptic Gregorian, years 1..9999)
// and the type tag of Value.
#include "expr/value.h"

namespace expr {

namespace {

// Days from 1970-01-01 for a civil date (the well-known era algorithm).
constexpr int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years run from March to February here, so a leap day falls at the year's end and the month
    // formula needs no leap test.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // March is month 0 and February month 11: 1 March gives 0, 1 April gives (153 + 2) / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of daysFromCivil, working back through the same 400-year eras and March-based years.
void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // The corrections take out the leap days passed so far, leaving 365-day years to divide.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next civil year.
    y = int(yy + (m <= 2));
}

// Computed at compile time, so Date values built during static initialisation
// in other files (case tables) are right too.
constexpr int64_t kEpochOffset = daysFromCivil(1, 1, 1);  // day 0 = 0001-01-01
constexpr int32_t kMaxDays = 3652058;                     // 9999-12-31

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Writes exactly two digits, zero-padded; higher digits are dropped.
void two(std::string& s, int v) {
    s.push_back(char('0' + v / 10 % 10));
    s.push_back(char('0' + v % 10));
}
void four(std::string& s, int v) {
    two(s, v / 100);
    two(s, v % 100);
}

}  // namespace

std::optional<Date> Date::fromYmd(int y, int m, int d) {
    // The month must be checked before it indexes kLen below.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return std::nullopt;
    static const int kLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int len = kLen[m - 1] + (m == 2 && leap(y) ? 1 : 0);
    if (d > len) return std::nullopt;
    Date r;
    r.m_days = int32_t(daysFromCivil(y, unsigned(m), unsigned(d)) - kEpochOffset);
    return r;
}

Date Date::fromDays(int32_t days) {
    Date r;
    // Out-of-range counts are stored as -1 instead of being clamped to the nearest date.
    r.m_days = days < 0 || days > kMaxDays ? -1 : days;
    return r;
}

// Separates an empty date (a Date{}) from an unreadable one (nullopt). Blanks of any length, even
// no characters, are empty, but zeros only when there are eight: "0000" is refused.
std::optional<Date> Date::fromDtos(std::string_view eight) {
    bool blank = true;
    bool zeros = true;
    for (char c : eight) {
        if (c != ' ') blank = false;
        if (c != '0') zeros = false;
    }
    // Blank fields are empty dates; all zeros is how some outside tools of
    // the family write an empty date, read the same way.
    if (blank || (zeros && eight.size() == 8)) return Date{};
    if (eight.size() != 8) return std::nullopt;
    int v[8];
    for (int i = 0; i < 8; ++i) {
        char c = eight[size_t(i)];
        if (c < '0' || c > '9') return std::nullopt;
        v[i] = c - '0';
    }
    int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    int m = v[4] * 10 + v[5];
    int d = v[6] * 10 + v[7];
    return fromYmd(y, m, d);
}

int Date::year() const {
    if (isEmpty()) return 0;
    int y, m, d;
    // m_days counts from 0001-01-01, so the offset fromYmd subtracted is added back to count from
    // 1970.
    civilFromDays(m_days + kEpochOffset, y, m, d);
    return y;
}

int Date::month() const {
    if (isEmpty()) return 0;
    int y, m, d;
    civilFromDays(m_days + kEpochOffset, y, m, d);
    return m;
}

int Date::day() const {
    if (isEmpty()) return 0;
    int y, m, d;
    civilFromDays(m_days + kEpochOffset, y, m, d);
    return d;
}

std::string Date::dtos() const {
    // Eight blanks keep the field width, and fromDtos reads them back as an empty date.
    if (isEmpty()) return std::string(8, ' ');
    int y, m, d;
    civilFromDays(m_days + kEpochOffset, y, m, d);
    std::string s;
    s.reserve(8);
    four(s, y);
    two(s, m);
    two(s, d);
    return s;
}

std::string Date::dmy() const {
    if (isEmpty()) return "  /  /    ";
    int y, m, d;
    civilFromDays(m_days + kEpochOffset, y, m, d);
    std::string s;
    s.reserve(10);
    two(s, d);
    s.push_back('/');
    two(s, m);
    s.push_back('/');
    four(s, y);
    return s;
}

DateTime DateTime::fromDate(const Date& d, int h, int mi, int s) {
    DateTime t;
    if (d.isEmpty()) return t;
    // Widened before multiplying, since the seconds of late dates exceed 32 bits. The time parts
    // are not range-checked and carry over: hour 25 becomes 01:00 of the next day.
    int64_t secs = int64_t(d.days()) * 86400 + int64_t(h) * 3600 + int64_t(mi) * 60 + s;
    t.m_secs = secs < 0 ? -1 : secs;
    return t;
}

Date DateTime::date() const {
    if (isEmpty()) return Date{};
    // Whole days only; the time of day is dropped, and fromDays checks the range again.
    return Date::fromDays(int32_t(m_secs / 86400));
}

Type Value::type() const {
    // The cases follow the order of the alternatives in m_v. Any index past 3 reads as Logical, so
    // reordering or adding alternatives means changing this switch too.
    switch (m_v.index()) {
        case 0:
            return Type::Number;
        case 1:
            return Type::Text;
        case 2:
            return Type::Date;
        case 3:
            return Type::DateTime;
        default:
            return Type::Logical;
    }
}

}  // namespace expr
