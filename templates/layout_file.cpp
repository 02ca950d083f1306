/*
 * Turns the text of table layouts into checked TableLayout values: flavor, file names, fields,
 * tags and rows of typed values. Reading a folder reads its files one by one, and each text goes
 * through a Parser made for that text alone. The Parser first runs over the lines, filling the
 * layout and setting row texts aside, then converts the rows and checks tag expressions and the
 * memo name against the complete field list. Statements may therefore come in any order. The first
 * error ends the work and comes back as a status, which for a faulty statement names the source
 * and line.
 */
#include "layout_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace templates {

namespace {

// Works byte by byte, so the result is as long as the input. The cast to unsigned char is needed
// because toupper is undefined for negative values, which bytes above 0x7F can be where char is
// signed.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// The length test comes first, so texts of different length are told apart without building the
// two upper-case copies.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && upper(a) == upper(b);
}

// Returns a view into the caller's text, not a copy, so that text must outlive the result. For "
// ab " b stops at 1 and e at 3, giving "ab"; a text of blanks only gives an empty view, as e never
// goes below b.
std::string_view trim(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    size_t e = s.size();
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Splits off the first blank-separated word; `rest` gets the trimmed remainder.
std::string_view firstWord(std::string_view s, std::string_view& rest) {
    // `s` is a copy of the view, so a caller may pass the same variable as `s` and `rest`, as
    // words() does. An empty or blank text gives an empty word and an empty rest.
    s = trim(s);
    size_t i = 0;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    rest = trim(s.substr(i));
    return s.substr(0, i);
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::string_view rest;
    // An empty word can only mean that nothing is left, since firstWord skips leading blanks; that
    // ends the loop.
    for (std::string_view w = firstWord(s, rest); !w.empty(); w = firstWord(rest, rest))
        out.push_back(w);
    return out;
}

// Code points of a UTF-8 text: the width a text takes in its field once the
// engine has stored it in a single-byte code page.
size_t characterCount(std::string_view s) {
    size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is the two bytes C3
    // A9 and counts as 1.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Takes digits only, so a sign is refused along with empty text. The limit of four digits keeps
// the value at 9999 or less, so the sum cannot overflow.
std::optional<int> parseInt(std::string_view s) {
    if (s.empty() || s.size() > 4) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The one naming rule for fields, tags and the table itself: 1 to 10 characters, not starting with
// a digit.
bool validFieldName(std::string_view name) {
    if (name.empty() || name.size() > 10 || !isNameStart(name[0])) return false;
    return std::all_of(name.begin(), name.end(), isNameChar);
}

class Parser {
public:
    // The output name is a default that an `output` statement replaces or removes. `source` is
    // kept as a view and must outlive the Parser.
    Parser(std::string_view name, std::string_view source) : m_source(source) {
        m_layout.name = std::string(name);
        m_layout.output = std::string(name) + ".ORG";
    }

    storage::Result<TableLayout> parse(std::string_view text) {
        size_t pos = 0;
        // The `<=` lets the text after the last newline count as a line even when it is empty;
        // statement() accepts empty lines. At the last line `end` is text.size(), so `pos` goes
        // one past it and the loop stops.
        while (pos <= text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // Raised before the statement runs, so lines count from 1 and fail() names the line
            // being read.
            ++m_line;
            if (auto st = statement(line); !st.isOk()) return st;
            pos = end + 1;
        }
        if (m_layout.fields.empty()) return fail("the layout has no field");
        // Rows wait until all lines are read because converting a value needs its field's type and
        // width, and a `field` line may follow the `row` line. m_line is set back to the row's own
        // line for the messages of fail().
        for (auto& raw : m_rawRows) {
            m_line = raw.line;
            auto row = convertRow(raw.values);
            if (!row) return row.status();
            m_layout.rows.push_back(std::move(row.value()));
        }
        for (const auto& tag : m_layout.tags) {
            // The tag's position is worked out from its address, so the loop must go by reference;
            // a copy would lie outside the array. m_tagLines has an entry at the same position for
            // each tag.
            m_line = m_tagLines[&tag - m_layout.tags.data()];
            if (auto st = checkExpression(tag.expression); !st.isOk()) return st;
        }
        // Checked last for the same reason as the rows: a memo field may be declared after the
        // `memo` line. m_memoLine is set whenever memoName is.
        m_line = m_memoLine;
        if (!m_layout.memoName.empty() && !m_layout.hasMemo())
            return fail("a memo name is given but the table has no memo field");
        return m_layout;
    }

private:
    // Values are kept as text with their line number until the fields are known.
    struct RawRow {
        int line = 0;
        std::vector<std::string> values;
    };

    // The line reported is whatever m_line holds, so the passes after the reading loop must set it
    // before they call anything that can fail.
    storage::Status fail(const std::string& message) const {
        return storage::Status::invalid(std::string(m_source) + ":" + std::to_string(m_line) +
                                        ": " + message);
    }

    // Keywords match in lower case only. A `#` starts a comment only as the first character that
    // is not blank; later in a line it belongs to the statement, so a row value may contain it.
    storage::Status statement(std::string_view line) {
        std::string_view body = trim(line);
        if (body.empty() || body.front() == '#') return {};
        std::string_view rest;
        std::string_view keyword = firstWord(body, rest);
        if (keyword == "flavor") return flavor(rest);
        if (keyword == "output") return output(rest);
        if (keyword == "memo") return memo(rest);
        if (keyword == "index") return index(rest);
        if (keyword == "field") return field(rest);
        if (keyword == "tag") return tag(rest, false);
        if (keyword == "utag") return tag(rest, true);
        // Gets the whole line and not `rest`, which has been trimmed and would lose blanks that
        // belong to the first and last values.
        if (keyword == "row") return row(line);
        return fail("unknown statement \"" + std::string(keyword) + "\"");
    }

    storage::Status flavor(std::string_view rest) {
        if (rest == "foxpro2")
            m_layout.flavor = storage::Flavor::FoxPro2;
        else if (rest == "dbase3")
            m_layout.flavor = storage::Flavor::DBase3;
        else if (rest == "vfp")
            m_layout.flavor = storage::Flavor::VisualFoxPro;
        else
            return fail("unknown flavor \"" + std::string(rest) + "\"");
        return {};
    }

    // Letters, digits, `_`, `.` and `-` only, so a name can hold no blank and no folder separator.
    // "." and ".." would pass the character test and are refused by themselves.
    static bool validFileName(std::string_view name) {
        if (name.empty() || name == "." || name == "..") return false;
        return std::all_of(name.begin(), name.end(),
                           [](char c) { return isNameChar(c) || c == '.' || c == '-'; });
    }

    storage::Status output(std::string_view rest) {
        // "none" is taken as the word for no output file, which also makes indexName() return
        // nothing.
        if (rest == "none") {
            m_layout.output.reset();
            return {};
        }
        if (!validFileName(rest)) return fail("bad output file name \"" + std::string(rest) + "\"");
        m_layout.output = std::string(rest);
        return {};
    }

    storage::Status memo(std::string_view rest) {
        if (!validFileName(rest)) return fail("bad memo file name \"" + std::string(rest) + "\"");
        m_layout.memoName = std::string(rest);
        m_memoLine = m_line;
        return {};
    }

    // Only keeps indexName() from giving a name; the tags are still stored and their expressions
    // still checked.
    storage::Status index(std::string_view rest) {
        if (rest != "none") return fail("\"index\" takes only \"none\"");
        m_layout.writeIndex = false;
        return {};
    }

    storage::Status field(std::string_view rest) {
        auto w = words(rest);
        if (w.size() < 2 || w.size() > 4)
            return fail("expected: field NAME TYPE [WIDTH [DECIMALS]]");
        if (!validFieldName(w[0]))
            return fail("bad field name \"" + std::string(w[0]) +
                        "\" (letters, digits, _; at most 10)");
        // fieldIndex ignores case, so `name` and `NAME` count as the same field. Names are stored
        // in upper case below.
        if (m_layout.fieldIndex(w[0]) >= 0)
            return fail("field \"" + std::string(w[0]) + "\" given twice");
        if (w[1].size() != 1) return fail("bad field type \"" + std::string(w[1]) + "\"");
        storage::FieldDef def;
        def.name = upper(w[0]);
        def.type = static_cast<char>(std::toupper(static_cast<unsigned char>(w[1][0])));
        std::optional<int> width, decimals;
        // The assignment inside the condition is intended: a word that parseInt refuses leaves the
        // value empty and the line fails, while a word that is not there leaves it empty without
        // an error.
        if (w.size() >= 3 && !(width = parseInt(w[2])))
            return fail("bad width \"" + std::string(w[2]) + "\"");
        if (w.size() == 4 && !(decimals = parseInt(w[3])))
            return fail("bad decimals \"" + std::string(w[3]) + "\"");
        switch (def.type) {
            case 'C':
                if (!width || *width < 1 || *width > 254)
                    return fail("a text field needs a width of 1 to 254");
                if (decimals.value_or(0) != 0) return fail("a text field has no decimals");
                break;
            case 'N':
            case 'F':
                if (!width || *width < 1 || *width > 20)
                    return fail("a number field needs a width of 1 to 20");
                // Decimals need two more places, for the point and a digit before it: width 5
                // allows at most 3. The test for more than 0 lets a width of 1 pass without
                // decimals, where `*width - 2` is -1.
                if (decimals.value_or(0) > 0 && decimals.value_or(0) > *width - 2)
                    return fail("the decimals do not fit the width");
                break;
            case 'D':
            case 'L':
            case 'M': {
                // These types have one possible width, so it may be left out: 8 for D, 1 for L, 10
                // for M. A given width must match, and the fixed one is filled in for the common
                // code after the switch.
                int fixed = def.type == 'D' ? 8 : def.type == 'L' ? 1 : 10;
                if (width && *width != fixed)
                    return fail(std::string("a field of type ") + def.type + " is " +
                                std::to_string(fixed) + " wide");
                if (decimals.value_or(0) != 0) return fail("only number fields have decimals");
                width = fixed;
                break;
            }
            default:
                return fail("bad field type \"" + std::string(w[1]) + "\" (C, N, F, D, L or M)");
        }
        def.width = *width;
        def.decimals = decimals.value_or(0);
        m_layout.fields.push_back(def);
        return {};
    }

    // The expression is the rest of the line, inner blanks included. It is checked only after all
    // lines are read, since it may name fields declared further down.
    storage::Status tag(std::string_view rest, bool unique) {
        std::string_view expression;
        std::string_view name = firstWord(rest, expression);
        if (!validFieldName(name)) return fail("bad tag name \"" + std::string(name) + "\"");
        if (expression.empty())
            return fail("the tag \"" + std::string(name) + "\" has no expression");
        // `tag` and `utag` share one set of names, compared without regard to case. The name
        // itself is stored as written.
        for (const auto& t : m_layout.tags)
            if (equalsNoCase(t.name, name))
                return fail("tag \"" + std::string(name) + "\" given twice");
        m_layout.tags.push_back({std::string(name), std::string(expression), unique});
        // Must be pushed together with the tag, as parse() finds the line by the tag's position.
        m_tagLines.push_back(m_line);
        return {};
    }

    storage::Status row(std::string_view line) {
        // The values are everything after "row " as written, blanks included.
        std::string_view body = line;
        while (!body.empty() && std::isspace(static_cast<unsigned char>(body.front())))
            body.remove_prefix(1);
        // Drops the three letters of "row", which statement() has already recognised. Just one
        // blank or tab after them is the separator; further ones belong to the first value, so
        // "row", two blanks and "A|B" give " A" and "B".
        body.remove_prefix(3);
        if (!body.empty() && (body.front() == ' ' || body.front() == '\t')) body.remove_prefix(1);
        RawRow raw;
        raw.line = m_line;
        size_t pos = 0;
        // Each bar ends a value and there is no way to escape one. "A||B" gives three values with
        // an empty one in the middle, "A|" gives "A" and an empty one, and a bare `row` gives a
        // single empty value.
        while (true) {
            size_t bar = body.find('|', pos);
            raw.values.emplace_back(body.substr(
                pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos));
            if (bar == std::string_view::npos) break;
            pos = bar + 1;
        }
        m_rawRows.push_back(std::move(raw));
        return {};
    }

    // The result has exactly one value for each field, in field order. A short row is filled up
    // with blank values; a row with too many values is an error.
    storage::Result<std::vector<expr::Value>> convertRow(
        const std::vector<std::string>& values) const {
        const auto& fields = m_layout.fields;
        if (values.size() > fields.size())
            return fail("the row has " + std::to_string(values.size()) + " values for " +
                        std::to_string(fields.size()) + " fields");
        std::vector<expr::Value> out;
        for (size_t i = 0; i < fields.size(); ++i) {
            const auto& f = fields[i];
            if (i >= values.size()) {
                out.push_back(blankValue(f));
                continue;
            }
            auto v = convertValue(f, values[i]);
            if (!v) return v.status();
            out.push_back(std::move(v.value()));
        }
        return out;
    }

    // Text and memo values keep their blanks, while the other types are trimmed first and may be
    // left empty. Messages quote the text as it was written.
    storage::Result<expr::Value> convertValue(const storage::FieldDef& f,
                                              const std::string& text) const {
        const std::string where = " for field " + f.name;
        switch (f.type) {
            case 'C':
                // Width is counted in characters and not bytes, so five accented letters fit a
                // field of width 5 though they take ten bytes in UTF-8.
                if (characterCount(text) > static_cast<size_t>(f.width))
                    return fail("\"" + text + "\" is wider than " + std::to_string(f.width) +
                                where);
                return expr::Value(text);
            case 'M':
                return expr::Value(text);
            case 'N':
            case 'F': {
                std::string_view t = trim(text);
                if (t.empty()) return blankValue(f);
                auto d = expr::Decimal::parse(t);
                if (!d) return fail("\"" + text + "\" is not a number" + where);
                // Tried here only to see that the number fits the field; the value returned is the
                // parsed number itself.
                if (!d->toField(f.width, f.decimals))
                    return fail("\"" + text + "\" does not fit " + std::to_string(f.width) + "," +
                                std::to_string(f.decimals) + where);
                return expr::Value(*d);
            }
            case 'D': {
                std::string_view t = trim(text);
                if (t.empty()) return expr::Value(expr::Date());
                // The length is tested before fromDtos is called, so anything but eight characters
                // is refused, such as a date written with dashes.
                auto d = t.size() == 8 ? expr::Date::fromDtos(t) : std::nullopt;
                if (!d) return fail("\"" + text + "\" is not a date YYYYMMDD" + where);
                return expr::Value(*d);
            }
            case 'L': {
                std::string t = upper(trim(text));
                if (t.empty() || t == "F") return expr::Value(false);
                if (t == "T") return expr::Value(true);
                return fail("\"" + text + "\" is not T or F" + where);
            }
        }
        return fail("unsupported type" + where);
    }

    // Every name in a tag expression must be a field of the table, so that a
    // mistyped field name is caught here and not when the index is built.
    storage::Status checkExpression(std::string_view expression) const {
        // Quoted text is skipped up to the next quote of the same kind. A name with `(` directly
        // after it is taken as a function and not checked; a blank between them makes it count as
        // a field name. In UPPER(NAME)+"x", UPPER passes as a call, NAME must be a field and "x"
        // is skipped.
        size_t i = 0;
        while (i < expression.size()) {
            char c = expression[i];
            if (c == '"' || c == '\'') {
                size_t close = expression.find(c, i + 1);
                if (close == std::string_view::npos)
                    return fail("unclosed text in a tag expression");
                i = close + 1;
            } else if (isNameStart(c)) {
                size_t b = i;
                while (i < expression.size() && isNameChar(expression[i])) ++i;
                std::string_view name = expression.substr(b, i - b);
                bool call = i < expression.size() && expression[i] == '(';
                if (!call && m_layout.fieldIndex(name) < 0)
                    return fail("the tag expression names \"" + std::string(name) +
                                "\", which is no field");
            } else {
                ++i;
            }
        }
        return {};
    }

    std::string_view m_source;
    int m_line = 0;
    int m_memoLine = 0;
    TableLayout m_layout;
    std::vector<RawRow> m_rawRows;
    // Runs parallel to m_layout.tags: entry i is the line of tag i.
    std::vector<int> m_tagLines;
};

}  // namespace

bool TableLayout::hasMemo() const {
    return std::any_of(fields.begin(), fields.end(), [](const auto& f) { return f.type == 'M'; });
}

// Gives nothing when there is no output file, the index is switched off or there are no tags. Only
// the last extension is replaced: "A.B.ORG" becomes "A.B.CDX".
std::optional<std::string> TableLayout::indexName() const {
    if (!output || !writeIndex || tags.empty()) return std::nullopt;
    return std::filesystem::path(*output).stem().string() + ".CDX";
}

// Compares without regard to case and returns -1 for an unknown name, so callers test the sign
// before using the result as an index.
int TableLayout::fieldIndex(std::string_view name) const {
    for (size_t i = 0; i < fields.size(); ++i)
        if (equalsNoCase(fields[i].name, name)) return static_cast<int>(i);
    return -1;
}

// Stands in for values missing at the end of a row and for number values left blank. Types not
// listed, C and M among them, get an empty text.
expr::Value blankValue(const storage::FieldDef& field) {
    switch (field.type) {
        case 'N':
        case 'F':
            return expr::Value(expr::Decimal());
        case 'D':
            return expr::Value(expr::Date());
        case 'L':
            return expr::Value(false);
        default:
            return expr::Value(std::string());
    }
}

storage::Result<TableLayout> parseLayout(std::string_view name, std::string_view text,
                                         std::string_view source) {
    // The table name keeps to the rule for field names, so a stem such as "customers_2024", 14
    // characters long, is refused. No line has been read yet, so the message carries the source
    // alone.
    if (!validFieldName(name))
        return storage::Status::invalid(std::string(source) + ": bad table name");
    return Parser(upper(name), source).parse(text);
}

storage::Result<TableLayout> readLayoutFile(const std::filesystem::path& file) {
    // Opened as binary so that the bytes arrive unchanged on every platform; the parser removes
    // the carriage return of CRLF line ends itself.
    std::ifstream in(file, std::ios::binary);
    if (!in) return storage::Status::ioError("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    // The file's stem becomes the table name, and its name without the folder is what error
    // messages show.
    return parseLayout(file.stem().string(), text.str(), file.filename().string());
}

storage::Result<std::vector<TableLayout>> readLayoutFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // The error_code forms report a failure to open or advance through `ec` instead of throwing.
    // The loop then stops, and the test after it keeps a partial list from being taken for the
    // whole folder.
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".txt") files.push_back(it->path());
    if (ec) return storage::Status::ioError("cannot list " + folder.string() + ": " + ec.message());
    // Directory order is unspecified, so sorting makes the order of the layouts, and which faulty
    // file is reported first, the same on each run.
    std::sort(files.begin(), files.end());
    std::vector<TableLayout> layouts;
    for (const auto& f : files) {
        auto layout = readLayoutFile(f);
        // One bad file fails the whole folder; layouts read before it are dropped. A folder
        // without .txt files gives an empty list and no error.
        if (!layout) return layout.status();
        layouts.push_back(std::move(layout.value()));
    }
    return layouts;
}

}  // namespace templates
