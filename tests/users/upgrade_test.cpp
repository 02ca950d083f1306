// The structure upgrade of a users table made by an older version: pass too
// narrow for a hash and no flag for the special processes.
#include <gtest/gtest.h>

#include "catalog/users_login.h"
#include "core/maintenance.h"
#include "storage/folder.h"
#include "users_env.h"

namespace fs = std::filesystem;

TEST(UsersUpgrade, WidensPassAndAddsEspecialesKeepingEveryRow) {
    users_test::Env t;
    const fs::path table = t.data() / "ICPASSWO.DBF";
    // The old table is derived from the current template, so later fields of the template appear
    // in both layouts and the comparison below still holds.
    auto layout = storage::readLayout(table);
    ASSERT_TRUE(layout.isOk());
    storage::Layout old;
    // f is a copy, so narrowing it leaves the layout that was read unchanged.
    for (auto f : *layout) {
        if (f.name == "ESPECIALES") continue;
        // 40 is just enough for the old encoding, two digits for each of 20 characters, and too
        // narrow for a hash.
        if (f.name == "PASS") f.width = 40;
        old.push_back(f);
    }
    ASSERT_TRUE(storage::dropTable(table).isOk());
    ASSERT_TRUE(storage::Table::create(table, old).isOk());
    const std::string legacy = catalog::legacyEncrypt("CLAVE1", users_test::kPad, users_test::kKey);
    users_test::agregar(t.data(), "ICPASSWO",
                        {{"nombreuser", "ANA"}, {"pass", legacy}, {"pagos", true}});
    users_test::agregar(t.data(), "ICPASSWO", {{"nombreuser", "VIEJO"}, {"pass", legacy}});
    {
        // VIEJO is record 2. The block closes the table before the upgrade has to rebuild it.
        auto tab = storage::Table::open(table);
        ASSERT_TRUE((*tab)->setDeleted(2, true).isOk());
    }

    core::structureUpgrade(t.ctx);
    core::structureUpgrade(t.ctx);  // a second start changes nothing
    EXPECT_TRUE(t.dialogs.log().empty());
    auto now = storage::readLayout(table);
    ASSERT_TRUE(now.isOk());
    ASSERT_EQ(now->size(), old.size() + 1);
    // The new field goes last, so the existing fields keep their positions.
    EXPECT_EQ(now->back(), (storage::FieldDef{"ESPECIALES", 'L', 1, 0}));
    for (const auto& f : *now) {
        if (f.name == "PASS") {
            EXPECT_EQ(f.width, 128);
        }
    }
    auto rows = users_test::filas(t.data(), "ICPASSWO");
    // filas() skips deleted rows, so one row is expected here; VIEJO is looked for by its record
    // number below.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["pass"], legacy);
    EXPECT_EQ(rows[0]["pagos"], "T");
    auto tab = storage::Table::open(table, {storage::OpenMode::ReadOnly});
    ASSERT_TRUE(tab.isOk());
    // Record 2 is still there and still marked: the upgrade neither drops deleted rows nor brings
    // them back.
    auto second = (*tab)->read(2);
    ASSERT_TRUE(second.isOk());
    EXPECT_TRUE(second->deleted);
    // Closes the table before the login, which has to write to it.
    tab->reset();

    // The old encoding can now be replaced by a hash at the login.
    catalog::Access access;
    // Uses the interactive cost, so the hash stored has the size the program really writes and
    // must fit the widened field.
    catalog::Acceso login(t.ctx, access, "caja#ana", catalog::PasswordCost::interactive());
    EXPECT_EQ(login.aceptar("ANA", "CLAVE1", "", ""), catalog::Acceso::Outcome::LoggedIn);
    EXPECT_TRUE(catalog::verifyPasswordHash(t.fila("ANA")["pass"], "CLAVE1"));
}
