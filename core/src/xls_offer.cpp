// Handing a written spreadsheet to the desktop's spreadsheet program.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/report/xls.h"

namespace fs = std::filesystem;

namespace core::xls {

// Candidates are tried in order of preference: the first name found in any folder wins over a
// later name in an earlier folder. A given searchPath replaces PATH, even when it is empty.
std::optional<fs::path> findSpreadsheetProgram(std::optional<std::string> searchPath,
                                               const std::vector<std::string>& candidates) {
    std::string path;
    if (searchPath) {
        path = *searchPath;
    } else if (const char* env = std::getenv("PATH")) {
        path = env;
    }
    std::vector<fs::path> folders;
    size_t from = 0;
    // Splits at colons and drops empty parts: "/a::/b" gives /a and /b. The last part sets from to
    // one past the size, which ends the loop.
    while (from <= path.size()) {
        size_t to = path.find(':', from);
        if (to == std::string::npos) to = path.size();
        if (to > from) folders.emplace_back(path.substr(from, to - from));
        from = to + 1;
    }
    for (const auto& name : candidates) {
        for (const auto& folder : folders) {
            const fs::path p = folder / name;
            std::error_code ec;
            // Both tests are needed, because a folder that can be entered also passes X_OK.
            if (fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p;
        }
    }
    return std::nullopt;
}

ProcessResult offerToSpreadsheet(ProcessRunner& runner, const fs::path& file,
                                 std::optional<fs::path> program) {
    if (!program) program = findSpreadsheetProgram();
    // Without a program the runner is not called; the result carries the reason instead.
    if (!program) {
        ProcessResult r;
        r.started = false;
        r.error = "No se encontró un programa de hojas de cálculo para abrir " +
                  file.filename().string() + ".";
        return r;
    }
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::current_path();
    ProcessResult r = runner.run(*program, {file.string()}, folder, false);
    // The runner's own message is kept when it gives one.
    if (!r.started && r.error.empty())
        r.error = "No se pudo iniciar " + program->filename().string() + ".";
    return r;
}

std::string spreadsheetErrorText(int number, int line, std::string_view message) {
    // Numbers are right-aligned to ten places; the longest int has 11 characters, so 16 bytes hold
    // it with its terminator.
    char n[16], l[16];
    std::snprintf(n, sizeof n, "%10d", number);
    std::snprintf(l, sizeof l, "%10d", line);
    std::string out = "Error Nº: ";
    out += n;
    out += " Linea: ";
    out += l;
    out += " Mensaje: ";
    out += message;
    out += "\nNo se tiene instalado EXCEL";
    return out;
}

bool offerOrSay(ProcessRunner& runner, Dialogs& dialogs, const fs::path& file, int line,
                std::optional<fs::path> program) {
    // Looked up here as well, because the error number depends on whether a program was found.
    if (!program) program = findSpreadsheetProgram();
    const int number = program ? kNoInicia : kSinPrograma;
    ProcessResult r = offerToSpreadsheet(runner, file, program);
    if (r.started) return true;
    dialogs.stop(spreadsheetErrorText(number, line, r.error), "Error");
    return false;
}

}  // namespace core::xls
