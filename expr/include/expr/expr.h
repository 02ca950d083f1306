#pragma once
// The stored-expression language: conditions, bases, formulas, tariff factors,
// index keys and report fields are texts compiled once and evaluated many times
// against a scope the caller builds. The language is closed: it reads only what
// the scope and the registered functions expose; it never touches files,
// commands or tables, and it never crashes or hangs on any input.
//
// The language in short:
//  - literals: 12, -3.5, .5; 'text', "text", [text]; {dd/mm/yyyy},
//    {^yyyy-mm-dd}, either with " hh:mm[:ss]" for a date-time, {} empty date
//    (a two-digit year in {dd/mm/yy} and CTOD() is 20yy below 50, else 19yy);
//    .T. .F. (.Y. .N.)
//  - arithmetic + - * / % ^ (or **), prefix - and +; -2^2 is -4; 7 % -3 is -2
//    (the remainder takes the divisor's sign, like MOD)
//  - texts: a + b joins; a - b joins with a's trailing blanks moved to the end
//  - dates: date + days, days + date, date - days, date - date (days; 0 when
//    either is empty); date-time +/- seconds, date-time - date-time (seconds)
//  - comparisons = == <> # != < <= > >= on two values of one type (a date and
//    a date-time compare too). Texts: "=" (and <>, the orderings) cut the left
//    side to the length of the right one, so "ABC" = "AB" and anything = "";
//    with EvalOptions::exactCompare the shorter side is padded with blanks
//    instead. "==" is always exact. a $ b: a occurs in b (an empty a never).
//  - logic: AND OR NOT, .AND. .OR. .NOT., !; AND and OR stop as soon as the
//    result is known, IIF evaluates only the branch taken
//  - names: case-insensitive (foldName), letters with accents and Ñ allowed.
//    A name may begin with a digit when it is not all digits ("1ABCD");
//    M.name names a variable too and reaches all-digit codes ("M.12345").
//  - calls: the built-ins (IIF EMPTY BETWEEN INLIST MAX MIN ABS INT ROUND MOD
//    VAL STR STRZERO ALLTRIM TRIM LTRIM RTRIM UPPER LOWER SUBSTR LEFT RIGHT LEN
//    AT SPACE PADL PADR DATE CTOD DTOC DTOS YEAR MONTH DAY GOMONTH TYPE, also
//    by an unambiguous abbreviation of four letters or more), then the host
//    functions. DATE() is EvalOptions::today; texts of dates are day/month/year.
//  - no macro substitution (&); expression text up to 8192 bytes, nesting and
//    tree depth bounded, texts made during evaluation up to 1 MiB.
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
    // Host functions, looked up after the built-ins; when set it is used in
    // place of the table given to Program::compile.
    const FunctionTable* host = nullptr;
};

class Program {
public:
    // Compiles once; the result can be evaluated any number of times, from
    // several threads at once. With a `host` table, calls of unknown functions
    // and wrong argument counts are compile errors; the table must outlive the
    // program. Without one, host calls are resolved at evaluation.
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
