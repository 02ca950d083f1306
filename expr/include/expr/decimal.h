#pragma once
// Exact decimal number for every amount, rate and percentage of the system.
// No binary floating point is involved in any arithmetic or conversion.
// Contract (the implementation may change the representation, not this):
//  - holds at least 20 integer digits with 2 decimals and at least 12 decimals
//    for intermediate results (a rate N(8,5) times an amount N(20,2) is exact);
//  - + - * are exact while the result fits; / rounds half away from zero at the
//    last kept decimal; overflow and division by zero are reported, never UB;
//  - round(digits) rounds half away from zero; digits may be -3..12
//    (-3 thousands, 0 units, 2 cents).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace expr {

class Decimal {
public:
    Decimal() = default;  // zero
    static Decimal fromInt(int64_t v);
    // Parses "123", "-12.5", " 1234.50 ", "+3", ".5"; leading/trailing blanks
    // allowed; anything else is nullopt. A blank text is nullopt too.
    static std::optional<Decimal> parse(std::string_view text);

    // Checked arithmetic: nullopt on overflow or division by zero.
    static std::optional<Decimal> add(const Decimal& a, const Decimal& b);
    static std::optional<Decimal> sub(const Decimal& a, const Decimal& b);
    static std::optional<Decimal> mul(const Decimal& a, const Decimal& b);
    static std::optional<Decimal> div(const Decimal& a, const Decimal& b);
    // Unchecked convenience operators for code whose values are known to fit.
    // They never abort: a result out of range (or a division by zero) is held
    // at the largest kept magnitude with its sign, a value no stored field
    // can hold, so the table layer refuses to store it. Amounts that a stored
    // expression or a posting computes go through Checked instead.
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    friend Decimal operator/(const Decimal& a, const Decimal& b);
    // base ^ exponent. An integer exponent is computed by exact products
    // (each rounded at the 12th decimal only when it needs more decimals); a
    // non-integer exponent goes through long double and back, so it is exact
    // to about 18 significant digits only. nullopt on overflow, 0 to a
    // negative power, or a negative base with a non-integer exponent.
    static std::optional<Decimal> pow(const Decimal& base, const Decimal& exponent);
    Decimal operator-() const;
    Decimal& operator+=(const Decimal& b) { return *this = *this + b; }
    Decimal& operator-=(const Decimal& b) { return *this = *this - b; }

    friend bool operator==(const Decimal& a, const Decimal& b) = default;
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

    Decimal round(int digits) const;     // half away from zero
    Decimal truncate(int digits) const;  // toward zero
    Decimal abs() const;
    int sign() const;  // -1, 0, 1
    bool isZero() const { return sign() == 0; }
    bool isInteger() const;
    int64_t toInt64() const;  // truncates toward zero; saturates

    // Plain text with exactly `decimals` decimals, rounded half away from zero:
    // "-1234.50". decimals < 0 means as many as needed (no trailing zeros).
    std::string toString(int decimals = -1) const;
    // Fixed-width numeric field text: right-aligned in `width`, `decimals`
    // decimals, rounded half away from zero. nullopt when it does not fit
    // (the caller decides: the table layer refuses such a value rather than
    // store a wrong amount).
    std::optional<std::string> toField(int width, int decimals) const;

private:
    __int128 m_units = 0;  // value * 10^kScale
public:
    static constexpr int kScale = 12;
};

// Checked arithmetic in expression form: `Checked(a) * b / c` gives nullopt
// when any step overflows or divides by zero, and the first failure carries
// through the rest of the chain. The leftmost operand must be a Checked.
class Checked {
public:
    Checked(const Decimal& d) : m_v(d) {}          // NOLINT: implicit by design
    Checked(std::optional<Decimal> d) : m_v(d) {}  // NOLINT
    explicit operator bool() const { return m_v.has_value(); }
    const std::optional<Decimal>& value() const { return m_v; }
    // requires: bool(*this)
    const Decimal& operator*() const { return *m_v; }

    friend Checked operator+(const Checked& a, const Checked& b) { return a.then(b, Decimal::add); }
    friend Checked operator-(const Checked& a, const Checked& b) { return a.then(b, Decimal::sub); }
    friend Checked operator*(const Checked& a, const Checked& b) { return a.then(b, Decimal::mul); }
    friend Checked operator/(const Checked& a, const Checked& b) { return a.then(b, Decimal::div); }

private:
    template <class Op>
    Checked then(const Checked& b, Op op) const {
        if (!m_v || !b.m_v) return Checked(std::optional<Decimal>());
        return Checked(op(*m_v, *b.m_v));
    }
    std::optional<Decimal> m_v;
};

}  // namespace expr
