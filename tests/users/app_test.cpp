// The whole program, started three times on one program root offscreen,
// with every window answered by the test: the first user is created from
// "Claves de Acceso", the next start asks for the login, three wrong
// passwords lock a user, and the right password opens the main window with
// the bars and buttons the user's flags deny disabled.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <filesystem>
#include <string>

#include "catalog/ui/users_forms.h"
#include "catalog/users_messages.h"
#include "catalog/users_password.h"
#include "core/files.h"
#include "core/ui/main_window.h"
#include "test_support/app_script.h"
#include "test_support/temp_dir.h"
#include "users_env.h"

namespace fs = std::filesystem;
namespace msg = catalog::msg;

namespace {

using test_support::addUser;
using test_support::answer;
using test_support::AppScript;
using test_support::idleMainWindow;
using test_support::later;
using test_support::login;
using test_support::modal;

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.hasTemplates());
        fs::copy_file(test_support::builtProgramRoot() / "vorka.ini", m_root.root() / "vorka.ini",
                      fs::copy_options::overwrite_existing);
    }

    int run(AppScript& script) { return test_support::runProgram(script, m_root.root(), "DATOS"); }

    test_support::TempProgramRoot m_root;
};

}  // namespace

TEST_F(AppTest, FirstUserThenLoginLockAndTheGatedMainWindow) {
    // First start: provisioning, no user yet, so no login. The first user is
    // created from the menu and must log in before going on.
    AppScript first;
    answer(first, "Proceso finalizado");
    test_support::menu(first, "dodizo", 6);  // "Claves de Acceso"
    addUser(first, "tesorero", "clave1");
    first.step("TESORERO has every flag; Establecimientos taken away", [] {
        auto* f = modal<catalog::ui::UsersForm>();
        if (!f || f->usuarios()->currentText() != "TESORERO") return false;
        EXPECT_TRUE(f->flagBox("fichas")->isChecked());
        EXPECT_TRUE(f->flagBox("especiales")->isChecked());
        f->flagBox("fichas")->click();
        return true;
    });
    addUser(first, "caja", "caja1");
    first.step("Guardar\\Salir", [] {
        auto* f = modal<catalog::ui::UsersForm>();
        if (!f || f->usuarios()->currentText() != "CAJA") return false;
        EXPECT_FALSE(f->flagBox("pagos")->isChecked());
        later([f] { f->salirButton()->click(); });
        return true;
    });
    answer(first, msg::kUsuarioAgregadoTodos);
    login(first, "tesorero", "clave1");
    first.step("Establecimientos denied in this run already", [] {
        auto* w = idleMainWindow();
        if (!w) return false;
        EXPECT_FALSE(w->barAction("fichas", 1)->isEnabled());
        later([w] { w->barAction("salir", 1)->trigger(); });
        return true;
    });
    EXPECT_EQ(run(first), 0);

    // Second start: the login comes before the main window; three wrong
    // passwords lock CAJA and end the program.
    AppScript second;
    for (int i = 0; i < 3; ++i) {
        login(second, "caja", "mala");
        answer(second, msg::kContrasenaErronea);
    }
    EXPECT_NE(run(second), 0);
    EXPECT_EQ(second.boxes.size(), 3u);
    auto rows = users_test::filas(m_root.data(), "ICPASSWO");
    ASSERT_EQ(rows.size(), 2u);
    for (auto& r : rows) {
        EXPECT_TRUE(catalog::isPasswordHash(r["pass"])) << r["nombreuser"];
        EXPECT_EQ(r["lockuser"], r["nombreuser"] == "CAJA" ? "T" : "F");
        EXPECT_EQ(r["fichas"], "F");
        EXPECT_EQ(r["pagos"], r["nombreuser"] == "CAJA" ? "F" : "T");
    }

    // Third start: CAJA stays locked; TESORERO gets in, without the bar and
    // the button of the register, and no road opens the register.
    AppScript third;
    login(third, "caja", "caja1");
    answer(third, msg::kUsuarioBloqueado);
    login(third, "tesorero", "clave1");
    third.step("main window with the register denied", [] {
        auto* w = idleMainWindow();
        if (!w) return false;
        EXPECT_FALSE(w->barAction("fichas", 1)->isEnabled());
        EXPECT_FALSE(w->toolbarButton(2)->isEnabled());
        EXPECT_TRUE(w->barAction("dodizo", 6)->isEnabled());
        EXPECT_TRUE(w->toolbarButton(1)->isEnabled());
        w->toolbarButton(2)->trigger();  // disabled: nothing at all
        // Even when the button is reached, the dispatch refuses the code.
        w->toolbarButton(2)->setEnabled(true);
        later([w] { w->toolbarButton(2)->trigger(); });
        return true;
    });
    answer(third, msg::kSinPermiso);
    third.step("nothing opened; Salir", [] {
        auto* w = idleMainWindow();
        if (!w) return false;
        for (QWidget* t : QApplication::topLevelWidgets())
            EXPECT_FALSE(t->isVisible() && t != w && t->windowTitle() == "Establecimientos");
        later([w] { w->barAction("salir", 1)->trigger(); });
        return true;
    });
    EXPECT_EQ(run(third), 0);
    EXPECT_EQ(third.boxes, (std::vector<std::string>{std::string(msg::kUsuarioBloqueado),
                                                     std::string(msg::kSinPermiso)}));
    EXPECT_EQ(users_test::filas(m_root.data(), "ICUSUARI").size(), 1u);
}
