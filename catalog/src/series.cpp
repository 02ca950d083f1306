/*
 * Loads and saves the three series numbers that the table keeps in one row per working year.
 * Opening fills the members from the year's row, and leaving the screen checks the typed values,
 * then updates that row or adds it. Failures are shown in a dialog, and a rejected entry also
 * records which field to return to.
 */
#include "catalog/series.h"

#include "catalog/parameter_texts.h"
#include "core/files.h"
#include "core/text.h"
#include "storage/folder.h"

namespace catalog {

namespace {

std::string textOf(const expr::Value& v) {
    return v.isText() ? std::string(core::text::trim(v.text())) : std::string();
}

bool anoValido(std::string_view y) {
    if (y.size() != 4) return false;
    for (char c : y)
        if (c < '0' || c > '9') return false;
    return true;
}

// The first visible row of `year`, 0 when there is none.
storage::Result<uint32_t> filaDelAno(storage::Table& t, std::string_view year) {
    // A missing column is an error and not "no row"; otherwise the caller would go on to append a
    // row.
    const int f = t.fieldIndex("periodo");
    if (f < 0) return storage::Status::invalid(std::string(kIcconsec));
    auto c = t.scan();
    while (c.valid()) {
        if (textOf(c.get(f)) == year) return c.recno();
        STORAGE_TRY(c.next());
    }
    // The loop also ends when the scan fails, and a failure must not pass for a year without a
    // row.
    STORAGE_TRY(c.status());
    return 0u;
}

}  // namespace

// Takes "IC" in capitals and six digits: "IC000123" passes, "ic000123" and "IC123" do not.
bool numeroSerieValido(std::string_view n) {
    if (n.size() != 8 || n.substr(0, 2) != "IC") return false;
    for (char c : n.substr(2))
        if (c < '0' || c > '9') return false;
    return true;
}

// A year without a row is not an error: the numbers stay empty and m_tieneFila stays false. The
// members are reset first, so a failure leaves no values from an earlier year.
storage::Status Consecutivos::open() {
    m_numeros = {};
    m_tieneFila = false;
    m_rechazado.reset();
    const std::string year = m_ctx.session.workingYear();
    storage::Status st;
    auto folder = storage::DataFolder::open(m_ctx.session.dataFolder());
    if (!folder) {
        st = folder.status();
    } else if (auto t = (*folder)->openTable(kIcconsec); !t) {
        st = t.status();
    } else if (auto r = filaDelAno(**t, year); !r) {
        st = r.status();
    } else if (*r != 0) {
        auto rec = (*t)->read(*r);
        if (!rec) {
            st = rec.status();
        } else {
            auto get = [&](const char* f) {
                int i = (*t)->fieldIndex(f);
                return i < 0 ? std::string() : textOf((*rec)[static_cast<size_t>(i)]);
            };
            m_numeros = {get("numfc"), get("numnc"), get("numin")};
            m_tieneFila = true;
        }
    }
    // Each failing branch above only sets the status, so the message is shown once, here.
    if (!st) m_ctx.dialogs.stop(textos::errorTabla(kIcconsec, st));
    return st;
}

// One or two numbers may be blank, but not all three. The members take the new values only after
// the row is written. A storage failure returns false with m_rechazado empty, since no field is at
// fault.
bool Consecutivos::salir(Numeros v) {
    m_rechazado.reset();
    for (Campo c : {Factura, Nota, Ingreso}) v[c] = std::string(core::text::trim(v[c]));
    if (v.numfc.empty() && v.numnc.empty() && v.numin.empty()) {
        m_rechazado = Factura;
        m_ctx.dialogs.info(textos::kSinConsecutivos);
        return false;
    }
    for (Campo c : {Factura, Nota, Ingreso}) {
        if (!v[c].empty() && !numeroSerieValido(v[c])) {
            m_rechazado = c;
            m_ctx.dialogs.stop(textos::kNumeroSerie);
            return false;
        }
    }
    // The year becomes the row's key, so it is checked before anything is written.
    const std::string year = m_ctx.session.workingYear();
    if (!anoValido(year)) {
        m_rechazado = Factura;
        m_ctx.dialogs.stop(textos::kSinAnoTrabajo);
        return false;
    }

    auto fail = [&](const storage::Status& st) {
        m_ctx.dialogs.stop(textos::errorTabla(kIcconsec, st));
        return false;
    };
    auto folder = storage::DataFolder::open(m_ctx.session.dataFolder());
    if (!folder) return fail(folder.status());
    // Under the folder's lock, so that two workstations never both insert
    // the year's row, nor interleave with a numbering that reads it.
    auto lock = (*folder)->lock(5000);
    if (!lock) return fail(lock.status());
    auto t = (*folder)->openTable(kIcconsec);
    if (!t) return fail(t.status());
    // The search has to come after the lock; an earlier answer could be out of date by the time of
    // the append.
    auto r = filaDelAno(**t, year);
    if (!r) return fail(r.status());
    // Starting from the stored record keeps the columns that this screen does not handle.
    storage::Record rec = (*t)->blank();
    if (*r != 0) {
        auto old = (*t)->read(*r);
        if (!old) return fail(old.status());
        rec = *old;
    }
    auto put = [&](const char* f, const std::string& s) {
        int i = (*t)->fieldIndex(f);
        if (i >= 0) rec[static_cast<size_t>(i)] = s;
        return i >= 0;
    };
    // A missing column stops here, before the update or append, so no partial row is stored.
    if (!put("periodo", year) || !put("numfc", v.numfc) || !put("numnc", v.numnc) ||
        !put("numin", v.numin))
        return fail(storage::Status::invalid(std::string(kIcconsec)));
    if (*r != 0) {
        storage::Status st = (*t)->update(*r, rec);
        if (!st) return fail(st);
    } else if (auto a = (*t)->append(rec); !a) {
        return fail(a.status());
    }
    m_numeros = v;
    m_tieneFila = true;
    return true;
}

}  // namespace catalog
