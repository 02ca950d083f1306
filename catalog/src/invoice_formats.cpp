/*
 * Edits the texts of invoice formats and keeps the list of fields that can be inserted in them.
 * Opening rebuilds the field list in its table, reads the formats sorted by code and loads the
 * first. Two copies of the current text matter: m_texto follows the edits, which setTexto writes
 * to the row at once, while m_cargado holds the text as it was when the format was loaded. Saving
 * under a new code relies on that difference to undo the edits in the old format.
 */
#include "catalog/invoice_formats.h"

#include <algorithm>

#include "catalog/parameter_texts.h"
#include "core/lookups/targets.h"
#include "core/settings.h"
#include "core/text.h"
#include "storage/folder.h"

namespace catalog {

namespace {

std::string textOf(const expr::Value& v) {
    return v.isText() ? core::text::trimmedRight(v.text()) : std::string();
}

storage::Result<std::unique_ptr<storage::Table>> abrir(core::Context& ctx, std::string_view name) {
    auto folder = storage::DataFolder::open(ctx.session.dataFolder());
    if (!folder) return folder.status();
    return (*folder)->openTable(name);
}

int campo(const storage::Table& t, const char* name) {
    return t.fieldIndex(name);
}

}  // namespace

// Rebuilds the rows of the field table that are not marked fijo, one for each usable concept, and
// then reads the whole list into m_campos. The concepts are fully read before the transaction
// begins, so an error in them returns with the field table untouched.
storage::Status FormatosFactura::rehacerCampos() {
    m_campos.clear();
    auto t = abrir(m_ctx, kIccamfac);
    if (!t) return t.status();
    storage::Table& cam = **t;
    const int fC = campo(cam, "campo"), fD = campo(cam, "descripcio"), fF = campo(cam, "fijo");
    if (fC < 0 || fD < 0 || fF < 0) return storage::Status::invalid(std::string(kIccamfac));

    // Read the concepts first, so that a missing catalogue leaves the list
    // as it was.
    std::vector<Campo> conceptos;
    // NotFound is let through with conceptos empty. Another failure to open ends the method here.
    if (auto con = abrir(m_ctx, "ICCONCEP"); con) {
        const int fCod = campo(**con, "codcon"), fDes = campo(**con, "descripcio");
        if (fCod < 0) return storage::Status::invalid("ICCONCEP");
        auto c = (*con)->scan();
        storage::Status st;
        for (; c.valid(); st = c.next()) {
            const std::string code = core::text::trimmed(textOf(c.get(fCod)));
            // Concepts without a code, and the code OPERA, give no field. The others get an X in
            // front: a code "12" becomes the field "X12".
            if (code.empty() || code == "OPERA") continue;
            conceptos.push_back({"X" + code, fDes >= 0 ? textOf(c.get(fDes)) : std::string()});
        }
        STORAGE_TRY(st);
        STORAGE_TRY(c.status());
    } else if (con.status().code() != storage::Code::NotFound) {
        return con.status();
    }

    auto tx = storage::Transaction::begin(m_ctx.session.dataFolder());
    if (!tx) return tx.status();
    {
        // Record numbers are gathered first and the rows deleted after the scan has ended, so the
        // cursor does not walk over rows that are being changed. A fijo that is not a logical
        // value counts as not fixed.
        std::vector<uint32_t> drop;
        auto c = cam.scan();
        storage::Status st;
        for (; c.valid(); st = c.next()) {
            expr::Value fijo = c.get(fF);
            if (!(fijo.isLogical() && fijo.logical())) drop.push_back(c.recno());
        }
        STORAGE_TRY(st);
        STORAGE_TRY(c.status());
        for (uint32_t r : drop) STORAGE_TRY(cam.setDeleted(r, true));
    }
    for (const Campo& k : conceptos) {
        storage::Record r = cam.blank();
        r[static_cast<size_t>(fC)] = k.campo;
        r[static_cast<size_t>(fD)] = k.descripcio;
        r[static_cast<size_t>(fF)] = false;
        auto a = cam.append(r);
        if (!a) return a.status();
    }
    STORAGE_TRY(tx->commit());

    // Reading back from the table puts the fixed rows in m_campos together with the new ones.
    auto c = cam.scan();
    storage::Status st;
    for (; c.valid(); st = c.next()) m_campos.push_back({textOf(c.get(fC)), textOf(c.get(fD))});
    STORAGE_TRY(st);
    return c.status();
}

storage::Status FormatosFactura::leerFormatos() {
    m_formatos.clear();
    auto t = abrir(m_ctx, kIcfctra);
    if (!t) return t.status();
    const int fC = campo(**t, "codigo"), fD = campo(**t, "descripcio");
    // The position of laforma is checked here although the list does not hold the text, because
    // cargar, setTexto and salvarComo use it as an index without a check.
    if (fC < 0 || fD < 0 || campo(**t, "laforma") < 0)
        return storage::Status::invalid(std::string(kIcfctra));
    auto c = (*t)->scan();
    storage::Status st;
    for (; c.valid(); st = c.next())
        m_formatos.push_back({c.recno(), textOf(c.get(fC)), textOf(c.get(fD))});
    STORAGE_TRY(st);
    STORAGE_TRY(c.status());
    // Formats with equal codes keep their scan order, and salirCodigo takes the first of them.
    std::stable_sort(m_formatos.begin(), m_formatos.end(),
                     [](const Formato& a, const Formato& b) { return a.codigo < b.codigo; });
    return {};
}

storage::Status FormatosFactura::open() {
    m_ctx.session.set(core::settings::kF4de, std::string(core::lookups::f4de::kParafact));
    m_actual.reset();
    m_texto.clear();
    m_cargado.clear();
    storage::Status st = rehacerCampos();
    // Names the table whose step is running, so that the message below blames the right one.
    std::string_view table = kIccamfac;
    if (st) {
        table = kIcfctra;
        st = leerFormatos();
    }
    if (!st) {
        m_ctx.dialogs.stop(textos::errorTabla(table, st));
        return st;
    }
    // cargar has already shown its own message, so this return adds none. With no formats, nothing
    // is loaded and both texts stay empty.
    if (!m_formatos.empty() && !cargar(0)) return storage::Status::ioError(std::string(kIcfctra));
    m_cargado = m_texto;
    return {};
}

// The pointer goes into m_formatos, so it must not be used after the vector is changed. It is null
// when no format is current.
const FormatosFactura::Formato* FormatosFactura::formato() const {
    return m_actual ? &m_formatos[static_cast<size_t>(*m_actual)] : nullptr;
}

// Reads the text from the table and makes the row current. Both members change on success alone,
// so after a failure the earlier format stays current. m_cargado is left to the caller, which must
// copy m_texto into it after a successful load.
bool FormatosFactura::cargar(int fila) {
    if (fila < 0 || fila >= static_cast<int>(m_formatos.size())) return false;
    storage::Status st;
    auto t = abrir(m_ctx, kIcfctra);
    if (!t) {
        st = t.status();
    } else if (auto rec = (*t)->read(m_formatos[static_cast<size_t>(fila)].recno); !rec) {
        st = rec.status();
    } else {
        const expr::Value& v = (*rec)[static_cast<size_t>(campo(**t, "laforma"))];
        m_texto = v.isText() ? v.text() : std::string();
        m_actual = fila;
        return true;
    }
    m_ctx.dialogs.stop(textos::errorTabla(kIcfctra, st));
    return false;
}

// Removes each "Ÿ" from the box text, two bytes at a time, so "AŸB" becomes "AB". The result is
// also kept, as salirCodigo gives it back after an unknown code.
std::string FormatosFactura::entrarCodigo(std::string_view box) {
    std::string v(box);
    const std::string y = "\xC5\xB8";  // "Ÿ" in UTF-8
    for (size_t p; (p = v.find(y)) != std::string::npos;) v.erase(p, y.size());
    m_codigoAlEntrar = v;
    return v;
}

// The result is the text to put back in the box, or nullopt when the box can stay as it is. Typing
// the current code again returns early, so the text is not reloaded.
std::optional<std::string> FormatosFactura::salirCodigo(std::string_view typed) {
    const std::string code = core::text::upperTrimmed(typed);
    if (const Formato* f = formato(); f && f->codigo == code) return std::nullopt;
    for (size_t i = 0; i < m_formatos.size(); ++i) {
        if (m_formatos[i].codigo == code) {
            if (cargar(static_cast<int>(i))) m_cargado = m_texto;
            return std::nullopt;
        }
    }
    m_ctx.dialogs.stop(textos::kFormatoNoExiste);
    if (!m_formatos.empty() && cargar(0)) m_cargado = m_texto;
    return m_codigoAlEntrar;
}

void FormatosFactura::elegirFormato(int fila) {
    if (cargar(fila)) m_cargado = m_texto;
}

// Writes the text straight to the current row and updates m_texto once that has succeeded.
// m_cargado is left alone on purpose: salvarComo needs the text from before the edits.
bool FormatosFactura::setTexto(std::string texto) {
    const Formato* f = formato();
    if (!f) return false;
    storage::Status st;
    auto t = abrir(m_ctx, kIcfctra);
    if (!t) {
        st = t.status();
    } else if (auto rec = (*t)->read(f->recno); !rec) {
        st = rec.status();
    } else {
        (*rec)[static_cast<size_t>(campo(**t, "laforma"))] = texto;
        st = (*t)->update(f->recno, *rec);
    }
    if (!st) {
        m_ctx.dialogs.stop(textos::errorTabla(kIcfctra, st));
        return false;
    }
    m_texto = std::move(texto);
    return true;
}

void FormatosFactura::elegirCampo(std::optional<int> fila) {
    // A missing or out-of-range row keeps the field chosen before.
    if (fila && *fila >= 0 && *fila < static_cast<int>(m_campos.size()))
        m_campofact = m_campos[static_cast<size_t>(*fila)].campo;
}

// Puts the chosen field in brackets at the cursor and stores the result through setTexto. With
// "AB", cursor 1 and the field "XIVA", the text becomes "A[XIVA]B" and the cursor 1 + 6 = 7. When
// storing fails, nullopt tells the caller that nothing was inserted.
std::optional<FormatosFactura::Insercion> FormatosFactura::insertarCampo(std::string_view texto,
                                                                         size_t cursor) {
    Insercion out;
    out.texto = std::string(texto);
    // The cursor is a byte offset, and string::insert throws when it lies past the end.
    cursor = std::min(cursor, out.texto.size());
    const std::string pieza = "[" + core::text::trimmed(m_campofact) + "]";
    out.texto.insert(cursor, pieza);
    out.cursor = cursor + pieza.size();
    if (!setTexto(out.texto)) return std::nullopt;
    return out;
}

// The code is checked in its trimmed upper-case form, which is also the form stored. The three
// checks come before the table is opened, so a refused code changes nothing.
bool FormatosFactura::salvarComo(std::string_view codigo, std::string_view descripcio) {
    const std::string code = core::text::upperTrimmed(codigo);
    if (code.empty()) {
        m_ctx.dialogs.stop(textos::kCodigoFormatoVacio);
        return false;
    }
    if (core::text::charCount(code) > kLargoCodigo) {
        m_ctx.dialogs.stop(textos::kCodigoFormatoLargo);
        return false;
    }
    for (const Formato& f : m_formatos) {
        if (f.codigo == code) {
            m_ctx.dialogs.stop(std::string(textos::kCodigoFormatoRepetido) + code);
            return false;
        }
    }
    const std::string edited = m_texto;
    auto fail = [&](const storage::Status& st) {
        m_ctx.dialogs.stop(textos::errorTabla(kIcfctra, st));
        return false;
    };
    auto t = abrir(m_ctx, kIcfctra);
    if (!t) return fail(t.status());
    const size_t fC = static_cast<size_t>(campo(**t, "codigo"));
    const size_t fD = static_cast<size_t>(campo(**t, "descripcio"));
    const size_t fL = static_cast<size_t>(campo(**t, "laforma"));
    // The current format gets its loaded text back and the new one the
    // edited text, together.
    auto tx = storage::Transaction::begin(m_ctx.session.dataFolder());
    if (!tx) return fail(tx.status());
    // setTexto has already written the edits to this row. If "A" was loaded and edited to "AB",
    // the old format returns to "A" and the new one receives "AB". With no current format, just
    // the new row is added.
    if (const Formato* f = formato()) {
        auto rec = (*t)->read(f->recno);
        if (!rec) return fail(rec.status());
        (*rec)[fL] = m_cargado;
        if (auto st = (*t)->update(f->recno, *rec); !st) return fail(st);
    }
    storage::Record r = (*t)->blank();
    r[fC] = code;
    r[fD] = core::text::trimmedRight(descripcio);
    r[fL] = edited;
    auto a = (*t)->append(r);
    if (!a) return fail(a.status());
    if (auto st = tx->commit(); !st) return fail(st);

    // The list is changed after the commit, so a failure before it leaves m_formatos matching the
    // table.
    m_formatos.push_back({*a, code, core::text::trimmedRight(descripcio)});
    std::stable_sort(m_formatos.begin(), m_formatos.end(),
                     [](const Formato& x, const Formato& y) { return x.codigo < y.codigo; });
    // Sorting may have moved the new format, so its position is found again by record number.
    for (size_t i = 0; i < m_formatos.size(); ++i)
        if (m_formatos[i].recno == *a) m_actual = static_cast<int>(i);
    m_texto = edited;
    m_cargado = edited;
    return true;
}

bool FormatosFactura::eliminar() {
    const Formato* f = formato();
    if (!f) return false;
    if (!m_ctx.dialogs.ask(textos::kBorrarFormato, core::kTitulo, core::Icon::Question, true))
        return false;
    // The position is copied because m_actual is reset before it is used for the last time.
    const int at = *m_actual;
    auto t = abrir(m_ctx, kIcfctra);
    storage::Status st = t ? (*t)->setDeleted(f->recno, true) : t.status();
    if (!st) {
        m_ctx.dialogs.stop(textos::errorTabla(kIcfctra, st));
        return false;
    }
    // After this erase f no longer points to the deleted format and must not be used.
    m_formatos.erase(m_formatos.begin() + at);
    m_actual.reset();
    m_texto.clear();
    // The format before the deleted one is loaded: removing position 3 loads 2, and removing 0
    // loads the new 0. If the list is empty or loading fails, no format is current.
    if (!m_formatos.empty() && cargar(std::max(0, at - 1))) m_cargado = m_texto;
    return true;
}

}  // namespace catalog
