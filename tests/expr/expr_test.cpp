/*
 * Pins down the expression language from source text to result: values, types, error messages and
 * positions, precedence, host functions, scopes and size limits. A text is compiled into a
 * Program, which is then evaluated or classified against a scope of variables and a set of
 * options; evaluate() does compile and evaluation in one call. The fixture supplies one scope and
 * options with a fixed day, and its eval() helper serves cases that must succeed. Cases that must
 * fail call the library directly to inspect the error. Tables hold text and expected result side
 * by side, so a new rule usually needs only a new row.
 */
#include <gtest/gtest.h>

#include "expr/expr.h"

using namespace expr;

namespace expr {
// Readable failures: the type letter and the value as text.
void PrintTo(const Value& v, std::ostream* os) {
    *os << static_cast<char>(v.type()) << ":";
    // gtest finds this function by argument-dependent lookup, so it must stay in the namespace of
    // Value. Each accessor is read only under its own type.
    switch (v.type()) {
        case Type::Number:
            *os << v.number().toString();
            break;
        case Type::Text:
            *os << '"' << v.text() << '"';
            break;
        case Type::Date:
            *os << v.date().dmy();
            break;
        case Type::DateTime:
            *os << v.dateTime().seconds();
            break;
        case Type::Logical:
            *os << (v.logical() ? ".T." : ".F.");
            break;
    }
}
}  // namespace expr

namespace {

// There is no fallback as the literals here are fixed: value() is taken without a check, so the
// text must parse.
Decimal D(const char* s) {
    return Decimal::parse(s).value();
}
Date ymd(int y, int m, int d) {
    return Date::fromYmd(y, m, d).value();
}

// A scope like the assessment's: concept variables, "X" variables, settings.
class ExprTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so a test may change vars or opts without
    // affecting the next. The names mix cases on purpose, since lookups must ignore case.
    ExprTest() {
        vars.set("RORAZ", D("1234567"));
        vars.set("AVYTA", true);
        vars.set("XEXENTO", false);
        vars.set("XCUOTAS", 3);
        vars.set("XNOMBRE", "Panadería Ñandú   ");
        vars.set("XTIPO", "AB");
        vars.set("g_liqredondeo", -3);
        vars.set("G_AÑODESCUENTO", "2010");
        vars.set("AñoLiquidar", "2011");
        vars.set("g_fec_fc", ymd(2011, 4, 14));
        vars.set("g_fecha", DateTime::fromDate(ymd(2011, 4, 14)));
        vars.set("VACIA", Date{});
        // These two names test the border between names and numbers: 1ABCD starts with a digit,
        // and 12345 is all digits and is reached as M.12345.
        vars.set("1ABCD", 7);
        vars.set("12345", 9);
        vars.set("LARGO", std::string(30, 'x'));
        opts.today = ymd(2025, 3, 9);
    }

    // Records a failure and returns a default Value, so the remaining rows of a table still run.
    // The error is read only when there is one.
    Value eval(const std::string& text) {
        auto r = evaluate(text, vars, opts);
        EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message) << " at "
                            << (r.ok() ? 0 : r.error().position);
        return r.ok() ? r.value() : Value();
    }

    MapScope vars;
    EvalOptions opts;
};

// The expected side is built by Value's own conversions from Decimal, bool, text or Date, so a row
// states its type as well as its value.
struct ValueCase {
    const char* text;
    Value expected;
};

// Some arithmetic rows need care. A remainder takes the divisor's sign: -7 % 3 is -7 + 9 = 2, and
// 7 % -3 is 7 - 9 = -2. Subtracting texts moves the left one's trailing blanks to the end, giving
// 'abcd  '. Dates differ in days, but once a time is involved the unit is seconds: 10:30 is 10 *
// 3600 + 30 * 60 = 37800. Arithmetic on the empty date leaves it empty.
TEST_F(ExprTest, ValuesAndTypes) {
    // By default = compares texts only up to the length of the right side, so 'ABC' = 'AB' and
    // 'ABC' = '' hold while 'AB' = 'ABC' does not; == demands equal texts. Text functions count
    // characters, not bytes: XNOMBRE has 15 letters and inner blank plus 3 trailing blanks, so LEN
    // gives 18. STR gives up decimals to fit, as 123.46 needs 6 places and width 5 leaves 123.5,
    // and fills with asterisks when even the integer part is too wide.
    const ValueCase cases[] = {
        // numbers and arithmetic
        {"1 + 2 * 3", D("7")},
        {"(1 + 2) * 3", D("9")},
        {"10 / 4", D("2.5")},
        {"2 ^ 10", D("1024")},
        {"2 ** 3", D("8")},
        {"2 ^ -1", D("0.5")},
        {"1.5 ^ 2", D("2.25")},
        {"ROUND(0.999999 ^ 5000, 10)", D("0.9950124767")},
        {"(-2) ^ 3", D("-8")},
        {"4 ^ 0.5", D("2")},
        {"2 ^ 0", D("1")},
        {"-2 ^ 2", D("-4")},
        {"7 % 3", D("1")},
        {"-7 % 3", D("2")},
        {"7 % -3", D("-2")},
        {"- - 4", D("4")},
        {"+4", D("4")},
        {".5 + 1.", D("1.5")},
        {"RORAZ * 0.15", D("185185.05")},
        {"ROUND(RORAZ * 0.15, g_liqredondeo)", D("185000")},
        {"ROUND(RORAZ * 0.15, 0)", D("185185")},
        {"ROUND(45000000 * 7.3 / 1000, -3)", D("329000")},
        {"99999999999999999999.99 * 99.99999", D("9999998999999999999999.0000001")},
        // texts
        {"'ab' + \"cd\" + [ef]", "abcdef"},
        {"'ab  ' - 'cd'", "abcd  "},
        {"XTIPO + '-' + XTIPO", "AB-AB"},
        {"[it's]", "it's"},
        {"\"say [x]\"", "say [x]"},
        // dates
        {"{14/04/2011} - {15/03/2011}", D("30")},
        {"{^2011-03-15} + 30", ymd(2011, 4, 14)},
        {"30 + {^2011-03-15}", ymd(2011, 4, 14)},
        {"{31/12/2024} - 366", ymd(2023, 12, 31)},
        {"{}", Date{}},
        {"{  /  /    }", Date{}},
        {"{} + 5", Date{}},
        {"{^2011-04-14 10:30:00} - {^2011-04-14}", D("37800")},
        // logical
        {".T. AND .F.", false},
        {".t. .or. .f.", true},
        {"NOT .F.", true},
        {"!.T.", false},
        {".NOT. XEXENTO", true},
        {"AVYTA AND NOT XEXENTO", true},
        {".Y. = .T.", true},
        // comparisons
        {"1 < 2", true},
        {"2 <= 2", true},
        {"3 # 3", false},
        {"3 != 4", true},
        {"3 <> 3", false},
        {"'ABC' = 'AB'", true},
        {"'AB' = 'ABC'", false},
        {"'ABC' = ''", true},
        {"'ABC' == 'AB'", false},
        {"'AB' == 'AB'", true},
        {"'ABC' <> 'AB'", false},
        {"'B' > 'AZ'", true},
        {"{01/01/2011} < {02/01/2011}", true},
        {"{} < {01/01/0001}", true},
        {"g_fecha = g_fec_fc", true},
        {"'AB' $ 'RORAZ,ABC'", true},
        {"'ZZ' $ 'RORAZ,ABC'", false},
        {"'' $ 'ABC'", false},
        // names: case, Ñ, accents, codes starting with a digit, M. prefix
        {"roraz", D("1234567")},
        {"g_añodescuento", "2010"},
        {"AÑOLIQUIDAR + 'x'", "2011x"},
        {"1ABCD + 1", D("8")},
        {"1abcd", D("7")},
        {"M.12345 * 2", D("18")},
        {"m.roraz", D("1234567")},
        {"M.AVYTA.AND..T.", true},
        // built-ins
        {"IIF(AVYTA, 'si', 'no')", "si"},
        {"IIF(XEXENTO, 1/0, 2)", D("2")},
        {"EMPTY('   ')", true},
        {"EMPTY(0)", true},
        {"EMPTY(VACIA)", true},
        {"EMPTY(.F.)", true},
        {"EMPTY(XTIPO)", false},
        {"BETWEEN(5, 1, 10)", true},
        {"BETWEEN(AñoLiquidar, '2008', '2010')", false},
        {"BETWEEN('2009', '2008', '2010')", true},
        {"INLIST(3, 1, 2, 3)", true},
        {"INLIST('C', 'A', 'B')", false},
        {"MAX(1, 5, 3)", D("5")},
        {"MIN({01/02/2011}, {01/01/2011})", ymd(2011, 1, 1)},
        {"MAX('a', 'b')", "b"},
        {"ABS(-3.5)", D("3.5")},
        {"INT(-3.7)", D("-3")},
        {"INT(3.7)", D("3")},
        {"ROUND(2.5, 0)", D("3")},
        {"ROUND(-2.5, 0)", D("-3")},
        {"ROUND(1234.5678, 2)", D("1234.57")},
        {"MOD(10, 3)", D("1")},
        {"MOD(-10, 3)", D("2")},
        {"VAL(' 12.5xyz')", D("12.5")},
        {"VAL('-3')", D("-3")},
        {"VAL('abc')", D("0")},
        {"STR(12.345, 8, 2)", "   12.35"},
        {"STR(5)", "         5"},
        {"STR(123.456, 5, 2)", "123.5"},
        {"STR(1234567, 5)", "*****"},
        {"STR(-2.5, 4)", "  -3"},
        {"STRZERO(42, 5)", "00042"},
        {"STRZERO(-5, 4)", "-005"},
        {"ALLTRIM('  a b  ')", "a b"},
        {"TRIM('ab  ')", "ab"},
        {"RTRIM('ab  ')", "ab"},
        {"LTRIM('  ab')", "ab"},
        {"UPPER('niño ábc')", "NIÑO ÁBC"},
        {"LOWER('AÑO ÉXITO')", "año éxito"},
        {"SUBSTR('Ñandú', 2, 3)", "and"},
        {"SUBSTR('abcdef', 3)", "cdef"},
        {"SUBSTR('abc', 5)", ""},
        {"SUBS('abcdef', 2, 2)", "bc"},
        {"LEFT('Ñandú', 2)", "Ña"},
        {"RIGHT('Ñandú', 2)", "dú"},
        {"RIGHT('ab', 5)", "ab"},
        {"LEN(XNOMBRE)", D("18")},
        {"LEN(ALLTRIM(XNOMBRE))", D("15")},
        {"AT('ú', 'Ñandú')", D("5")},
        {"AT('a', 'banana', 2)", D("4")},
        {"AT('z', 'banana')", D("0")},
        {"SPACE(3) + '|'", "   |"},
        {"PADL('7', 3, '0')", "007"},
        {"PADR('ab', 4)", "ab  "},
        {"PADR('abcdef', 3)", "abc"},
        {"PADL(12, 4)", "  12"},
        {"DATE()", ymd(2025, 3, 9)},
        {"DATE(2024, 2, 29)", ymd(2024, 2, 29)},
        {"CTOD('15/03/2011')", ymd(2011, 3, 15)},
        {"CTOD('31/02/2011')", Date{}},
        {"CTOD('')", Date{}},
        {"DTOC({^2011-03-05})", "05/03/2011"},
        {"DTOC({^2011-03-05}, 1)", "20110305"},
        {"DTOS({^2011-03-05})", "20110305"},
        {"DTOS({})", "        "},
        {"YEAR(g_fecha)", D("2011")},
        {"MONTH(g_fec_fc)", D("4")},
        {"DAY(g_fec_fc)", D("14")},
        {"YEAR({})", D("0")},
        {"GOMONTH({31/01/2024}, 1)", ymd(2024, 2, 29)},
        {"GOMONTH({15/03/2011}, -15)", ymd(2009, 12, 15)},
        {"TYPE('RORAZ')", "N"},
        {"TYPE('XNOMBRE')", "C"},
        {"TYPE('g_fec_fc')", "D"},
        {"TYPE('g_fecha')", "T"},
        {"TYPE('AVYTA')", "L"},
        {"TYPE('NOEXISTE')", "U"},
        {"TYPE('1 +')", "U"},
        {"TYPE('1/0')", "N"},
        {"STR(YEAR(g_fec_fc) + 1, 4) = '2012'", true},
    };
    // Rows with 1/0 prove that work is skipped: IIF leaves the branch not chosen unevaluated, and
    // TYPE classifies without computing. TYPE answers U for an undefined name or a text that does
    // not compile. CTOD gives the empty date for 31/02/2011, whereas the same date as a literal is
    // refused at compile time. GOMONTH falls back to the last day of a shorter month, from
    // 31/01/2024 to 29/02/2024.
    for (const auto& c : cases) {
        Value v = eval(c.text);
        EXPECT_EQ(v, c.expected) << c.text;
    }
}

TEST_F(ExprTest, ExactCompareOption) {
    opts.exactCompare = true;
    EXPECT_EQ(eval("'ABC' = 'AB'"), Value(false));
    EXPECT_EQ(eval("'AB' = 'AB   '"), Value(true));  // blanks pad the shorter side
    // The option changes = alone; == still counts trailing blanks.
    EXPECT_EQ(eval("'AB' == 'AB   '"), Value(false));
    // The empty text is padded to three blanks, which differ from 'ABC', so the default rule for
    // an empty right side no longer holds.
    EXPECT_EQ(eval("'ABC' = ''"), Value(false));
}

TEST_F(ExprTest, BadExpressionsReportTheirPosition) {
    // Positions count from 0. An unclosed text or a bad date points to its opening mark, a missing
    // operand or parenthesis to where the text ends, an unexpected token to itself, and a wrong
    // argument count to the function's name. In 'x + [abc' that is 4, the bracket.
    const struct {
        const char* text;
        size_t position;
    } cases[] = {
        {"", 0},           {"   ", 3},          {"1 +", 3},
        {"(1 + 2", 6},     {"1 + 2)", 5},       {"'abc", 0},
        {"x + [abc", 4},   {"{31/02/2011}", 0}, {"{01/01/2011", 0},
        {"1 2", 2},        {"&macro", 0},       {"a + &b", 4},
        {"12.5AB", 4},     {"1 + * 2", 4},      {"IIF(.T., 1)", 0},
        {"SUBSTR()", 0},   {"f(1,", 4},         {"f(1 2)", 4},
        {"a ; b", 2},      {". 5", 0},          {"1 .XOR. 2", 2},
        {"DATE(1, 2)", 0},
    };
    for (const auto& c : cases) {
        auto p = Program::compile(c.text);
        // Stops here if the text compiled, since there would be no error to read below.
        ASSERT_FALSE(p.ok()) << c.text;
        EXPECT_EQ(p.error().position, c.position) << c.text << ": " << p.error().message;
        EXPECT_FALSE(p.error().message.empty());
    }
}

TEST_F(ExprTest, EvaluationErrorsCarryTheirPosition) {
    // These texts fail only when evaluated. An operator's error points to the operator, so 26
    // digits and a blank put the * at 27; a function's error points to its name, and an undefined
    // variable to itself. The huge day counts go through both + and -, with either sign, because a
    // number too large for a day count must be reported and not wrap into a valid date. Powers
    // without a real result, such as 0 ^ -1, share the overflow message.
    const struct {
        const char* text;
        size_t position;
        const char* message;
    } cases[] = {
        {"1 + NOEXISTE", 4, "Variable no definida: NOEXISTE"},
        {"RORAZ / 0", 6, "División por cero"},
        {"RORAZ + 'x'", 6, "Tipos incompatibles en '+'"},
        {"AVYTA AND 1", 6, "Tipos incompatibles en 'AND'"},
        {"UPPER(3)", 0, "Argumento no válido en UPPER"},
        {"IIF(1, 2, 3)", 0, "Argumento no válido en IIF"},
        {"MOD(3, 0)", 0, "División por cero"},
        {"99999999999999999999999999 * 10", 27, "Desbordamiento numérico"},
        {"SPACE(100000000)", 0, "Texto demasiado largo"},
        {"{31/12/9999} + 1", 13, "Fecha fuera de rango"},
        {"{01/01/2011} + 99999999999999999999999999", 13, "Fecha fuera de rango"},
        {"{01/01/2011} - 99999999999999999999999999", 13, "Fecha fuera de rango"},
        {"{01/01/2011} - -99999999999999999999999999", 13, "Fecha fuera de rango"},
        {"-99999999999999999999999999 + {01/01/2011}", 28, "Fecha fuera de rango"},
        {"{^2011-01-01 10:00} + 99999999999999999999999999", 20, "Fecha fuera de rango"},
        {"{^2011-01-01 10:00} - 99999999999999999999999999", 20, "Fecha fuera de rango"},
        {"2 ^ 200", 2, "Desbordamiento numérico"},
        {"0 ^ -1", 2, "Desbordamiento numérico"},
        {"(-8) ^ 0.5", 5, "Desbordamiento numérico"},
        {"extempo(1)", 0, "Función desconocida: EXTEMPO"},
    };
    for (const auto& c : cases) {
        auto r = evaluate(c.text, vars, opts);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().position, c.position) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
    }
}

TEST_F(ExprTest, PrecedencePairsAgree) {
    // The right side spells out the grouping expected on the left. Many values are chosen so that
    // another grouping would show: 10 - 4 - 3 is 3 from the left but 9 from the right, and 2 ^ 3 ^
    // 2 is 64 from the left but 512 from the right.
    const std::pair<const char*, const char*> pairs[] = {
        {"1 + 2 * 3 ^ 2", "1 + (2 * (3 ^ 2))"},
        {"10 - 4 - 3", "(10 - 4) - 3"},
        {"100 / 10 / 5", "(100 / 10) / 5"},
        {"2 ^ 3 ^ 2", "(2 ^ 3) ^ 2"},
        {"-2 ^ 2", "-(2 ^ 2)"},
        {"2 * -3", "2 * (-3)"},
        {"7 % 4 * 2", "(7 % 4) * 2"},
        {"1 + 2 = 3", "(1 + 2) = 3"},
        {"NOT 1 = 2", "NOT (1 = 2)"},
        {".T. OR .F. AND .F.", ".T. OR (.F. AND .F.)"},
        {"NOT .T. AND .F.", "(NOT .T.) AND .F."},
        {"NOT .F. OR .T.", "(NOT .F.) OR .T."},
        {"1 < 2 AND 3 > 2", "(1 < 2) AND (3 > 2)"},
        {"'a' + 'b' $ 'xaby'", "('a' + 'b') $ 'xaby'"},
        {"RORAZ*0.15/1000", "(RORAZ*0.15)/1000"},
        {"{01/01/2011} + 1 - 1", "({01/01/2011} + 1) - 1"},
    };
    for (const auto& [a, b] : pairs) {
        // Two failed evaluations would compare equal as default values, but eval() has already
        // recorded each one as a failure.
        EXPECT_EQ(eval(a), eval(b)) << a << " vs " << b;
    }
}

TEST_F(ExprTest, ClassifyGivesTheTypeWithoutCallingHostFunctions) {
    int calls = 0;
    FunctionTable host;
    // Registered for 8 to 9 arguments with no result type given, so classify() takes it as Number;
    // the next function states Text. Both bodies count their calls, which must stay at 0.
    host.add("extempo", 8, 9, [&](std::span<const Value>) -> Expected<Value> {
        ++calls;
        return Value(Decimal::fromInt(5));
    });
    host.add(
        "nombre", 0, 0,
        [&](std::span<const Value>) -> Expected<Value> {
            ++calls;
            return Value("x");
        },
        Type::Text);
    // The options keep a pointer to this local table, so it must live as long as they are used
    // with it.
    opts.host = &host;
    // IIF is typed by the branch its condition selects, so the two IIF rows differ only through
    // the values of AVYTA and XEXENTO. A host call with a wrong count has no type, as extempo(1)
    // shows.
    const struct {
        const char* text;
        std::optional<Type> type;
    } cases[] = {
        {"RORAZ + 1", Type::Number},
        {"RORAZ / 0", Type::Number},  // valid, numeric; fails only at evaluation
        {"XNOMBRE", Type::Text},
        {"g_fec_fc + 1", Type::Date},
        {"g_fecha", Type::DateTime},
        {"AVYTA", Type::Logical},
        {"RORAZ + AVYTA", std::nullopt},
        {"NOEXISTE", std::nullopt},
        {"extempo(RORAZ+1, '15', '03', g_fecha, 10, 'Diario', 'FUNCION', 0)", Type::Number},
        {"extempo(1)", std::nullopt},
        {"nombre() + 'y'", Type::Text},
        {"nombre() + 1", std::nullopt},
        {"IIF(AVYTA, 1, 'a')", Type::Number},
        {"IIF(XEXENTO, 1, 'a')", Type::Text},
    };
    for (const auto& c : cases) {
        // No table is passed here, so host names and their argument counts are left for classify()
        // to check through opts.
        auto p = Program::compile(c.text);
        ASSERT_TRUE(p.ok()) << c.text;
        EXPECT_EQ(p->classify(vars, opts), c.type) << c.text;
    }
    EXPECT_EQ(calls, 0);
    // TYPE classifies its text from inside an evaluation, and even there the host function must
    // not run.
    EXPECT_EQ(eval("TYPE('extempo(1,2,3,4,5,6,7,8)')"), Value("N"));
    EXPECT_EQ(calls, 0);
}

TEST_F(ExprTest, HostFunctionsOfTheBaseTexts) {
    std::vector<Value> seen;
    FunctionTable host;
    host.add("extempo", 8, 9, [&](std::span<const Value> args) -> Expected<Value> {
        // The span only views the arguments during the call, so they are copied out for the checks
        // that follow.
        seen.assign(args.begin(), args.end());
        return Value(Decimal::fromInt(100000));
    });
    host.add("falla", 0, 0, [](std::span<const Value>) -> Expected<Value> {
        // The function cannot know where it was called from, so it gives position 0 and the
        // evaluator puts in the call's own.
        return Error{0, "sin datos"};
    });
    std::string base = "EXTEMPO(RORAZ+1, '15', '03', g_fecha, 10, 'Diario', 'FUNCION', 0, '789')";
    // Resolved at compile time ...
    auto p = Program::compile(base, &host);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->eval(vars, opts).value(), Value(Decimal::fromInt(100000)));
    // Guards the indexing below, which would read past the end if the function had not received
    // all 9 arguments.
    ASSERT_EQ(seen.size(), 9u);
    // Arguments arrive already evaluated: RORAZ + 1 is 1234568.
    EXPECT_EQ(seen[0], Value(D("1234568")));
    EXPECT_EQ(seen[3], Value(DateTime::fromDate(ymd(2011, 4, 14))));
    EXPECT_EQ(seen[8], Value("789"));
    // ... or through the options at evaluation.
    auto q = Program::compile(base);
    ASSERT_TRUE(q.ok());
    // A copy is changed so that the fixture's options stay without a table, which the second
    // evaluation needs in order to fail.
    EvalOptions withHost = opts;
    withHost.host = &host;
    EXPECT_TRUE(q->eval(vars, withHost).ok());
    EXPECT_FALSE(q->eval(vars, opts).ok());
    // Counts are checked when compiling against the table.
    auto bad = Program::compile("extempo(1, 2)", &host);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "Número de argumentos incorrecto en EXTEMPO");
    // With a table at hand an unknown function is refused at compile time; without one it is an
    // error only at evaluation.
    EXPECT_FALSE(Program::compile("sanmi(1,2,3,4,5,6,7,8)", &host).ok());
    // A host error keeps the call's position.
    auto f = Program::compile("1 + falla()", &host);
    auto r = f->eval(vars, opts);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().position, 4u);
    EXPECT_EQ(r.error().message, "sin datos");
}

TEST_F(ExprTest, CompiledProgramIsReusedOverChangingScopes) {
    // Compiles once and evaluates three times: variables are looked up at each evaluation, not
    // fixed at compilation. The product is 185185.05, which gives 185000 at -3 digits and 185185
    // at 0.
    auto p = Program::compile("IIF(XEXENTO, 0, ROUND(RORAZ * 0.15, g_liqredondeo))");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->eval(vars, opts).value(), Value(D("185000")));
    vars.set("g_liqredondeo", 0);
    EXPECT_EQ(p->eval(vars, opts).value(), Value(D("185185")));
    // The lower-case name must replace XEXENTO and not add a second variable, or IIF would still
    // take its other branch.
    vars.set("xexento", true);
    EXPECT_EQ(p->eval(vars, opts).value(), Value(D("0")));
    Program copy = *p;
    EXPECT_EQ(copy.text(), p->text());
    EXPECT_EQ(copy.eval(vars, opts).value(), Value(D("0")));
}

TEST(Scopes, LayersAndFolding) {
    MapScope row, settings;
    row.set("matricula", "0001");
    settings.set("MATRICULA", "otra");
    settings.set("g_redondeo", -3);
    // Layers are searched in the order they were pushed, so the row's matricula hides the one in
    // settings. The scope is given pointers, so both maps must outlive it.
    LayeredScope s;
    s.push(&row);
    s.push(&settings);
    EXPECT_EQ(evaluate("MATRICULA + STR(g_redondeo, 2)", s).value(), Value("0001-3"));
    EXPECT_EQ(foldName("AñoLiquidar"), "AÑOLIQUIDAR");
    // The capital of ÿ is U+0178, outside the Latin-1 block that holds the other accented
    // capitals, so shifting by a fixed offset would miss it.
    EXPECT_EQ(foldName("éxito_ÿ"), "ÉXITO_Ÿ");
    EXPECT_NE(row.get("Matricula"), nullptr);
    // Erasing folds the name too, so it removes the variable that was set in lower case.
    row.erase("MATRICULA");
    EXPECT_EQ(row.get("matricula"), nullptr);
    // Copies are independent values.
    MapScope copy = settings;
    copy.set("g_redondeo", 0);
    EXPECT_EQ(*settings.get("g_redondeo"), Value(-3));
    copy.clear();
    EXPECT_EQ(copy.get("g_redondeo"), nullptr);
    EXPECT_NE(settings.get("g_redondeo"), nullptr);
}

TEST(Limits, DeepAndLongInputsAreRefused) {
    MapScope none;
    // Makes 10,001 characters; what matters is that they are refused and not followed into 5000
    // levels.
    std::string deep(5000, '(');
    deep += "1";
    deep += std::string(5000, ')');
    auto p = Program::compile(deep);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(Program::compile(std::string(9000, '1')).error().message,
              "Expresión demasiado larga");
    // 1000 additions are refused and 300 are accepted, so the limit on a flat chain lies between
    // them.
    std::string chain = "1";
    for (int i = 0; i < 1000; ++i) chain += "+1";
    EXPECT_FALSE(Program::compile(chain).ok());
    std::string shortChain = "1";
    for (int i = 0; i < 300; ++i) shortChain += "+1";
    EXPECT_EQ(evaluate(shortChain, none).value(), Value(301));
    // Prefix operators nest one inside another and meet a tighter limit: 300 of them fail where
    // 300 additions pass.
    std::string nots(300, '!');
    EXPECT_FALSE(Program::compile(nots + ".T.").ok());
    // A variable whose text asks for its own type neither loops nor multiplies.
    MapScope self;
    self.set("X", "IIF(TYPE(X) = 'C', 1, 'a')");
    // The answer C means that IIF took 'a', so the inner TYPE(X) did not itself answer 'C'; the
    // self-reference was cut off there.
    EXPECT_EQ(evaluate("TYPE(X)", self).value(), Value("C"));
    std::string many = "TYPE(X)";
    for (int i = 0; i < 300; ++i) many += "+TYPE(X)";
    // X now holds 301 requests for its own type, and the outer text asks for X 301 times.
    // Expanding each one would already mean 301 * 301 = 90,601 requests at the second level.
    self.set("X", many);
    std::string outer = "TYPE(X)";
    for (int i = 0; i < 300; ++i) outer += "+TYPE(X)";
    EXPECT_TRUE(evaluate(outer, self).ok());
    // The inner TYPE yields a letter, which is a text, so the outer one answers C whatever that
    // letter is.
    EXPECT_EQ(evaluate("TYPE('TYPE(\"1\")')", self).value(), Value("C"));
    // Long texts searched in linear time, overlapping occurrences counted.
    MapScope texts;
    texts.set("HAY", std::string(200000, 'a'));
    // The worst case for a plain search: every start matches 100,000 letters before failing at the
    // b, about 10^10 comparisons in all.
    texts.set("NEEDLE", std::string(100000, 'a') + "b");
    EXPECT_EQ(evaluate("NEEDLE $ HAY", texts).value(), Value(false));
    // 100,000 letters fit into 200,000 at starts 1 to 100,001, so the occurrence asked for is the
    // last one possible.
    EXPECT_EQ(evaluate("AT(LEFT(NEEDLE, 100000), HAY, 100001)", texts).value(), Value(100001));
    // The first match starts at 2, after the x, and the second overlaps it at 3.
    EXPECT_EQ(evaluate("AT('aaaaaaaaaaaa', 'xaaaaaaaaaaaaa', 2)", texts).value(), Value(3));
    EXPECT_EQ(evaluate("AT('aa', 'aaaa', 3)", texts).value(), Value(3));
}

}  // namespace
