#pragma once
// Report layouts: the text format of core/report_layouts.md, parsed into
// declarations and bands whose fields are compiled stored expressions. A
// layout is parsed once and can be run any number of times (engine.h).
#include <optional>
#include <string>
#include <vector>

#include "core/report/document.h"
#include "expr/expr.h"

namespace core::report {

// A placeholder program for members assigned by the parser.
inline expr::Program placeholderProgram() {
    static const expr::Program k = expr::Program::compile("0").value();
    return k;
}

// How a field's value becomes text.
enum class Align { Auto, Left, Right, Center };

struct Field {
    std::string text;  // the expression as written
    expr::Program program = placeholderProgram();
    int width = 0;  // 0: the value's own length
    Align align = Align::Auto;
    int decimals = -1;    // numbers: -1 as many as the value has
    bool grouped = true;  // numbers: thousands separated by "."
};

// A band line: literal text with fields between.
struct Piece {
    std::string literal;         // used when !field
    std::optional<Field> field;  // a field
};
using Line = std::vector<Piece>;

enum class BandKind { PageHeader, PageFooter, GroupHeader, GroupFooter, Detail, Summary };

struct Band {
    BandKind kind = BandKind::Detail;
    int group = -1;    // group level for group bands (0 the outermost)
    std::string name;  // as written in the layout ("encabezado", "pie cuenta")
    std::vector<Line> lines;
};

// A joined table: each row read takes the first row of `table` whose `own`
// key (over that table's fields) equals `key` (over the row read so far).
struct Join {
    std::string table;  // table of the data folder
    std::string alias;  // prefix of its fields: alias + "_" + field
    expr::Program own = placeholderProgram();
    std::string ownText;
    expr::Program key = placeholderProgram();
    std::string keyText;
};

struct Group {
    std::string name;
    expr::Program key = placeholderProgram();
    std::string keyText;
};

struct Total {
    std::string name;
    bool count = false;  // true: the number of detail rows
    expr::Program value = placeholderProgram();
    std::string valueText;
};

struct Layout {
    std::string title;
    std::string table;  // empty: the caller names the table
    std::vector<Join> joins;
    std::optional<expr::Program> filter;
    std::string filterText;
    std::vector<expr::Program> order;
    std::vector<std::string> orderText;
    PageSetup setup;
    std::vector<Group> groups;
    std::vector<Total> totals;
    std::vector<Band> bands;

    const Band* band(BandKind kind, int group = -1) const;
};

// A layout that cannot be read: the line (1-based, 0 when none), the band or
// declaration, the text and the reason.
struct LayoutError {
    int line = 0;
    std::string band;
    std::string text;
    std::string reason;
};

// The host functions a layout's expressions may call beside the language's
// built-ins: the shared routines SIG_DOC and NIT_DV.
const expr::FunctionTable& layoutFunctions();

struct ParsedLayout {
    std::optional<Layout> layout;
    std::optional<LayoutError> error;
};
// `functions`: the host functions the expressions may call (layoutFunctions()
// when null); the table must outlive the layout.
ParsedLayout parseLayout(std::string_view text, const expr::FunctionTable* functions = nullptr);

}  // namespace core::report
