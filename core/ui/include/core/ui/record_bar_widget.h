#pragma once
// The record bar on screen: ten buttons with pictures and tool tips and no
// captions, driving a core::RecordBar, with keyboard shortcuts. Each screen
// gives the texts of its buttons; the pictures come from the program root's
// graphics folder (the style's own when one is missing there).
//
// Shortcuts (active while the button is enabled): Ctrl+Shift+PgUp first,
// Ctrl+PgUp previous, Ctrl+PgDown next, Ctrl+Shift+PgDown last, Ctrl+F
// find, Ctrl+P print, Ctrl+N new, Ctrl+G save, Ctrl+E edit, Ctrl+D undo,
// Ctrl+B delete, Ctrl+Q exit.
#include <QBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QStyle>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "core/record_bar.h"

namespace core::ui {

// A button's tool tip, the tool tip it shows while adding or editing (empty:
// the same) and its status-bar text (empty: none).
struct BarButtonText {
    std::string_view tip;
    std::string_view tipEditing;
    std::string_view status;
};

class RecordBarWidget : public QWidget {
public:
    enum Button { kTop, kPrev, kNext, kEnd, kFind, kPrint, kAdd, kEdit, kDelete, kExit, kCount };
    using Texts = std::array<BarButtonText, kCount>;

    // graphics: the program root's picture folder.
    RecordBarWidget(core::RecordBar& logic, const Texts& texts, std::filesystem::path graphics,
                    QWidget* parent = nullptr);
    QToolButton* button(Button b) const { return m_buttons[static_cast<size_t>(b)]; }
    // Enables the buttons for the logic's mode and position, and switches the
    // pictures (save and undo while adding or editing) and tool tips of Add
    // and Edit.
    void refresh();
    // Runs a button's action as a click does.
    void run(Button b);

    // Before "Grabar": the screen commits what is typed in the box that has
    // the focus (the buttons take none); false keeps the bar as it is.
    std::function<bool()> beforeSave;
    // The screen shows the tool tips even while it is not the active window.
    void setAlwaysShowToolTips(bool on) { m_alwaysTips = on; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    QIcon picture(const char* name, QStyle::StandardPixmap fallback) const;
    core::RecordBar& m_logic;
    Texts m_texts;
    std::filesystem::path m_graphics;
    std::array<QToolButton*, kCount> m_buttons{};
    bool m_alwaysTips = false;
};

// graphics/<name>.bmp (or .png, .ico); the style's `fallback` when none.
QIcon barPicture(const std::filesystem::path& graphics, const char* name,
                 QStyle::StandardPixmap fallback, const QStyle* style);

// One button of a screen's own picture bar, for the grid screens whose cells
// are stored as they are left and so have no record bar: its tool tip (also
// its accessible name), picture, the style's picture when that one is
// missing, and shortcut.
struct PictureButton {
    const char* tip;
    const char* picture;
    QStyle::StandardPixmap fallback;
    QKeySequence keys;
};

// The buttons such a bar starts with: "Primero", "Anterior", "Siguiente",
// "Ultimo", "Nuevo" and "Eliminar", with the record bar's shortcuts.
std::vector<PictureButton> gridBarButtons();

// The moves of those first four buttons ("Primero" to "Ultimo", indexes 0 to
// 3) on a grid screen's logic; any other index moves nothing.
template <class Logic>
void runGridMove(Logic& logic, size_t button) {
    switch (button) {
        case 0:
            logic.primero();
            break;
        case 1:
            logic.anterior();
            break;
        case 2:
            logic.siguiente();
            break;
        case 3:
            logic.ultimo();
            break;
        default:
            break;
    }
}

// Adds a button per entry to `row`, reachable with Tab; a click calls
// `onClick` with the entry's index. The buttons in the entries' order.
std::vector<QToolButton*> addPictureButtons(QWidget* parent, QBoxLayout* row,
                                            const std::filesystem::path& graphics,
                                            const std::vector<PictureButton>& defs,
                                            const std::function<void(size_t)>& onClick);

}  // namespace core::ui
