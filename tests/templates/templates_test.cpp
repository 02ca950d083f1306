// The templates written from the layouts of templates/tables: what the
// program and other tools of the table family read from them.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "layout_file.h"
#include "storage/table.h"
#include "template_writer.h"

namespace fs = std::filesystem;

namespace {

// Returns a new, empty folder that the caller has to remove. The run is aborted when it cannot be
// created, so callers need no check.
fs::path makeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "vorka_templates_XXXXXX").string();
    // mkdtemp fills in the X characters inside the buffer of pattern and returns a pointer to it;
    // the conversion to fs::path copies the text before pattern is destroyed.
    char* made = mkdtemp(pattern.data());
    if (!made) std::abort();
    return made;
}

// Opens read-only. On failure it records the error and returns null without ending the test, hence
// the ASSERT_TRUE that follows many of the calls.
std::unique_ptr<storage::Table> openTable(const fs::path& path) {
    auto t = storage::Table::open(path, {storage::OpenMode::ReadOnly, 0});
    EXPECT_TRUE(t.isOk()) << path << ": " << t.status().message();
    return t.isOk() ? std::move(t.value()) : nullptr;
}

// Keeps the order of the fields in the table, which the checks by position depend on.
std::vector<std::string> fieldNames(const storage::Table& t) {
    std::vector<std::string> names;
    for (const auto& f : t.fields()) names.push_back(f.name);
    return names;
}

// Drops trailing blanks alone, so that a value padded to its field width compares equal to the
// plain text: "ROUND  " gives "ROUND".
std::string trimmed(const expr::Value& v) {
    std::string s = v.text();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Runs a program with an argument vector (no shell) and returns its output;
// the exit status goes to `status`.
std::string run(const std::vector<std::string>& args, int& status) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        // Both output streams go into the one pipe, so an error message of the child ends up in
        // the text that a failing assertion prints.
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        // execv wants an array of char pointers closed by a null one. The strings still belong to
        // args, which outlives the call.
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit ends the forked copy at once, without running the
        // exit handlers or flushing the buffers it inherited from the test program.
        _exit(127);
    }
    // The parent gives up its write end before reading: read reports the end of the output only
    // once no write end is open, so the loop below would otherwise never finish.
    close(out[1]);
    std::string text;
    char buf[4096];
    // The pipe is emptied before waitpid. The other way round, a child with more output than the
    // pipe holds would block in its write while the parent waits for it to end.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    // -1 stands for a child that did not exit normally, such as one ended by a signal, and cannot
    // be confused with an exit status of 0 to 255.
    status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return text;
}

// Writes the templates once for the suite and shares the folder, the status, the written names and
// the parsed layouts among the tests. The tests only read the shared folder; those that change
// files work on copies in a folder of their own.
class Templates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_root = new fs::path(makeTempDir());
        auto st = templates::writeTemplates(*s_root, VORKA_TEMPLATE_LAYOUTS, VORKA_TEMPLATE_FILES,
                                            &s_written);
        // The result is kept rather than asserted here, so that SetUp can show its message for
        // each test.
        s_status = new storage::Status(st);
        auto layouts = templates::readLayoutFolder(VORKA_TEMPLATE_LAYOUTS);
        if (layouts) s_layouts = std::move(layouts.value());
    }
    static void TearDownTestSuite() {
        // Removal is best effort: a folder that cannot be deleted does not fail the suite.
        std::error_code ec;
        fs::remove_all(*s_root, ec);
        delete s_root;
        delete s_status;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to look at
    // a half-written folder.
    void SetUp() override { ASSERT_TRUE(s_status->isOk()) << s_status->message(); }

    static const templates::TableLayout& layout(std::string_view name) {
        for (const auto& l : s_layouts)
            if (l.name == name) return l;
        ADD_FAILURE() << "no layout " << name;
        return s_layouts.front();
    }
    // Names keep their case on disk, which lets a test tell icfctra.fpt from ICFCTRA.FPT.
    static std::set<std::string> rootFiles() {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(*s_root))
            names.insert(e.path().filename().string());
        return names;
    }

    static fs::path* s_root;
    static storage::Status* s_status;
    static std::vector<std::string> s_written;
    static std::vector<templates::TableLayout> s_layouts;
};
fs::path* Templates::s_root = nullptr;
storage::Status* Templates::s_status = nullptr;
std::vector<std::string> Templates::s_written;
std::vector<templates::TableLayout> Templates::s_layouts;

// The standard tables of a data folder: each must have its template.
const char* const kStandardTables[] = {
    "ICACTIV",  "ICCAMFAC", "ICCONCEP", "ICCONSEC", "ICDESCAN", "ICDIAAC",  "ICEBADE",  "ICFCHVEN",
    "ICFCTRA",  "ICFPARAM", "ICINTEAN", "ICJUEGOS", "ICLIQBAS", "ICMAE",    "ICMATACT", "ICMATJUE",
    "ICMLQPRV", "ICOTRSES", "ICPARAME", "ICPRRIDA", "ICTABLAS", "ICTRAKEL", "ICCONLIQ", "ICMAECON",
    "ICPASSWO", "ICUSUARI", "ICREGIST", "ICDESESP", "ICRECIBO", "ICFRMPGO", "ICMATDES", "ICDISTRI",
    "ICCORRE",  "ICTRASAL", "ICDIR",    "ICTRACON", "ICTRAPRE", "ICTRABAN", "ICCONSEP"};

// The fixed list names files that must exist whatever the layouts say; the loop over the layouts
// then compares each written table with its own description.
TEST_F(Templates, EveryTemplateOpensWithTheFieldsOfItsLayout) {
    std::set<std::string> files = rootFiles();
    for (const char* name : kStandardTables)
        EXPECT_TRUE(files.count(std::string(name) + ".ORG")) << name;
    for (const auto& l : s_layouts) {
        // A layout without output, such as RULE, has no file to open.
        if (!l.output) continue;
        auto t = openTable(*s_root / *l.output);
        ASSERT_TRUE(t) << l.name;
        EXPECT_EQ(t->fields(), l.fields) << l.name;
        EXPECT_EQ(t->flavor(), l.flavor) << l.name;
    }
    // The rule-table layout is read by the concepts screen, not written.
    EXPECT_FALSE(files.count("RULE.ORG"));
}

// The leading names pin the order at the front of a table, and the count catches a field added or
// dropped further on: for ICMAE, 3 of the 63 fields are compared by name.
TEST_F(Templates, KeyTablesHaveTheirFieldCountsAndPositions) {
    struct Case {
        const char* table;
        size_t count;
        std::vector<std::string> leading;  // fields read by position
    };
    const Case cases[] = {
        {"ICMAE", 63, {"MATRICULA", "COD_BARRAS", "NOMBRE_EST"}},
        {"ICTRAKEL",
         58,
         {"CODIGO", "APU_DIR", "EMISION", "VENCE", "TIPO", "NUMERO", "COMPROBA", "MONTO"}},
        {"ICPARAME", 17, {"REDGNRAL", "REDLQDAR"}},
        {"ICCONCEP", 6, {"CODCON", "DESCRIPCIO", "CNTBLZAR", "GENERAR"}},
        {"ICMLQPRV",
         31,
         {"RENGLON", "ACTIVIDAD", "CONTRIBUYE", "CXCVAC", "CXCVAN", "INGVAC", "DESCUENTO", "INTVAC",
          "INTVAN", "CODCON", "COD_PRC", "COD_PRD", "COD_PRDO", "COD_PRCO", "COD_PRDOC",
          "COD_PRCOC", "NOCNTBLZAR"}},
        {"ICRECIBO", 11, {"PERIODO"}},
        {"ICTABLAS", 3, {"CODIGO", "DESCRIPCIO"}},
        {"ICMATDES", 2, {"MATRICULA", "DESCUENTOS"}},
        {"ICMAECON", 5, {"MATRICULA", "NOMBRE_EST", "APELLIDOS", "NOMBRES", "NUMERO_IDE"}},
        {"ICACTIV",
         7,
         {"PERIODO", "GRUPO", "CODIGO", "ACTIVIDAD", "PORCENTAJE", "VALOR", "FACTOR"}},
        {"ICCORRE",
         14,
         {"VIGENCIAD", "VIGENCIAH", "MODO", "PORCEN", "CODIGO", "INGVAC", "EJEING", "INGRECA",
          "INGEXTRA"}},
        {"ICCONLIQ",
         13,
         {"REGISTRO", "ACTIVIDAD", "INGRESOSBR", "OTROSINGRE", "DEDUCCIONE", "BASEGRAVAB", "TARIFA",
          "BASEIMPUES", "RETENCION", "VALOR", "FACTOR", "RETEFAVOR", "EMISION"}},
        {"ICTRASAL",
         7,
         {"PRDOPAGO", "MATRICULA", "INGRESOS", "CODCON", "NUMERO", "MONTO", "FECHASAL"}},
        {"ICFRMPGO", 4, {"TIPO", "NUMERO", "DETALLE", "MONTO"}},
        {"ICFCHVEN", 2, {"CUOTA", "VENCE"}},
        {"ICPASSWO", 20, {"NOMBREUSER", "PASS"}},
    };
    for (const auto& c : cases) {
        auto t = openTable(*s_root / (std::string(c.table) + ".ORG"));
        ASSERT_TRUE(t) << c.table;
        auto names = fieldNames(*t);
        EXPECT_EQ(names.size(), c.count) << c.table;
        // The slice below takes leading.size() names, so a shorter table must stop the test here:
        // with 2 fields against 3 expected, its end would lie past the end of names.
        ASSERT_GE(names.size(), c.leading.size()) << c.table;
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + long(c.leading.size())),
                  c.leading)
            << c.table;
    }
    // The password field holds a libsodium hash string.
    auto passwo = openTable(*s_root / "ICPASSWO.ORG");
    ASSERT_TRUE(passwo);
    EXPECT_EQ(passwo->fields()[1], (storage::FieldDef{"PASS", 'C', 128, 0}));
}

TEST_F(Templates, HoldEveryFieldTheStructureUpgradeAdds) {
    // A folder provisioned from the templates must see no upgrade step: each
    // field must be there with exactly this name (and the upgrade's type).
    const std::vector<std::string> budget = {"IN_PRC",  "IN_PRDO",  "IN_PRD",  "IN_PRDOC",
                                             "IN_PRCO", "IN_PRCOC", "AN_PRC",  "AN_PRDO",
                                             "AN_PRD",  "AN_PRDOC", "AN_PRCO", "AN_PRCOC"};
    // Maps each table to the fields it must contain. Further fields are allowed, since each wanted
    // one is looked up by name.
    std::map<std::string, std::vector<storage::FieldDef>> wanted;
    for (const auto& n : budget) {
        wanted["ICMLQPRV"].push_back({n, 'C', 40, 0});
        wanted["ICTRAKEL"].push_back({n, 'C', 40, 0});
    }
    // Plain assignment works for these tables because the loop filled just ICMLQPRV and ICTRAKEL;
    // assigning to either of those would discard its budget fields.
    wanted["ICPARAME"] = {{"SDMLV", 'N', 8, 2}};
    wanted["ICMAE"] = {{"EMPLAZAM", 'L', 1, 0},
                       {"PERSONA", 'N', 1, 0},
                       {"DIGVERI", 'N', 1, 0},
                       {"F_INACTIVO", 'D', 8, 0}};
    wanted["ICEBADE"] = {{"RECIBO", 'L', 1, 0}};
    wanted["ICTRASAL"] = {{"FECHASAL", 'D', 8, 0}};
    wanted["ICPASSWO"] = {{"ESPECIALES", 'L', 1, 0}};
    for (const auto& [table, fields] : wanted) {
        auto t = openTable(*s_root / (table + ".ORG"));
        ASSERT_TRUE(t) << table;
        for (const auto& f : fields) {
            int i = t->fieldIndex(f.name);
            // A negative index means the name was not found. The test must end here, because the
            // cast to size_t below would turn it into a huge position.
            ASSERT_GE(i, 0) << table << "." << f.name;
            EXPECT_EQ(t->fields()[size_t(i)], f) << table << "." << f.name;
        }
    }
    // The budget codes come last, in the order the upgrade appends them, so
    // an older table extended by the upgrade and a fresh one agree.
    for (const char* table : {"ICMLQPRV", "ICTRAKEL"}) {
        auto names = fieldNames(*openTable(*s_root / (std::string(table) + ".ORG")));
        // The 12 matches the length of budget. ICMLQPRV has 31 fields, so positions 19 to 30 are
        // compared, and a field added behind the codes would shift the slice and fail.
        EXPECT_EQ(std::vector<std::string>(names.end() - 12, names.end()), budget) << table;
    }
}

// RULE is compared through its parsed layout because no template file is written for it.
TEST_F(Templates, RuleTableLayoutIsTheConceptsOne) {
    const storage::Layout want = {{"VIGENCIAD", 'C', 4, 0},    {"VIGENCIAH", 'C', 4, 0},
                                  {"DESCRIPCIO", 'C', 250, 0}, {"PORCENTAJE", 'N', 8, 5},
                                  {"VALOR", 'N', 20, 2},       {"CONDICION", 'C', 250, 0},
                                  {"BASE", 'C', 250, 0},       {"CODIGO", 'C', 5, 0}};
    EXPECT_EQ(layout("RULE").fields, want);
    EXPECT_FALSE(layout("RULE").output.has_value());
}

TEST_F(Templates, FilledTemplatesCarryTheirRows) {
    auto fparam = openTable(*s_root / "ICFPARAM.ORG");
    ASSERT_TRUE(fparam);
    std::map<std::string, std::string> params;
    int sdmlv = 0;
    auto pc = fparam->scan();
    for (; pc.valid(); (void)pc.next()) {
        std::string code = trimmed(pc.get(0));
        params[code] = trimmed(pc.get(1));
        // The comparison adds 0 or 1. Rows are counted apart from the map, where a second SDMLV
        // row would just overwrite the first and go unnoticed.
        sdmlv += code == "SDMLV";
    }
    // The result of next() is dropped inside the loop, so the cursor is asked afterwards whether
    // it stopped on an error or at the end of the table.
    EXPECT_TRUE(pc.status().isOk()) << pc.status().message();
    EXPECT_EQ(sdmlv, 1);
    EXPECT_EQ(params["SDMLV"], "Salario Diario Minimo Legal Vigente");
    for (const char* code :
         {"ROUND", "FEVEN", "PARCO", "EBADE", "CINMO", "AUDES", "PRSDE", "ANUDE", "PAREC", "SANEX",
          "CAUXI", "CONCE", "INFOR", "TIPLI", "SDMLV", "PAZSA"})
        EXPECT_TRUE(params.count(code)) << code;
    // Sixteen codes are listed above, so this size rules out a code that is not among them.
    EXPECT_EQ(params.size(), 16u);

    auto fchven = openTable(*s_root / "ICFCHVEN.ORG");
    ASSERT_TRUE(fchven);
    ASSERT_EQ(fchven->count().value(), 12u);
    for (uint32_t r = 1; r <= 12; ++r) {
        auto rec = fchven->read(r).value();
        // CUOTA follows the record number from 1 to 12, while VENCE is still an empty date in each
        // row.
        EXPECT_EQ(rec[0], expr::Value(int(r)));
        EXPECT_TRUE(rec[1].date().isEmpty()) << r;
    }

    auto parame = openTable(*s_root / "ICPARAME.ORG");
    ASSERT_TRUE(parame);
    ASSERT_EQ(parame->count().value(), 1u);
    auto row = parame->read(1).value();
    // The names are given in lower case although the layout has them in upper case, so this also
    // relies on fieldIndex ignoring case.
    EXPECT_EQ(row[size_t(parame->fieldIndex("tipoliqi"))], expr::Value(1));
    EXPECT_EQ(row[size_t(parame->fieldIndex("sdmlv"))], expr::Value(0));

    auto tablas = openTable(*s_root / "ICTABLAS.ORG");
    ASSERT_TRUE(tablas);
    std::map<std::string, std::string> opened;
    auto tc = tablas->scan();
    // Column 0 is the code and column 2 the table it leads to; column 1, the description, takes no
    // part in the comparison.
    for (; tc.valid(); (void)tc.next()) opened[trimmed(tc.get(0))] = trimmed(tc.get(2));
    EXPECT_TRUE(tc.status().isOk()) << tc.status().message();
    const std::map<std::string, std::string> want = {
        {"TABCO", "ICMLQPRV"}, {"TIPAC", "ICACTIV"},  {"INAAN", "ICINTEAN"}, {"DEAAN", "ICDESCAN"},
        {"DIAAC", "ICDIAAC"},  {"PRIAB", "ICPRRIDA"}, {"JUEGO", "ICJUEGOS"}, {"DESES", "ICDESESP"},
        {"CORRE", "ICCORRE"},  {"EXTEM", "ICEXTEM"}};
    // Comparing the whole map also catches a row with an unexpected code, not just a missing or
    // altered one.
    EXPECT_EQ(opened, want);

    // Every other template is empty.
    for (const auto& l : s_layouts)
        if (l.output && l.rows.empty()) {
            EXPECT_EQ(openTable(*s_root / *l.output)->count().value(), 0u) << l.name;
        }
}

TEST_F(Templates, IndexFilesCarryTheirTags) {
    using Tag = std::pair<std::string, bool>;  // name, unique
    const std::map<std::string, std::vector<Tag>> want = {
        {"ICCONCEP", {{"icconcepx1", true}}},
        {"ICDESCAN", {{"icdescanx1", true}}},
        {"ICFCTRA", {{"icfctrax1", false}}},
        {"ICINTEAN", {{"icinteanx1", false}}},
        {"ICMAE",
         {{"icmaex1", false},
          {"icmaex2", false},
          {"icmaex5", false},
          {"icmaex3", false},
          {"icmaex4", false}}},
        {"ICMAECON",
         {{"icmaeconx1", false},
          {"icmaeconx2", false},
          {"icmaeconx5", false},
          {"icmaeconx3", false},
          {"icmaeconx4", false}}},
        {"ICMATACT", {{"icmatactx1", false}}},
        {"ICOTRSES", {{"icotrsesx1", false}}},
        {"ICPRRIDA", {{"icrridax1", false}}},
    };
    std::set<std::string> files = rootFiles();
    for (const auto& [table, tags] : want) {
        EXPECT_TRUE(files.count(table + ".CDX")) << table;
        auto t = openTable(*s_root / (table + ".ORG"));
        ASSERT_TRUE(t) << table;
        ASSERT_TRUE(t->openIndex().isOk()) << table;
        std::vector<Tag> got;
        for (const auto& tag : t->tags()) {
            std::string name = tag.name;
            // Stored names are folded to the lower case used in want. The cast matters because
            // tolower is undefined for negative char values other than EOF.
            for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            got.emplace_back(name, tag.unique);
        }
        // Both lists are sorted, so the order of the tags in the file is not checked: ICMAE lists
        // icmaex5 before icmaex3 above and still matches.
        std::sort(got.begin(), got.end());
        auto sorted = tags;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(got, sorted) << table;
    }
    // Nine standard index files and the accounting suite's one, no other:
    // the tags of ICTRAKEL and the users' tables are built by the reindexing.
    size_t cdx = 0;
    for (const auto& f : files)
        if (fs::path(f).extension() == ".CDX") ++cdx;
    // want has nine entries, so ten .CDX files are expected; the extra one is FORMATOS.CDX,
    // checked by name next.
    EXPECT_EQ(cdx, want.size() + 1);
    EXPECT_TRUE(files.count("FORMATOS.CDX"));
    for (const char* none :
         {"ICTRAKEL.CDX", "ICLIQBAS.CDX", "ICPASSWO.CDX", "ICUSUARI.CDX", "ICREGIST.CDX"})
        EXPECT_FALSE(files.count(none)) << none;
}

TEST_F(Templates, MemoFilesHaveTheNamesProvisioningCopies) {
    std::set<std::string> files = rootFiles();
    EXPECT_TRUE(files.count("icfctra.fpt"));
    EXPECT_FALSE(files.count("ICFCTRA.FPT"));  // no second memo of another case
    EXPECT_TRUE(files.count("ICDIR.DBT"));
    for (const auto& f : files) {
        auto ext = fs::path(f).extension().string();
        // The extension is folded so that a stray memo in any case is caught, while f keeps its
        // spelling on disk for the exact comparison below.
        for (char& ch : ext) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (ext == ".FPT" || ext == ".DBT") {
            EXPECT_TRUE(f == "icfctra.fpt" || f == "ICDIR.DBT") << f;
        }
    }
}

TEST_F(Templates, ProvisionedInvoiceFormatsKeepTheirMemo) {
    // Provisioning copies ICFCTRA.ORG to ICFCTRA.DBF and icfctra.fpt beside
    // it: the copy must open with its memo and store format texts.
    fs::path data = makeTempDir();
    // Only the table gets a new extension. The memo keeps its lower-case name, so opening
    // ICFCTRA.DBF has to find icfctra.fpt beside it.
    fs::copy_file(*s_root / "ICFCTRA.ORG", data / "ICFCTRA.DBF");
    fs::copy_file(*s_root / "icfctra.fpt", data / "icfctra.fpt");
    fs::copy_file(*s_root / "ICFCTRA.CDX", data / "ICFCTRA.CDX");
    // The line break and the long dash make the round trip cover more than plain ASCII text on one
    // line.
    const std::string text = "Factura [XRORAZ]\nTotal: [XTOTAL] — pagadera en Cali";
    {
        // The inner block destroys the exclusive table before the file is opened again, so the
        // second block reads through a fresh table object and not the one that wrote the row.
        auto t = storage::Table::open(data / "ICFCTRA.DBF", {storage::OpenMode::Exclusive, 0});
        ASSERT_TRUE(t.isOk()) << t.status().message();
        auto rec = t.value()->blank();
        rec[0] = expr::Value("FAC01");
        rec[1] = expr::Value("Factura general");
        rec[2] = expr::Value(text);
        ASSERT_TRUE(t.value()->append(rec).isOk());
    }
    {
        auto t = openTable(data / "ICFCTRA.DBF");
        ASSERT_TRUE(t);
        ASSERT_EQ(t->count().value(), 1u);
        EXPECT_EQ(t->read(1).value()[2], expr::Value(text));
    }
    // The memo written is the copied file itself, not a new one of its own.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(data)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"ICFCTRA.DBF", "icfctra.fpt", "ICFCTRA.CDX"}));
    // The file has grown compared with the untouched template, which shows that the text went into
    // this memo.
    EXPECT_GT(fs::file_size(data / "icfctra.fpt"), fs::file_size(*s_root / "icfctra.fpt"));
    fs::remove_all(data);
}

TEST_F(Templates, AccountingSuiteFilesAreThere) {
    std::set<std::string> files = rootFiles();
    for (const char* f : {"FORMATO1.DBF", "FORMATOS.DBF", "FORMATOS.CDX", "QXAUTO.PAN"})
        EXPECT_TRUE(files.count(f)) << f;
    EXPECT_TRUE(openTable(*s_root / "FORMATO1.DBF"));
    EXPECT_TRUE(openTable(*s_root / "FORMATOS.DBF"));
    // QXAUTO.PAN is not opened as a table; it just has to be there and hold something.
    EXPECT_GT(fs::file_size(*s_root / "QXAUTO.PAN"), 0u);
}

TEST_F(Templates, AnotherReaderOfTheFamilySeesTheSameFields) {
    // dbfread reads each template as a dBase-family table, memo included.
    const char* script =
        "import sys, os\n"
        "from dbfread import DBF\n"
        "root = sys.argv[1]\n"
        "for name in sorted(os.listdir(root)):\n"
        "    if name.upper().endswith(('.ORG', '.DBF')):\n"
        "        t = DBF(os.path.join(root, name), encoding='cp1252', "
        "char_decode_errors='strict')\n"
        "        rows = list(t)\n"
        "        print(name, len(rows), ','.join(t.field_names))\n"
        "        if name == 'ICFPARAM.ORG':\n"
        "            print('SDMLV', [r['DESCRIPCIO'] for r in rows if r['CODIGO'] == 'SDMLV'])\n";
    int status = 0;
    // The script travels as a single argument, so it needs no quoting, and with -c the folder
    // arrives as sys.argv[1].
    std::string out = run({"/usr/bin/python3", "-c", script, s_root->string()}, status);
    // The status is not 0 when Python or dbfread is absent, or when a table cannot be read; strict
    // decoding also raises an error for a byte that cp1252 does not define.
    ASSERT_EQ(status, 0) << out;
    for (const auto& l : s_layouts) {
        if (!l.output) continue;
        std::string names;
        for (const auto& f : l.fields) names += (names.empty() ? "" : ",") + f.name;
        // Rebuilds the line the script prints, for example "ICFCHVEN.ORG 12 CUOTA,VENCE". The
        // closing newline matters: without it, a table with further fields at the end would match
        // too.
        std::string line = *l.output + " " + std::to_string(l.rows.size()) + " " + names + "\n";
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    // The list has one element, so the other reader also finds a single SDMLV row.
    EXPECT_NE(out.find("SDMLV ['Salario Diario Minimo Legal Vigente']"), std::string::npos) << out;
}

TEST_F(Templates, WritingAgainReplacesTheFilesAndLeavesNoStrayOnes) {
    fs::path again = makeTempDir();
    // The second run starts from a full copy of the first result, so it meets an existing file for
    // each one it has to write.
    for (const auto& e : fs::directory_iterator(*s_root))
        fs::copy_file(e.path(), again / e.path().filename());
    // A memo of another case left by an earlier run must not stay beside the new one.
    std::ofstream(again / "ICFCTRA.FPT") << "stale";
    std::vector<std::string> written;
    ASSERT_TRUE(
        templates::writeTemplates(again, VORKA_TEMPLATE_LAYOUTS, VORKA_TEMPLATE_FILES, &written)
            .isOk());
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(again)) names.insert(e.path().filename().string());
    // A leftover ICFCTRA.FPT would be an extra name here and break the equality.
    EXPECT_EQ(names, rootFiles());
    // The reported names must match the files on disk too; turning them into a set leaves their
    // order out of the comparison.
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), rootFiles());
    fs::remove_all(again);
}

TEST(TemplateWriter, RefusesAFolderWithoutLayouts) {
    fs::path empty = makeTempDir();
    // out lies inside empty, so one remove_all clears both, whether or not the call created it.
    fs::path out = empty / "out";
    auto st = templates::writeTemplates(out, empty, "");
    EXPECT_FALSE(st.isOk());
    fs::remove_all(empty);
}

}  // namespace
