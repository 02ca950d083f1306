#pragma once
// The stored-expression language: conditions, bases, formulas, tariff factors,
// index keys and report fields are texts compiled once and evaluated many times
// against a scope the caller builds. The language is closed: it reads only what
// the scope and the registered functions expose; it never touches files,
// commands or tables, and it never crashes or hangs on any input.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "expr/value.h"

namespace expr {

// An error with its 0-based byte position in the expression text and a
// Spanish message.
struct Error {
    size_t position = 0;
    std::string message;
};

template <class T>
class Expected {
public:
    Expected(T v) : m_v(std::move(v)) {}
    Expected(Error e) : m_v(std::move(e)) {}
    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    // requires: ok()
    const T& value() const& { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }
    // requires: !ok()
    const Error& error() const { return std::get<1>(m_v); }

private:
    std::variant<T, Error> m_v;
};

// Case-insensitive name folding used by every scope: upper case, with the
// accented letters and Ñ of Windows-1252 folded too ("AñoLiquidar" ==
// "AÑOLIQUIDAR").
std::string foldName(std::string_view utf8Name);

// Where names are looked up. `folded` is foldName() of the name as written.
class Scope {
public:
    virtual ~Scope() = default;
    virtual const Value* lookup(std::string_view folded) const = 0;
};

// A scope of named values (settings, concept variables, "X" variables).
class MapScope : public Scope {
public:
    void set(std::string_view name, Value v);
    void erase(std::string_view name);
    const Value* get(std::string_view name) const;  // any case
    const Value* lookup(std::string_view folded) const override;
    void clear();

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

// Layers searched in order; the first layer that knows a name wins.
class LayeredScope : public Scope {
public:
    void push(const Scope* layer) { m_layers.push_back(layer); }
    const Value* lookup(std::string_view folded) const override;

private:
    std::vector<const Scope*> m_layers;
};

// A function a caller registers (the penalty routines, for instance).
using HostFunction = std::function<Expected<Value>(std::span<const Value> args)>;

class FunctionTable {
public:
    // name is matched case-insensitively; argument counts are checked at
    // compile time of a call against [minArgs, maxArgs] (at evaluation when the
    // program was compiled without this table). `result` is the type that
    // classify() assumes for a call, since it never calls the function.
    // Adding a name again replaces its entry.
    void add(std::string_view name, int minArgs, int maxArgs, HostFunction fn,
             Type result = Type::Number);
    struct Entry {
        int minArgs, maxArgs;
        HostFunction fn;
        Type result = Type::Number;
    };
    const Entry* find(std::string_view folded) const;

private:
    std::vector<std::pair<std::string, Entry>> m_entries;
};

struct EvalOptions {
    // "=" on texts compares up to the length of the right side unless exact.
    bool exactCompare = false;
    // DATE() returns this; the clock is injected, never read from the machine.
    Date today;
    const FunctionTable* host = nullptr;  // host functions, looked up after built-ins
};

class Program {
public:
    // Compiles once; the result can be evaluated any number of times.
    static Expected<Program> compile(std::string_view text, const FunctionTable* host = nullptr);

    Expected<Value> eval(const Scope& scope, const EvalOptions& opts = {}) const;
    // The type the expression would give over this scope, without side
    // effects (host functions are not called); nullopt when invalid.
    std::optional<Type> classify(const Scope& scope, const EvalOptions& opts = {}) const;

    const std::string& text() const;

    Program(Program&&) noexcept;
    Program& operator=(Program&&) noexcept;
    Program(const Program&);
    Program& operator=(const Program&);
    ~Program();

private:
    struct Impl;
    friend struct ProgramAccess;  // the compiler and evaluator inside expr/
    Program();
    std::shared_ptr<const Impl> m_impl;
};

// Convenience: compile and evaluate once.
Expected<Value> evaluate(std::string_view text, const Scope& scope, const EvalOptions& opts = {});

}  // namespace expr
