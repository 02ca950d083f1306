#pragma once
// The Dialogs port on Qt message boxes and file dialogs. Standard buttons
// read "Sí"/"No"/"Aceptar" once installSpanish() has loaded Qt's own Spanish
// translations.
#include <QWidget>

#include "core/ports/dialogs.h"

namespace core::ui {

// Loads qtbase_es and makes es_CO the default locale (dates day/month/year).
// Returns false when the translation files are not installed.
bool installSpanish();

// Every box belongs to the window that asks and shows above it: the modal
// window in use (a screen, "Buscar", a lookup), else the active window, else
// the parent given here (the main window). A box over a window that stays on
// top stays on top too, and is wide enough for its whole title.
class QtDialogs : public core::Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }
    // The window a box opened now belongs to.
    QWidget* owner() const;

    void message(Icon icon, std::string_view text, std::string_view title) override;
    // The box closes itself by a timer after `seconds`, as if OK were pressed.
    void timedMessage(Icon icon, std::string_view text, std::string_view title,
                      int seconds) override;
    bool ask(std::string_view text, std::string_view title, Icon icon, bool defaultNo) override;
    void notice(std::string_view text) override;
    std::optional<std::string> openFile(std::string_view prompt, std::string_view folder,
                                        std::string_view filter) override;
    std::optional<std::string> saveFile(std::string_view prompt, std::string_view folder,
                                        std::string_view filter) override;

private:
    QWidget* m_parent;
};

}  // namespace core::ui
