#pragma once
// The storage engine speaks English to its callers; a clerk reads Spanish.
// Wherever an engine error reaches a message box, it goes through here and
// becomes one Spanish sentence by its kind: a table in use by another
// workstation, a damaged file, a missing file, a full disk, a field already
// present, and a plain sentence for anything else.
#include <string>
#include <string_view>

#include "storage/status.h"

namespace core {

// A whole Spanish sentence (capital letter, final stop) for a failed status;
// empty for an ok status.
std::string spanishMessage(const storage::Status& st);

// "<what>: <sentence>", the form of one line under "No se pudo procesar la
// tabla ".
std::string tableError(std::string_view what, const storage::Status& st);

// The error box of a failed operation: title "Error", then "Error Nº: <n>
// Mensaje: <text>". Every screen and process that shows it takes these.
namespace errmsg {
inline constexpr std::string_view kTituloError = "Error";
inline constexpr std::string_view kErrorNo = "Error Nº: ";
inline constexpr std::string_view kMensaje = " Mensaje: ";
}  // namespace errmsg

}  // namespace core
