#pragma once
// One QApplication for a whole test binary, created only when tests run (not
// when the build lists them), always offscreen. Register it once per binary:
//
//   [[maybe_unused]] auto* const kQtEnv =
//       ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("core_ui_test"));
//
// Header only, so that vorka_test_support itself needs no Qt: the binaries
// that include it link Qt6::Widgets.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <functional>
#include <string>
#include <utility>

namespace test_support {

class QtEnvironment : public ::testing::Environment {
public:
    // `afterStart` runs once the application exists (installing translations,
    // say).
    explicit QtEnvironment(std::string name, std::function<void()> afterStart = {})
        : m_name(std::move(name)), m_afterStart(std::move(afterStart)) {}

    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        m_argv[0] = m_name.data();
        m_app = new QApplication(m_argc, m_argv);
        if (m_afterStart) m_afterStart();
    }
    void TearDown() override {
        delete m_app;
        m_app = nullptr;
    }

private:
    std::string m_name;
    std::function<void()> m_afterStart;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    QApplication* m_app = nullptr;
};

}  // namespace test_support
