#pragma once
// The registration-code box on screen: a line edit bound to the Kelf4 logic.
// F4, or Enter while empty, opens the establishment lookup through the
// opener the host gives; leaving the box runs its check, and a refused check
// keeps the focus in the box.
#include <QLineEdit>
#include <functional>

#include "core/lookups/kelf4.h"
#include "core/lookups/targets.h"

namespace core::ui {

class Kelf4Box : public QLineEdit {
public:
    // `openLookup` opens the establishment lookup modally (the host has set
    // F4DE when it loaded).
    Kelf4Box(lookups::Kelf4& logic, std::function<void()> openLookup, QWidget* parent = nullptr);

    lookups::Kelf4& logic() { return m_logic; }
    // The slot through which a lookup writes into this box.
    lookups::Slot& slot() { return m_slot; }
    // Shows the logic's text (after a lookup or a check changed it).
    void syncFromLogic();
    // Runs the check as leaving the box does; false when refused.
    bool check();
    // Told after every check with its outcome.
    std::function<void(bool)> onChecked;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void openLookup();

    lookups::Kelf4& m_logic;
    std::function<void()> m_openLookup;
    lookups::FunctionSlot m_slot;
    bool m_checking = false;
};

}  // namespace core::ui
