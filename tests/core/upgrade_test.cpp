// The structure upgrade of start-up: each step on a folder made by an older
// version, its messages exactly, and idempotence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "core/maintenance.h"
#include "core/messages.h"
#include "core/startup.h"
#include "core/text.h"
#include "core_fixture.h"

namespace fs = std::filesystem;
using core_test::fieldNames;
using core_test::Provisioned;

namespace {

// Compared character by character, the blank before the first line break included. It announces a
// set of budget fields: once for the in_ fields and once for the an_ fields, not once per table.
const std::string kM1 =
    "La Estructura de la Base de Datos ha Cambiado \n"
    "El Programa procederá a Crear los nuevos Campos\n"
    "Este Proceso durará algunos segundos ...Espere Porfavor";
// Follows the step that adds the an_ fields. The runs of 16 and 11 blanks are part of the text, so
// a change of padding in the program fails the comparison.
const std::string kM2 =
    "Revisar los Códigos Presupuestales de Vigencia Actual, Anterior e Intereses\n" +
    std::string(16, ' ') + "En Dodizo--->Edición de Tablas--->TABCO\n" + std::string(11, ' ') +
    "Para una Correcta Integración con Presupuesto";
// Expected when ICFPARAM has no SDMLV row; a missing sdmlv field in ICPARAME does not bring it up.
const std::string kM3 =
    "Es Necesario Parametrizar el Valor del Salario Diario Mínimo Legal Vigente\n" +
    std::string(19, ' ') + "En Dodizo--->Parametrizar--->SDMLV\n" + std::string(13, ' ') +
    "Para un Correcto Cálculo de la Extemporaneidad";
const std::string kM4 =
    "Hace Falta Asignar el Porcentaje de la Extemporaneidad con Emplazamiento\n" +
    std::string(21, ' ') + "En Dodizo--->Conceptos--->EXTEM\n" + std::string(14, ' ') +
    "Para un Correcto Cálculo de la Extemporaneidad";

using Row = test_support::NamedRow;

// Rewrites a table without the named fields (as an older version made it),
// with the given rows.
void oldTable(const fs::path& table, const std::vector<std::string>& without,
              const std::vector<Row>& rows = {}) {
    // The layout has to be read before the table is dropped, as the older one is derived from it.
    // The present rows are lost; the new table has just those passed in. With nothing in the
    // without list, the fields stay and the rows alone are replaced.
    auto layout = storage::readLayout(table);
    ASSERT_TRUE(layout);
    storage::Layout l;
    for (const auto& f : *layout) {
        bool drop = false;
        // The given name is upper-cased and the layout's is not, so this relies on layouts holding
        // upper-case names. A name that matches no field drops nothing and is not reported.
        for (const auto& w : without) drop = drop || core::text::upper(w) == f.name;
        if (!drop) l.push_back(f);
    }
    ASSERT_TRUE(storage::dropTable(table));
    ASSERT_TRUE(test_support::writeNamedRows(table, l, rows));
}

bool hasField(const fs::path& table, const char* name) {
    for (const auto& f : fieldNames(table))
        if (f == core::text::upper(name)) return true;
    return false;
}

// The name's position in the table's present layout is used as the position in the record, so r
// must have been read with that same layout. An unknown name records a failure and gives a default
// value, and the caller goes on.
expr::Value field(const storage::Record& r, const fs::path& table, const char* name) {
    auto names = fieldNames(table);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == core::text::upper(name)) return r[i];
    ADD_FAILURE() << "no field " << name;
    return {};
}

const std::vector<std::string> kIn{"in_prc",   "in_prdo", "in_prd",
                                   "in_prdoc", "in_prco", "in_prcoc"};
const std::vector<std::string> kAn{"an_prc",   "an_prdo", "an_prd",
                                   "an_prdoc", "an_prco", "an_prcoc"};

}  // namespace

TEST(StructureUpgrade, BudgetFieldsOfTheSheetAndTheMovements) {
    struct Case {
        const char* name;
        bool withoutIn;
        std::vector<std::string> wantMessages;
    } cases[] = {
        {"without an_ fields", false, {kM1, kM2}},
        {"without in_ and an_ fields", true, {kM1, kM1, kM2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Provisioned env;
        std::vector<std::string> drop = kAn;
        if (c.withoutIn) drop.insert(drop.end(), kIn.begin(), kIn.end());
        oldTable(env.table("ICMLQPRV"), drop);
        oldTable(env.table("ICTRAKEL"), drop);
        core::structureUpgrade(env.ctx);
        // With both sets dropped, twelve fields are lacking in each of two tables, yet there are
        // two kM1, one per set, and a single kM2 at the end.
        EXPECT_EQ(env.dialogs.messageTexts(), c.wantMessages);
        auto msgs = env.dialogs.messages();
        EXPECT_EQ(msgs[0].title, "");  // M1 has no title of its own
        EXPECT_EQ(msgs[0].icon, core::Icon::Exclamation);
        EXPECT_EQ(msgs.back().title, "Rerirezar o Zedadeze");
        for (const auto& f : kIn) {
            EXPECT_TRUE(hasField(env.table("ICMLQPRV"), f.c_str())) << f;
            EXPECT_TRUE(hasField(env.table("ICTRAKEL"), f.c_str())) << f;
        }
        for (const auto& f : kAn) {
            EXPECT_TRUE(hasField(env.table("ICMLQPRV"), f.c_str())) << f;
            EXPECT_TRUE(hasField(env.table("ICTRAKEL"), f.c_str())) << f;
        }
        // hasField looks at names alone, so this pins the type and width of the last field:
        // character, 40.
        auto l = storage::readLayout(env.table("ICTRAKEL"));
        EXPECT_EQ(l->back().type, 'C');
        EXPECT_EQ(l->back().width, 40);
        env.dialogs.clear();
        core::structureUpgrade(env.ctx);
        EXPECT_TRUE(env.dialogs.log().empty());
    }
}

// Field and row are independent: a missing ICPARAME field is added silently, a missing ICFPARAM
// row is added with kM3. The four cases are the combinations of the two.
TEST(StructureUpgrade, SdmlvRowAndField) {
    struct Case {
        const char* name;
        bool paramLacksField;
        bool listHasRow;
        bool wantM3;
    } cases[] = {
        {"row present, field present", false, true, false},
        {"row present, field missing", true, true, false},
        {"row missing", false, false, true},
        {"row and field missing", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Provisioned env;
        if (c.paramLacksField) oldTable(env.table("ICPARAME"), {"sdmlv"}, {Row{{"redgnral", 0}}});
        if (!c.listHasRow) {
            auto rows = test_support::readRows(env.table("ICFPARAM"));
            std::vector<Row> keep;
            for (const auto& r : rows) {
                std::string code(
                    core::text::trimRight(field(r, env.table("ICFPARAM"), "codigo").text()));
                // Carries over the code alone, leaving the other columns of the kept rows without
                // a value. That is enough, as the checks look at codes, the row count and the
                // SDMLV description.
                if (code != "SDMLV") keep.push_back(Row{{"codigo", code}});
            }
            oldTable(env.table("ICFPARAM"), {}, keep);
        }
        // Counted after the rewrite above, so the difference checked below is what the upgrade
        // itself added: 1 with kM3, otherwise 0.
        const size_t rowsBefore = test_support::readRows(env.table("ICFPARAM")).size();
        core::structureUpgrade(env.ctx);
        EXPECT_EQ(env.dialogs.messageTexts(),
                  c.wantM3 ? std::vector<std::string>{kM3} : std::vector<std::string>{});
        EXPECT_TRUE(hasField(env.table("ICPARAME"), "sdmlv"));
        auto rows = test_support::readRows(env.table("ICFPARAM"));
        EXPECT_EQ(rows.size(), rowsBefore + (c.wantM3 ? 1 : 0));
        int sdmlv = 0;
        for (const auto& r : rows) {
            if (core::text::trimRight(field(r, env.table("ICFPARAM"), "codigo").text()) != "SDMLV")
                continue;
            ++sdmlv;
            EXPECT_EQ(core::text::trimRight(field(r, env.table("ICFPARAM"), "descripcio").text()),
                      "Salario Diario Minimo Legal Vigente");
        }
        EXPECT_EQ(sdmlv, 1);
    }
}

TEST(StructureUpgrade, LateFilingRuleTable) {
    Provisioned env;
    core::structureUpgrade(env.ctx);  // no ICEXTEM: skipped without a message
    EXPECT_TRUE(env.dialogs.log().empty());
    ASSERT_TRUE(test_support::writeTable(
        env.data() / "ICEXTEM.DBF", {{"ANOINI", 'N', 4, 0}, {"VALOR", 'N', 20, 2}}, {{2015, 10}}));
    core::structureUpgrade(env.ctx);
    EXPECT_EQ(env.dialogs.messageTexts(), std::vector<std::string>{kM4});
    auto l = storage::readLayout(env.data() / "ICEXTEM.DBF");
    ASSERT_EQ(l->size(), 3u);
    // The new field goes at the end: numeric, 6 wide with 2 decimals, so at most 999.99.
    EXPECT_EQ(l->back(), (storage::FieldDef{"POR_EMPL", 'N', 6, 2}));
    env.dialogs.clear();
    core::structureUpgrade(env.ctx);
    EXPECT_TRUE(env.dialogs.log().empty());
}

TEST(StructureUpgrade, EstablishmentsGetCheckDigitsKindOfPersonAndInstalments) {
    Provisioned env;
    const auto mae = env.table("ICMAE");
    oldTable(
        mae, {"emplazam", "persona", "digveri"},
        {Row{{"matricula", "00001"}, {"tipo_ident", 2}, {"numero_ide", 900123456}, {"cuotas", 0}},
         Row{{"matricula", "00002"}, {"tipo_ident", 2}, {"numero_ide", 900123455}, {"cuotas", 3}},
         Row{{"matricula", "00003"}, {"tipo_ident", 1}, {"numero_ide", 900123456}, {"cuotas", 0}}});
    core::structureUpgrade(env.ctx);
    EXPECT_TRUE(env.dialogs.log().empty());
    for (const char* f : {"emplazam", "persona", "digveri"}) EXPECT_TRUE(hasField(mae, f)) << f;
    auto rows = test_support::readRows(mae);
    ASSERT_EQ(rows.size(), 3u);
    // The check digit weights the digits from the right by 3, 7, 13, 17, 19, 23, 29, 37 and 41,
    // and takes the sum modulo 11. 900123456 gives 586, remainder 3, digit 11 - 3 = 8; 900123455
    // gives 583, remainder 0, digit 0. The third row repeats the first number with tipo_ident 1
    // and gets 0. Instalments of 0 become 1, on that row too, and 3 stays.
    struct Want {
        int persona, digveri, cuotas;
    } want[] = {{2, 8, 1}, {2, 0, 3}, {1, 0, 1}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(field(rows[i], mae, "persona").number(), expr::Decimal::fromInt(want[i].persona));
        EXPECT_EQ(field(rows[i], mae, "digveri").number(), expr::Decimal::fromInt(want[i].digveri));
        EXPECT_EQ(field(rows[i], mae, "cuotas").number(), expr::Decimal::fromInt(want[i].cuotas));
    }
}

// This row equals the third one of the test above, where cuotas went from 0 to 1. Here no row has
// tipo_ident 2 and the 0 stays, although digveri is still added.
TEST(StructureUpgrade, WithoutNitEstablishmentsInstalmentsStayAsTheyAre) {
    Provisioned env;
    const auto mae = env.table("ICMAE");
    oldTable(
        mae, {"digveri"},
        {Row{{"matricula", "00001"}, {"tipo_ident", 1}, {"numero_ide", 900123456}, {"cuotas", 0}}});
    core::structureUpgrade(env.ctx);
    EXPECT_TRUE(hasField(mae, "digveri"));
    auto rows = test_support::readRows(mae);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(field(rows[0], mae, "cuotas").number().isZero());
    EXPECT_TRUE(field(rows[0], mae, "digveri").number().isZero());
}

TEST(StructureUpgrade, SnapshotOfTheSheetIsWrittenOnce) {
    Provisioned env;
    const auto tmp = *core::findTable(env.data(), "TmpIcmlqprv");
    // Provisioning has already made a snapshot; it is dropped so that the next upgrade has one to
    // write.
    ASSERT_TRUE(storage::dropTable(tmp));
    {
        auto t = storage::Table::open(env.table("ICMLQPRV"), {storage::OpenMode::Shared});
        ASSERT_TRUE(t);
        storage::Record r = (*t)->blank();
        r[1] = expr::Value("Impuesto");
        ASSERT_TRUE((*t)->append(r));
    }
    core::structureUpgrade(env.ctx);
    EXPECT_EQ(test_support::readRows(*core::findTable(env.data(), "TmpIcmlqprv")).size(), 1u);
    {
        auto t = storage::Table::open(env.table("ICMLQPRV"), {storage::OpenMode::Shared});
        storage::Record r = (*t)->blank();
        // The sheet now has two rows and the snapshot one. A step that copied again at each run
        // would make the count below 2.
        ASSERT_TRUE((*t)->append(r));
    }
    core::structureUpgrade(env.ctx);  // never refreshed
    EXPECT_EQ(test_support::readRows(*core::findTable(env.data(), "TmpIcmlqprv")).size(), 1u);
}

TEST(StructureUpgrade, BanksAndOpeningBalancesAndMissingTables) {
    Provisioned env;
    oldTable(env.table("ICEBADE"), {"recibo"});
    oldTable(env.table("ICTRASAL"), {"fechasal"});
    core::structureUpgrade(env.ctx);
    EXPECT_TRUE(hasField(env.table("ICEBADE"), "recibo"));
    EXPECT_TRUE(hasField(env.table("ICTRASAL"), "fechasal"));
    EXPECT_EQ(storage::readLayout(env.table("ICTRASAL"))->back(),
              (storage::FieldDef{"FECHASAL", 'D', 8, 0}));
    // A folder without ICTRASAL: that step is skipped.
    ASSERT_TRUE(storage::dropTable(env.table("ICTRASAL")));
    core::structureUpgrade(env.ctx);
    EXPECT_TRUE(env.dialogs.log().empty());
}

namespace {

// Every row of a table, deleted ones included, by field name.
std::vector<std::map<std::string, expr::Value>> allRows(const fs::path& table) {
    // A failed open or count gives an empty list and a failed read the rows before it, so the test
    // asserts the size before indexing into the result.
    std::vector<std::map<std::string, expr::Value>> out;
    auto t = storage::Table::open(table, {storage::OpenMode::ReadOnly});
    EXPECT_TRUE(t);
    if (!t) return out;
    auto n = (*t)->count();
    // Record numbers run from 1 to the count. A deleted row keeps its number, so reading by number
    // meets it.
    for (uint32_t i = 1; n && i <= *n; ++i) {
        auto r = (*t)->read(i);
        EXPECT_TRUE(r);
        if (!r) break;
        std::map<std::string, expr::Value> row;
        for (size_t f = 0; f < (*t)->fields().size(); ++f) row[(*t)->fields()[f].name] = (*r)[f];
        // The angle brackets keep this key apart from real field names. With the mark in the map,
        // comparing two lists also compares which rows are deleted.
        row["<deleted>"] = expr::Value(r->deleted);
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace

// An ICMAE written by another tool in the earlier layout (without emplazam,
// persona and digveri), started with a second word: the reorganization and
// the upgrade add the three fields once, keep every row and value, and fill
// them on every row, the deleted one included.
TEST(StructureUpgrade, AnEarlierLayoutWrittenElsewhereIsReorganizedWithoutAStop) {
    core_test::CoreEnv env;
    ASSERT_TRUE(env.root.hasTemplates());
    const fs::path mae = env.data() / "ICMAE.DBF";
    // A Python script writes the table, so the test does not depend on how the storage library
    // itself writes one. VORKA_CORE_TEST_DIR has to be a string literal, as it is joined to its
    // neighbours at compile time.
    const std::string cmd = "/usr/bin/python3 '" VORKA_CORE_TEST_DIR "/legacy_icmae.py' '" +
                            std::string(VORKA_LAYOUTS_DIR) + "/ICMAE.txt' '" + mae.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const auto before = allRows(mae);
    ASSERT_EQ(before.size(), 3u);

    core::Startup s(env.ctx);
    ASSERT_TRUE(s.run({"DATOS", "SI"}, env.root.root(), false));
    for (const auto& m : env.dialogs.messages()) EXPECT_NE(m.icon, core::Icon::Stop) << m.text;

    // The template's fields, each once, in the template's order.
    auto tmpl = storage::readLayout(*core::findInFolder(env.root.root(), "ICMAE.ORG"));
    ASSERT_TRUE(tmpl);
    std::vector<std::string> want;
    for (const auto& f : *tmpl) want.push_back(f.name);
    // Comparing whole lists catches a field added twice, lacking or out of place.
    EXPECT_EQ(fieldNames(mae), want);

    const auto after = allRows(mae);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        // Walks the fields of the old rows, so the three new ones are left to the checks below. at
        // throws if a field has been lost, which also fails the test.
        for (const auto& [name, v] : before[i]) {
            if (name == "CUOTAS") continue;  // checked below
            EXPECT_EQ(after[i].at(name), v) << name;
        }
    }
    EXPECT_EQ(core::text::trimRight(after[0].at("NOMBRE_EST").text()), "Panadería Ñandú");
    EXPECT_EQ(core::text::trimRight(after[0].at("AUX_10").text()), "último");
    EXPECT_EQ(after[2].at("<deleted>"), expr::Value(true));
    // In row order. The third row is the deleted one, and its persona 2 and cuotas 1 show that the
    // upgrade does not pass over deleted rows.
    struct Want {
        int persona, digveri, cuotas;
    } wanted[] = {{2, 8, 1}, {1, 0, 4}, {2, 0, 1}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].at("PERSONA"), expr::Value(wanted[i].persona));
        EXPECT_EQ(after[i].at("DIGVERI"), expr::Value(wanted[i].digveri));
        EXPECT_EQ(after[i].at("CUOTAS"), expr::Value(wanted[i].cuotas));
    }

    // A second start changes nothing more.
    env.dialogs.clear();
    // The second word sets off provisioning again, so the full path, and not just a plain start,
    // has to leave rows, values and deletion marks as they are.
    ASSERT_TRUE(s.run({"DATOS", "SI"}, env.root.root(), false));
    for (const auto& m : env.dialogs.messages()) EXPECT_NE(m.icon, core::Icon::Stop) << m.text;
    EXPECT_EQ(allRows(mae), after);
}
