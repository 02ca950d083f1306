// Evaluation of a compiled expression, and classify().
//
// classify() runs the same evaluation in a dry mode: host functions are not
// called (a call gives an empty value of the type the table declares) and an
// error that depends only on the values (division by zero, overflow, a text
// or date out of range) gives an empty value of the operation's type instead
// of stopping. What remains invalid is what no value could make right: an
// unknown name or function, a type mismatch, a wrong number of arguments.
// Both modes take the same branches (IIF, AND, OR evaluate only what they
// need), so classify() and eval() agree on every expression that eval()
// completes.
#include <algorithm>
#include <vector>

#include "date_parse.h"
#include "expr/text.h"
#include "program_impl.h"

namespace expr {

namespace {

const Decimal kZero{};

// Stands in for a result that dry mode cannot compute. Only the type has to be right, since
// classifyProgram() reports nothing but the type; the value still takes part in the rest of the
// evaluation, so a placeholder logical, being false, takes the false branch of an IIF.
Value placeholder(Type t) {
    switch (t) {
        case Type::Number:
            return Value(Decimal{});
        case Type::Text:
            return Value(std::string());
        case Type::Date:
            return Value(Date{});
        case Type::DateTime:
            return Value(DateTime{});
        case Type::Logical:
            return Value(false);
    }
    return Value(Decimal{});
}

// Text of an operator for the type mismatch message. Nodes without a symbol of their own, such as
// built-in calls, get an empty string, which is why compare() carries the operator to show
// separately from the node.
const char* opSymbol(Op op) {
    switch (op) {
        case Op::Neg:
            return "-";
        case Op::Not:
            return "NOT";
        case Op::Add:
            return "+";
        case Op::Sub:
            return "-";
        case Op::Mul:
            return "*";
        case Op::Div:
            return "/";
        case Op::Mod:
            return "%";
        case Op::Pow:
            return "^";
        case Op::Eq:
            return "=";
        case Op::EqExact:
            return "==";
        case Op::Ne:
            return "<>";
        case Op::Lt:
            return "<";
        case Op::Le:
            return "<=";
        case Op::Gt:
            return ">";
        case Op::Ge:
            return ">=";
        case Op::Contains:
            return "$";
        case Op::And:
            return "AND";
        case Op::Or:
            return "OR";
        default:
            return "";
    }
}

// The enumerator's value is used directly as an index, with no bounds check, so this table must
// keep the order and the length of the Builtin enumeration. A function added to one has to be
// added at the same place in the other, or the messages name the wrong function.
const char* builtinName(Builtin b) {
    static const char* kNames[] = {
        "IIF",   "EMPTY",  "BETWEEN", "INLIST",  "MAX",     "MIN",   "ABS",   "INT",     "ROUND",
        "MOD",   "VAL",    "STR",     "STRZERO", "ALLTRIM", "TRIM",  "LTRIM", "RTRIM",   "UPPER",
        "LOWER", "SUBSTR", "LEFT",    "RIGHT",   "LEN",     "AT",    "SPACE", "PADL",    "PADR",
        "DATE",  "CTOD",   "DTOC",    "DTOS",    "YEAR",    "MONTH", "DAY",   "GOMONTH", "TYPE",
    };
    return kNames[static_cast<size_t>(b)];
}

int64_t clampInt(const Decimal& d) {
    return d.toInt64();
}
// Day and second counts beyond any valid date, kept small enough that adding
// them to a date can never overflow.
int64_t clampDays(const Decimal& d) {
    return std::clamp<int64_t>(d.toInt64(), -100000000, 100000000);
}
// Rounds to whole seconds before the conversion, so that a delta of 1.6 counts as 2 seconds. The
// limits leave ample room in 64 bits for the later sum with the seconds of a date-time.
int64_t clampSeconds(const Decimal& d) {
    return std::clamp<int64_t>(d.round(0).toInt64(), -1000000000000LL, 1000000000000LL);
}

// Byte position of the k-th (1-based) occurrence of needle in hay, npos when
// there are fewer. Occurrences may overlap. Linear in the sizes whatever the
// texts (KMP), so that no pair of long texts can stall an evaluation.
size_t findNth(std::string_view hay, std::string_view needle, int64_t k) {
    // An empty needle counts as not found, so an empty text on the left of "$" gives false and
    // AT() gives 0. The size test also spares the work when the needle cannot fit.
    if (needle.empty() || k < 1 || needle.size() > hay.size()) return std::string_view::npos;
    // With at most 8 bytes to compare at each position the plain search stays linear too, and it
    // needs no failure table.
    if (needle.size() <= 8) {
        size_t from = 0;
        for (int64_t i = 0;; ++i) {
            size_t found = hay.find(needle, from);
            if (found == std::string_view::npos || i + 1 == k) return found;
            // Restarting one byte after the last hit, not after its end, is what lets occurrences
            // overlap: "AA" is found in "AAAA" at 0, 1 and 2.
            from = found + 1;
        }
    }
    // fail[i] is the length of the longest proper prefix of the needle that also ends at
    // needle[i]. For a needle that begins with "ABAB" the first entries are 0, 0, 1, 2. After a
    // mismatch the search resumes from that prefix without rereading the text.
    std::vector<size_t> fail(needle.size(), 0);
    for (size_t i = 1, j = 0; i < needle.size(); ++i) {
        while (j > 0 && needle[i] != needle[j]) j = fail[j - 1];
        if (needle[i] == needle[j]) ++j;
        fail[i] = j;
    }
    int64_t seen = 0;
    // j is the number of needle bytes matched so far. It is below needle.size() at the top of each
    // round, because a full match lowers it at once; needle[j] therefore stays in bounds.
    for (size_t i = 0, j = 0; i < hay.size(); ++i) {
        while (j > 0 && hay[i] != needle[j]) j = fail[j - 1];
        if (hay[i] == needle[j]) ++j;
        if (j == needle.size()) {
            // i is the last byte of the match, so a needle of 9 bytes that ends at i = 11 starts
            // at 11 + 1 - 9 = 3.
            if (++seen == k) return i + 1 - needle.size();
            // Falls back to the longest prefix that is still matched instead of to 0, so that an
            // occurrence overlapping this one is counted as well.
            j = fail[j - 1];
        }
    }
    return std::string_view::npos;
}

// n counts characters, not bytes, and is tested before the cast because a negative count would
// turn into a huge size_t. The result is a view into s: the caller must keep the text alive until
// it has copied it.
std::string_view firstChars(std::string_view s, int64_t n) {
    if (n <= 0) return {};
    return s.substr(0, text::byteOffset(s, size_t(n)));
}

// Trailing-blank-aware comparison of texts for "=" and the orderings.
//  exactMode false: the left side is cut to the length of the right side
//  ("ABC" = "AB" holds, "" on the right matches everything);
//  exactMode true: the shorter side is padded with blanks.
int compareText(std::string_view a, std::string_view b, bool exactMode) {
    if (!exactMode) {
        // Only the left side is cut, so the rule is not symmetric: "ABC" against "AB" gives 0, but
        // "AB" against "ABC" gives -1. The orderings follow it too, hence "ABC" > "AB" is false in
        // this mode.
        if (a.size() > b.size()) a = a.substr(0, b.size());
        int c = a.compare(b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // A missing position reads as a blank, so "AB" equals "AB  ", while a longer text whose
        // extra byte is below the blank, such as a tab, sorts first. The bytes are taken as
        // unsigned so that those above 127 sort after ASCII on every platform.
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The rule behind EMPTY(): zero, false, an empty date, and a text with nothing but blanks, tabs
// and line ends all count as empty.
bool isEmptyValue(const Value& v) {
    switch (v.type()) {
        case Type::Number:
            return v.number().isZero();
        case Type::Text:
            for (char c : v.text()) {
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
            }
            return true;
        case Type::Date:
            return v.date().isEmpty();
        case Type::DateTime:
            return v.dateTime().isEmpty();
        case Type::Logical:
            return !v.logical();
    }
    return true;
}

// Callers must have checked that v is a date or a date-time; a value of another type would be read
// as a date-time.
DateTime asDateTime(const Value& v) {
    return v.isDate() ? DateTime::fromDate(v.date()) : v.dateTime();
}

// Leading number of a text, as VAL() reads it: blanks, a sign, digits and
// one decimal point; anything after is ignored; no number gives 0.
std::optional<Decimal> leadingNumber(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // The number starts here, after the blanks but with its sign. From " -12.5.3kg" the scan takes
    // "-12.5" and stops at the second point.
    size_t b = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool digits = false, point = false;
    while (i < s.size()) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        ++i;
    }
    // A lone sign or point, as in "-." or "abc", has no digit and gives 0 without reaching the
    // parser. An empty optional can therefore come only from Decimal::parse, and VAL() reports it
    // as an overflow.
    if (!digits) return Decimal{};
    return Decimal::parse(s.substr(b, i - b));
}

// STR(): right-aligned in `width`; when the number does not fit, fewer
// decimals are tried, and then the field is filled with asterisks.
std::string strOf(const Decimal& d, int64_t width, int64_t decimals) {
    if (width <= 0) return {};
    decimals = std::clamp<int64_t>(decimals, 0, Decimal::kScale);
    for (int64_t dec = decimals; dec >= 0; --dec) {
        std::string s = d.toString(int(dec));
        if (s.size() <= size_t(width)) {
            s.insert(0, size_t(width) - s.size(), ' ');
            return s;
        }
    }
    return std::string(size_t(width), '*');
}

// Walks the node tree recursively. Each step returns a pointer to its result, which is either the
// slot the caller supplied or a value owned by a node or by the scope, so results that already
// exist are not copied. A null pointer means failure, with the reason in m_error, and every caller
// passes it up at once. The program, scope and options are held by reference and must outlive the
// evaluator.
class Evaluator {
public:
    Evaluator(const ProgramImpl& p, const Scope& scope, const EvalOptions& opts, bool dry,
              int typeNesting)
        : m_p(p), m_scope(scope), m_opts(opts), m_dry(dry), m_typeNesting(typeNesting) {}

    // Needs a root of 0 or more, which both users of the class check first. The result may lie
    // outside `slot`, so the returned pointer has to be used, not the slot.
    const Value* run(Value& slot) { return ev(m_p.root, slot); }
    const Error& error() const { return m_error; }

private:
    // A table given in the options of this evaluation takes precedence over the one the program
    // was compiled with.
    const FunctionTable* host() const { return m_opts.host ? m_opts.host : m_p.host; }

    // Records an error that holds in both modes. It returns null so that a caller can fail in one
    // statement with `return invalid(...)`; the position is that of the node, not of the operand
    // at fault.
    const Value* invalid(const Node& n, std::string msg) {
        m_error = Error{n.pos, std::move(msg)};
        return nullptr;
    }
    const Value* mismatch(const Node& n) { return mismatch(n, n.op); }
    // The operator is a separate argument because BETWEEN compares on behalf of a built-in node,
    // whose own op has no symbol to show.
    const Value* mismatch(const Node& n, Op op) {
        return invalid(n, std::string("Tipos incompatibles en '") + opSymbol(op) + "'");
    }
    const Value* badArgument(const Node& n) {
        return invalid(n, std::string("Argumento no válido en ") + builtinName(n.builtin));
    }
    // An error that depends only on the values: in dry mode the result is an
    // empty value of the type the operation gives.
    const Value* valueError(const Node& n, std::string msg, Type t, Value& slot) {
        if (m_dry) {
            slot = placeholder(t);
            return &slot;
        }
        m_error = Error{n.pos, std::move(msg)};
        return nullptr;
    }
    // Turns the empty optional of the decimal operations into an error, and chooses the message by
    // the operator of the node.
    const Value* number(const Node& n, std::optional<Decimal> d, Value& slot) {
        if (!d)
            return valueError(n,
                              n.op == Op::Div || n.op == Op::Mod ? "División por cero"
                                                                 : "Desbordamiento numérico",
                              Type::Number, slot);
        slot = Value(*d);
        return &slot;
    }
    // The limit counts bytes, not characters. Operations that can grow a text far beyond it test
    // the size before building it; the test here covers the rest, such as a change of case.
    const Value* text(const Node& n, std::string s, Value& slot) {
        if (s.size() > kMaxTextLength)
            return valueError(n, "Texto demasiado largo", Type::Text, slot);
        slot = Value(std::move(s));
        return &slot;
    }
    const Value* logical(bool b, Value& slot) {
        slot = Value(b);
        return &slot;
    }
    const Value* dateDays(const Node& n, const Date& d, int64_t delta, Value& slot) {
        // An empty date absorbs any shift: it stays empty and is not an error.
        if (d.isEmpty()) {
            slot = Value(Date{});
            return &slot;
        }
        int64_t days = int64_t(d.days()) + delta;
        // A sum that does not fit 32 bits is replaced by -1 before the cast, which would otherwise
        // give some unrelated date. This relies on fromDays() answering an invalid count with an
        // empty date, which the next line reports as out of range.
        Date r = Date::fromDays(days < 0 || days > INT32_MAX ? -1 : int32_t(days));
        if (r.isEmpty()) return valueError(n, "Fecha fuera de rango", Type::Date, slot);
        slot = Value(r);
        return &slot;
    }
    const Value* dateTimeSeconds(const Node& n, const DateTime& t, const Decimal& delta,
                                 Value& slot) {
        if (t.isEmpty()) {
            slot = Value(DateTime{});
            return &slot;
        }
        int64_t secs = t.seconds() + clampSeconds(delta);
        // The sign is tested first, so the divisions see only non-negative counts, and the
        // remainder below cannot be negative. 90061 seconds give day 1 and a rest of 3661, that is
        // 01:01:01.
        Date d = Date::fromDays(secs < 0 || secs / 86400 > INT32_MAX ? -1 : int32_t(secs / 86400));
        if (d.isEmpty()) return valueError(n, "Fecha fuera de rango", Type::DateTime, slot);
        int64_t rest = secs % 86400;
        slot = Value(DateTime::fromDate(d, int(rest / 3600), int(rest / 60 % 60), int(rest % 60)));
        return &slot;
    }

    const Value* ev(int32_t index, Value& slot) {
        const Node& n = m_p.nodes[size_t(index)];
        switch (n.op) {
            case Op::Const:
                // Points into the program itself. The caller may read the value or copy it but
                // must not move from it, since the same program can be evaluated again.
                return &n.constant;
            case Op::Name: {
                const Value* v = m_scope.lookup(n.name);
                if (!v) return invalid(n, "Variable no definida: " + n.name);
                return v;
            }
            case Op::Neg: {
                // The operand may use the caller's slot because it is no longer needed once the
                // result is built: the new value is complete before it is assigned over the old
                // one.
                const Value* a = ev(n.a, slot);
                if (!a) return nullptr;
                if (!a->isNumber()) return mismatch(n);
                slot = Value(-a->number());
                return &slot;
            }
            case Op::Not: {
                const Value* a = ev(n.a, slot);
                if (!a) return nullptr;
                if (!a->isLogical()) return mismatch(n);
                return logical(!a->logical(), slot);
            }
            case Op::And:
            case Op::Or: {
                const Value* a = ev(n.a, slot);
                if (!a) return nullptr;
                if (!a->isLogical()) return mismatch(n);
                // Copied now because evaluating the right side reuses the slot that `a` may point
                // to.
                bool av = a->logical();
                // False decides an AND and true decides an OR, and in both cases the result equals
                // the left value. The right side is then not visited at all, so an unknown name or
                // a wrong type in it goes unreported.
                if (n.op == Op::And ? !av : av) return logical(av, slot);
                const Value* b = ev(n.b, slot);
                if (!b) return nullptr;
                if (!b->isLogical()) return mismatch(n);
                return logical(b->logical(), slot);
            }
            case Op::Builtin:
                return builtin(n, slot);
            case Op::Host:
                return hostCall(n, slot);
            default:
                break;
        }
        // Both operands must exist at the same time, so each gets a slot of its own. The left one
        // is evaluated first, and its error is the one reported when both would fail.
        Value sa, sb;
        const Value* a = ev(n.a, sa);
        if (!a) return nullptr;
        const Value* b = ev(n.b, sb);
        if (!b) return nullptr;
        return binary(n, *a, *b, slot);
    }

    // Chooses the operation from the types of both operands. The arithmetic operators and "$"
    // return from the first switch; the comparisons leave it and share one call to compare(),
    // whose three-way result the second switch turns into a logical.
    const Value* binary(const Node& n, const Value& a, const Value& b, Value& slot) {
        switch (n.op) {
            case Op::Add:
                if (a.isNumber() && b.isNumber())
                    return number(n, Decimal::add(a.number(), b.number()), slot);
                if (a.isText() && b.isText()) {
                    // Tested before the concatenation so that an oversized result is never
                    // allocated.
                    if (a.text().size() + b.text().size() > kMaxTextLength)
                        return valueError(n, "Texto demasiado largo", Type::Text, slot);
                    std::string s;
                    s.reserve(a.text().size() + b.text().size());
                    s += a.text();
                    s += b.text();
                    return text(n, std::move(s), slot);
                }
                // Numbers added to a date are days and those added to a date-time are seconds.
                // Addition accepts the number on either side, subtraction only on the right.
                if (a.isDate() && b.isNumber())
                    return dateDays(n, a.date(), clampDays(b.number()), slot);
                if (a.isNumber() && b.isDate())
                    return dateDays(n, b.date(), clampDays(a.number()), slot);
                if (a.isDateTime() && b.isNumber())
                    return dateTimeSeconds(n, a.dateTime(), b.number(), slot);
                if (a.isNumber() && b.isDateTime())
                    return dateTimeSeconds(n, b.dateTime(), a.number(), slot);
                return mismatch(n);
            case Op::Sub:
                if (a.isNumber() && b.isNumber())
                    return number(n, Decimal::sub(a.number(), b.number()), slot);
                if (a.isText() && b.isText()) {
                    // The left side's trailing blanks move to the end.
                    if (a.text().size() + b.text().size() > kMaxTextLength)
                        return valueError(n, "Texto demasiado largo", Type::Text, slot);
                    std::string_view left = text::trimRight(a.text());
                    std::string s;
                    s.reserve(a.text().size() + b.text().size());
                    s += left;
                    s += b.text();
                    // "AB  " - "CD" gives "ABCD  ": the 4 bytes on the left lose 2 when trimmed,
                    // and 2 blanks are put back at the end. The length is always the sum of both
                    // lengths, so the check above is exact.
                    s.append(a.text().size() - left.size(), ' ');
                    return text(n, std::move(s), slot);
                }
                if (a.isDate() && b.isNumber())
                    return dateDays(n, a.date(), -clampDays(b.number()), slot);
                // Must stand before the mixed case below, which accepts two dates as well but
                // counts in seconds: dates one day apart give 1 here and would give 86400 there.
                if (a.isDate() && b.isDate()) {
                    // With an empty date on either side the difference is 0.
                    if (a.date().isEmpty() || b.date().isEmpty()) return number(n, Decimal{}, slot);
                    return number(n, Decimal::fromInt(int64_t(a.date().days()) - b.date().days()),
                                  slot);
                }
                if (a.isDateTime() && b.isNumber())
                    return dateTimeSeconds(n, a.dateTime(), -b.number(), slot);
                if ((a.isDateTime() || a.isDate()) && (b.isDateTime() || b.isDate())) {
                    // A date meets a date-time as its midnight; the difference is in seconds.
                    DateTime x = asDateTime(a), y = asDateTime(b);
                    if (x.isEmpty() || y.isEmpty()) return number(n, Decimal{}, slot);
                    return number(n, Decimal::fromInt(x.seconds() - y.seconds()), slot);
                }
                return mismatch(n);
            case Op::Mul:
                if (!a.isNumber() || !b.isNumber()) return mismatch(n);
                return number(n, Decimal::mul(a.number(), b.number()), slot);
            case Op::Div:
                if (!a.isNumber() || !b.isNumber()) return mismatch(n);
                return number(n, Decimal::div(a.number(), b.number()), slot);
            case Op::Mod:
                if (!a.isNumber() || !b.isNumber()) return mismatch(n);
                return number(n, modulo(a.number(), b.number()), slot);
            case Op::Pow:
                if (!a.isNumber() || !b.isNumber()) return mismatch(n);
                return number(n, Decimal::pow(a.number(), b.number()), slot);
            case Op::Contains:
                if (!a.isText() || !b.isText()) return mismatch(n);
                // The left operand is the text looked for and the right one the text searched, the
                // reverse of the order of findNth()'s parameters.
                return logical(findNth(b.text(), a.text(), 1) != std::string_view::npos, slot);
            default:
                break;
        }
        int c;
        if (!compare(n, n.op, a, b, c)) return nullptr;
        switch (n.op) {
            case Op::Eq:
            case Op::EqExact:
                return logical(c == 0, slot);
            case Op::Ne:
                return logical(c != 0, slot);
            case Op::Lt:
                return logical(c < 0, slot);
            case Op::Le:
                return logical(c <= 0, slot);
            case Op::Gt:
                return logical(c > 0, slot);
            case Op::Ge:
                return logical(c >= 0, slot);
            default:
                return mismatch(n);
        }
    }

    // -1, 0, 1 in c; false on a type mismatch.
    // `op` decides the text rule: "==" compares plainly, the others follow
    // the "=" rule of the options.
    bool compare(const Node& n, Op op, const Value& a, const Value& b, int& c) {
        // Needs only "<", so one helper serves numbers, dates, date-times and logicals; for the
        // last, false sorts before true.
        auto three = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
        if (a.isNumber() && b.isNumber()) {
            c = three(a.number(), b.number());
            return true;
        }
        if (a.isText() && b.isText()) {
            // Here trailing blanks count and nothing is cut or padded: "AB" and "AB " differ
            // whatever the options say. MAX and MIN pass this operator to get the same plain
            // order.
            if (op == Op::EqExact) {
                c = a.text() == b.text() ? 0 : (a.text() < b.text() ? -1 : 1);
            } else {
                c = compareText(a.text(), b.text(), m_opts.exactCompare);
            }
            return true;
        }
        if (a.isDate() && b.isDate()) {
            c = three(a.date(), b.date());
            return true;
        }
        // Two plain dates were handled above. In a mixed pair the date stands for its midnight, so
        // it equals the date-time of that day only at 00:00:00.
        if ((a.isDate() || a.isDateTime()) && (b.isDate() || b.isDateTime())) {
            c = three(asDateTime(a), asDateTime(b));
            return true;
        }
        if (a.isLogical() && b.isLogical()) {
            c = three(a.logical(), b.logical());
            return true;
        }
        mismatch(n, op);
        return false;
    }

    // The family's MOD: the remainder takes the sign of the divisor.
    static std::optional<Decimal> modulo(const Decimal& a, const Decimal& b) {
        if (b.isZero()) return std::nullopt;
        auto q = Decimal::div(a, b);
        if (!q) return std::nullopt;
        auto qb = Decimal::mul(q->truncate(0), b);
        if (!qb) return std::nullopt;
        // With 2.999999999999 and 3 the quotient rounds up to 1, so this gives -0.000000000001.
        // The correction below adds 3 and gets 2.999999999999 back.
        auto r = Decimal::sub(a, *qb);
        if (!r) return std::nullopt;
        // The quotient rounds at the 12th decimal and may have reached the
        // next integer: step back so that the remainder keeps a's sign.
        if (!r->isZero() && r->sign() != a.sign())
            r = a.sign() > 0 ? Decimal::add(*r, b.abs()) : Decimal::sub(*r, b.abs());
        // Comes after the correction for rounding, which relies on the remainder still having the
        // sign of a. The optional is tested again because that correction may itself have failed;
        // a remainder of zero is left alone.
        if (r && !r->isZero() && r->sign() != b.sign()) r = Decimal::add(*r, b);
        return r;
    }

    const Value* hostCall(const Node& n, Value& slot) {
        const FunctionTable* table = host();
        const FunctionTable::Entry* e = table ? table->find(n.name) : nullptr;
        // The name and the number of arguments are checked in both modes and before any argument
        // is evaluated, so these errors win over those inside the arguments.
        if (!e) return invalid(n, "Función desconocida: " + n.name);
        int count = int(n.args.size());
        if (count < e->minArgs || count > e->maxArgs)
            return invalid(n, "Número de argumentos incorrecto en " + n.name);
        std::vector<Value> args;
        args.reserve(n.args.size());
        for (int32_t i : n.args) {
            Value s;
            const Value* v = ev(i, s);
            if (!v) return nullptr;
            // A result in the local slot can be moved. One that points to a constant or a variable
            // belongs to the program or the scope and has to be copied.
            args.push_back(v == &s ? std::move(s) : *v);
        }
        // Placed after the arguments so that classification still finds the errors in them, and
        // before the test of the function pointer, so that an entry which only declares its types
        // can be classified.
        if (m_dry) {
            slot = placeholder(e->result);
            return &slot;
        }
        if (!e->fn) return invalid(n, "Función desconocida: " + n.name);
        Expected<Value> r = e->fn(std::span<const Value>(args));
        if (!r.ok()) {
            // The host supplies only the message; the position is that of the call in the
            // expression.
            m_error = Error{n.pos, r.error().message};
            return nullptr;
        }
        slot = std::move(r).value();
        return &slot;
    }

    // IIF, INLIST, MAX and MIN are sent off first because they choose which arguments to evaluate
    // or accept more than three. The others have up to three arguments evaluated in order before
    // their types are checked. The arguments are indexed without a check on their number, so the
    // node must already hold the right number.
    const Value* builtin(const Node& n, Value& slot) {
        switch (n.builtin) {
            case Builtin::Iif: {
                const Value* c = ev(n.args[0], slot);
                if (!c) return nullptr;
                if (!c->isLogical()) return badArgument(n);
                // The index is worked out from the condition before ev() overwrites the slot it
                // may lie in. Only the chosen branch is evaluated, so the two may differ in type
                // and the result has the type of the one taken.
                return ev(n.args[c->logical() ? 1 : 2], slot);
            }
            case Builtin::Inlist:
                return inlist(n, slot);
            case Builtin::Max:
            case Builtin::Min:
                return maxMin(n, slot);
            default:
                break;
        }
        Value s[3];
        // A pointer stays null when its argument was not given. The helpers below dereference it
        // unchecked, hence the tests on `count` before each use of an optional argument.
        const Value* v[3] = {nullptr, nullptr, nullptr};
        size_t count = n.args.size();
        for (size_t i = 0; i < count && i < 3; ++i) {
            v[i] = ev(n.args[i], s[i]);
            if (!v[i]) return nullptr;
        }
        auto isN = [&](size_t i) { return v[i]->isNumber(); };
        auto isC = [&](size_t i) { return v[i]->isText(); };
        auto isDT = [&](size_t i) { return v[i]->isDate() || v[i]->isDateTime(); };
        auto num = [&](size_t i) -> const Decimal& { return v[i]->number(); };
        auto txt = [&](size_t i) -> const std::string& { return v[i]->text(); };
        // For a date-time this drops the time of day, so the date functions that use it treat both
        // types alike.
        auto asDate = [&](size_t i) {
            return v[i]->isDate() ? v[i]->date() : v[i]->dateTime().date();
        };
        switch (n.builtin) {
            case Builtin::Empty:
                return logical(isEmptyValue(*v[0]), slot);
            case Builtin::Between: {
                int c1, c2;
                // The tested value is on the left in both comparisons. Without exact comparison it
                // is cut to each limit in turn, so "ABC" lies between "A" and "AB".
                if (!compare(n, Op::Ge, *v[0], *v[1], c1) || !compare(n, Op::Le, *v[0], *v[2], c2))
                    return nullptr;
                return logical(c1 >= 0 && c2 <= 0, slot);
            }
            case Builtin::Abs:
                if (!isN(0)) return badArgument(n);
                slot = Value(num(0).abs());
                return &slot;
            case Builtin::Int:
                if (!isN(0)) return badArgument(n);
                slot = Value(num(0).truncate(0));
                return &slot;
            case Builtin::Round:
                if (!isN(0) || !isN(1)) return badArgument(n);
                // Bounded before the cast, because a large count narrowed to int could turn into a
                // different and plausible one.
                slot = Value(num(0).round(int(std::clamp<int64_t>(clampInt(num(1)), -40, 40))));
                return &slot;
            case Builtin::Mod:
                if (!isN(0) || !isN(1)) return badArgument(n);
                // Tested here because the node's op is that of a built-in call, for which number()
                // would report an overflow instead.
                if (num(1).isZero()) return valueError(n, "División por cero", Type::Number, slot);
                return number(n, modulo(num(0), num(1)), slot);
            case Builtin::Val: {
                if (!isC(0)) return badArgument(n);
                auto d = leadingNumber(txt(0));
                if (!d) return valueError(n, "Desbordamiento numérico", Type::Number, slot);
                slot = Value(*d);
                return &slot;
            }
            case Builtin::Str:
            case Builtin::Strzero: {
                if (!isN(0) || (count > 1 && !isN(1)) || (count > 2 && !isN(2)))
                    return badArgument(n);
                // Without further arguments the field is 10 wide and has no decimals.
                int64_t width = count > 1 ? clampInt(num(1)) : 10;
                int64_t dec = count > 2 ? clampInt(num(2)) : 0;
                // Must precede strOf(), which allocates the whole width.
                if (width > int64_t(kMaxTextLength))
                    return valueError(n, "Texto demasiado largo", Type::Text, slot);
                std::string s = strOf(num(0), width, dec);
                // A field of asterisks or an empty one is left as it is. Otherwise the sign has to
                // come before the zeros: -5 in width 4 is "  -5", becomes "  5" without its sign,
                // then "005", and finally "-005", again 4 wide.
                if (n.builtin == Builtin::Strzero && !s.empty() && s[0] != '*') {
                    size_t firstNonBlank = s.find_first_not_of(' ');
                    bool negative = firstNonBlank != std::string::npos && s[firstNonBlank] == '-';
                    if (negative) s.erase(firstNonBlank, 1);
                    for (char& ch : s) {
                        if (ch != ' ') break;
                        ch = '0';
                    }
                    if (negative) s.insert(0, 1, '-');
                }
                return text(n, std::move(s), slot);
            }
            case Builtin::Alltrim:
                if (!isC(0)) return badArgument(n);
                return text(n, std::string(text::trimLeft(text::trimRight(txt(0)))), slot);
            case Builtin::Trim:
            case Builtin::Rtrim:
                if (!isC(0)) return badArgument(n);
                return text(n, std::string(text::trimRight(txt(0))), slot);
            case Builtin::Ltrim:
                if (!isC(0)) return badArgument(n);
                return text(n, std::string(text::trimLeft(txt(0))), slot);
            case Builtin::Upper:
                if (!isC(0)) return badArgument(n);
                return text(n, text::upper(txt(0)), slot);
            case Builtin::Lower:
                if (!isC(0)) return badArgument(n);
                return text(n, text::lower(txt(0)), slot);
            case Builtin::Substr: {
                if (!isC(0) || !isN(1) || (count > 2 && !isN(2))) return badArgument(n);
                int64_t start = clampInt(num(1));
                std::string_view s = txt(0);
                if (start < 1) return text(n, std::string(), slot);
                // Turns the 1-based character position into a byte offset.
                // std::string_view::substr throws beyond the end, so this relies on byteOffset()
                // never going past the size of the text.
                size_t b = text::byteOffset(s, size_t(start - 1));
                std::string_view rest = s.substr(b);
                if (count > 2) rest = firstChars(rest, clampInt(num(2)));
                return text(n, std::string(rest), slot);
            }
            case Builtin::Left:
                if (!isC(0) || !isN(1)) return badArgument(n);
                return text(n, std::string(firstChars(txt(0), clampInt(num(1)))), slot);
            case Builtin::Right: {
                if (!isC(0) || !isN(1)) return badArgument(n);
                int64_t k = clampInt(num(1));
                std::string_view s = txt(0);
                if (k <= 0) return text(n, std::string(), slot);
                size_t chars = text::charCount(s);
                // Besides answering the simple case, this keeps the subtraction below from
                // wrapping around. With 5 characters and k = 2 the result starts after the third.
                if (size_t(k) >= chars) return text(n, std::string(s), slot);
                return text(n, std::string(s.substr(text::byteOffset(s, chars - size_t(k)))), slot);
            }
            case Builtin::Len:
                if (!isC(0)) return badArgument(n);
                slot = Value(Decimal::fromInt(int64_t(text::charCount(txt(0)))));
                return &slot;
            case Builtin::At: {
                if (!isC(0) || !isC(1) || (count > 2 && !isN(2))) return badArgument(n);
                int64_t occurrence = count > 2 ? clampInt(num(2)) : 1;
                const std::string& needle = txt(0);
                const std::string& hay = txt(1);
                size_t found = findNth(hay, needle, occurrence);
                // findNth() gives bytes but AT() answers in characters from 1, with 0 for not
                // found. If the one character before the match takes 2 bytes, the match is at byte
                // 2 and the answer is 2.
                int64_t pos =
                    found == std::string_view::npos
                        ? 0
                        : int64_t(text::charCount(std::string_view(hay).substr(0, found))) + 1;
                return number(n, Decimal::fromInt(pos), slot);
            }
            case Builtin::Space: {
                if (!isN(0)) return badArgument(n);
                // A negative count gives an empty text, not an error.
                int64_t k = clampInt(num(0));
                if (k > int64_t(kMaxTextLength))
                    return valueError(n, "Texto demasiado largo", Type::Text, slot);
                return text(n, std::string(size_t(std::max<int64_t>(k, 0)), ' '), slot);
            }
            case Builtin::Padl:
            case Builtin::Padr: {
                if (!isN(1) || (count > 2 && !isC(2))) return badArgument(n);
                std::string s;
                // Texts, numbers and dates can be padded; a date-time or a logical is refused.
                if (isC(0)) {
                    s = txt(0);
                } else if (isN(0)) {
                    s = num(0).toString();
                } else if (v[0]->isDate()) {
                    s = v[0]->date().dmy();
                } else {
                    return badArgument(n);
                }
                int64_t width = clampInt(num(1));
                if (width > int64_t(kMaxTextLength))
                    return valueError(n, "Texto demasiado largo", Type::Text, slot);
                if (width <= 0) return text(n, std::string(), slot);
                std::string fill = " ";
                // Only the first character of the third argument is used, and an empty text there
                // leaves the blank in force.
                if (count > 2 && !txt(2).empty()) fill = std::string(firstChars(txt(2), 1));
                size_t chars = text::charCount(s);
                // A text that is too long is cut on the right by PADL and PADR alike: both keep
                // its first characters.
                if (chars >= size_t(width)) return text(n, std::string(firstChars(s, width)), slot);
                size_t missing = size_t(width) - chars;
                // The width is in characters but the limit in bytes, so the width test above is
                // not enough: a fill of 2 bytes repeated 6 times takes 12.
                if (missing * fill.size() + s.size() > kMaxTextLength)
                    return valueError(n, "Texto demasiado largo", Type::Text, slot);
                std::string pad;
                pad.reserve(missing * fill.size());
                for (size_t k = 0; k < missing; ++k) pad += fill;
                return text(n, n.builtin == Builtin::Padl ? pad + s : s + pad, slot);
            }
            case Builtin::Date: {
                if (count == 0) {
                    // The current date comes from the options, not from the system clock, so an
                    // evaluation can be repeated with the same result.
                    slot = Value(m_opts.today);
                    return &slot;
                }
                if (!isN(0) || !isN(1) || !isN(2)) return badArgument(n);
                // The bounds allow a cast to int without turning an invalid number into a valid
                // one: month 500 becomes 13 and year 70000 becomes 10000, both of which are still
                // out of range.
                auto d = Date::fromYmd(int(std::clamp<int64_t>(clampInt(num(0)), -1, 10000)),
                                       int(std::clamp<int64_t>(clampInt(num(1)), -1, 13)),
                                       int(std::clamp<int64_t>(clampInt(num(2)), -1, 32)));
                if (!d) return valueError(n, "Fecha no válida", Type::Date, slot);
                slot = Value(*d);
                return &slot;
            }
            case Builtin::Ctod:
                if (!isC(0)) return badArgument(n);
                // Has no error path of its own: whatever date the conversion returns is the
                // result.
                slot = Value(dateFromDmy(txt(0)));
                return &slot;
            case Builtin::Dtoc:
                if (!isDT(0) || (count > 1 && !isN(1))) return badArgument(n);
                // Only a second argument of 1 selects the format of DTOS(); any other number gives
                // the same text as no argument.
                if (count > 1 && clampInt(num(1)) == 1) return text(n, asDate(0).dtos(), slot);
                return text(n, asDate(0).dmy(), slot);
            case Builtin::Dtos:
                if (!isDT(0)) return badArgument(n);
                return text(n, asDate(0).dtos(), slot);
            case Builtin::Year:
            case Builtin::Month:
            case Builtin::Day: {
                if (!isDT(0)) return badArgument(n);
                Date d = asDate(0);
                int r = n.builtin == Builtin::Year
                            ? d.year()
                            : (n.builtin == Builtin::Month ? d.month() : d.day());
                slot = Value(Decimal::fromInt(r));
                return &slot;
            }
            case Builtin::Gomonth: {
                if (!isDT(0) || !isN(1)) return badArgument(n);
                Date d = asDate(0);
                if (d.isEmpty()) {
                    slot = Value(Date{});
                    return &slot;
                }
                // Years 1 to 9999 span fewer than 120000 months, so a shift beyond this bound is
                // out of range anyway and clamping it changes no result.
                int64_t months = std::clamp<int64_t>(clampInt(num(1)), -200000, 200000);
                // Counts months from 0 so that division and remainder give year and month. 31
                // January 2023 plus 1 month is 2023 * 12 + 0 + 1 = 24277, which is year 2023 with
                // remainder 1, hence February.
                int64_t total = int64_t(d.year()) * 12 + (d.month() - 1) + months;
                int64_t y = total / 12;
                int m = int(total % 12) + 1;
                // A negative total also ends here, since its quotient is 0 or less; the month
                // computed from its remainder is then not used.
                if (y < 1 || y > 9999)
                    return valueError(n, "Fecha fuera de rango", Type::Date, slot);
                int day = d.day();
                // Goes back to the last day that exists in the target month: from 31 January to
                // February 2023 it tries 31, 30 and 29 and stops at 28. The loop ends because the
                // year and month are valid by now and every month has a 28th.
                std::optional<Date> r;
                while (!(r = Date::fromYmd(int(y), m, day))) --day;
                slot = Value(*r);
                return &slot;
            }
            case Builtin::Type: {
                if (!isC(0)) return badArgument(n);
                return text(n, typeOf(txt(0)), slot);
            }
            default:
                break;
        }
        return badArgument(n);
    }

    // TYPE() classifies its text one level deep only: inside that text a
    // TYPE() call gives "U" without looking further. Its type is C either
    // way, and no text can make the work grow beyond one classification per
    // call (a variable holding "TYPE(X)+TYPE(X)..." would otherwise multiply).
    std::string typeOf(const std::string& source) {
        // Both public entries start the count at 0, and it grows by one for each nested
        // classification. Any failure in here gives "U" and leaves this evaluator's m_error
        // untouched, so TYPE() can examine an invalid expression without failing itself.
        if (m_typeNesting >= kMaxTypeNesting) return "U";
        auto p = Program::compile(source, m_p.host);
        if (!p.ok()) return "U";
        // Uses the same variables and options but always runs in dry mode, so host functions named
        // in the text are not called even during a real evaluation.
        std::optional<Type> t =
            classifyProgram(*ProgramAccess::impl(*p), m_scope, m_opts, m_typeNesting + 1);
        // The letter is the enumerator's own value, so changing the values of Type would change
        // what expressions get from TYPE().
        return t ? std::string(1, static_cast<char>(*t)) : "U";
    }

    // Compares by the "=" rule with the first argument on the left, so without exact comparison
    // "ABC" is found in a list that holds "AB". The search stops at the first match: later
    // arguments are not evaluated, and errors in them do not show.
    const Value* inlist(const Node& n, Value& slot) {
        // The searched value is needed in every round, so it has a slot of its own, apart from the
        // one each list item gets.
        Value s0;
        const Value* x = ev(n.args[0], s0);
        if (!x) return nullptr;
        bool found = false;
        for (size_t i = 1; i < n.args.size(); ++i) {
            Value s;
            const Value* v = ev(n.args[i], s);
            if (!v) return nullptr;
            int c;
            // compare() has already recorded an operator mismatch; badArgument() replaces it with
            // a message that names the function.
            if (!compare(n, Op::Eq, *x, *v, c)) return badArgument(n);
            if (c == 0) {
                found = true;
                break;
            }
        }
        return logical(found, slot);
    }

    const Value* maxMin(const Node& n, Value& slot) {
        bool wantMax = n.builtin == Builtin::Max;
        Value best;
        const Value* b = ev(n.args[0], best);
        if (!b) return nullptr;
        // `best` has to be an independent copy, because it is overwritten as better values appear
        // and a constant or variable must not change.
        if (b != &best) best = *b;
        for (size_t i = 1; i < n.args.size(); ++i) {
            Value s;
            const Value* v = ev(n.args[i], s);
            if (!v) return nullptr;
            // The types must also be equal below, since compare() accepts a date against a
            // date-time and the type of the result would otherwise depend on which one won.
            int c;
            // plain ordering of texts
            if (!compare(n, Op::EqExact, *v, best, c) || v->type() != best.type())
                return badArgument(n);
            // The comparison is strict, so among equal values the earliest argument is kept.
            if (wantMax ? c > 0 : c < 0) best = *v;
        }
        slot = std::move(best);
        return &slot;
    }

    const ProgramImpl& m_p;
    const Scope& m_scope;
    const EvalOptions& m_opts;
    bool m_dry;
    int m_typeNesting;
    // Has a meaning only after run() has returned null; a successful evaluation leaves it at its
    // default.
    Error m_error;
};

}  // namespace

// Serves both Program::classify() and the nested TYPE() calls. Every failure becomes an empty
// optional, so the message is lost here; a caller that needs it has to use eval().
std::optional<Type> classifyProgram(const ProgramImpl& p, const Scope& scope,
                                    const EvalOptions& opts, int typeNesting) {
    if (p.root < 0) return std::nullopt;
    Evaluator e(p, scope, opts, true, typeNesting);
    Value slot;
    const Value* r = e.run(slot);
    if (!r) return std::nullopt;
    return r->type();
}

// A program without a root reports its error at position 0. The scope only has to live until this
// returns, since the result is handed over as an independent value.
Expected<Value> Program::eval(const Scope& scope, const EvalOptions& opts) const {
    if (!m_impl || m_impl->root < 0) return Error{0, "Expresión vacía"};
    Evaluator e(*m_impl, scope, opts, false, 0);
    Value slot;
    const Value* r = e.run(slot);
    if (!r) return e.error();
    // A computed result is in the local slot and can be moved out. Otherwise the pointer leads to
    // a constant of the program or a variable of the scope, which is copied below and stays intact
    // for the next evaluation.
    if (r == &slot) return Expected<Value>(std::move(slot));
    return *r;
}

std::optional<Type> Program::classify(const Scope& scope, const EvalOptions& opts) const {
    // Only the missing implementation is tested here; classifyProgram() deals with a program that
    // has no root.
    if (!m_impl) return std::nullopt;
    return classifyProgram(*m_impl, scope, opts, 0);
}

// Compiles and evaluates once, with the same host table for both steps. The program is discarded
// on return, so an expression evaluated repeatedly is better compiled once and kept.
Expected<Value> evaluate(std::string_view text, const Scope& scope, const EvalOptions& opts) {
    auto p = Program::compile(text, opts.host);
    if (!p.ok()) return p.error();
    return p->eval(scope, opts);
}

}  // namespace expr
