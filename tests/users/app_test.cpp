// The whole program, started three times on one program root offscreen,
// with every window answered by the test: the first user is created from
// "Claves de Acceso", the next start asks for the login, three wrong
// passwords lock a user, and the right password opens the main window with
// the bars and buttons the user's flags deny disabled.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "catalog/ui/users_forms.h"
#include "catalog/users_messages.h"
#include "catalog/users_password.h"
#include "core/files.h"
#include "core/ui/main_window.h"
#include "test_support/temp_dir.h"
#include "users_env.h"

int vorkaAppMain(int argc, char** argv);

namespace fs = std::filesystem;
namespace msg = catalog::msg;

namespace {

// Steps run in order on a timer inside the program's event loops; each is
// tried again until it reports done. A step that waits too long stops the
// test binary with its name, so a window nobody expected cannot hang it.
class Script {
public:
    void step(std::string name, std::function<bool()> f) {
        m_steps.push_back({std::move(name), std::move(f)});
    }
    bool done() const { return m_steps.empty(); }
    std::vector<std::string> boxes;  // texts of the message boxes answered

    void start() {
        m_since = std::chrono::steady_clock::now();
        auto* timer = new QTimer(QCoreApplication::instance());
        QObject::connect(timer, &QTimer::timeout, timer, [this] { tick(); });
        timer->start(20);
    }

private:
    void tick() {
        if (m_steps.empty()) return;
        if (m_steps.front().run()) {
            m_steps.pop_front();
            m_since = std::chrono::steady_clock::now();
            return;
        }
        if (std::chrono::steady_clock::now() - m_since > std::chrono::seconds(30)) {
            QWidget* w = QApplication::activeModalWidget();
            std::cerr << "step not reached: " << m_steps.front().name << "; window in use: "
                      << (w ? w->windowTitle().toStdString() : std::string("none"));
            if (auto* b = qobject_cast<QMessageBox*>(w))
                std::cerr << " \"" << b->text().toStdString() << "\"";
            std::cerr << std::endl;
            _exit(3);
        }
    }
    struct Step {
        std::string name;
        std::function<bool()> run;
    };
    std::deque<Step> m_steps;
    std::chrono::steady_clock::time_point m_since;
};

Script* g_script = nullptr;

void startScript() {
    // Runs inside the application's constructor: start once its loop runs.
    if (!g_script) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { g_script->start(); }, Qt::QueuedConnection);
}

// Later, outside the step: a click may open a modal window of its own.
void later(std::function<void()> f) {
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(f));
}

template <class T>
T* modal() {
    return dynamic_cast<T*>(QApplication::activeModalWidget());
}

core::ui::MainWindow* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = dynamic_cast<core::ui::MainWindow*>(w); m && m->isVisible()) return m;
    return nullptr;
}

// The main window shown with no other window in use.
core::ui::MainWindow* idleMainWindow() {
    return QApplication::activeModalWidget() ? nullptr : mainWindow();
}

void type(QLineEdit* box, const char* text) {
    box->clear();
    QTest::keyClicks(box, QString::fromUtf8(text));
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_cwd = fs::current_path();
        ASSERT_TRUE(m_root.hasTemplates());
        fs::copy_file(test_support::builtProgramRoot() / "vorka.ini", m_root.root() / "vorka.ini",
                      fs::copy_options::overwrite_existing);
        fs::current_path(m_root.root());
        static bool added = false;
        if (!added) qAddPreRoutine(startScript);
        added = true;
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override { fs::current_path(m_cwd); }

    // Starts the program on DATOS and runs the script in it.
    int run(Script& script) {
        g_script = &script;
        fs::current_path(m_root.root());  // the program makes the data folder current
        std::string name = "vorka_app", folder = "DATOS";
        char* argv[] = {name.data(), folder.data(), nullptr};
        int rc = vorkaAppMain(2, argv);
        g_script = nullptr;
        EXPECT_TRUE(script.done());
        return rc;
    }

    // The message box with this text gets its only (or its default) button.
    static void answer(Script& s, std::string_view text) {
        s.step("message \"" + std::string(text) + "\"", [&s, text] {
            auto* box = modal<QMessageBox>();
            if (!box || box->text().toStdString() != text) return false;
            s.boxes.push_back(box->text().toStdString());
            QAbstractButton* b = box->button(QMessageBox::Ok);
            later([b] { b->click(); });
            return true;
        });
    }

    static void login(Script& s, const char* user, const char* pass) {
        s.step(std::string("login as ") + user, [user, pass] {
            auto* f = modal<catalog::ui::LoginForm>();
            if (!f) return false;
            type(f->usuario(), user);
            type(f->contrasena(), pass);
            later([f] { f->aceptarButton()->click(); });
            return true;
        });
    }

    static void addUser(Script& s, const char* user, const char* pass) {
        s.step("Nuevo Usuario", [] {
            auto* f = modal<catalog::ui::UsersForm>();
            if (!f) return false;
            later([f] { f->nuevoButton()->click(); });
            return true;
        });
        s.step(std::string("add ") + user, [user, pass] {
            auto* f = modal<catalog::ui::AddUserForm>();
            if (!f) return false;
            type(f->usuario(), user);
            type(f->contrasena(), pass);
            type(f->repetir(), pass);
            later([f] { f->aceptarButton()->click(); });
            return true;
        });
        answer(s, msg::kUsuarioAgregado);
    }

    test_support::TempProgramRoot m_root;
    fs::path m_cwd;
};

}  // namespace

TEST_F(AppTest, FirstUserThenLoginLockAndTheGatedMainWindow) {
    // First start: provisioning, no user yet, so no login. The first user is
    // created from the menu and must log in before going on.
    Script first;
    answer(first, "Proceso finalizado");
    first.step("Claves de Acceso", [] {
        auto* w = idleMainWindow();
        if (!w) return false;
        later([w] { w->barAction("dodizo", 6)->trigger(); });
        return true;
    });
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
    Script second;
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
    Script third;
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
