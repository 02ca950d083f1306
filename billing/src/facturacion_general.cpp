/*
 * Bills a whole range of establishments for one tax year and writes the charges to ICTRAKEL. The
 * setters leave the year and range in members and the rest in the session; aceptar needs a year
 * that fijarAnio has accepted. It reads the due dates, takes the first document numbers under a
 * lock, picks the active establishments that have a base but no movement for the year, and loads
 * the sheet rows marked for billing. Each establishment is then evaluated concept by concept,
 * split into instalments and committed on its own, so a later failure leaves the earlier ones
 * billed.
 */
#include "billing/facturacion_general.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "billing/evaluation.h"
#include "billing/movements.h"
#include "billing/numbering.h"
#include "core/engine_messages.h"
#include "core/record_bar.h"
#include "core/settings.h"
#include "core/text.h"
#include "filas.h"
#include "storage/folder.h"
#include "storage/transaction.h"

namespace billing {

namespace tg = textos_facturacion_general;
using expr::Decimal;
using expr::Value;

namespace {

using filas::horaActual;
using filas::leer;
using filas::texto;

// A column the table lacks reads as a default Value instead of failing, so the callers test the
// kind (isDate, isLogical, isNumber) before they use the result.
Value valor(const storage::Table& t, const storage::Record& r, std::string_view campo) {
    int i = t.fieldIndex(campo);
    return i < 0 ? Value() : r[static_cast<size_t>(i)];
}

// A candidate: its ICMAE row and the first stored base row of the year.
struct Candidato {
    std::string matricula;  // as stored
    storage::Record mae;
    // Taken from the ICLIQBAS row; a column that is missing or not numeric counts as zero.
    Decimal totalbase, avoin, retencion;
};

}  // namespace

FacturacionGeneral::FacturacionGeneral(core::Session& session, core::Dialogs& dialogs)
    : m_session(session), m_dialogs(dialogs) {
    m_session.set(core::settings::kF4de, std::string("FACTURACION"));
}

// Accepts one to four digits between 1900 and the session's working year. With 2024 as working
// year, "2023" is kept and kPeriodoFc becomes 2024, the year after the one billed. A refusal shows
// the message and leaves the earlier m_anio and setting untouched.
bool FacturacionGeneral::fijarAnio(std::string_view t) {
    const std::string s = core::text::trimmed(t);
    const int trabajo = std::atoi(m_session.workingYear().c_str());
    // The length limit keeps atoi within int. Together with the 1900 floor it also means an
    // accepted text has exactly four digits, so aceptar can compare it as text with the periodo
    // column.
    const bool digitos = !s.empty() && s.size() <= 4 && std::all_of(s.begin(), s.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    const int y = digitos ? std::atoi(s.c_str()) : 0;
    if (!digitos || y < 1900 || y > trabajo) {
        m_dialogs.stop(tg::kFechaIncorrecta);
        return false;
    }
    m_anio = s;
    m_session.set(core::settings::kPeriodoFc, y + 1);
    return true;
}

void FacturacionGeneral::fijarFechaProceso(const expr::Date& fecha) {
    m_session.set(core::settings::kFecFc, fecha);
}

// Only stores the trimmed limits; aceptar applies them, and two empty limits select every code.
void FacturacionGeneral::fijarRango(std::string_view desde, std::string_view hasta) {
    m_desde = core::text::trimmed(desde);
    m_hasta = core::text::trimmed(hasta);
}

// Returns how many establishments got at least one row, which may be zero, or nullopt when the run
// stops on a failure. Nullopt does not mean that nothing was written: candidates committed before
// the failure stay in the table.
std::optional<int> FacturacionGeneral::aceptar() {
    auto fallo = [&](const storage::Status& st) -> std::optional<int> {
        m_dialogs.stop(std::string(core::barmsg::kErrorNo) +
                       std::to_string(static_cast<int>(st.code())) +
                       std::string(core::barmsg::kMensaje) + core::spanishMessage(st));
        return std::nullopt;
    };
    if (m_anio.empty()) {
        m_dialogs.stop(tg::kFechaIncorrecta);
        return std::nullopt;
    }
    const std::filesystem::path carpeta = m_session.dataFolder();
    auto dir = storage::DataFolder::open(carpeta);
    if (!dir) return fallo(dir.status());

    // 1. Every due date of ICFCHVEN, in table order.
    std::vector<expr::Date> fechas;
    {
        auto t = (*dir)->openTable("ICFCHVEN");
        if (!t) return fallo(t.status());
        auto filas = leer(**t);
        if (!filas) return fallo(filas.status());
        for (const auto& r : *filas)
            if (Value v = valor(**t, r, "vence"); v.isDate() && !v.date().isEmpty())
                fechas.push_back(v.date());
    }
    // Checked before any number is taken, so a short calendar ends the run with no document number
    // used.
    if (fechas.size() < 12) {
        m_dialogs.stop(tg::kSinVencimientos, tg::kTituloVencimientos);
        return std::nullopt;
    }

    // 2. The first numbers, under the data-folder lock for the whole run.
    Numerador numerador(carpeta, m_session, m_dialogs);
    auto bloqueo = numerador.bloquearYExtraer(SitioNumeracion::FacturacionGeneral);
    if (!bloqueo) return fallo(bloqueo.status());
    // The lock may be missing, or the extraction may have ended in another way than Hecho, without
    // a storage error. The run then ends with no message from here.
    if (!bloqueo->bloqueo || bloqueo->resultado.desenlace != Numerador::Desenlace::Hecho)
        return std::nullopt;
    NumerosDocumento numeros = bloqueo->resultado.numeros;

    // 3. The candidates: once per establishment, in code order.
    auto mae = (*dir)->openTable("ICMAE");
    auto bas = (*dir)->openTable("ICLIQBAS");
    auto kel = (*dir)->openTable("ICTRAKEL");
    auto hojaT = (*dir)->openTable("ICMLQPRV");
    if (!mae) return fallo(mae.status());
    if (!bas) return fallo(bas.status());
    if (!kel) return fallo(kel.status());
    if (!hojaT) return fallo(hojaT.status());
    // Trimmed codes that already have a movement in the year. They are left out below, so running
    // the same year again does not charge an establishment twice, and a run that stopped halfway
    // can be repeated for the rest.
    std::set<std::string> conMovimiento;
    const Decimal anioNum = Decimal::fromInt(std::atoi(m_anio.c_str()));
    {
        int fA = (*kel)->fieldIndex("apu_dir"), fP = (*kel)->fieldIndex("prdopago");
        auto anota = [&](const Value& p, const Value& a) {
            if (p.isNumber() && p.number() == anioNum && a.isText())
                conMovimiento.insert(core::text::trimmed(a.text()));
        };
        // The year's rows by the prdopago tag when the table has it (a scan
        // of every movement otherwise).
        const auto tags = (*kel)->tags();
        // Both name and expression must match: a tag called PRDOPAGO over some other expression
        // would not be keyed by the bare year that seek is given.
        const bool porTag = std::any_of(tags.begin(), tags.end(), [](const auto& t) {
            return core::text::upper(t.name) == "PRDOPAGO" &&
                   core::text::upper(core::text::trimmed(t.expression)) == "PRDOPAGO";
        });
        auto filas = porTag && fA >= 0 && fP >= 0
                         ? (*kel)->seek("prdopago", Value(anioNum))
                         : storage::Result<std::vector<uint32_t>>(std::vector<uint32_t>{});
        if (!filas) return fallo(filas.status());
        for (uint32_t rn : *filas) {
            auto r = (*kel)->read(rn);
            if (!r) return fallo(r.status());
            // Rows read by record number come with their deletion mark, so deleted ones are
            // dropped here and do not block an establishment.
            if (!r->deleted) anota((*r)[static_cast<size_t>(fP)], (*r)[static_cast<size_t>(fA)]);
        }
        for (auto c = (*kel)->scan(); !porTag && c.valid() && fA >= 0 && fP >= 0; (void)c.next())
            anota(c.get(fP), c.get(fA));
    }
    std::map<std::string, storage::Record> bases;  // first row of the year per code
    {
        auto filas = leer(**bas);
        if (!filas) return fallo(filas.status());
        for (const auto& r : *filas)
            if (texto(**bas, r, "periodo") == m_anio)
                bases.emplace(texto(**bas, r, "matricula"), r);
    }
    // The limits are compared as text, not as numbers: "100" sorts before "20".
    const bool todos = m_desde.empty() && m_hasta.empty();
    std::vector<Candidato> candidatos;
    {
        auto filas = leer(**mae);
        if (!filas) return fallo(filas.status());
        std::set<std::string> vistos;
        for (const auto& r : *filas) {
            const std::string cod = texto(**mae, r, "matricula");
            Value activo = valor(**mae, r, "activo");
            // The order of the tests matters. An inactive row stops before the insert, so it does
            // not use up its code, and a later active row with the same code can still be the
            // candidate.
            if (!activo.isLogical() || !activo.logical() || !vistos.insert(cod).second) continue;
            if (!todos && (cod < m_desde || cod > m_hasta)) continue;
            auto b = bases.find(cod);
            // Without a base row there is nothing to bill on; with a movement the year is already
            // billed.
            if (b == bases.end() || conMovimiento.count(cod)) continue;
            Candidato c;
            // The stored text, padding included, goes into the new movements, while the trimmed
            // code serves for comparing. A code not held as text falls back to the trimmed form.
            c.matricula =
                valor(**mae, r, "matricula").isText() ? valor(**mae, r, "matricula").text() : cod;
            c.mae = r;
            auto num = [&](const char* f) {
                Value v = valor(**bas, b->second, f);
                return v.isNumber() ? v.number() : Decimal();
            };
            c.totalbase = num("totalbase");
            c.avoin = num("avoin");
            c.retencion = num("retencion");
            candidatos.push_back(std::move(c));
        }
        // This order decides who gets which document number. The codes are already unique, so a
        // plain sort gives one fixed result.
        std::sort(candidatos.begin(), candidatos.end(), [](const Candidato& a, const Candidato& b) {
            return core::text::trimmed(a.matricula) < core::text::trimmed(b.matricula);
        });
    }

    // The sheet rows marked to be billed, in renglon order.
    struct Renglon {
        int renglon = 0;
        std::string codcon, etiqueta;
        CuentasConcepto cuentas;
    };
    std::vector<Renglon> renglones;
    {
        auto filas = leer(**hojaT);
        if (!filas) return fallo(filas.status());
        for (const auto& r : *filas) {
            Value g = valor(**hojaT, r, "genfac");
            if (!g.isLogical() || !g.logical()) continue;
            Value n = valor(**hojaT, r, "renglon");
            renglones.push_back({n.isNumber() ? static_cast<int>(n.number().toInt64()) : 0,
                                 texto(**hojaT, r, "codcon"), texto(**hojaT, r, "actividad"),
                                 cuentasDeFila(r, (*hojaT)->fields())});
        }
        // Stable, so rows sharing a renglon, among them those without a number that count as 0,
        // keep their table order.
        std::stable_sort(renglones.begin(), renglones.end(),
                         [](const Renglon& a, const Renglon& b) { return a.renglon < b.renglon; });
    }
    // The rows of both tables are in memory by now, so the tables are released. ICMAE stays open
    // for its field names and ICTRAKEL for the writer.
    hojaT->reset();
    bas->reset();

    // 4. Each candidate, in a transaction of its own.
    EvaluadorHoja evaluador(carpeta, m_session, m_dialogs,
                            std::make_shared<PoliticaFacturacionGeneral>());
    evaluador.setEscribirTemporal(false);
    const int dig = core::settings::redondeo(m_session);
    const expr::Date emision = m_session.workingDate();
    const int anio = std::atoi(m_anio.c_str());
    const std::string origen = core::settings::origen(m_session);
    // Columns whose X variable is defined even when this ICMAE lacks them; the loop below adds
    // such a variable with a default Value.
    const char* const columnas[] = {"matricula",  "libroscont", "patentenoc",
                                    "pesasymedi", "ing_o_muni", "bomberos",
                                    "avisosytab", "juegosazar", "cuotas"};
    // Built once for the run, so the field positions are looked up once and not for each row.
    EscritorMovimientos escritor(**kel);
    int facturados = 0;
    for (const Candidato& c : candidatos) {
        std::vector<std::pair<std::string, Value>> x;
        // Each ICMAE column becomes a variable named X plus its upper-case name, so matricula is
        // handed over as XMATRICULA.
        for (size_t i = 0; i < (*mae)->fields().size(); ++i)
            x.emplace_back("X" + core::text::upper((*mae)->fields()[i].name), c.mae[i]);
        for (const char* col : columnas)
            if ((*mae)->fieldIndex(col) < 0) x.emplace_back("X" + core::text::upper(col), Value());
        x.emplace_back("XTOTALBASE", c.totalbase);
        x.emplace_back("XAVOIN", c.avoin);
        x.emplace_back("XRETENCION", c.retencion);
        x.emplace_back("XAVALUO", Decimal());
        evaluador.fijarEstablecimiento(c.matricula, x);
        // These session values belong to the current candidate, so they must be replaced before
        // its first concept is evaluated.
        m_session.set(core::settings::kLamatricula, core::text::trimmed(c.matricula));
        m_session.set(core::settings::kRetenido, c.retencion);
        m_session.set(core::settings::kRurero, c.totalbase);
        // No transaction is open yet, so there is nothing to roll back.
        if (storage::Status st = evaluador.reiniciarConceptos(); !st) return std::nullopt;
        Value cu = valor(**mae, c.mae, "cuotas");
        int n = cu.isNumber() ? static_cast<int>(cu.number().toInt64()) : 0;
        // A missing, zero or negative count of instalments means a single payment.
        if (n <= 0) n = 1;

        auto tx = (*dir)->begin();
        if (!tx) return fallo(tx.status());
        // Read once per candidate, so all its rows carry the same time.
        const std::string hora = horaActual();
        bool escrito = false;
        for (const Renglon& r : renglones) {
            if (r.codcon.empty()) continue;
            auto v = evaluador.evaluarConcepto(r.codcon, m_anio, c.totalbase);
            if (!v) {
                tx->rollback();
                return std::nullopt;  // the evaluation has shown why
            }
            // A zero concept writes no row. More instalments than due dates skips the concept too,
            // which keeps the index into fechas within range.
            if (v->isZero() || n > static_cast<int>(fechas.size())) continue;
            DatosCargo d;
            d.matricula = c.matricula;
            d.anio = anio;
            d.codcon = r.codcon;
            // Every concept and instalment of the candidate shares this numero and comproba; they
            // change only with the next candidate.
            d.numero = numeros.factura;
            d.comproba = numeros.comprobante;
            d.emision = emision;
            d.detalle = r.etiqueta;
            d.hora = hora;
            d.origen = origen;
            d.cuentas = r.cuentas;
            // FORMU goes whole into the first instalment. With three instalments and a value of
            // 5000 the parts are 5000, 0 and 0, and all three rows are written.
            const auto partes = dividirEnCuotas(*v, n, dig, r.codcon == "FORMU");
            for (int i = 0; i < n; ++i) {
                d.vence = fechas[static_cast<size_t>(i)];
                d.monto = partes[static_cast<size_t>(i)];
                if (auto a = escritor.agregar(cargo(EscritorCargo::FacturacionGeneral, d)); !a) {
                    tx->rollback();
                    return fallo(a.status());
                }
            }
            escrito = true;
        }
        // Runs even when no row was added, to close the transaction. The candidate is counted only
        // after the commit has succeeded.
        if (storage::Status st = tx->commit(); !st) return fallo(st);
        if (escrito) ++facturados;
        // 5. The next candidate's numbers, whether or not rows were written.
        auto f = siguienteNumero(numeros.factura), k = siguienteNumero(numeros.comprobante);
        // The candidate just committed is already in the count, so running out of numbers returns
        // that count instead of nullopt.
        if (!f || !k) {
            m_dialogs.stop(kMensajeNumeracionAgotada);
            return facturados;
        }
        numeros = {*f, *k};
    }
    return facturados;
}

}  // namespace billing
