// The due dates of ICFCHVEN with their calendar, the deposit entities of
// ICEBADE with the account check and lookup, and the prescription and
// annulment accounts.
#include <gtest/gtest.h>

#include "catalog/accounts.h"
#include "catalog/banks.h"
#include "catalog/due_dates.h"
#include "catalog/parameter_texts.h"
#include "catalog/settings_row.h"
#include "core/lookups/account_lookup.h"
#include "params_env.h"

using params_test::Env;
using params_test::fecha;

// Drives three catalog classes against a test environment of their own and then reads the tables
// back, so that what was stored is checked as well as what the object reports. In the bank and
// account tests the class and the account lookup talk through the session: the class prepares the
// search, the lookup opens on that session, and the accepted row ends up in the class or its
// table. The order matters there, since the lookup must open after the search is prepared.
// Messages are read from the environment's fake dialogs, which keep them until cleared.
TEST(FechasVencimiento, TheCalendarFollowsTheRowAndAChosenDayIsStoredAtOnce) {
    Env env;
    catalog::FechasVencimiento f(env.ctx);
    ASSERT_TRUE(f.open().isOk());
    ASSERT_EQ(f.filas().size(), 12u);
    EXPECT_EQ(f.filas()[11].cuota, 12);
    EXPECT_EQ(f.actual(), 0);
    EXPECT_EQ(f.calendario(), fecha(2026, 6, 15));  // the working date at first

    ASSERT_TRUE(f.elegirDia(fecha(2026, 1, 31)));
    // Rows are counted from 0, so this is the third due date, whose cuota would be 3.
    f.setActual(2);
    EXPECT_EQ(f.calendario(), fecha(2026, 1, 31));  // a row without a date keeps the calendar
    // Storing a date on the current row moves the calendar with it; going back to row 0 below
    // brings that row's own date back.
    ASSERT_TRUE(f.setFecha(2, fecha(2026, 3, 31)));
    EXPECT_EQ(f.calendario(), fecha(2026, 3, 31));
    f.setActual(0);
    EXPECT_EQ(f.calendario(), fecha(2026, 1, 31));

    // No save call comes before these reads: each change has already reached the table, and row 1,
    // which was not touched, is still empty.
    EXPECT_EQ(env.campo("ICFCHVEN", "vence", 0), expr::Value(fecha(2026, 1, 31)));
    EXPECT_EQ(env.campo("ICFCHVEN", "vence", 1), expr::Value(expr::Date{}));
    EXPECT_EQ(env.campo("ICFCHVEN", "vence", 2), expr::Value(fecha(2026, 3, 31)));
    // An empty date is a valid choice and clears the stored one.
    ASSERT_TRUE(f.setFecha(2, expr::Date{}));
    EXPECT_EQ(env.campo("ICFCHVEN", "vence", 2), expr::Value(expr::Date{}));
    EXPECT_TRUE(env.dialogs.log().empty());
}

TEST(Bancos, TypedCodesAreCheckedAgainstTheChartOnlyWhenChanged) {
    Env env;
    catalog::Bancos b(env.ctx, env.targets);
    ASSERT_TRUE(b.open().isOk());
    EXPECT_TRUE(b.filas().empty());
    ASSERT_TRUE(b.nuevo());
    ASSERT_TRUE(b.setTipo("FE"));

    struct Case {
        const char* code;
        bool accepted;
        const char* message;
        core::Icon icon;
    };
    // The rejected codes must come first: the check that nothing was stored expects an empty code,
    // which holds only until 1110 is accepted.
    const Case cases[] = {
        {"11.", false, "¡Ha seleccionado una Cuenta Mayor!", core::Icon::None},
        {"9999", false, "El Código no Existe", core::Icon::Stop},
        {"", true, "", core::Icon::None},
        {"1110", true, "", core::Icon::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        env.dialogs.clear();
        // Entering the cell notes the code it holds, and leaving compares with that. The empty
        // case passes because the cell was still empty on entry.
        b.entrarCodigo();
        EXPECT_EQ(b.salirCodigo(c.code), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(env.dialogs.log().empty());
            EXPECT_EQ(env.texto("ICEBADE", "codigo"), c.code);
        } else {
            EXPECT_EQ(env.ultimo(), c.message);
            EXPECT_EQ(env.ultimoIcono(), c.icon);
            EXPECT_EQ(env.texto("ICEBADE", "codigo"), "");  // nothing stored
        }
    }
    // A code left as it was when the cell got the focus is not examined,
    // whatever the chart says.
    {
        // The inner block closes this handle on the chart before the cell is entered again.
        auto t = storage::Table::open(env.table("QXMAE"));
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->setDeleted(3, true).isOk());  // 1110 leaves the chart
    }
    env.dialogs.clear();
    b.entrarCodigo();
    EXPECT_TRUE(b.salirCodigo("1110"));
    EXPECT_TRUE(env.dialogs.log().empty());
    EXPECT_EQ(env.texto("ICEBADE", "tipo"), "FE");
    // A type can be refused too, even with FE already stored in the row.
    EXPECT_FALSE(b.setTipo("XX"));
}

TEST(Bancos, TheLookupsChoiceIsStoredUnexaminedAndDeletingMovesBack) {
    Env env;
    catalog::Bancos b(env.ctx, env.targets);
    ASSERT_TRUE(b.open().isOk());
    for (const char* cuenta : {"001", "002", "003"}) {
        ASSERT_TRUE(b.nuevo());
        ASSERT_TRUE(b.setCuenta(cuenta));
    }
    ASSERT_TRUE(b.setRecibo(true));

    // The search is announced through the session, with F4DE emptied.
    b.prepararBusqueda();
    EXPECT_TRUE(env.session.logical("F4"));
    EXPECT_EQ(env.session.text("F4DE"), "");
    core::lookups::AccountLookup lookup(env.session, env.dialogs, env.targets, env.data());
    ASSERT_TRUE(lookup.open().isOk());
    ASSERT_EQ(lookup.rowCount(), 1);  // the chart's bank accounts
    ASSERT_TRUE(lookup.aceptar());
    b.finBusqueda();
    // The new rows left the third one current, so the choice, like the receipt mark set before,
    // lands in row 2.
    EXPECT_EQ(env.texto("ICEBADE", "codigo", 2), "1110");
    EXPECT_EQ(env.texto("ICEBADE", "nombre", 2), "BANCO DEL CENTRO");
    EXPECT_TRUE(env.campo("ICEBADE", "recibo", 2).logical());
    b.entrarCodigo();
    EXPECT_TRUE(b.salirCodigo("1110"));
    EXPECT_TRUE(env.dialogs.log().empty());

    // Deleting the middle row moves to the one before; the first, to the
    // first remaining.
    b.anterior();
    // With 001, 002 and 003, going back once makes 002 current. Deleting it moves to 001, and
    // deleting that leaves 003 as row 0.
    ASSERT_TRUE(b.eliminar());
    EXPECT_EQ(b.actual(), 0);
    ASSERT_TRUE(b.eliminar());
    EXPECT_EQ(b.actual(), 0);
    ASSERT_EQ(b.filas().size(), 1u);
    EXPECT_EQ(b.filas()[0].cuenta, "003");
    ASSERT_EQ(env.filas("ICEBADE"), 1u);
    EXPECT_EQ(env.texto("ICEBADE", "cuenta"), "003");
}

TEST(CuentaCastigo, AnnulmentStoresItsOwnAccountCheckedAgainstTheChart) {
    Env env;
    // The two accounts start out different, so a write to the wrong setting would show.
    ASSERT_TRUE(
        catalog::writeSettings(env.data(), {{"codprscrp", "2430"}, {"codanulac", "1105"}}).isOk());
    // F4DE selects which of the two accounts the object handles, so it is set before construction.
    env.session.set("F4DE", "ANULACION");
    catalog::CuentaCastigo c(env.ctx, env.targets);
    EXPECT_EQ(c.caption(), "Anulación de Deuda");
    ASSERT_TRUE(c.open().isOk());
    EXPECT_EQ(c.texto(), "1105");

    for (const char* bad : {"11.", "7777"}) {
        SCOPED_TRACE(bad);
        c.setTexto(bad);
        EXPECT_FALSE(c.aceptar());
        EXPECT_EQ(env.texto("ICPARAME", "codanulac"), "1105");
    }
    // The dialogs are not cleared between the two bad codes, so both messages are expected, in
    // order.
    EXPECT_EQ(
        env.dialogs.messageTexts(),
        (std::vector<std::string>{"¡Ha seleccionado una Cuenta Mayor!", "El Código no Existe"}));

    // F4: the lookup lists the chart's accounts without a mark and writes
    // the choice into the box.
    c.prepararBusqueda();
    EXPECT_EQ(env.session.text("gridcolumna"), "LOQUELLEVA");
    core::lookups::AccountLookup lookup(env.session, env.dialogs, env.targets, env.data());
    ASSERT_TRUE(lookup.open().isOk());
    lookup.setCurrent(2);  // 11., 1105, 2430
    ASSERT_EQ(lookup.row(2).codigo.substr(0, 4), "2430");
    ASSERT_TRUE(lookup.aceptar());
    EXPECT_EQ(c.texto(), "2430");
    ASSERT_TRUE(c.aceptar());
    EXPECT_EQ(env.texto("ICPARAME", "codanulac"), "2430");
    EXPECT_EQ(env.texto("ICPARAME", "codprscrp"), "2430");

    env.session.set("F4DE", "PRESCRIPCION");
    catalog::CuentaCastigo p(env.ctx, env.targets);
    EXPECT_EQ(p.caption(), "Prescripción de Deuda");
    ASSERT_TRUE(p.open().isOk());
    p.setTexto("1105");
    ASSERT_TRUE(p.aceptar());
    EXPECT_EQ(env.texto("ICPARAME", "codprscrp"), "1105");
    EXPECT_EQ(env.texto("ICPARAME", "codanulac"), "2430");
}
