/*
 * Opens tables by name and turns their rows into in-memory records whose fields are read by
 * position with a blank as fallback. Callers look up a position once and pass it to the typed
 * readers, so a missing column shows up as blank values and not as an error.
 */
#include "tablas.h"

namespace billing::detail {

storage::Result<std::unique_ptr<storage::Table>> abrirTabla(const std::filesystem::path& folder,
                                                            std::string_view name,
                                                            storage::OpenMode mode,
                                                            bool conIndice) {
    auto path = storage::findFile(folder, name);
    if (!path) return storage::Status::notFound("No existe la tabla " + std::string(name));
    storage::OpenOptions opts;
    opts.mode = mode;
    auto t = storage::Table::open(*path, opts);
    // If the index cannot be opened, the call fails as a whole and the caller gets no table,
    // rather than one whose index would go stale.
    if (t && conIndice) {
        storage::Status st = (*t)->openIndex();
        if (!st.isOk()) return st;
    }
    return t;
}

bool existeTabla(const std::filesystem::path& folder, std::string_view name) {
    return storage::findFile(folder, name).has_value();
}

// The range test comes first, so -1 from a failed name lookup never reaches the record.
std::string texto(const storage::Record& r, int i) {
    if (i < 0 || static_cast<size_t>(i) >= r.size() || !r[i].isText()) return {};
    return core::text::trimmedRight(r[i].text());
}

expr::Decimal numero(const storage::Record& r, int i) {
    if (i < 0 || static_cast<size_t>(i) >= r.size() || !r[i].isNumber()) return {};
    return r[i].number();
}

// A date-time value also counts as a date; its time part is dropped.
expr::Date fecha(const storage::Record& r, int i) {
    if (i < 0 || static_cast<size_t>(i) >= r.size()) return {};
    if (r[i].isDate()) return r[i].date();
    if (r[i].isDateTime()) return r[i].dateTime().date();
    return {};
}

bool logico(const storage::Record& r, int i) {
    if (i < 0 || static_cast<size_t>(i) >= r.size() || !r[i].isLogical()) return false;
    return r[i].logical();
}

storage::Result<std::vector<FilaNumerada>> leerFilasNumeradas(storage::Table& t) {
    std::vector<FilaNumerada> out;
    const size_t n = t.fields().size();
    storage::Cursor c = t.scan();
    while (c.valid()) {
        std::vector<expr::Value> values;
        values.reserve(n);
        for (size_t i = 0; i < n; ++i) values.push_back(c.get(static_cast<int>(i)));
        out.push_back({c.recno(), storage::Record(std::move(values))});
        (void)c.next();
    }
    // The loop ends both at the last row and on a read error. Without this test a broken read
    // would pass for a shorter table.
    if (!c.status().isOk()) return c.status();
    return out;
}

storage::Result<std::vector<storage::Record>> leerFilas(storage::Table& t) {
    auto filas = leerFilasNumeradas(t);
    if (!filas) return filas.status();
    std::vector<storage::Record> out;
    out.reserve(filas->size());
    for (auto& f : *filas) out.push_back(std::move(f.registro));
    return out;
}

void poner(storage::Record& r, const storage::Table& t, std::string_view campo, expr::Value v) {
    int i = t.fieldIndex(campo);
    if (i < 0 || static_cast<size_t>(i) >= r.size()) return;
    r[i] = std::move(v);
}

}  // namespace billing::detail
