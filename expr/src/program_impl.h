#pragma once
// The compiled form of an expression: a flat vector of nodes, children by
// index, names already folded, built-ins resolved. Shared, immutable.
#include <cstdint>
#include <string>
#include <vector>

#include "expr/expr.h"

namespace expr {

// Limits that keep every input cheap and the evaluator's recursion shallow.
constexpr size_t kMaxSourceLength = 8192;   // bytes of expression text
constexpr int kMaxNesting = 100;            // parentheses, calls, prefix operators
constexpr int kMaxTreeDepth = 400;          // depth of the compiled tree
constexpr size_t kMaxTextLength = 1 << 20;  // bytes of any text value
constexpr int kMaxTypeNesting = 1;          // TYPE() texts classified, one level

enum class Op : uint8_t {
    Const,
    Name,
    Neg,
    Not,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Pow,
    Eq,       // =  (the family's rule for texts)
    EqExact,  // ==
    Ne,       // <> # !=
    Lt,
    Le,
    Gt,
    Ge,
    Contains,  // $
    And,
    Or,
    Builtin,
    Host,
};

enum class Builtin : uint8_t {
    Iif,
    Empty,
    Between,
    Inlist,
    Max,
    Min,
    Abs,
    Int,
    Round,
    Mod,
    Val,
    Str,
    Strzero,
    Alltrim,
    Trim,
    Ltrim,
    Rtrim,
    Upper,
    Lower,
    Substr,
    Left,
    Right,
    Len,
    At,
    Space,
    Padl,
    Padr,
    Date,
    Ctod,
    Dtoc,
    Dtos,
    Year,
    Month,
    Day,
    Gomonth,
    Type,
};

struct Node {
    Op op = Op::Const;
    Builtin builtin = Builtin::Iif;
    uint32_t pos = 0;
    int32_t a = -1, b = -1;
    std::vector<int32_t> args;
    Value constant;
    std::string name;  // folded: a variable or a host function
};

struct Program::Impl {
    std::string text;
    std::vector<Node> nodes;
    int32_t root = -1;
    const FunctionTable* host = nullptr;  // the table given at compile time
};

// The library's own door to the compiled form.
struct ProgramAccess {
    using Impl = Program::Impl;
    static const Impl* impl(const Program& p) { return p.m_impl.get(); }
};
using ProgramImpl = ProgramAccess::Impl;

// classify() with the depth of TYPE() texts already entered.
std::optional<Type> classifyProgram(const ProgramImpl& p, const Scope& scope,
                                    const EvalOptions& opts, int typeNesting);

}  // namespace expr
