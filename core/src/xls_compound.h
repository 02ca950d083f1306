#pragma once
// The compound-document container (512-byte sectors, version 3) that holds a
// workbook as its one stream. Private to the spreadsheet writer.
#include <string>
#include <string_view>

namespace core::xls {

// The container bytes holding `stream` under the name `streamName`
// ("Workbook" for BIFF8, "Book" for BIFF5). A stream shorter than the mini
// stream cut-off (4096 bytes) is padded with zeros to it, so that it lives in
// ordinary sectors; the workbook's records end before the padding.
std::string compoundDocument(std::string_view streamName, std::string stream);

}  // namespace core::xls
