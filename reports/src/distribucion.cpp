/*
 * Adds up the receipts of a date range by account and tax year, splitting each concept into
 * capital, interest and discount. leerRecibos builds these groups; tablaTemporal stores them
 * unfiltered with all three amounts per concept, while calcularDistribucion filters them by year
 * and owner and hoja shapes them into the sheet. The list of concept codes sets the column order
 * for both results, so it must be complete before either is built. InformeDistribucion holds the
 * parameters, has to be opened before accepting, and writes the table first and the sheet second.
 */
#include "reports/distribucion.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/engine_messages.h"
#include "core/text.h"
#include "lectura.h"

namespace fs = std::filesystem;
using expr::Date;
using expr::Decimal;
using expr::Value;

namespace reports {

namespace {

using detail::entero;
using detail::fecha;
using detail::numero;
using detail::texto;
using P = ParametrosDistribucion;

// What a concept received in one account and tax year.
struct Tres {
    // All three start at zero, so a default Tres stands for a concept with no receipts.
    Decimal capital, interes, descuento;
};

// The receipts of one account in one tax year. conceptos holds just the codes that occur, so
// readers must treat a missing code as zero.
struct Grupo {
    std::string cuenta;
    int anio = 0;
    std::map<std::string, Tres> conceptos;
};

// Owner's name and address, stored under the account number.
struct Propietario {
    std::string nombre, direccion;
};

// Expects codigos to hold the catalogue already and appends codes found only in the receipts.
// After it, every concept in the groups has a place in codigos, so no amount is lost when columns
// are built from that list.
storage::Status leerRecibos(const fs::path& folder, const P& p, std::vector<std::string>& codigos,
                            std::vector<Grupo>& out) {
    using Key = std::pair<std::string, int>;
    // Keeps the groups in order of account and then year. hoja relies on that order to merge the
    // years of one account.
    std::map<Key, Grupo> grupos;
    int iTipo = -1, iComp = -1, iEmi = -1, iApu = -1, iAnio = -1, iCod = -1, iMonto = -1, iInt = -1,
        iDe = -1;
    STORAGE_TRY(detail::recorrer(
        folder, "ICTRAKEL",
        {{"tipo", &iTipo},
         {"tipo_comp", &iComp},
         {"emision", &iEmi},
         {"apu_dir", &iApu},
         {"prdopago", &iAnio},
         {"codcon", &iCod},
         {"monto", &iMonto},
         {"interes", &iInt},
         {"de", &iDe}},
        [&](const storage::Cursor& c) {
            // Rows of other types are skipped; case and surrounding blanks do not matter.
            if (core::text::upperTrimmed(texto(c, iTipo)) != "CA" ||
                core::text::upperTrimmed(texto(c, iComp)) != "IN")
                return;
            const Date emision = fecha(c, iEmi);
            // Both end dates are included, and a row without a date is never counted.
            if (emision.isEmpty() || emision < p.desde || emision > p.hasta) return;
            std::string cuenta = texto(c, iApu);
            const int anio = entero(c, iAnio);
            std::string cod = core::text::upperTrimmed(texto(c, iCod));
            // A blank code would give a column without a name.
            if (cod.empty()) return;
            if (std::find(codigos.begin(), codigos.end(), cod) == codigos.end())
                codigos.push_back(cod);  // no longer in ICCONCEP: after the catalogue's
            // The key copies cuenta before the next line moves it away, so the lookup has to come
            // first.
            Grupo& g = grupos[{cuenta, anio}];
            g.cuenta = std::move(cuenta);
            g.anio = anio;
            Tres& t = g.conceptos[cod];
            // The sign is turned: a monto of -500 adds 500 to the capital received, and a positive
            // monto lowers it. Interest and discount are added as they stand.
            t.capital += -numero(c, iMonto);
            t.interes += numero(c, iInt);
            t.descuento += numero(c, iDe);
        }));
    for (auto& [k, g] : grupos) out.push_back(std::move(g));
    return {};
}

// Reads the owners by account number. If a number is repeated, the first row is kept, since
// emplace does not overwrite.
storage::Status leerPropietarios(const fs::path& folder, std::map<std::string, Propietario>& out) {
    int iMat = -1, iNom = -1, iApe = -1, iDir = -1;
    return detail::recorrer(
        folder, "ICMAE",
        {{"matricula", &iMat}, {"nombres", &iNom}, {"apellidos", &iApe}, {"direccion", &iDir}},
        [&](const storage::Cursor& c) {
            out.emplace(texto(c, iMat),
                        Propietario{texto(c, iApe) + " " + texto(c, iNom), texto(c, iDir)});
        });
}

// A field name starts with a letter or "_"; the column keeps the code.
std::string campo(const std::string& cod) {
    return cod[0] >= '0' && cod[0] <= '9' ? "_" + cod : cod;
}

// One row per group and three columns per concept after the account and year, so 2 concepts make 8
// columns. Fields, headings and cells must be added in the same order of capital, interest,
// discount.
Resultado tablaTemporal(const std::vector<std::string>& codigos, const std::vector<Grupo>& grupos) {
    Resultado t;
    t.fields = {{"CUENTAPRE", 'C', 5, 0}, {"PERIODO", 'N', 4, 0}};
    t.columns = {"Cuentapre", "Periodo"};
    for (const auto& cod : codigos) {
        t.fields.push_back({campo(cod), 'N', 17, 2});
        // The prefix already starts with a letter, so these two names do not need campo.
        t.fields.push_back({"INT" + cod, 'N', 17, 2});
        t.fields.push_back({"DSCTO" + cod, 'N', 17, 2});
        t.columns.insert(t.columns.end(), {cod, "INT" + cod, "DSCTO" + cod});
    }
    for (const Grupo& g : grupos) {
        std::vector<core::xls::Cell> f = {Value(g.cuenta), Value(g.anio)};
        for (const auto& cod : codigos) {
            auto it = g.conceptos.find(cod);
            // A concept the group lacks is written as zeros, which keeps every row as wide as the
            // heading.
            const Tres t = it == g.conceptos.end() ? Tres{} : it->second;
            f.insert(f.end(), {Value(t.capital), Value(t.interes), Value(t.descuento)});
        }
        t.rows.push_back(std::move(f));
    }
    return t;
}

// One row of the sheet before its shape: the establishment, the account and
// year, each concept's capital, the interest and the discount.
struct Fila {
    std::string matricula, nombre, direccion;
    int anio = 0;
    // One amount per entry of codigos, in the same order.
    std::vector<Decimal> capital;
    Decimal interes, descuento;
    // Capital plus interest less discount: capitals of 100 and 50, interest 10 and discount 5 give
    // 155.
    Decimal total() const {
        Decimal t = interes - descuento;
        for (const Decimal& d : capital) t += d;
        return t;
    }
    // Adds the amounts of another row and keeps this row's own account, name and year. Both
    // capital lists must have the same length, which holds because both are filled from codigos.
    void sumar(const Fila& o) {
        for (size_t i = 0; i < capital.size(); ++i) capital[i] += o.capital[i];
        interes += o.interes;
        descuento += o.descuento;
    }
};

// Lays the rows out in the shape asked for. It decides the headings, merges rows into groups and
// then writes the cells, and the conditions for the cells must mirror those for the headings.
Resultado hoja(const std::vector<std::string>& codigos, const std::vector<Fila>& filas,
               const P& p) {
    Resultado h;
    const bool resumido = p.tipo == P::kResumido;
    // Zero stands for the detailed form, which ignores agrupado and merges nothing.
    const int forma = resumido ? p.agrupado : 0;
    // The shapes that show the account; the two by concept merge different accounts, so they have
    // no single one to show.
    const bool cuenta =
        forma == 0 || forma == P::kMatricula || forma == P::kIntereses || forma == P::kDescuentos;
    if (cuenta) h.columns = {"Matricula", "NombreCompleto", "Direccion", "Cuentapre"};
    if (forma == 0) h.columns.push_back("Periodo");
    if (forma == P::kConceptosVigencia) h.columns.push_back("Vigencia");
    const bool montos = forma != P::kIntereses && forma != P::kDescuentos;
    if (montos) {
        h.columns.insert(h.columns.end(), codigos.begin(), codigos.end());
        h.columns.insert(h.columns.end(), {"Interes", "Dscto", "Total"});
    } else {
        h.columns.push_back(forma == P::kIntereses ? "Interes" : "Dscto");
    }

    // The groups of the shape, in account (or year) order.
    std::vector<Fila> grupos;
    // Tells whether two rows belong to one group. It is asked just about the last group, so rows
    // that belong together have to be neighbours.
    auto mismo = [&](const Fila& a, const Fila& b) {
        if (forma == 0) return false;
        if (forma == P::kConceptos) return true;
        if (forma == P::kConceptosVigencia) return a.anio == b.anio;
        return a.matricula == b.matricula;
    };
    // A copy, since filas is constant and one shape needs another order.
    std::vector<Fila> orden = filas;
    // The rows arrive by account. Without this sort the years 2020, 2021, 2020 would make three
    // groups instead of two.
    if (forma == P::kConceptosVigencia)
        std::stable_sort(orden.begin(), orden.end(),
                         [](const Fila& a, const Fila& b) { return a.anio < b.anio; });
    for (const Fila& f : orden) {
        if (!grupos.empty() && mismo(grupos.back(), f))
            grupos.back().sumar(f);
        else
            grupos.push_back(f);
    }
    for (const Fila& g : grupos) {
        // Tested on the merged sum, so an account whose interest adds up to zero over its years is
        // left out as well.
        if (forma == P::kIntereses && g.interes.isZero()) continue;
        if (forma == P::kDescuentos && g.descuento.isZero()) continue;
        std::vector<core::xls::Cell> r;
        // The account number fills both the Matricula and the Cuentapre column.
        if (cuenta)
            r.insert(r.end(),
                     {Value(g.matricula), Value(g.nombre), Value(g.direccion), Value(g.matricula)});
        // The year stands after the account columns when those are present, as in the headings.
        if (forma == 0 || forma == P::kConceptosVigencia) r.push_back(Value(g.anio));
        if (montos) {
            for (const Decimal& d : g.capital) r.push_back(Value(d));
            r.insert(r.end(), {Value(g.interes), Value(g.descuento), Value(g.total())});
        } else {
            r.push_back(Value(forma == P::kIntereses ? g.interes : g.descuento));
        }
        h.rows.push_back(std::move(r));
    }
    return h;
}

}  // namespace

// Returns both results from one reading of the receipts, or the first failure met.
storage::Result<Distribucion> calcularDistribucion(const fs::path& folder, const P& p) {
    std::vector<std::string> codigos;
    std::vector<Grupo> grupos;
    std::map<std::string, Propietario> propietarios;
    // The catalogue must be loaded first, so its codes lead and leerRecibos appends the others
    // behind them.
    STORAGE_TRY(detail::codigosConcepto(folder, codigos));
    STORAGE_TRY(leerRecibos(folder, p, codigos, grupos));
    STORAGE_TRY(leerPropietarios(folder, propietarios));

    Distribucion d;
    // Built before the filters below, so it covers all years and also accounts without an owner
    // row.
    d.tmpcampos = tablaTemporal(codigos, grupos);

    std::vector<Fila> filas;
    for (const Grupo& g : grupos) {
        // With 2024 as the current year, kActual keeps 2024 and kAnterior keeps 2023 and earlier.
        // Any other choice keeps all years.
        if (p.vigencias == P::kActual && g.anio != p.anioActual) continue;
        if (p.vigencias == P::kAnterior && g.anio >= p.anioActual) continue;
        auto e = propietarios.find(g.cuenta);
        // An account that is not in ICMAE has no name or address to show and stays out of the
        // sheet.
        if (e == propietarios.end()) continue;
        Fila f{g.cuenta, e->second.nombre, e->second.direccion, g.anio, {}, {}, {}};
        // Capital is kept per concept, while interest and discount are summed over all concepts
        // into one figure for the row.
        for (const auto& cod : codigos) {
            auto it = g.conceptos.find(cod);
            const Tres t = it == g.conceptos.end() ? Tres{} : it->second;
            f.capital.push_back(t.capital);
            f.interes += t.interes;
            f.descuento += t.descuento;
        }
        filas.push_back(std::move(f));
    }
    d.hoja = hoja(codigos, filas, p);
    return d;
}

// The range starts as today alone and the current year comes from the same date, or is 0 when the
// session has no date.
InformeDistribucion::InformeDistribucion(core::Session& session, core::Dialogs& dialogs)
    : m_session(session), m_dialogs(dialogs), m_folder(session.dataFolder()) {
    const Date hoy = session.today();
    parametros.desde = parametros.hasta = hoy;
    parametros.anioActual = hoy.isEmpty() ? 0 : hoy.year();
}

// Takes the hold and fills the list of names. It has to succeed before aceptar, which checks the
// choice against that list.
bool InformeDistribucion::abrir() {
    m_hold = retener(m_folder, distribucion::kTabla, distribucion::kTabla);
    if (!m_hold) {
        m_dialogs.stop(m_hold.error);
        return false;
    }
    // Entry 0 is a blank meaning nothing chosen, so real names start at 1. Assigning the list also
    // clears names from an earlier opening.
    m_nombres = {" "};
    int iNom = -1;
    storage::Status st =
        detail::recorrer(m_folder, "ICDISTRI", {{"nombre", &iNom}}, [&](const storage::Cursor& c) {
            std::string n = texto(c, iNom);
            if (!n.empty()) m_nombres.push_back(std::move(n));
        });
    // A missing ICDISTRI is accepted and leaves just the blank entry; any other failure stops the
    // opening.
    if (!st && st.code() != storage::Code::NotFound) {
        m_dialogs.stop(core::tableError("ICDISTRI", st));
        return false;
    }
    return true;
}

// Ignores values other than the two known types.
void InformeDistribucion::elegirTipo(int tipo) {
    if (tipo != P::kDetallado && tipo != P::kResumido) return;
    // The comparison needs the old type, so it must come before the assignment below.
    if (tipo != parametros.tipo) m_agrupado = true;
    parametros.tipo = tipo;
}

// Checks the choice and the dates before reading anything, then calculates and writes. Each
// failure shows its message and returns false.
bool InformeDistribucion::aceptar() {
    // With 3 names the list has 4 entries and the valid choices are 1 to 3.
    if (nombre <= 0 || nombre >= static_cast<int>(m_nombres.size())) {
        m_dialogs.info(distribucion::kSinNombre);
        return false;
    }
    // Equal dates are allowed and mean a single day.
    if (parametros.desde > parametros.hasta) {
        m_dialogs.stop(msg::kDesdeMayor);
        return false;
    }
    auto d = calcularDistribucion(m_folder, parametros);
    if (!d) {
        m_dialogs.stop(core::tableError(distribucion::kTabla, d.status()));
        return false;
    }
    // The table is replaced before the sheet is written, so it already holds the new figures if
    // the sheet then fails.
    storage::Status st = reemplazarTabla(m_folder, distribucion::kTabla, d->tmpcampos);
    if (!st) {
        m_dialogs.stop(core::tableError(distribucion::kTabla, st));
        return false;
    }
    // No table name is passed here, because the table was written above and holds other rows than
    // the sheet.
    Escrito w = escribir(m_folder, "", d->hoja, {}, distribucion::kArchivo);
    if (!w) {
        m_dialogs.stop(w.error);
        return false;
    }
    m_dialogs.info(std::string(distribucion::kSeGenero) +
                   (m_folder / distribucion::kArchivo).string());
    return true;
}

}  // namespace reports
