#pragma once
// The accounting program that stands in the program root as FALMIR.EXE: its
// files in a data folder, the posting of the staged rows into the month files
// and the reversal of a voucher. Every operation either does all it was asked
// or reports why it did not; the caller turns the outcome into an exit status.
#include <filesystem>
#include <string>
#include <string_view>

#include "expr/value.h"
#include "storage/table.h"

namespace standin {

enum class Exit : int {
    Ok = 0,
    Usage = 1,       // unknown verb or malformed arguments
    Folder = 2,      // data folder, staging table or month file missing or unreadable
    Rejected = 3,    // staged rows refused (a voucher whose debits and credits differ)
    NotFound = 4,    // the voucher to reverse is not in the month
    WriteFailed = 5  // a month file could not be written; nothing was posted
};

struct Outcome {
    Exit exit = Exit::Ok;
    std::string message;  // why, for standard error; empty on success
    static Outcome ok() { return {}; }
};

// Which naming the month files of a data folder follow: "TRACON05.DBF" (the
// Windows build) or "QXTRACON.05" (the DOS build).
enum class Naming { Win, Dos };

// "TRACON" / "TRAPRE" / "TRABAN" month file names of month mm.
std::string monthFile(Naming naming, std::string_view kind, std::string_view mm);

// Creates every file of the program that is missing from the data folder:
// the charts QXMAE and QXMAEPRE (with a small starting chart), QXBANCO,
// QXDIR, QXINTPRE and the twelve months of TRACON, TRAPRE and TRABAN.
// Existing files are left as they are.
Outcome setUp(const std::filesystem::path& dataFolder, Naming naming);

// Posts every staged row of ICTRACON, ICTRAPRE and ICTRABAN into the month
// files of mm. Refuses the whole run, writing nothing, when the rows of any
// voucher (kind and number) of ICTRACON or of ICTRAPRE do not add up to zero.
// The staging tables are only read: the system empties them afterwards.
Outcome post(const std::filesystem::path& dataFolder, std::string_view mm);

// Marks deleted the rows of voucher kind+number dated `fecha` in the month
// files of mm.
Outcome reverse(const std::filesystem::path& dataFolder, std::string_view mm,
                std::string_view tipoComp, std::string_view comproba, const expr::Date& fecha);

// "01".."12".
bool isMonth(std::string_view mm);
// "dd/mm/yyyy".
bool parseDate(std::string_view text, expr::Date& out);

}  // namespace standin
