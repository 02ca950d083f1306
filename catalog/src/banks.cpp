/*
 * Edits the rows of the table kIcebade in a grid, with a copy of them in m_filas and the current
 * one marked by m_actual. Each operation opens the table anew, writes to it first and changes the
 * copy only when the write succeeded, so a refused edit leaves the copy as it was. Two bound cells
 * let the account lookup read and write the code and the name of the current row. While a lookup
 * runs, m_enBusqueda keeps salirCodigo() from checking the code.
 */
#include "catalog/banks.h"

#include <algorithm>
#include <utility>

#include "catalog/accounts.h"
#include "catalog/parameter_texts.h"
#include "core/files.h"
#include "core/lookups/account_lookup.h"
#include "core/text.h"
#include "storage/folder.h"

namespace lk = core::lookups;

namespace catalog {

namespace {

// Values that are not text become empty, and the blanks that pad a stored text at its end are
// dropped.
std::string textOf(const expr::Value& v) {
    return v.isText() ? std::string(core::text::trimRight(v.text())) : std::string();
}

storage::Result<std::unique_ptr<storage::Table>> abrir(core::Context& ctx) {
    auto folder = storage::DataFolder::open(ctx.session.dataFolder());
    if (!folder) return folder.status();
    return (*folder)->openTable(kIcebade);
}

}  // namespace

expr::Value Bancos::Celda::value() const {
    const Fila* f = std::as_const(m_bancos).fila();
    if (!f) return std::string();
    return m_columna == 2 ? f->codigo : f->nombre;
}

// A value arriving through the binding is saved at once and is not checked against the chart of
// accounts, unlike a code typed in the cell, which goes through salirCodigo().
void Bancos::Celda::setValue(const expr::Value& v) {
    Fila* f = m_bancos.fila();
    if (!f) return;
    Fila changed = *f;
    (m_columna == 2 ? changed.codigo : changed.nombre) = textOf(v);
    if (m_bancos.guardar(changed)) *f = changed;
}

Bancos::Bancos(core::Context& ctx, lk::Targets& targets)
    : m_ctx(ctx), m_binding(targets, std::string(lk::screen::kFrmebade)) {
    m_binding.bind(lk::gridCell(2), &m_celdaCodigo);
    m_binding.bind(lk::gridCell(3), &m_celdaNombre);
}

storage::Status Bancos::open() {
    m_filas.clear();
    m_actual.reset();
    storage::Status st;
    auto t = abrir(m_ctx);
    if (!t) {
        st = t.status();
    } else {
        auto idx = [&](const char* n) { return (*t)->fieldIndex(n); };
        const int fT = idx("tipo"), fC = idx("codigo"), fN = idx("nombre"), fA = idx("cuenta"),
                  fR = idx("recibo");
        // The columns are checked before the scan because a missing one has the index -1.
        if (fT < 0 || fC < 0 || fN < 0 || fA < 0 || fR < 0) {
            st = storage::Status::invalid(std::string(kIcebade));
        } else {
            auto c = (*t)->scan();
            for (; c.valid(); st = c.next()) {
                expr::Value r = c.get(fR);
                m_filas.push_back({c.recno(), textOf(c.get(fT)), textOf(c.get(fC)),
                                   textOf(c.get(fN)), textOf(c.get(fA)),
                                   r.isLogical() && r.logical()});
            }
            // The end of the loop can also mean that the scan stopped on a fault. The cursor is
            // asked only when no step has failed, so an earlier error is not overwritten.
            if (st) st = c.status();
        }
    }
    if (!st) {
        // Rows read before the fault are dropped too, so the grid never shows part of the table as
        // if it were the whole.
        m_filas.clear();
        m_ctx.dialogs.stop(textos::errorTabla(kIcebade, st));
        return st;
    }
    if (!m_filas.empty()) m_actual = 0;
    return st;
}

// The pointer goes into m_filas, so it must not be kept across a call that adds, removes or
// reloads rows. It is null when there is no current row.
Bancos::Fila* Bancos::fila() {
    return m_actual ? &m_filas[static_cast<size_t>(*m_actual)] : nullptr;
}

const Bancos::Fila* Bancos::fila() const {
    return m_actual ? &m_filas[static_cast<size_t>(*m_actual)] : nullptr;
}

void Bancos::setActual(int f) {
    // Positions out of range are ignored, which makes the movement methods harmless at the edges:
    // anterior() on row 0 asks for -1, and ultimo() on an empty list does the same.
    if (f >= 0 && f < static_cast<int>(m_filas.size())) m_actual = f;
}

void Bancos::primero() {
    setActual(0);
}
void Bancos::anterior() {
    if (m_actual) setActual(*m_actual - 1);
}
void Bancos::siguiente() {
    if (m_actual) setActual(*m_actual + 1);
}
void Bancos::ultimo() {
    setActual(static_cast<int>(m_filas.size()) - 1);
}

// The stored record is read afresh and only five of its fields are replaced, so the other columns
// keep what the table holds. The row is found by its record number, not by its place in the grid.
bool Bancos::guardar(const Fila& f) {
    storage::Status st;
    auto t = abrir(m_ctx);
    if (!t) {
        st = t.status();
    } else if (auto rec = (*t)->read(f.recno); !rec) {
        st = rec.status();
    } else {
        auto put = [&](const char* n, expr::Value v) {
            (*rec)[static_cast<size_t>((*t)->fieldIndex(n))] = std::move(v);
        };
        put("tipo", f.tipo);
        put("codigo", f.codigo);
        put("nombre", f.nombre);
        put("cuenta", f.cuenta);
        put("recibo", f.recibo);
        st = (*t)->update(f.recno, *rec);
    }
    if (!st) m_ctx.dialogs.stop(textos::errorTabla(kIcebade, st));
    return st.isOk();
}

// The blank record is stored at once, before the user types anything; later edits update it
// through its record number.
bool Bancos::nuevo() {
    storage::Status st;
    uint32_t recno = 0;
    auto t = abrir(m_ctx);
    if (!t) {
        st = t.status();
    } else if (auto a = (*t)->append((*t)->blank()); !a) {
        st = a.status();
    } else {
        recno = *a;
    }
    if (!st) {
        m_ctx.dialogs.stop(textos::errorTabla(kIcebade, st));
        return false;
    }
    Fila f;
    f.recno = recno;
    m_filas.push_back(f);
    m_actual = static_cast<int>(m_filas.size()) - 1;
    // With an empty code remembered, the first code typed in the new row counts as changed and is
    // checked.
    m_codigoAlEntrar.clear();
    return true;
}

bool Bancos::eliminar() {
    if (!m_actual) return false;
    const int at = *m_actual;
    storage::Status st;
    auto t = abrir(m_ctx);
    st = t ? (*t)->setDeleted(m_filas[static_cast<size_t>(at)].recno, true) : t.status();
    if (!st) {
        m_ctx.dialogs.stop(textos::errorTabla(kIcebade, st));
        return false;
    }
    m_filas.erase(m_filas.begin() + at);
    if (m_filas.empty())
        m_actual.reset();
    else
        m_actual = std::max(0, at - 1);
    // The row before the deleted one becomes current: after deleting position 3 it is 2. After
    // deleting position 0 it stays 0, which is now the row that followed.
    return true;
}

bool Bancos::setTipo(std::string_view tipo) {
    Fila* f = fila();
    if (!f) return false;
    const std::string t(core::text::trim(tipo));
    // An empty type is allowed, to clear the cell; any other must be one of kTiposEntidad. The
    // refusal shows no message, the caller only gets false.
    if (!t.empty() &&
        std::find(kTiposEntidad.begin(), kTiposEntidad.end(), t) == kTiposEntidad.end())
        return false;
    Fila changed = *f;
    changed.tipo = t;
    if (!guardar(changed)) return false;
    *f = changed;
    return true;
}

bool Bancos::setNombre(std::string_view nombre) {
    Fila* f = fila();
    if (!f) return false;
    Fila changed = *f;
    changed.nombre = std::string(core::text::trimRight(nombre));
    if (!guardar(changed)) return false;
    *f = changed;
    return true;
}

bool Bancos::setCuenta(std::string_view cuenta) {
    Fila* f = fila();
    if (!f) return false;
    Fila changed = *f;
    changed.cuenta = std::string(core::text::trimRight(cuenta));
    if (!guardar(changed)) return false;
    *f = changed;
    return true;
}

bool Bancos::setRecibo(bool recibo) {
    Fila* f = fila();
    if (!f) return false;
    Fila changed = *f;
    changed.recibo = recibo;
    if (!guardar(changed)) return false;
    *f = changed;
    return true;
}

void Bancos::entrarCodigo() {
    const Fila* f = fila();
    m_codigoAlEntrar = f ? f->codigo : std::string();
}

bool Bancos::salirCodigo(std::string_view codigo) {
    Fila* f = fila();
    if (!f) return true;
    const std::string code(core::text::trim(codigo));
    // The account is checked only when the user really changed the code. An unchanged code passes
    // even if the chart no longer has it, and an empty one clears the cell.
    if (!m_enBusqueda && !code.empty() && code != core::text::trim(m_codigoAlEntrar) &&
        !aceptarCuenta(m_ctx, code))
        return false;
    if (code != f->codigo) {
        Fila changed = *f;
        changed.codigo = code;
        if (!guardar(changed)) return false;
        *f = changed;
    }
    m_codigoAlEntrar = code;
    return true;
}

void Bancos::prepararBusqueda() {
    // Must be set before the focus moves to the lookup, because leaving the cell would otherwise
    // check a half-typed code. finBusqueda() ends this state.
    m_enBusqueda = true;
    m_ctx.session.set(lk::var::kF4, true);
    m_ctx.session.set(lk::var::kF4de, std::string());
    m_ctx.session.set(lk::var::kGridcolumna, lk::AccountLookup::depositEntitiesCell());
}

void Bancos::finBusqueda() {
    m_enBusqueda = false;
    m_ctx.session.set(lk::var::kF4, false);
    // The lookup's choice is not examined when the cell is left afterwards.
    if (const Fila* f = fila()) m_codigoAlEntrar = f->codigo;
}

}  // namespace catalog
