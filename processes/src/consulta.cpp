/*
 * Runs a read-only query over one table: aceptar takes its name, an optional logical condition and
 * a list of columns, and returns the matching rows. The texts are compiled and tried on blank
 * field values first, so that many mistakes are reported with their position before a row is read.
 * The scan then filters the rows and computes expression columns through FilaScope. m_cajaConError
 * is set ahead of each stage, so after a nullopt it tells which input box to return to. A failure
 * at any point discards the whole result.
 */
#include "processes/consulta.h"

#include <map>
#include <memory>

#include "core/engine_messages.h"
#include "core/startup.h"
#include "core/text.h"
#include "expr/expr.h"
#include "processes/mensajes_cierre.h"
#include "storage/table.h"

namespace processes {

namespace {

namespace q = storage::query;

// The fields of the row under a cursor, by folded name; nothing else.
class FilaScope : public expr::Scope {
public:
    // Keeps a reference to the name map, so the map must outlive the scope.
    explicit FilaScope(const std::map<std::string, int>& nombres) : m_nombres(nombres) {}
    // Must be called again for each row even when the cursor object is the same, because this is
    // what drops the values cached from the previous row.
    void en(const storage::Cursor* c) {
        m_c = c;
        m_cache.clear();
    }
    // Reads a field on its first use in a row and serves it from the cache afterwards. The pointer
    // returned is good only until the next call of en. An unknown name, or no cursor yet, gives
    // null.
    const expr::Value* lookup(std::string_view folded) const override {
        auto it = m_nombres.find(std::string(folded));
        if (it == m_nombres.end()) return nullptr;
        if (!m_c) return nullptr;
        auto& slot = m_cache[it->second];
        if (!slot) slot = std::make_unique<expr::Value>(m_c->get(it->second));
        return slot.get();
    }

private:
    const std::map<std::string, int>& m_nombres;
    const storage::Cursor* m_c = nullptr;
    mutable std::map<int, std::unique_ptr<expr::Value>> m_cache;
};

// The empty values of a table's fields, as a scope (for checking a text
// before any row is read).
expr::MapScope camposEnBlanco(const storage::Table& t) {
    expr::MapScope s;
    const storage::Record r = t.blank();
    for (size_t i = 0; i < t.fields().size(); ++i) s.set(t.fields()[i].name, r[i]);
    return s;
}

// Positions count from zero inside the engine and from one for the user, so an error at position 0
// reads "1: ...".
std::string enPosicion(const expr::Error& e) {
    return std::to_string(e.position + 1) + ": " + e.message;
}

// Why a compiled text is not good over the table, or nullopt. `logica`: it
// must give .T. or .F.
std::optional<std::string> problema(const expr::Program& p, const expr::MapScope& blanco,
                                    bool logica) {
    // A type that classify can settle and that suits the use ends the check without evaluating.
    // Otherwise the text is evaluated over the blanks, which yields either an error with its
    // position or a value whose type can be tested.
    auto tipo = p.classify(blanco);
    if (tipo && (!logica || *tipo == expr::Type::Logical)) return std::nullopt;
    auto v = p.eval(blanco);
    if (!v) return enPosicion(v.error());
    if (!logica || v->isLogical()) return std::nullopt;
    return std::string("1: ") + std::string(msg::kDebeSerLogica);
}

// Compiles a text and checks it over the table's empty fields: the program,
// or why it is no good ("position: error").
expr::Expected<expr::Program> compilar(const std::string& texto, const expr::MapScope& blanco,
                                       bool logica) {
    auto p = expr::Program::compile(texto);
    // The real position is already written into the message, so the new error carries 0 and
    // callers must print the message alone, without passing it through enPosicion.
    if (!p) return expr::Error{0, enPosicion(p.error())};
    if (auto mal = problema(*p, blanco, logica)) return expr::Error{0, *mal};
    return p;
}

}  // namespace

// Splits at commas outside quotes, brackets and parentheses: "codigo, STR(monto,10,2), 'a,b'"
// gives three items. Empty items are dropped, so "a,,b" gives two and a blank text gives none.
std::vector<std::string> camposDeConsulta(std::string_view campos) {
    std::vector<std::string> out;
    int hondo = 0;
    char comilla = 0;
    size_t inicio = 0;
    auto cortar = [&](size_t fin) {
        std::string item = core::text::trimmed(campos.substr(inicio, fin - inicio));
        if (!item.empty()) out.push_back(std::move(item));
        inicio = fin + 1;
    };
    for (size_t i = 0; i < campos.size(); ++i) {
        const char c = campos[i];
        // Within quotes or brackets only the closing character counts, so parentheses there do not
        // disturb the depth.
        if (comilla) {
            if (c == comilla) comilla = 0;
        } else if (c == '\'' || c == '"') {
            comilla = c;
        } else if (c == '[') {
            comilla = ']';
        } else if (c == '(') {
            ++hondo;
        } else if (c == ')') {
            // The depth stops at zero; a stray ")" would otherwise make it negative and no later
            // comma would split.
            if (hondo > 0) --hondo;
        } else if (c == ',' && hondo == 0) {
            cortar(i);
        }
    }
    cortar(campos.size());
    return out;
}

// Empty dates and types not handled here give an empty text, and a date with time shows only its
// date.
std::string textoDeValor(const expr::Value& v) {
    if (v.isText()) return std::string(core::text::trimRight(v.text()));
    if (v.isNumber()) return v.number().toString();
    if (v.isDate()) return v.date().isEmpty() ? std::string() : v.date().dmy();
    if (v.isLogical()) return v.logical() ? ".T." : ".F.";
    if (v.isDateTime()) return v.dateTime().isEmpty() ? std::string() : v.dateTime().date().dmy();
    return {};
}

ConsultaTablas::ConsultaTablas(core::Context& ctx) : m_ctx(ctx) {}

void ConsultaTablas::salirDeTabla(std::string_view nombre) {
    if (core::text::trim(nombre).empty()) m_ctx.dialogs.info(msg::kDigiteTabla);
}

std::optional<q::RowSet> ConsultaTablas::aceptar(std::string_view tabla, std::string_view condicion,
                                                 std::string_view campos) {
    m_cajaConError = Caja::Tabla;
    const std::string nombre = core::text::trimmed(tabla);
    std::optional<std::filesystem::path> archivo;
    // An invalid name and ICPASSWO in any letter case get the same answer as a table that is not
    // there. findFile is reached only with a name that passed.
    if (core::isValidFolderName(nombre) && core::text::upper(nombre) != "ICPASSWO")
        archivo = storage::findFile(m_ctx.session.dataFolder(), nombre);
    if (!archivo) {
        m_ctx.dialogs.stop(msg::kTablaNoExiste);
        return std::nullopt;
    }
    // Read-only: no index is attached or rebuilt, nothing is written.
    auto abierta = storage::Table::open(*archivo, {storage::OpenMode::ReadOnly, 0});
    if (!abierta) {
        m_ctx.dialogs.stop(std::string(msg::kNoSeLeyo) + core::spanishMessage(abierta.status()));
        return std::nullopt;
    }
    storage::Table& t = **abierta;
    const expr::MapScope blanco = camposEnBlanco(t);

    // The condition, compiled once and checked over the table's fields.
    q::Where where;
    storage::Status falloFila;
    m_cajaConError = Caja::Condicion;
    const std::string cond = core::text::trimmed(condicion);
    if (!cond.empty()) {
        // This compilation serves to report the error with its position; the row test itself is
        // built from the same text by whereCondition, which gets falloFila to record failures met
        // during the scan.
        if (auto p = compilar(cond, blanco, true); !p) {
            m_ctx.dialogs.stop(std::string(msg::kCondicionInvalida) + p.error().message);
            return std::nullopt;
        }
        auto w = q::whereCondition(t, cond, &falloFila);
        if (!w) {
            m_ctx.dialogs.stop(std::string(msg::kCondicionInvalida) +
                               "1: " + core::spanishMessage(w.status()));
            return std::nullopt;
        }
        where = std::move(*w);
    }

    // The columns: a field of the table, or an expression over its fields.
    struct Columna {
        // A value of -1 means the column is computed, and then expresion is set.
        int campo = -1;
        std::optional<expr::Program> expresion;
    };
    std::vector<Columna> columnas;
    m_cajaConError = Caja::Campos;
    q::RowSet out;
    std::vector<std::string> lista = camposDeConsulta(campos);
    if (lista.empty())
        for (const auto& f : t.fields()) lista.push_back(f.name);
    for (const auto& item : lista) {
        Columna col;
        // A field name is tried before compiling, so an item that names a field is read directly.
        col.campo = t.fieldIndex(item);
        if (col.campo < 0) {
            auto p = compilar(item, blanco, false);
            if (!p) {
                m_ctx.dialogs.stop(std::string(msg::kCampoInvalido) + item +
                                   std::string(msg::kEnPosicion) + p.error().message);
                return std::nullopt;
            }
            col.expresion = std::move(p).value();
        }
        // A field is headed by the table's own spelling of its name, an expression by the text as
        // typed.
        out.columns.push_back(col.campo >= 0 ? t.fields()[size_t(col.campo)].name : item);
        columnas.push_back(std::move(col));
    }

    std::map<std::string, int> nombres;
    for (size_t i = 0; i < t.fields().size(); ++i)
        nombres[expr::foldName(t.fields()[i].name)] = int(i);
    FilaScope fila(nombres);
    auto c = t.scan();
    for (; c.valid(); (void)c.next()) {
        // Without a condition the function is empty and each row passes.
        if (where && !where(c)) continue;
        fila.en(&c);
        q::Row r;
        r.reserve(columnas.size());
        for (size_t k = 0; k < columnas.size(); ++k) {
            if (columnas[k].campo >= 0) {
                r.push_back(c.get(columnas[k].campo));
                continue;
            }
            auto v = columnas[k].expresion->eval(fila);
            // An expression that was good over blank fields can still fail on real values; one
            // such row voids the query.
            if (!v) {
                m_ctx.dialogs.stop(std::string(msg::kCampoInvalido) + out.columns[k] +
                                   std::string(msg::kEnPosicion) + enPosicion(v.error()));
                return std::nullopt;
            }
            r.push_back(std::move(*v));
        }
        out.rows.push_back(std::move(r));
    }
    if (!c.status()) {
        m_cajaConError = Caja::Tabla;
        m_ctx.dialogs.stop(std::string(msg::kNoSeLeyo) + core::spanishMessage(c.status()));
        return std::nullopt;
    }
    // Checked after the scan, since a condition can fail on a row while the reading itself ends
    // well.
    if (!falloFila) {
        m_cajaConError = Caja::Condicion;
        m_ctx.dialogs.stop(std::string(msg::kCondicionNoLogica) + core::spanishMessage(falloFila));
        return std::nullopt;
    }
    return out;
}

}  // namespace processes
