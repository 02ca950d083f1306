// Interop with table readers and writers that no one here wrote:
// python3-dbfread and python3-dbf (run with /usr/bin/python3) and npm dbffile.
// Each side prints the canonical rows of interop/canon.py and the texts must
// be equal.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "storage/table.h"
#include "test_util.h"

#ifndef VORKA_INTEROP_DIR
#error "VORKA_INTEROP_DIR must name tests/storage_files/interop"
#endif

namespace storage {
namespace {

using testing::num;
using testing::TempDir;
using testing::ymd;

const std::string kDir = VORKA_INTEROP_DIR;

// rc stays -1 when the command could not be started. Otherwise it is the raw wait status of
// pclose, in which exit code 1 reads as 256, so the tests compare it with 0 only.
struct Output {
    int rc = -1;
    std::string out;
};

// Error output is merged into the text so that a failed assertion can show it. It also means that
// a mere warning from a reader breaks the comparison.
Output run(const std::string& cmd) {
    Output r;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    r.rc = ::pclose(p);
    return r;
}

std::string quote(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// Keeps a row on one line and the bar free as separator: a bar becomes \p and a line break \n.
// Going byte by byte is fine in UTF-8, where these ASCII values never occur inside a longer
// character.
std::string esc(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '\\')
            o += "\\\\";
        else if (c == '\n')
            o += "\\n";
        else if (c == '\r')
            o += "\\r";
        else if (c == '|')
            o += "\\p";
        else
            o += c;
    }
    return o;
}

// Gives a value the one spelling all sides must print. Numbers use the decimals of the field, not
// those of the value, and an empty date becomes an empty string.
std::string canon(const FieldDef& f, const expr::Value& v) {
    switch (f.type) {
        case 'N':
        case 'F':
            return v.number().toString(f.decimals);
        case 'D':
            return v.date().isEmpty() ? "" : v.date().dtos();
        case 'L':
            return v.logical() ? "T" : "F";
        case 'C': {
            // Padding in a fixed-width field cannot be told from spaces that were typed, so
            // trailing ones are dropped. Memos take the default branch and keep theirs.
            std::string s = v.text();
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return esc(s);
        }
        default:
            return esc(v.text());
    }
}

// Deleted rows do not appear, because the scan passes over them.
std::string canonRows(Table& t) {
    std::string out;
    Cursor c = t.scan();
    for (; c.valid(); (void)c.next()) {
        for (size_t i = 0; i < t.fields().size(); ++i) {
            if (i) out += '|';
            out += canon(t.fields()[i], c.get(int(i)));
        }
        out += '\n';
    }
    // The loop ignores what next() returns, so a read error that ends it early would show only
    // here.
    EXPECT_OK(c.status());
    return out;
}

// The memo field comes last, so indexes 0 to 5 mean the same with and without it.
Layout interopLayout(bool memo) {
    Layout l = {{"nombre", 'C', 20}, {"monto", 'N', 12, 2}, {"tasa", 'N', 8, 5},
                {"fecha", 'D', 8},   {"activo", 'L', 1},    {"cantidad", 'F', 10, 3}};
    if (memo) l.push_back({"notas", 'M', 10});
    return l;
}

// Writes a table with accents, empty values, long memos, a deleted row and
// an updated memo; returns the canonical rows it should show.
std::string writeSample(const std::filesystem::path& path, Flavor flavor, bool memo) {
    auto made = Table::create(path, interopLayout(memo), flavor);
    // ASSERT cannot be used in a function that returns a value. The empty string returned instead
    // is caught by the caller's ASSERT_FALSE.
    EXPECT_TRUE(made.isOk()) << made.status().message();
    if (!made) return "";
    Table& t = **made;
    // Appends one row and gives its record number, or 0 when the append failed. The notes are
    // dropped when the layout has no seventh field.
    auto row = [&](const char* name, const char* amount, const char* rate, expr::Date d, bool on,
                   const char* qty, std::string notes) {
        Record r = t.blank();
        r[0] = name;
        r[1] = num(amount);
        r[2] = num(rate);
        r[3] = d;
        r[4] = on;
        r[5] = num(qty);
        if (memo) r[6] = std::move(notes);
        auto n = t.append(r);
        EXPECT_TRUE(n.isOk()) << n.status().message();
        return n.isOk() ? *n : 0u;
    };
    row("Peña Ñandú", "-1234.5", "0.12345", ymd(2024, 2, 29), true, "1.5",
        "Observación con tildes: áéíóú\nsegunda línea | con barra");
    row("", "0", "0", expr::Date{}, false, "0", "");
    uint32_t gone = row("borrada", "1", "1", ymd(2000, 1, 1), true, "1", "borrada");
    // The name is longer than the 20 characters of its field and is cut to "€ y “comillas” más a".
    // The memo has 3003 characters.
    row("€ y “comillas” más allá del ancho", "99999999.99", "-1.5", ymd(1999, 12, 31), false,
        "-123.456", std::string(3000, 'x') + "fin");
    uint32_t changed = row("cambia", "5", "5", ymd(2010, 10, 10), true, "5", "antes");
    EXPECT_TRUE(t.setDeleted(gone, true).isOk());
    if (memo) {
        // The record is read back first, so only the memo changes. The new text is over 200
        // characters against the 5 of "antes".
        Record r = *t.read(changed);
        r[6] = std::string("después, más largo que antes: ") + std::string(200, 'y');
        EXPECT_TRUE(t.update(changed, r).isOk());
    }
    // The expected text is what this table code itself reads, taken after the deletion and the
    // update.
    return canonRows(t);
}

bool haveDbffile() {
    return std::filesystem::exists(kDir + "/node_modules/dbffile");
}

// The name becomes the suffix of the test name, where gtest accepts only letters, digits and
// underscores.
struct FlavorCase {
    const char* name;
    Flavor flavor;
    bool memo;
};

class ReadByOthers : public ::testing::TestWithParam<FlavorCase> {};

TEST_P(ReadByOthers, DbfreadAndDbffileReadEveryField) {
    TempDir dir;
    auto path = dir / "INTEROP.DBF";
    std::string want = writeSample(path, GetParam().flavor, GetParam().memo);
    ASSERT_FALSE(want.empty());
    Output py = run("/usr/bin/python3 " + quote(kDir + "/read_dbfread.py") + " " + quote(path));
    ASSERT_EQ(py.rc, 0) << py.out;
    EXPECT_EQ(py.out, want);
    // A missing package fails the test rather than skipping it, so the comparison cannot silently
    // stop running.
    ASSERT_TRUE(haveDbffile()) << "npm dbffile is missing: run scripts/deps.sh";
    Output js = run("node " + quote(kDir + "/read_dbffile.js") + " " + quote(path));
    ASSERT_EQ(js.rc, 0) << js.out;
    EXPECT_EQ(js.out, want);
}

INSTANTIATE_TEST_SUITE_P(Flavors, ReadByOthers,
                         ::testing::Values(FlavorCase{"dBase3", Flavor::DBase3, false},
                                           FlavorCase{"dBase3Memo", Flavor::DBase3, true},
                                           FlavorCase{"FoxPro2", Flavor::FoxPro2, false},
                                           FlavorCase{"FoxPro2Memo", Flavor::FoxPro2, true},
                                           FlavorCase{"LaterFoxPro", Flavor::VisualFoxPro, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The script writes the tables and prints, for each, a line "## " with the file name followed by
// its canonical rows.
TEST(WrittenByOthers, TablesOfPythonDbfReadTheSame) {
    TempDir dir;
    Output py = run("/usr/bin/python3 " + quote(kDir + "/write_dbf.py") + " " + quote(dir.path()));
    ASSERT_EQ(py.rc, 0) << py.out;
    std::map<std::string, std::string> expected;
    std::istringstream in(py.out);
    std::string line, current;
    // getline removes the line end, so it is added back to match the output of canonRows.
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0)
            current = line.substr(3);
        else
            expected[current] += line + "\n";
    }
    ASSERT_EQ(expected.size(), 3u) << py.out;
    const std::map<std::string, Flavor> flavors = {{"PY_DB3.DBF", Flavor::DBase3},
                                                   {"PY_FP.DBF", Flavor::FoxPro2},
                                                   {"PY_VFP.DBF", Flavor::VisualFoxPro}};
    // flavors.at throws for a file name that is not in the list, which also fails the test.
    for (auto& [name, want] : expected) {
        auto t = Table::open(dir / name, {OpenMode::ReadOnly});
        ASSERT_TRUE(t.isOk()) << name << ": " << t.status().message();
        EXPECT_EQ((*t)->flavor(), flavors.at(name)) << name;
        EXPECT_EQ(canonRows(**t), want) << name;
        EXPECT_EQ(*(*t)->count(), 4u) << name << " (the deleted row is still there)";
    }
    // And we can go on writing them, readable by them again.
    auto t = Table::open(dir / "PY_FP.DBF");
    ASSERT_OK(t);
    // Record 1 is changed in place and then appended as well, so the Python reader meets both
    // kinds of write in a table it did not get from us.
    Record r = *(*t)->read(1);
    r[5] = std::string("reescrita por nosotros");
    ASSERT_OK((*t)->update(1, r));
    ASSERT_OK((*t)->append(r));
    std::string ours = canonRows(**t);
    Output back = run("/usr/bin/python3 " + quote(kDir + "/read_dbfread.py") + " " +
                      quote(dir / "PY_FP.DBF"));
    ASSERT_EQ(back.rc, 0) << back.out;
    EXPECT_EQ(back.out, ours);
}

}  // namespace
}  // namespace storage
