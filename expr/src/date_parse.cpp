/*
 * Turns date text into values with a cursor that moves forward through the text and gives up at
 * the first part that doesn't match. Both entry points read the parts first and leave it to
 * Date::fromYmd to decide whether the day exists. A literal must be followed by nothing or by a
 * full time, and failure gives nullopt; the day/month/year reader looks only at the first
 * character after the date, and failure gives the empty date.
 */
#include "date_parse.h"

#include <cctype>

namespace expr {

namespace {

struct Reader {
    std::string_view s;
    size_t i = 0;
    void blanks() {
        while (i < s.size() && s[i] == ' ') ++i;
    }
    bool atEnd() const { return i >= s.size(); }
    // 1..maxDigits digits; `digits` receives how many were read.
    bool number(int maxDigits, int& value, int& digits) {
        value = 0;
        digits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) &&
               digits < maxDigits) {
            value = value * 10 + (s[i] - '0');
            ++digits;
            ++i;
        }
        // A digit left over after maxDigits is a failure, so with a limit of 2 the text "123" is
        // refused, not read as 12. The cursor isn't put back.
        return digits > 0 && !(i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])));
    }
    bool separator() {
        if (i < s.size() && (s[i] == '/' || s[i] == '-' || s[i] == '.')) {
            ++i;
            return true;
        }
        return false;
    }
};

// The number of digits typed decides, not the value: "49" gives 2049 and "50" gives 1950, but
// "0049" stays year 49.
int fullYear(int y, int digits) {
    if (digits <= 2) return y < 50 ? 2000 + y : 1900 + y;
    return y;
}

// Optional " hh:mm[:ss]" after a date; true with has=false when absent.
bool timePart(Reader& r, bool& has, int& h, int& mi, int& sec) {
    has = false;
    h = mi = sec = 0;
    r.blanks();
    if (r.i < r.s.size() && r.s[r.i] == ',') {
        ++r.i;
        r.blanks();
    }
    if (r.atEnd()) return true;
    int digits;
    if (!r.number(2, h, digits)) return false;
    if (r.atEnd() || r.s[r.i] != ':') return false;
    ++r.i;
    // The hour may have one digit, minutes and seconds need two: "9:05" passes, "9:5" doesn't.
    if (!r.number(2, mi, digits) || digits != 2) return false;
    if (!r.atEnd() && r.s[r.i] == ':') {
        ++r.i;
        if (!r.number(2, sec, digits) || digits != 2) return false;
    }
    r.blanks();
    if (!r.atEnd()) return false;
    if (h > 23 || mi > 59 || sec > 59) return false;
    has = true;
    return true;
}

// Separators count as blank, so "  /  /    ", the text of an empty date, reads back as one.
bool blankDate(std::string_view s) {
    for (char c : s) {
        if (c != ' ' && c != '/' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

std::optional<Value> parseDateLiteral(std::string_view inside) {
    if (blankDate(inside)) return Value(Date{});
    Reader r{inside};
    r.blanks();
    int y, m, d, dy, dm, dd;
    if (r.i < inside.size() && inside[r.i] == '^') {
        ++r.i;
        if (!r.number(4, y, dy) || dy != 4 || !r.separator() || !r.number(2, m, dm) ||
            !r.separator() || !r.number(2, d, dd)) {
            return std::nullopt;
        }
    } else {
        // number(4) also accepts one or three digits, hence the separate test on dy.
        if (!r.number(2, d, dd) || !r.separator() || !r.number(2, m, dm) || !r.separator() ||
            !r.number(4, y, dy) || (dy != 4 && dy != 2)) {
            return std::nullopt;
        }
        y = fullYear(y, dy);
    }
    auto date = Date::fromYmd(y, m, d);
    if (!date) return std::nullopt;
    bool hasTime;
    int h, mi, sec;
    if (!timePart(r, hasTime, h, mi, sec)) return std::nullopt;
    if (hasTime) return Value(DateTime::fromDate(*date, h, mi, sec));
    return Value(*date);
}

Date dateFromDmy(std::string_view text) {
    Reader r{text};
    r.blanks();
    int y, m, d, dy, dm, dd;
    if (!r.number(2, d, dd) || !r.separator() || !r.number(2, m, dm) || !r.separator() ||
        !r.number(4, y, dy) || (dy != 4 && dy != 2)) {
        return Date{};
    }
    r.blanks();
    // A time after the date is ignored, as CTOD() ignores it.
    if (!r.atEnd() && !std::isdigit(static_cast<unsigned char>(text[r.i]))) return Date{};
    return Date::fromYmd(fullYear(y, dy), m, d).value_or(Date{});
}

}  // namespace expr
