/*
 * Gives a test a scratch folder of its own, literal-like builders for decimals and dates, and
 * checks that print the storage layer's own message on failure. The checks take a plain Status or
 * a Result alike, because the overloads of statusOf reduce both to a Status.
 */
#pragma once
// A temporary folder per test, removed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "storage/table.h"

namespace storage::testing {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vorka-files-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer.
        char* p = ::mkdtemp(tmpl.data());
        if (p) m_path = p;
    }
    ~TempDir() {
        // With an error code, remove_all reports failure without throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

inline expr::Decimal num(const char* s) {
    return *expr::Decimal::parse(s);
}
inline expr::Date ymd(int y, int m, int d) {
    return *expr::Date::fromYmd(y, m, d);
}

}  // namespace storage::testing

namespace storage::testing {
inline Status statusOf(const Status& s) {
    return s;
}
template <class T>
Status statusOf(const Result<T>& r) {
    return r.status();
}
}  // namespace storage::testing

// Binding to auto&& evaluates the expression once, so an append runs a single time, and keeps a
// temporary result alive until the message is printed.
#define ASSERT_OK(e)                                                          \
    do {                                                                      \
        auto&& _r = (e);                                                      \
        ASSERT_TRUE(_r.isOk()) << ::storage::testing::statusOf(_r).message(); \
    } while (0)
#define EXPECT_OK(e)                                                          \
    do {                                                                      \
        auto&& _r = (e);                                                      \
        EXPECT_TRUE(_r.isOk()) << ::storage::testing::statusOf(_r).message(); \
    } while (0)
