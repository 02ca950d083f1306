/*
 * Judges what is typed in the cells of the concept screens: lists of concept codes, account codes
 * and expressions. The checks show their refusal through the dialogs they are given and tell the
 * caller whether the text is accepted. Faults of storage are returned as a status instead, without
 * a message, and reporting them is left to the caller. The expression checks differ only in where
 * they take the expression to begin and share one compile step.
 */
#include "catalog/cell_checks.h"
#include "core/text.h"

#include "catalog/concept_messages.h"
#include "catalog/rule_tables.h"
#include "core/lookups/table_access.h"
#include "core/lookups/text_match.h"
#include "core/text.h"
#include "expr/expr.h"

namespace catalog {

using core::lookups::textOf;
using core::text::trimmed;

// Blank codes and kOpera are left out. A table without the column codcon gives an empty list, not
// an error.
storage::Result<std::vector<std::string>> catalogCodes(const std::filesystem::path& dataFolder) {
    auto t = core::lookups::openShared(dataFolder, kIcconcep);
    if (!t) return t.status();
    const int f = (*t)->fieldIndex("codcon");
    std::vector<std::string> out;
    for (auto c = (*t)->scan(); c.valid();) {
        std::string code = f >= 0 ? trimmed(textOf(c.get(f))) : std::string();
        if (!code.empty() && code != kOpera) out.push_back(code);
        STORAGE_TRY(c.next());
    }
    return out;
}

// Items are taken from the end backwards. With codes A and C, "A,B,C" first accepts C and leaves
// "A,B"; B is unknown, so the text returned is "A" plus ",C". When the refused item is the first
// one, no comma stands before it and the whole text is returned.
ListCheck checkConceptList(std::string_view text, const std::vector<std::string>& codes, bool impre,
                           core::Dialogs& dialogs) {
    ListCheck r{true, std::string(text)};
    if (trimmed(text).empty()) return r;
    // With no codes to choose from, anything typed is replaced by IMPRE and counts as accepted,
    // whatever `impre` says.
    if (codes.empty()) {
        dialogs.stop(cmsg::kSoloImpre);
        r.text = "IMPRE";
        return r;
    }
    const std::string full = trimmed(text);
    // `rest` is always a prefix of `full`: accepted items are cut off its end.
    std::string rest = full;
    while (!rest.empty()) {
        const size_t comma = rest.rfind(',');
        const size_t from = comma == std::string::npos ? 0 : comma + 1;
        const std::string item = trimmed(rest.substr(from));
        // Catches a comma at either end as well as two in a row: "A," leaves nothing after its
        // comma.
        if (item.empty()) {
            dialogs.stop(cmsg::kMasDeUnaComa);
            r.accepted = false;
            r.text = full;
            return r;
        }
        bool known = impre && item == "IMPRE";
        for (const auto& c : codes) known = known || c == item;
        if (!known) {
            dialogs.stop(std::string(cmsg::kConceptoPrefijo) + item +
                         std::string(cmsg::kNoExisteSufijo));
            r.accepted = false;
            // Only this item goes, with its comma; the rest stays as typed.
            r.text = comma == std::string::npos ? full
                                                : full.substr(0, comma) + full.substr(rest.size());
            return r;
        }
        rest = comma == std::string::npos ? std::string() : rest.substr(0, comma);
    }
    r.text = full;
    return r;
}

// An empty code is accepted. A code ending in a dot is refused before the table is opened, so that
// answer does not depend on the chart being readable.
storage::Result<bool> checkAccount(const std::filesystem::path& dataFolder, std::string_view chart,
                                   std::string_view code, const AccountVoice& voice,
                                   core::Dialogs& dialogs) {
    const std::string c = trimmed(code);
    if (c.empty()) return true;
    if (c.back() == '.') {
        dialogs.message(voice.mayorIcon, cmsg::kCuentaMayor);
        return false;
    }
    bool found = false;
    auto t = core::lookups::openShared(dataFolder, chart);
    if (t) {
        const int f = (*t)->fieldIndex("codigo");
        for (auto cur = (*t)->scan(); f >= 0 && cur.valid() && !found;) {
            found = trimmed(textOf(cur.get(f))) == c;
            STORAGE_TRY(cur.next());
        }
    } else if (t.status().code() != storage::Code::NotFound) {
        return t.status();
    }
    if (!found) {
        dialogs.message(voice.noExisteIcon, cmsg::kCodigoNoExiste, voice.noExisteTitle);
        return false;
    }
    return true;
}

namespace {

// Compiles `expression`, which stands at `offset` in the text the user
// typed; a refusal names that whole text and the position in it.
bool compiles(std::string_view typed, std::string_view expression, size_t offset,
              core::Dialogs& dialogs) {
    if (trimmed(expression).empty()) return true;
    auto p = expr::Program::compile(expression);
    if (p) return true;
    // The position shown counts from 1 in the typed text. For "=A+*" the expression starts at
    // offset 1; an error at position 2 inside it is shown as 4, the place of the asterisk.
    dialogs.stop(std::string(cmsg::kExpresionInvalida) + trimmed(typed) + "\n" +
                 std::string(cmsg::kPosicion) + std::to_string(offset + p.error().position + 1) +
                 ": " + p.error().message);
    return false;
}

}  // namespace

bool checkExpression(std::string_view text, core::Dialogs& dialogs) {
    return compiles(text, text, 0, dialogs);
}

bool checkBase(std::string_view text, core::Dialogs& dialogs) {
    // The sign "=" is skipped only when it is the first character after the blanks; further on it
    // belongs to the expression.
    const size_t first = text.find_first_not_of(' ');
    if (first != std::string_view::npos && text[first] == '=')
        return compiles(text, text.substr(first + 1), first + 1, dialogs);
    return compiles(text, text, 0, dialogs);
}

bool checkSheetText(std::string_view text, core::Dialogs& dialogs) {
    // Here the first "=" may stand anywhere: in "Total =A" only "A" is compiled, and a text
    // without the sign is plain text and accepted.
    const size_t p = text.find('=');
    if (p == std::string_view::npos) return true;
    return compiles(text, text.substr(p + 1), p + 1, dialogs);
}

bool containsName(std::string_view expression, std::string_view name) {
    const std::string n = core::text::upper(trimmed(name));
    const std::string e = core::text::upper(expression);
    if (n.empty()) return false;
    // Bytes from 0x80 up count as part of a name, so a UTF-8 accented letter next to a match does
    // not look like its end.
    auto isNameChar = [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
               static_cast<unsigned char>(ch) >= 0x80;
    };
    // The search goes on after a match inside a longer name: for BASE, "BASE2+BASE" fails at the
    // first place and succeeds at the second, while "XBASE" alone does not count.
    for (size_t p = e.find(n); p != std::string::npos; p = e.find(n, p + 1)) {
        const bool before = p > 0 && isNameChar(e[p - 1]);
        const bool after = p + n.size() < e.size() && isNameChar(e[p + n.size()]);
        if (!before && !after) return true;
    }
    return false;
}

}  // namespace catalog
