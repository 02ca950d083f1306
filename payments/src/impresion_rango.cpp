/*
 * Prepares the printing of bills for a range of establishments and years, then previews the chosen
 * report over the result. The constructor seeds the session with the report name kept in a
 * settings file, and aceptar turns the chosen option into a year restriction that construir
 * applies. construir goes in stages from the movements in ICTRAKEL to CRUNION, FACTURA and
 * FACTURA1, each stage feeding the next through rows held in memory. The preview reads FACTURA1,
 * so it has to come after a successful build, and cerrar writes the report name back to the
 * settings file.
 */
#include "payments/impresion_rango.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "catalog/settings_file.h"
#include "core/engine_messages.h"
#include "core/report/engine.h"
#include "core/text.h"
#include "lectura.h"
#include "storage/query.h"
#include "storage/table.h"

namespace payments {

namespace {

using expr::Decimal;
using expr::Value;
using Fila = std::vector<Value>;

storage::FieldDef N(std::string nombre, int ancho, int decimales = 0) {
    return {std::move(nombre), 'N', ancho, decimales};
}

// The concepts the bill's layouts print, each read from the movements.
constexpr const char* kConceptosFactura[] = {"RORAZ", "AVYTA", "PESAS", "JUEGO",
                                             "SUELO", "INSCR", "PATNO", "RECOF"};

// Pads but does not cut: "MODELO" with n = 16 gains ten blanks, while a longer text comes back
// whole.
std::string padded(std::string s, size_t n) {
    if (s.size() < n) s.append(n - s.size(), ' ');
    return s;
}

// One ICTRAKEL row with its fields already converted. The concept code is in upper case, so it
// compares directly with literals such as "RECOF".
struct Mov {
    std::string matricula, codcon;
    int anio = 0;
    Decimal monto;
    expr::Date emision, vence;
};

// A fixed-name table of the data folder made again with these rows.
template <class Fallo>
bool escribirTabla(const std::filesystem::path& carpeta, std::string_view nombre,
                   const storage::Layout& layout, const std::vector<Fila>& filas, Fallo& fallo) {
    // An earlier table of the same name is dropped before the new one is written; if the drop
    // fails, nothing is written.
    if (auto viejo = storage::findFile(carpeta, nombre)) {
        if (auto st = storage::dropTable(*viejo); !st.isOk()) return fallo(nombre, st);
    }
    storage::query::RowSet rs;
    // Columns take their names from the layout and values are matched by position, so each Fila
    // must list its values in exactly the layout's order.
    for (const storage::FieldDef& f : layout) rs.columns.push_back(f.name);
    rs.rows = filas;
    const auto st =
        storage::query::writeTable(rs, carpeta / (std::string(nombre) + ".DBF"), layout);
    // fallo shows the message and gives false, so the result is true just when the table was
    // written.
    return st.isOk() || fallo(nombre, st);
}

}  // namespace

ImpresionRango::ImpresionRango(core::Context& ctx) : m_ctx(ctx) {
    core::Session& s = ctx.session;
    const auto f = catalog::SettingsFile::read(s.dataFolder(), kArchivoFactura);
    std::optional<std::string> guardado = f ? f->get(kVarFactura) : std::nullopt;
    // A saved name is used as it was stored. Without the file or the setting, "MODELO" padded to
    // 16 characters stands in.
    s.set(kVarFactura, guardado ? *guardado : padded("MODELO", 16));
    nombre = core::text::trimmed(s.text(kVarFactura));
    // An empty date has no usable year, so both ends of the interval start at 2000 in that case.
    const int y = s.today().isEmpty() ? 2000 : s.today().year();
    m_desde = m_hasta = y;
}

// A number outside 1 to 4 is ignored and the earlier choice stays.
void ImpresionRango::elegir(int opcion) {
    if (opcion >= 1 && opcion <= 4) m_opcion = opcion;
}

// The year is brought within the limits without being compared to the other end; aceptar checks
// their order, and just for the interval option.
void ImpresionRango::setDesde(int anio) {
    m_desde = std::clamp(anio, OpcionesImpresion::kAnioMinimo, OpcionesImpresion::kAnioMaximo);
}

void ImpresionRango::setHasta(int anio) {
    m_hasta = std::clamp(anio, OpcionesImpresion::kAnioMinimo, OpcionesImpresion::kAnioMaximo);
}

// Returns the field tied to the failure, or Ninguno once the preview has run and the screen has
// been closed.
ImpresionRango::Campo ImpresionRango::aceptar() {
    core::Session& s = m_ctx.session;
    s.set(kVarFactura, padded(core::text::trimmed(nombre), 16));
    s.set("g_Consecutivo", consecutivo);
    // Options 2 and 3 count from the working date's year, while the constructor's starting
    // interval comes from today's. With a working date in 2024, option 2 gives {HastaAnio, 0,
    // 2024} and option 3 gives {AntesDe, 2024, 0}.
    const int y = s.workingDate().year();
    using T = Restriccion::Tipo;
    Restriccion r;
    switch (m_opcion) {
        case 1:
            r = {T::Todas, 0, 0};
            break;
        case 2:
            r = {T::HastaAnio, 0, y};
            break;
        case 3:
            r = {T::AntesDe, y, 0};
            break;
        default:
            // Equal years pass; 2021 to 2019 is refused before any table is touched.
            if (m_desde > m_hasta) {
                m_ctx.dialogs.message(core::Icon::Information, textos_impresion::kAniosIncorrectos,
                                      "");
                return Campo::Desde;
            }
            r = {T::Intervalo, m_desde, m_hasta};
            break;
    }
    // The tables are rebuilt on each acceptance, so the preview shows the current restriction and
    // not rows left by an earlier run.
    if (!construir(r)) return Campo::Nombre;
    core::report::RunOptions opts;
    opts.table = "FACTURA1";
    if (!core::report::previewNamed(m_ctx, core::text::trimmed(s.text(kVarFactura)), opts))
        return Campo::Nombre;
    // Reached just after a successful preview. After a failure m_cerrado stays false and the user
    // can correct the form and accept again.
    cerrar();
    return Campo::Ninguno;
}

void ImpresionRango::cerrar() {
    if (m_cerrado) return;
    // Set before the write, so a second call does nothing even if the settings file could not be
    // saved.
    m_cerrado = true;
    const auto carpeta = m_ctx.session.dataFolder();
    // The file is read again so that one variable is replaced within its present content; an
    // unreadable file is replaced by a new one holding this setting.
    catalog::SettingsFile f =
        catalog::SettingsFile::read(carpeta, kArchivoFactura).value_or(catalog::SettingsFile{});
    // The session's value is saved, not the member nombre, so a name typed but not accepted is
    // left out.
    f.set(kVarFactura, m_ctx.session.text(kVarFactura));
    if (auto st = f.write(carpeta, kArchivoFactura); !st.isOk())
        m_ctx.dialogs.stop("No se pudo guardar el nombre del reporte en " +
                           std::string(kArchivoFactura) + ": " + core::spanishMessage(st));
}

// Any failure shows its message and returns false at once; tables written by earlier stages stay
// on disk.
bool ImpresionRango::construir(const Restriccion& filtro) {
    core::Session& s = m_ctx.session;
    const auto carpeta = s.dataFolder();
    auto fallo = [&](std::string_view tabla, const storage::Status& st) {
        m_ctx.dialogs.stop("No se pudo procesar la tabla " + core::tableError(tabla, st));
        return false;
    };
    // The movements of the range, and the balances per establishment and year.
    const std::string desde = core::text::trimmed(cuentaDesde);
    const std::string hasta = core::text::trimmed(cuentaHasta);
    auto trakel = detail::Tabla::abrir(carpeta, "ICTRAKEL");
    if (!trakel) return fallo("ICTRAKEL", trakel.status());
    auto filas = trakel->filas();
    if (!filas) return fallo("ICTRAKEL", filas.status());
    std::map<std::string, std::vector<Mov>> movs;
    std::map<std::pair<std::string, int>, Decimal> saldos;
    for (const storage::Record& rec : *filas) {
        Mov m{trakel->texto(rec, "apu_dir"),
              core::text::upper(trakel->texto(rec, "codcon")),
              static_cast<int>(trakel->numero(rec, "prdopago").toInt64()),
              trakel->numero(rec, "monto"),
              trakel->fecha(rec, "emision"),
              trakel->fecha(rec, "vence")};
        // Both ends are included and the comparison is by text, not by number: "1500" lies between
        // "100" and "200".
        if (m.matricula < desde || m.matricula > hasta) continue;
        // RECOF amounts stay out of the balance but their rows are kept. Movements of 100 in RORAZ
        // and 20 in RECOF give a balance of 100 and two stored rows; a year with RECOF alone gets
        // no balance entry.
        if (m.codcon != "RECOF") saldos[{m.matricula, m.anio}] += m.monto;
        // Moving comes last because the balance line above still needs the record's fields.
        movs[m.matricula].push_back(std::move(m));
    }

    // The monthly rates of ICDIAAC: interest by tax year and the clock's
    // month, discount from the first row of that month.
    const expr::Date hoy = s.today();
    std::map<int, Decimal> tasas;
    std::optional<Decimal> descuento;
    // ICDIAAC is optional: when it does not exist, interest and discount stay at zero. Any other
    // failure to open it stops the build.
    if (auto diaac = detail::Tabla::abrir(carpeta, "ICDIAAC")) {
        auto rs = diaac->filas();
        if (!rs) return fallo("ICDIAAC", rs.status());
        for (const storage::Record& rec : *rs) {
            if (diaac->numero(rec, "mes").toInt64() != hoy.month()) continue;
            const int anio = std::atoi(diaac->texto(rec, "periodo").c_str());
            // The first row of a year within this month wins; later ones for the same year are
            // ignored.
            if (!tasas.count(anio)) tasas[anio] = diaac->numero(rec, "intereses");
            if (!descuento) descuento = diaac->numero(rec, "descuento");
        }
    } else if (diaac.status().code() != storage::Code::NotFound) {
        return fallo("ICDIAAC", diaac.status());
    }
    const int redondeo = s.integer("g_redondeo");
    const bool porEmision = s.integer("g_fechaliq") == 1;

    // CRUNION: an establishment's rows once per balance that passes.
    std::vector<Fila> crunion;
    // A CRUNION row kept in memory with its computed charges, from which FACTURA is built without
    // reading CRUNION back.
    struct Cargo {
        std::string matricula;
        Mov mov;
        Decimal interes, descuen;
    };
    std::vector<Cargo> cargos;
    for (const auto& [clave, saldo] : saldos) {
        // The restriction tests the year of the balance, not that of each movement. Once one
        // balance passes, all the establishment's movements are added, whatever their year: two
        // passing balances and three movements give six rows.
        if (saldo.isZero() || !filtro.admite(clave.second)) continue;
        const std::vector<Mov>& suyos = movs[clave.first];
        // Interest and discount of the establishment's year from its first row.
        std::map<int, std::pair<Decimal, Decimal>> porAnio;
        for (const Mov& m : suyos) {
            // The charges of a year rest on its first movement in file order, so later rows of
            // that year do not change them.
            if (porAnio.count(m.anio)) continue;
            const Decimal a = m.monto;
            Decimal interes, desc;
            const expr::Date base = porEmision ? m.emision : m.vence;
            // Counts calendar months with both ends included. From November 2023 to February 2024
            // it gives 12 * 0 + (12 - 11 + 2 + 1) = 4; within the same month, -12 + 13 = 1. A base
            // date in a later month gives zero or less, and an empty one gives zero.
            const int meses = base.isEmpty() ? 0
                                             : 12 * (hoy.year() - base.year() - 1) +
                                                   (12 - base.month() + hoy.month() + 1);
            // A year without a rate, or with no months elapsed, bears no interest. An amount of
            // 100000 at a rate of 2 over 4 months gives 8000.
            if (auto t = tasas.find(m.anio); t != tasas.end() && meses > 0)
                interes = (a * t->second / Decimal::fromInt(100) * Decimal::fromInt(meses))
                              .round(redondeo);
            // The discount is stored as a negative figure: 10 percent of 50000 becomes -5000.
            if (descuento) desc = -(*descuento * a / Decimal::fromInt(100)).round(redondeo);
            porAnio[m.anio] = {interes, desc};
        }
        for (const Mov& m : suyos) {
            // The lookup cannot add an entry, since the loop above has filled in each year found
            // in these same rows.
            const auto& [interes, desc] = porAnio[m.anio];
            // The ten values follow the order of lCrunion below; moving one means moving its
            // column too.
            Fila f;
            f.reserve(10);
            f.emplace_back(saldo);
            f.emplace_back(clave.first);
            f.emplace_back(m.matricula);
            f.emplace_back(Decimal::fromInt(m.anio));
            f.emplace_back(m.monto);
            f.emplace_back(m.codcon);
            f.emplace_back(m.emision);
            f.emplace_back(m.vence);
            f.emplace_back(interes);
            f.emplace_back(desc);
            crunion.push_back(std::move(f));
            cargos.push_back({clave.first, m, interes, desc});
        }
    }
    const storage::Layout lCrunion = {
        N("SALDO", 20, 2), {"CUENTADIR", 'C', 20, 0}, {"APU_DIR", 'C', 20, 0}, N("PRDOPAGO", 4),
        N("MONTO", 20, 2), {"CODCON", 'C', 10, 0},    {"EMISION", 'D', 8, 0},  {"VENCE", 'D', 8, 0},
        N("INTERES", 20),  N("DESCUEN", 20)};
    if (!escribirTabla(carpeta, "CRUNION", lCrunion, crunion, fallo)) return false;

    // FACTURA: one column per concept of ICCONCEP in its order.
    auto concep = detail::Tabla::abrir(carpeta, "ICCONCEP");
    if (!concep) return fallo("ICCONCEP", concep.status());
    auto rc = concep->filas();
    if (!rc) return fallo("ICCONCEP", rc.status());
    std::vector<std::string> codigos;
    for (const storage::Record& rec : *rc) {
        const std::string c = core::text::upper(concep->texto(rec, "codcon"));
        // Each code becomes a column name, so blanks and repeats are dropped. The linear search
        // keeps the order of ICCONCEP, which a sorted set would lose.
        if (!c.empty() && std::find(codigos.begin(), codigos.end(), c) == codigos.end())
            codigos.push_back(c);
    }
    storage::Layout lFactura = {{"EMISION", 'D', 8, 0},
                                {"VENCE", 'D', 8, 0},
                                N("INTERES", 20),
                                N("DESCUEN", 20),
                                N("NETO", 20)};
    for (const std::string& c : codigos) lFactura.push_back(N(c, 17));
    lFactura.push_back(N("ano", 4));
    lFactura.push_back({"cuenta", 'C', 5, 0});
    // Takes the first matching charge instead of a sum, because cargos repeats the movements once
    // per passing balance and adding them would count an amount several times. No match gives
    // zero.
    auto primerMonto = [&](const std::string& matricula, int anio, std::string_view codcon) {
        for (const Cargo& c : cargos)
            if (c.matricula == matricula && c.mov.anio == anio && c.mov.codcon == codcon)
                return c.mov.monto;
        return Decimal{};
    };
    std::vector<Fila> factura;
    // Identifies a FACTURA row by year, establishment, both dates, both charges and concept, so
    // the copies made for several balances collapse into one.
    std::set<std::tuple<int, std::string, std::string, std::string, std::string, std::string,
                        std::string>>
        vistos;
    for (const Cargo& c : cargos) {
        const auto clave =
            std::make_tuple(c.mov.anio, c.matricula, c.mov.emision.dtos(), c.mov.vence.dtos(),
                            c.interes.toString(), c.descuen.toString(), c.mov.codcon);
        if (!vistos.insert(clave).second) continue;
        Fila f;
        f.emplace_back(c.mov.emision);
        f.emplace_back(c.mov.vence);
        f.emplace_back(c.interes);
        f.emplace_back(c.descuen);
        // NETO is written as zero and holds its place in the layout.
        f.emplace_back(Decimal{});
        for (const std::string& cod : codigos) {
            // Each concept of ICCONCEP has its column, but those outside kConceptosFactura are
            // filled with zero.
            const bool impreso =
                std::find(std::begin(kConceptosFactura), std::end(kConceptosFactura), cod) !=
                std::end(kConceptosFactura);
            f.push_back(Value(impreso ? primerMonto(c.matricula, c.mov.anio, cod) : Decimal{}));
        }
        f.push_back(Value(Decimal::fromInt(c.mov.anio)));
        f.push_back(Value(c.matricula));
        factura.push_back(std::move(f));
    }
    if (!escribirTabla(carpeta, "FACTURA", lFactura, factura, fallo)) return false;
    // FACTURA1: the rows of FACTURA without duplicates, in their order.
    std::vector<Fila> unicas;
    // The concept that told rows apart in vistos is not a column, so RORAZ and PESAS movements
    // with equal dates, year and charges give two identical FACTURA rows and a single one here.
    for (const Fila& f : factura)
        if (std::find(unicas.begin(), unicas.end(), f) == unicas.end()) unicas.push_back(f);
    return escribirTabla(carpeta, "FACTURA1", lFactura, unicas, fallo);
}

}  // namespace payments
