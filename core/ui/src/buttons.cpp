#include "core/ui/buttons.h"

#include <QApplication>
#include <QKeyEvent>

namespace core::ui {

namespace {

// Enter on a push button that has the focus presses it, as Space does. The
// screens' buttons take no Enter by themselves (Enter in a box moves to the
// next box, and no button is a default one), so a clerk who reached
// "Aceptar" with Tab and pressed Enter would otherwise get nothing. Buttons
// that Qt already presses with Enter (a message box's, a default one) are
// left to it.
class EnterPressesButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) return false;
        if ((k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto* b = qobject_cast<QPushButton*>(watched);
        if (!b || !b->hasFocus() || !b->isEnabled() || b->autoDefault() || b->isDefault())
            return false;
        b->click();
        return true;
    }
};

}  // namespace

void enterPressesFocusedButton() {
    static EnterPressesButton* filter = nullptr;
    if (filter || !QCoreApplication::instance()) return;
    filter = new EnterPressesButton(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace core::ui
