#pragma once
// The whole program started by a test, offscreen, with every window
// answered by a script of steps run on a timer inside the program's event
// loops. The binaries that use it compile app/main.cpp under the name
// vorkaAppMain (VORKA_APP_ENTRY) and link this library.
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui/main_window.h"

class QLineEdit;

namespace test_support {

// Steps run in order; each is tried again every few milliseconds until it
// reports done (it must then have done nothing). A step may open a modal
// window and wait in it: the next steps run inside that window's loop, and
// the step must report done when it returns. A step that only waits for
// events (a window becoming active) holds the next ones back. A step that waits too long
// stops the test binary with its name and the window in use, so a window
// nobody expected cannot hang it.
class AppScript {
public:
    void step(std::string name, std::function<bool()> f);
    bool done() const { return m_steps.empty(); }
    std::vector<std::string> boxes;  // texts of the message boxes answered

    // How long a step may wait (30 seconds unless changed).
    void setPatience(std::chrono::seconds s) { m_patience = s; }
    void start();  // called once the program's event loop runs

private:
    void arm();
    void tick();
    struct Step {
        std::string name;
        std::function<bool()> run;
    };
    std::deque<Step> m_steps;
    std::chrono::steady_clock::time_point m_since;
    std::chrono::seconds m_patience{30};
    bool m_armed = false;
    std::vector<QWidget*> m_running;  // the window in use when each running step began
};

// Runs `f` later, outside the step: a click may open a modal window of its own.
void later(std::function<void()> f);

template <class T>
T* modal() {
    return dynamic_cast<T*>(QApplication::activeModalWidget());
}

core::ui::MainWindow* mainWindow();      // the visible main window, if any
core::ui::MainWindow* idleMainWindow();  // the same with no other window in use

// Makes a window the active one, so that focus moves and leaving a box
// reach it as they reach a clerk's window.
void activate(QWidget* w);
// Replaces the text of a box and types the new one into it.
void typeInto(QLineEdit* box, const char* text);
// Keys into the widget that has the focus in the window in use, one at a
// time, as a clerk types them (the first key of a grid cell opens its
// editor, which takes the following ones).
void typeKeys(const QString& text);
void pressKey(Qt::Key k, Qt::KeyboardModifiers mod = Qt::NoModifier);
QWidget* focusedWidget();

// The message box with this text gets its Ok (or its only) button, or `b`.
void answer(AppScript& s, std::string_view text);
void answerWith(AppScript& s, std::string_view text, QMessageBox::StandardButton b);
// The login window gets this user and password and "Aceptar".
void login(AppScript& s, const char* user, const char* pass);
// In the users screen: "Nuevo Usuario", the name and the password typed
// twice, "Aceptar", and the box that tells the user was added.
void addUser(AppScript& s, const char* user, const char* pass);
// Bar `bar` (1-based) of a submenu of the main window, once no other window
// is in use.
void menu(AppScript& s, std::string_view submenu, int bar);

// Starts the program on `folder` of the program root `root` (made the
// current folder, as the program is started from it) and runs the script in
// it. Returns the program's exit code; the script must have ended.
int runProgram(AppScript& s, const std::filesystem::path& root, const std::string& folder);

}  // namespace test_support
