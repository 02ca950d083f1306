/*
 * Turns a storage status into a Spanish sentence for the user. The status code picks the group,
 * and fragments of the engine's English message then pick the sentence, so a change in the
 * engine's wording silently falls back to the group's general text. Within a group the specific
 * fragments are tested before the general answer. tableError puts the caller's subject, such as a
 * table name, in front of the result.
 */
#include "core/engine_messages.h"

namespace core {

namespace {

// The match is case-sensitive: "Memo" would not satisfy a test for "memo".
bool has(const std::string& s, std::string_view part) {
    return s.find(part) != std::string::npos;
}

// The name the engine put after "already has a field named ", if any.
std::string presentField(const std::string& m) {
    // Must match the engine's wording exactly, final blank included, because the name is taken
    // from the character right after it. "already has a field named saldo." gives "saldo" once the
    // closing period is stripped.
    constexpr std::string_view kMark = "already has a field named ";
    size_t p = m.find(kMark);
    if (p == std::string::npos) return {};
    std::string name = m.substr(p + kMark.size());
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    return name;
}

}  // namespace

std::string spanishMessage(const storage::Status& st) {
    const std::string& m = st.message();
    switch (st.code()) {
        // Success has no text, so tableError on an Ok status yields just the subject and a colon.
        case storage::Code::Ok:
            return {};
        case storage::Code::Locked:
            return "La tabla está en uso por otra estación de trabajo; inténtelo de nuevo cuando "
                   "la deje libre.";
        case storage::Code::Corrupt:
            // The memo and index files have their own sentences; a message naming neither is taken
            // to concern the table file itself.
            if (has(m, "memo"))
                return "El archivo de textos largos (memo) de la tabla está dañado.";
            if (has(m, "index")) return "El archivo de índices de la tabla está dañado.";
            return "El archivo de la tabla está dañado.";
        case storage::Code::NotFound:
            if (has(m, "index tag")) return "Falta una etiqueta del índice de la tabla.";
            if (has(m, "memo"))
                return "No se encuentra el archivo de textos largos (memo) de la tabla.";
            return "No se encuentra el archivo de la tabla.";
        case storage::Code::IoError:
            if (has(m, "No space left") || has(m, "ENOSPC") || has(m, "Disk quota"))
                return "No queda espacio en el disco.";
            if (has(m, "Permission denied") || has(m, "Read-only file system"))
                return "No hay permiso para escribir en la carpeta de datos.";
            if (has(m, "No such file")) return "No se encuentra el archivo de la tabla.";
            return "No se pudo leer o escribir el archivo en el disco.";
        case storage::Code::Invalid:
            // Tested first so the sentence can carry the field's name. An empty name means the
            // mark was absent, or nothing followed it, and the later tests decide.
            if (std::string f = presentField(m); !f.empty())
                return "La tabla ya tiene un campo llamado " + f + ".";
            if (has(m, "already exists")) return "La tabla ya existe.";
            if (has(m, "exclusive use"))
                return "La operación necesita el uso exclusivo de la tabla.";
            if (has(m, "read-only")) return "La tabla está abierta solo para lectura.";
            return "La tabla no admite la operación pedida.";
    }
    // Reached only by a code that has no case above.
    return "Error de la base de datos.";
}

std::string tableError(std::string_view what, const storage::Status& st) {
    return std::string(what) + ": " + spanishMessage(st);
}

}  // namespace core
