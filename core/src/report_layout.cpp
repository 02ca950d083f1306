// The layout text format (core/report_layouts.md): declarations, then bands
// of text lines with fields between braces.
#include <cctype>
#include <charconv>

#include "core/funciones.h"
#include "core/report/layout.h"

namespace core::report {

namespace {

// Strips blanks and tabs from both ends, and a carriage return from the end only. The result is a
// view into the same storage, so it lives no longer than the text behind it.
std::string_view trimView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    // The cast matters: std::tolower is undefined for negative values, which the bytes of accented
    // UTF-8 letters give where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The keyword with its accents taken off, lower case.
std::string keyword(std::string_view s) {
    // lowerAscii works byte by byte and cannot be relied on to lower a two-byte capital, so the
    // table below lists both cases of each accented letter. "TÍTULO" and "título" both end as
    // "titulo"; accented letters outside the table stay as they are.
    std::string k = lowerAscii(s);
    for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"í", "i"},
                            {"á", "a"},
                            {"Í", "i"},
                            {"Á", "a"}}) {
        // Searching again from the start ends because each replacement is a plain letter that can
        // never match again.
        for (size_t at; (at = k.find(from)) != std::string::npos;) k.replace(at, from.size(), to);
    }
    return k;
}

// Accepts letters, digits and underscores with no digit in front. Empty text is refused before
// s[0] is read.
bool isIdentifier(std::string_view s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Splits at the first blank: word and rest (both trimmed).
std::pair<std::string_view, std::string_view> firstWord(std::string_view s) {
    s = trimView(s);
    size_t i = 0;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    // With "pie  CLIENTE" this gives "pie" and "CLIENTE"; a lone word gives an empty rest, and
    // blank text gives two empty views.
    return {s.substr(0, i), trimView(s.substr(i))};
}

// Positions of the top-level commas of an expression list (outside quotes,
// brackets, parentheses and braces).
std::vector<std::string_view> splitTopLevel(std::string_view s) {
    // The parts are trimmed views into s, and there is at least one: empty text gives a single
    // empty part. "F(a, b), 10" gives "F(a, b)" and "10", since the first comma is met at depth 1.
    std::vector<std::string_view> out;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"' || c == '\'' || c == '[') {
            const char close = c == '[' ? ']' : c;
            const size_t e = s.find(close, i + 1);
            // With no closing mark the scan stops, and everything from the last split onwards
            // becomes the final part, commas included.
            if (e == std::string_view::npos) break;
            i = e;
        } else if (c == '(' || c == '{') {
            ++depth;
        } else if (c == ')' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            out.push_back(trimView(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    out.push_back(trimView(s.substr(start)));
    return out;
}

// Holds the state of one parse. run feeds it lines in order, the other methods fill layout, and
// the first error ends the work. A Parser serves one text, since nothing resets lineNo, section or
// layout.
struct Parser {
    Layout layout;
    std::optional<LayoutError> error;
    int lineNo = 0;
    // Goes into each error as the place where it happened; bandHeader replaces it once a header
    // has been accepted.
    std::string section = "declaraciones";
    const expr::FunctionTable* functions = nullptr;

    bool fail(std::string text, std::string reason) {
        // Only the first error is kept, with the line and section current at that moment. The
        // constant false result lets callers report and leave in one statement.
        if (!error) error = LayoutError{lineNo, section, std::move(text), std::move(reason)};
        return false;
    }

    // Each expression of the layout passes through here, so blank ones get the same message
    // wherever they stand. On nullopt the error is already recorded, and callers just return
    // false.
    std::optional<expr::Program> compile(std::string_view text) {
        if (trimView(text).empty()) {
            fail(std::string(text), "falta la expresión");
            return std::nullopt;
        }
        auto p = expr::Program::compile(text, functions);
        if (!p) {
            // Position 0 is reported as "posición 1". It counts within the expression text handed
            // in, not within the whole line of the file.
            fail(std::string(text),
                 "posición " + std::to_string(p.error().position + 1) + ": " + p.error().message);
            return std::nullopt;
        }
        return std::move(p).value();
    }

    // "name = expression"
    bool nameAndExpr(std::string_view rest, std::string& name, expr::Program& prog,
                     std::string& text) {
        // Splitting at the first "=" leaves later ones to the expression: "activo = estado = 1"
        // gives the name "activo" and the text "estado = 1". On failure name and text may already
        // be filled, but prog is not.
        const size_t eq = rest.find('=');
        if (eq == std::string_view::npos) return fail(std::string(rest), "falta \"=\"");
        name = std::string(trimView(rest.substr(0, eq)));
        if (!isIdentifier(name)) return fail(std::string(rest), "nombre no válido: " + name);
        text = std::string(trimView(rest.substr(eq + 1)));
        auto p = compile(text);
        if (!p) return false;
        prog = std::move(*p);
        return true;
    }

    // Handles one trimmed line before the first band. A repeated titulo, tabla or filtro replaces
    // the earlier value, while unir, orden, grupo, suma and cuenta add to their lists. A failure
    // may leave earlier additions in layout, which parseLayout then discards.
    bool declaration(std::string_view line) {
        auto [word, rest] = firstWord(line);
        const std::string k = keyword(word);
        if (k == "titulo") {
            layout.title = std::string(rest);
        } else if (k == "tabla") {
            if (!isIdentifier(rest)) return fail(std::string(rest), "nombre de tabla no válido");
            layout.table = std::string(rest);
        } else if (k == "unir") {
            // unir TABLA [como ALIAS] por CAMPO = EXPRESION
            Join j;
            // For "unir CLIENTES como C por CODIGO = NIT" the table is CLIENTES, the alias C,
            // ownText "CODIGO" and keyText "NIT". Without "como" the alias is the table name.
            auto [table, r1] = firstWord(rest);
            if (!isIdentifier(table)) return fail(std::string(rest), "nombre de tabla no válido");
            j.table = std::string(table);
            j.alias = j.table;
            auto [w2, r2] = firstWord(r1);
            if (keyword(w2) == "como") {
                auto [alias, r3] = firstWord(r2);
                if (!isIdentifier(alias)) return fail(std::string(rest), "alias no válido");
                j.alias = std::string(alias);
                // Steps past the alias, so that w2 is the word expected to be "por" whether or not
                // an alias was given.
                std::tie(w2, r2) = firstWord(r3);
            }
            if (keyword(w2) != "por") return fail(std::string(rest), "falta \"por\"");
            const size_t eq = r2.find('=');
            if (eq == std::string_view::npos) return fail(std::string(rest), "falta \"=\"");
            j.ownText = std::string(trimView(r2.substr(0, eq)));
            j.keyText = std::string(trimView(r2.substr(eq + 1)));
            // Both sides are compiled before the join is stored, so a bad expression on either
            // side adds no join.
            auto own = compile(j.ownText);
            if (!own) return false;
            auto key = compile(j.keyText);
            if (!key) return false;
            j.own = std::move(*own);
            j.key = std::move(*key);
            layout.joins.push_back(std::move(j));
        } else if (k == "filtro") {
            auto p = compile(rest);
            if (!p) return false;
            layout.filter = std::move(*p);
            layout.filterText = std::string(rest);
        } else if (k == "orden") {
            // Each top-level comma starts another sort key, in order of priority as written. An
            // empty part, as in "a,,b", is refused by compile.
            for (std::string_view part : splitTopLevel(rest)) {
                auto p = compile(part);
                if (!p) return false;
                layout.order.push_back(std::move(*p));
                layout.orderText.emplace_back(part);
            }
        } else if (k == "pagina") {
            return page(rest);
        } else if (k == "grupo") {
            // The place of a group in this list is the index that bands later store, so
            // declaration order matters.
            Group g;
            if (!nameAndExpr(rest, g.name, g.key, g.keyText)) return false;
            layout.groups.push_back(std::move(g));
        } else if (k == "suma") {
            Total t;
            if (!nameAndExpr(rest, t.name, t.value, t.valueText)) return false;
            layout.totals.push_back(std::move(t));
        } else if (k == "cuenta") {
            // A count has a name and no expression, so the whole rest of the line must be one
            // identifier.
            Total t;
            t.count = true;
            t.name = std::string(rest);
            if (!isIdentifier(t.name)) return fail(std::string(rest), "nombre no válido");
            layout.totals.push_back(std::move(t));
        } else {
            return fail(std::string(line), "declaración desconocida");
        }
        return true;
    }

    // Reads words in free order, as in "carta horizontal 66 lineas 132 columnas". A later word
    // overrides an earlier one of the same sort, and whatever is not named keeps its current
    // value.
    bool page(std::string_view rest) {
        std::vector<std::string_view> words;
        for (std::string_view r = rest; !r.empty();) {
            auto [w, more] = firstWord(r);
            words.push_back(w);
            r = more;
        }
        for (size_t i = 0; i < words.size(); ++i) {
            const std::string w = keyword(words[i]);
            int n = 0;
            auto res = std::from_chars(words[i].data(), words[i].data() + words[i].size(), n);
            // The whole word must be digits, with an optional minus sign: "66x", or a number too
            // large for int, falls through to the word checks and is reported as unknown.
            if (res.ec == std::errc() && res.ptr == words[i].data() + words[i].size()) {
                // A number needs its unit right after it. As the last word it gets an empty unit,
                // which fails the range checks below.
                const std::string unit = i + 1 < words.size() ? keyword(words[i + 1]) : "";
                if (unit == "lineas" && n >= 1 && n <= 500) {
                    layout.setup.lines = n;
                } else if (unit == "columnas" && n >= 10 && n <= 400) {
                    layout.setup.columns = n;
                } else {
                    return fail(std::string(rest), "medida de página no válida");
                }
                // Skips the unit just used, which would otherwise be read as an unknown word.
                ++i;
            } else if (w == "carta") {
                layout.setup.paper = Paper::Letter;
            } else if (w == "a4") {
                layout.setup.paper = Paper::A4;
            } else if (w == "oficio") {
                layout.setup.paper = Paper::Legal;
            } else if (w == "vertical") {
                layout.setup.orientation = Orientation::Portrait;
            } else if (w == "horizontal") {
                layout.setup.orientation = Orientation::Landscape;
            } else {
                return fail(std::string(rest), "palabra desconocida: " + std::string(words[i]));
            }
        }
        return true;
    }

    // Lets run tell a header from bracketed text inside a band. Only the first word counts:
    // "[Nota]" stays text, but "[pie de firma]" is taken as a header and then fails unless a group
    // "de firma" exists.
    static bool sectionWord(std::string_view inner) {
        const std::string k = keyword(firstWord(inner).first);
        return k == "detalle" || k == "resumen" || k == "encabezado" || k == "pie";
    }

    // Compares names without regard to ASCII case and returns the first match, or -1 when there is
    // none. If two groups share a name, bands can reach only the first.
    int groupIndex(std::string_view name) const {
        for (size_t i = 0; i < layout.groups.size(); ++i)
            if (lowerAscii(layout.groups[i].name) == lowerAscii(name)) return static_cast<int>(i);
        return -1;
    }

    // Receives the text between the brackets. A bare "encabezado" or "pie" belongs to the page,
    // and with a name after it to that group, which must be declared already because no
    // declarations are read after the first header.
    bool bandHeader(std::string_view inner) {
        auto [w, rest] = firstWord(inner);
        const std::string k = keyword(w);
        Band b;
        b.name = std::string(trimView(inner));
        if (k == "detalle" && rest.empty()) {
            b.kind = BandKind::Detail;
        } else if (k == "resumen" && rest.empty()) {
            b.kind = BandKind::Summary;
        } else if ((k == "encabezado" || k == "pie") && rest.empty()) {
            b.kind = k == "pie" ? BandKind::PageFooter : BandKind::PageHeader;
        } else if (k == "encabezado" || k == "pie") {
            b.kind = k == "pie" ? BandKind::GroupFooter : BandKind::GroupHeader;
            b.group = groupIndex(rest);
            if (b.group < 0)
                return fail(std::string(inner), "grupo no declarado: " + std::string(rest));
        } else {
            return fail(std::string(inner), "sección desconocida");
        }
        // One band per kind and group is allowed, so Layout::band can stop at its first match.
        for (const Band& other : layout.bands)
            if (other.kind == b.kind && other.group == b.group)
                return fail(std::string(inner), "sección repetida");
        // Copied before b is moved from below. Errors raised above still carry the previous
        // section.
        section = b.name;
        layout.bands.push_back(std::move(b));
        return true;
    }

    // Parses the inside of a field, expression first: "TOTAL, 12, > d2" is TOTAL, 12 wide,
    // right-aligned with two decimals. Options are separated by blanks, not commas, so a fourth
    // part is an error.
    bool fieldOptions(std::string_view text, Field& f) {
        auto parts = splitTopLevel(text);
        // parts[0] is the expression; then the width; then the options.
        if (parts.size() > 3) return fail(std::string(text), "demasiadas partes en el campo");
        auto p = compile(parts[0]);
        if (!p) return false;
        f.program = std::move(*p);
        f.text = std::string(parts[0]);
        // An empty width keeps the default of the field, so "TOTAL,,>" sets the alignment alone.
        if (parts.size() >= 2 && !parts[1].empty()) {
            int w = 0;
            auto r = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), w);
            if (r.ec != std::errc() || r.ptr != parts[1].data() + parts[1].size() || w < 1 ||
                w > 400)
                return fail(std::string(text), "ancho no válido: " + std::string(parts[1]));
            f.width = w;
        }
        if (parts.size() == 3) {
            // Options apply from left to right and the last of a kind wins: "< >" ends
            // right-aligned.
            for (std::string_view r = parts[2]; !r.empty();) {
                auto [opt, more] = firstWord(r);
                r = more;
                const std::string o = keyword(opt);
                if (o == "<") {
                    f.align = Align::Left;
                } else if (o == ">") {
                    f.align = Align::Right;
                } else if (o == "^") {
                    f.align = Align::Center;
                } else if (o == "sin-miles") {
                    f.grouped = false;
                } else if (o.size() == 2 && o[0] == 'd' &&
                           std::isdigit(static_cast<unsigned char>(o[1]))) {
                    // One digit only, so d0 to d9; "d10" has three characters and is reported as
                    // unknown.
                    f.decimals = o[1] - '0';
                } else {
                    return fail(std::string(text), "opción desconocida: " + std::string(opt));
                }
            }
        }
        return true;
    }

    // Turns one line of a band into pieces of literal text and fields, in order. "Total: {T, 8}"
    // gives the literal "Total: " and a field. It needs a band in the list, which run ensures by
    // coming here only after a header was accepted.
    bool bandLine(std::string_view text) {
        Line line;
        std::string literal;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            // Doubled braces are tested before single ones, so "{{" prints one brace and never
            // opens a field.
            if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
                literal += '{';
                ++i;
                continue;
            }
            if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
                literal += '}';
                ++i;
                continue;
            }
            if (c == '}') return fail(std::string(text), "\"}\" sin \"{\"");
            if (c != '{') {
                literal += c;
                continue;
            }
            // A field: up to its matching brace, skipping quoted texts.
            int depth = 1;
            // Ends one past the matching brace. Quoted or bracketed text is jumped over, so a
            // brace inside it does not count.
            size_t j = i + 1;
            for (; j < text.size() && depth > 0; ++j) {
                const char d = text[j];
                if (d == '"' || d == '\'' || d == '[') {
                    const char close = d == '[' ? ']' : d;
                    const size_t e = text.find(close, j + 1);
                    if (e == std::string_view::npos)
                        return fail(std::string(text), "texto sin cerrar");
                    j = e;
                } else if (d == '{') {
                    ++depth;
                } else if (d == '}') {
                    --depth;
                }
            }
            if (depth > 0) return fail(std::string(text), "falta \"}\"");
            if (!literal.empty()) line.push_back(Piece{std::move(literal), std::nullopt});
            // A moved-from string has no guaranteed content, so it is cleared before the next
            // literal is gathered.
            literal.clear();
            Field f;
            // j - i - 2 drops both braces: for "{ab}" at i = 0, j ends at 4 and the field text is
            // the two characters from 1.
            if (!fieldOptions(text.substr(i + 1, j - i - 2), f)) return false;
            line.push_back(Piece{{}, std::move(f)});
            // The loop adds one, so reading goes on right after the closing brace.
            i = j - 1;
        }
        if (!literal.empty()) line.push_back(Piece{std::move(literal), std::nullopt});
        // An empty text line is stored as a Line with no pieces, the form run looks for when it
        // drops trailing lines. A line of blanks holds a literal and is kept.
        layout.bands.back().lines.push_back(std::move(line));
        return true;
    }

    void run(std::string_view text) {
        bool inBands = false;
        size_t from = 0;
        // The "<=" gives the last line its turn without a newline; text that ends in a newline
        // yields one more empty line.
        while (from <= text.size() && !error) {
            size_t to = text.find('\n', from);
            if (to == std::string_view::npos) to = text.size();
            std::string_view raw = text.substr(from, to - from);
            // Band lines are passed on untrimmed because their blanks are part of the printed
            // layout, so the carriage return has to go here.
            if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
            ++lineNo;
            from = to + 1;
            const std::string_view t = trimView(raw);
            // Before the first band any bracketed line counts as a header, so a misspelt one is an
            // error. Later only the known section words do.
            if (t.size() >= 2 && t.front() == '[' && t.back() == ']' &&
                (!inBands || sectionWord(t.substr(1, t.size() - 2)))) {
                // A section header; inside the sections a bracketed line that
                // names no section is text.
                inBands = true;
                if (!bandHeader(t.substr(1, t.size() - 2))) return;
                continue;
            }
            if (!inBands) {
                // Blank lines and "#" comments are skipped among the declarations only; inside a
                // band both are content.
                if (t.empty() || t.front() == '#') continue;
                if (!declaration(t)) return;
                continue;
            }
            if (!bandLine(raw)) return;
            if (to == text.size()) break;
        }
        // Trailing empty lines of a band separate bands in the file only.
        for (Band& b : layout.bands)
            while (!b.lines.empty() && b.lines.back().empty()) b.lines.pop_back();
        if (!error) {
            // Measured after the trailing empty lines are gone, once the whole text is read. With
            // 40 lines, a header of 5 and a footer of 3, the body keeps 32; a header of 35 would
            // leave 0 and fail.
            const int body = layout.setup.lines -
                             static_cast<int>((layout.band(BandKind::PageHeader)
                                                   ? layout.band(BandKind::PageHeader)->lines.size()
                                                   : 0) +
                                              (layout.band(BandKind::PageFooter)
                                                   ? layout.band(BandKind::PageFooter)->lines.size()
                                                   : 0));
            if (body < 1) {
                lineNo = 0;
                section = "pagina";
                fail("", "el encabezado y el pie no dejan líneas en la página");
            }
        }
    }
};

}  // namespace

// Returns null when the layout has no such band. The pointer refers into bands, so adding or
// removing bands can invalidate it.
const Band* Layout::band(BandKind kind, int group) const {
    for (const Band& b : bands)
        if (b.kind == kind && b.group == group) return &b;
    return nullptr;
}

// The table is built on the first call and shared by later ones. Being static, it outlives every
// Parser that keeps a pointer to it.
const expr::FunctionTable& layoutFunctions() {
    static const expr::FunctionTable k = [] {
        expr::FunctionTable t;
        t.add(
            "SIG_DOC", 1, 2,
            [](std::span<const expr::Value> a) -> expr::Expected<expr::Value> {
                if (!a[0].isText()) return expr::Error{0, "SIG_DOC espera un texto"};
                // With one argument the increment is 1; a second argument must be a number.
                long long incr = 1;
                if (a.size() == 2) {
                    if (!a[1].isNumber()) return expr::Error{0, "SIG_DOC espera un número"};
                    incr = a[1].number().toInt64();
                }
                return expr::Value(SIG_DOC(a[0].text(), incr));
            },
            expr::Type::Text);
        t.add(
            "NIT_DV", 1, 1,
            [](std::span<const expr::Value> a) -> expr::Expected<expr::Value> {
                // Text and numbers go to different overloads of Nit_DV; any other type of value is
                // an error.
                if (a[0].isText()) return expr::Value(Nit_DV(std::string_view(a[0].text())));
                if (a[0].isNumber())
                    return expr::Value(Nit_DV(static_cast<long long>(a[0].number().toInt64())));
                return expr::Error{0, "El valor de entrada NIT no se ha podido procesar."};
            },
            expr::Type::Number);
        return t;
    }();
    return k;
}

// Gives back either the error or the layout, never both, so callers check error first. A null
// functions means the table of layoutFunctions; a table passed in must live through the call.
ParsedLayout parseLayout(std::string_view text, const expr::FunctionTable* functions) {
    // Editors of some desktops begin a UTF-8 file with a byte-order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Parser p;
    p.functions = functions ? functions : &layoutFunctions();
    p.run(text);
    ParsedLayout out;
    if (p.error)
        out.error = std::move(p.error);
    else
        out.layout = std::move(p.layout);
    return out;
}

}  // namespace core::report
