#pragma once
// The concepts a payment-time valuation charges only once: the settings file
// AUXICONCEPTO of the data folder, whose one value AUXCONCEP holds a list of
// concept codes separated by commas ("FORMU,RECIB"). A concept is listed
// when its code equals an item of the list; a code is never found inside
// another item, so "RORA" is not listed by "RORA2" nor "FORM" by "FORMU".
//
// Beside it, the once-only concepts window "Conceptos" (frmconceptos) that
// edits the list.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "storage/status.h"

namespace catalog {

inline constexpr std::string_view kAuxiconcepto = "AUXICONCEPTO";
inline constexpr std::string_view kAuxconcep = "AUXCONCEP";

// The items of a list text: split at commas, semicolons and blanks, empty
// items dropped, in upper case.
std::vector<std::string> conceptosDeTexto(std::string_view texto);
// The list as the box and the file show it: the items joined by ",".
std::string textoDeConceptos(const std::vector<std::string>& conceptos);

// The list of the folder's AUXICONCEPTO; nullopt when the file does not
// exist (no concept is charged once then, as with an empty list).
std::optional<std::vector<std::string>> leerConceptosUnaVez(
    const std::filesystem::path& dataFolder);
// Replaces AUXICONCEPTO with the list as its only value.
storage::Status escribirConceptosUnaVez(const std::filesystem::path& dataFolder,
                                        const std::vector<std::string>& conceptos);
// True when `codigo` (trailing blanks ignored) equals an item of the list.
bool seCobraUnaVez(const std::vector<std::string>& conceptos, std::string_view codigo);

class ConceptosUnaVez {
public:
    static constexpr std::string_view kEtiqueta = "Conceptos a liquidar una sola vez";

    explicit ConceptosUnaVez(core::Context& ctx) : m_ctx(ctx) {}
    // The box's text: the stored list, empty when there is no file.
    std::string open() const;
    // A concept picked from the list (F4): appended to the box's text with
    // a comma between, so that each pick stays an item of its own.
    static std::string agregar(std::string_view texto, std::string_view codigo);
    // "Aceptar": every item must be a concept code (one to five letters A-Z
    // or digits); one that is not, such as two codes run together, is
    // refused with a message (false, the focus stays in the box). A code
    // that names no concept is stored as typed. true: saved, the windows
    // close.
    bool aceptar(std::string_view texto);

private:
    core::Context& m_ctx;
};

}  // namespace catalog
