/*
 * Keeps a line edit and the Kelf4 logic in step: typed text goes into the logic, and what the
 * logic makes of it comes back through syncFromLogic. Enter and a real loss of focus both end in
 * check, which asks the logic whether the box may be left. While a check or a lookup is in
 * progress, focus changes start no further check.
 */
#include "kelf4_box.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>

#include "core/ui/qt_text.h"

namespace core::ui {

Kelf4Box::Kelf4Box(lookups::Kelf4& logic, std::function<void()> openLookup, QWidget* parent)
    : QLineEdit(parent),
      m_logic(logic),
      m_openLookup(std::move(openLookup)),
      m_slot([this] { return expr::Value(m_logic.text()); },
             [this](const expr::Value& v) {
                 // A value that is not text empties the box.
                 m_logic.setText(v.isText() ? v.text() : std::string());
                 syncFromLogic();
             }) {
    setObjectName("KELF41");
    // A maximum of 0 would let nothing be typed, so it is not passed on.
    if (m_logic.maxLength() > 0) setMaxLength(m_logic.maxLength());
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        m_logic.setText(fromQ(t));
        // The logic may alter what was typed. setText moves the cursor to the end, so its place is
        // restored, capped at the new length.
        if (toQ(m_logic.text()) != t) {
            int pos = cursorPosition();
            setText(toQ(m_logic.text()));
            setCursorPosition(std::min(pos, static_cast<int>(text().size())));
        }
    });
    syncFromLogic();
}

void Kelf4Box::syncFromLogic() {
    QString t = toQ(m_logic.text());
    if (t != text()) setText(t);
}

void Kelf4Box::openLookup() {
    if (!m_openLookup) return;
    m_logic.lookupOpened();
    m_openLookup();
    m_logic.lookupClosed();
    syncFromLogic();
    setFocus();
}

bool Kelf4Box::check() {
    // A nested call while leave() runs answers true and skips onChecked.
    if (m_checking) return true;
    m_checking = true;
    bool ok = m_logic.leave();
    m_checking = false;
    syncFromLogic();
    if (onChecked) onChecked(ok);
    return ok;
}

void Kelf4Box::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F4) {
        if (m_logic.opensLookup(lookups::Kelf4::Key::F4)) openLookup();
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        if (m_logic.opensLookup(lookups::Kelf4::Key::Enter)) {
            openLookup();
            return;
        }
        if (check()) focusNextChild();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void Kelf4Box::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // A message box or the lookup window taking the focus is not leaving the box.
    if (m_checking || m_logic.f4() || e->reason() == Qt::ActiveWindowFocusReason ||
        e->reason() == Qt::PopupFocusReason)
        return;
    // The focus is still moving to another widget here, so taking it back waits for the event
    // loop.
    if (!check()) QTimer::singleShot(0, this, [this] { setFocus(); });
}

}  // namespace core::ui
