/*
 * Prints the marked debts of an establishment, as a bill through a report layout or as a barcode
 * sheet through an external formatter. The options dialog settles the layout name, observation and
 * year filter, and passes them on through session variables and its Restriccion. ImpresionPagos
 * joins each marked debt to its concept rows, writes fixed-name work tables in the data folder,
 * and then starts the report that reads them. The discount schedule and the current-row holder
 * must be in place before a report runs, because the functions registered for layouts read both.
 */
#include "payments/impresion.h"

#include <algorithm>
#include <cctype>

#include "catalog/settings_file.h"
#include "core/engine_messages.h"
#include "core/funciones.h"
#include "core/report/engine.h"
#include "core/report/messages.h"
#include "core/settings.h"
#include "core/text.h"
#include "lectura.h"
#include "payments/pagos.h"
#include "payments/temporales.h"
#include "storage/table.h"

namespace payments {

namespace fs = std::filesystem;
using expr::Decimal;
using expr::Value;
namespace t = textos_impresion;
namespace cfg = core::settings;

// ---- the year filter ----------------------------------------------------

bool Restriccion::admite(int anio) const {
    // Bounds are inclusive except in AntesDe: with desde at 2023, AntesDe admits 2022 but not
    // 2023. Each kind reads only the bounds it needs, so the others may hold anything.
    switch (tipo) {
        case Tipo::Nada:
            return false;
        case Tipo::Todas:
            return true;
        case Tipo::HastaAnio:
            return anio <= hasta;
        case Tipo::Anio:
            return anio == desde;
        case Tipo::AntesDe:
            return anio < desde;
        case Tipo::Intervalo:
            return anio >= desde && anio <= hasta;
    }
    return false;
}

// ---- dates ----------------------------------------------------------------

std::string fechaLimite(const expr::Date& fecha) {
    static const char* const kMeses[] = {"Enero",      "Febrero", "Marzo",     "Abril",
                                         "Mayo",       "Junio",   "Julio",     "Agosto",
                                         "Septiembre", "Octubre", "Noviembre", "Diciembre"};
    // Must come before the month is used as an index into kMeses.
    if (fecha.isEmpty()) return {};
    // The day is the last of the month, not the one given: 10 February 2024 gives "29 Febrero
    // 2024".
    const int dia = ultimoDia(fecha.year(), fecha.month());
    return core::STRZERO(dia, 2) + " " + kMeses[fecha.month() - 1] + " " +
           core::STRZERO(fecha.year(), 4);
}

// Reads day, month, year with or without separators: "31/12/2024" and "31-12-2024" both reduce to
// "31122024", giving year 2024, month 12, day 31. Other text in the observation makes the length
// or digit test fail and yields nullopt.
std::optional<expr::Date> venceDeObservacion(std::string_view observacion) {
    std::string s;
    for (char c : core::text::trimmed(observacion))
        if (c != '-' && c != '/') s += c;
    // These tests also keep std::stoi from throwing on the pieces cut below. The cast is needed
    // because isdigit is undefined for negative char values, which accented letters can produce.
    if (s.size() != 8 || !std::all_of(s.begin(), s.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return std::nullopt;
    return expr::Date::fromYmd(std::stoi(s.substr(4, 4)), std::stoi(s.substr(2, 2)),
                               std::stoi(s.substr(0, 2)));
}

// ---- the print options dialog ----------------------------------------------

namespace {

std::string mayus(std::string_view s) {
    return core::text::upper(core::text::trimmed(s));
}

bool esVeldro(std::string_view nombre) {
    const std::string n = mayus(nombre);
    return n == kVeldroBanco || n == kVeldroCodBarra;
}

// Shared by the constructor and both setters, so m_desde and m_hasta stay within the limits
// whatever is typed.
int enRango(int anio) {
    return std::clamp(anio, OpcionesImpresion::kAnioMinimo, OpcionesImpresion::kAnioMaximo);
}

}  // namespace

OpcionesImpresion::OpcionesImpresion(core::Session& session, core::Dialogs& dialogs,
                                     fs::path carpeta)
    : m_session(session), m_dialogs(dialogs), m_carpeta(std::move(carpeta)) {
    // The saved name has to reach the session before nombre is read from it. If the file or the
    // variable is missing, the name already in the session stands.
    if (auto f = catalog::SettingsFile::read(m_carpeta, kArchivoNombre))
        if (auto v = f->get(kVarNombre)) m_session.set(kVarNombre, *v);
    nombre = core::text::trimmed(m_session.text(kVarNombre));
    observacion = core::text::trimmed(m_session.text("G_Observacion"));
    // The interval starts from today's year, while the options in elegir and aceptar count from
    // the working date.
    m_desde = m_hasta = enRango(m_session.today().year());
}

// Sets a provisional restriction. aceptar computes it again from m_opcion and cancelar clears it,
// so this one survives only when the window is closed through cerrarVentana. A number outside 1 to
// 5 changes nothing.
void OpcionesImpresion::elegir(int opcion) {
    if (opcion < 1 || opcion > 5) return;
    m_opcion = opcion;
    const int y = m_session.workingDate().year();
    using T = Restriccion::Tipo;
    switch (opcion) {
        case 1:
        case 4:
            m_restriccion = {T::Todas};
            break;
        case 2:
            m_restriccion = {T::Anio, y - 1, y - 1};
            break;
        case 3:
            m_restriccion = {T::AntesDe, y - 1, 0};
            break;
        default:
            // Option 5 has no range until aceptar reads the two years.
            m_restriccion = {};
            break;
    }
}

void OpcionesImpresion::setDesde(int anio) {
    m_desde = enRango(anio);
}

void OpcionesImpresion::setHasta(int anio) {
    m_hasta = enRango(anio);
}

// Validates before it touches the session: a returned field other than Ninguno means that the
// dialog stays open, with the session variables unchanged. Ninguno means that it has been accepted
// and closed.
OpcionesImpresion::Campo OpcionesImpresion::aceptar() {
    const std::string n = core::text::trimmed(nombre);
    // The name becomes a file name: only a name that can name a layout.
    if (mayus(n) != kVeldroCodBarra && !core::report::validLayoutName(n)) {
        m_dialogs.stop(core::report::msg::nombreInvalido(n));
        return Campo::Nombre;
    }
    const int y = m_session.workingDate().year();
    using T = Restriccion::Tipo;
    // With a working year of 2024, option 1 admits years up to 2024, option 2 only 2024, option 3
    // those up to 2022, and option 4 all.
    switch (m_opcion) {
        case 1:
            m_restriccion = {T::HastaAnio, 0, y};
            break;
        case 2:
            m_restriccion = {T::Anio, y, y};
            break;
        case 3:
            m_restriccion = {T::AntesDe, y - 1, 0};
            break;
        case 4:
            m_restriccion = {T::Todas};
            break;
        default:
            // Equal years are a valid interval of one year.
            if (m_desde > m_hasta) {
                m_dialogs.info(t::kAniosIncorrectos);
                return Campo::Desde;
            }
            m_restriccion = {T::Intervalo, m_desde, m_hasta};
            break;
    }
    m_session.set(kVarNombre, n);
    m_session.set("g_observa", core::text::trimmed(observacion));
    // Padded to the 100 characters of the observa column in Factura; a longer text is not cut
    // here. g_observa keeps the trimmed form of the same text.
    std::string typed = observacion;
    if (typed.size() < 100) typed.append(100 - typed.size(), ' ');
    m_session.set("G_Observacion", typed);
    m_session.set("G_OpcPagosOpciones", m_opcion);
    // Runs after the name is in the session, since the callback set by imprimir reads it there to
    // decide whether to build the sheet tables.
    if (onAceptado) onAceptado(*this);
    m_session.set(cfg::kFechalimite, fechaLimite(m_session.workingDate()));
    cerrar();
    return Campo::Ninguno;
}

// The default restriction is what makes imprimir stop after the dialog.
void OpcionesImpresion::cancelar() {
    m_restriccion = {};
    cerrar();
}

void OpcionesImpresion::cerrarVentana() {
    // Leaves the restriction as it is, unlike cancelar.
    cerrar();
}

void OpcionesImpresion::cerrar() {
    // A second call does nothing, so the file is written once per dialog however it is closed.
    if (m_cerrado) return;
    m_cerrado = true;
    // The file is read again so that its other variables survive the write; if it cannot be read,
    // a new one is started.
    catalog::SettingsFile f =
        catalog::SettingsFile::read(m_carpeta, kArchivoNombre).value_or(catalog::SettingsFile{});
    // Taken from the session rather than from nombre, so a name typed and then cancelled is not
    // saved.
    f.set(kVarNombre, m_session.text(kVarNombre));
    storage::Status st = f.write(m_carpeta, kArchivoNombre);
    if (!st.isOk())
        m_dialogs.stop("No se pudo guardar el nombre del reporte en " +
                       std::string(kArchivoNombre) + ": " + core::spanishMessage(st));
}

// ---- the print button -------------------------------------------------------

namespace {

using Fila = std::vector<Value>;

storage::FieldDef N(std::string nombre, int ancho = 20, int decimales = 0) {
    return {std::move(nombre), 'N', ancho, decimales};
}

// The concept columns the barcode sheet and its layouts read, in order.
constexpr const char* kConceptosHoja[] = {"AVITA", "BOMBE", "EXTEM", "FORMU", "RECIB",
                                          "RORAZ", "JUEGO", "PATNE", "RTICA", "PESAS"};

// A marked debt row with its concept row.
struct Marcada {
    // Both pointers lead into data owned by Pagos, so they hold only until its debts or its
    // valuation change; juntarMarcadas builds them anew.
    const FilaDeuda* deuda;
    const FilaConceptos* conceptos;
};

// Amounts on the sheet carry no decimals.
Value entero(const Decimal& d) {
    return Value(d.round(0));
}

// The columns of TmpFactura and of ICFACTURA after the establishment's.
const std::vector<std::string> kOrdenHoja = {"interes", "ano",       "avita",    "bombe",   "extem",
                                             "formu",   "recib",     "roraz",    "juego",   "patne",
                                             "rtica",   "pesas",     "numerorc", "emision", "neto",
                                             "descuen", "matricula", "sanmi",    "vence_a"};

}  // namespace

struct ImpresionPagos::Impl {
    // Context and Pagos are held by reference and must outlive this object.
    core::Context& ctx;
    const Pagos& pagos;
    fs::path carpeta;
    MotorDeuda motor;
    std::vector<Marcada> marcadas;
    Valoracion conCalendario;  // the valuation with the bill's discount schedule
    // Its address goes to the report run through RunOptions, and CalcularDescuentos reads the
    // printed row from it.
    core::report::CurrentRow fila;
    expr::FunctionTable funciones;

    Impl(core::Context& c, const Pagos& p)
        : ctx(c), pagos(p), carpeta(c.session.dataFolder()), motor(carpeta, c.session, c.dialogs) {
        registrarFunciones();
    }

    // Returns false so that a caller can report and leave in a single return statement.
    bool fallo(std::string_view tabla, const storage::Status& st) {
        ctx.dialogs.stop("No se pudo procesar la tabla " + core::tableError(tabla, st));
        return false;
    }

    // A fixed-name table of the data folder made again with these rows.
    bool escribir(std::string_view nombre, const storage::Layout& layout,
                  const std::vector<Fila>& filas) {
        // An old table is dropped first because its columns may differ: the concept columns follow
        // the current valuation.
        if (auto viejo = storage::findFile(carpeta, nombre)) {
            storage::Status st = storage::dropTable(*viejo);
            if (!st.isOk()) return fallo(nombre, st);
        }
        auto c = storage::Table::create(carpeta / (std::string(nombre) + ".DBF"), layout);
        if (!c) return fallo(nombre, c.status());
        storage::Table& tb = **c;
        for (const Fila& f : filas) {
            storage::Record r = tb.blank();
            // Values are matched to fields by position, so rows must be built in layout order. A
            // row shorter than the layout leaves its last fields blank.
            for (size_t i = 0; i < r.size() && i < f.size(); ++i) r[i] = f[i];
            auto a = tb.append(r);
            if (!a) return fallo(nombre, a.status());
        }
        return true;
    }

    std::string matricula() const { return pagos.matricula(); }

    // CamPago's layout: the debt row's fields (its due date as vence_a), the
    // concept row's (its due date as vence_b), the matricula.
    storage::Layout layoutCamPago() const {
        // Both source layouts have a VENCE field; without the renaming the table would hold two
        // columns of the same name.
        storage::Layout l = layoutDeudas();
        for (auto& f : l)
            if (core::text::upper(f.name) == "VENCE") f.name = "vence_a";
        for (auto f : layoutConceptos(*pagos.valoracion())) {
            if (core::text::upper(f.name) == "VENCE") f.name = "vence_b";
            l.push_back(f);
        }
        l.push_back({"matricula", 'C', 5, 0});
        return l;
    }

    Fila filaCamPago(const Marcada& m) const {
        // Must push values in the same order as layoutCamPago lists fields: debt, concepts,
        // matricula. A change in one calls for the same change in the other.
        Fila f = valoresDeuda(*m.deuda);
        for (Value& v : valoresConceptos(*pagos.valoracion(), *m.conceptos))
            f.push_back(std::move(v));
        f.emplace_back(matricula());
        return f;
    }

    void juntarMarcadas() {
        marcadas.clear();
        // Dereferenced without a test: callers check that the valuation exists first.
        const Valoracion& v = *pagos.valoracion();
        for (const FilaDeuda& d : pagos.deudas()) {
            if (!d.marcar) continue;
            // Joined by year and due date. A debt that matches two concept rows gives two entries,
            // and one that matches none is left out even though it is marked.
            for (const FilaConceptos& c : v.filasConceptos)
                if (c.ano == d.anio() && c.vence == d.vence) marcadas.push_back({&d, &c});
        }
    }

    // The marked rows gathered, LAMATRICULA set; false (said) when none is marked.
    bool marcadasParaImprimir() {
        juntarMarcadas();
        // Also true when rows are marked but none has a matching concept row.
        if (marcadas.empty()) {
            ctx.dialogs.info(t::kSinMarcas);
            return false;
        }
        ctx.session.set(cfg::kLamatricula, matricula());
        return true;
    }

    bool camPago() {
        std::vector<Fila> filas;
        for (const Marcada& m : marcadas) filas.push_back(filaCamPago(m));
        return escribir("CamPago", layoutCamPago(), filas);
    }

    // CamPago's columns plus the observation, for the years that the restriction admits. If it
    // admits none, the table is still written, empty, and the result is true.
    bool factura(const Restriccion& r) {
        storage::Layout l = layoutCamPago();
        l.push_back({"observa", 'C', 100, 0});
        std::vector<Fila> filas;
        for (const Marcada& m : marcadas) {
            if (!r.admite(m.deuda->anio())) continue;
            Fila f = filaCamPago(m);
            f.emplace_back(ctx.session.text("G_Observacion"));
            filas.push_back(std::move(f));
        }
        return escribir("Factura", l, filas);
    }

    // A concept column of a concept row; 0 for a concept the sheet lacks.
    Decimal concepto(const FilaConceptos& f, std::string_view codigo) const {
        const int col = pagos.valoracion()->columna(codigo);
        // Covers both a concept missing from the valuation and a row with fewer values than there
        // are columns.
        if (col < 0 || static_cast<size_t>(col) >= f.valores.size()) return {};
        return f.valores[static_cast<size_t>(col)];
    }

    // crFactura's columns, by name, for crFactura and the tables after it.
    struct Columna {
        // The field and the function that computes it are kept together, so a table can pick
        // columns in any order without its values drifting away from its layout.
        storage::FieldDef campo;
        std::function<Value(const Marcada&)> valor;
    };
    // The order here is also crFactura's column order. The functions that capture this are valid
    // only while the Impl lives.
    std::vector<Columna> columnasHoja() const {
        std::vector<Columna> c;
        c.push_back({N("interes"), [](const Marcada& m) { return entero(m.deuda->interes); }});
        c.push_back({N("ano", 4), [](const Marcada& m) { return Value(m.conceptos->ano); }});
        for (const char* codigo : kConceptosHoja)
            c.push_back({N(core::text::lower(codigo)), [this, codigo](const Marcada& m) {
                             return entero(concepto(*m.conceptos, codigo));
                         }});
        // The amount before the discount.
        c.push_back({N("neto"), [](const Marcada& m) {
                         // Each part is rounded before adding, so neto agrees with the descuen
                         // column printed beside it. With neto 100.4 and descuen -10.4 the result
                         // is 100 + 10 = 110; rounding the sum 110.8 would give 111. The absolute
                         // value makes the sign of the stored discount irrelevant.
                         return entero(m.deuda->neto.round(0) + m.deuda->descuen.round(0).abs());
                     }});
        c.push_back({N("descuen"), [](const Marcada& m) { return entero(m.deuda->descuen); }});
        c.push_back({N("numerorc", 8), [](const Marcada&) { return Value(0); }});
        c.push_back(
            {{"emision", 'D', 8, 0}, [](const Marcada& m) { return Value(m.deuda->emision); }});
        c.push_back(
            {{"matricula", 'C', 5, 0}, [this](const Marcada&) { return Value(matricula()); }});
        c.push_back({N("sanmi"),
                     [this](const Marcada& m) { return entero(concepto(*m.conceptos, "SANMI")); }});
        c.push_back(
            {{"vence_a", 'D', 8, 0}, [](const Marcada& m) { return Value(m.deuda->vence); }});
        return c;
    }

    // A table of crFactura's columns picked by name in the order given,
    // after the columns of `prefijo` holding the same values on every row.
    bool tablaHoja(std::string_view nombre, const std::vector<std::string>& orden,
                   const std::vector<const Marcada*>& filas, storage::Layout prefijo = {},
                   const Fila& valoresPrefijo = {}) {
        const std::vector<Columna> columnas = columnasHoja();
        // Points into columnas, which therefore has to live until the rows are built.
        std::vector<const Columna*> elegidas;
        // The outer loop runs over the requested names, so orden decides the column order. The
        // comparison is exact, and a name that matches no column is dropped without a message.
        for (const std::string& n : orden)
            for (const Columna& c : columnas)
                if (c.campo.name == n) elegidas.push_back(&c);
        storage::Layout l = std::move(prefijo);
        for (const Columna* c : elegidas) l.push_back(c->campo);
        std::vector<Fila> out;
        for (const Marcada* m : filas) {
            // valoresPrefijo must follow the field order of prefijo, because the chosen columns
            // are appended right after it.
            Fila f = valoresPrefijo;
            for (const Columna* c : elegidas) f.push_back(c->valor(*m));
            out.push_back(std::move(f));
        }
        return escribir(nombre, l, out);
    }

    // The pointers lead into marcadas, so they become invalid when juntarMarcadas runs again.
    std::vector<const Marcada*> todas() const {
        std::vector<const Marcada*> out;
        for (const Marcada& m : marcadas) out.push_back(&m);
        return out;
    }

    bool crFactura() {
        std::vector<std::string> orden;
        // Feeding the columns' own names back keeps their definition order.
        for (const Columna& c : columnasHoja()) orden.push_back(c.campo.name);
        return tablaHoja("crFactura", orden, todas());
    }

    void bancos() {
        std::vector<std::pair<std::string, std::string>> b;
        if (auto tb = detail::Tabla::abrir(carpeta, "ICEBADE")) {
            if (auto filas = tb->filas()) {
                const int iRecibo = tb->campo("recibo");
                for (const storage::Record& r : *filas) {
                    // Stops at three accounts, or at once if the recibo column does not exist.
                    if (iRecibo < 0 || b.size() == 3) break;
                    const Value& v = r[static_cast<size_t>(iRecibo)];
                    if (v.isLogical() && v.logical())
                        b.emplace_back(tb->texto(r, "nombre"), tb->texto(r, "cuenta"));
                }
            }
        }
        // All three pairs are set every time, so an unused slot is emptied instead of keeping the
        // bank of an earlier print. A table that cannot be read leaves the three empty.
        for (size_t i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i + 1);
            ctx.session.set("NombreBco" + n, i < b.size() ? b[i].first : std::string());
            ctx.session.set("NumeroCta" + n, i < b.size() ? b[i].second : std::string());
        }
    }

    void numeroRecibo() {
        const std::string anio = std::to_string(ctx.session.workingDate().year());
        if (auto tb = detail::Tabla::abrir(carpeta, "ICCONSEC")) {
            if (auto filas = tb->filas())
                for (const storage::Record& r : *filas)
                    if (tb->texto(r, "periodo") == anio) {
                        ctx.session.set("NumeroRecibo", tb->texto(r, "numin"));
                        return;
                    }
        }
        // Reached when the table cannot be read as well as when the year has no row. It only
        // informs: imprimir goes on, and NumeroRecibo keeps its previous value.
        ctx.dialogs.stop(t::kSinConsecutivos);
    }

    // The bill's discount schedule: the payment date's year from its month
    // on, grouped with the largest month of each group, the largest discount
    // first, three rows at most.
    std::vector<TasaMes> calendario() {
        std::vector<TasaMes> out;
        const expr::Date p = pagos.fechaPago();
        auto tb = detail::Tabla::abrir(carpeta, "ICDIAAC");
        if (!tb) return out;
        auto filas = tb->filas();
        if (!filas) return out;
        for (const storage::Record& r : *filas) {
            TasaMes f;
            f.periodo = tb->texto(r, "periodo");
            f.mes = static_cast<int>(tb->numero(r, "mes").toInt64());
            f.descuento = tb->numero(r, "descuento");
            f.intereses = tb->numero(r, "intereses");
            f.conceptos = tb->texto(r, "conceptos");
            // Months before the payment month are dropped before grouping. For a payment in March,
            // a 20 discount on months 1 to 4 and a 10 discount on months 5 and 6 become two rows:
            // 20 up to month 4 and 10 up to month 6.
            if (f.periodo != std::to_string(p.year()) || f.mes < p.month()) continue;
            // Rows belong together only if all but the month is equal, so the same discount with
            // different interest stays as a separate row.
            auto g = std::find_if(out.begin(), out.end(), [&](const TasaMes& o) {
                return o.periodo == f.periodo && o.descuento == f.descuento &&
                       o.intereses == f.intereses && o.conceptos == f.conceptos;
            });
            if (g == out.end())
                out.push_back(f);
            else
                g->mes = std::max(g->mes, f.mes);
        }
        // Sorting comes before the cut to three, so it is the smallest discounts that fall out.
        // Equal discounts keep the order in which the table gave them.
        std::stable_sort(out.begin(), out.end(), [](const TasaMes& a, const TasaMes& b) {
            return a.descuento > b.descuento;
        });
        if (out.size() > 3) out.resize(3);
        return out;
    }

    // crCORRE (the establishment's movements) and Factura2 (each concept row
    // with each movement of its tax year), for the layouts.
    bool correYFactura2() {
        std::vector<Fila> corre;
        // If ICTRAKEL does not open, both tables are still written, without movements; a failure
        // while reading its rows stops the print.
        if (auto tb = detail::Tabla::abrir(carpeta, "ICTRAKEL", true)) {
            auto filas = tb->filasDe("apu_dir", "APU_DIR", matricula());
            if (!filas) return fallo("ICTRAKEL", filas.status());
            for (const storage::Record& r : *filas)
                corre.push_back({Value(tb->texto(r, "apu_dir")), Value(tb->numero(r, "base_imp")),
                                 Value(tb->numero(r, "prdopago"))});
        }
        const storage::Layout lc = {{"apu_dir", 'C', 5, 0}, N("base_imp", 20, 2), N("prdopago", 4)};
        if (!escribir("crCORRE", lc, corre)) return false;

        const Valoracion& v = *pagos.valoracion();
        storage::Layout l2 = {{"apu_dir", 'C', 5, 0}};
        for (auto f : layoutConceptos(v)) {
            // The movement's code appears twice in Factura2, first and among the movement's own
            // columns, and the concept layout may bring another. The suffixes a and b keep the
            // names apart.
            if (core::text::upper(f.name) == "APU_DIR") f.name = "apu_dir_a";
            l2.push_back(f);
        }
        for (auto f : lc) {
            if (core::text::upper(f.name) == "APU_DIR") f.name = "apu_dir_b";
            l2.push_back(f);
        }
        std::vector<Fila> filas;
        for (const FilaConceptos& c : v.filasConceptos)
            for (const Fila& mv : corre) {
                // Index 2 is prdopago, by the order in which corre was filled. Two concept rows
                // and three movements of the same year give six rows; a concept row without
                // movements gives none.
                if (mv[2].number() != Decimal::fromInt(c.ano)) continue;
                // Same order as l2: the code, the concept values, then the whole movement.
                Fila f{mv[0]};
                for (Value& x : valoresConceptos(v, c)) f.push_back(std::move(x));
                f.insert(f.end(), mv.begin(), mv.end());
                filas.push_back(std::move(f));
            }
        return escribir("Factura2", l2, filas);
    }

    // The routines a bill's layout may call besides the shared ones.
    void registrarFunciones() {
        // The lambdas below capture this, so the table, and any copy of it, can be used only while
        // this Impl exists.
        funciones = core::report::layoutFunctions();
        using Args = std::span<const Value>;
        // Reads two arguments without checking the count, relying on each function being
        // registered with exactly two.
        auto numeros = [](Args a) { return a[0].isNumber() && a[1].isNumber(); };
        funciones.add("CalcularDescuentos", 2, 2, [this, numeros](Args a) -> expr::Expected<Value> {
            if (!numeros(a)) return expr::Error{0, "CalcularDescuentos espera dos números"};
            // The concept columns of the row being printed.
            FilaConceptos f;
            // Values are pushed in the order of the valuation's concepts, which is how columna
            // finds them later. A concept that the printed row lacks, or that is not a number
            // there, still pushes a zero to keep the positions aligned.
            for (const auto& [codigo, nombre] : conCalendario.conceptos) {
                const Value* x =
                    fila.fields ? fila.fields->lookup(expr::foldName(codigo)) : nullptr;
                f.valores.push_back(x && x->isNumber() ? x->number() : Decimal{});
            }
            // Layouts count from 1. With three schedule rows, 2 becomes index 1, while 0 or less
            // becomes 3, one past the last row, instead of wrapping to a huge unsigned value.
            const int64_t i = a[0].number().toInt64();
            const size_t indice =
                i < 1 ? conCalendario.aDescuentos.size() : static_cast<size_t>(i - 1);
            auto r = motor.calcularDescuentos(conCalendario, indice, f, a[1].number());
            if (!r) return expr::Error{0, r.status().message()};
            return Value(*r);
        });
        // aDescuentos(fila, columna) as the layouts read the schedule; a row
        // past the schedule reads empty.
        funciones.add(
            "aDescuentos", 2, 2,
            [this, numeros](Args a) -> expr::Expected<Value> {
                if (!numeros(a)) return expr::Error{0, "aDescuentos espera dos números"};
                const int64_t i = a[0].number().toInt64(), j = a[1].number().toInt64();
                if (j < 1 || j > 5) return expr::Error{0, "aDescuentos tiene cinco columnas"};
                const auto& cal = conCalendario.aDescuentos;
                // Gives the reference below something to bind to when the row is out of range; it
                // lives until the values are copied into the result.
                const TasaMes vacia;
                const TasaMes& r = i >= 1 && static_cast<size_t>(i) <= cal.size()
                                       ? cal[static_cast<size_t>(i - 1)]
                                       : vacia;
                switch (j) {
                    case 1:
                        return Value(r.periodo);
                    case 2:
                        return Value(r.mes);
                    case 3:
                        return Value(r.descuento);
                    case 4:
                        return Value(r.intereses);
                    default:
                        return Value(r.conceptos);
                }
            },
            expr::Type::Text);
        // Common check for the two date functions. The month is limited to 1 to 12, but the year
        // is passed on as given.
        auto mes = [numeros](Args a) -> std::optional<std::pair<int, int>> {
            if (!numeros(a)) return std::nullopt;
            const int m = static_cast<int>(a[1].number().toInt64());
            if (m < 1 || m > 12) return std::nullopt;
            return std::pair{static_cast<int>(a[0].number().toInt64()), m};
        };
        funciones.add("UltimoDia", 2, 2, [mes](Args a) -> expr::Expected<Value> {
            auto ym = mes(a);
            if (!ym) return expr::Error{0, "UltimoDia espera un año y un mes de 1 a 12"};
            return Value(ultimoDia(ym->first, ym->second));
        });
        funciones.add(
            "FechaPlazo", 2, 2,
            [mes](Args a) -> expr::Expected<Value> {
                auto ym = mes(a);
                if (!ym) return expr::Error{0, "FechaPlazo espera un año y un mes de 1 a 12"};
                return Value(fechaPlazo(ym->first, ym->second));
            },
            expr::Type::Date);
    }
};

ImpresionPagos::ImpresionPagos(core::Context& ctx, const Pagos& pagos)
    : m(std::make_unique<Impl>(ctx, pagos)) {}

// Defined here because unique_ptr needs the complete Impl to destroy it.
ImpresionPagos::~ImpresionPagos() = default;

void ImpresionPagos::imprimir(const Vista& vista) {
    core::Session& s = m->ctx.session;
    const Valoracion* val = m->pagos.valoracion();
    // The valuation test comes first because gathering the marked rows dereferences it.
    if (!val || !m->marcadasParaImprimir()) return;
    if (!m->camPago()) return;
    m->numeroRecibo();
    s.set("G_OpcPagosOpciones", 0);
    // Cleared before the dialog is built, since its constructor takes the starting observation
    // from this variable; text from an earlier print would otherwise reappear.
    s.set("G_Observacion", std::string(100, ' '));
    s.set("g_observa", std::string());

    OpcionesImpresion op(s, m->ctx.dialogs, m->carpeta);
    // Stays true unless crFactura fails inside the callback. aceptar ignores the callback's
    // outcome, so the failure is carried out through this variable.
    bool tablasHoja = true;
    op.onAceptado = [&](const OpcionesImpresion&) {
        if (!esVeldro(s.text(kVarNombre))) return;
        m->bancos();
        tablasHoja = m->crFactura();
    };
    if (vista.opciones) vista.opciones(op);
    // Covers a view that returns without closing the dialog and one that has no options handler;
    // either way the layout name gets saved.
    if (!op.cerrado()) op.cerrarVentana();

    // Works on a copy, so replacing the schedule leaves the valuation held by Pagos as it was. It
    // has to be done before the preview, whose functions read the copy.
    m->conCalendario = *val;
    m->conCalendario.aDescuentos = m->calendario();
    if (op.restriccion().vacia() || !tablasHoja) return;
    if (!m->correYFactura2()) return;

    const std::string nombre = core::text::trimmed(s.text(kVarNombre));
    if (mayus(nombre) == kVeldroCodBarra) {
        // The sheet takes its due date from the observation, so an observation that is not a date
        // stops the print here.
        const auto vence = venceDeObservacion(s.text("G_Observacion"));
        if (!vence) {
            m->ctx.dialogs.stop(t::kFechaLimite);
            return;
        }
        (void)hojaCodigoBarras(m->matricula(), s.today().dtos(), vence->dtos());
        return;
    }
    if (!m->factura(op.restriccion())) return;
    core::report::RunOptions opts;
    opts.table = "Factura";
    opts.functions = &m->funciones;
    opts.currentRow = &m->fila;
    // Called with false before the preview and with true after it, whatever the preview returns.
    if (vista.pantalla) vista.pantalla(false);
    (void)core::report::previewNamed(m->ctx, nombre, opts);
    if (vista.pantalla) vista.pantalla(true);
}

void ImpresionPagos::imprimirRecibo(const std::function<void(expr::FunctionTable&)>& funciones) {
    const Valoracion* val = m->pagos.valoracion();
    if (!val || !m->marcadasParaImprimir()) return;
    // No options dialog runs: the bill carries no observation.
    if (!m->ctx.session.has("g_observa")) m->ctx.session.set("g_observa", std::string());
    m->conCalendario = *val;
    m->conCalendario.aDescuentos = m->calendario();
    // Every marked year is included, as there is no dialog to choose a filter.
    if (!m->factura({Restriccion::Tipo::Todas})) return;
    // The caller's functions go into a copy, so they do not remain for later prints. The copy must
    // outlive the preview, which uses it by address.
    expr::FunctionTable tabla = m->funciones;
    if (funciones) funciones(tabla);
    core::report::RunOptions opts;
    opts.table = "Factura";
    opts.functions = &tabla;
    opts.currentRow = &m->fila;
    (void)core::report::previewNamed(m->ctx, kRecibo, opts);
}

bool ImpresionPagos::hojaCodigoBarras(std::string_view matricula, std::string_view emision,
                                      std::string_view vence) {
    // The PDF is named after the establishment, inside the data folder.
    const std::string mat = core::text::trimmed(matricula);
    // The name goes between quotes in the formatter's arguments and becomes a file name, so
    // quotes, spaces, dots and path separators are rejected.
    const bool nombreValido = !mat.empty() && std::all_of(mat.begin(), mat.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
    if (!nombreValido) {
        m->ctx.dialogs.stop("La matrícula " + mat +
                            " no sirve como nombre del archivo PDF: use solo letras y dígitos.");
        return false;
    }
    // Every marked row, whatever the year filter.
    if (!m->pagos.valoracion()) return false;
    // Gathered again because this can be called without going through imprimir. It must precede
    // todas, whose pointers a later gathering would invalidate.
    m->juntarMarcadas();
    const auto filas = m->todas();
    if (!m->tablaHoja("TmpFactura", kOrdenHoja, filas)) return false;

    // ICFACTURA: the establishment's fields, then TmpFactura's, by year and
    // due date.
    auto icmae = detail::Tabla::abrir(m->carpeta, "ICMAE", true);
    if (!icmae) return m->fallo("ICMAE", icmae.status());
    auto est = icmae->filasDe("matricula", "MATRICULA", mat);
    if (!est) return m->fallo("ICMAE", est.status());
    // A free table keeps ten characters of a field name: idmatricula is stored
    // as idmatricul.
    const storage::Layout prefijo = {{"idmatricul", 'C', 5, 0},  {"nombre_est", 'C', 60, 0},
                                     {"num_ide_es", 'C', 15, 0}, {"apellidos", 'C', 25, 0},
                                     {"nombres", 'C', 25, 0},    {"direccion", 'C', 100, 0},
                                     {"industrial", 'L', 1, 0},  {"comercial", 'L', 1, 0},
                                     {"servicios", 'L', 1, 0},   {"financiero", 'L', 1, 0}};
    Fila valores;
    for (const storage::FieldDef& f : prefijo) {
        // The stored field name is cut to ten characters, so it is mapped back to the column that
        // ICMAE really has; the other names are looked up as they are.
        const std::string campo = f.name == "idmatricul" ? "matricula" : f.name;
        // Without an establishment row the prefix still gets ten values, empty texts and false
        // flags, so the columns after it do not shift.
        const storage::Record* r = est->empty() ? nullptr : &est->front();
        if (f.type == 'L') {
            const int i = icmae->campo(campo);
            const Value* v = r && i >= 0 ? &(*r)[static_cast<size_t>(i)] : nullptr;
            valores.emplace_back(v && v->isLogical() && v->logical());
        } else {
            valores.emplace_back(r ? icmae->texto(*r, campo) : std::string());
        }
    }
    // A copy is sorted; TmpFactura, already written, keeps the order of the marked rows. Rows with
    // the same year and due date keep that order here too.
    auto ordenadas = filas;
    std::stable_sort(ordenadas.begin(), ordenadas.end(), [](const Marcada* a, const Marcada* b) {
        if (a->conceptos->ano != b->conceptos->ano) return a->conceptos->ano < b->conceptos->ano;
        return a->deuda->vence < b->deuda->vence;
    });
    // Written and closed before the runner starts.
    if (!m->tablaHoja("ICFACTURA", kOrdenHoja, ordenadas, prefijo, valores)) return false;

    // The arguments are the two dates and the quoted file name, such as 20240315 20240331
    // "A123.pdf". The true that follows means that the tables were written and the formatter was
    // called, not that a PDF exists.
    core::FORMATO_PY(m->ctx, kFormatoHoja,
                     std::string(emision) + " " + std::string(vence) + " \"" + mat + ".pdf\"");
    return true;
}

}  // namespace payments
