// The report engine: rows of the layout's table (with its joins) filtered,
// ordered, grouped and summed, the bands filled and cut into pages.
#include "core/report/engine.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "core/engine_messages.h"
#include "core/files.h"
#include "core/ports/report_viewer.h"
#include "core/report/messages.h"
#include "storage/table.h"

namespace fs = std::filesystem;

namespace core::report {

namespace {

// ---- names -----------------------------------------------------------------

// A Latin-1 letter written in UTF-8 (the accented letters and Ñ): 0xC3 then
// 0x80-0xBF except × and ÷.
bool latinLetterAt(std::string_view s, size_t i) {
    if (i + 1 >= s.size() || static_cast<unsigned char>(s[i]) != 0xC3) return false;
    const auto n = static_cast<unsigned char>(s[i + 1]);
    return n >= 0x80 && n <= 0xBF && n != 0x97 && n != 0xB7;
}

// Letters, digits, underscores, hyphens, blanks and accented letters pass, with at least one that
// is not a blank. A dot or a slash does not, so a part such as .. is refused.
bool validPart(std::string_view part) {
    if (part.empty()) return false;
    bool nonBlank = false;
    for (size_t i = 0; i < part.size(); ++i) {
        const auto c = static_cast<unsigned char>(part[i]);
        if (std::isalnum(c) || c == '_' || c == '-') {
            nonBlank = true;
        } else if (c == ' ') {
        } else if (latinLetterAt(part, i)) {
            nonBlank = true;
            // Steps over the letter's first byte; the loop's own step takes the second.
            ++i;
        } else {
            return false;
        }
    }
    return nonBlank;
}

std::string_view rtrimBlanks(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

struct NameParts {
    std::string folder;  // empty for a bare name
    std::string file;    // without extension
};

// A name has one folder at most: a/b gives folder a and file b, while a/b/c leaves b/c as the
// file, whose slash validPart refuses. A leading slash fails too, since the folder is then empty.
std::optional<NameParts> splitName(std::string_view name) {
    name = rtrimBlanks(name);
    std::string n(name);
    std::replace(n.begin(), n.end(), '\\', '/');
    NameParts parts;
    const size_t slash = n.find('/');
    if (slash != std::string::npos) {
        parts.folder = n.substr(0, slash);
        parts.file = n.substr(slash + 1);
        if (!validPart(parts.folder)) return std::nullopt;
    } else {
        parts.file = n;
    }
    // The extension comes off in whatever case it was typed, because findLayout adds it again. A
    // name that is nothing but the extension keeps it.
    if (parts.file.size() > kExtension.size() &&
        text::upper(parts.file.substr(parts.file.size() - kExtension.size())) ==
            text::upper(kExtension))
        parts.file.resize(parts.file.size() - kExtension.size());
    if (!validPart(parts.file)) return std::nullopt;
    return parts;
}

// Both paths are resolved, links included, and compared component by component: /r/ab is not
// inside /r/a, though its text begins alike. The folder itself does not count as inside, and a
// path that cannot be resolved gives false.
bool inside(const fs::path& file, const fs::path& folder) {
    std::error_code ec;
    const fs::path f = fs::weakly_canonical(file, ec);
    if (ec) return false;
    const fs::path d = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    auto [a, b] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
    return a == d.end() && b != f.end();
}

// ---- values as text ----------------------------------------------------------

size_t charCount(std::string_view s) {
    // Counts UTF-8 characters by leaving out continuation bytes, those of the form 10xxxxxx: Sí
    // has 3 bytes and counts as 2. Field widths are measured this way.
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The first `chars` characters of s.
std::string cutChars(std::string_view s, size_t chars) {
    size_t n = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // Stops at the first byte of the next character, so a character of several bytes is
            // kept whole or left out.
            if (n == chars) break;
            ++n;
        }
    }
    return std::string(s.substr(0, i));
}

std::string groupedNumber(const expr::Decimal& d, int decimals, bool grouped) {
    std::string s = d.toString(decimals);
    std::string sign;
    // The sign comes off before grouping, or it would count as a digit: -123 would come out as
    // -.123.
    if (!s.empty() && s[0] == '-') {
        sign = "-";
        s.erase(0, 1);
    }
    std::string intPart = s, frac;
    if (auto dot = s.find('.'); dot != std::string::npos) {
        intPart = s.substr(0, dot);
        frac = s.substr(dot + 1);
    }
    std::string out;
    for (size_t i = 0; i < intPart.size(); ++i) {
        // A dot goes where the digits left are a multiple of three: in 1234567 before i = 1 and i
        // = 4, giving 1.234.567.
        if (grouped && i > 0 && (intPart.size() - i) % 3 == 0) out += '.';
        out += intPart[i];
    }
    if (!frac.empty()) out += "," + frac;
    return sign + out;
}

std::string timeText(int64_t secs) {
    // Whole days are dropped: 90061 leaves 3661 and reads 01:01:01.
    const int64_t day = secs % 86400;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(day / 3600),
                  static_cast<int>(day / 60 % 60), static_cast<int>(day % 60));
    return buf;
}

std::string fieldText(const Field& f, const expr::Value& v) {
    std::string s;
    Align align = f.align;
    bool number = false;
    switch (v.type()) {
        case expr::Type::Number:
            s = groupedNumber(v.number(), f.decimals, f.grouped);
            number = true;
            // Auto becomes right for numbers here; for the other types it stays Auto, which the
            // last switch takes as left.
            if (align == Align::Auto) align = Align::Right;
            break;
        case expr::Type::Text:
            s = std::string(rtrimBlanks(v.text()));
            break;
        case expr::Type::Date:
            s = v.date().isEmpty() ? std::string() : v.date().dmy();
            break;
        case expr::Type::DateTime:
            s = v.dateTime().isEmpty()
                    ? std::string()
                    : v.dateTime().date().dmy() + " " + timeText(v.dateTime().seconds());
            break;
        case expr::Type::Logical:
            s = v.logical() ? "Sí" : "No";
            break;
    }
    // A width of 0 or less means as wide as the text, with no padding or cutting.
    if (f.width <= 0) return s;
    const size_t w = static_cast<size_t>(f.width);
    const size_t n = charCount(s);
    // A number that does not fit shows stars rather than a wrong amount.
    if (n > w) return number ? std::string(w, '*') : cutChars(s, w);
    const size_t pad = w - n;
    switch (align == Align::Auto ? Align::Left : align) {
        case Align::Right:
            return std::string(pad, ' ') + s;
        case Align::Center:
            // An odd blank goes to the right: 5 are split into 2 and 3.
            return std::string(pad / 2, ' ') + s + std::string(pad - pad / 2, ' ');
        default:
            return s + std::string(pad, ' ');
    }
}

// ---- rows --------------------------------------------------------------------

// The names of a row: the table's fields, then the joined tables' fields as
// alias_field and, where no earlier table has the name, bare.
struct Frame {
    // names and blank grow together, table by table, so that a position found in names exists in
    // blank and in a full row.
    std::unordered_map<std::string, size_t> names;  // folded name -> position
    std::vector<expr::Value> blank;                 // empty values of every position
};

class RowScope : public expr::Scope {
public:
    RowScope(const Frame& f) : m_frame(f) {}
    // The row is kept by pointer, not copied, so it must stay alive and in place while names are
    // looked up. With null the names still resolve, to the blank values.
    void setRow(const std::vector<expr::Value>* row) { m_row = row; }
    const expr::Value* lookup(std::string_view folded) const override {
        auto it = m_frame.names.find(std::string(folded));
        if (it == m_frame.names.end()) return nullptr;
        return &(m_row ? *m_row : m_frame.blank)[it->second];
    }

private:
    const Frame& m_frame;
    const std::vector<expr::Value>* m_row = nullptr;
};

// Text of a key for joins: texts without trailing blanks, numbers and dates
// as written.
std::string keyText(const expr::Value& v) {
    // The leading letter keeps types apart: the number 5 does not join the text 5, nor a date a
    // date-time.
    switch (v.type()) {
        case expr::Type::Text:
            return "C" + std::string(rtrimBlanks(v.text()));
        case expr::Type::Number:
            return "N" + v.number().toString();
        case expr::Type::Date:
            return "D" + v.date().dtos();
        case expr::Type::DateTime:
            return "T" + std::to_string(v.dateTime().seconds());
        case expr::Type::Logical:
            return v.logical() ? "LT" : "LF";
    }
    return {};
}

int compareValues(const expr::Value& a, const expr::Value& b) {
    // Values of different types follow the order of expr::Type, so a key that changes type from
    // row to row still sorts consistently.
    if (a.type() != b.type()) return a.type() < b.type() ? -1 : 1;
    switch (a.type()) {
        case expr::Type::Number: {
            auto c = a.number() <=> b.number();
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        case expr::Type::Text:
            return a.text().compare(b.text()) < 0 ? -1 : a.text() == b.text() ? 0 : 1;
        case expr::Type::Date:
            return a.date() < b.date() ? -1 : a.date() == b.date() ? 0 : 1;
        case expr::Type::DateTime:
            return a.dateTime() < b.dateTime() ? -1 : a.dateTime() == b.dateTime() ? 0 : 1;
        case expr::Type::Logical:
            return static_cast<int>(a.logical()) - static_cast<int>(b.logical());
    }
    return 0;
}

struct Failure {
    std::string message;
};

// Makes one document: loadRows fills m_rows, filterAndOrder thins and sorts them, walk lays them
// out. Expressions see whichever row m_rowScope points at, so it has to be set before evaluating.
// Rows and names are added to and not cleared at the start, so an object serves for one run. The
// layout and context are held by reference and must outlive it.
class Runner {
public:
    Runner(Context& ctx, const Layout& layout, std::string_view name, const RunOptions& opts)
        : m_ctx(ctx),
          m_layout(layout),
          m_name(name),
          m_rowScope(m_frame),
          m_current(opts.currentRow) {
        m_scope.push(&m_vars);
        m_scope.push(&m_rowScope);
        m_scope.push(&m_ctx.session.scope());
        m_opts = m_ctx.session.evalOptions(opts.functions ? opts.functions : &layoutFunctions());
        // Lends the caller's CurrentRow a view of the row being evaluated. The destructor takes it
        // back, since the pointer would otherwise outlast m_rowScope.
        if (m_current) m_current->fields = &m_rowScope;
    }
    ~Runner() {
        if (m_current) m_current->fields = nullptr;
    }
    // m_scope holds pointers to members of this object, so the scopes of a copy would lead back to
    // the original.
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    std::optional<Failure> failure;

    bool run(const std::string& table, Document& doc) {
        if (!loadRows(table)) return false;
        if (!filterAndOrder()) return false;
        return walk(doc);
    }

private:
    // Returns false so that a caller can end with return fail(...). The first message is kept, and
    // later ones do not replace it.
    bool fail(std::string message) {
        if (!failure) failure = Failure{std::move(message)};
        return false;
    }

    bool evalError(std::string_view band, std::string_view text, const expr::Error& e) {
        // The position is counted from 0 and shown from 1.
        return fail(msg::errorExpresion(
            m_name, band, text, "posición " + std::to_string(e.position + 1) + ": " + e.message));
    }

    std::optional<expr::Value> eval(const expr::Program& p, std::string_view band,
                                    std::string_view text) {
        auto v = p.eval(m_scope, m_opts);
        if (!v) {
            evalError(band, text, v.error());
            return std::nullopt;
        }
        return std::move(v).value();
    }

    std::optional<std::unique_ptr<storage::Table>> openTable(const std::string& name) {
        const fs::path data = m_ctx.session.dataFolder();
        auto file = findTable(data, name);
        if (!file) {
            fail(msg::tablaNoExiste(m_name, name));
            return std::nullopt;
        }
        auto t = storage::Table::open(*file, {storage::OpenMode::ReadOnly});
        if (!t) {
            fail(msg::tablaIlegible(m_name, name, spanishMessage(t.status())));
            return std::nullopt;
        }
        return std::move(*t);
    }

    // The fields' names at `base`: bare where no earlier table has the name,
    // and alias_field.
    static void addNames(Frame& frame, const storage::Layout& fields, const std::string& alias,
                         size_t base) {
        for (size_t i = 0; i < fields.size(); ++i) {
            // try_emplace leaves an existing name alone. Say the main table has 4 fields, one
            // called name, and a table joined as c has name as its second field: c_name gets
            // position 4 + 1 = 5, while name stays with the main table.
            frame.names.try_emplace(expr::foldName(fields[i].name), base + i);
            if (!alias.empty())
                frame.names.try_emplace(expr::foldName(alias + "_" + fields[i].name), base + i);
        }
    }

    bool loadRows(const std::string& tableName) {
        auto main = openTable(tableName);
        if (!main) return false;
        const storage::Layout& mainFields = (*main)->fields();
        addNames(m_frame, mainFields, {}, 0);
        storage::Record blank = (*main)->blank();
        for (size_t i = 0; i < blank.size(); ++i) m_frame.blank.push_back(blank[i]);

        // Each joined table: read whole, keyed by its own key expression.
        struct Joined {
            size_t base = 0;
            std::unordered_map<std::string, std::vector<expr::Value>> rows;
        };
        std::vector<Joined> joined;
        for (const Join& j : m_layout.joins) {
            auto t = openTable(j.table);
            if (!t) return false;
            Joined jd;
            // Taken before this table's blanks are appended: with 4 main fields the first join
            // starts at 4, and if that one has 3 fields the second starts at 7.
            jd.base = m_frame.blank.size();
            const size_t width = (*t)->fields().size();
            // The joined table's own key is evaluated with its bare field names and the session's
            // names, without the main table's fields.
            Frame own;
            addNames(own, (*t)->fields(), {}, 0);
            RowScope ownRow(own);
            expr::LayeredScope ownScope;
            ownScope.push(&ownRow);
            ownScope.push(&m_ctx.session.scope());
            const std::string band = "unir " + j.table;
            auto cur = (*t)->scan();  // deleted rows hidden
            for (; cur.valid(); (void)cur.next()) {
                std::vector<expr::Value> row;
                row.reserve(width);
                for (size_t i = 0; i < width; ++i) row.push_back(cur.get(static_cast<int>(i)));
                ownRow.setRow(&row);
                auto k = j.own.eval(ownScope, m_opts);
                if (!k) return evalError(band, j.ownText, k.error());
                // When several rows share a key the first one scanned is kept, so a join does not
                // multiply the rows of the report.
                jd.rows.try_emplace(keyText(*k), std::move(row));
            }
            // The results of next are ignored in the loop; a read error is picked up here, so a
            // table cut short is not taken for a complete one.
            if (!cur.status())
                return fail(msg::tablaIlegible(m_name, j.table, spanishMessage(cur.status())));
            addNames(m_frame, (*t)->fields(), j.alias, jd.base);
            storage::Record b = (*t)->blank();
            for (size_t i = 0; i < b.size(); ++i) m_frame.blank.push_back(b[i]);
            joined.push_back(std::move(jd));
        }

        auto cur = (*main)->scan();  // deleted rows hidden
        const size_t width = mainFields.size();
        for (; cur.valid(); (void)cur.next()) {
            // Starting from the blanks means a row with no match in a joined table stays in the
            // report, with empty values for that table.
            std::vector<expr::Value> row = m_frame.blank;
            for (size_t i = 0; i < width; ++i) row[i] = cur.get(static_cast<int>(i));
            m_rowScope.setRow(&row);
            for (size_t k = 0; k < joined.size(); ++k) {
                const Join& j = m_layout.joins[k];
                // Matches of earlier joins are already copied into row, so this key can use fields
                // of a table joined before it.
                auto key = eval(j.key, "unir " + j.table, j.keyText);
                if (!key) return false;
                auto it = joined[k].rows.find(keyText(*key));
                if (it != joined[k].rows.end())
                    std::copy(it->second.begin(), it->second.end(),
                              row.begin() + static_cast<std::ptrdiff_t>(joined[k].base));
            }
            m_rows.push_back(std::move(row));
        }
        // The scope still points at a row local to the loop, which is gone by now.
        m_rowScope.setRow(nullptr);
        if (!cur.status())
            return fail(msg::tablaIlegible(m_name, tableName, spanishMessage(cur.status())));
        return true;
    }

    bool filterAndOrder() {
        if (m_layout.filter) {
            std::vector<std::vector<expr::Value>> kept;
            for (auto& row : m_rows) {
                m_rowScope.setRow(&row);
                auto v = eval(*m_layout.filter, "filtro", m_layout.filterText);
                if (!v) return false;
                if (!v->isLogical())
                    return fail(msg::errorExpresion(m_name, "filtro", m_layout.filterText,
                                                    "el filtro debe ser lógico"));
                if (v->logical()) kept.push_back(std::move(row));
            }
            m_rows = std::move(kept);
        }
        if (!m_layout.order.empty()) {
            // Keys are worked out once per row and before the sort, because an evaluation can fail
            // and a comparison has no way to report it. The number beside them is the row's place
            // in m_rows.
            std::vector<std::pair<std::vector<expr::Value>, size_t>> keys;
            keys.reserve(m_rows.size());
            for (size_t i = 0; i < m_rows.size(); ++i) {
                m_rowScope.setRow(&m_rows[i]);
                std::vector<expr::Value> k;
                for (size_t o = 0; o < m_layout.order.size(); ++o) {
                    auto v = eval(m_layout.order[o], "orden", m_layout.orderText[o]);
                    if (!v) return false;
                    k.push_back(std::move(*v));
                }
                keys.emplace_back(std::move(k), i);
            }
            // Ascending by the first key that differs. The stable sort leaves rows with equal keys
            // in the order they were scanned.
            std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
                for (size_t o = 0; o < a.first.size(); ++o) {
                    const int c = compareValues(a.first[o], b.first[o]);
                    if (c) return c < 0;
                }
                return false;
            });
            std::vector<std::vector<expr::Value>> sorted;
            sorted.reserve(m_rows.size());
            for (auto& k : keys) sorted.push_back(std::move(m_rows[k.second]));
            m_rows = std::move(sorted);
        }
        // Filtering and sorting move the rows, so the pointer set above must not be used further.
        m_rowScope.setRow(nullptr);
        return true;
    }

    // ---- bands and pages -------------------------------------------------

    bool lineText(const Band& band, const Line& line, std::string& out) {
        out.clear();
        for (const Piece& p : line) {
            if (!p.field) {
                out += p.literal;
                continue;
            }
            auto v = eval(p.field->program, band.name, p.field->text);
            if (!v) return false;
            out += fieldText(*p.field, *v);
        }
        // Blanks at the end go before the cut, and the columns count characters, not bytes.
        out = cutChars(std::string(rtrimBlanks(out)), static_cast<size_t>(m_layout.setup.columns));
        return true;
    }

    // A layout without the band gives no lines and counts as success. Callers get the lines in a
    // list of their own, so a failed expression adds no part of the band to a page.
    bool bandLines(const Band* band, std::vector<std::string>& out) {
        out.clear();
        if (!band) return true;
        std::string s;
        for (const Line& l : band->lines) {
            if (!lineText(*band, l, s)) return false;
            out.push_back(s);
        }
        return true;
    }

    bool startPage() {
        m_doc->pages.emplace_back();
        // The page is added first, so the page number equals the size, and the header is then
        // evaluated with that number.
        m_vars.set("_pagina", static_cast<int>(m_doc->pages.size()));
        std::vector<std::string> header;
        if (!bandLines(m_layout.band(BandKind::PageHeader), header)) return false;
        m_doc->pages.back().lines = std::move(header);
        // The footer's lines are set aside from the start: 60 lines with a header of 4 and a
        // footer of 2 leave 54 for the body.
        m_bodyLeft = m_layout.setup.lines - static_cast<int>(m_doc->pages.back().lines.size()) -
                     m_footerLines;
        return true;
    }

    bool endPage() {
        Page& page = m_doc->pages.back();
        std::vector<std::string> footer;
        if (!bandLines(m_layout.band(BandKind::PageFooter), footer)) return false;
        if (!footer.empty()) {
            page.lines.resize(static_cast<size_t>(m_layout.setup.lines) - footer.size());
            page.lines.insert(page.lines.end(), footer.begin(), footer.end());
        }
        return true;
    }

    // Builds the band's lines once, then lays them one by one, closing a page and opening the next
    // when the space runs out, so a band can be split between pages. Lines that run over are not
    // evaluated again. A band without lines does not open a page.
    bool place(const Band* band) {
        if (!band || band->lines.empty()) return true;
        // The band's fields see the page it starts on.
        const size_t pages = m_doc->pages.size();
        m_vars.set("_pagina", static_cast<int>(pages == 0 || m_bodyLeft <= 0 ? pages + 1 : pages));
        std::vector<std::string> lines;
        if (!bandLines(band, lines)) return false;
        for (auto& l : lines) {
            if (m_doc->pages.empty() || m_bodyLeft <= 0) {
                if (!m_doc->pages.empty() && !endPage()) return false;
                if (!startPage()) return false;
            }
            m_doc->pages.back().lines.push_back(std::move(l));
            --m_bodyLeft;
        }
        return true;
    }

    // The totals as the band at `level` sees them (groups.size() = the report).
    void showTotals(size_t level) {
        // Band fields read a total by its name from m_vars, which holds one level at a time, so
        // the right level has to be set before a band is placed.
        for (size_t t = 0; t < m_layout.totals.size(); ++t)
            m_vars.set(m_layout.totals[t].name, expr::Value(m_sums[level][t]));
    }

    bool walk(Document& doc) {
        m_doc = &doc;
        const size_t levels = m_layout.groups.size();
        const Band* footer = m_layout.band(BandKind::PageFooter);
        m_footerLines = footer ? static_cast<int>(footer->lines.size()) : 0;
        // One list of sums for each group level and a last one for the whole report. An amount is
        // added to all of them, so nothing has to be carried outward when a group ends.
        m_sums.assign(levels + 1, std::vector<expr::Decimal>(m_layout.totals.size()));
        std::vector<expr::Value> prevKeys, keys;
        showTotals(levels);

        for (size_t i = 0; i < m_rows.size(); ++i) {
            m_rowScope.setRow(&m_rows[i]);
            keys.clear();
            for (const Group& g : m_layout.groups) {
                auto v = eval(g.key, "grupo " + g.name, g.keyText);
                if (!v) return false;
                keys.push_back(std::move(*v));
            }
            // On the first row 0 opens the headers of all groups, and there are no footers to
            // print.
            size_t breakAt = 0;
            if (i > 0) {
                // The outermost group whose key differs breaks, and the groups inside it break
                // too. Going from (A, 1, x) to (A, 2, x) gives breakAt 1: footers 2 and 1 are
                // printed, then headers 1 and 2. With no difference breakAt stays at levels and
                // neither loop runs.
                breakAt = levels;
                for (size_t g = 0; g < levels; ++g)
                    if (compareValues(keys[g], prevKeys[g]) != 0) {
                        breakAt = g;
                        break;
                    }
                // Footers of the groups that end, over the group's last row.
                m_rowScope.setRow(&m_rows[i - 1]);
                for (size_t g = levels; g-- > breakAt;) {
                    showTotals(g);
                    if (!place(m_layout.band(BandKind::GroupFooter, static_cast<int>(g))))
                        return false;
                    // Cleared once its footer is placed and before the new row is added, so the
                    // next group starts from zero.
                    std::fill(m_sums[g].begin(), m_sums[g].end(), expr::Decimal{});
                }
                m_rowScope.setRow(&m_rows[i]);
            }
            // The footers may have left a group's sums in m_vars. Group headers see the report's
            // totals without the present row; the detail band, placed after the sums below, sees
            // them with it.
            showTotals(levels);
            for (size_t g = breakAt; g < levels; ++g)
                if (!place(m_layout.band(BandKind::GroupHeader, static_cast<int>(g)))) return false;
            for (size_t t = 0; t < m_layout.totals.size(); ++t) {
                const Total& tot = m_layout.totals[t];
                expr::Decimal add = expr::Decimal::fromInt(1);
                if (!tot.count) {
                    auto v = eval(tot.value, "suma " + tot.name, tot.valueText);
                    if (!v) return false;
                    if (!v->isNumber())
                        return fail(msg::errorExpresion(m_name, "suma " + tot.name, tot.valueText,
                                                        "la suma debe ser numérica"));
                    add = v->number();
                }
                for (auto& level : m_sums) {
                    // An overflow is reported and ends the run, instead of printing a wrong total.
                    auto s = expr::Decimal::add(level[t], add);
                    if (!s)
                        return fail(msg::errorExpresion(m_name, "suma " + tot.name, tot.valueText,
                                                        "la suma se desborda"));
                    level[t] = *s;
                }
            }
            showTotals(levels);
            if (!place(m_layout.band(BandKind::Detail))) return false;
            prevKeys = keys;
        }
        // No further row comes to close the groups still open, so their footers are printed here,
        // from the innermost out, over the last row.
        if (!m_rows.empty()) {
            m_rowScope.setRow(&m_rows.back());
            for (size_t g = levels; g-- > 0;) {
                showTotals(g);
                if (!place(m_layout.band(BandKind::GroupFooter, static_cast<int>(g)))) return false;
            }
        }
        showTotals(levels);
        if (!place(m_layout.band(BandKind::Summary))) return false;
        // A report that placed no lines still gets one page, with its header and footer.
        if (m_doc->pages.empty() && !startPage()) return false;
        if (!endPage()) return false;
        m_rowScope.setRow(nullptr);
        return true;
    }

    Context& m_ctx;
    const Layout& m_layout;
    std::string m_name;
    Frame m_frame;
    RowScope m_rowScope;
    expr::MapScope m_vars;
    expr::LayeredScope m_scope;
    expr::EvalOptions m_opts;
    // A row holds the main table's values and then those of the joins, at the positions given by
    // m_frame.names.
    std::vector<std::vector<expr::Value>> m_rows;
    // Indexed by level, then by total; the last level is the whole report.
    std::vector<std::vector<expr::Decimal>> m_sums;
    Document* m_doc = nullptr;
    // Body lines still free on the current page; at 0 or less, place opens a new page before
    // adding a line.
    int m_bodyLeft = 0;
    int m_footerLines = 0;
    CurrentRow* m_current = nullptr;
};

}  // namespace

std::vector<fs::path> layoutFolders(const fs::path& programRoot,
                                    const std::vector<fs::path>& extra) {
    std::vector<fs::path> out;
    std::error_code ec;
    // The order matters, since findLayout takes the first match: the program's own folders come
    // before the extra ones. Folders that do not exist are left out, and with ec a failed check
    // gives false instead of throwing.
    for (std::string_view name : {kInformes, kReports}) {
        if (auto f = findInFolder(programRoot, name); f && fs::is_directory(*f, ec))
            out.push_back(*f);
    }
    for (const auto& e : extra)
        if (fs::is_directory(e, ec)) out.push_back(e);
    return out;
}

bool validLayoutName(std::string_view name) {
    return splitName(name).has_value();
}

Found findLayout(std::string_view name, const std::vector<fs::path>& folders) {
    const std::string shown(rtrimBlanks(name));
    auto parts = splitName(name);
    if (!parts) return {{}, msg::nombreInvalido(shown)};
    const std::string file = parts->file + std::string(kExtension);
    for (const fs::path& folder : folders) {
        // A folder in the name selects among the search folders by their last component, ignoring
        // case; it is not looked for as a folder below them.
        if (!parts->folder.empty() &&
            text::upper(folder.filename().string()) != text::upper(parts->folder))
            continue;
        if (auto f = findInFolder(folder, file)) {
            std::error_code ec;
            // A file whose link leads out of the folder is passed over, and the search goes on
            // with the next folder.
            if (fs::is_regular_file(*f, ec) && inside(*f, folder)) return {*f, {}};
        }
    }
    return {{}, msg::noExiste(shown)};
}

Built build(Context& ctx, const Layout& layout, std::string_view name, const fs::path& file,
            const RunOptions& opts) {
    Built out;
    const std::string table = !opts.table.empty() ? opts.table : layout.table;
    if (table.empty()) {
        out.error = msg::sinTabla(name);
        return out;
    }
    // A table is a name of the data folder, never a path.
    if (!std::all_of(table.begin(), table.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        })) {
        out.error = msg::tablaNoExiste(name, table);
        return out;
    }
    Document doc;
    doc.name = std::string(name);
    doc.layoutFile = file;
    doc.dataFolder = ctx.session.dataFolder();
    doc.title = layout.title.empty() ? std::string(name) : layout.title;
    doc.setup = layout.setup;
    doc.printable = opts.printable;
    Runner r(ctx, layout, name, opts);
    if (!r.run(table, doc)) {
        out.error = r.failure ? r.failure->message : msg::noExiste(name);
        return out;
    }
    // Filled in when the whole run has succeeded, so a failed report gives back its error and no
    // partial pages.
    out.document = std::move(doc);
    return out;
}

Built buildFile(Context& ctx, const fs::path& file, std::string_view name, const RunOptions& opts) {
    Built out;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        out.error = msg::noExiste(name);
        return out;
    }
    std::stringstream text;
    text << in.rdbuf();
    ParsedLayout parsed = parseLayout(text.str(), opts.functions);
    if (parsed.error) {
        const LayoutError& e = *parsed.error;
        // Without a line number the message names the band and the expression alone.
        out.error = e.line > 0 ? msg::errorLinea(name, e.line, e.band, e.text, e.reason)
                               : msg::errorExpresion(name, e.band, e.text, e.reason);
        return out;
    }
    return build(ctx, *parsed.layout, name, file, opts);
}

namespace {

bool show(Context& ctx, const Built& b) {
    if (!b.document) {
        ctx.dialogs.stop(b.error);
        return false;
    }
    // Without a viewer nothing is displayed and the result is still true: it tells that the report
    // was built.
    if (ctx.viewer) ctx.viewer->preview(*b.document);
    return true;
}

}  // namespace

bool previewNamed(Context& ctx, std::string_view name, const RunOptions& opts) {
    Found f = findLayout(name, layoutFolders(ctx.session.programRoot(), opts.extraFolders));
    if (!f) {
        ctx.dialogs.stop(f.error);
        return false;
    }
    return show(ctx, buildFile(ctx, f.file, rtrimBlanks(name), opts));
}

// Takes the path as given, without the folder search of previewNamed. The file's name without
// extension serves as the report's name.
bool previewFile(Context& ctx, const fs::path& file, const RunOptions& opts) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        ctx.dialogs.stop(msg::noExiste(file.string()));
        return false;
    }
    return show(ctx, buildFile(ctx, file, file.stem().string(), opts));
}

void previewReport(Context& ctx, const std::string& layout) {
    // An absolute path is opened directly; anything else is a layout name, which findLayout looks
    // up under the rules of splitName.
    if (fs::path(layout).is_absolute())
        previewFile(ctx, layout);
    else
        previewNamed(ctx, layout);
}

void registerPreview(Dispatcher& dispatcher) {
    dispatcher.setReportPreview(
        [](Context& ctx, const std::string& layout) { previewReport(ctx, layout); });
}

}  // namespace core::report
