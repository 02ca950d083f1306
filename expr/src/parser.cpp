// Lexer and recursive-descent parser of the stored-expression language.
//
// Precedence, lowest first (operators of one level associate to the left):
//   OR  .OR.
//   AND .AND.
//   NOT .NOT. !                      (prefix)
//   = == <> # != < <= > >= $
//   + -
//   * / %
//   - +                              (prefix)
//   ^ **                             (the exponent may carry its own sign)
//   literals, names, calls, ( )
// so that -2^2 is -4 and NOT a = b is NOT (a = b), as in the dBase family.
//
// Names: a letter, "_" or any non-ASCII character, then letters, digits, "_"
// or non-ASCII characters. A run of letters and digits that begins with a
// digit but is not all digits ("1ABCD", "2X") is a name too, so that concept
// codes starting with a digit are reachable; an all-digit code such as "12345"
// is written M.12345 (the "M." prefix of memory variables names any variable).
#include <cctype>
#include <cstring>

#include "date_parse.h"
#include "expr/text.h"
#include "program_impl.h"

namespace expr {

namespace {

// Spellings with one meaning share a kind: Caret stands for ^ and **, Ne for <>, # and !=, and
// And, Or and Not for both the bare and the dotted words, so the parser never looks at the source
// text again.
enum class Tok {
    End,
    Number,
    String,
    DateLit,
    Logical,
    Name,
    LParen,
    RParen,
    Comma,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Caret,
    Eq,
    EqEq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Dollar,
    And,
    Or,
    Not,
};

// pos is the byte offset where the token starts. value is filled only for Number, String, DateLit
// and Logical, and name only for Name.
struct Token {
    Tok kind = Tok::End;
    size_t pos = 0;
    Value value;
    std::string name;  // folded, for names
};

struct BuiltinInfo {
    const char* name;
    Builtin id;
    int minArgs, maxArgs;
};

// Also the cap parseCall puts on every argument list, so a host function cannot receive more than
// 255 arguments whatever its own maximum.
constexpr int kMany = 255;

// Names must be in upper case, because findBuiltin compares them exactly with an already folded
// name. Both bounds are inclusive. DATE takes 0 or 3 arguments, which a range cannot express, so
// parseCall rejects 1 and 2 itself.
constexpr BuiltinInfo kBuiltins[] = {
    {"IIF", Builtin::Iif, 3, 3},         {"EMPTY", Builtin::Empty, 1, 1},
    {"BETWEEN", Builtin::Between, 3, 3}, {"INLIST", Builtin::Inlist, 2, kMany},
    {"MAX", Builtin::Max, 2, kMany},     {"MIN", Builtin::Min, 2, kMany},
    {"ABS", Builtin::Abs, 1, 1},         {"INT", Builtin::Int, 1, 1},
    {"ROUND", Builtin::Round, 2, 2},     {"MOD", Builtin::Mod, 2, 2},
    {"VAL", Builtin::Val, 1, 1},         {"STR", Builtin::Str, 1, 3},
    {"STRZERO", Builtin::Strzero, 1, 3}, {"ALLTRIM", Builtin::Alltrim, 1, 1},
    {"TRIM", Builtin::Trim, 1, 1},       {"LTRIM", Builtin::Ltrim, 1, 1},
    {"RTRIM", Builtin::Rtrim, 1, 1},     {"UPPER", Builtin::Upper, 1, 1},
    {"LOWER", Builtin::Lower, 1, 1},     {"SUBSTR", Builtin::Substr, 2, 3},
    {"LEFT", Builtin::Left, 2, 2},       {"RIGHT", Builtin::Right, 2, 2},
    {"LEN", Builtin::Len, 1, 1},         {"AT", Builtin::At, 2, 3},
    {"SPACE", Builtin::Space, 1, 1},     {"PADL", Builtin::Padl, 2, 3},
    {"PADR", Builtin::Padr, 2, 3},       {"DATE", Builtin::Date, 0, 3},
    {"CTOD", Builtin::Ctod, 1, 1},       {"DTOC", Builtin::Dtoc, 1, 2},
    {"DTOS", Builtin::Dtos, 1, 1},       {"YEAR", Builtin::Year, 1, 1},
    {"MONTH", Builtin::Month, 1, 1},     {"DAY", Builtin::Day, 1, 1},
    {"GOMONTH", Builtin::Gomonth, 2, 2}, {"TYPE", Builtin::Type, 1, 1},
};

// Exact name first; then, as the family allows, an abbreviation of at least
// four letters that fits one built-in only ("SUBS", "ALLT").
const BuiltinInfo* findBuiltin(std::string_view folded, bool allowAbbreviation) {
    for (const auto& b : kBuiltins) {
        if (folded == b.name) return &b;
    }
    if (!allowAbbreviation || folded.size() < 4) return nullptr;
    const BuiltinInfo* found = nullptr;
    for (const auto& b : kBuiltins) {
        std::string_view n = b.name;
        // Only strictly longer names count here, as equal ones were settled by the first loop.
        if (n.size() > folded.size() && n.substr(0, folded.size()) == folded) {
            // A second fit makes the abbreviation ambiguous, so it resolves to nothing instead of
            // to whichever entry comes first.
            if (found) return nullptr;
            found = &b;
        }
    }
    return found;
}

// Every byte of a multi-byte UTF-8 character is 0x80 or above, so such characters pass whole
// without being decoded. The parameter is unsigned because isalpha is undefined for negative
// values.
bool isNameStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c >= 0x80;
}
bool isNameChar(unsigned char c) {
    return std::isalnum(c) || c == '_' || c >= 0x80;
}

// Only a is upper-cased, so b must already be in upper case or its letters can never match.
bool equalsNoCase(std::string_view a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

class Parser {
public:
    // Keeps a view of the text, which must outlive the parser. out must arrive with no nodes,
    // since m_depths starts empty and is indexed by node number.
    Parser(std::string_view text, ProgramImpl& out) : m_text(text), m_out(out) {}

    // Works with one token of lookahead: each parse method starts with m_tok on its first token
    // and leaves it on the first token it did not use. They return a node index, or -1 once
    // m_error is set. The root is stored only when the whole text was consumed.
    std::optional<Error> run() {
        // 8192 bytes still pass and 8193 do not. The limit also keeps every position well inside
        // the uint32_t that nodes store.
        if (m_text.size() > kMaxSourceLength)
            return Error{kMaxSourceLength, "Expresión demasiado larga"};
        if (!next()) return m_error;
        if (m_tok.kind == Tok::End) return Error{m_tok.pos, "Expresión vacía"};
        int32_t root = parseOr();
        if (root < 0) return m_error;
        // In "1 2" parseOr returns the node for 1 and stops at the second number, so the error
        // points at offset 2.
        if (m_tok.kind != Tok::End) return Error{m_tok.pos, "Sobra texto después de la expresión"};
        m_out.root = root;
        return std::nullopt;
    }

private:
    // ---- lexer ----
    bool fail(size_t pos, std::string msg) {
        // The first error wins, so the most specific message survives while -1 travels up through
        // the callers. The false result lets lexer methods write "return fail(...)".
        if (!m_error) m_error = Error{pos, std::move(msg)};
        return false;
    }
    unsigned char at(size_t i) const {
        // Reading past the end gives 0, which is no digit, letter or operator, so lookahead such
        // as at(i + 1) needs no bounds check.
        return i < m_text.size() ? static_cast<unsigned char>(m_text[i]) : 0;
    }

    // The dotted words .AND. .OR. .NOT. .T. .F. .Y. .N. starting at i (a '.').
    size_t dottedWord(size_t i, Tok& kind, bool& logical) const {
        // The value column matters only for Tok::Logical. kind and logical are written only on a
        // match, so callers must test the returned length before reading them.
        static const struct {
            const char* w;
            Tok kind;
            bool value;
        } kWords[] = {{"AND", Tok::And, false},   {"OR", Tok::Or, false},
                      {"NOT", Tok::Not, false},   {"T", Tok::Logical, true},
                      {"F", Tok::Logical, false}, {"Y", Tok::Logical, true},
                      {"N", Tok::Logical, false}};
        size_t j = i + 1;
        while (j < m_text.size() && std::isalpha(at(j))) ++j;
        // At least one letter and the closing dot are required; ".AND" without its final dot is
        // not an operator.
        if (j == i + 1 || at(j) != '.') return 0;
        std::string_view w = m_text.substr(i + 1, j - i - 1);
        for (const auto& k : kWords) {
            if (equalsNoCase(w, k.w)) {
                kind = k.kind;
                logical = k.value;
                // The length covers both dots: for ".AND." at i = 0, j stops at 4 and the result
                // is 5.
                return j + 1 - i;
            }
        }
        return 0;
    }

    // Replaces m_tok with the token that follows m_pos. At the end of the text it succeeds with
    // Tok::End, placed at the text length, and calling it again gives the same. It returns false
    // only after fail().
    bool next() {
        size_t i = m_pos;
        while (i < m_text.size() &&
               (at(i) == ' ' || at(i) == '\t' || at(i) == '\r' || at(i) == '\n'))
            ++i;
        // Starting from a fresh token keeps the value or name of the previous one from leaking
        // into this one; its default kind is End.
        m_tok = Token{};
        m_tok.pos = i;
        if (i >= m_text.size()) {
            m_pos = i;
            return true;
        }
        unsigned char c = at(i);
        // Leaves m_tok.value alone, which is why a dotted logical can store its value before
        // calling this.
        auto single = [&](Tok k, size_t len) {
            m_tok.kind = k;
            m_pos = i + len;
            return true;
        };
        switch (c) {
            case '(':
                return single(Tok::LParen, 1);
            case ')':
                return single(Tok::RParen, 1);
            case ',':
                return single(Tok::Comma, 1);
            case '+':
                return single(Tok::Plus, 1);
            case '-':
                return single(Tok::Minus, 1);
            case '*':
                return at(i + 1) == '*' ? single(Tok::Caret, 2) : single(Tok::Star, 1);
            case '/':
                return single(Tok::Slash, 1);
            case '%':
                return single(Tok::Percent, 1);
            case '^':
                return single(Tok::Caret, 1);
            case '$':
                return single(Tok::Dollar, 1);
            case '#':
                return single(Tok::Ne, 1);
            case '=':
                return at(i + 1) == '=' ? single(Tok::EqEq, 2) : single(Tok::Eq, 1);
            case '!':
                return at(i + 1) == '=' ? single(Tok::Ne, 2) : single(Tok::Not, 1);
            case '<':
                if (at(i + 1) == '>') return single(Tok::Ne, 2);
                return at(i + 1) == '=' ? single(Tok::Le, 2) : single(Tok::Lt, 1);
            case '>':
                return at(i + 1) == '=' ? single(Tok::Ge, 2) : single(Tok::Gt, 1);
            case '&':
                return fail(i, "La sustitución de macros (&) no está permitida");
            case '\'':
            case '"':
            case '[':
                return lexString(i);
            case '{':
                return lexDate(i);
            case '.': {
                // Digits are tested before dotted words, so ".5" becomes a number and ".T." goes
                // on to dottedWord.
                if (std::isdigit(at(i + 1))) return lexNumber(i);
                Tok kind;
                bool logical;
                size_t len = dottedWord(i, kind, logical);
                if (len == 0) return fail(i, "Carácter no válido");
                if (kind == Tok::Logical) m_tok.value = Value(logical);
                return single(kind, len);
            }
            default:
                break;
        }
        // The whole run is scanned before choosing: "2X" is a name, while "2.5" stops at the dot
        // with digits only and goes to lexNumber. There is no exponent notation, so "1E5" is a
        // name as well.
        if (std::isdigit(c)) {
            size_t j = i;
            bool allDigits = true;
            while (j < m_text.size() && isNameChar(at(j))) {
                if (!std::isdigit(at(j))) allDigits = false;
                ++j;
            }
            if (!allDigits) return lexName(i, i, j);
            return lexNumber(i);
        }
        if (isNameStart(c)) {
            size_t j = i;
            while (j < m_text.size() && isNameChar(at(j))) ++j;
            // "M." prefix: the memory-variable form, which also reaches
            // variables whose names are all digits.
            if (j == i + 1 && (c == 'M' || c == 'm') && at(j) == '.' && isNameChar(at(j + 1))) {
                Tok kind;
                bool logical;
                // A complete dotted word after the M means that M itself is the variable: "M.OR.b"
                // is M, .OR., b. Without the second dot, "M.OR" names the variable OR.
                if (dottedWord(j, kind, logical) == 0) {
                    size_t k = j + 1;
                    while (k < m_text.size() && isNameChar(at(k))) ++k;
                    return lexName(i, j + 1, k);
                }
            }
            std::string_view word = m_text.substr(i, j - i);
            // These words are reserved when bare, so variables with such names need the M. prefix.
            // T, F, Y and N are not reserved and count as logicals only between dots.
            if (equalsNoCase(word, "AND")) return single(Tok::And, j - i);
            if (equalsNoCase(word, "OR")) return single(Tok::Or, j - i);
            if (equalsNoCase(word, "NOT")) return single(Tok::Not, j - i);
            return lexName(i, i, j);
        }
        return fail(i, "Carácter no válido");
    }

    // The name is taken from [b, e), while tokStart sets the reported position. They differ for
    // "M.12345", where the name is 12345 but errors point at the M.
    bool lexName(size_t tokStart, size_t b, size_t e) {
        m_tok.kind = Tok::Name;
        m_tok.pos = tokStart;
        m_tok.name = foldName(m_text.substr(b, e - b));
        m_pos = e;
        return true;
    }

    // Expects i on a digit, or on a dot followed by a digit. A sign is never part of the number;
    // parseSigned and parseExponent handle it.
    bool lexNumber(size_t i) {
        size_t j = i;
        while (std::isdigit(at(j))) ++j;
        if (at(j) == '.') {
            // In "7.5" the dot belongs to the number. In "7.AND.b" it is left for the next token,
            // because a letter follows it.
            if (std::isdigit(at(j + 1))) {
                ++j;
                while (std::isdigit(at(j))) ++j;
            } else if (!std::isalpha(at(j + 1))) {
                ++j;  // "7." is a number; "7.AND." is not
            }
        }
        auto d = Decimal::parse(m_text.substr(i, j - i));
        if (!d) return fail(i, "Número fuera de rango");
        m_tok.kind = Tok::Number;
        m_tok.value = Value(*d);
        m_pos = j;
        // Catches text glued to a decimal, such as "1.5x". Without a dot this cannot happen, since
        // next() has already turned "15x" into a name.
        if (isNameChar(at(j))) return fail(j, "Número mal formado");
        return true;
    }

    // There are no escapes: the text ends at the first closing character, and brackets do not
    // nest. To include one kind of quote, use another delimiter, as in [it's]. An empty text is
    // accepted.
    bool lexString(size_t i) {
        char close = m_text[i] == '[' ? ']' : m_text[i];
        size_t e = m_text.find(close, i + 1);
        if (e == std::string_view::npos) return fail(i, "Falta cerrar el texto");
        m_tok.kind = Tok::String;
        m_tok.value = Value(std::string(m_text.substr(i + 1, e - i - 1)));
        m_pos = e + 1;
        return true;
    }

    // Everything up to the first closing brace goes to parseDateLiteral, which decides what is
    // valid; a refusal is reported at the opening brace.
    bool lexDate(size_t i) {
        size_t e = m_text.find('}', i + 1);
        if (e == std::string_view::npos) return fail(i, "Falta cerrar la fecha");
        auto v = parseDateLiteral(m_text.substr(i + 1, e - i - 1));
        if (!v) return fail(i, "Fecha no válida");
        m_tok.kind = Tok::DateLit;
        m_tok.value = std::move(*v);
        m_pos = e + 1;
        return true;
    }

    // ---- parser ----
    int32_t add(Node n, std::initializer_list<int32_t> children) {
        // A leaf has depth 1 and a parent one more than its deepest child: in 1+2*3 the product
        // has 2 and the sum 3. Nest does not see long operator chains, yet each operator deepens
        // the left side, so a sum of 401 plain terms reaches depth 401 and is refused here.
        int depth = 1;
        for (int32_t c : children) depth = std::max(depth, m_depths[size_t(c)] + 1);
        // Call arguments live in n.args and not in children, so they have to be measured
        // separately.
        for (int32_t c : n.args) depth = std::max(depth, m_depths[size_t(c)] + 1);
        if (depth > kMaxTreeDepth) {
            fail(n.pos, "Expresión demasiado compleja");
            return -1;
        }
        // Both vectors must grow together so that one index serves both. Children are always added
        // before their parent, and links are indexes because push_back may move the nodes.
        m_out.nodes.push_back(std::move(n));
        m_depths.push_back(depth);
        return int32_t(m_out.nodes.size() - 1);
    }

    // a and b must be valid indexes, because add() uses them to read m_depths; callers therefore
    // check for -1 first. pos is that of the operator, not of the left operand.
    int32_t binary(Op op, size_t pos, int32_t a, int32_t b) {
        Node n;
        n.op = op;
        n.pos = uint32_t(pos);
        n.a = a;
        n.b = b;
        return add(std::move(n), {a, b});
    }

    int32_t unary(Op op, size_t pos, int32_t a) {
        Node n;
        n.op = op;
        n.pos = uint32_t(pos);
        n.a = a;
        return add(std::move(n), {a});
    }

    // Scope guard that bounds the parser's own recursion, as one parenthesis level passes through
    // the whole chain from parseOr to parsePrimary. The 100th open level is allowed and the 101st
    // fails. The count goes up even on refusal and the destructor always lowers it, so it stays
    // balanced; callers must test ok before going on.
    struct Nest {
        Parser& p;
        bool ok;
        explicit Nest(Parser& parser) : p(parser), ok(++parser.m_nesting <= kMaxNesting) {
            if (!ok) p.fail(p.m_tok.pos, "Expresión demasiado anidada");
        }
        ~Nest() { --p.m_nesting; }
    };

    // The loop makes a OR b OR c into (a OR b) OR c without recursion. Testing left in its
    // condition covers both a failed first operand and a node that binary() refused.
    int32_t parseOr() {
        int32_t left = parseAnd();
        while (left >= 0 && m_tok.kind == Tok::Or) {
            size_t pos = m_tok.pos;
            if (!next()) return -1;
            int32_t right = parseAnd();
            if (right < 0) return -1;
            left = binary(Op::Or, pos, left, right);
        }
        return left;
    }

    int32_t parseAnd() {
        int32_t left = parseNot();
        while (left >= 0 && m_tok.kind == Tok::And) {
            size_t pos = m_tok.pos;
            if (!next()) return -1;
            int32_t right = parseNot();
            if (right < 0) return -1;
            left = binary(Op::And, pos, left, right);
        }
        return left;
    }

    // Recursion accepts NOT NOT a. Since NOT is read only above comparisons, a = NOT b is an error
    // unless the right side is in parentheses.
    int32_t parseNot() {
        if (m_tok.kind == Tok::Not) {
            Nest nest(*this);
            if (!nest.ok) return -1;
            size_t pos = m_tok.pos;
            if (!next()) return -1;
            int32_t a = parseNot();
            if (a < 0) return -1;
            return unary(Op::Not, pos, a);
        }
        return parseCompare();
    }

    // Comparisons chain to the left like other operators: 1 < 2 < 3 compiles to (1 < 2) < 3, not
    // to a range test.
    int32_t parseCompare() {
        int32_t left = parseAdditive();
        while (left >= 0) {
            Op op;
            switch (m_tok.kind) {
                case Tok::Eq:
                    op = Op::Eq;
                    break;
                case Tok::EqEq:
                    op = Op::EqExact;
                    break;
                case Tok::Ne:
                    op = Op::Ne;
                    break;
                case Tok::Lt:
                    op = Op::Lt;
                    break;
                case Tok::Le:
                    op = Op::Le;
                    break;
                case Tok::Gt:
                    op = Op::Gt;
                    break;
                case Tok::Ge:
                    op = Op::Ge;
                    break;
                case Tok::Dollar:
                    op = Op::Contains;
                    break;
                default:
                    return left;
            }
            size_t pos = m_tok.pos;
            if (!next()) return -1;
            int32_t right = parseAdditive();
            if (right < 0) return -1;
            left = binary(op, pos, left, right);
        }
        // Reached only with left at -1; a successful parse leaves through the default case above.
        return left;
    }

    // Each new node becomes the left operand of the next, so 10 - 3 - 2 is (10 - 3) - 2, which is
    // 5.
    int32_t parseAdditive() {
        int32_t left = parseMultiplicative();
        while (left >= 0 && (m_tok.kind == Tok::Plus || m_tok.kind == Tok::Minus)) {
            Op op = m_tok.kind == Tok::Plus ? Op::Add : Op::Sub;
            size_t pos = m_tok.pos;
            if (!next()) return -1;
            int32_t right = parseMultiplicative();
            if (right < 0) return -1;
            left = binary(op, pos, left, right);
        }
        return left;
    }

    // Operands come from parseSigned, so a sign may follow an operator directly, as in 2 * -3.
    int32_t parseMultiplicative() {
        int32_t left = parseSigned();
        while (left >= 0 && (m_tok.kind == Tok::Star || m_tok.kind == Tok::Slash ||
                             m_tok.kind == Tok::Percent)) {
            Op op =
                m_tok.kind == Tok::Star ? Op::Mul : (m_tok.kind == Tok::Slash ? Op::Div : Op::Mod);
            size_t pos = m_tok.pos;
            if (!next()) return -1;
            int32_t right = parseSigned();
            if (right < 0) return -1;
            left = binary(op, pos, left, right);
        }
        return left;
    }

    // Prefix - and + above the exponent: -2^2 is -(2^2).
    int32_t parseSigned() {
        if (m_tok.kind == Tok::Minus || m_tok.kind == Tok::Plus) {
            Nest nest(*this);
            if (!nest.ok) return -1;
            bool minus = m_tok.kind == Tok::Minus;
            size_t pos = m_tok.pos;
            if (!next()) return -1;
            // Calls itself and not parsePower so that repeated signs such as --2 are accepted,
            // each one counted by its own Nest.
            int32_t a = parseSigned();
            if (a < 0) return -1;
            // Unary plus still demands a number, so keep it as 0 + a.
            if (!minus) {
                // A default Node is already an Op::Const, so only its position needs setting. It
                // is added after a although it is the left operand: node order follows creation,
                // not the order in the text.
                Node zero;
                zero.pos = uint32_t(pos);
                int32_t z = add(std::move(zero), {});
                if (z < 0) return -1;
                return binary(Op::Add, pos, z, a);
            }
            return unary(Op::Neg, pos, a);
        }
        return parsePower();
    }

    // Powers also associate to the left: 2^3^2 is (2^3)^2, which is 64.
    int32_t parsePower() {
        int32_t left = parsePrimary();
        while (left >= 0 && m_tok.kind == Tok::Caret) {
            size_t pos = m_tok.pos;
            if (!next()) return -1;
            // The exponent stops before any further ^. For 2^-1^2 it yields just -1, and the loop
            // then builds (2^-1)^2; parseSigned would have taken 1^2 into the exponent.
            int32_t right = parseExponent();
            if (right < 0) return -1;
            left = binary(Op::Pow, pos, left, right);
        }
        return left;
    }

    // An exponent may carry its own sign: 2^-1.
    int32_t parseExponent() {
        if (m_tok.kind == Tok::Minus || m_tok.kind == Tok::Plus) {
            Nest nest(*this);
            if (!nest.ok) return -1;
            bool minus = m_tok.kind == Tok::Minus;
            size_t pos = m_tok.pos;
            if (!next()) return -1;
            int32_t a = parseExponent();
            if (a < 0) return -1;
            // A plus sign in an exponent adds no node, so 2^+3 gives the same tree as 2^3.
            return minus ? unary(Op::Neg, pos, a) : a;
        }
        return parsePrimary();
    }

    int32_t parsePrimary() {
        // A copy is needed because next() overwrites m_tok before the value or name is used.
        Token t = m_tok;
        switch (t.kind) {
            case Tok::Number:
            case Tok::String:
            case Tok::DateLit:
            case Tok::Logical: {
                if (!next()) return -1;
                Node n;
                n.op = Op::Const;
                n.pos = uint32_t(t.pos);
                n.constant = std::move(t.value);
                return add(std::move(n), {});
            }
            // Parentheses leave no node of their own; they only restart at the lowest precedence.
            // A missing ")" is reported where it was expected, not at the opening one.
            case Tok::LParen: {
                Nest nest(*this);
                if (!nest.ok) return -1;
                if (!next()) return -1;
                int32_t inner = parseOr();
                if (inner < 0) return -1;
                if (m_tok.kind != Tok::RParen) {
                    fail(m_tok.pos, "Falta cerrar el paréntesis");
                    return -1;
                }
                if (!next()) return -1;
                return inner;
            }
            case Tok::Name: {
                if (!next()) return -1;
                // Blanks are skipped between tokens, so "LEN (x)" is a call too.
                if (m_tok.kind == Tok::LParen) return parseCall(t);
                Node n;
                n.op = Op::Name;
                n.pos = uint32_t(t.pos);
                n.name = std::move(t.name);
                return add(std::move(n), {});
            }
            case Tok::End:
                fail(t.pos, "Falta un operando al final");
                return -1;
            case Tok::RParen:
            case Tok::Comma:
                fail(t.pos, "Falta un operando");
                return -1;
            // Operators that cannot begin an operand end up here, such as the * in "* 2" or the
            // NOT in "a = NOT b".
            default:
                fail(t.pos, "Operador fuera de lugar");
                return -1;
        }
    }

    // Entered with m_tok on the "(" while nameTok holds the function name, already folded.
    int32_t parseCall(const Token& nameTok) {
        Nest nest(*this);
        if (!nest.ok) return -1;
        size_t parenPos = m_tok.pos;
        if (!next()) return -1;  // past '('
        std::vector<int32_t> args;
        // Empty parentheses give zero arguments, as in DATE(). After a comma another argument is
        // required, so MAX(1,) fails inside parseOr.
        if (m_tok.kind != Tok::RParen) {
            while (true) {
                if (args.size() >= size_t(kMany)) {
                    fail(m_tok.pos, "Demasiados argumentos");
                    return -1;
                }
                int32_t a = parseOr();
                if (a < 0) return -1;
                args.push_back(a);
                if (m_tok.kind == Tok::Comma) {
                    if (!next()) return -1;
                    continue;
                }
                if (m_tok.kind == Tok::RParen) break;
                fail(m_tok.pos, m_tok.kind == Tok::End ? "Falta cerrar el paréntesis"
                                                       : "Se esperaba ',' o ')'");
                return -1;
            }
        }
        if (!next()) return -1;  // past ')'
        (void)parenPos;
        Node n;
        n.pos = uint32_t(nameTok.pos);
        n.args = std::move(args);
        int count = int(n.args.size());
        // The order of lookup is exact built-in, exact host function, then abbreviated built-in. A
        // host function called SUBS therefore wins over the short form of SUBSTR, but one called
        // LEFT is never reached.
        const FunctionTable::Entry* host = m_out.host ? m_out.host->find(nameTok.name) : nullptr;
        const BuiltinInfo* b = findBuiltin(nameTok.name, false);
        if (!b && !host) b = findBuiltin(nameTok.name, true);
        if (b) {
            if (count < b->minArgs || count > b->maxArgs ||
                (b->id == Builtin::Date && count != 0 && count != 3)) {
                fail(nameTok.pos, "Número de argumentos incorrecto en " + std::string(b->name));
                return -1;
            }
            n.op = Op::Builtin;
            n.builtin = b->id;
            return add(std::move(n), {});
        }
        // An unknown name is an error only when a table was given. Without one the call compiles
        // to an Op::Host node with its argument count unchecked.
        if (m_out.host && !host) {
            fail(nameTok.pos, "Función desconocida: " + nameTok.name);
            return -1;
        }
        if (host && (count < host->minArgs || count > host->maxArgs)) {
            fail(nameTok.pos, "Número de argumentos incorrecto en " + nameTok.name);
            return -1;
        }
        n.op = Op::Host;
        // The node keeps the name and not the entry that was found, so it holds no pointer into
        // the table.
        n.name = nameTok.name;
        return add(std::move(n), {});
    }

    std::string_view m_text;
    ProgramImpl& m_out;
    // Offset just past the current token, where next() resumes.
    size_t m_pos = 0;
    Token m_tok;
    // Set before any parse method returns -1, which is why run() can return it without a further
    // check.
    std::optional<Error> m_error;
    int m_nesting = 0;
    // m_depths[i] is the depth of the subtree rooted at m_out.nodes[i].
    std::vector<int> m_depths;
};

}  // namespace

// The defaulted copies share one Impl through m_impl, so copying a Program does not copy its
// nodes.
Program::Program() = default;
Program::Program(Program&&) noexcept = default;
Program& Program::operator=(Program&&) noexcept = default;
Program::Program(const Program&) = default;
Program& Program::operator=(const Program&) = default;
Program::~Program() = default;

// The host table is stored as a plain pointer and not owned, so it must outlive every use made of
// it through the program. On error the half-built Impl is dropped and only the Error is returned.
Expected<Program> Program::compile(std::string_view text, const FunctionTable* host) {
    auto impl = std::make_shared<Impl>();
    impl->host = host;
    Parser parser(text, *impl);
    if (auto err = parser.run()) return *err;
    // The program keeps its own copy of the text, so the caller's buffer may go away after this
    // call.
    impl->text = std::string(text);
    Program p;
    p.m_impl = std::move(impl);
    return p;
}

const std::string& Program::text() const {
    // The method returns a reference, so a Program without an Impl, such as a default-constructed
    // one, needs a lasting empty string to refer to.
    static const std::string kEmpty;
    return m_impl ? m_impl->text : kEmpty;
}

}  // namespace expr
