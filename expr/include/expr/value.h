#pragma once
// Values of the stored-expression language and of table fields.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "expr/decimal.h"

namespace expr {

// A calendar date, or the empty date (blank date field, CTOD("")).
class Date {
public:
    Date() = default;                                         // empty
    static std::optional<Date> fromYmd(int y, int m, int d);  // nullopt if invalid
    static Date fromDays(int32_t days);                       // days since 0001-01-01 (day 0)
    // "YYYYMMDD" as stored in a date field; blanks (or "00000000", as some
    // outside tools write it) give the empty date; nullopt when it is neither.
    static std::optional<Date> fromDtos(std::string_view eight);
    bool isEmpty() const { return m_days < 0; }
    int32_t days() const { return m_days; }
    int year() const;
    int month() const;
    int day() const;
    std::string dtos() const;  // "YYYYMMDD", eight blanks when empty
    std::string dmy() const;   // "dd/mm/yyyy", "  /  /    " when empty
    friend auto operator<=>(const Date&, const Date&) = default;

private:
    int32_t m_days = -1;
};

// A date-time (the working date g_fecha, T fields). Seconds since 0001-01-01.
class DateTime {
public:
    DateTime() = default;  // empty
    static DateTime fromDate(const Date& d, int h = 0, int mi = 0, int s = 0);
    bool isEmpty() const { return m_secs < 0; }
    int64_t seconds() const { return m_secs; }
    Date date() const;
    friend auto operator<=>(const DateTime&, const DateTime&) = default;

private:
    int64_t m_secs = -1;
};

enum class Type : char { Number = 'N', Text = 'C', Date = 'D', DateTime = 'T', Logical = 'L' };

// A typed value. Text is always UTF-8.
class Value {
public:
    Value() : m_v(Decimal{}) {}
    Value(Decimal d) : m_v(d) {}
    Value(int v) : m_v(Decimal::fromInt(v)) {}
    Value(int64_t v) : m_v(Decimal::fromInt(v)) {}
    Value(std::string s) : m_v(std::move(s)) {}
    Value(const char* s) : m_v(std::string(s)) {}
    Value(Date d) : m_v(d) {}
    Value(DateTime t) : m_v(t) {}
    Value(bool b) : m_v(b) {}

    Type type() const;
    bool isNumber() const { return std::holds_alternative<Decimal>(m_v); }
    bool isText() const { return std::holds_alternative<std::string>(m_v); }
    bool isDate() const { return std::holds_alternative<Date>(m_v); }
    bool isDateTime() const { return std::holds_alternative<DateTime>(m_v); }
    bool isLogical() const { return std::holds_alternative<bool>(m_v); }

    // requires: the matching is*() is true.
    const Decimal& number() const { return std::get<Decimal>(m_v); }
    const std::string& text() const { return std::get<std::string>(m_v); }
    const Date& date() const { return std::get<Date>(m_v); }
    const DateTime& dateTime() const { return std::get<DateTime>(m_v); }
    bool logical() const { return std::get<bool>(m_v); }

    friend bool operator==(const Value&, const Value&) = default;

private:
    std::variant<Decimal, std::string, Date, DateTime, bool> m_v;
};

}  // namespace expr
