/*
 * Keeps a list of concept codes as comma-separated text under one key of a settings file in the
 * data folder, and converts it to and from a vector. open() returns the stored list as text,
 * agregar() extends such text in memory, and aceptar() splits, checks and writes it, so an added
 * code reaches the file when the text is accepted. seCobraUnaVez() tests a code against a list the
 * caller already holds.
 */
#include "catalog/once_only.h"

#include "catalog/parameter_texts.h"
#include "catalog/settings_file.h"
#include "core/files.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace catalog {

namespace {

// Accepts one to five characters from A-Z and 0-9. Lower case fails here, which is why aceptar()
// passes items already upper-cased by conceptosDeTexto().
bool codigoConcepto(std::string_view c) {
    if (c.empty() || c.size() > 5) return false;
    for (char ch : c)
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) return false;
    return true;
}

}  // namespace

std::vector<std::string> conceptosDeTexto(std::string_view texto) {
    std::vector<std::string> out;
    std::string item;
    auto flush = [&] {
        // Empty items are dropped, so repeated or trailing separators do no harm: "a1,, b2;" gives
        // A1 and B2.
        if (!item.empty()) out.push_back(core::text::upper(item));
        item.clear();
    };
    for (char c : texto) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t')
            flush();
        else
            item += c;
    }
    flush();
    return out;
}

std::string textoDeConceptos(const std::vector<std::string>& conceptos) {
    std::string out;
    for (const auto& c : conceptos) {
        if (!out.empty()) out += ',';
        out += c;
    }
    return out;
}

std::optional<std::vector<std::string>> leerConceptosUnaVez(const fs::path& dataFolder) {
    auto file = SettingsFile::read(dataFolder, kAuxiconcepto);
    if (!file) return std::nullopt;
    // A file without the key yields an empty list, while a failed read yields nullopt.
    return conceptosDeTexto(file->get(kAuxconcep).value_or(std::string()));
}

storage::Status escribirConceptosUnaVez(const fs::path& dataFolder,
                                        const std::vector<std::string>& conceptos) {
    SettingsFile file;
    file.set(kAuxconcep, textoDeConceptos(conceptos));
    return file.write(dataFolder, kAuxiconcepto);
}

bool seCobraUnaVez(const std::vector<std::string>& conceptos, std::string_view codigo) {
    // The code is trimmed but not upper-cased, and the comparison is case-sensitive.
    const std::string_view c = core::text::trim(codigo);
    if (c.empty()) return false;
    for (const auto& item : conceptos)
        if (item == c) return true;
    return false;
}

std::string ConceptosUnaVez::open() const {
    auto list = leerConceptosUnaVez(m_ctx.session.dataFolder());
    return list ? textoDeConceptos(*list) : std::string();
}

std::string ConceptosUnaVez::agregar(std::string_view texto, std::string_view codigo) {
    std::string out(core::text::trimRight(texto));
    const std::string_view code = core::text::trim(codigo);
    if (code.empty()) return out;
    // "A1" plus "B2" gives "A1,B2"; a text already ending in a separator gets no second one.
    if (!out.empty() && out.back() != ',' && out.back() != ';') out += ',';
    out += code;
    return out;
}

bool ConceptosUnaVez::aceptar(std::string_view texto) {
    const std::vector<std::string> list = conceptosDeTexto(texto);
    // The whole list is checked before the write, so one bad code leaves the stored file as it
    // was.
    for (const auto& item : list) {
        if (!codigoConcepto(item)) {
            m_ctx.dialogs.stop(std::string(textos::kConceptoMalFormado) + item);
            return false;
        }
    }
    storage::Status st = escribirConceptosUnaVez(m_ctx.session.dataFolder(), list);
    if (!st) {
        m_ctx.dialogs.stop(textos::errorArchivo(kAuxiconcepto));
        return false;
    }
    return true;
}

}  // namespace catalog
