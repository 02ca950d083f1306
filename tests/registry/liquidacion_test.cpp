// The companion lists of the "LIQUIDACIÓN" page over real tables: the joins
// (activities with ICACTIV by code, games with ICJUEGOS by code and year),
// exact codes (never the rows of a longer code that begins with the same
// letters), the replacements of an establishment's rows, the games picker's
// quantity rules and the activity list of billing and corrections.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/settings.h"
#include "registry/fichas.h"
#include "registry/liquidacion.h"
#include "registry/messages.h"
#include "registry_env.h"

namespace registry_test {
namespace {

using namespace registry;
namespace msg = registry::msg;

// The catalogue is laid out to catch wrong matches: 101 exists in three years, 1010 begins with
// 101, and 099 stands after both, so neither a prefix comparison nor plain file order can pass for
// the right result. The tests write rows through `m_folder` and call the functions through `m_df`,
// which opens the same folder.
class LiquidacionTest : public RegisterTest {
protected:
    void SetUp() override {
        RegisterTest::SetUp();
        m_folder.table("ICACTIV",
                       {act("2024", "I", "101", "FABRICA"), act("2025", "I", "101", "FABRICA"),
                        act("2026", "I", "101", "FABRICA"), act("2026", "I", "1010", "TALLER"),
                        act("2026", "I", "099", "MOLINO"), act("2026", "C", "201", "TIENDA")});
        m_folder.table("ICMATACT", {}, {}, true);
        m_folder.table("ICMATJUE");
        m_folder.table("ICOTRSES", {}, {}, true);
        // J1 costs 10 in 2025 and 12 in 2026, so a total shows which year's row was used.
        m_folder.table("ICJUEGOS", {jue(2025, "J1", "BILLAR", 10), jue(2026, "J1", "BILLAR", 12),
                                    jue(2026, "J2", "TEJO", 5)});
        // The folder is opened after the tables exist, and `m_df` takes ownership of it for the
        // length of the test.
        auto df = storage::DataFolder::open(data());
        ASSERT_TRUE(df.isOk());
        m_df = std::move(df.value());
    }
    static Fila act(const char* year, const char* g, const char* code, const char* name) {
        return {{"periodo", year},
                {"grupo", g},
                {"codigo", code},
                {"actividad", name},
                {"porcentaje", expr::Decimal::fromInt(7)}};
    }
    static Fila jue(int year, const char* code, const char* name, int monto) {
        return {{"periodo", year}, {"codjue", code}, {"descripcio", name}, {"monto", monto}};
    }
    // Gives one string per row in table order, so the comparisons check the order of the rows as
    // well as their content. An empty field after the first leaves its place visible: AB, an empty
    // `regindco` and SOLO DIR give "AB::SOLO DIR". An empty first field would leave no leading
    // colon.
    std::vector<std::string> stored(std::string_view table, std::vector<std::string> fields) {
        std::vector<std::string> out;
        for (const auto& r : m_folder.rows(table)) {
            std::string s;
            for (const auto& f : fields) s += (s.empty() ? "" : ":") + campo(table, r, f);
            out.push_back(s);
        }
        return out;
    }
    std::unique_ptr<storage::DataFolder> m_df;
};

TEST_F(LiquidacionTest, ActivitiesJoinTheCatalogueByExactCode) {
    m_folder.append("ICMATACT", {{"matricula", "AB1"}, {"cod_activ", "101"}, {"grupo", "I"}});
    m_folder.append("ICMATACT", {{"matricula", "AB"}, {"cod_activ", "201"}, {"grupo", "C"}});
    auto mine = actividadesGuardadas(*m_df, "AB");
    ASSERT_TRUE(mine.isOk());
    ASSERT_EQ(mine->size(), 1u);  // never the rows of AB1
    auto longer = actividadesGuardadas(*m_df, "AB1");
    auto lines = listaActividades(*m_df, *longer);
    ASSERT_TRUE(lines.isOk());
    // a code of three years gives three lines; 1010 begins with 101 but is not it
    ASSERT_EQ(lines->size(), 3u);
    for (const auto& l : *lines) EXPECT_EQ(l.codigo, "101");
}

TEST_F(LiquidacionTest, CheckListOffersTheGroupOrderedByCodeAndTicksExactCodes) {
    // The order is that of text, not of numbers: 099, then 101 three times, then 1010. The tick
    // goes by code alone, so each year's row of 101 gets it, while 1010 does not.
    auto rows = catalogoGrupo(*m_df, "I", {"101"});
    ASSERT_TRUE(rows.isOk());
    std::vector<std::string> seen;
    for (const auto& a : *rows) seen.push_back(a.codigo + (a.chequeo ? "*" : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{"099", "101*", "101*", "101*", "1010"}));
    // The whole catalogue is not sorted: it starts with 101 and ends with 201, as the rows were
    // written, although 099 is the lowest code.
    auto all = catalogoCompleto(*m_df, {"201"});
    ASSERT_EQ(all->size(), 6u);  // the catalogue's own order, every group
    EXPECT_EQ(all->front().codigo, "101");
    EXPECT_TRUE(all->back().chequeo);
}

TEST_F(LiquidacionTest, ReplacingAGroupTouchesOnlyThatGroupOfThatCode) {
    m_folder.append("ICMATACT", {{"matricula", "AB"}, {"cod_activ", "101"}, {"grupo", "I"}});
    m_folder.append("ICMATACT", {{"matricula", "AB"}, {"cod_activ", "201"}, {"grupo", "C"}});
    m_folder.append("ICMATACT", {{"matricula", "AB1"}, {"cod_activ", "101"}, {"grupo", "I"}});
    // A row without a group takes the group being replaced, so 099 is stored under I; the row
    // without a code is dropped. The new rows go to the end of the table, after AB's commercial
    // row and AB1's row, which are both left as they were.
    ASSERT_TRUE(reemplazarActividades(*m_df, "AB", "I", {{"099", ""}, {"", "I"}, {"1010", "I"}}));
    EXPECT_EQ(stored("ICMATACT", {"matricula", "cod_activ", "grupo"}),
              (std::vector<std::string>{"AB:201:C", "AB1:101:I", "AB:099:I", "AB:1010:I"}));
    // all groups: rows with an empty code or an unknown group are not stored
    ASSERT_TRUE(reemplazarActividades(*m_df, "AB", "", {{"201", "C"}, {"", "I"}, {"101", ""}}));
    // An empty group argument replaces the establishment's rows of every group, so 099 and 1010
    // are gone too. There is also no group for 101 to fall back on, which is why it is dropped
    // here, although 099 was kept in the call above.
    EXPECT_EQ(stored("ICMATACT", {"matricula", "cod_activ", "grupo"}),
              (std::vector<std::string>{"AB1:101:I", "AB:201:C"}));
    // never under an empty establishment code
    for (const char* blank : {"", "   "}) {
        // A code made of spaces counts as empty. The games call passes an empty list and is still
        // refused, so the code is checked even when there is nothing to store; the row count after
        // the loop shows that nothing was written or deleted.
        EXPECT_FALSE(reemplazarActividades(*m_df, blank, "I", {{"101", "I"}}).isOk());
        EXPECT_FALSE(reemplazarJuegos(*m_df, blank, 2026, {}).isOk());
        EXPECT_FALSE(reemplazarOtros(*m_df, blank, {{"X", "Y"}}).isOk());
    }
    EXPECT_EQ(m_folder.rows("ICMATACT").size(), 2u);
}

TEST_F(LiquidacionTest, GamesListAndPickerShowOnlyTheWorkingYear) {
    // AB has the same game in two years, 1 × 10 and 2 × 12, and AB1 has another game in 2026. A
    // mistake in the year or in the code would therefore change the number of lines or their
    // amounts.
    m_folder.append(
        "ICMATJUE",
        {{"matricula", "AB"}, {"codjue", "J1"}, {"ano", 2025}, {"cantidad", 1}, {"monto", 10}});
    m_folder.append(
        "ICMATJUE",
        {{"matricula", "AB"}, {"codjue", "J1"}, {"ano", 2026}, {"cantidad", 2}, {"monto", 24}});
    m_folder.append(
        "ICMATJUE",
        {{"matricula", "AB1"}, {"codjue", "J2"}, {"ano", 2026}, {"cantidad", 1}, {"monto", 5}});
    auto lines = listaJuegos(*m_df, "AB", 2026);
    ASSERT_TRUE(lines.isOk());
    ASSERT_EQ(lines->size(), 1u);  // joined with the 2026 row of J1 only
    EXPECT_EQ((*lines)[0].descripcio, "BILLAR");
    EXPECT_EQ((*lines)[0].cantidad, 2);
    EXPECT_EQ((*lines)[0].montoto.toInt64(), 24);

    auto picker = catalogoJuegos(*m_df, *juegosGuardados(*m_df, "AB", 2027));
    for (const auto& j : *picker) EXPECT_FALSE(j.chequeo) << j.codjue;  // 2025/2026 not ticked
    // The year decides which stored games are looked at, but the ticks then go by code: J1 is
    // stored for 2026, so its catalogue rows of both 2025 and 2026 are ticked.
    picker = catalogoJuegos(*m_df, *juegosGuardados(*m_df, "AB", 2026));
    ASSERT_EQ(picker->size(), 3u);
    EXPECT_TRUE((*picker)[0].chequeo && (*picker)[1].chequeo);  // every row of J1
    EXPECT_FALSE((*picker)[2].chequeo);
    // The work table gets the ticked rows and the others alike, three in all.
    ASSERT_TRUE(escribirTempojueg(*m_df, *picker));
    EXPECT_EQ(m_folder.rows("TEMPOJUEG").size(), 3u);

    // Aceptar replaces this year's games of this code only.
    std::vector<Juego> chosen = *picker;
    // J1 is unticked in both rows, or it would be stored again. Setting a quantity on J2 ticks it,
    // and 3 × 5 gives the 15 expected below. The replacement removes AB's J1 of 2026 and keeps
    // AB's 2025 row and AB1's game.
    chosen[0].chequeo = chosen[1].chequeo = false;
    ASSERT_TRUE(juegoCantidad(chosen[2], 3));
    ASSERT_TRUE(reemplazarJuegos(*m_df, "AB", 2026, chosen));
    EXPECT_EQ(stored("ICMATJUE", {"matricula", "codjue", "ano", "cantidad", "monto"}),
              (std::vector<std::string>{"AB:J1:2025:1:10", "AB1:J2:2026:1:5", "AB:J2:2026:3:15"}));
}

TEST(JuegoTest, QuantityRules) {
    // `total` is what `montoto` must hold after the call. Since every case starts from 99, a 99
    // here means that the total must not be touched.
    struct Case {
        bool tickedBefore;
        int cantidad;
        int monto;
        bool accepted;
        bool ticked;
        int total;
    };
    // A quantity above zero ticks the row and sets the total: 3 × 12 = 36. Zero unticks a ticked
    // row and clears its total, but on an unticked row it leaves the total at 99. Negative
    // quantities and 1000 are refused, 999 being the highest tested that passes. A refusal keeps
    // the tick as it was: 999 × 5000 = 4,995,000 is too large, so that row stays unticked.
    for (Case c : {Case{false, 3, 12, true, true, 36}, Case{true, 0, 12, true, false, 0},
                   Case{false, 0, 12, true, false, 99}, Case{true, -1, 12, false, true, 99},
                   Case{false, 1000, 12, false, false, 99}, Case{false, 999, 12, true, true, 11988},
                   Case{false, 999, 5000, false, false, 99}}) {
        Juego j;
        j.monto = expr::Decimal::fromInt(c.monto);
        j.chequeo = c.tickedBefore;
        j.montoto = expr::Decimal::fromInt(99);
        j.cantidad = 9;
        const std::string trace = std::to_string(c.cantidad) + " x " + std::to_string(c.monto);
        EXPECT_EQ(juegoCantidad(j, c.cantidad), c.accepted) << trace;
        EXPECT_EQ(j.chequeo, c.ticked) << trace;
        // a total that does not fit six digits is refused
        EXPECT_EQ(j.montoto.toInt64(), c.total) << trace;
    }
    Juego clicked;
    clicked.cantidad = 4;
    clicked.montoto = expr::Decimal::fromInt(8);
    // Entering the tick cell clears a quantity and a total left from before, here 4 and 8.
    juegoSeleccionEntrada(clicked);
    EXPECT_EQ(clicked.cantidad, 0);
    EXPECT_TRUE(clicked.montoto.isZero());
    // The sum takes ticked rows only: 7 from the first, and not the 5 of the second, which would
    // make 12.
    clicked.chequeo = true;
    std::vector<Juego> rows{clicked, clicked};
    rows[1].chequeo = false;
    rows[0].montoto = expr::Decimal::fromInt(7);
    rows[1].montoto = expr::Decimal::fromInt(5);
    EXPECT_EQ(totalJuegos(rows).toInt64(), 7);
}

TEST_F(LiquidacionTest, OtherEstablishmentsOfACodeOnly) {
    // AB1's row is written first, so a search by the beginning of the code would return R9 as well
    // and the size check would fail.
    m_folder.append("ICOTRSES", {{"matricula", "AB1"}, {"regindco", "R9"}, {"direccion", "OTRA"}});
    m_folder.append("ICOTRSES",
                    {{"matricula", "AB"}, {"regindco", "R1"}, {"direccion", "CALLE 1"}});
    auto mine = otrosEstablecimientos(*m_df, "AB");
    ASSERT_EQ(mine->size(), 1u);
    EXPECT_EQ((*mine)[0].regindco, "R1");
    // A row is dropped when both its fields are empty; one that has just an address is kept, with
    // an empty `regindco`.
    ASSERT_TRUE(reemplazarOtros(*m_df, "AB", {{"R2", "CALLE 2"}, {"", ""}, {"", "SOLO DIR"}}));
    EXPECT_EQ(stored("ICOTRSES", {"matricula", "regindco", "direccion"}),
              (std::vector<std::string>{"AB1:R9:OTRA", "AB:R2:CALLE 2", "AB::SOLO DIR"}));
    // An empty list is a valid replacement: it deletes the establishment's rows and leaves those
    // of AB1.
    ASSERT_TRUE(reemplazarOtros(*m_df, "AB", {}));
    EXPECT_EQ(stored("ICOTRSES", {"matricula"}), std::vector<std::string>{"AB1"});
}

// ---- the page on the register ------------------------------------------------

class PaginaTest : public LiquidacionTest {
protected:
    // AB1's activity and AB's game of 2025 are there to be left alone: neither may show on AB's
    // page for 2026, and both must survive the saves. The rows are written before the workstation
    // is created, and the tests rely on it standing on AB. The period selects the year of the
    // games, and the working date is the one stored when an establishment is made inactive.
    void SetUp() override {
        LiquidacionTest::SetUp();
        m_folder.append("ICMAE", establecimiento("AB", "UNO"));
        m_folder.append("ICMAE", establecimiento("AB1", "OTRO"));
        m_folder.append("ICMATACT", {{"matricula", "AB1"}, {"cod_activ", "099"}, {"grupo", "I"}});
        m_folder.append(
            "ICMATJUE",
            {{"matricula", "AB"}, {"codjue", "J2"}, {"ano", 2025}, {"cantidad", 1}, {"monto", 5}});
        m_puesto = puesto();
        m_puesto->session.set(core::settings::kPeriodo, "2026");
        m_puesto->session.setWorkingDate(*expr::Date::fromYmd(2026, 3, 15));
    }
    Fichas& f() { return *m_puesto->fichas; }
    // Works on a copy and sets every row's tick, clearing those whose code is not named. An empty
    // list of codes therefore unticks everything, which is how the tests accept a picker with
    // nothing chosen.
    std::vector<Actividad> tick(std::vector<Actividad> rows, std::vector<std::string> codes) {
        for (auto& a : rows)
            a.chequeo = std::find(codes.begin(), codes.end(), a.codigo) != codes.end();
        return rows;
    }
    std::unique_ptr<Puesto> m_puesto;
};

TEST_F(PaginaTest, GroupPickerChoicesAreStoredOnlyByGrabarUnderTheCheckedCode) {
    // The return value tells the caller whether to open the picker. In edit mode the click also
    // turns the group's field over at once, before anything is chosen.
    EXPECT_FALSE(f().grupoClick('I'));  // browsing: read-only, nothing opens
    f().edit();
    ASSERT_TRUE(f().grupoClick('I'));
    EXPECT_EQ(f().value("industrial"), expr::Value(true));
    auto rows = f().checkListGrupo('I');
    ASSERT_TRUE(rows.isOk());
    ASSERT_EQ(rows->size(), 5u);
    for (const auto& a : *rows) EXPECT_FALSE(a.chequeo);  // AB1's 099 is not AB's
    f().aceptarGrupo('I', tick(*rows, {"101", "099"}));
    ASSERT_TRUE(f().grupoClick('C'));
    f().aceptarGrupo('C', tick(*f().checkListGrupo('C'), {"201"}));
    // the list shows the choice at once; nothing is stored yet
    EXPECT_EQ(f().actividades().size(), 5u);  // 101 of three years, 099, 201
    // The one row is AB1's from the set-up, so the two accepted pickers have written nothing so
    // far.
    EXPECT_EQ(m_folder.rows("ICMATACT").size(), 1u);

    // the save's checks refuse: nothing of the choice is written
    f().setValue("nombre_est", "");
    // The refused save must also keep the pending choice, because the next save stores it without
    // the pickers being opened again.
    EXPECT_FALSE(f().save());
    EXPECT_EQ(m_folder.rows("ICMATACT").size(), 1u);
    f().setValue("nombre_est", "UNO");
    ASSERT_TRUE(f().save());
    // The three ticked rows of 101, one for each year, become a single stored row. AB's rows come
    // out with group C before group I, and by code within I.
    EXPECT_EQ(stored("ICMATACT", {"matricula", "cod_activ", "grupo"}),
              (std::vector<std::string>{"AB1:099:I", "AB:201:C", "AB:099:I", "AB:101:I"}));
    EXPECT_EQ(campo("ICMAE", m_folder.rows("ICMAE")[0], "industrial"), ".T.");
    EXPECT_EQ(campo("ICMAE", m_folder.rows("ICMAE")[0], "comercial"), ".T.");

    // nothing ticked: the group's rows go and its box follows
    f().edit();
    // This click turns the box off, yet the list still opens with the stored 201 ticked. Accepting
    // it with no ticks leaves the field false, and the save then removes that group's row while
    // 099 and 101 stay.
    ASSERT_TRUE(f().grupoClick('C'));
    auto c = f().checkListGrupo('C');
    EXPECT_TRUE(c->front().chequeo);
    f().aceptarGrupo('C', tick(*c, {}));
    EXPECT_EQ(f().value("comercial"), expr::Value(false));
    ASSERT_TRUE(f().save());
    EXPECT_EQ(stored("ICMATACT", {"matricula", "cod_activ"}),
              (std::vector<std::string>{"AB1:099", "AB:099", "AB:101"}));
}

TEST_F(PaginaTest, CancelPutsTheGroupBoxBackAndUndoDropsTheChoice) {
    f().edit();
    // Both starting states are tried, because cancelling has to bring back the earlier value and
    // not simply clear the box.
    for (bool before : {false, true}) {
        f().setValue("industrial", before);
        ASSERT_TRUE(f().grupoClick('I'));
        EXPECT_EQ(f().value("industrial"), expr::Value(!before));
        f().cancelarGrupo('I');
        EXPECT_EQ(f().value("industrial"), expr::Value(before));
    }
    ASSERT_TRUE(f().grupoClick('I'));
    f().aceptarGrupo('I', tick(*f().checkListGrupo('I'), {"101"}));
    // Undo must forget the accepted group as well as the card's fields. AB has no stored
    // activities, so its list is empty again, and the one row left in the table is AB1's.
    f().undo();
    EXPECT_FALSE(f().hasPendingCompanions());
    EXPECT_TRUE(f().actividades().empty());
    EXPECT_EQ(m_folder.rows("ICMATACT").size(), 1u);
}

TEST_F(PaginaTest, GamesStoreTheCardAndKeepEarlierYears) {
    EXPECT_EQ(f().tituloJuegos(), "Juegos Permitidos   AB   UNO");
    EXPECT_TRUE(f().juegos().empty());  // 2025's game is not shown in 2026
    auto rows = f().abrirJuegos();
    ASSERT_TRUE(rows.isOk());
    for (const auto& j : *rows) EXPECT_FALSE(j.chequeo);
    EXPECT_TRUE(m_folder.has("TEMPOJUEG"));
    std::vector<Juego> chosen = *rows;
    // The picker lists J1 of 2025, J1 of 2026 and J2 of 2026, so index 1 is the J1 that costs 12.
    ASSERT_TRUE(juegoCantidad(chosen[1], 2));  // J1 of 2026: 2 × 12
    chosen[2].chequeo = true;                  // J2 ticked without a quantity
    ASSERT_TRUE(f().aceptarJuegos(chosen));    // from browsing: edited and stored
    EXPECT_FALSE(f().editMode());
    // A ticked game without a quantity is stored too, with zero quantity and zero amount. It adds
    // nothing to `valorjuego`, which is the 24 of J1 alone. The game of 2025 keeps its row.
    EXPECT_EQ(stored("ICMATJUE", {"matricula", "codjue", "ano", "cantidad", "monto"}),
              (std::vector<std::string>{"AB:J2:2025:1:5", "AB:J1:2026:2:24", "AB:J2:2026:0:0"}));
    const auto card = m_folder.rows("ICMAE")[0];
    EXPECT_EQ(campo("ICMAE", card, "juegosazar"), ".T.");
    EXPECT_EQ(campo("ICMAE", card, "valorjuego"), "24");
    EXPECT_EQ(f().juegos().size(), 2u);

    // nothing ticked: the year's games go, the flag and the total clear
    f().edit();
    f().setValue("direccion", "NUEVA");  // an edit made before the picker is stored too
    // The list is opened again inside an edit in progress. Accepting it saves the whole card, so
    // the new address reaches the table together with the cleared games.
    rows = f().abrirJuegos();
    for (auto& j : *rows) j.chequeo = false;
    ASSERT_TRUE(f().aceptarJuegos(*rows));
    EXPECT_EQ(stored("ICMATJUE", {"codjue", "ano"}), std::vector<std::string>{"J2:2025"});
    EXPECT_EQ(campo("ICMAE", m_folder.rows("ICMAE")[0], "juegosazar"), ".F.");
    EXPECT_EQ(campo("ICMAE", m_folder.rows("ICMAE")[0], "valorjuego"), "0");
    EXPECT_EQ(campo("ICMAE", m_folder.rows("ICMAE")[0], "direccion"), "NUEVA");
}

TEST_F(PaginaTest, ANewRecordsCompanionsWaitForItsCode) {
    f().add();
    auto rows = f().abrirJuegos();
    ASSERT_TRUE(rows.isOk());
    (*rows)[0].chequeo = true;
    // Accepting tries to save the card, which is refused without a code. The record stays in add
    // mode and the ticked game stays pending: the later save under ZZ9 stores J1 with no second
    // visit to the picker.
    EXPECT_FALSE(f().aceptarJuegos(*rows));  // no code yet: the save refuses
    EXPECT_TRUE(f().addMode());
    m_puesto->dialogs.clear();
    EXPECT_EQ(stored("ICMATJUE", {"matricula"}), std::vector<std::string>{"AB"});
    EXPECT_TRUE(f().salirOtros({{"R1", "CALLE"}}));  // held while adding
    EXPECT_TRUE(m_folder.rows("ICOTRSES").empty());
    // This fills in the code the pending rows were waiting for. The save then writes the game and
    // the other establishment under ZZ9, and AB's own game is not changed.
    for (const auto& [field, v] : establecimiento("ZZ9", "NUEVO")) f().setValue(field, v);
    ASSERT_TRUE(f().save());
    EXPECT_EQ(stored("ICMATJUE", {"matricula", "codjue"}),
              (std::vector<std::string>{"AB:J2", "ZZ9:J1"}));
    EXPECT_EQ(stored("ICOTRSES", {"matricula", "regindco"}), std::vector<std::string>{"ZZ9:R1"});
}

TEST_F(PaginaTest, ActivoDiscountsAndInstalments) {
    f().activoClick(false);  // browsing: nothing
    EXPECT_EQ(f().value("activo"), expr::Value(true));
    f().edit();
    // Switching the field off while editing stamps the session's working date, 15 March 2026;
    // switching it on again empties that date.
    f().activoClick(false);
    EXPECT_EQ(texto(f().value("f_inactivo")), "20260315");
    f().activoClick(true);
    EXPECT_TRUE(f().value("f_inactivo").date().isEmpty());
    // Leaving the field with zero instalments raises the number to 1.
    f().setValue("cuotas", 0);
    f().numeroLeft("cuotas");
    EXPECT_EQ(f().number("cuotas").toInt64(), 1);

    ASSERT_TRUE(f().descuentoSi());
    EXPECT_EQ(m_puesto->session.text(core::settings::kF4de), "DESESP");
    // The loop stands in for the discounts lookup, which writes into this slot. Each code is added
    // to the text already there, so the slot goes from empty to "D1" and then to "D1,D2".
    const core::lookups::SlotKey list{"frmfichas", "text3"};
    for (const char* code : {"D1", "D2"}) {
        const std::string now = m_puesto->targets.readText(list);
        ASSERT_TRUE(
            m_puesto->targets.write(list, now.empty() ? std::string(code) : now + "," + code));
    }
    EXPECT_EQ(f().descuentos(), "D1,D2");
    ASSERT_TRUE(f().save());
    // The whole list is stored as one row with the codes separated by commas. Clearing the
    // discounts and saving removes the row instead of leaving an empty one.
    EXPECT_EQ(stored("ICMATDES", {"matricula", "descuentos"}),
              std::vector<std::string>{"AB:D1,D2"});
    f().edit();
    f().descuentoNo();
    EXPECT_EQ(f().descuentos(), "");
    ASSERT_TRUE(f().save());
    EXPECT_TRUE(m_folder.rows("ICMATDES").empty());
}

// ---- the activity list -------------------------------------------------------

class ListaF4Test : public LiquidacionTest {
protected:
    // AB starts with its industrial flag set and one activity of that group, so the tests can
    // watch the flag being kept or cleared. AB1 is there to show that a longer code is not
    // affected.
    void SetUp() override {
        LiquidacionTest::SetUp();
        Fila e = establecimiento("AB", "UNO");
        e.push_back({"industrial", true});
        m_folder.append("ICMAE", e);
        m_folder.append("ICMAE", establecimiento("AB1", "OTRO"));
        m_folder.append("ICMATACT", {{"matricula", "AB"}, {"cod_activ", "101"}, {"grupo", "I"}});
        m_folder.append("ICMATACT", {{"matricula", "AB1"}, {"cod_activ", "099"}, {"grupo", "I"}});
    }
    // The code is compared whole, so AB1's card is never read for AB. A code that is not found
    // also gives false, so a false result alone does not prove that the card exists.
    bool flag(const std::string& code, const char* field) {
        for (const auto& r : m_folder.rows("ICMAE"))
            if (campo("ICMAE", r, "matricula") == code) return campo("ICMAE", r, field) == ".T.";
        return false;
    }
    test_support::FakeDialogs m_dialogs;
};

TEST_F(ListaF4Test, OpeningBuildsConsulact1AndTheNewActivityIsStoredWithItsFlag) {
    ListaActividadesF4 lista(m_dialogs, data(), "AB");
    ASSERT_TRUE(lista.open());
    // The activity gives one line although the catalogue has 101 in three years, unlike the page's
    // own list, which shows a line for each year.
    ASSERT_EQ(lista.rows().size(), 1u);
    EXPECT_EQ(stored("CONSULACT1", {"grupo", "codigo", "actividad"}),
              std::vector<std::string>{"I:101:FABRICA"});
    lista.nuevo();
    auto cat = lista.catalogo();
    ASSERT_TRUE(cat.isOk());
    lista.elegir(cat->back());  // 201, commercial
    lista.nuevo();              // left empty: not stored
    // The choice returned by `salir()` is the current row, so the test goes back from the empty
    // row to the one with 201.
    lista.setCurrent(1);
    auto e = lista.salir();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->codigo, "201");
    EXPECT_EQ(e->porcentaje.toInt64(), 7);
    // AB's rows were written before AB1's and now come after them: leaving the list replaces the
    // establishment's rows and does not just add the new one.
    EXPECT_EQ(stored("ICMATACT", {"matricula", "cod_activ", "grupo"}),
              (std::vector<std::string>{"AB1:099:I", "AB:101:I", "AB:201:C"}));
    EXPECT_TRUE(flag("AB", "comercial"));
    EXPECT_TRUE(flag("AB", "industrial"));
    EXPECT_FALSE(flag("AB1", "comercial"));
}

TEST_F(ListaF4Test, RemovingClearsTheGroupFlagOnlyWhenNoneOfTheGroupRemains) {
    m_folder.append("ICMATACT", {{"matricula", "AB"}, {"cod_activ", "099"}, {"grupo", "I"}});
    ListaActividadesF4 lista(m_dialogs, data(), "AB");
    ASSERT_TRUE(lista.open());
    ASSERT_EQ(lista.rows().size(), 2u);
    // Each answer is queued before the call that asks for it. Yes removes a row and returns true;
    // No returns false and leaves the list as it was. The flag is looked at after the first
    // removal and after the last, when no industrial row remains.
    m_dialogs.expectAsk(std::string(msg::kDeseaBorrarFicha), true);
    EXPECT_TRUE(lista.eliminar());
    EXPECT_TRUE(flag("AB", "industrial"));  // 099 is still industrial
    m_dialogs.expectAsk(std::string(msg::kDeseaBorrarFicha), false);
    EXPECT_FALSE(lista.eliminar());
    EXPECT_EQ(lista.rows().size(), 1u);
    m_dialogs.expectAsk(std::string(msg::kDeseaBorrarFicha), true);
    EXPECT_TRUE(lista.eliminar());
    // cleared at once, before (and without) "Salir"
    EXPECT_FALSE(flag("AB", "industrial"));
    EXPECT_TRUE(m_dialogs.log().back().defaultNo);
    // The two rows from the set-up and the one added by this test are still in the table, although
    // the list itself is empty by now.
    EXPECT_EQ(m_folder.rows("ICMATACT").size(), 3u);  // nothing stored without "Salir"
}

}  // namespace
}  // namespace registry_test
