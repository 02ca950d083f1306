#pragma once
// The spreadsheet writer behind every .XLS the reports and processes write:
// a binary workbook (BIFF8 in a compound-document container, or BIFF5 for the
// Excel 5 format) with one sheet named after the file. The first row holds the
// column names whole (a table field name stops at ten characters; these do
// not) or the captions that replace them; numbers are written as numbers,
// dates as dates, logicals as booleans and texts as texts with their accents.
// What a report asks of the header (fill colour, bold type, fitted widths) is
// written into the file itself.
//
// After writing, a report offers the file to the desktop's spreadsheet
// program (offerToSpreadsheet); when none starts, the report shows its own
// "Error" box and the file stays.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/dialogs.h"
#include "core/ports/process_runner.h"
#include "expr/value.h"

namespace core::xls {

enum class Format { Biff8, Biff5 };

// Colour indexes of the spreadsheet program's standard palette, as its
// automation names them (1 black, 2 white, 3 red, 4 green, 5 blue, 6 yellow).
inline constexpr int kGreen = 4;
inline constexpr int kYellow = 6;

// A cell: empty (blank cell) or a value of the expression language.
using Cell = std::optional<expr::Value>;

struct Sheet {
    // Column names, in order: the first row of the sheet.
    std::vector<std::string> columns;
    // Header captions by column position; an empty or missing entry keeps the
    // column's name. captions[0] is cell A1.
    std::vector<std::string> captions;
    std::vector<std::vector<Cell>> rows;

    // Header style: fill colour (palette index as above, 0 none) and bold type
    // over the first `styledCells` cells of row 1 (0 means every column;
    // cells past the last column are written blank with the style).
    int headerFill = 0;
    bool headerBold = false;
    int styledCells = 0;
    // Every column widened to its longest text.
    bool fitWidths = false;
};

struct WriteResult {
    bool ok = false;
    std::string error;  // Spanish, when !ok
    explicit operator bool() const { return ok; }
};

// The rows of a table (deleted rows hidden) as a sheet. `names` gives the
// column names whole, in field order (the table holds at most ten
// characters of each); a missing or empty name keeps the field's own. The
// error is Spanish, and the sheet empty, when the table cannot be read.
struct TableSheet {
    Sheet sheet;
    std::string error;
    explicit operator bool() const { return error.empty(); }
};
TableSheet sheetFromTable(const std::filesystem::path& table,
                          const std::vector<std::string>& names = {});

// Writes `sheet` to `file`, replacing an earlier file only when the new one is
// complete (written beside it and renamed over it). The sheet takes the file's
// name without extension. Refused, with nothing written, when the sheet does
// not fit the format (more than 65,535 data rows or 256 columns; BIFF5 texts
// past 255 characters are cut).
WriteResult write(const std::filesystem::path& file, const Sheet& sheet,
                  Format format = Format::Biff8);

// The sheet name a file gets: its name without extension, without the
// characters a sheet name cannot hold, at most 31 characters.
std::string sheetNameFor(const std::filesystem::path& file);

// The desktop's spreadsheet program: the first of `candidates` found in the
// folders of `searchPath` (a PATH-style list; the environment's PATH when
// nullopt).
std::optional<std::filesystem::path> findSpreadsheetProgram(
    std::optional<std::string> searchPath = std::nullopt,
    const std::vector<std::string>& candidates = {"localc", "libreoffice", "soffice", "gnumeric",
                                                  "xdg-open"});

// Starts `program` (or the one findSpreadsheetProgram finds) on `file`, from
// the file's folder, with an argument vector and without waiting. started is
// false, with the reason, when there is no program or it could not start.
ProcessResult offerToSpreadsheet(ProcessRunner& runner, const std::filesystem::path& file,
                                 std::optional<std::filesystem::path> program = std::nullopt);

// The text of the reports' "Error" box when the spreadsheet program does not
// start: "Error Nº: " and the fault number, " Linea: " and the line (each
// right-aligned in ten characters), " Mensaje: " and the fault's text, then on
// a new line "No se tiene instalado EXCEL".
std::string spreadsheetErrorText(int number, int line, std::string_view message);

// Fault numbers of that box: no spreadsheet program found, or it would not
// start. The line is the step of the report that offers the file.
inline constexpr int kSinPrograma = 1;
inline constexpr int kNoInicia = 2;

// Offers `file` and, when no program starts, shows the box above (stop icon,
// title "Error"); the file stays either way. True when a program started.
bool offerOrSay(ProcessRunner& runner, Dialogs& dialogs, const std::filesystem::path& file,
                int line, std::optional<std::filesystem::path> program = std::nullopt);

}  // namespace core::xls
