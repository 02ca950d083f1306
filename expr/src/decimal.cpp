// Exact decimal arithmetic on a signed 128-bit count of 10^-12 units.
// Products and quotients go through a 256-bit intermediate so that no digit
// is lost before the single rounding step at the 12th decimal.
#include "expr/decimal.h"

#include <array>
#include <cmath>

namespace expr {

namespace {

using U128 = unsigned __int128;
using I128 = __int128;

// Largest magnitude kept: 10^38 - 1 units (26 integer digits and 12
// decimals). Staying below 10^38 leaves head-room in the 128-bit word so that
// a rounding step can never wrap.
constexpr U128 pow10u(int n) {
    U128 r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}
constexpr U128 kMaxUnits = pow10u(38) - 1;
constexpr uint64_t kOne = 1000000000000ULL;  // 10^12, one unit of value

// Entry n holds 10^n, up to 10^38. The last multiplication in the loop wraps, which is defined for
// unsigned words, and its result is never stored.
constexpr std::array<U128, 39> kPow10 = [] {
    std::array<U128, 39> a{};
    U128 r = 1;
    for (int i = 0; i < 39; ++i) {
        a[static_cast<size_t>(i)] = r;
        r *= 10;
    }
    return a;
}();

// Negates in unsigned arithmetic, so even the lowest 128-bit value, which has no positive
// counterpart, gives its magnitude without signed overflow.
U128 magnitude(I128 v) {
    return v < 0 ? U128(0) - U128(v) : U128(v);
}

// 256-bit unsigned number, little-endian 64-bit words.
struct U256 {
    uint64_t w[4] = {0, 0, 0, 0};
};

// Schoolbook product of two 64-bit halves per operand. mid adds up what falls on the second word;
// the sum can pass 64 bits, and its upper half is the carry into the third word.
U256 mul128(U128 a, U128 b) {
    uint64_t a0 = uint64_t(a), a1 = uint64_t(a >> 64);
    uint64_t b0 = uint64_t(b), b1 = uint64_t(b >> 64);
    U128 p00 = U128(a0) * b0;
    U128 p01 = U128(a0) * b1;
    U128 p10 = U128(a1) * b0;
    U128 p11 = U128(a1) * b1;
    U256 r;
    r.w[0] = uint64_t(p00);
    U128 mid = (p00 >> 64) + uint64_t(p01) + uint64_t(p10);
    r.w[1] = uint64_t(mid);
    U128 hi = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + p11;
    r.w[2] = uint64_t(hi);
    r.w[3] = uint64_t(hi >> 64);
    return r;
}

// q = n / d, returns the remainder.
uint64_t divSmall(const U256& n, uint64_t d, U256& q) {
    U128 rem = 0;
    for (int i = 3; i >= 0; --i) {
        // Long division from the top word down. rem is below d, so the quotient of the two-word
        // value cur fits in 64 bits.
        U128 cur = (rem << 64) | n.w[i];
        q.w[i] = uint64_t(cur / d);
        rem = cur % d;
    }
    return uint64_t(rem);
}

bool fits128(const U256& v) {
    return v.w[2] == 0 && v.w[3] == 0;
}
U128 low128(const U256& v) {
    return (U128(v.w[1]) << 64) | v.w[0];
}

// q = n / d with d < 2^127, returns false when the quotient needs more than
// 128 bits. `rem` receives the remainder.
bool divLarge(const U256& n, U128 d, U128& q, U128& rem) {
    if (fits128(n)) {
        U128 nn = low128(n);
        q = nn / d;
        rem = nn % d;
        return true;
    }
    rem = 0;
    U256 quot;
    // Binary long division, one quotient bit per step. rem stays below d between steps, and with d
    // < 2^127 the shift can't push a bit out of the word.
    for (int bit = 255; bit >= 0; --bit) {
        rem = (rem << 1) | ((n.w[bit / 64] >> (bit % 64)) & 1u);
        if (rem >= d) {
            rem -= d;
            quot.w[bit / 64] |= uint64_t(1) << (bit % 64);
        }
    }
    // The quotient is gathered in 256 bits so that one too large for q is noticed here and not
    // cut.
    if (!fits128(quot)) return false;
    q = low128(quot);
    return true;
}

std::string u128ToString(U128 v) {
    if (v == 0) return "0";
    // A 128-bit value has at most 39 digits. They come out lowest first and are then copied in
    // reverse.
    char buf[48];
    int n = 0;
    while (v != 0) {
        buf[n++] = char('0' + int(v % 10));
        v /= 10;
    }
    std::string s;
    s.reserve(size_t(n));
    while (n > 0) s.push_back(buf[--n]);
    return s;
}

}  // namespace

Decimal Decimal::fromInt(int64_t v) {
    Decimal d;
    // Needs no range check: the largest int64_t is about 9.2 * 10^18, so the units stay near 9.2 *
    // 10^30, far below the limit.
    d.m_units = I128(v) * I128(kOne);
    return d;
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
    size_t b = 0, e = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    if (b == e) return std::nullopt;
    bool neg = false;
    if (text[b] == '+' || text[b] == '-') {
        neg = text[b] == '-';
        ++b;
    }
    U128 intPart = 0;
    U128 frac = 0;
    int fracDigits = 0;
    bool roundUp = false;
    bool anyDigit = false;
    bool seenPoint = false;
    const U128 intLimit = kMaxUnits / kOne;
    for (size_t i = b; i < e; ++i) {
        char c = text[i];
        if (c == '.') {
            if (seenPoint) return std::nullopt;
            seenPoint = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        anyDigit = true;
        int dgt = c - '0';
        if (!seenPoint) {
            intPart = intPart * 10 + U128(dgt);
            // Tested after each digit, so intPart can't grow far enough to wrap however long the
            // text is. Leading zeros don't count against the limit.
            if (intPart > intLimit) return std::nullopt;
        } else if (fracDigits < kScale) {
            frac = frac * 10 + U128(dgt);
            ++fracDigits;
        } else if (fracDigits == kScale) {
            // The 13th decimal alone decides the rounding, since later digits can't change a
            // half-away-from-zero result. fracDigits then stops at 13, and the digits after it are
            // still checked but otherwise ignored.
            roundUp = dgt >= 5;
            ++fracDigits;
        }
    }
    // Refuses a lone sign or point, while "5." and ".5" both pass.
    if (!anyDigit) return std::nullopt;
    int kept = fracDigits > kScale ? kScale : fracDigits;
    // Scales the fraction up to 12 decimals: ".5" has frac 5 and one digit, so it adds 5 * 10^11
    // units. Rounding up can carry past the largest value, hence the range test after it.
    U128 units = intPart * kOne + frac * kPow10[size_t(kScale - kept)] + (roundUp ? 1 : 0);
    if (units > kMaxUnits) return std::nullopt;
    Decimal d;
    d.m_units = neg ? -I128(units) : I128(units);
    return d;
}

std::optional<Decimal> Decimal::add(const Decimal& a, const Decimal& b) {
    I128 r;
    // Two kept values can add up to almost 2 * 10^38, more than a signed 128-bit word holds (about
    // 1.7 * 10^38), so the overflow has to be caught before the limit is compared.
    if (__builtin_add_overflow(a.m_units, b.m_units, &r)) return std::nullopt;
    if (magnitude(r) > kMaxUnits) return std::nullopt;
    Decimal d;
    d.m_units = r;
    return d;
}

std::optional<Decimal> Decimal::sub(const Decimal& a, const Decimal& b) {
    I128 r;
    if (__builtin_sub_overflow(a.m_units, b.m_units, &r)) return std::nullopt;
    if (magnitude(r) > kMaxUnits) return std::nullopt;
    Decimal d;
    d.m_units = r;
    return d;
}

std::optional<Decimal> Decimal::mul(const Decimal& a, const Decimal& b) {
    bool neg = (a.m_units < 0) != (b.m_units < 0);
    U128 ma = magnitude(a.m_units), mb = magnitude(b.m_units);
    U128 r;
    uint64_t rem;
    if ((ma >> 64) == 0 && (mb >> 64) == 0) {
        // Both below 2^64 units (about 1.8e7): the product fits 128 bits.
        U128 p = ma * mb;
        // Both factors carry 10^12, so the product carries 10^24 and one division brings it back
        // to units: 1.5 * 2 is 3 * 10^24, then 3 * 10^12.
        r = p / kOne;
        rem = uint64_t(p % kOne);
    } else {
        U256 p = mul128(ma, mb);
        U256 q;
        rem = divSmall(p, kOne, q);
        if (!fits128(q)) return std::nullopt;
        r = low128(q);
    }
    if (rem >= kOne - rem) ++r;  // half away from zero
    if (r > kMaxUnits) return std::nullopt;
    Decimal d;
    d.m_units = neg ? -I128(r) : I128(r);
    return d;
}

std::optional<Decimal> Decimal::div(const Decimal& a, const Decimal& b) {
    if (b.m_units == 0) return std::nullopt;
    bool neg = (a.m_units < 0) != (b.m_units < 0);
    U128 den = magnitude(b.m_units);
    // The dividend is scaled by 10^12 first so that the quotient comes out in units. For 2 / 3 it
    // is 666666666666 with remainder 2 * 10^12, over half the divisor 3 * 10^12, so the result
    // becomes 0.666666666667.
    U256 n = mul128(magnitude(a.m_units), kOne);
    U128 q, rem;
    if (!divLarge(n, den, q, rem)) return std::nullopt;
    if (rem >= den - rem) ++q;  // half away from zero
    if (q > kMaxUnits) return std::nullopt;
    Decimal d;
    d.m_units = neg ? -I128(q) : I128(q);
    return d;
}

namespace {
// Out of range: the largest kept magnitude, with the sign the exact result
// would have had.
Decimal saturated(std::optional<Decimal> d, int sign) {
    if (d) return *d;
    // The same value as kMaxUnits. The parse result is dereferenced unchecked, so this text must
    // stay within what parse accepts.
    static const Decimal kLargest = *Decimal::parse("99999999999999999999999999.999999999999");
    return sign < 0 ? -kLargest : kLargest;
}
}  // namespace

Decimal operator+(const Decimal& a, const Decimal& b) {
    // A sum leaves the range only when both operands have the same sign, so the sign of a is that
    // of the exact result.
    return saturated(Decimal::add(a, b), a.sign() != 0 ? a.sign() : b.sign());
}
Decimal operator-(const Decimal& a, const Decimal& b) {
    // A difference leaves the range only when the signs differ, and then the result has the sign
    // of a.
    return saturated(Decimal::sub(a, b), a.sign() != 0 ? a.sign() : -b.sign());
}
Decimal operator*(const Decimal& a, const Decimal& b) {
    return saturated(Decimal::mul(a, b), a.sign() * b.sign());
}
Decimal operator/(const Decimal& a, const Decimal& b) {
    // Division by zero takes the sign of the dividend; 0 / 0 passes sign 0, which saturated treats
    // as positive.
    return saturated(Decimal::div(a, b), b.isZero() ? a.sign() : a.sign() * b.sign());
}

std::optional<Decimal> Decimal::pow(const Decimal& base, const Decimal& exponent) {
    const Decimal one = fromInt(1);
    if (exponent.isInteger()) {
        I128 n = exponent.m_units / I128(kOne);
        bool negative = n < 0;
        U128 e = magnitude(n);
        if (base.isZero()) {
            if (negative) return std::nullopt;
            // 0 ^ 0 is 1.
            return e == 0 ? one : Decimal{};
        }
        if (base == one || e == 0) return one;
        if (base == -one) return (e & 1) ? -one : one;
        // At most 87 squarings: e < 10^26. |base| > 1 overflows on the way.
        Decimal result = one;
        Decimal square = base;
        while (true) {
            // Square and multiply: square holds base^1, base^2, base^4 and so on, and the set bits
            // of e pick the factors. For e = 5 (binary 101) the result is base * base^4.
            if (e & 1) {
                auto r = mul(result, square);
                if (!r) return std::nullopt;
                result = *r;
            }
            e >>= 1;
            // Leaves before the next squaring, which nobody would use and which could overflow:
            // 10^13 to the power 1 fits, but its square, 10^26, doesn't.
            if (e == 0) break;
            auto sq = mul(square, square);
            if (!sq) return std::nullopt;
            square = *sq;
        }
        if (negative) return div(one, result);
        return result;
    }
    if (base.sign() < 0) return std::nullopt;
    if (base.isZero()) {
        if (exponent.sign() < 0) return std::nullopt;
        return Decimal{};
    }
    long double b = static_cast<long double>(base.m_units) / static_cast<long double>(kOne);
    long double x = static_cast<long double>(exponent.m_units) / static_cast<long double>(kOne);
    long double r = powl(b, x) * static_cast<long double>(kOne);
    // r == r is false for NaN. The bounds must be tested before the cast, because converting a
    // floating value outside the integer's range is undefined.
    if (!(r == r) || r >= static_cast<long double>(kMaxUnits) || r < 0) return std::nullopt;
    Decimal d;
    d.m_units = static_cast<I128>(roundl(r));
    return d;
}

Decimal Decimal::operator-() const {
    Decimal d;
    d.m_units = -m_units;  // the kept range is symmetric
    return d;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    return a.m_units <=> b.m_units;
}

Decimal Decimal::round(int digits) const {
    if (digits >= kScale) return *this;
    // Keeps the index within kPow10, whose last entry is 10^38; that step is already larger than
    // any kept value.
    if (digits < kScale - 38) digits = kScale - 38;
    U128 step = kPow10[size_t(kScale - digits)];
    U128 mag = magnitude(m_units);
    U128 rem = mag % step;
    U128 r = mag - rem;
    // Rounds the magnitude and restores the sign afterwards, so halves go away from zero on both
    // sides: 2.345 to 2 decimals has step 10^10 and rem 5 * 10^9, a tie, giving 2.35, and -2.345
    // gives -2.35.
    if (rem >= step - rem) r += step;
    if (r > kMaxUnits) r -= step;  // the kept range has no room above: stay inside
    Decimal d;
    d.m_units = m_units < 0 ? -I128(r) : I128(r);
    return d;
}

Decimal Decimal::truncate(int digits) const {
    if (digits >= kScale) return *this;
    if (digits < kScale - 38) digits = kScale - 38;
    U128 step = kPow10[size_t(kScale - digits)];
    U128 mag = magnitude(m_units);
    // Dropping the remainder of the magnitude moves toward zero for both signs, -2.349 to -2.34 at
    // 2 decimals. The magnitude can't grow, so no range check is needed.
    U128 r = mag - mag % step;
    Decimal d;
    d.m_units = m_units < 0 ? -I128(r) : I128(r);
    return d;
}

Decimal Decimal::abs() const {
    Decimal d;
    d.m_units = m_units < 0 ? -m_units : m_units;
    return d;
}

int Decimal::sign() const {
    return m_units < 0 ? -1 : (m_units > 0 ? 1 : 0);
}

bool Decimal::isInteger() const {
    return m_units % I128(kOne) == 0;
}

int64_t Decimal::toInt64() const {
    I128 i = m_units / I128(kOne);
    // Kept values reach almost 10^26, well past int64_t, so the quotient is clamped before it is
    // narrowed.
    if (i > I128(INT64_MAX)) return INT64_MAX;
    if (i < I128(INT64_MIN)) return INT64_MIN;
    return int64_t(i);
}

std::string Decimal::toString(int decimals) const {
    // Rounding comes first, so the digits cut off further down are all zeros.
    Decimal v = decimals >= 0 ? round(decimals) : *this;
    U128 mag = magnitude(v.m_units);
    // The sign is taken from the rounded value: -0.001 with 2 decimals prints "0.00", without a
    // minus.
    std::string s = v.m_units < 0 ? "-" : "";
    s += u128ToString(mag / kOne);
    U128 frac = mag % kOne;
    std::string fd = u128ToString(frac);
    // Restores the leading zeros of the fraction: 1.05 leaves 50000000000, which must become
    // "050000000000" or it would print as 1.5.
    fd.insert(0, size_t(kScale) - fd.size(), '0');
    if (decimals < 0) {
        while (!fd.empty() && fd.back() == '0') fd.pop_back();
    } else if (decimals <= kScale) {
        fd.resize(size_t(decimals));
    } else {
        fd.append(size_t(decimals - kScale), '0');
    }
    if (!fd.empty()) {
        s += '.';
        s += fd;
    }
    return s;
}

std::optional<std::string> Decimal::toField(int width, int decimals) const {
    if (width <= 0) return std::nullopt;
    // A negative count would make toString print as many decimals as needed, so here it means
    // none.
    if (decimals < 0) decimals = 0;
    std::string s = toString(decimals);
    // The sign and the point take up width too: "-1234.50" needs 8.
    if (s.size() > size_t(width)) return std::nullopt;
    s.insert(0, size_t(width) - s.size(), ' ');
    return s;
}

}  // namespace expr
