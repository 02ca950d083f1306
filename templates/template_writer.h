#pragma once
// Writes the table templates of the program root from their layouts: the
// template table file (<TABLE>.ORG, or the output the layout names) with its
// rows, its memo file under the name the layout gives, and its index file
// with the layout's tags.
#include <filesystem>
#include <string>
#include <vector>

#include "layout_file.h"
#include "storage/status.h"

namespace templates {

// Writes one layout's files into `folder`, replacing earlier copies of them
// (matched without regard to case, so no second file of another case stays).
// A layout without an output writes nothing. The written table is opened
// again and checked against the layout before this returns.
storage::Status writeTemplate(const TableLayout& layout, const std::filesystem::path& folder);

// Writes every layout of `layoutFolder` into `outFolder` (created when
// missing), then copies every file of `filesFolder` (when not empty) there
// unchanged. `written` receives the names of the files written, in order.
storage::Status writeTemplates(const std::filesystem::path& outFolder,
                               const std::filesystem::path& layoutFolder,
                               const std::filesystem::path& filesFolder,
                               std::vector<std::string>* written = nullptr);

}  // namespace templates
