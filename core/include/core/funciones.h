#pragma once
// The shared routines every subsystem may call: zero-filled numbers, the
// check digit of a NIT, the next number of a document series, closing a table
// of the main workspace by alias, and running a named format in the outside
// format runner. They keep no state of their own.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "expr/decimal.h"
#include "expr/value.h"

namespace core {

// n written without decimals and blanks, twenty zeros in front, the last x
// characters kept: STRZERO(7, 2) "07", STRZERO(2015, 2) "15".
std::string STRZERO(const expr::Decimal& n, int x);
std::string STRZERO(long long n, int x);

// Check digit of a Colombian NIT by the published weights. A text is
// trimmed, a number written without decimals; non-digits count as 0.
int nitCheckDigit(std::string_view digits);
int Nit_DV(long long nit);
std::string Nit_DV(std::string_view nit);
// The routine as stored expressions and screens see it: a number gives a
// number, a text a one-character text; any other kind of value shows
// "El valor de entrada NIT no se ha podido procesar." and gives no digit.
std::optional<expr::Value> Nit_DV(const expr::Value& nit, Dialogs& dialogs);

// The next number of a document series of prefix and digits ("IC000041" ->
// "IC000042"), of the same width; wraps to prefix + zeros + "1" when the
// next number no longer fits. incr 0 means 1.
std::string SIG_DOC(std::string_view numDoc, long long incr = 1);

// Closes the table of the main workspace with that alias (or in that slot)
// and makes the table that was current before current again. Always true.
bool DBCIERRA(Workspace& ws, std::string_view alias);
bool DBCIERRA(Workspace& ws, int slot);

// The caller's argument text as words: split at blanks, a double-quoted
// part is one word (without its quotes) even when it holds blanks.
std::vector<std::string> splitArguments(std::string_view text);

// The runner's file names in the program root.
inline constexpr std::string_view kFormatRunner = "pelnaco.exe";
inline constexpr std::string_view kFormatRunnerDebug = "pelnaco_debug.exe";

// Starts the format runner of the program root, without waiting, from the
// program root, with the argument vector: format name, "ejecutar", program
// root (trailing separator), data-folder name (g__camino), then the words of
// `argumentos`. With elDebug it first shows the whole argument list and
// starts the debug build. Never through a shell. Returns 0; the runner's
// outcome is not learnt.
int FORMATO_PY(Context& ctx, std::string_view nomPy, std::string_view argumentos,
               bool elDebug = false);

}  // namespace core
