// Generated and mutated expressions thrown at compile, eval and classify.
// Whatever the input: no crash, no hang, errors inside the text, and
// classify() agreeing with every evaluation that succeeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "expr/expr.h"

using namespace expr;

namespace {

// Builds random expression texts by recursive descent over the grammar. Its draws all go through
// pick(), so a failing text can be reproduced from the seed with the same build.
class Generator {
public:
    explicit Generator(uint32_t seed) : m_rng(seed) {}

    std::string expression(int depth = 0) {
        // Nesting ends here: depth 7 always gives a leaf, and shallower levels give one a quarter
        // of the time, which keeps texts finite.
        if (depth > 6 || pick(4) == 0) return leaf();
        // Two of the six draws give a binary operator and two more, 4 and 5, fall to the default
        // and give a call.
        switch (pick(6)) {
            case 0:
                return "(" + expression(depth + 1) + ")";
            case 1:
                return prefix() + expression(depth + 1);
            case 2:
            case 3:
                return expression(depth + 1) + " " + binary() + " " + expression(depth + 1);
            default:
                return call(depth + 1);
        }
    }

    std::string mutate(std::string s) {
        // The bytes above 0x7F are drawn one at a time, so edits can leave broken UTF-8 in the
        // text.
        static const char kBytes[] = "()[]{}'\"+-*/%^$#!=<>&.,;:^ 0123456789aZ_\x80\xC3\xB1\xFF\t";
        int edits = 1 + pick(4);
        for (int k = 0; k < edits; ++k) {
            // The position may equal the size, where an insertion appends and the other edits do
            // nothing. An empty text can therefore only grow.
            size_t at = s.empty() ? 0 : size_t(pick(int(s.size()) + 1));
            // The 1 taken off keeps the literal's closing NUL out of the draw.
            char c = kBytes[pick(int(sizeof(kBytes) - 1))];
            switch (pick(4)) {
                case 0:
                    s.insert(at, 1, c);
                    break;
                case 1:
                    if (at < s.size()) s.erase(at, 1);
                    break;
                case 2:
                    if (at < s.size()) s[at] = c;
                    break;
                default: {
                    // duplicate a slice: makes long and nested texts
                    size_t len = size_t(pick(8));
                    // substr() makes its own copy before the insertion and stops at the end of the
                    // text, so len may reach past it.
                    if (at < s.size()) s.insert(at, s.substr(at, len));
                }
            }
        }
        return s;
    }

    // Gives 0 to n - 1; n must be at least 1, or the distribution's range is invalid.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

private:
    std::string leaf() {
        // Mixes ordinary values with extremes: the largest 26-digit integers, the smallest decimal
        // step, the first and last dates. NOEXISTE is left undefined in the test's scope so that
        // lookups fail too.
        static const char* kLeaves[] = {
            "0",
            "1",
            "-3",
            "2.5",
            "0.15",
            "1234567",
            "99999999999999999999999999",
            ".5",
            "'abc'",
            "\"Ñandú \"",
            "[x y]",
            "''",
            "{14/04/2011}",
            "{^2011-03-15}",
            "{}",
            "{^2011-03-15 10:00}",
            ".T.",
            ".F.",
            "RORAZ",
            "AVYTA",
            "XNOMBRE",
            "g_fec_fc",
            "g_fecha",
            "VACIA",
            "AñoLiquidar",
            "1ABCD",
            "M.12345",
            "NOEXISTE",
            "CERO",
            "-99999999999999999999999999",
            "0.000000000001",
            "4097",
            "-40",
            "100000000",
            "{31/12/9999}",
            "{01/01/0001}",
            "SPACE(70000)",
        };
        return kLeaves[pick(int(std::size(kLeaves)))];
    }
    std::string prefix() {
        // The blank after NOT keeps it from fusing with the operand into one name, as in NOTRORAZ.
        static const char* kPrefix[] = {"-", "+", "NOT ", "!", ".NOT. "};
        return kPrefix[pick(int(std::size(kPrefix)))];
    }
    std::string binary() {
        static const char* kOps[] = {
            "+",  "-", "*",  "/", "%",  "^", "**",  "=",  "==",    "<>",  "#",
            "!=", "<", "<=", ">", ">=", "$", "AND", "OR", ".AND.", ".OR."};
        return kOps[pick(int(std::size(kOps)))];
    }
    std::string call(int depth) {
        static const char* kFns[] = {
            "IIF",   "EMPTY", "BETWEEN", "INLIST", "MAX",     "MIN",         "ABS",  "INT",
            "ROUND", "MOD",   "VAL",     "STR",    "STRZERO", "ALLTRIM",     "TRIM", "LTRIM",
            "RTRIM", "UPPER", "LOWER",   "SUBSTR", "LEFT",    "RIGHT",       "LEN",  "AT",
            "SPACE", "PADL",  "PADR",    "DATE",   "CTOD",    "DTOC",        "DTOS", "YEAR",
            "MONTH", "DAY",   "GOMONTH", "TYPE",   "cero",    "desconocida",
        };
        std::string s = kFns[pick(int(std::size(kFns)))];
        s += "(";
        // Draws 0 to 3 arguments whatever the function needs, so wrong counts are exercised as
        // well.
        int n = pick(4);
        for (int i = 0; i < n; ++i) {
            if (i) s += ", ";
            // The caller has already raised depth by one, so arguments count as one level deeper
            // than the call.
            s += expression(depth);
        }
        return s + ")";
    }

    std::mt19937 m_rng;
};

TEST(ExprFuzz, GeneratedAndMutatedExpressions) {
    MapScope vars;
    vars.set("RORAZ", Decimal::fromInt(1234567));
    vars.set("AVYTA", true);
    vars.set("XNOMBRE", "Panadería Ñandú   ");
    vars.set("g_fec_fc", Date::fromYmd(2011, 4, 14).value());
    vars.set("g_fecha", DateTime::fromDate(Date::fromYmd(2011, 4, 14).value()));
    vars.set("VACIA", Date{});
    vars.set("AñoLiquidar", "2011");
    vars.set("1ABCD", 7);
    vars.set("12345", 9);
    vars.set("CERO", 0);
    vars.set("TEXTOTIPO", "TYPE(TEXTOTIPO)");
    // The host function gives what classify() assumes, so the two agree.
    FunctionTable host;
    // The range 0 to 3 covers every count that call() can generate.
    host.add("cero", 0, 3,
             [](std::span<const Value>) -> Expected<Value> { return Value(Decimal{}); });
    EvalOptions opts;
    // A fixed day makes DATE() give the same result on each run.
    opts.today = Date::fromYmd(2025, 3, 9).value();
    opts.host = &host;

    // EXPR_FUZZ_ROUNDS lets a developer run a longer session by hand.
    int rounds = 20000;
    // atoi() gives 0 for text that is not a number, and max() turns that into one round.
    if (const char* env = std::getenv("EXPR_FUZZ_ROUNDS")) rounds = std::max(1, std::atoi(env));
    Generator gen(20251227);
    int compiled = 0, evaluated = 0;
    for (int i = 0; i < rounds; ++i) {
        std::string text = gen.expression();
        if (gen.pick(2) == 0) text = gen.mutate(text);
        // Half of the texts compile with the host table; the others can still find the function
        // through opts when evaluated.
        auto p = Program::compile(text, gen.pick(2) ? &host : nullptr);
        if (!p.ok()) {
            // The position may equal the text's size, because an error such as a missing operand
            // lies at the end.
            EXPECT_LE(p.error().position, text.size()) << text;
            EXPECT_FALSE(p.error().message.empty()) << text;
            continue;
        }
        ++compiled;
        auto r = p->eval(vars, opts);
        auto t = p->classify(vars, opts);
        if (r.ok()) {
            ++evaluated;
            // Must stop the test on failure, as the next line reads through t.
            ASSERT_TRUE(t.has_value()) << text;
            EXPECT_EQ(*t, r.value().type()) << text;
        } else {
            // A failed evaluation may still have a type: 1/0 is a Number that cannot be computed.
            EXPECT_LE(r.error().position, text.size()) << text;
            EXPECT_FALSE(r.error().message.empty()) << text;
        }
        if (!t) {
            EXPECT_FALSE(r.ok()) << text;
        }
    }
    // The generator must keep reaching the evaluator, or this test proves little.
    EXPECT_GT(compiled, rounds / 4);
    EXPECT_GT(evaluated, rounds / 10);
}

// Feeds texts of 0 to 39 bytes with any value, NUL included. Results are discarded, since reaching
// the end without a crash or hang is what counts.
TEST(ExprFuzz, RandomBytes) {
    MapScope vars;
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::string text(size_t(rng() % 40), ' ');
        for (char& c : text) c = char(rng() % 256);
        auto p = Program::compile(text);
        if (p.ok()) {
            (void)p->eval(vars);
            (void)p->classify(vars);
        } else {
            EXPECT_LE(p.error().position, text.size());
        }
    }
}

}  // namespace
