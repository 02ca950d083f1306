#pragma once
// The main menu vorka_main as data: six pads, their bars with captions,
// access letters and actions. The shell builds its menu bar from this model,
// so the tree is checked in tests without widgets.
#include <string>
#include <string_view>
#include <vector>

namespace core {

enum class MenuAction {
    Submenu,   // opens the bars in `items`
    Dispatch,  // hands `target` (a module code) to callmodulo
    Direct,    // opens the screen registered under `target`
    Preview,   // previews the report layout `target` (relative to the program root)
    Nothing,   // closes the menu and does nothing
    Quit,      // ends the event loop
};

struct MenuItem {
    std::string_view name;      // submenu name for pads and submenu bars ("dodizo")
    std::string_view caption;   // as shown, without access marker
    char access = 0;            // access letter, 0 when none
    std::string_view shortcut;  // pads only: "Alt+C"
    std::string_view status;    // status-bar text
    MenuAction action = MenuAction::Nothing;
    std::string_view target;  // module code, screen name or layout
    std::vector<MenuItem> items;
};

// The six pads in order.
const std::vector<MenuItem>& mainMenu();
// The pad or submenu bar of that submenu name; nullptr when none.
const MenuItem* findSubmenu(std::string_view name);

// The caption with the access letter marked by '&' (its first occurrence in
// that case, else in the other case); '&' in the caption is doubled. A
// caption without that letter is returned unmarked.
std::string markedCaption(std::string_view caption, char access);

// The start-up toolbar's buttons, left to right after the date control.
struct ToolbarButton {
    std::string_view picture;  // file in graphics/
    std::string_view tooltip;  // empty: none
    std::string_view code;     // module code; empty: the report picker
};
const std::vector<ToolbarButton>& toolbarButtons();

}  // namespace core
