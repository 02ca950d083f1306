#pragma once
// Fresh names for scratch tables of a process that keeps no fixed name for
// its result: "temp" + four digits + ".dbf", numbered in the order drawn from
// temp0000.dbf on. Every name drawn is recorded, in upper case, in the table
// `temporales` of the data folder (one column `temporal`), so that a later
// draw, on this workstation or another, never hands it out again while its
// table or its record stands.
#include <filesystem>
#include <string>
#include <string_view>

#include "storage/status.h"

namespace core {

inline constexpr std::string_view kTablaTemporales = "temporales";

// arctemp: draws the next name ("temp0007.dbf") and records it, under the
// lock of the data folder. The table itself is the caller's to create.
// Invalid when the four digits are used up.
storage::Result<std::string> arctemp(const std::filesystem::path& dataFolder);

// borrartemp: drops the table of a drawn name (given without extension,
// "temp0007") with its memo and index files, and removes its record. Only a
// name of the drawn form is accepted (Invalid otherwise), so no other table
// is ever dropped by it. A table already gone is no error.
storage::Status borrartemp(const std::filesystem::path& dataFolder, std::string_view name);

}  // namespace core
