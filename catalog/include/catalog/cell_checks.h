#pragma once
// The checks a cell of the parameter tables, the rule tables and the
// assessment sheet runs when it is left: concept lists, account and budget
// codes of the accounting program's charts, and stored expressions.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/dialogs.h"
#include "core/text.h"
#include "storage/status.h"

namespace catalog {

// The items of a comma-separated concept list, and whether a code is one of
// them whole ("ROR" is not in "RORAZ,AVYTA"). Readers of the rate and
// discount tables take a row for a concept only when this holds.
using core::text::listIncludes;
using core::text::listItems;

// The concept codes of ICCONCEP but OPERA, trimmed, in stored order.
storage::Result<std::vector<std::string>> catalogCodes(const std::filesystem::path& dataFolder);

struct ListCheck {
    bool accepted = true;
    std::string text;  // what the cell holds afterwards
};
// The concept-list check. An empty cell passes. Without concepts the cell
// becomes "IMPRE". Items are examined from the end: an empty item refuses
// the cell; an item that is not a whole code (or "IMPRE" where `impre`)
// refuses it and is taken out of the list, that item alone with the comma
// before it (an item standing alone stays).
ListCheck checkConceptList(std::string_view text, const std::vector<std::string>& codes, bool impre,
                           core::Dialogs& dialogs);

// How the account check speaks: the icon of the summary-account message and
// the icon and title of the unknown-code message.
struct AccountVoice {
    core::Icon mayorIcon = core::Icon::Stop;
    core::Icon noExisteIcon = core::Icon::Stop;
    std::string_view noExisteTitle = core::kTitulo;
};
// An empty code passes; a code ending in "." is a summary account and is
// refused; a code that is not, trimmed, the trimmed `codigo` of a row of
// `chart` (QXMAE or QXMAEPRE) is refused. A missing chart refuses the code.
storage::Result<bool> checkAccount(const std::filesystem::path& dataFolder, std::string_view chart,
                                   std::string_view code, const AccountVoice& voice,
                                   core::Dialogs& dialogs);

// A stored expression as typed: an empty text passes; one that does not
// compile shows a stop message with the text and the position and refuses.
bool checkExpression(std::string_view text, core::Dialogs& dialogs);
// A rule's base: empty, an expression, or "=" followed by an expression.
bool checkBase(std::string_view text, core::Dialogs& dialogs);
// A sheet row's text: on a formula row (it holds "=") the expression after
// the first "=" must compile; a concept row's description is free text.
bool checkSheetText(std::string_view text, core::Dialogs& dialogs);

// True when `name` stands in `expression` as a whole name (not a part of a
// longer name): "RORAZ" in "RORAZ*0.15", not "ROR".
bool containsName(std::string_view expression, std::string_view name);

}  // namespace catalog
