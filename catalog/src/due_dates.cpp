/*
 * Keeps a list of due dates read from one table and writes a changed date back to its row. Opening
 * fills the list and starts the calendar on the session's working date. Selecting a row or storing
 * a date then moves the calendar, and a day picked there goes to the current row through setFecha.
 * The table is opened anew for reading and for each write.
 */
#include "catalog/due_dates.h"

#include "catalog/parameter_texts.h"
#include "storage/folder.h"

namespace catalog {

namespace {

storage::Result<std::unique_ptr<storage::Table>> abrir(core::Context& ctx) {
    auto folder = storage::DataFolder::open(ctx.session.dataFolder());
    if (!folder) return folder.status();
    return (*folder)->openTable(kIcfchven);
}

}  // namespace

storage::Status FechasVencimiento::open() {
    m_filas.clear();
    m_actual.reset();
    m_calendario = m_ctx.session.workingDate();
    storage::Status st;
    auto t = abrir(m_ctx);
    if (!t) {
        st = t.status();
    } else {
        const int fCuota = (*t)->fieldIndex("cuota");
        const int fVence = (*t)->fieldIndex("vence");
        if (fCuota < 0 || fVence < 0) {
            st = storage::Status::invalid(std::string(kIcfchven));
        } else {
            auto c = (*t)->scan();
            for (; c.valid(); st = c.next()) {
                expr::Value cuota = c.get(fCuota), vence = c.get(fVence);
                // A cuota that is not a number is listed as 0, and a vence that is not a date as a
                // default Date.
                m_filas.push_back(
                    {c.recno(), cuota.isNumber() ? static_cast<int>(cuota.number().toInt64()) : 0,
                     vence.isDate() ? vence.date() : expr::Date{}});
            }
            if (st) st = c.status();
        }
    }
    if (!st) {
        m_filas.clear();
        m_ctx.dialogs.stop(textos::errorTabla(kIcfchven, st));
        return st;
    }
    // Row 0 becomes current without setActual, so the calendar stays on the working date even when
    // that row has a date.
    if (!m_filas.empty()) m_actual = 0;
    return st;
}

void FechasVencimiento::setActual(int fila) {
    if (fila < 0 || fila >= static_cast<int>(m_filas.size())) return;
    m_actual = fila;
    const expr::Date& d = m_filas[static_cast<size_t>(fila)].vence;
    if (!d.isEmpty()) m_calendario = d;
}

bool FechasVencimiento::setFecha(int fila, const expr::Date& d) {
    if (fila < 0 || fila >= static_cast<int>(m_filas.size())) return false;
    Fila& f = m_filas[static_cast<size_t>(fila)];
    storage::Status st;
    auto t = abrir(m_ctx);
    if (!t) {
        st = t.status();
    } else if (auto rec = (*t)->read(f.recno); !rec) {
        st = rec.status();
    } else {
        (*rec)[static_cast<size_t>((*t)->fieldIndex("vence"))] = d;
        st = (*t)->update(f.recno, *rec);
    }
    if (!st) {
        m_ctx.dialogs.stop(textos::errorTabla(kIcfchven, st));
        return false;
    }
    // The list and the calendar change after the table has accepted the date, so a failed write
    // leaves both as they were.
    f.vence = d;
    if (m_actual == fila && !d.isEmpty()) m_calendario = d;
    return true;
}

bool FechasVencimiento::elegirDia(const expr::Date& d) {
    if (!m_actual) return false;
    return setFecha(*m_actual, d);
}

}  // namespace catalog
