/*
 * Keeps the work tables of a debt valuation and writes a finished Valoracion into them. reservar
 * opens every table in exclusive mode, creating those that do not exist, and hands back the object
 * that owns the open handles. escribir then rebuilds each table through rehacer and fills it row
 * by row, except campoconcepic, which gets only its layout. Tables are addressed by their position
 * in the list of names, so that list must keep the order escribir uses. The layout and value
 * functions are pairs that must agree field by field.
 */
#include "payments/temporales.h"

#include "core/engine_messages.h"
#include "lectura.h"

namespace payments {

using expr::Decimal;
using expr::Value;

namespace {

storage::FieldDef N(std::string nombre, int ancho, int decimales = 0) {
    return {std::move(nombre), 'N', ancho, decimales};
}

// One numeric column per concept, in the order of v.conceptos. layoutConceptos extends this same
// list, so valoresConceptos can place amounts by index.
storage::Layout layoutCampos(const Valoracion& v) {
    storage::Layout l;
    for (const auto& [codigo, actividad] : v.conceptos) l.push_back(N(codigo, 20));
    return l;
}

storage::Layout layoutSumas(const Valoracion& v) {
    storage::Layout l;
    for (const auto& [codigo, actividad] : v.conceptos) l.push_back(N("SUM_" + codigo, 20));
    l.push_back(N("ANO", 4));
    return l;
}

// Field names are stored in upper case: compare layouts that way.
bool mismaEstructura(const storage::Layout& a, const storage::Layout& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (core::text::upper(a[i].name) != core::text::upper(b[i].name) ||
            a[i].type != b[i].type || a[i].width != b[i].width || a[i].decimals != b[i].decimals)
            return false;
    return true;
}

std::string mensaje(std::string_view tabla, const storage::Status& st) {
    return "No se pudo procesar la tabla " + core::tableError(tabla, st);
}

Value entero(const Decimal& d) {
    return Value(d.round(0));
}

}  // namespace

storage::Layout layoutDeudas() {
    return {N("fila", 4),     {"periodo", 'C', 4, 0}, N("totalbase", 20),
            N("VLRLIQ", 20),  {"EMISION", 'D', 8, 0}, {"VENCE", 'D', 8, 0},
            N("INTERES", 20), N("DESCUEN", 20),       N("NETO", 20),
            N("DIAS", 6),     {"marcar", 'L', 1, 0},  {"CODIGO", 'C', 30, 0}};
}

storage::Layout layoutConceptos(const Valoracion& v) {
    storage::Layout l = layoutCampos(v);
    l.push_back({"vence", 'D', 8, 0});
    l.push_back(N("ANO", 4));
    l.push_back({"APU_DIR", 'C', 5, 0});
    return l;
}

// The values follow the field order of layoutDeudas exactly. The last one, for CODIGO, is an empty
// text that escribir does not copy.
std::vector<Value> valoresDeuda(const FilaDeuda& d) {
    return {Value(d.fila),    Value(d.periodo), entero(d.totalbase), entero(d.vlrliq),
            Value(d.emision), Value(d.vence),   entero(d.interes),   entero(d.descuen),
            entero(d.neto),   Value(d.dias),    Value(d.marcar),     Value(std::string())};
}

// A row with fewer amounts than there are concepts is filled up with zeros, so vence and ano still
// land in the columns after the last concept.
std::vector<Value> valoresConceptos(const Valoracion& v, const FilaConceptos& f) {
    std::vector<Value> out;
    const size_t k = v.conceptos.size();
    for (size_t i = 0; i < k; ++i)
        out.push_back(entero(i < f.valores.size() ? f.valores[i] : Decimal{}));
    out.emplace_back(f.vence);
    out.emplace_back(f.ano);
    out.emplace_back(std::string());
    return out;
}

TablasDeValoracion::TablasDeValoracion(std::filesystem::path carpeta, core::Dialogs& dialogs,
                                       const NombresValoracion& nombres)
    : m_carpeta(std::move(carpeta)), m_dialogs(dialogs), m_nombres(nombres) {}

TablasDeValoracion::~TablasDeValoracion() = default;

// Failure on any table returns before the object is handed over, and the unique_ptr then destroys
// it with the tables opened so far. The user has been told by then, so the caller need not show
// the error again.
storage::Result<std::unique_ptr<TablasDeValoracion>> TablasDeValoracion::reservar(
    const std::filesystem::path& carpeta, core::Dialogs& dialogs,
    const NombresValoracion& nombres) {
    std::unique_ptr<TablasDeValoracion> t(new TablasDeValoracion(carpeta, dialogs, nombres));
    for (const char* nombre : nombres) {
        auto ruta = storage::findFile(carpeta, nombre);
        if (!ruta) {
            // A first layout; the first write gives each table its own.
            auto c =
                storage::Table::create(carpeta / (std::string(nombre) + ".DBF"), {N("fila", 4)});
            if (!c) {
                dialogs.stop("No se pudo procesar la tabla " +
                             core::tableError(nombre, c.status()));
                return c.status();
            }
            ruta = (*c)->path();
        }
        storage::OpenOptions o;
        // Exclusive mode is what reserves the table: a second workstation gets a Locked status and
        // the message below.
        o.mode = storage::OpenMode::Exclusive;
        auto abierta = storage::Table::open(*ruta, o);
        if (!abierta) {
            const std::string texto =
                abierta.status().code() == storage::Code::Locked
                    ? "La tabla de trabajo " + std::string(nombre) +
                          " de la valoración de deudas está en uso en otra estación de trabajo.\n"
                          "Cierre allí la pantalla que la usa e intente de nuevo."
                    : "No se pudo procesar la tabla " + core::tableError(nombre, abierta.status());
            dialogs.stop(texto);
            return storage::Status::locked(texto);
        }
        t->m_tablas.push_back(std::move(abierta.value()));
    }
    return t;
}

// Leaves table i empty with the given layout and open in exclusive mode. Errors are shown here, so
// callers only pass the status on.
storage::Status TablasDeValoracion::rehacer(size_t i, const storage::Layout& layout) {
    // An equal structure needs only emptying, and the open handle, with its reservation, is kept.
    // The concept columns come from the sheet, so a changed sheet leads to the slower path of
    // dropping and creating.
    if (mismaEstructura(m_tablas[i]->fields(), layout)) {
        storage::Status st = m_tablas[i]->zap();
        if (!st.isOk()) m_dialogs.stop(mensaje(m_nombres[i], st));
        return st;
    }
    const std::filesystem::path ruta = m_tablas[i]->path();
    // The handle must be released before the file is dropped. The path was copied first because it
    // belongs to the table being closed.
    m_tablas[i].reset();
    auto fallo = [&](const storage::Status& st) {
        m_dialogs.stop(mensaje(m_nombres[i], st));
        return st;
    };
    storage::Status st = storage::dropTable(ruta);
    if (!st.isOk()) return fallo(st);
    auto c = storage::Table::create(m_carpeta / (std::string(m_nombres[i]) + ".DBF"), layout);
    if (!c) return fallo(c.status());
    const std::filesystem::path nueva = (*c)->path();
    // The handle from create is closed so that the table can be opened again in exclusive mode, as
    // reservar does.
    c.value().reset();
    storage::OpenOptions o;
    o.mode = storage::OpenMode::Exclusive;
    auto abierta = storage::Table::open(nueva, o);
    if (!abierta) return fallo(abierta.status());
    m_tablas[i] = std::move(abierta.value());
    return {};
}

// The name is compared without regard to case. An unknown name gives null, and the pointer stays
// owned by this object; a later rehacer may replace the table behind it.
storage::Table* TablasDeValoracion::tabla(std::string_view nombre) {
    for (size_t i = 0; i < m_tablas.size(); ++i)
        if (core::text::upper(nombre) == core::text::upper(m_nombres[i])) return m_tablas[i].get();
    return nullptr;
}

storage::Status TablasDeValoracion::escribir(const Valoracion& v) {
    // fallo captures this variable by reference, so each reassignment below changes the table that
    // later append errors name. rehacer reports its own failures under the name in m_nombres.
    const char* tabla = "ICTRAKEL";
    auto fallo = [&](const storage::Status& st) {
        m_dialogs.stop(mensaje(tabla, st));
        return st;
    };
    auto agregar = [&](storage::Table& t, const storage::Record& r) -> storage::Status {
        auto a = t.append(r);
        if (!a) return fallo(a.status());
        return {};
    };

    // temptrakel: every field of ICTRAKEL, then Varias_cuo.
    {
        auto trakel = storage::findFile(m_carpeta, "ICTRAKEL");
        if (!trakel) return fallo(storage::Status::notFound("No existe la tabla ICTRAKEL"));
        auto layout = storage::readLayout(*trakel);
        if (!layout) return fallo(layout.status());
        storage::Layout l = *layout;
        const size_t n = l.size();
        // Position of MONTO in the stored layout, or -1 when there is none, in which case the
        // amount is not overwritten.
        const int iMonto = [&] {
            for (size_t i = 0; i < n; ++i)
                if (core::text::upper(l[i].name) == "MONTO") return static_cast<int>(i);
            return -1;
        }();
        l.push_back({"Varias_cuo", 'C', 250, 0});
        STORAGE_TRY(rehacer(0, l));
        tabla = m_nombres[0];
        storage::Table& t = *m_tablas[0];
        for (const Movimiento& mv : v.copia) {
            storage::Record r = t.blank();
            for (size_t i = 0; i < n && i < mv.registro.size(); ++i) r[i] = mv.registro[i];
            // The record still holds the stored amount; mv.monto is the one left after payments
            // were netted, so it must be written after the copy.
            if (iMonto >= 0) r[static_cast<size_t>(iMonto)] = Value(mv.monto);
            // Index n is the Varias_cuo field appended after the n fields of ICTRAKEL; it starts
            // as 250 spaces.
            r[n] = Value(std::string(250, ' '));
            STORAGE_TRY(agregar(t, r));
        }
    }
    // TEMPOPAGOSIC.
    {
        STORAGE_TRY(rehacer(1, layoutDeudas()));
        tabla = m_nombres[1];
        storage::Table& t = *m_tablas[1];
        for (const FilaDeuda& d : v.deudas) {
            storage::Record r = t.blank();
            const std::vector<Value> valores = valoresDeuda(d);
            // Stops one short of the end, so the last field keeps its blank value.
            for (size_t i = 0; i + 1 < valores.size(); ++i) r[i] = valores[i];
            STORAGE_TRY(agregar(t, r));
        }
    }
    // campoconcepic: the layout only.
    STORAGE_TRY(rehacer(2, layoutCampos(v)));
    // TEMPOCAMPOIC.
    {
        STORAGE_TRY(rehacer(3, layoutConceptos(v)));
        tabla = m_nombres[3];
        storage::Table& t = *m_tablas[3];
        for (const FilaConceptos& f : v.filasConceptos) {
            storage::Record r = t.blank();
            const std::vector<Value> valores = valoresConceptos(v, f);
            for (size_t i = 0; i + 1 < valores.size(); ++i) r[i] = valores[i];
            STORAGE_TRY(agregar(t, r));
        }
    }
    // LASSUMASIC.
    {
        STORAGE_TRY(rehacer(4, layoutSumas(v)));
        tabla = m_nombres[4];
        storage::Table& t = *m_tablas[4];
        const size_t k = v.conceptos.size();
        for (const SumaAnio& sa : v.sumas) {
            storage::Record r = t.blank();
            for (size_t i = 0; i < k && i < sa.sumas.size(); ++i) r[i] = entero(sa.sumas[i]);
            // ANO follows the k concept columns of layoutSumas, so its index is k whatever the
            // number of concepts.
            r[k] = Value(sa.ano);
            STORAGE_TRY(agregar(t, r));
        }
    }
    return {};
}

}  // namespace payments
