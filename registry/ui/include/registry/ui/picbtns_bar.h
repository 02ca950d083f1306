#pragma once
// The picture record bar: ten buttons with pictures and tool tips, no
// captions, driving a Picbtns. The screen shows the record the logic hands
// it and calls refresh() after it moved the logic itself.
#include <QStyle>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <filesystem>

#include "registry/picbtns.h"

namespace registry::ui {

class PicbtnsBar : public QWidget {
public:
    enum Button { kTop, kPrev, kNext, kEnd, kFind, kPrint, kAdd, kEdit, kDelete, kExit, kCount };
    // graphics: the program root's picture folder; a picture missing there
    // falls back to the style's own. Turns on the tool tips of its screen.
    PicbtnsBar(Picbtns& logic, std::filesystem::path graphics, QWidget* parent = nullptr);
    QToolButton* button(Button b) const { return m_buttons[static_cast<size_t>(b)]; }
    // Enables the buttons for the logic's mode and position and shows the
    // save and undo pictures on Add and Edit while editing.
    void refresh();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void run(Button b);
    QIcon picture(const char* name, QStyle::StandardPixmap fallback) const;
    Picbtns& m_logic;
    std::filesystem::path m_graphics;
    std::array<QToolButton*, kCount> m_buttons{};
};

}  // namespace registry::ui
