// Start-up on real temporary program roots: folders from the command line or
// the installation settings, the accounting build, provisioning and the
// settings loaded from ICPARAME.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core/maintenance.h"
#include "core/startup.h"
#include "core/text.h"
#include "core_fixture.h"
#include "storage/folder.h"
#include "test_support/matar.h"

namespace fs = std::filesystem;
using core_test::CoreEnv;

namespace {

void requireTemplates(const CoreEnv& env) {
    if (!env.root.hasTemplates()) GTEST_FAIL() << "no templates in the built program root";
}

// Runs start-up from the program root as the current folder.
bool start(CoreEnv& env, std::vector<std::string> words) {
    // A new Startup per call: two calls on one env share env.ctx and the files on disk, but
    // nothing held inside Startup. Tests that ask provisioned() or set a login build their own.
    core::Startup s(env.ctx);
    return s.run(words, env.root.root(), false);
}

std::vector<std::string> messageTexts(const test_support::FakeDialogs& d) {
    return d.messageTexts();
}

void touch(const fs::path& p) {
    std::ofstream(p) << "x";
}

// False comes without a recorded failure when the table or its index cannot be opened, and with
// one naming the tag when a tag is lacking, so callers wrap this in EXPECT_TRUE. Names are
// compared in upper case: apu_dir matches APU_DIR.
bool hasTags(const fs::path& table, const std::vector<std::string>& names) {
    auto t = storage::Table::open(table, {storage::OpenMode::ReadOnly});
    if (!t || !(*t)->openIndex()) return false;
    auto tags = (*t)->tags();
    for (const auto& n : names) {
        bool found = false;
        for (const auto& d : tags)
            found = found || core::text::upper(d.name) == core::text::upper(n);
        if (!found) {
            ADD_FAILURE() << table.filename() << " lacks tag " << n;
            return false;
        }
    }
    return true;
}

}  // namespace

// One start on DATOS has to leave the tables of the provisioning, reorganization and hand-over
// lists, the accounting files, ICDIR.DBT and the TmpIcmlqprv copy. The loops walk core's own
// lists, so a table added to one of them is checked here without an edit.
TEST(Startup, FreshFolderIsProvisionedAndEndsWithProcesoFinalizado) {
    CoreEnv env;
    requireTemplates(env);
    ASSERT_TRUE(start(env, {"DATOS"}));
    for (std::string_view t : core::provisionedTables())
        EXPECT_TRUE(core::findTable(env.data(), t)) << t;
    for (const auto& rt : core::reorganizedTables())
        EXPECT_TRUE(core::findTable(env.data(), rt.name)) << rt.name;
    for (std::string_view t : core::handOverTables())
        EXPECT_TRUE(core::findTable(env.data(), t)) << t;
    for (std::string_view f : core::accountingSuiteFiles())
        EXPECT_TRUE(core::findInFolder(env.data(), f)) << f;
    EXPECT_TRUE(core::findInFolder(env.data(), "ICDIR.DBT"));
    EXPECT_TRUE(core::findTable(env.data(), "TmpIcmlqprv"));
    // Templates that hold every field: no upgrade message, only the
    // reorganization's closing message.
    ASSERT_EQ(env.dialogs.messages().size(), 1u)
        << testing::PrintToString(messageTexts(env.dialogs));
    EXPECT_EQ(env.dialogs.messages()[0].text, "Proceso finalizado");
    EXPECT_EQ(env.dialogs.messages()[0].icon, core::Icon::None);
    EXPECT_EQ(env.dialogs.messages()[0].title, "Rerirezar o Zedadeze");
    // g_camino ends without a slash and dorumcamino with one; g__camino, with two underscores, is
    // the bare folder name as given. Code joining a file name to g_camino has to add the slash.
    EXPECT_EQ(env.session.text("g_camino"), env.root.root().string() + "/DATOS");
    EXPECT_EQ(env.session.text("dorumcamino"), env.root.root().string() + "/");
    EXPECT_EQ(env.session.text("g__camino"), "DATOS");
}

TEST(Startup, ProvisionedFolderHasEveryTagCurrent) {
    CoreEnv env;
    requireTemplates(env);
    ASSERT_TRUE(start(env, {"DATOS"}));
    // Merges both tag lists by table, so a table named in the two is checked once for the tags of
    // both.
    std::map<std::string, std::vector<std::string>> want;
    for (const auto& s : core::reindexTags())
        want[std::string(s.table)].push_back(std::string(s.name));
    for (const auto& s : core::templateTags())
        want[std::string(s.table)].push_back(std::string(s.name));
    for (const auto& [table, tags] : want) EXPECT_TRUE(hasTags(env.table(table), tags)) << table;
    // The tags answer seeks on rows written afterwards.
    auto t = storage::Table::open(env.table("ICTRAKEL"), {storage::OpenMode::Shared});
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->openIndex());
    storage::Record rec = (*t)->blank();
    rec[static_cast<size_t>((*t)->fieldIndex("apu_dir"))] = expr::Value("00007");
    ASSERT_TRUE((*t)->append(rec));
    auto hit = (*t)->seek("apu_dir", expr::Value("00007"));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->size(), 1u);
}

// Each case starts twice on its own folder: the first start completes it, then the case removes
// something or adds a word, and the second start is measured. Two things set off provisioning, a
// lacking ICMAE table or a second word; a lacking ICMAE.CDX alone does not.
TEST(Startup, WhenProvisioningRuns) {
    struct Case {
        const char* name;
        bool removeIcmae;  // the trigger: no ICMAE table file
        bool removeIndex;  // a complete folder without ICMAE.CDX
        bool secondWord;
        bool wantProvisioned;
    } cases[] = {
        {"complete folder, one word", false, false, false, false},
        {"without ICMAE.CDX, one word", false, true, false, false},
        {"without ICMAE.CDX, two words", false, true, true, true},
        {"complete folder, two words", false, false, true, true},
        {"without ICMAE, one word", true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreEnv env;
        requireTemplates(env);
        ASSERT_TRUE(start(env, {"DATOS"}));
        env.dialogs.clear();
        // A row of our own in a table that provisioning must never replace.
        {
            auto t = storage::Table::open(env.table("ICCONCEP"), {storage::OpenMode::Shared});
            ASSERT_TRUE(t);
            ASSERT_TRUE((*t)->openIndex());
            storage::Record r = (*t)->blank();
            r[static_cast<size_t>((*t)->fieldIndex("codcon"))] = expr::Value("RORAZ");
            ASSERT_TRUE((*t)->append(r));
        }
        if (c.removeIcmae) {
            ASSERT_TRUE(storage::dropTable(env.table("ICMAE")));
        }
        // The dereference relies on the first start having made ICMAE.CDX. The table itself stays,
        // so the index goes without setting off the one-word trigger.
        if (c.removeIndex) fs::remove(*core::findInFolder(env.data(), "ICMAE.CDX"));
        std::vector<std::string> words{"DATOS"};
        if (c.secondWord) words.push_back("cualquiera");
        core::Startup s(env.ctx);
        ASSERT_TRUE(s.run(words, env.root.root(), false));
        EXPECT_EQ(s.provisioned(), c.wantProvisioned);
        EXPECT_EQ(messageTexts(env.dialogs), c.wantProvisioned
                                                 ? std::vector<std::string>{"Proceso finalizado"}
                                                 : std::vector<std::string>{});
        // This is the row added above. A table copied again from its template would have lost it.
        EXPECT_EQ(test_support::readRows(env.table("ICCONCEP")).size(), 1u);
        // With the index removed and one word, !true || false is false: the file must still be
        // absent. With the second word, !true || true is true: it must be back. Where it was not
        // removed by itself it must be there, also after ICMAE was dropped.
        EXPECT_EQ(core::findInFolder(env.data(), "ICMAE.CDX").has_value(),
                  !c.removeIndex || c.secondWord);
    }
}

TEST(Startup, CopiedIndexBesideRowsIsRebuilt) {
    CoreEnv env;
    requireTemplates(env);
    ASSERT_TRUE(start(env, {"DATOS"}));
    // An ICMAE with rows but without its index file; the second word copies
    // the template's (empty) index beside it.
    fs::remove(*core::findInFolder(env.data(), "ICMAE.CDX"));
    {
        // Used without openIndex, as the index file has just been removed; the rows exist in the
        // table alone. They go in as 00002, then 00001, so record order and key order differ.
        auto t = storage::Table::open(env.table("ICMAE"), {storage::OpenMode::Shared});
        ASSERT_TRUE(t);
        for (const char* m : {"00002", "00001"}) {
            storage::Record r = (*t)->blank();
            r[static_cast<size_t>((*t)->fieldIndex("matricula"))] = expr::Value(m);
            r[static_cast<size_t>((*t)->fieldIndex("nombre_est"))] = expr::Value("TIENDA");
            ASSERT_TRUE((*t)->append(r));
        }
    }
    env.dialogs.clear();
    ASSERT_TRUE(start(env, {"DATOS", "S"}));
    auto t = storage::Table::open(env.table("ICMAE"), {storage::OpenMode::ReadOnly});
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->openIndex());
    auto hit = (*t)->seek("icmaex1", expr::Value("00001"));
    ASSERT_TRUE(hit);
    // The list holds record numbers counted from 1: 00001 was appended second, hence {2}. The
    // template's empty index, left as copied, would give no hit.
    EXPECT_EQ(*hit, (std::vector<uint32_t>{2}));
    auto byName = (*t)->ordered("icmaex2");
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->size(), 2u);
}

TEST(Startup, APostingLeftHalfWrittenByADeadProcessIsRolledBackFirst) {
    CoreEnv env;
    requireTemplates(env);
    ASSERT_TRUE(start(env, {"DATOS"}));
    // Reads the table anew at each call. A row count other than one gives text such as "2 rows",
    // which equals neither name and shows the count in the failure output.
    auto nombre = [&] {
        auto filas = test_support::readRows(env.table("ICMAE"));
        if (filas.size() != 1) return std::to_string(filas.size()) + " rows";
        auto t = storage::Table::open(env.table("ICMAE"), {storage::OpenMode::ReadOnly});
        return core::text::trimmed(filas[0][size_t((*t)->fieldIndex("nombre_est"))].text());
    };
    auto fila = [&](storage::Table& t, const char* n) {
        storage::Record r = t.blank();
        r[static_cast<size_t>(t.fieldIndex("matricula"))] = expr::Value("00001");
        r[static_cast<size_t>(t.fieldIndex("nombre_est"))] = expr::Value(n);
        return r;
    };
    {
        auto t = storage::Table::open(env.table("ICMAE"), {storage::OpenMode::Shared});
        ASSERT_TRUE(t && (*t)->append(fila(**t, "TIENDA")));
    }
    // Another process dies inside its transaction, the row rewritten.
    ASSERT_TRUE(test_support::muerto(test_support::enHijo([&] {
        auto folder = storage::DataFolder::open(env.data());
        auto tx = (*folder)->begin();
        auto t = (*folder)->openTable("ICMAE");
        // SIGKILL cannot be caught, so no destructor runs and the child neither commits nor rolls
        // back. The signal is sent once begin and update have both succeeded, which leaves the
        // transaction open with the row rewritten.
        if (tx && (*t)->update(1, fila(**t, "FERRETERIA"))) ::kill(::getpid(), SIGKILL);
    })));
    // Shows that the unfinished write did reach the table. Without this check, the TIENDA found
    // after the restart could mean that nothing had been written at all.
    ASSERT_EQ(nombre(), "FERRETERIA");
    env.dialogs.clear();
    ASSERT_TRUE(start(env, {"DATOS"}));
    // A complete folder and one word mean no provisioning, hence no closing message; the rollback
    // is not announced either.
    EXPECT_TRUE(env.dialogs.messages().empty());
    EXPECT_EQ(nombre(), "TIENDA");
    EXPECT_EQ(test_support::etiquetasDesfasadas(env.data()), std::vector<std::string>{});
}

TEST(Startup, FoldersFromTheInstallationSettingsWithoutAWord) {
    CoreEnv env(false);
    requireTemplates(env);
    fs::create_directory(env.root.root() / "PRINCIPAL");
    env.install.defaultRoot = env.root.root().string();
    env.install.defaultDataName = "PRINCIPAL";
    core::Startup s(env.ctx);
    // Started from another folder: the root comes from the settings.
    ASSERT_TRUE(s.run({}, env.root.root().parent_path(), false));
    EXPECT_EQ(env.session.text("g_camino"), env.root.root().string() + "/PRINCIPAL");
    EXPECT_EQ(env.session.text("dorumcamino"), env.root.root().string() + "/");
    EXPECT_EQ(env.session.text("g__camino"), "PRINCIPAL");
    EXPECT_TRUE(s.provisioned());
    EXPECT_TRUE(core::findTable(env.root.root() / "PRINCIPAL", "ICMAE"));
}

// Each word must end the start with false and one Stop message, with no folder or file made.
// Templates are not required, because the refusal comes before the copying.
TEST(Startup, RefusesAMissingFolderOrANameThatIsNotAFolderName) {
    struct Case {
        std::string word;
        std::string message;
    } cases[] = {
        {"NOEXISTE", "No existe la carpeta de datos "},
        {"../fuera",
         "Nombre de carpeta de datos no válido (solo letras, dígitos, espacio, _ y -): ../fuera"},
        {"a/b", "Nombre de carpeta de datos no válido (solo letras, dígitos, espacio, _ y -): a/b"},
        {"..", "Nombre de carpeta de datos no válido (solo letras, dígitos, espacio, _ y -): .."},
        {"", "Nombre de carpeta de datos no válido (solo letras, dígitos, espacio, _ y -): "},
        // Symbols outside ASCII: a division slash, a currency sign, a bullet,
        // and bytes that are not UTF-8.
        {"a∕b", "Nombre de carpeta de datos no válido (solo letras, dígitos, espacio, _ y -): a∕b"},
        {"DATOS€", "Nombre de carpeta de datos no válido"},
        {"•", "Nombre de carpeta de datos no válido"},
        {"DATOS\xff", "Nombre de carpeta de datos no válido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        CoreEnv env;
        // With this folder in place, "../fuera" names one that exists, so its refusal rests on the
        // name and not on absence. The emptiness check below needs it too.
        fs::create_directories(env.root.root().parent_path() / "fuera");
        EXPECT_FALSE(start(env, {c.word}));
        ASSERT_EQ(env.dialogs.messages().size(), 1u);
        // rfind from position 0 can match at the start alone, so this is a prefix test. It lets a
        // case leave out the end of the message, as NOEXISTE and the last three do.
        EXPECT_EQ(env.dialogs.messages()[0].text.rfind(c.message, 0), 0u)
            << env.dialogs.messages()[0].text;
        EXPECT_EQ(env.dialogs.messages()[0].icon, core::Icon::Stop);
        // Start-up creates no folder and copies nothing.
        EXPECT_FALSE(fs::exists(env.root.root() / "NOEXISTE"));
        EXPECT_TRUE(fs::is_empty(env.root.root().parent_path() / "fuera"));
    }
}

TEST(Startup, AFolderNameWithBlanksAndLettersOfAnyAlphabetWorks) {
    // The counterpart of the refusals above: ñ and á pass where € fails, so the rule is about
    // letters and not about ASCII. g__camino must keep the name as given, blank and accents
    // included.
    for (const char* name : {"MI DATOS", "Año 2024", "Bogotá_Ñuñoa-1"}) {
        SCOPED_TRACE(name);
        CoreEnv env;
        requireTemplates(env);
        fs::create_directory(env.root.root() / name);
        ASSERT_TRUE(start(env, {name}));
        EXPECT_TRUE(core::findTable(env.root.root() / name, "ICMAE"));
        EXPECT_EQ(env.session.text("g__camino"), name);
    }
}

// Either FALMIR.EXE or YQ.EXE in the root makes the build WIN, in upper or lower case; otherwise
// it is DOS. The last case has the right stems with another extension or none and stays DOS, so
// the whole file name counts. A full start must then put the same answer in the session.
TEST(Startup, AccountingBuildFromTheProgramsInTheRoot) {
    struct Case {
        std::vector<const char*> files;
        const char* want;
    } cases[] = {
        {{}, "DOS"},         {{"FALMIR.EXE"}, "WIN"},
        {{"YQ.EXE"}, "WIN"}, {{"falmir.exe"}, "WIN"},
        {{"yq.exe"}, "WIN"}, {{"FALMIR.TXT", "YQ"}, "DOS"},
    };
    for (const auto& c : cases) {
        test_support::TempDir root;
        for (const char* f : c.files) touch(root / f);
        EXPECT_EQ(core::accountingBuild(root.path()), c.want) << testing::PrintToString(c.files);
    }
    CoreEnv env;
    requireTemplates(env);
    touch(env.root.root() / "YQ.EXE");
    ASSERT_TRUE(start(env, {"DATOS"}));
    EXPECT_EQ(env.session.text("g_versiondorum"), "WIN");
}

TEST(Startup, SettingsLoadedFromTheSettingsRow) {
    CoreEnv env;
    requireTemplates(env);
    ASSERT_TRUE(start(env, {"DATOS"}));
    // A settings row asking for bimonthly liquidation and discounts.
    {
        auto t = storage::Table::open(env.table("ICPARAME"), {storage::OpenMode::Shared});
        ASSERT_TRUE(t);
        // Record numbers start at 1. The set helper below changes this copy in memory; nothing
        // reaches the table until update, and nothing reaches the session until the second start.
        auto rec = (*t)->read(1);
        ASSERT_TRUE(rec);
        auto set = [&](const char* f, expr::Value v) {
            (*rec)[static_cast<size_t>((*t)->fieldIndex(f))] = v;
        };
        set("tipoliqi", 2);
        set("autodesc", 1);
        set("porcenta", 50);
        set("anodscto", 2010);
        set("redgnral", -3);
        set("redlqdar", -2);
        set("fechaliq", 1);
        set("liqinteres", 2);
        set("codprscrp", "1405");
        set("codanulac", "1410");
        set("fec_extemp", *expr::Date::fromYmd(2015, 3, 1));
        set("por_extemp", 10);
        set("liq_extemp", 2);
        ASSERT_TRUE((*t)->update(1, *rec));
    }
    // Neither the row's value (1) nor the expected one (0), so the check below proves that the
    // second start assigns g_autodesc.
    env.session.set("g_autodesc", 9);
    env.dialogs.clear();
    ASSERT_TRUE(start(env, {"DATOS"}));
    const core::Session& s = env.session;
    // These four do not follow the row: tipoliqi 2 gives 1, while autodesc 1, porcenta 50 and
    // anodscto 2010 give 0. Start-up fixes the liquidation kind and the discount settings even
    // when the row asks for something else.
    EXPECT_EQ(s.integer("g_tipliquida"), 1);
    EXPECT_EQ(s.integer("g_autodesc"), 0);
    EXPECT_EQ(s.integer("g_porcenta"), 0);
    EXPECT_EQ(s.integer("G_AÑODESCUENTO"), 0);
    // From here to g_forma_extemp the row's values come through unchanged, some under other names:
    // redgnral -3 is g_redondeo, redlqdar -2 is g_liqredondeo and liq_extemp 2 is g_forma_extemp.
    EXPECT_EQ(s.integer("g_redondeo"), -3);
    EXPECT_EQ(s.integer("g_liqredondeo"), -2);
    EXPECT_EQ(s.integer("g_fechaliq"), 1);
    EXPECT_EQ(s.integer("g_liqinteres"), 2);
    EXPECT_EQ(s.text("g_prescripcion"), "1405");
    EXPECT_EQ(s.text("g_anulacion"), "1410");
    EXPECT_EQ(s.date("g_fec_extemp"), *expr::Date::fromYmd(2015, 3, 1));
    EXPECT_EQ(s.integer("g_por_extemp"), 10);
    EXPECT_EQ(s.integer("g_forma_extemp"), 2);
    EXPECT_EQ(s.text("g_titulo"), "Rerirezar o Zedadeze");
    EXPECT_EQ(s.text("g_origen"), std::string(1, '\x07'));
    EXPECT_EQ(s.text("g_integrar"), "S");
    EXPECT_EQ(s.text("g_modo"), "A");
    EXPECT_FALSE(s.logical("esprescripcion", true));
    EXPECT_FALSE(s.logical("correrproceso", true));
    // The settings are names of the stored-expression language.
    auto v = expr::evaluate("g_redondeo + 1", s.scope(), s.evalOptions());
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(v->number(), expr::Decimal::fromInt(-2));
    EXPECT_TRUE(messageTexts(env.dialogs).empty());
}

TEST(Startup, ProvisionedTablesReadByAnIndependentReader) {
    CoreEnv env;
    requireTemplates(env);
    ASSERT_TRUE(start(env, {"DATOS"}));
    // dbfread shares no code with the storage library, so a mistake made alike in writing and
    // reading cannot hide here. Strict decoding turns a byte that does not fit the code page into
    // an error. The script prints ok last, after its asserts have held.
    const std::string script =
        "import sys, dbfread\n"
        "d = sys.argv[1]\n"
        "def t(n):\n"
        "    return dbfread.DBF(d + '/' + n + '.DBF', load=True, char_decode_errors='strict')\n"
        "mae = t('ICMAE')\n"
        "names = [f.name for f in mae.fields]\n"
        "assert names[:3] == ['MATRICULA', 'COD_BARRAS', 'NOMBRE_EST'], names\n"
        "for f in ('EMPLAZAM', 'PERSONA', 'DIGVERI'): assert f in names, f\n"
        "assert len(mae.records) == 0\n"
        "par = t('ICPARAME')\n"
        "assert len(par.records) == 1\n"
        "assert 'SDMLV' in [f.name for f in par.fields]\n"
        "fp = t('ICFPARAM')\n"
        "codes = [r['CODIGO'].strip() for r in fp.records]\n"
        "assert codes.count('SDMLV') == 1, codes\n"
        "assert len(t('ICFCHVEN').records) == 12\n"
        "kel = [f.name for f in t('ICTRAKEL').fields]\n"
        "for f in ('APU_DIR', 'PRDOPAGO', 'IN_PRC', 'AN_PRCOC'): assert f in kel, f\n"
        "tmp = dbfread.DBF(d + '/TmpIcmlqprv.DBF', load=True)\n"
        "assert [f.name for f in tmp.fields] == [f.name for f in t('ICMLQPRV').fields]\n"
        "assert 'FECHASAL' in [f.name for f in t('ICTRASAL').fields]\n"
        "print('ok')\n";
    const fs::path py = env.root.root().parent_path() / "check.py";
    std::ofstream(py) << script;
    std::string cmd = "/usr/bin/python3 '" + py.string() + "' '" + env.data().string() + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // Called after reading to the end, so the child is not left blocked on a full pipe. The result
    // is a wait status; 0 means that Python exited with 0.
    int rc = ::pclose(p);
    EXPECT_EQ(rc, 0) << out;
    // The comparison is exact and cmd sends the error stream into out, so a mere warning from
    // Python fails the test as well.
    EXPECT_EQ(out, "ok\n");
}

// The callback runs when ICPASSWO holds a user, and its answer then decides what run returns. In
// the case without a user the callback would say no, yet the start goes on: it was not asked.
TEST(Startup, LoginRunsOnlyWhenThereAreUsers) {
    struct Case {
        const char* name;
        bool withUser;
        bool loginSucceeds;
        bool wantRun;
        bool wantGoesOn;
    } cases[] = {
        {"no user: no login", false, false, false, true},
        {"a user, login succeeds", true, true, true, true},
        {"a user, login fails", true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreEnv env;
        requireTemplates(env);
        ASSERT_TRUE(start(env, {"DATOS"}));
        if (c.withUser) {
            auto t = storage::Table::open(env.table("ICPASSWO"), {storage::OpenMode::Shared});
            ASSERT_TRUE(t);
            ASSERT_TRUE((*t)->openIndex());
            storage::Record r = (*t)->blank();
            r[static_cast<size_t>((*t)->fieldIndex("nombreuser"))] = expr::Value("TESORERA");
            ASSERT_TRUE((*t)->append(r));
        }
        bool ran = false;
        core::Startup s(env.ctx);
        s.setLogin([&](core::Context&) {
            ran = true;
            return c.loginSucceeds;
        });
        EXPECT_EQ(s.run({"DATOS"}, env.root.root(), false), c.wantGoesOn);
        EXPECT_EQ(ran, c.wantRun);
    }
}

TEST(Startup, IndexLeftBesideAMissingTableIsNotTrusted) {
    CoreEnv env;
    requireTemplates(env);
    ASSERT_TRUE(start(env, {"DATOS"}));
    {
        auto t = storage::Table::open(env.table("ICMAE"), {storage::OpenMode::Shared});
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->openIndex());
        storage::Record r = (*t)->blank();
        r[static_cast<size_t>((*t)->fieldIndex("matricula"))] = expr::Value("00001");
        ASSERT_TRUE((*t)->append(r));
    }
    // Only the table file goes; its index file, naming one row, stays.
    fs::remove(env.table("ICMAE"));
    // The setup depends on the index file outliving its table; without it this would be the plain
    // case of a missing ICMAE.
    ASSERT_TRUE(core::findInFolder(env.data(), "ICMAE.CDX"));
    env.dialogs.clear();
    ASSERT_TRUE(start(env, {"DATOS"}));
    auto t = storage::Table::open(env.table("ICMAE"), {storage::OpenMode::ReadOnly});
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->openIndex());
    auto hit = (*t)->seek("icmaex1", expr::Value("00001"));
    ASSERT_TRUE(hit);
    // The old index would send 00001 to record 1 of a table that now has no rows. The seek has to
    // succeed and give an empty list, so an error does not pass for a miss.
    EXPECT_TRUE(hit->empty());
}
