/*
 * Hands out and retires numbered names, tempNNNN, for scratch tables in a data folder. arctemp
 * picks the next number, adds the name to a register table and returns it, without creating the
 * scratch table itself. borrartemp drops the table file and marks its register rows as deleted.
 * Each holds the folder lock while it works on the register, so that concurrent callers do not get
 * the same number.
 */
#include "core/scratch_names.h"

#include <cctype>
#include <cstdio>
#include <optional>

#include "core/text.h"
#include "storage/table.h"

namespace core {

namespace fs = std::filesystem;

namespace {

constexpr int kAncho = 20;  // width of `temporal`

// The number of "tempNNNN" (any case, with or without ".dbf"); nullopt for
// any other name.
std::optional<int> numeroDe(std::string_view nombre) {
    std::string n = text::upper(text::trim(nombre));
    // Cuts ".DBF" off, so "Temp0042.dbf" and "TEMP0042" both give 42.
    if (n.size() == 12 && n.ends_with(".DBF")) n.resize(8);
    if (n.size() != 8 || !n.starts_with("TEMP")) return std::nullopt;
    int v = 0;
    for (size_t i = 4; i < 8; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(n[i]))) return std::nullopt;
        v = v * 10 + (n[i] - '0');
    }
    return v;
}

// Pads to four digits, so 7 gives "temp0007.dbf", a form numeroDe reads back.
std::string nombreDe(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "temp%04d.dbf", n);
    return buf;
}

// Creates the register on first use. arctemp calls it with the lock held, so two callers do not
// both create it.
storage::Result<std::unique_ptr<storage::Table>> abrirTemporales(const fs::path& carpeta) {
    if (auto p = storage::findFile(carpeta, kTablaTemporales)) return storage::Table::open(*p);
    return storage::Table::create(carpeta / (std::string(kTablaTemporales) + ".dbf"),
                                  {{"temporal", 'C', kAncho, 0}});
}

}  // namespace

storage::Result<std::string> arctemp(const fs::path& dataFolder) {
    // Taken before the register is read and kept until the new row is appended.
    auto cerrojo = storage::FolderLock::acquire(dataFolder, 5000);
    if (!cerrojo) return cerrojo.status();
    auto t = abrirTemporales(dataFolder);
    if (!t) return t.status();
    storage::Table& tab = **t;
    const int campo = tab.fieldIndex("temporal");
    if (campo < 0)
        return storage::Status::invalid("La tabla temporales no tiene el campo temporal");

    // After the highest number recorded or standing as a table file.
    int siguiente = 0;
    storage::Cursor c = tab.scan();
    while (c.valid()) {
        if (auto n = numeroDe(c.raw(campo))) siguiente = std::max(siguiente, *n + 1);
        (void)c.next();
    }
    STORAGE_TRY(c.status());
    // With an error code, a folder that cannot be opened yields no entries instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dataFolder, ec))
        if (auto n = numeroDe(e.path().filename().string()))
            siguiente = std::max(siguiente, *n + 1);
    // Numbers have four digits: once 9999 is seen the next would be 10000, and lower gaps are not
    // reused.
    if (siguiente > 9999)
        return storage::Status::invalid("No quedan nombres libres para tablas temporales");

    const std::string nombre = nombreDe(siguiente);
    storage::Record r = tab.blank();
    r[static_cast<size_t>(campo)] = expr::Value(text::upper(nombre));
    auto a = tab.append(r);
    if (!a) return a.status();
    return nombre;
}

storage::Status borrartemp(const fs::path& dataFolder, std::string_view name) {
    const auto n = numeroDe(name);
    // Only the bare eight characters are accepted here, though numeroDe also reads the form with
    // ".dbf".
    if (!n || text::trim(name).size() != 8)
        return storage::Status::invalid("No es el nombre de una tabla temporal: " +
                                        std::string(name));
    const std::string nombre = nombreDe(*n);
    // A table file that is already gone is no error; the register is still tidied.
    if (auto p = storage::findFile(dataFolder, nombre)) STORAGE_TRY(storage::dropTable(*p));

    auto cerrojo = storage::FolderLock::acquire(dataFolder, 5000);
    if (!cerrojo) return cerrojo.status();
    auto p = storage::findFile(dataFolder, kTablaTemporales);
    if (!p) return {};
    auto t = storage::Table::open(*p);
    if (!t) return t.status();
    storage::Table& tab = **t;
    const int campo = tab.fieldIndex("temporal");
    if (campo < 0) return {};
    const std::string registro = text::upper(nombre);
    storage::Cursor c = tab.scan();
    while (c.valid()) {
        // The scan goes on after a match, so repeated rows are marked too.
        if (text::upper(text::trim(c.raw(campo))) == registro)
            STORAGE_TRY(tab.setDeleted(c.recno(), true));
        (void)c.next();
    }
    return c.status();
}

}  // namespace core
