/*
 * Reads and rewrites the activity, game and other-establishment rows kept per matricula, builds
 * the catalogue lists offered for picking, and runs the activity list screen's logic. Table access
 * goes through abrir, which resolves field names to positions before a scan starts. The read
 * functions return an empty list when a table is absent, while the reemplazar functions delete the
 * matching rows and append the new set. ListaActividadesF4 must be opened first: open() takes the
 * lock, loads the list and writes a scratch copy, the editing calls change m_rows and m_current,
 * and salir() saves the result in one transaction.
 */
#include "registry/liquidacion.h"

#include <algorithm>

#include "core/engine_messages.h"
#include "core/text.h"
#include "registry/messages.h"
#include "storage/table.h"

namespace fs = std::filesystem;

namespace registry {

namespace {

// Gives an empty string for a value that is not text, so callers can compare and trim without
// checking the type. Trailing blanks go, leading ones stay; codes get a further trim where they
// are read.
std::string txt(const expr::Value& v) {
    return v.isText() ? core::text::trimmedRight(v.text()) : std::string();
}
// A value that is not a number becomes a default Decimal, so a row with an unusable amount is
// still listed rather than stopping the scan.
expr::Decimal num(const expr::Value& v) {
    return v.isNumber() ? v.number() : expr::Decimal();
}

// An open table with its fields by name; a missing field is an error.
struct Open {
    std::unique_ptr<storage::Table> t;
    // Positions run parallel to the field list given to abrir, not to the table's own column
    // order. In juegosGuardados, for example, idx[3] is "cantidad" because it is the fourth name
    // requested. Reordering a request means renumbering each idx use that follows it.
    std::vector<int> idx;
};

storage::Result<Open> abrir(storage::DataFolder& folder, std::string_view name,
                            std::initializer_list<std::string_view> fields) {
    auto t = folder.openTable(name);
    if (!t) return t.status();
    Open o{std::move(t.value()), {}};
    for (std::string_view f : fields) {
        int i = o.t->fieldIndex(f);
        // Failing here, before any row is touched, means callers can use idx without checking for
        // negative positions.
        if (i < 0)
            return storage::Status::invalid(std::string(name) + ": falta el campo " +
                                            std::string(f));
        o.idx.push_back(i);
    }
    return o;
}

// Exact comparison with no trimming or case folding, so both sides have to be normalised already.
// Catalogue codes are trimmed before they reach this.
bool contiene(const std::vector<std::string>& codes, const std::string& c) {
    return std::find(codes.begin(), codes.end(), c) != codes.end();
}

// Deletes the rows of `matricula` for which `also` holds, then appends
// `rows` (already filled records).
template <class Pred>
storage::Status borrarDe(storage::Table& t, int iMat, std::string_view matricula, Pred also) {
    // Record numbers are collected first and marked deleted only after the scan has ended, so the
    // cursor never walks a table that is changing under it. A scan error also returns before the
    // first deletion. The caller must pass matricula without trailing blanks, since txt strips
    // them from the stored side.
    std::vector<uint32_t> gone;
    storage::Cursor c = t.scan();
    for (; c.valid(); (void)c.next())
        if (txt(c.get(iMat)) == matricula && also(c)) gone.push_back(c.recno());
    STORAGE_TRY(c.status());
    for (uint32_t r : gone) STORAGE_TRY(t.setDeleted(r, true));
    return {};
}

// Shared refusal of the three reemplazar functions. They return it before opening their table, so
// a blank matricula can neither delete the rows that have a blank key nor add new ones.
storage::Status sinMatricula() {
    return storage::Status::invalid("no se graban filas sin matrícula del establecimiento");
}

// Drops the table if it is there and creates it again, so the caller starts with no rows and with
// exactly the given layout. Use it only for scratch tables, as the previous content is lost.
storage::Result<std::unique_ptr<storage::Table>> rehacer(storage::DataFolder& folder,
                                                         std::string_view name,
                                                         const storage::Layout& layout) {
    if (auto old = folder.find(name)) STORAGE_TRY(storage::dropTable(*old));
    return folder.createTable(name, layout);
}

}  // namespace

// Looks up a one-character group code after trimming and upper-casing, so " x " is searched as
// 'X'. Empty, longer or unknown codes give nullptr. The result points into kGrupos itself, which
// lets eliminar and salir test for the same group by comparing addresses.
const Grupo* grupo(std::string_view code) {
    const std::string c = core::text::upperTrimmed(code);
    for (const Grupo& g : kGrupos)
        if (c.size() == 1 && c[0] == g.code) return &g;
    return nullptr;
}

// ---- reads -----------------------------------------------------------------

storage::Result<std::vector<ActividadGuardada>> actividadesGuardadas(storage::DataFolder& folder,
                                                                     std::string_view matricula,
                                                                     std::string_view grupo) {
    std::vector<ActividadGuardada> out;
    // An absent table counts as nothing stored, not as an error.
    if (!folder.exists(kIcmatact)) return out;
    auto o = abrir(folder, kIcmatact, {"matricula", "cod_activ", "grupo"});
    if (!o) return o.status();
    const std::string mine = core::text::trimmedRight(matricula);
    const std::string g = core::text::upperTrimmed(grupo);
    storage::Cursor c = o->t->scan();
    for (; c.valid(); (void)c.next()) {
        if (txt(c.get(o->idx[0])) != mine) continue;
        std::string rowGroup = core::text::upperTrimmed(txt(c.get(o->idx[2])));
        // An empty group means no filter. Both sides are upper-cased and trimmed, and the
        // normalised group is what gets returned.
        if (!g.empty() && rowGroup != g) continue;
        out.push_back({core::text::trimmed(txt(c.get(o->idx[1]))), rowGroup});
    }
    STORAGE_TRY(c.status());
    return out;
}

// Joins stored activities to the catalogue by code alone, without looking at the group. The result
// follows the order of guardadas and then catalogue order. One stored code "7" with catalogue rows
// in two groups yields two lines, and a code the catalogue lacks yields none.
storage::Result<std::vector<Actividad>> listaActividades(
    storage::DataFolder& folder, const std::vector<ActividadGuardada>& guardadas) {
    std::vector<Actividad> out;
    if (guardadas.empty() || !folder.exists(kIcactiv)) return out;
    auto o = abrir(folder, kIcactiv, {"grupo", "codigo", "actividad", "porcentaje", "valor"});
    if (!o) return o.status();
    // The catalogue is read into memory once so that each stored code can be matched without
    // another table scan.
    std::vector<Actividad> catalogo;
    storage::Cursor c = o->t->scan();
    for (; c.valid(); (void)c.next())
        catalogo.push_back({txt(c.get(o->idx[0])), core::text::trimmed(txt(c.get(o->idx[1]))),
                            core::text::trimmed(txt(c.get(o->idx[2]))), num(c.get(o->idx[3])),
                            num(c.get(o->idx[4])), false});
    STORAGE_TRY(c.status());
    for (const ActividadGuardada& g : guardadas)
        for (const Actividad& a : catalogo)
            if (a.codigo == g.codigo) out.push_back(a);
    return out;
}

storage::Result<std::vector<Juego>> juegosGuardados(storage::DataFolder& folder,
                                                    std::string_view matricula, int ano) {
    std::vector<Juego> out;
    if (!folder.exists(kIcmatjue)) return out;
    auto o = abrir(folder, kIcmatjue, {"matricula", "codjue", "ano", "cantidad", "monto"});
    if (!o) return o.status();
    const std::string mine = core::text::trimmedRight(matricula);
    storage::Cursor c = o->t->scan();
    for (; c.valid(); (void)c.next()) {
        // Rows belong to a matricula and a year together; the same game may be stored again under
        // another year.
        if (txt(c.get(o->idx[0])) != mine || num(c.get(o->idx[2])).toInt64() != ano) continue;
        Juego j;
        j.codjue = core::text::trimmed(txt(c.get(o->idx[1])));
        j.cantidad = static_cast<int>(num(c.get(o->idx[3])).toInt64());
        // The stored "monto" column is the total of the line, so it goes to montoto. The unit
        // price, j.monto, is left unset here and comes from the games catalogue.
        j.montoto = num(c.get(o->idx[4]));
        j.chequeo = true;
        out.push_back(std::move(j));
    }
    STORAGE_TRY(c.status());
    return out;
}

// Completes the saved games of one year with the description and unit price the catalogue has for
// that same year. A saved game with no catalogue row for the year is left out, and one with
// several rows appears once for each.
storage::Result<std::vector<Juego>> listaJuegos(storage::DataFolder& folder,
                                                std::string_view matricula, int ano) {
    auto guardados = juegosGuardados(folder, matricula, ano);
    if (!guardados) return guardados.status();
    std::vector<Juego> out;
    if (guardados->empty() || !folder.exists(kIcjuegos)) return out;
    auto o = abrir(folder, kIcjuegos, {"periodo", "codjue", "descripcio", "monto"});
    if (!o) return o.status();
    for (const Juego& g : *guardados) {
        storage::Cursor c = o->t->scan();
        for (; c.valid(); (void)c.next()) {
            if (num(c.get(o->idx[0])).toInt64() != ano) continue;
            if (core::text::trimmed(txt(c.get(o->idx[1]))) != g.codjue) continue;
            // Starts from a copy of the saved game so that quantity, total and tick survive, and
            // only the catalogue's fields are added.
            Juego line = g;
            line.descripcio = core::text::trimmed(txt(c.get(o->idx[2])));
            line.monto = num(c.get(o->idx[3]));
            out.push_back(std::move(line));
        }
        STORAGE_TRY(c.status());
    }
    return out;
}

storage::Result<std::vector<OtroEstablecimiento>> otrosEstablecimientos(
    storage::DataFolder& folder, std::string_view matricula) {
    std::vector<OtroEstablecimiento> out;
    if (!folder.exists(kIcotrses)) return out;
    auto o = abrir(folder, kIcotrses, {"matricula", "regindco", "direccion"});
    if (!o) return o.status();
    const std::string mine = core::text::trimmedRight(matricula);
    storage::Cursor c = o->t->scan();
    for (; c.valid(); (void)c.next())
        if (txt(c.get(o->idx[0])) == mine)
            out.push_back({txt(c.get(o->idx[1])), txt(c.get(o->idx[2]))});
    STORAGE_TRY(c.status());
    return out;
}

namespace {

// Shared reader behind catalogoGrupo and catalogoCompleto. An empty group returns the whole
// catalogue in table order; chequeo marks the rows whose code is in tick.
storage::Result<std::vector<Actividad>> catalogo(storage::DataFolder& folder,
                                                 std::string_view grupo,
                                                 const std::vector<std::string>& tick) {
    std::vector<Actividad> out;
    if (!folder.exists(kIcactiv)) return out;
    auto o = abrir(folder, kIcactiv, {"grupo", "codigo", "actividad", "porcentaje", "valor"});
    if (!o) return o.status();
    const std::string g = core::text::upperTrimmed(grupo);
    storage::Cursor c = o->t->scan();
    for (; c.valid(); (void)c.next()) {
        Actividad a{txt(c.get(o->idx[0])),
                    core::text::trimmed(txt(c.get(o->idx[1]))),
                    core::text::trimmed(txt(c.get(o->idx[2]))),
                    num(c.get(o->idx[3])),
                    num(c.get(o->idx[4])),
                    false};
        if (!g.empty() && core::text::upperTrimmed(a.grupo) != g) continue;
        a.chequeo = contiene(tick, a.codigo);
        out.push_back(std::move(a));
    }
    STORAGE_TRY(c.status());
    return out;
}

}  // namespace

storage::Result<std::vector<Actividad>> catalogoGrupo(storage::DataFolder& folder,
                                                      std::string_view grupo,
                                                      const std::vector<std::string>& tick) {
    // In catalogo an empty group means every row, so an empty group is swapped for "?" here to
    // keep it from listing the whole catalogue.
    auto out = catalogo(folder, grupo.empty() ? std::string_view("?") : grupo, tick);
    if (out)
        std::stable_sort(out->begin(), out->end(), [](const Actividad& a, const Actividad& b) {
            // Codes compare as text, so "10" sorts before "9". The sort is stable, which keeps
            // rows with equal codes in table order.
            return a.codigo < b.codigo;
        });
    return out;
}

// Passes an empty group to lift the filter. Unlike catalogoGrupo, it leaves the rows in table
// order.
storage::Result<std::vector<Actividad>> catalogoCompleto(storage::DataFolder& folder,
                                                         const std::vector<std::string>& tick) {
    return catalogo(folder, {}, tick);
}

// Lists the catalogue rows of every period, since "periodo" is not read, and overlays the saved
// quantity and total on matching codes. Games that were not saved stay unticked.
storage::Result<std::vector<Juego>> catalogoJuegos(storage::DataFolder& folder,
                                                   const std::vector<Juego>& guardados) {
    std::vector<Juego> out;
    if (!folder.exists(kIcjuegos)) return out;
    auto o = abrir(folder, kIcjuegos, {"codjue", "descripcio", "monto"});
    if (!o) return o.status();
    storage::Cursor c = o->t->scan();
    for (; c.valid(); (void)c.next()) {
        Juego j;
        j.codjue = core::text::trimmed(txt(c.get(o->idx[0])));
        j.descripcio = core::text::trimmed(txt(c.get(o->idx[1])));
        j.monto = num(c.get(o->idx[2]));
        // The loop runs to the end, so if guardados repeats a code the last entry decides the
        // quantity and total.
        for (const Juego& g : guardados)
            if (g.codjue == j.codjue) {
                j.chequeo = true;
                j.cantidad = g.cantidad;
                j.montoto = g.montoto;
            }
        out.push_back(std::move(j));
    }
    STORAGE_TRY(c.status());
    return out;
}

storage::Result<std::vector<std::pair<std::string, std::string>>> descuentosEspeciales(
    storage::DataFolder& folder) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!folder.exists(kIcdesesp)) return out;
    auto o = abrir(folder, kIcdesesp, {"codigo", "descripcio"});
    if (!o) return o.status();
    storage::Cursor c = o->t->scan();
    for (; c.valid(); (void)c.next())
        out.emplace_back(core::text::trimmed(txt(c.get(o->idx[0]))),
                         core::text::trimmed(txt(c.get(o->idx[1]))));
    STORAGE_TRY(c.status());
    return out;
}

// ---- scratch tables ----------------------------------------------------------

storage::Status escribirConsulact1(storage::DataFolder& folder,
                                   const std::vector<Actividad>& rows) {
    auto t = rehacer(folder, kConsulact1,
                     {{"GRUPO", 'C', 1, 0},
                      {"CODIGO", 'C', 10, 0},
                      {"ACTIVIDAD", 'C', 60, 0},
                      {"PORCENTAJE", 'N', 8, 3}});
    if (!t) return t.status();
    for (const Actividad& a : rows) {
        storage::Record r = (*t)->blank();
        // Positions follow the layout list above, because the table has just been created from it.
        // Moving or adding a column means changing both places.
        r[0] = expr::Value(a.grupo);
        r[1] = expr::Value(a.codigo);
        r[2] = expr::Value(a.actividad);
        r[3] = expr::Value(a.porcentaje);
        auto ap = (*t)->append(r);
        if (!ap) return ap.status();
    }
    return {};
}

// Rebuilds the games scratch table from rows. Here MONTO is the unit price and MONTOTO the line
// total, whereas the stored table of saved games keeps the total in its "monto" column.
storage::Status escribirTempojueg(storage::DataFolder& folder, const std::vector<Juego>& rows) {
    auto t = rehacer(folder, kTempojueg,
                     {{"CODJUE", 'C', 5, 0},
                      {"DESCRIPCIO", 'C', 60, 0},
                      {"MONTO", 'N', 12, 2},
                      {"CHEQUEO", 'L', 1, 0},
                      {"CANTIDAD", 'N', 3, 0},
                      {"MONTOTO", 'N', 6, 0}});
    if (!t) return t.status();
    for (const Juego& j : rows) {
        storage::Record r = (*t)->blank();
        r[0] = expr::Value(j.codjue);
        r[1] = expr::Value(j.descripcio);
        r[2] = expr::Value(j.monto);
        r[3] = expr::Value(j.chequeo);
        r[4] = expr::Value(j.cantidad);
        r[5] = expr::Value(j.montoto);
        auto ap = (*t)->append(r);
        if (!ap) return ap.status();
    }
    return {};
}

// ---- replacements ------------------------------------------------------------

storage::Status reemplazarActividades(storage::DataFolder& folder, std::string_view matricula,
                                      std::string_view grupo,
                                      const std::vector<ActividadGuardada>& rows) {
    // Nothing here opens a transaction, so a failure after the deletions returns with the work
    // half done unless the caller has begun one, as salir does.
    const std::string mine = core::text::trimmed(matricula);
    if (mine.empty()) return sinMatricula();
    auto o = abrir(folder, kIcmatact, {"matricula", "cod_activ", "grupo"});
    if (!o) return o.status();
    const std::string g = core::text::upperTrimmed(grupo);
    STORAGE_TRY(borrarDe(*o->t, o->idx[0], mine, [&](const storage::Cursor& c) {
        // With a group given, only that group's rows are replaced; without one, all the activities
        // of the matricula are.
        return g.empty() || core::text::upperTrimmed(txt(c.get(o->idx[2]))) == g;
    }));
    for (const ActividadGuardada& a : rows) {
        const std::string code = core::text::trimmed(a.codigo);
        // A given group overrides the one in the row: with g "B", a row marked "A" is saved under
        // "B". With no group given, each row keeps its own.
        const std::string rowGroup = core::text::upperTrimmed(g.empty() ? a.grupo : g);
        // Rows with a blank code or an unknown group are skipped without an error, which is how
        // unfilled lines from nuevo drop out on saving. The registry:: prefix is needed because
        // the parameter grupo hides the function.
        if (code.empty() || !registry::grupo(rowGroup)) continue;
        storage::Record r = o->t->blank();
        // Fields are set through idx because the column order of a stored table is not fixed here,
        // unlike that of the scratch tables.
        r[static_cast<size_t>(o->idx[0])] = expr::Value(mine);
        r[static_cast<size_t>(o->idx[1])] = expr::Value(code);
        r[static_cast<size_t>(o->idx[2])] = expr::Value(rowGroup);
        auto ap = o->t->append(r);
        if (!ap) return ap.status();
    }
    return {};
}

storage::Status reemplazarJuegos(storage::DataFolder& folder, std::string_view matricula, int ano,
                                 const std::vector<Juego>& rows) {
    const std::string mine = core::text::trimmed(matricula);
    if (mine.empty()) return sinMatricula();
    auto o = abrir(folder, kIcmatjue, {"matricula", "codjue", "ano", "cantidad", "monto"});
    if (!o) return o.status();
    // Only the rows of the given year are removed; other years stay. Since unticked rows are not
    // appended below, a list with nothing ticked clears that year.
    STORAGE_TRY(borrarDe(*o->t, o->idx[0], mine, [&](const storage::Cursor& c) {
        return num(c.get(o->idx[2])).toInt64() == ano;
    }));
    for (const Juego& j : rows) {
        if (!j.chequeo || core::text::trim(j.codjue).empty()) continue;
        storage::Record r = o->t->blank();
        r[static_cast<size_t>(o->idx[0])] = expr::Value(mine);
        r[static_cast<size_t>(o->idx[1])] = expr::Value(core::text::trimmed(j.codjue));
        r[static_cast<size_t>(o->idx[2])] = expr::Value(ano);
        r[static_cast<size_t>(o->idx[3])] = expr::Value(j.cantidad);
        // The line total goes into "monto", matching what juegosGuardados reads back into montoto.
        r[static_cast<size_t>(o->idx[4])] = expr::Value(j.montoto);
        auto ap = o->t->append(r);
        if (!ap) return ap.status();
    }
    return {};
}

storage::Status reemplazarOtros(storage::DataFolder& folder, std::string_view matricula,
                                const std::vector<OtroEstablecimiento>& rows) {
    const std::string mine = core::text::trimmed(matricula);
    if (mine.empty()) return sinMatricula();
    auto o = abrir(folder, kIcotrses, {"matricula", "regindco", "direccion"});
    if (!o) return o.status();
    // There is no further key such as a group or year, so every row of the matricula is replaced.
    STORAGE_TRY(borrarDe(*o->t, o->idx[0], mine, [](const storage::Cursor&) { return true; }));
    for (const OtroEstablecimiento& e : rows) {
        const std::string reg = core::text::trimmed(e.regindco);
        const std::string dir = core::text::trimmed(e.direccion);
        // One filled field is enough to keep a row; only fully blank ones are dropped.
        if (reg.empty() && dir.empty()) continue;
        storage::Record r = o->t->blank();
        r[static_cast<size_t>(o->idx[0])] = expr::Value(mine);
        r[static_cast<size_t>(o->idx[1])] = expr::Value(reg);
        r[static_cast<size_t>(o->idx[2])] = expr::Value(dir);
        auto ap = o->t->append(r);
        if (!ap) return ap.status();
    }
    return {};
}

// ---- the games picker's rules ------------------------------------------------

void juegoSeleccionEntrada(Juego& j) {
    // A ticked line keeps its figures. An unticked one is reset so that no quantity or total is
    // left over when the user enters it.
    if (j.chequeo) return;
    j.cantidad = 0;
    j.montoto = expr::Decimal();
}

// Applies a quantity to a line and returns false if it is refused. All the checks come before the
// first assignment, so a refused quantity leaves the line as it was. With a unit price of 1500 and
// quantity 3 the total is 4500; if that is within kMaxMontoto the line is ticked and stores 3 and
// 4500.
bool juegoCantidad(Juego& j, int cantidad) {
    if (cantidad < 0 || cantidad > kMaxCantidad) return false;
    if (cantidad > 0) {
        auto total = expr::Decimal::mul(j.monto, expr::Decimal::fromInt(cantidad));
        // The total can be refused even when the quantity is in range, either because the product
        // could not be computed or because it exceeds kMaxMontoto.
        if (!total || total->toInt64() > kMaxMontoto) return false;
        j.cantidad = cantidad;
        j.chequeo = true;
        j.montoto = *total;
        return true;
    }
    // Quantity zero is accepted and means removing the game: a ticked line loses its tick and its
    // total.
    j.cantidad = 0;
    if (j.chequeo) {
        j.chequeo = false;
        j.montoto = expr::Decimal();
    }
    return true;
}

// Only ticked lines count, so a total left on an unticked line does not affect the sum. An empty
// list gives the default Decimal.
expr::Decimal totalJuegos(const std::vector<Juego>& rows) {
    expr::Decimal sum;
    for (const Juego& j : rows)
        if (j.chequeo) sum += j.montoto;
    return sum;
}

// ---- the activity list -------------------------------------------------------

ListaActividadesF4::ListaActividadesF4(core::Dialogs& dialogs, fs::path dataFolder,
                                       std::string matricula)
    : m_dialogs(dialogs),
      m_path(std::move(dataFolder)),
      m_matricula(core::text::trimmed(matricula)) {}

ListaActividadesF4::~ListaActividadesF4() = default;

storage::Status ListaActividadesF4::open() {
    // The lock comes before any table work because a second screen on the same folder would
    // otherwise rebuild the same scratch table. It is then moved into a member so that it outlives
    // this call.
    auto lock = core::ScreenLock::acquire(m_path, kLockF4act);
    if (!lock) {
        m_dialogs.stop(msg::kListaActividadesEnUso);
        return lock.status();
    }
    m_lock = std::move(lock.value());
    auto df = storage::DataFolder::open(m_path);
    if (!df) return df.status();
    m_folder = std::move(df.value());
    auto guardadas = actividadesGuardadas(*m_folder, m_matricula);
    storage::Status s = guardadas.status();
    if (s) {
        // One line per stored activity: the first catalogue row of its code.
        std::vector<Actividad> rows;
        for (const ActividadGuardada& g : *guardadas) {
            // Codes are looked up one at a time so that several catalogue rows for one code cannot
            // add extra lines to the list.
            auto lines = listaActividades(*m_folder, {g});
            if (!lines) {
                s = lines.status();
                break;
            }
            // An activity missing from the catalogue still gets a line with its group and code.
            // Three stored codes with the second unknown give three rows; dropping it would make
            // salir delete it, since salir rewrites everything from m_rows.
            rows.push_back(lines->empty() ? Actividad{g.grupo, g.codigo, {}, {}, {}, false}
                                          : lines->front());
        }
        if (s) s = escribirConsulact1(*m_folder, rows);
        m_rows = std::move(rows);
    }
    if (!s) {
        m_dialogs.stop(std::string(msg::kErrorTabla) + core::tableError(kConsulact1, s));
        return s;
    }
    // m_current is either -1, meaning no row, or a valid index into m_rows. The other methods
    // index with it on that basis.
    m_current = m_rows.empty() ? -1 : 0;
    return {};
}

// An index out of range is ignored and the previous selection stays, which keeps m_current valid.
void ListaActividadesF4::setCurrent(int i) {
    if (i >= 0 && i < static_cast<int>(m_rows.size())) m_current = i;
}

// Adds a blank row and selects it, so that the next elegir fills it. If it stays blank it is not
// saved.
void ListaActividadesF4::nuevo() {
    m_rows.push_back({});
    m_current = static_cast<int>(m_rows.size()) - 1;
}

// Sets one logical field in each ICMAE row of this matricula. Record numbers are gathered first
// and updated after the scan, and each record is read back whole so that its other fields are
// written unchanged. Finding no row counts as success.
storage::Status ListaActividadesF4::setFlag(storage::DataFolder& folder, std::string_view field,
                                            bool on) {
    auto o = abrir(folder, "ICMAE", {"matricula", field});
    if (!o) return o.status();
    storage::Cursor c = o->t->scan();
    std::vector<uint32_t> mine;
    for (; c.valid(); (void)c.next())
        if (core::text::trimmed(txt(c.get(o->idx[0]))) == m_matricula) mine.push_back(c.recno());
    STORAGE_TRY(c.status());
    for (uint32_t recno : mine) {
        auto r = o->t->read(recno);
        if (!r) return r.status();
        (*r)[static_cast<size_t>(o->idx[1])] = expr::Value(on);
        STORAGE_TRY(o->t->update(recno, *r));
    }
    return {};
}

// Returns false if there is no selection or the user declines. The group flag in ICMAE is written
// straight away, while the stored activity rows change only when salir runs.
bool ListaActividadesF4::eliminar() {
    if (m_current < 0 || !m_folder) return false;
    if (!m_dialogs.ask(msg::kDeseaBorrarFicha, msg::kAtencion, core::Icon::Question, true))
        return false;
    // Must be a copy: the group is still needed after erase, when a reference would point at
    // another row or past the end.
    const Actividad gone = m_rows[static_cast<size_t>(m_current)];
    m_rows.erase(m_rows.begin() + m_current);
    if (const Grupo* g = grupo(gone.grupo)) {
        // The flag is cleared only when the last activity of the group goes. Rows without a code
        // do not count, as they would not be saved either.
        const bool remains = std::any_of(m_rows.begin(), m_rows.end(), [&](const Actividad& a) {
            return grupo(a.grupo) == g && !core::text::trim(a.codigo).empty();
        });
        if (!remains) {
            storage::Status s = setFlag(*m_folder, g->field, false);
            if (!s) m_dialogs.stop(std::string(msg::kErrorTabla) + core::tableError("ICMAE", s));
        }
    }
    // Selects the row before the deleted one: removing index 2 selects 1, removing index 0 keeps
    // 0, and removing the last remaining row gives -1.
    m_current = m_rows.empty() ? -1 : std::max(0, m_current - 1);
    return true;
}

// Offers the whole catalogue with the codes already in the list ticked. Call it only after open()
// has succeeded, because m_folder is used without a check.
storage::Result<std::vector<Actividad>> ListaActividadesF4::catalogo() {
    std::vector<std::string> tick;
    for (const Actividad& a : m_rows) tick.push_back(a.codigo);
    return catalogoCompleto(*m_folder, tick);
}

void ListaActividadesF4::elegir(const Actividad& a) {
    // With no selection a row is created first. The reference below has to be taken after this,
    // since push_back may move the rows in memory.
    if (m_current < 0) nuevo();
    Actividad& row = m_rows[static_cast<size_t>(m_current)];
    row.grupo = a.grupo;
    row.codigo = a.codigo;
    row.actividad = a.actividad;
    row.porcentaje = a.porcentaje;
}

// Saves the list and returns the selected activity. nullopt means nothing was confirmed as saved,
// while an Eleccion with default values means the save worked but no row was selected.
std::optional<ListaActividadesF4::Eleccion> ListaActividadesF4::salir() {
    if (!m_folder) return std::nullopt;
    std::vector<ActividadGuardada> rows;
    for (const Actividad& a : m_rows) rows.push_back({a.codigo, a.grupo});
    storage::Status s;
    {
        // The activity rows and the group flags share one transaction, and commit is reached only
        // if every step before it succeeded.
        auto tx = m_folder->begin();
        s = tx.status();
        // The empty group replaces the activities of all groups at once, with each row keeping its
        // own group.
        if (s) s = reemplazarActividades(*m_folder, m_matricula, {}, rows);
        for (const Grupo& g : kGrupos) {
            if (!s) break;
            // Uses the same conditions under which a row is stored, a known group and a code that
            // is not blank. This loop only raises flags; clearing them is left to eliminar.
            const bool present = std::any_of(rows.begin(), rows.end(), [&](const auto& r) {
                return grupo(r.grupo) == &g && !core::text::trim(r.codigo).empty();
            });
            if (present) s = setFlag(*m_folder, g.field, true);
        }
        if (s) s = tx->commit();
    }
    if (!s) {
        m_dialogs.stop(std::string(msg::kErrorTabla) + core::tableError(kIcmatact, s));
        return std::nullopt;
    }
    Eleccion e;
    if (m_current >= 0) {
        e.codigo = m_rows[static_cast<size_t>(m_current)].codigo;
        e.porcentaje = m_rows[static_cast<size_t>(m_current)].porcentaje;
    }
    return e;
}

}  // namespace registry
