#pragma once
// Every message box and file picker of the system goes through this port, so
// logic classes run in tests without widgets (FakeDialogs in tests/support).
// Titles default to "Rerirezar o Zedadeze"; an empty title string means a box
// without a title of its own.
#include <optional>
#include <string>
#include <string_view>

namespace core {

inline constexpr std::string_view kTitulo = "Rerirezar o Zedadeze";

enum class Icon { None, Stop, Information, Exclamation, Question };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A message with an OK button (stop, information, exclamation or none).
    virtual void message(Icon icon, std::string_view text, std::string_view title = kTitulo) = 0;
    void stop(std::string_view text, std::string_view title = kTitulo) {
        message(Icon::Stop, text, title);
    }
    void info(std::string_view text, std::string_view title = kTitulo) {
        message(Icon::Information, text, title);
    }
    void warn(std::string_view text, std::string_view title = kTitulo) {
        message(Icon::Exclamation, text, title);
    }
    // A message with an OK button that closes by itself after `seconds` if
    // the user has not closed it (the "Error" box of the long processes).
    // Ports without a timer show an ordinary message.
    virtual void timedMessage(Icon icon, std::string_view text, std::string_view title,
                              int seconds) {
        (void)seconds;
        message(icon, text, title);
    }
    // Yes/No question (question icon unless told otherwise); true for Yes.
    virtual bool ask(std::string_view text, std::string_view title = kTitulo,
                     Icon icon = Icon::Question, bool defaultNo = false) = 0;
    // A notice that goes away by itself ("Principio de fichero").
    virtual void notice(std::string_view text) = 0;
    // File pickers; nullopt when the user cancels. filter like "Reportes (*.frx)".
    virtual std::optional<std::string> openFile(std::string_view prompt, std::string_view folder,
                                                std::string_view filter) = 0;
    virtual std::optional<std::string> saveFile(std::string_view prompt, std::string_view folder,
                                                std::string_view filter) = 0;
};

}  // namespace core
