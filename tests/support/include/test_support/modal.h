#pragma once
// Driving modal windows in offscreen widget tests. Header only, like
// qt_environment.h: the binaries that include it link Qt6::Widgets and
// Qt6::Test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

namespace test_support {

// Runs `f` on the next modal window other than `notThis`, once it is open.
inline void onNextModal(std::function<void(QWidget*)> f, QWidget* notThis = nullptr,
                        int tries = 400) {
    QTimer::singleShot(5, [f = std::move(f), notThis, tries]() mutable {
        QWidget* w = QApplication::activeModalWidget();
        if ((!w || w == notThis) && tries > 0) return onNextModal(std::move(f), notThis, tries - 1);
        f(w);
    });
}

// Fills the text boxes of a dialog in order and leaves the last with Enter.
inline void fillBoxes(QWidget* dialog, const std::vector<QString>& texts) {
    ASSERT_NE(dialog, nullptr);
    auto boxes = dialog->findChildren<QLineEdit*>();
    ASSERT_EQ(boxes.size(), static_cast<qsizetype>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) boxes[static_cast<qsizetype>(i)]->setText(texts[i]);
    QTest::keyClick(boxes.back(), Qt::Key_Return);
}

}  // namespace test_support
