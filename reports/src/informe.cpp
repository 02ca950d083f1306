/*
 * Shared steps of the reports: checking a range of years and accounts, taking a named lock in the
 * data folder, and turning a finished result into a table and a spreadsheet. A Resultado brings
 * fields, columns and rows; escribir passes it first to reemplazarTabla and then to the sheet
 * writer, so a table that fails stops the sheet too. Failures travel back as text or as a status,
 * except in aniosValidos, which shows its own message.
 */
#include "reports/informe.h"

#include <charconv>

#include "core/engine_messages.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace reports {

Rango Rango::inicial(const core::Session& session) {
    Rango r;
    // A working date in 2024 proposes 2022 to 2023. An empty date counts as year 0 instead of
    // being asked for its year.
    const int y = session.today().isEmpty() ? 0 : session.today().year();
    r.anioDesde = y - 2;
    r.anioHasta = y - 1;
    return r;
}

bool aniosValidos(const Rango& r, int anioTrabajo, core::Dialogs& dialogs) {
    if (r.anioDesde > r.anioHasta) {
        dialogs.stop(msg::kDesdeMayor);
        return false;
    }
    // The working year itself is refused: with 2024, the last year accepted is 2023.
    if (r.anioHasta >= anioTrabajo) {
        dialogs.stop(std::string(msg::kHastaNoMayor) + std::to_string(anioTrabajo));
        return false;
    }
    return true;
}

// Both ends are inclusive and an empty bound leaves its side open. The comparison is of text, not
// of numbers, so "10" comes before "9".
bool cuentaEnRango(std::string_view cuenta, const Rango& r) {
    const std::string c = core::text::trimmed(cuenta);
    const std::string d = core::text::trimmed(r.cuentaDesde);
    const std::string h = core::text::trimmed(r.cuentaHasta);
    if (!d.empty() && c < d) return false;
    if (!h.empty() && c > h) return false;
    return true;
}

// Fills either the lock or the error. The lock travels inside the result, so the caller must keep
// that object for as long as it needs the hold.
Retencion retener(const fs::path& dataFolder, std::string_view nombre, std::string_view caption) {
    Retencion out;
    auto lock = core::ScreenLock::acquire(dataFolder, nombre);
    if (lock) {
        out.lock = std::move(lock.value());
    } else if (lock.status().code() == storage::Code::Locked) {
        out.error = "\"" + std::string(caption) + "\"" + std::string(msg::kEnUso);
    } else {
        out.error = core::spanishMessage(lock.status());
    }
    return out;
}

int anio(std::string_view texto) {
    const std::string t = core::text::trimmed(texto);
    int v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be a number: "2023x" gives 0, as do an empty text and one too large for
    // an int.
    if (ec != std::errc() || p != t.data() + t.size()) return 0;
    return v;
}

storage::Status reemplazarTabla(const fs::path& folder, std::string_view tabla,
                                const Resultado& r) {
    if (auto old = storage::findFile(folder, tabla)) STORAGE_TRY(storage::dropTable(*old));
    auto t = storage::Table::create(folder / (std::string(tabla) + ".DBF"), r.fields);
    if (!t) return t.status();
    storage::Table& table = *t.value();
    const storage::Record blank = table.blank();
    for (const auto& row : r.rows) {
        storage::Record rec = blank;
        for (size_t i = 0; i < r.fields.size() && i < row.size(); ++i) {
            // A cell without a value, or a row shorter than the field list, leaves the blank
            // record's value in place.
            if (!row[i]) continue;
            const expr::Value& v = *row[i];
            const storage::FieldDef& f = r.fields[i];
            if (v.isNumber() && (f.type == 'N' || f.type == 'F'))
                rec[i] = expr::Value(v.number().round(f.decimals));
            else if (v.isText() && f.type == 'C')
                rec[i] = expr::Value(
                    std::string(core::text::leftChars(v.text(), static_cast<size_t>(f.width))));
            else
                rec[i] = v;
        }
        auto appended = table.append(rec);
        if (!appended) return appended.status();
    }
    return {};
}

Escrito escribir(const fs::path& dataFolder, std::string_view tabla, const Resultado& r,
                 core::xls::Sheet estilo, std::string_view archivo) {
    Escrito out;
    if (!tabla.empty()) {
        storage::Status st = reemplazarTabla(dataFolder, tabla, r);
        if (!st) {
            out.error = core::tableError(tabla, st);
            return out;
        }
    }
    estilo.columns = r.columns;
    estilo.rows = r.rows;
    core::xls::WriteResult w = core::xls::write(dataFolder / archivo, estilo);
    if (!w) out.error = std::string(msg::kNoSeGenero) + std::string(archivo) + ": " + w.error;
    return out;
}

// The padding depends on the trimmed length: 3 or 5 characters get six spaces (9 or 11 in all),
// any other length gets four, so 4 becomes 8.
std::string nomconcep(std::string_view codigo) {
    std::string c = core::text::trimmed(codigo);
    const size_t n = c.size();
    c.append(n == 3 || n == 5 ? 6 : 4, ' ');
    return c;
}

}  // namespace reports
