#pragma once
// The report engine: finds a layout by name in the program root's layout
// folders, reads its table from the data folder (deleted rows hidden), filters,
// orders, groups and sums the rows, fills the bands into pages and hands the
// finished document to the ReportViewer. A report that fails shows one stop
// message naming the layout and nothing is previewed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/dispatch.h"
#include "core/report/document.h"
#include "core/report/layout.h"

namespace core::report {

// Layout files: "<name>.rpt", found without regard to case.
inline constexpr std::string_view kExtension = ".rpt";
// The layout folders of the program root.
inline constexpr std::string_view kInformes = "informes";
inline constexpr std::string_view kReports = "REPORTS";

// The layout folders searched: programRoot/informes, programRoot/REPORTS,
// then `extra` (the statements' folder setting, say), each only when it exists.
std::vector<std::filesystem::path> layoutFolders(
    const std::filesystem::path& programRoot, const std::vector<std::filesystem::path>& extra = {});

// True when `name` may name a layout: trailing blanks ignored, an optional
// leading folder ("informes\\" or "informes/") and a last part of letters,
// digits, blanks, "_" and "-" only (an ".rpt" ending allowed), no other
// separator and no "..".
bool validLayoutName(std::string_view name);

struct Found {
    std::filesystem::path file;
    std::string error;  // Spanish, when the layout is not found or its name is refused
    explicit operator bool() const { return error.empty(); }
};
// Finds a layout named by the system or typed by the user. A name with a
// folder part is looked for in that layout folder only; a bare name in every
// layout folder in order. The file must resolve inside its folder.
Found findLayout(std::string_view name, const std::vector<std::filesystem::path>& folders);

// What a host function of the calling screen sees of the row being filled:
// its fields and its joined fields by name. The engine points `fields` at the
// row while the report runs and back at nullptr when it ends.
struct CurrentRow {
    const expr::Scope* fields = nullptr;
};

struct RunOptions {
    // The table the calling screen filled; it takes the place of the table the
    // layout names.
    std::string table;
    std::vector<std::filesystem::path> extraFolders;
    bool printable = true;
    // The host functions the layout's expressions may call, in place of
    // layoutFunctions(): a screen that adds its own starts from a copy of
    // layoutFunctions(), so the shared routines stay reachable.
    const expr::FunctionTable* functions = nullptr;
    // Where those functions read the row being filled; may be null.
    CurrentRow* currentRow = nullptr;
};

struct Built {
    std::optional<Document> document;
    std::string error;  // the stop message, when there is no document
};

// Runs a parsed layout over the data folder of the session. `name` is the
// layout's name for messages and the document.
Built build(Context& ctx, const Layout& layout, std::string_view name,
            const std::filesystem::path& file, const RunOptions& opts = {});
// Reads, parses and runs the layout file.
Built buildFile(Context& ctx, const std::filesystem::path& file, std::string_view name,
                const RunOptions& opts = {});

// The whole road: the named layout found (its name checked), built and previewed
// through ctx.viewer. false when a stop message was shown instead.
bool previewNamed(Context& ctx, std::string_view name, const RunOptions& opts = {});
// A layout file the user picked in the file dialog.
bool previewFile(Context& ctx, const std::filesystem::path& file, const RunOptions& opts = {});
// The dispatcher's report preview: an absolute path is a picked file, any
// other text a layout name.
void previewReport(Context& ctx, const std::string& layout);
// Makes the dispatcher's report preview (the "Informes" bars that preview a
// layout, the toolbar's report picker) run through the engine.
void registerPreview(Dispatcher& dispatcher);

}  // namespace core::report
