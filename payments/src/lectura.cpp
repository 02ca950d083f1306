/*
 * Opens a table by name and copies its rows into memory, where values are read by field name.
 * Reading a value does not fail: a field that is absent or of another type gives an empty text,
 * zero or an empty date. Failures while opening or scanning do come back as a status. abrir must
 * succeed before any other method of Tabla is used, since it supplies the open table they all work
 * on.
 */
#include "lectura.h"

#include <algorithm>

#include "core/text.h"
#include "storage/folder.h"

namespace payments::detail {

std::vector<std::string> lista(std::string_view texto) {
    std::vector<std::string> out;
    size_t i = 0;
    // After the last piece i becomes size + 1, which ends the loop. "a,,b" gives A and B, and an
    // empty text makes one pass that adds nothing.
    while (i <= texto.size()) {
        size_t j = texto.find(',', i);
        if (j == std::string_view::npos) j = texto.size();
        std::string c = core::text::upper(core::text::trimmed(texto.substr(i, j - i)));
        if (!c.empty()) out.push_back(std::move(c));
        i = j + 1;
    }
    return out;
}

// Just the code is put in upper case here, so the list must already be so, as lista leaves it. The
// code is not trimmed: " AB" does not match "AB".
bool enLista(const std::vector<std::string>& l, std::string_view codigo) {
    const std::string c = core::text::upper(codigo);
    return std::find(l.begin(), l.end(), c) != l.end();
}

storage::Result<Tabla> Tabla::abrir(const std::filesystem::path& carpeta, std::string_view nombre,
                                    bool conIndice) {
    auto ruta = storage::findFile(carpeta, nombre);
    // A missing table has its own status code, which lets callers treat some tables as optional.
    if (!ruta) return storage::Status::notFound("No existe la tabla " + std::string(nombre));
    auto t = storage::Table::open(*ruta);
    if (!t) return t.status();
    if (conIndice) {
        storage::Status st = (*t)->openIndex();
        // When the index was asked for, failing to open it fails the whole opening.
        if (!st.isOk()) return st;
    }
    Tabla out;
    out.m_t = std::move(t.value());
    return out;
}

std::string Tabla::texto(const storage::Record& r, std::string_view campo) const {
    const int i = m_t->fieldIndex(campo);
    // A missing field looks the same to the caller as a blank one.
    if (i < 0) return {};
    const expr::Value& v = r[static_cast<size_t>(i)];
    return v.isText() ? core::text::trimmed(v.text()) : std::string{};
}

expr::Decimal Tabla::numero(const storage::Record& r, std::string_view campo) const {
    const int i = m_t->fieldIndex(campo);
    if (i < 0) return {};
    const expr::Value& v = r[static_cast<size_t>(i)];
    // Text holding digits is not converted; it reads as zero.
    return v.isNumber() ? v.number() : expr::Decimal{};
}

expr::Date Tabla::fecha(const storage::Record& r, std::string_view campo) const {
    const int i = m_t->fieldIndex(campo);
    if (i < 0) return {};
    const expr::Value& v = r[static_cast<size_t>(i)];
    if (v.isDate()) return v.date();
    // The time of day is dropped, so such values compare as plain dates.
    if (v.isDateTime()) return v.dateTime().date();
    return {};
}

storage::Result<std::vector<storage::Record>> Tabla::filas() {
    std::vector<storage::Record> out;
    storage::Cursor c = m_t->scan();
    const size_t n = m_t->fields().size();
    while (c.valid()) {
        std::vector<expr::Value> vals;
        vals.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            auto v = c.value(static_cast<int>(i));
            // One unreadable value abandons the whole read, so callers do not work on part of a
            // table.
            if (!v) return v.status();
            vals.push_back(std::move(v.value()));
        }
        out.emplace_back(std::move(vals));
        STORAGE_TRY(c.next());
    }
    // The loop also ends when the cursor stops being valid through an error; this check tells that
    // apart from the end of the table.
    STORAGE_TRY(c.status());
    return out;
}

storage::Result<std::vector<storage::Record>> Tabla::filasDe(std::string_view campo,
                                                             std::string_view tag,
                                                             std::string_view clave) {
    const int i = m_t->fieldIndex(campo);
    if (i < 0) return storage::Status::invalid("La tabla no tiene el campo " + std::string(campo));
    const std::string buscada = core::text::trimmed(clave);
    std::vector<storage::Record> out;
    bool conTag = false;
    // A tag serves when both its name and its expression match, the expression being the bare
    // field. One built on upper(matricula), say, is passed over and the scan is used.
    for (const auto& t : m_t->tags())
        if (core::text::upper(t.name) == core::text::upper(tag) &&
            core::text::upper(core::text::trimmed(t.expression)) == core::text::upper(campo))
            conTag = true;
    // An empty key goes to the scan, where it matches the rows whose field is blank.
    if (conTag && !buscada.empty()) {
        // Text keys are compared as stored: padded to the field's width.
        std::string k = buscada;
        const int ancho = m_t->fields()[static_cast<size_t>(i)].width;
        if (static_cast<int>(k.size()) < ancho)
            k.append(static_cast<size_t>(ancho) - k.size(), ' ');
        auto recnos = m_t->seek(tag, expr::Value(k));
        if (!recnos) return recnos.status();
        std::vector<uint32_t> orden = *recnos;
        std::sort(orden.begin(), orden.end());  // file order, as a scan gives
        for (uint32_t rn : orden) {
            auto r = m_t->read(rn);
            if (!r) return r.status();
            // Deleted rows are skipped here, as the index can lead to them by record number.
            if (r->deleted) continue;
            const expr::Value& v = (*r)[static_cast<size_t>(i)];
            // The stored text decides, compared after trimming just as the scan does, so both
            // routes accept the same rows.
            if (!v.isText() || core::text::trimmed(v.text()) != buscada) continue;
            out.push_back(std::move(r.value()));
        }
        return out;
    }
    storage::Cursor c = m_t->scan();
    const size_t n = m_t->fields().size();
    while (c.valid()) {
        // The raw field is tested first, so values are decoded for matching rows alone.
        if (core::text::trimmed(c.raw(i)) == buscada) {
            std::vector<expr::Value> vals;
            vals.reserve(n);
            for (size_t j = 0; j < n; ++j) {
                auto v = c.value(static_cast<int>(j));
                if (!v) return v.status();
                vals.push_back(std::move(v.value()));
            }
            out.emplace_back(std::move(vals));
        }
        STORAGE_TRY(c.next());
    }
    STORAGE_TRY(c.status());
    return out;
}

}  // namespace payments::detail
