#pragma once
// What the main window offers to the rest of the system without widgets:
// its caption, its list of toolbars (screens disable them while open), the
// pads and bars of the menu (the login disables what a user may not use),
// and the end of the event loop ("Salir").
#include <string>
#include <string_view>

namespace core {

class Shell {
public:
    virtual ~Shell() = default;
    virtual std::string caption() const = 0;  // "vorka"
    virtual void setToolbarsEnabled(bool enabled) = 0;
    // pad: submenu name of a pad ("dodizo"); bar: 1-based position in a submenu.
    virtual void setPadEnabled(std::string_view pad, bool enabled) = 0;
    virtual void setBarEnabled(std::string_view submenu, int bar, bool enabled) = 0;
    virtual void quit() = 0;
};

}  // namespace core
