#pragma once
// What the screen tests of the reports share: the program's wiring over the
// test's data folder (the reports' openers registered), the modeless window
// of a name brought to the front, typing into a box, and the deferred deletion
// of closed windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <string>

#include "core/dispatch.h"
#include "core/lookups/targets.h"
#include "entorno_caja.h"
#include "reports/ui/modules.h"

namespace caja_test {

struct Programa : Entorno {
    core::lookups::Targets targets;
    core::Dispatcher dispatcher{ctx};
    Programa() {
        ctx.targets = &targets;
        reports::ui::registerModules(dispatcher);
    }
};

template <class Form>
Form* abierta(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) {
            w->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(w));
            return dynamic_cast<Form*>(w);
        }
    return nullptr;
}

inline void escribir(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
}

// Deferred deletions done: a closed screen is gone.
inline void procesar() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

}  // namespace caja_test
