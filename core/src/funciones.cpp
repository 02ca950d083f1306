/*
 * Helper functions for zero-filled numbers, the check digit of a NIT, the next document number,
 * closing tables and running a print format. The overloads for other argument types convert their
 * input and pass it to one worker: nitCheckDigit for the digit, the Decimal version for STRZERO,
 * the alias version for DBCIERRA. FORMATO_PY builds its argument list with splitArguments and
 * hands it to the context's runner.
 */
#include "core/funciones.h"

#include "core/dispatch.h"
#include "core/files.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/text.h"

namespace core {

namespace {

std::string lastChars(const std::string& s, size_t x) {
    return s.size() <= x ? s : s.substr(s.size() - x);
}

// A number written without decimals and blanks, as the family's STR() does.
std::string wholeText(const expr::Decimal& n) {
    return n.round(0).toString(0);
}

}  // namespace

// Takes the last x characters of the number behind twenty zeros: 45 with x = 6 gives "000045",
// while 1234 with x = 3 loses its first digit and gives "234". Decimals are rounded away first.
std::string STRZERO(const expr::Decimal& n, int x) {
    if (x <= 0) return {};
    std::string s = std::string(20, '0') + wholeText(n);
    std::string out = lastChars(s, static_cast<size_t>(x));
    while (out.size() < static_cast<size_t>(x)) out.insert(out.begin(), '0');
    return out;
}

std::string STRZERO(long long n, int x) {
    return STRZERO(expr::Decimal::fromInt(n), x);
}

int nitCheckDigit(std::string_view text) {
    static constexpr int kWeights[15] = {71, 67, 59, 53, 47, 43, 41, 37, 29, 23, 19, 17, 13, 7, 3};
    std::string s(text);
    if (s.size() > 15) s = s.substr(s.size() - 15);
    // Right-aligns the text so that its last character meets weight 3. For "123" the sum is 1*13 +
    // 2*7 + 3*3 = 36; 36 % 11 is 3, and the result is 11 - 3 = 8.
    s.insert(s.begin(), 15 - s.size(), ' ');
    int sum = 0;
    for (size_t i = 0; i < 15; ++i) {
        char c = s[i];
        // A character that is not a digit adds nothing but still takes up a position, so it shifts
        // the weights of the digits before it.
        int d = (c >= '0' && c <= '9') ? c - '0' : 0;
        sum += d * kWeights[i];
    }
    int r = sum % 11;
    return (r == 0 || r == 1) ? r : 11 - r;
}

int Nit_DV(long long nit) {
    return nitCheckDigit(std::to_string(nit));
}

std::string Nit_DV(std::string_view nit) {
    // Trimmed because a trailing blank would move every digit one weight to the left.
    return std::to_string(nitCheckDigit(text::trim(nit)));
}

// The result keeps the kind of the argument: text gives text, a number gives a number. Other kinds
// give a warning and no value.
std::optional<expr::Value> Nit_DV(const expr::Value& nit, Dialogs& dialogs) {
    if (nit.isText()) return expr::Value(Nit_DV(std::string_view(nit.text())));
    if (nit.isNumber()) return expr::Value(nitCheckDigit(wholeText(nit.number())));
    dialogs.warn(msg::kNitInvalido);
    return std::nullopt;
}

// Increases the digits at the end and keeps the prefix and the full width: "FV0099" becomes
// "FV0100". When the result outgrows the width, the count restarts at 1 behind the same prefix, so
// "FV9999" becomes "FV0001". A blank number gives eight zeros whatever its width.
std::string SIG_DOC(std::string_view numDoc, long long incr) {
    if (text::trim(numDoc).empty()) return "00000000";
    const size_t W = numDoc.size();
    std::string t(text::trim(numDoc));
    const size_t w = t.size();
    size_t cut = 0;  // prefix length: up to the last character that is not a digit
    for (size_t i = t.size(); i > 0; --i) {
        char c = t[i - 1];
        if (c < '0' || c > '9') {
            cut = i;
            break;
        }
    }
    std::string prefix = t.substr(0, cut);
    // The prefix fills the whole width, leaving no room for a digit, so the text comes back
    // unchanged. "ABC" with two blanks after it does have room and becomes "ABC1" and one blank.
    if (prefix.size() == W) return std::string(numDoc);
    std::string digits = t.substr(cut);
    expr::Decimal value =
        digits.empty() ? expr::Decimal{} : expr::Decimal::parse(digits).value_or(expr::Decimal{});
    if (incr == 0) incr = 1;
    auto next = expr::Decimal::add(value, expr::Decimal::fromInt(incr));
    std::string nextText = next ? wholeText(*next) : std::string("1");
    std::string out = prefix;
    // Pads to the trimmed length w, which keeps leading zeros; W, with the blanks counted, is only
    // the limit for growth.
    if (w > prefix.size() + nextText.size())
        out += std::string(w - prefix.size() - nextText.size(), '0');
    out += nextText;
    if (out.size() > W) {
        out = prefix;
        if (w > prefix.size() + 1) out += std::string(w - prefix.size() - 1, '0');
        out += "1";
    }
    if (out.size() < W) out += std::string(W - out.size(), ' ');
    return out;
}

bool DBCIERRA(Workspace& ws, std::string_view alias) {
    // Copied because current() returns a reference to the workspace's own string, which closing
    // may change. The earlier table is selected again only if it is still open, that is, if it was
    // not the one closed.
    std::string before = ws.current();
    ws.close(alias);
    if (!before.empty() && ws.isOpen(before)) ws.select(before);
    return true;
}

bool DBCIERRA(Workspace& ws, int slot) {
    std::string alias = ws.aliasAt(slot);
    if (alias.empty()) return true;
    return DBCIERRA(ws, alias);
}

std::vector<std::string> splitArguments(std::string_view text) {
    std::vector<std::string> words;
    std::string cur;
    bool inWord = false, quoted = false;
    for (char c : text) {
        // Quotes switch blank-splitting off and on and are not kept: "a b" in quotes is one word.
        // Setting inWord here lets an empty pair of quotes yield an empty argument. An unclosed
        // quote runs to the end of the text.
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(cur);
            cur.clear();
            inWord = false;
            continue;
        }
        cur += c;
        inWord = true;
    }
    if (inWord) words.push_back(cur);
    return words;
}

int FORMATO_PY(Context& ctx, std::string_view nomPy, std::string_view argumentos, bool elDebug) {
    const std::filesystem::path root = ctx.session.programRoot();
    std::string rootText = settings::dorumcamino(ctx.session);
    // The order is fixed: format name, the word "ejecutar", root, caminoNombre's result, then the
    // caller's own words.
    std::vector<std::string> args{std::string(nomPy), "ejecutar", rootText,
                                  settings::caminoNombre(ctx.session)};
    for (auto& w : splitArguments(argumentos)) args.push_back(std::move(w));
    ALTD();
    std::string_view runner = kFormatRunner;
    if (elDebug) {
        std::string all;
        for (const auto& a : args) {
            if (!all.empty()) all += ' ';
            all += a;
        }
        ctx.dialogs.message(Icon::None, all);
        runner = kFormatRunnerDebug;
    }
    // If no file matches in any letter case, the plain path is still passed on, so the runner is
    // called either way.
    auto program = findInFolder(root, runner).value_or(root / std::string(runner));
    ctx.runner.run(program, args, root, false);
    return 0;
}

}  // namespace core
