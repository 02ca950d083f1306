/*
 * Carries the outcome of an operation as a value. A Status holds a code and a message; a Result
 * holds either a value or the Status explaining its absence. STORAGE_TRY passes a failure up to
 * the caller, and since a Status converts to a Result, it works in functions returning either.
 */
#pragma once
// Errors are values: no exception crosses the storage library's boundary.
#include <string>
#include <utility>
#include <variant>

namespace storage {

enum class Code { Ok, NotFound, Locked, Corrupt, IoError, Invalid };

class [[nodiscard]] Status {
public:
    Status() = default;  // ok
    static Status ok() { return {}; }
    static Status notFound(std::string m) { return {Code::NotFound, std::move(m)}; }
    static Status locked(std::string m) { return {Code::Locked, std::move(m)}; }
    static Status corrupt(std::string m) { return {Code::Corrupt, std::move(m)}; }
    static Status ioError(std::string m) { return {Code::IoError, std::move(m)}; }
    static Status invalid(std::string m) { return {Code::Invalid, std::move(m)}; }

    bool isOk() const { return m_code == Code::Ok; }
    explicit operator bool() const { return isOk(); }
    Code code() const { return m_code; }
    const std::string& message() const { return m_message; }

private:
    // Private, so a failure can be built only through the named factories, which pair each message
    // with a code other than Ok.
    Status(Code c, std::string m) : m_code(c), m_message(std::move(m)) {}
    Code m_code = Code::Ok;
    std::string m_message;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T v) : m_v(std::move(v)) {}
    // An ok Status stored here would make isOk() false while status() reports Ok, leaving the
    // caller a failure without a cause.
    Result(Status s) : m_v(std::move(s)) {}  // requires: !s.isOk()
    bool isOk() const { return m_v.index() == 0; }
    explicit operator bool() const { return isOk(); }
    // requires: isOk()
    T& value() & { return std::get<0>(m_v); }
    const T& value() const& { return std::get<0>(m_v); }
    // Moves the value out of an expiring Result, which move-only types such as std::unique_ptr
    // need.
    T&& value() && { return std::get<0>(std::move(m_v)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // Ok status when isOk().
    Status status() const { return isOk() ? Status{} : std::get<1>(m_v); }

private:
    std::variant<T, Status> m_v;
};

// The do/while makes the macro one statement, so it can follow an unbraced if. It takes a Status;
// for a Result, pass its status().
#define STORAGE_TRY(expr)               \
    do {                                \
        ::storage::Status _st = (expr); \
        if (!_st.isOk()) return _st;    \
    } while (0)

}  // namespace storage
