#pragma once
// File helpers of the core: names are found without regard to case inside the
// data folder and the program root, and copies are written beside their
// destination and swapped in only when complete.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace core {

// The entry of `folder` whose file name equals `name` without regard to
// case (an exact match wins); nullopt when there is none.
std::optional<std::filesystem::path> findInFolder(const std::filesystem::path& folder,
                                                  std::string_view name);
// The table file of `table` (name without extension, ".DBF") in `folder`.
std::optional<std::filesystem::path> findTable(const std::filesystem::path& folder,
                                               std::string_view table);
// Where the table file of `table` is, or would be created: the existing file
// when there is one, else folder / "<TABLE>.DBF".
std::filesystem::path tablePath(const std::filesystem::path& folder, std::string_view table);

// Copies a file, replacing `to`; the copy is written to a temporary name in
// the destination folder and renamed over `to` when complete.
bool copyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::string* error = nullptr);

}  // namespace core
