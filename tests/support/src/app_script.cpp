/*
 * Drives the application's own main from a queue of named steps, polled by a timer inside its
 * event loop. runProgram publishes the script and calls vorkaAppMain; a routine run while the
 * application is constructed queues start, and from then on each tick tries the front step, which
 * is dropped when it returns true and put back when it returns false. The helpers add steps that
 * look for a window, fill it in and leave the closing click to later, so that the step has
 * returned before the click can open another window. The script is reached through one global
 * pointer, so one script runs at a time.
 */
#include "test_support/app_script.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <iostream>

#include "catalog/ui/users_forms.h"
#include "catalog/users_messages.h"

int vorkaAppMain(int argc, char** argv);

namespace test_support {

namespace fs = std::filesystem;

// The function is called again about each 20 ms until it returns true, so it must change nothing
// before it returns false.
void AppScript::step(std::string name, std::function<bool()> f) {
    m_steps.push_back({std::move(name), std::move(f)});
}

// Patience for the first step counts from here, not from when the steps were added.
void AppScript::start() {
    m_since = std::chrono::steady_clock::now();
    arm();
}

void AppScript::arm() {
    m_armed = true;
    // The application is the timer's context object, so a pending tick is dropped with it. The
    // script itself must outlive the event loop.
    QTimer::singleShot(20, QCoreApplication::instance(), [this] {
        m_armed = false;
        tick();
    });
}

void AppScript::tick() {
    // With the queue empty no timer is armed and polling stops. This also happens in a nested tick
    // while the last step is still running.
    if (m_steps.empty()) return;
    // The next tick is armed first, on a timer of its own: a timer is not
    // delivered again while its own event runs, and the step may wait
    // inside a window it opens.
    arm();
    // A tick inside a running step's wait goes on only in a window that
    // step opened; one that merely waits for events keeps the order.
    QWidget* inUse = QApplication::activeModalWidget();
    if (!m_running.empty() && m_running.back() == inUse) return;
    // The step leaves the queue while it runs, so the next steps can run
    // in a window it opens.
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    // A stack, because ticks nest: each entry is the modal window in use when that step started,
    // null for none. A step started with no modal window that then opens a dialog lets the next
    // step run in that dialog.
    m_running.push_back(inUse);
    const bool done = step.run();
    m_running.pop_back();
    if (done) {
        // The clock restarts with each finished step, so the patience is for one step and not for
        // the whole script.
        m_since = std::chrono::steady_clock::now();
        return;
    }
    // Reached when a step returns false; a step that blocks without returning is not timed out
    // here.
    if (std::chrono::steady_clock::now() - m_since > m_patience) {
        QWidget* w = QApplication::activeModalWidget();
        std::cerr << "step not reached: " << step.name << "; window in use: "
                  << (w ? w->windowTitle().toStdString() : std::string("none"));
        if (auto* b = qobject_cast<QMessageBox*>(w))
            std::cerr << " \"" << b->text().toStdString() << "\"";
        std::cerr << std::endl;
        std::fflush(stdout);  // the failures reported so far
        // Ends the test process from inside whatever event loops are open. No destructors run and
        // no stdio buffers are flushed, hence the flush before it.
        _exit(3);
    }
    // Back to the front, so the order of the steps holds while this one is retried.
    m_steps.push_front(std::move(step));
    // A nested tick that found the queue empty leaves no timer pending; without this the step put
    // back would not be tried again.
    if (!m_armed) arm();
}

namespace {

AppScript* g_script = nullptr;

void startScript() {
    // Runs inside the application's constructor: start once its loop runs.
    if (!g_script) return;
    // The queued call is delivered by the event loop, after the constructor has returned.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { g_script->start(); }, Qt::QueuedConnection);
}

}  // namespace

// Runs after the current event has been handled, on a later pass of the loop. What the function
// captures must still exist by then.
void later(std::function<void()> f) {
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(f));
}

core::ui::MainWindow* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = dynamic_cast<core::ui::MainWindow*>(w); m && m->isVisible()) return m;
    return nullptr;
}

// Null while a modal window is open, so a step that needs the menu waits until it closes.
core::ui::MainWindow* idleMainWindow() {
    return QApplication::activeModalWidget() ? nullptr : mainWindow();
}

// A window that does not become active within 5 seconds is recorded as a failure, but the caller
// goes on.
void activate(QWidget* w) {
    if (!w || w->isActiveWindow()) return;
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w, 5000)) << w->windowTitle().toStdString();
}

void typeInto(QLineEdit* box, const char* text) {
    box->clear();
    QTest::keyClicks(box, QString::fromUtf8(text));
}

// The modal window's own focus child comes first, as it is remembered even when the window is not
// active; then the application's focus widget, then the modal window itself, which may be null.
QWidget* focusedWidget() {
    QWidget* m = QApplication::activeModalWidget();
    if (m && m->focusWidget()) return m->focusWidget();
    return QApplication::focusWidget() ? QApplication::focusWidget() : m;
}

void typeKeys(const QString& text) {
    for (QChar c : text) {
        // Looked up again for each character, because a keystroke may move the focus to another
        // box.
        QWidget* w = focusedWidget();
        ASSERT_NE(w, nullptr);
        QTest::keyClicks(w, QString(c));
        QCoreApplication::processEvents();
    }
}

void pressKey(Qt::Key k, Qt::KeyboardModifiers mod) {
    QWidget* w = focusedWidget();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, k, mod);
    QCoreApplication::processEvents();
}

// Waits for a message box with exactly this text; any other box leaves the step pending until the
// patience runs out.
void answerWith(AppScript& s, std::string_view text, QMessageBox::StandardButton button) {
    s.step("message \"" + std::string(text) + "\"", [&s, text = std::string(text), button] {
        auto* box = modal<QMessageBox>();
        if (!box || box->text().toStdString() != text) return false;
        s.boxes.push_back(text);
        QAbstractButton* b = box->button(button);
        // A box without the requested button is answered with its default button, or failing that
        // with its sole button.
        if (!b) b = box->defaultButton();
        if (!b && box->buttons().size() == 1) b = box->buttons().front();
        EXPECT_NE(b, nullptr) << text;
        if (b) later([b] { b->click(); });
        return b != nullptr;
    });
}

void answer(AppScript& s, std::string_view text) {
    answerWith(s, text, QMessageBox::Ok);
}

// The pointers are kept, not the text, so both strings must live until the step has run. The same
// holds for addUser.
void login(AppScript& s, const char* user, const char* pass) {
    s.step(std::string("login as ") + user, [user, pass] {
        auto* f = modal<catalog::ui::LoginForm>();
        if (!f) return false;
        typeInto(f->usuario(), user);
        typeInto(f->contrasena(), pass);
        later([f] { f->aceptarButton()->click(); });
        return true;
    });
}

// Three steps: open the form from the users window, fill it with the password typed twice, and
// accept the message that confirms the user.
void addUser(AppScript& s, const char* user, const char* pass) {
    s.step("Nuevo Usuario", [] {
        auto* f = modal<catalog::ui::UsersForm>();
        if (!f) return false;
        later([f] { f->nuevoButton()->click(); });
        return true;
    });
    s.step(std::string("add ") + user, [user, pass] {
        auto* f = modal<catalog::ui::AddUserForm>();
        if (!f) return false;
        typeInto(f->usuario(), user);
        typeInto(f->contrasena(), pass);
        typeInto(f->repetir(), pass);
        later([f] { f->aceptarButton()->click(); });
        return true;
    });
    answer(s, catalog::msg::kUsuarioAgregado);
}

void menu(AppScript& s, std::string_view submenu, int bar) {
    s.step("menu " + std::string(submenu) + " " + std::to_string(bar),
           [submenu = std::string(submenu), bar] {
               auto* w = idleMainWindow();
               if (!w) return false;
               QAction* a = w->barAction(submenu, bar);
               // A missing menu entry is recorded as a failure but the step counts as done, so the
               // script moves on instead of waiting.
               EXPECT_NE(a, nullptr) << submenu << " " << bar;
               if (a) later([a] { a->trigger(); });
               return true;
           });
}

int runProgram(AppScript& s, const fs::path& root, const std::string& folder) {
    // Registered routines stay for the life of the process and run for each new application, so a
    // second registration would start the script twice.
    static bool added = false;
    if (!added) qAddPreRoutine(startScript);
    added = true;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Must be set before the application is constructed, since startScript does nothing when it is
    // null.
    g_script = &s;
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    const fs::path cwd = fs::current_path();
    fs::current_path(root);  // the program makes the data folder current
    std::string name = "vorka_app", data = folder;
    char* argv[] = {name.data(), data.data(), nullptr};
    const int rc = vorkaAppMain(2, argv);
    g_script = nullptr;
    fs::current_path(cwd);
    EXPECT_TRUE(s.done());
    return rc;
}

}  // namespace test_support
