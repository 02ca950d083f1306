/*
 * Runs the billing screen of one establishment, from choosing year and emission date to posting
 * the charges. llenargrid turns stored bases, or the establishment's activities when there are
 * none, into m_filas; the row methods edit that vector, recompute m_totales and mirror the rows
 * into ICCONLIQ. activarPagina2 feeds the total into the evaluator and keeps the result in m_hoja,
 * with m_evaluada telling whether it still matches the rows. guardar then stores the bases alone
 * from page 1, or from page 2 the bases, numbers, instalments and charges in one transaction.
 * preparar must succeed before anything else, because it takes the screen lock and creates the box
 * and the evaluator the other methods dereference.
 */
#include "billing/facturacion.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "core/engine_messages.h"
#include "core/lookups/screen_base.h"
#include "core/lookups/targets.h"
#include "core/record_bar.h"
#include "core/screen_lock.h"
#include "core/settings.h"
#include "core/text.h"
#include "entrega.h"
#include "filas.h"
#include "storage/folder.h"
#include "storage/transaction.h"

namespace billing {

namespace tf = textos_facturacion;
namespace lk = core::lookups;
using expr::Decimal;
using expr::Value;

namespace {

using filas::horaActual;
using filas::leer;
using filas::texto;

// Names both the screen lock and the work table, so holding the lock stands for owning the table's
// contents.
constexpr std::string_view kConliq = "ICCONLIQ";

// A missing field and a cell that is not a number both give zero. calcularFila relies on this: a
// zero tariff sends the row to its fixed value.
Decimal numero(const storage::Table& t, const storage::Record& r, std::string_view campo) {
    int i = t.fieldIndex(campo);
    if (i < 0 || !r[static_cast<size_t>(i)].isNumber()) return {};
    return r[static_cast<size_t>(i)].number();
}

// Reads a whole number from the trimmed text and gives nothing for blank or partly numeric input,
// so "12a" fails although its first two characters parse.
std::optional<int> entero(std::string_view s) {
    s = core::text::trim(s);
    // Nine characters at most keep the result inside a 32-bit int: 999999999 fits, while ten
    // digits might not.
    if (s.empty() || s.size() > 9) return std::nullopt;
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// A due date typed in the dialog, day/month/year with four digits, checked
// as a real calendar date.
std::optional<expr::Date> fechaDeCuota(std::string_view s) {
    // Positions are fixed: "05/03/2024" yields day 5, month 3 and year 2024 from offsets 0, 3 and
    // 6, while "5/3/2024" fails on its length of eight.
    s = core::text::trim(s);
    if (s.size() != 10 || s[2] != '/' || s[5] != '/') return std::nullopt;
    auto d = entero(s.substr(0, 2)), m = entero(s.substr(3, 2)), y = entero(s.substr(6, 4));
    if (!d || !m || !y || *y < 1900) return std::nullopt;
    // The arguments turn round here, year first, whereas the text has the day first.
    return expr::Date::fromYmd(*y, *m, *d);
}

// The rows of a table, read whole (the tables of one establishment are small).

}  // namespace

// Leaves the object half built: m_caja, m_evaluador and the lock are set in preparar, which can
// fail and report a status where a constructor cannot.
Facturacion::Facturacion(core::Session& session, core::Dialogs& dialogs,
                         core::ProcessRunner& runner)
    : m_session(session), m_dialogs(dialogs), m_carpeta(session.dataFolder()), m_runner(runner) {
    m_fechas.fill(std::string());
    // The first slot carries the mark for "no dates" until guardarPagina2 writes real due dates
    // over it.
    m_fechas[0] = std::string(lk::kSinFechas);
}

// Closing twice is harmless, since cerrar returns at once when m_cerrada is set.
Facturacion::~Facturacion() {
    cerrar();
}

// The one path shown that builds a usable screen. When preparar fails, the half-built object is
// destroyed on return and the caller gets only the status, the user having been told already.
storage::Result<std::unique_ptr<Facturacion>> Facturacion::abrir(core::Session& session,
                                                                 core::Dialogs& dialogs,
                                                                 core::ProcessRunner& runner) {
    std::unique_ptr<Facturacion> f(new Facturacion(session, dialogs, runner));
    if (storage::Status st = f->preparar(); !st) return st;
    return f;
}

storage::Status Facturacion::preparar() {
    // ICCONLIQ and TEMLQPRV have fixed names: one billing or corrections
    // screen per data folder.
    auto lock = core::ScreenLock::acquire(m_carpeta, kConliq);
    if (!lock) {
        if (lock.status().code() == storage::Code::Locked)
            m_dialogs.stop(tf::kPantallaOcupada);
        else
            fallo(lock.status());
        // Marks the screen closed so that the destructor skips cerrar. Without this, a screen that
        // never got the lock would empty ICCONLIQ under the one that holds it.
        m_cerrada = true;
        return lock.status();
    }
    // From here the lock lives as long as the screen; cerrar gives it back.
    m_lock = std::move(lock).value();
    m_session.set(lk::var::kF4de, std::string(selectorF4de()));
    m_session.set("NOMBRE", std::string(selectorF4de()));
    m_session.set(core::settings::kIntegrar, std::string("S"));
    m_session.set("AñoLiquidar", std::string());
    // The emission date starts as the working date and goes into the session too, so both copies
    // agree before the box or the evaluator exists.
    m_emision = m_session.workingDate();
    m_session.set(core::settings::kFecFc, m_emision);
    // The box receives this object and calls back into fillPage1, setCuotas, llenargrid and
    // showTotals, so it must not outlive the screen.
    m_caja = std::make_unique<lk::Kelf4>(m_session, m_dialogs, *this, m_carpeta);
    m_evaluador = std::make_unique<EvaluadorHoja>(m_carpeta, m_session, m_dialogs, politica());
    return {};
}

std::string_view Facturacion::selectorF4de() const {
    return lk::f4de::kMovimientos;
}

std::string_view Facturacion::mensajeIntegrada() const {
    return tf::kIntegrada;
}

// Uses the same key as escribirBases: type, trimmed code, year and emission date. Change one
// without the other and saved bases no longer load or are no longer replaced.
storage::Result<std::vector<BaseLiquidacion>> Facturacion::basesCargadas(storage::Table& t) {
    return leerBases(t, tipo(), core::text::trimmed(m_matricula), m_anio, m_emision);
}

void Facturacion::cambio() {
    if (onCambio) onCambio();
}

void Facturacion::fallo(const storage::Status& st) {
    m_dialogs.stop(std::string(core::barmsg::kErrorNo) +
                   std::to_string(static_cast<int>(st.code())) +
                   std::string(core::barmsg::kMensaje) + core::spanishMessage(st) +
                   std::string(tf::kNoRealizada));
}

// Read from the session on each call, not cached. Any setting other than 2 counts as annual.
TipoLiquidacion Facturacion::tipo() const {
    return core::settings::tipliquida(m_session) == 2 ? TipoLiquidacion::Bimestral
                                                      : TipoLiquidacion::Anual;
}

// ---------------------------------------------------------------------------
// Page 1 boxes

bool Facturacion::fijarAnio(std::string_view textoAnio) {
    const std::string t = core::text::trimmed(textoAnio);
    auto y = entero(t);
    auto trabajo = entero(m_session.workingYear());
    // The upper limit holds only when the working year parses. With working year 2024, "2024"
    // passes and "2025" is refused, and a refusal leaves m_anio and the session as they were.
    if (!y || *y < 1900 || (trabajo && *y > *trabajo)) {
        m_dialogs.stop(tf::kFechaIncorrecta);
        return false;
    }
    // Compared before m_anio is overwritten; afterwards the two would always be equal and no
    // reload would follow.
    const bool cambia = t != m_anio;
    m_anio = t;
    // The period is the year after the one liquidated: 2023 typed gives period 2024.
    m_session.set(core::settings::kPeriodoFc, *y + 1);
    m_session.set("AñoLiquidar", t);
    // The rows shown belong to the year they were loaded for: another year
    // loads the establishment again, so that its bases and its billed test
    // are those of the year that will be saved.
    if (cambia && cargado()) {
        recargar();
        (void)m_caja->leave();
    }
    return true;
}

// In annual mode a new date reloads nothing here, but it is part of the load key in llenargrid, so
// the next pass through the box rebuilds the rows.
void Facturacion::fijarEmision(const expr::Date& fecha) {
    const bool cambia = fecha != m_emision;
    m_emision = fecha;
    m_session.set(core::settings::kFecFc, fecha);
    // In bimonthly mode the emission date names the liquidation.
    if (cambia && cargado() && tipo() == TipoLiquidacion::Bimestral) {
        recargar();
        (void)m_caja->leave();
    }
}

// Kept in two places: basesAGuardar and montoACargar use the member, while the session copy serves
// whatever reads the session. Assigning the member alone would let them drift apart.
void Facturacion::fijarRetenciones(const Decimal& v) {
    m_retenciones = v;
    m_session.set(core::settings::kRetenido, v);
}

void Facturacion::fijarRetefavor(const Decimal& v) {
    m_retefavor = v;
    m_session.set(core::settings::kRetefavor, v);
}

void Facturacion::fijarAnticipos(const Decimal& v) {
    m_anticipos = v;
    m_session.set(core::settings::kAnticipo, v);
}

// ---------------------------------------------------------------------------
// Loading (the registration-code box calls these)

int Facturacion::yearToLiquidate() const {
    // An empty or unreadable year gives 0 instead of an error.
    return entero(m_anio).value_or(0);
}

void Facturacion::fillPage1(const lk::Establecimiento& e) {
    // The code is stored as the box hands it over, untrimmed, which is why the comparisons and
    // keys elsewhere trim it first.
    m_est = e;
    m_matricula = e.matricula;
}

void Facturacion::setCuotas(int n) {
    // This is the number requested; cuotasDelPosteo decides whether the posting may use it.
    m_cuotas = n;
}

// Rebuilds the rows only when the load key changes or a load is forced. A storage failure is
// reported through fallo and ends the load at that point.
void Facturacion::llenargrid() {
    // Code, year and date together identify a load, for example "123|2023|20240115"; a change in
    // any of them makes the rows stale.
    const std::string carga = m_matricula + "|" + m_anio + "|" + m_emision.dtos();
    // The flag is read and cleared in one step, so one request forces one load and later passes
    // keep the clerk's edits.
    const bool forzar = std::exchange(m_forzarCarga, false);
    if (!forzar && carga == m_cargaHecha) {
        // Passing through the box: the rows stay as the clerk left them.
        if (storage::Status st = escribirConliq(); !st) fallo(st);
        cambio();
        return;
    }
    m_cargaHecha = carga;
    m_filas.clear();
    // Indexes into the old rows and the evaluated sheet mean nothing for the new ones, so both are
    // dropped before anything is read.
    m_incluir = -1;
    m_hoja.clear();
    m_evaluada = false;
    const std::string codigo = core::text::trimmed(m_matricula);
    auto carpeta = storage::DataFolder::open(m_carpeta);
    if (!carpeta) return fallo(carpeta.status());
    storage::DataFolder& dir = **carpeta;

    // 1-2. The stored bases of the liquidation.
    auto liqbas = dir.openTable("ICLIQBAS");
    if (!liqbas) return fallo(liqbas.status());
    auto bases = basesCargadas(**liqbas);
    if (!bases) return fallo(bases.status());
    for (BaseLiquidacion& b : *bases) m_filas.push_back(std::move(b));
    // The first row speaks for the liquidation here, and zero replaces a value left by the
    // previous establishment when there are no stored rows.
    m_session.set(core::settings::kIngrbrutos,
                  m_filas.empty() ? Decimal() : m_filas.front().ingresosbr);
    m_session.set("XTARIFA", m_filas.empty() ? Decimal() : m_filas.front().tarifa);

    // 3. Without them, one row per activity of the establishment.
    if (m_filas.empty()) {
        auto matact = dir.openTable("ICMATACT");
        auto activ = dir.openTable("ICACTIV");
        if (!matact) return fallo(matact.status());
        if (!activ) return fallo(activ.status());
        auto actividades = leer(**matact);
        auto catalogo = leer(**activ);
        if (!actividades) return fallo(actividades.status());
        if (!catalogo) return fallo(catalogo.status());
        for (const auto& a : *actividades) {
            if (texto(**matact, a, "matricula") != codigo) continue;
            const std::string cod = texto(**matact, a, "cod_activ");
            // The tariff row of the year to liquidate when the catalogue keeps
            // one, else the first row of the code.
            const storage::Record* elegida = nullptr;
            // With catalogue rows for 2021 and 2023, year 2023 takes the second and ends the
            // search, while year 2022 falls back on the first. A code absent from the catalogue
            // adds no row at all.
            for (const auto& c : *catalogo) {
                if (texto(**activ, c, "codigo") != cod) continue;
                if (!elegida) elegida = &c;
                if (texto(**activ, c, "periodo") == m_anio) {
                    elegida = &c;
                    break;
                }
            }
            if (!elegida) continue;
            BaseLiquidacion b;
            b.matricula = m_matricula;
            // Numbered from the last row already in m_filas, so it must run before the push_back
            // below: the first activity gets "01", the next "02".
            b.registro = siguienteRegistro();
            b.actividad = cod;
            b.tarifa = numero(**activ, *elegida, "porcentaje");
            b.valor = numero(**activ, *elegida, "valor");
            b.factor = texto(**activ, *elegida, "factor");
            b.emision = m_emision;
            m_filas.push_back(std::move(b));
            m_session.set("XTARIFA", m_filas.back().tarifa);
        }
    }

    // 4. The declaration's withholdings of the current (first) row.
    fijarRetenciones(m_filas.empty() ? Decimal() : m_filas.front().retencion);
    fijarRetefavor(m_filas.empty() ? Decimal() : m_filas.front().retefavor);
    despuesDeCargar();

    // 5. Billed test: the year in annual mode, the emission date in bimonthly
    // mode, so that one liquidation is never posted twice.
    m_liquidado = false;
    auto kel = dir.openTable("ICTRAKEL");
    if (!kel) return fallo(kel.status());
    int fApu = (*kel)->fieldIndex("apu_dir"), fAno = (*kel)->fieldIndex("prdopago"),
        fEmi = (*kel)->fieldIndex("emision");
    const int anio = yearToLiquidate();
    // Without the apu_dir column the loop never starts and the liquidation counts as not billed.
    for (auto c = (*kel)->scan(); c.valid() && fApu >= 0; (void)c.next()) {
        Value apu = c.get(fApu);
        if (!apu.isText() || core::text::trimmed(apu.text()) != codigo) continue;
        Value emi = fEmi >= 0 ? c.get(fEmi) : Value();
        bool es;
        if (tipo() == TipoLiquidacion::Anual) {
            Value y = fAno >= 0 ? c.get(fAno) : Value();
            // A period cell that is missing or not numeric does not match, so such a charge never
            // marks the year as billed.
            es = y.isNumber() && y.number() == Decimal::fromInt(anio);
        } else {
            es = emi.isDate() && emi.date() == m_emision;
        }
        if (!es) continue;
        m_dialogs.stop(std::string(tf::kElCodigo) + codigo + std::string(tf::kYaLiquidadoEl) +
                       (emi.isDate() ? emi.date().dmy() : std::string()));
        // The user is told in either case; bloqueaLiquidado decides whether the finding also locks
        // the screen. The break that follows keeps it to one message, however many charges match.
        m_liquidado = bloqueaLiquidado();
        break;
    }
    kel->reset();

    // 6. The grid from its first row.
    if (storage::Status st = escribirConliq(); !st) return fallo(st);
    m_pagina = 1;
    habilitarCarga();
    cambio();
}

// Derives the buttons from load state, billed state, page and mode, so it must run again after one
// of them changes. A billed liquidation loses new, delete and save, yet moving stays available on
// page 1 in bimonthly mode.
void Facturacion::habilitarCarga() {
    const bool abierto = cargado() && !m_liquidado;
    const bool bimestral = tipo() == TipoLiquidacion::Bimestral;
    m_botones.mover = cargado() && bimestral && m_pagina == 1;
    m_botones.nuevo = abierto && m_pagina == 1;
    m_botones.eliminar = abierto && m_pagina == 1;
    m_botones.guardar = abierto;
}

// Overwrites the same totals that calcularTotales fills; whichever ran last is what page 2
// evaluates.
void Facturacion::showTotals(const lk::Kelf4Totals& t) {
    m_totales = t;
    cambio();
}

// Rewrites the table in full from m_filas, so the rows in memory are the authority. A failed
// append stops with the rows before it already written.
storage::Status Facturacion::escribirConliq() {
    // The screen holds ICCONLIQ, so it can be emptied outright; when another
    // handle is open it is emptied row by row instead.
    auto t = storage::Table::open(m_carpeta / "ICCONLIQ.DBF", {storage::OpenMode::Exclusive, 0});
    // A failed exclusive open or a failed zap falls through to the shared way below; a failed
    // append after a good zap is returned as an error.
    if (t) {
        if (storage::Status st = (*t)->zap(); st) {
            for (const auto& b : m_filas) {
                auto r = (*t)->append(toRecord(b, **t));
                if (!r) return r.status();
            }
            return {};
        }
    }
    auto carpeta = storage::DataFolder::open(m_carpeta);
    if (!carpeta) return carpeta.status();
    auto s = (*carpeta)->openTable(kConliq);
    if (!s) return s.status();
    // Record numbers are gathered first and deleted afterwards, so the scan does not run over
    // records that are changing under it.
    std::vector<uint32_t> filas;
    for (auto c = (*s)->scan(); c.valid(); (void)c.next()) filas.push_back(c.recno());
    for (uint32_t rn : filas) STORAGE_TRY((*s)->setDeleted(rn, true));
    for (const auto& b : m_filas) {
        auto r = (*s)->append(toRecord(b, **s));
        if (!r) return r.status();
    }
    return {};
}

// ---------------------------------------------------------------------------
// Page 1 rows

void Facturacion::calcularTotales() {
    // Rows are rounded before they are added, so the total equals the sum of the rounded rows:
    // rounding to whole units, 10.4 and 10.4 give 20, not 21.
    const int dig = core::settings::redondeo(m_session);
    lk::Kelf4Totals t;
    for (const auto& b : m_filas) {
        t.baseimpues += b.baseimpues.round(dig);
        t.ingresosbr += b.ingresosbr.round(dig);
        t.otrosingre += b.otrosingre.round(dig);
        t.deduccione += b.deduccione.round(dig);
        t.basegravab += b.basegravab.round(dig);
    }
    m_totales = t;
    // The session's base follows the total at once, for readers that do not see m_totales.
    core::settings::setBase(m_session, t.baseimpues);
}

// Works on the row it is given and on failure returns false with basegravab already changed, so a
// caller that must keep the old row passes a copy.
bool Facturacion::calcularFila(BaseLiquidacion& b, bool /*desdeIngresos*/) {
    // With income 50000000, other income 0 and deductions 10000000 the taxable base is 40000000,
    // which at tariff 7 gives 280000000 and, after the division by 1000, a tax of 280000.
    b.basegravab = b.ingresosbr + b.otrosingre - b.deduccione;
    // A zero tariff means the row is charged by its fixed value, which is not divided by a
    // thousand.
    const bool porMil = !b.tarifa.isZero();
    // The tariff is per thousand; a factor ("*2", "+5000") modifies the
    // product, or the fixed value when there is no tariff.
    std::string textoExpr =
        porMil ? "(" + b.basegravab.toString() + ")*(" + b.tarifa.toString() + ")" + b.factor
               : "(" + b.valor.toString() + ")" + b.factor;
    auto v = expr::evaluate(textoExpr, m_session.scope(), m_session.evalOptions());
    if (!v || !v->isNumber()) {
        m_dialogs.stop(std::string(tf::kFactorInvalido) + b.actividad + ": " + b.factor);
        return false;
    }
    Decimal r = v->number();
    // The division comes after the factor, so the factor acts on the undivided product: "*2"
    // doubles the tax, while "+5000" adds 5 to it.
    if (porMil) r = r / Decimal::fromInt(1000);
    b.baseimpues = r.round(core::settings::redondeo(m_session));
    return true;
}

bool Facturacion::editarIngreso(int fila, ColumnaIngreso columna, const Decimal& valor) {
    if (fila < 0 || fila >= static_cast<int>(m_filas.size()) || m_liquidado) return false;
    // The edit is tried on a copy. If the factor cannot be evaluated, the row in the grid keeps
    // its former amounts.
    BaseLiquidacion b = m_filas[static_cast<size_t>(fila)];
    switch (columna) {
        case ColumnaIngreso::IngresosBr:
            b.ingresosbr = valor;
            break;
        case ColumnaIngreso::OtrosIng:
            b.otrosingre = valor;
            break;
        case ColumnaIngreso::Deducciones:
            b.deduccione = valor;
            break;
    }
    if (!calcularFila(b, columna == ColumnaIngreso::IngresosBr)) return false;
    m_filas[static_cast<size_t>(fila)] = std::move(b);
    // The gross income stays as typed, also on a fixed-value row.
    if (columna == ColumnaIngreso::IngresosBr) m_session.set(core::settings::kIngrbrutos, valor);
    // Needs the new row already in m_filas, since it adds up the whole vector.
    calcularTotales();
    if (storage::Status st = escribirConliq(); !st) fallo(st);
    // The sheet was computed from the old total; clearing the flag makes guardarPagina2 evaluate
    // it again before posting.
    m_evaluada = false;
    cambio();
    return true;
}

// Counts on from the last row, not from the number of rows, so after deleting "02" of three rows
// the next is "04". One digit is padded ("09" after "08"), and an empty or unreadable last number
// starts at "01".
std::string Facturacion::siguienteRegistro() const {
    if (m_filas.empty()) return "01";
    auto n = entero(m_filas.back().registro);
    if (!n) return "01";
    std::string s = std::to_string(*n + 1);
    return s.size() < 2 ? "0" + s : s;
}

bool Facturacion::nuevo() {
    // Both tests are needed: rows may still be loaded while the box has been blanked.
    if (!cargado() || core::text::trimmed(m_caja->text()).empty()) {
        m_dialogs.stop(tf::kDigiteMatricula);
        return false;
    }
    BaseLiquidacion b;
    b.matricula = m_matricula;
    b.registro = siguienteRegistro();
    b.emision = m_emision;
    m_filas.push_back(std::move(b));
    // Remembers the row being added, the one whose activity actividadEditable lets the clerk type;
    // salirActividad or quitarFila ends that state.
    m_incluir = static_cast<int>(m_filas.size()) - 1;
    if (storage::Status st = escribirConliq(); !st) fallo(st);
    cambio();
    return true;
}

bool Facturacion::actividadEditable(int fila) const {
    // The first test matters when no row is being added: m_incluir is then -1 and would equal a
    // fila of -1.
    return fila >= 0 && fila == m_incluir;
}

// Must run when the cell gains focus, because enterActividad and salirActividad compare against
// this text to tell a changed code from an untouched one.
void Facturacion::entrarActividad(int fila) {
    if (fila >= 0 && fila < static_cast<int>(m_filas.size()))
        m_oldActividad = core::text::trimmed(m_filas[static_cast<size_t>(fila)].actividad);
}

// Erases without a range check, so callers validate fila first. References into m_filas from the
// erased row onwards are invalid afterwards.
void Facturacion::quitarFila(int fila) {
    m_filas.erase(m_filas.begin() + fila);
    // Later rows move down one place, so a remembered index could point to another row.
    m_incluir = -1;
    calcularTotales();
    if (storage::Status st = escribirConliq(); !st) fallo(st);
    m_evaluada = false;
    cambio();
}

bool Facturacion::actividadDelEstablecimiento(std::string_view codigo) {
    // The establishment's activities as its activity list shows them: its
    // ICMATACT rows whose code stands in the catalogue. Read afresh, so that
    // a list left by another establishment never answers for this one.
    auto carpeta = storage::DataFolder::open(m_carpeta);
    // A storage failure answers false, the same as an activity that is not assigned, and shows no
    // message of its own.
    if (!carpeta) return false;
    auto matact = (*carpeta)->openTable("ICMATACT");
    auto activ = (*carpeta)->openTable("ICACTIV");
    if (!matact || !activ) return false;
    auto actividades = leer(**matact);
    auto catalogo = leer(**activ);
    if (!actividades || !catalogo) return false;
    const std::string mat = core::text::trimmed(m_matricula);
    bool asignada = false;
    for (const auto& a : *actividades)
        asignada = asignada || (texto(**matact, a, "matricula") == mat &&
                                texto(**matact, a, "cod_activ") == codigo);
    // Being assigned is not enough: the code must also stand in the catalogue, since llenargrid
    // leaves out activities without a catalogue row.
    if (!asignada) return false;
    for (const auto& c : *catalogo)
        if (texto(**activ, c, "codigo") == codigo) return true;
    return false;
}

// The row is left out of its own comparison by index; fila must be valid. Codes are trimmed on
// both sides, so padding does not hide a repeat.
bool Facturacion::actividadRepetida(int fila) const {
    const std::string cod = core::text::trimmed(m_filas[static_cast<size_t>(fila)].actividad);
    for (int i = 0; i < static_cast<int>(m_filas.size()); ++i)
        if (i != fila && core::text::trimmed(m_filas[static_cast<size_t>(i)].actividad) == cod)
            return true;
    return false;
}

// The result tells the grid what to do next: aceptado moves on, abrirLista opens the activity
// list, filaQuitada says the row is gone. All three unset means staying on the cell.
Facturacion::ResultadoActividad Facturacion::enterActividad(int fila, std::string_view codigo) {
    ResultadoActividad r;
    if (fila < 0 || fila >= static_cast<int>(m_filas.size())) return r;
    const std::string cod = core::text::trimmed(codigo);
    BaseLiquidacion& b = m_filas[static_cast<size_t>(fila)];
    if (cod.empty()) {
        b.actividad.clear();
        r.abrirLista = true;
        return r;
    }
    // An unchanged code skips the lookup and the recalculation, so tabbing through a row keeps its
    // tariff and amounts.
    if (cod != m_oldActividad) {
        if (!actividadDelEstablecimiento(cod)) {
            if (m_dialogs.ask(tf::kNoAsignado, core::kTitulo, core::Icon::Stop, true)) {
                // Destroys the row that b refers to, so nothing may touch b between here and the
                // return.
                quitarFila(fila);
                r.filaQuitada = true;
            } else {
                b.actividad.clear();
                if (storage::Status st = escribirConliq(); !st) fallo(st);
                cambio();
            }
            return r;
        }
        b.actividad = cod;
        // The tariff of the activity typed, as the list would hand it.
        auto carpeta = storage::DataFolder::open(m_carpeta);
        if (carpeta)
            if (auto activ = (*carpeta)->openTable("ICACTIV"); activ)
                if (auto cat = leer(**activ); cat)
                    for (const auto& c : *cat)
                        if (texto(**activ, c, "codigo") == cod) {
                            b.tarifa = numero(**activ, c, "porcentaje");
                            b.valor = numero(**activ, c, "valor");
                            b.factor = texto(**activ, c, "factor");
                            break;
                        }
        (void)calcularFila(b, false);
        // Runs even if the factor could not be evaluated; the totals then include whatever base
        // the row still holds.
        calcularTotales();
        if (storage::Status st = escribirConliq(); !st) fallo(st);
        m_evaluada = false;
        cambio();
    }
    r.aceptado = true;
    return r;
}

// The second half of the check begun in enterActividad: here repeated activities are caught, and
// here a new row stops being new.
Facturacion::ResultadoActividad Facturacion::salirActividad(int fila) {
    ResultadoActividad r;
    if (fila < 0 || fila >= static_cast<int>(m_filas.size())) return r;
    BaseLiquidacion& b = m_filas[static_cast<size_t>(fila)];
    const std::string cod = core::text::trimmed(b.actividad);
    if (cod.empty()) {
        r.abrirLista = true;
        return r;
    }
    // Only a new row or a changed code is tested, so merely passing through rows that were loaded
    // with the same activity does not blank them.
    if ((fila == m_incluir || cod != m_oldActividad) && actividadRepetida(fila)) {
        m_dialogs.stop(tf::kYaIncluido);
        b.actividad.clear();
        if (storage::Status st = escribirConliq(); !st) fallo(st);
        cambio();
        return r;
    }
    m_incluir = -1;
    // The accepted code becomes the reference, so leaving again without typing is not seen as a
    // change.
    m_oldActividad = cod;
    r.aceptado = true;
    cambio();
    return r;
}

bool Facturacion::escapeActividad(int fila) {
    if (fila < 0 || fila >= static_cast<int>(m_filas.size())) return false;
    // Escape removes a row only while its activity is blank; a row with a code has to go through
    // eliminar and its question.
    if (!core::text::trimmed(m_filas[static_cast<size_t>(fila)].actividad).empty()) return false;
    quitarFila(fila);
    return true;
}

// The path taken when the code comes from the list: the caller supplies the tariff, so no
// catalogue is read. A repeated activity is not refused here but on leaving the cell.
void Facturacion::actividadElegida(int fila, std::string_view codigo, const Decimal& tarifa) {
    if (fila < 0 || fila >= static_cast<int>(m_filas.size())) return;
    BaseLiquidacion& b = m_filas[static_cast<size_t>(fila)];
    b.actividad = core::text::trimmed(codigo);
    b.tarifa = tarifa;
    (void)calcularFila(b, false);
    calcularTotales();
    if (storage::Status st = escribirConliq(); !st) fallo(st);
    m_evaluada = false;
    cambio();
}

bool Facturacion::eliminar(int fila) {
    // Checked before asking, both to spare a pointless question and because quitarFila trusts its
    // index.
    if (fila < 0 || fila >= static_cast<int>(m_filas.size())) return false;
    if (!m_dialogs.ask(tf::kBorrarRegistro, core::kTitulo, core::Icon::Question, true))
        return false;
    // Only the grid row goes now; the next "Guardar" stores the rows left in
    // place of the stored bases of the liquidation.
    quitarFila(fila);
    return true;
}

// ---------------------------------------------------------------------------
// Pages

void Facturacion::activarPagina1() {
    m_pagina = 1;
    habilitarCarga();
    cambio();
}

// Evaluates the sheet from m_totales, so the totals must be current. Returns true when nothing is
// loaded, as there is nothing to fail.
bool Facturacion::activarPagina2() {
    m_pagina = 2;
    habilitarCarga();
    bool ok = true;
    if (cargado()) {
        // Emptied before the evaluator runs, so a failure leaves a blank sheet marked as not
        // evaluated, not the previous establishment's figures.
        m_hoja.clear();
        m_evaluada = false;
        ok = m_evaluador->cargarEstablecimiento(core::text::trimmed(m_matricula)).isOk();
        if (ok) {
            auto h = m_evaluador->evaluarFacturacion(m_anio, m_totales.baseimpues);
            ok = h.isOk();
            if (ok) {
                m_hoja = std::move(h).value();
                m_evaluada = true;
            }
        }
    }
    cambio();
    return ok;
}

const std::string& Facturacion::leyenda() const {
    return m_evaluador->leyenda();
}

// ---------------------------------------------------------------------------
// Saving

std::vector<BaseLiquidacion> Facturacion::basesAGuardar() const {
    // Builds copies, leaving the grid rows untouched. Totals, withholdings, year and date belong
    // to the whole liquidation and are repeated in each row.
    std::vector<BaseLiquidacion> out;
    for (const auto& f : m_filas) {
        BaseLiquidacion b = f;
        b.actividad = core::text::trimmed(b.actividad);
        b.registro = core::text::trimmed(b.registro);
        b.matricula = m_matricula;
        b.periodo = m_anio;
        b.totalbase = m_totales.baseimpues;
        b.avoin = m_totales.basegravab;
        b.retencion = m_retenciones;
        b.retefavor = m_retefavor;
        b.corrige = "N";
        b.emision = m_emision;
        // The fixed value and the factor are blanked in the copy alone; m_filas still needs them
        // for calcularFila.
        b.valor = Decimal();
        b.factor.clear();
        out.push_back(std::move(b));
    }
    return out;
}

// Opens no transaction of its own. Both callers have begun one, so replacing the stored rows can
// be undone together with the rest of the save.
storage::Status Facturacion::guardarBases() {
    auto carpeta = storage::DataFolder::open(m_carpeta);
    if (!carpeta) return carpeta.status();
    auto t = (*carpeta)->openTable("ICLIQBAS");
    if (!t) return t.status();
    const auto bases = basesAGuardar();
    return escribirBases(**t, bases);
}

storage::Status Facturacion::escribirBases(storage::Table& t, std::span<const BaseLiquidacion> b) {
    return reemplazarBases(t, tipo(), core::text::trimmed(m_matricula), m_anio, m_emision, b);
}

// Two digits for the month: March gives "03", December "12".
std::string Facturacion::mesDeEmision() const {
    std::string s = std::to_string(m_emision.month());
    return s.size() < 2 ? "0" + s : s;
}

bool Facturacion::puedePostear() {
    if (m_liquidado) {
        m_dialogs.stop(tf::kYaLiquidadoAnio);
        return false;
    }
    return true;
}

std::string Facturacion::identificacion(const storage::Table& icmae,
                                        const storage::Record& establecimiento) const {
    return texto(icmae, establecimiento, "num_ide_es");
}

int Facturacion::cuotasDelPosteo(const storage::Table& icmae,
                                 const storage::Record& establecimiento) const {
    // Instalments are split only with FORMU on the sheet, an establishment
    // marked in aux_4 or the data folder that splits them all.
    const bool conFormu = std::any_of(m_hoja.begin(), m_hoja.end(),
                                      [](const FilaHoja& f) { return f.codcon == "FORMU"; });
    // Any one of the three conditions is enough. With 4 instalments requested the posting uses 4
    // if one holds and 1 if none does.
    const bool permitidas = conFormu ||
                            core::text::startsWith(texto(icmae, establecimiento, "aux_4"), "S") ||
                            core::text::contains(m_carpeta.string(), "BRASK");
    // The floor of 1 covers a stored count of 0, which would otherwise leave a charge with no
    // instalment to carry it.
    return permitidas ? std::max(m_cuotas, 1) : 1;
}

// Gives the amount to charge, or nothing when withholdings swallow the row. With withholdings of
// 130, a RORAZ row of 100 leaves arrastre at -30 and is skipped; a next row of 20 leaves -10 and
// is skipped; a row of 50 is then charged 40 and arrastre returns to zero.
std::optional<Decimal> Facturacion::montoACargar(const FilaHoja& f, Decimal& arrastre,
                                                 Decimal& retencion) const {
    // ANTPA enters with its sign turned, so a positive figure on the sheet lowers what is owed.
    Decimal monto = f.codcon == "ANTPA" ? -f.contribuye : f.contribuye;
    retencion = Decimal();
    if (f.codcon == "RORAZ") {
        monto -= m_retenciones;
        if (monto.sign() < 0) {
            arrastre += monto;
            return std::nullopt;
        }
        // Reported only when RORAZ absorbs the withholdings completely; otherwise the out value
        // stays zero and the remainder travels in arrastre.
        retencion = m_retenciones;
    } else if (arrastre.sign() < 0) {
        monto += arrastre;
        // A row that comes out at exactly zero is still returned, not skipped, because the test is
        // for less than zero.
        if (monto.sign() < 0) {
            arrastre = monto;
            return std::nullopt;
        }
        arrastre = Decimal();
    }
    return monto;
}

bool Facturacion::guardar() {
    if (!cargado()) return false;
    // Page 1: the bases alone, without a message.
    if (m_pagina != 2) return guardarSoloBases(false);
    return guardarPagina2();
}

bool Facturacion::guardarSoloBases(bool conTercero) {
    // Bases and, when asked, the person are written in one transaction, so either both stay or
    // neither does.
    auto carpeta = storage::DataFolder::open(m_carpeta);
    if (!carpeta) {
        fallo(carpeta.status());
        return false;
    }
    auto tx = (*carpeta)->begin();
    if (!tx) {
        fallo(tx.status());
        return false;
    }
    storage::Status st;
    if (conTercero) {
        auto mae = (*carpeta)->openTable("ICMAE");
        if (!mae) {
            st = mae.status();
        } else {
            const std::string codigo = core::text::trimmed(m_matricula);
            const int fMat = (*mae)->fieldIndex("matricula");
            std::optional<uint32_t> rec;
            for (auto c = (*mae)->scan(); c.valid() && fMat >= 0; (void)c.next()) {
                Value v = c.get(fMat);
                if (v.isText() && core::text::trimmed(v.text()) == codigo) {
                    rec = c.recno();
                    break;
                }
            }
            // An establishment not found in ICMAE is no error here, unlike in guardarPagina2: the
            // person is skipped and the bases are still saved.
            if (rec) {
                auto r = (*mae)->read(*rec);
                st = r ? entrega::agregarTercero(m_session, **mae, *r, identificacion(**mae, *r))
                       : r.status();
            }
        }
    }
    // A chain on one status: each step runs only if those before it succeeded, so a single test at
    // the end covers them all, the commit included.
    if (st) st = guardarBases();
    if (st) st = tx->commit();
    if (!st) {
        tx->rollback();
        fallo(st);
        return false;
    }
    return true;
}

// Posts the liquidation. Checks that need no storage lock come first; then lock, transaction,
// person, bases, numbers, dates and charges, with the hand-over after the commit.
bool Facturacion::guardarPagina2() {
    if (!puedePostear()) return false;
    if (m_emision.isEmpty() || m_anio.empty()) {
        m_dialogs.stop(tf::kFechaIncorrecta);
        return false;
    }
    const std::string mm = mesDeEmision();
    if (!entrega::mesEnLinea(m_session, m_dialogs, mm)) return false;
    if (!m_evaluada) {
        // activarPagina2 switches the page and the buttons as a side effect; they are put back
        // because the evaluation is wanted here, not the change of page.
        const int pagina = m_pagina;
        BotonesFacturacion botones = m_botones;
        if (!activarPagina2()) return false;
        m_pagina = pagina;
        m_botones = botones;
    }

    auto carpeta = storage::DataFolder::open(m_carpeta);
    if (!carpeta) {
        fallo(carpeta.status());
        return false;
    }
    storage::DataFolder& dir = **carpeta;
    // Drawing the numbers and writing the rows that carry them hold the lock
    // of the data folder; the staging takes it over until the hand-over.
    auto lock = dir.lock(3000);
    // A folder held by someone else gets its own message; other failures go through fallo. Nothing
    // has been written yet, so there is nothing to roll back.
    if (!lock) {
        if (lock.status().code() == storage::Code::Locked)
            m_dialogs.stop(kMensajeCarpetaOcupada);
        else
            fallo(lock.status());
        return false;
    }
    auto tx = dir.begin();
    if (!tx) {
        fallo(tx.status());
        return false;
    }
    // Anything that ends the save from here on undoes every row written.
    auto abandonar = [&](const storage::Status& st) {
        // An empty status counts as success, so abandonar({}) rolls back without an error message
        // of its own; it serves the exits that are not storage failures.
        tx->rollback();
        if (!st) fallo(st);
        return false;
    };

    // 1. The directory of persons.
    auto mae = dir.openTable("ICMAE");
    if (!mae) return abandonar(mae.status());
    std::optional<uint32_t> recMae;
    storage::Record filaMae;
    {
        const std::string codigo = core::text::trimmed(m_matricula);
        int fMat = (*mae)->fieldIndex("matricula");
        for (auto c = (*mae)->scan(); c.valid() && fMat >= 0; (void)c.next()) {
            Value v = c.get(fMat);
            if (v.isText() && core::text::trimmed(v.text()) == codigo) {
                recMae = c.recno();
                break;
            }
        }
        // The row is required: it supplies the identification for each staged charge and receives
        // the instalment count at the end.
        if (!recMae) return abandonar(storage::Status::notFound("ICMAE: " + codigo));
        auto r = (*mae)->read(*recMae);
        if (!r) return abandonar(r.status());
        filaMae = std::move(r).value();
    }
    const std::string nit = identificacion(**mae, filaMae);
    if (storage::Status st = entrega::agregarTercero(m_session, **mae, filaMae, nit); !st)
        return abandonar(st);

    // 2. The bases.
    if (storage::Status st = guardarBases(); !st) return abandonar(st);

    // 5. The numbers.
    Numerador numerador(m_carpeta, m_session, m_dialogs);
    auto numeros = numerador.extraer(sitioNumeracion());
    if (!numeros) return abandonar(numeros.status());
    // An outcome other than Hecho is not a storage error, so the save is undone quietly.
    if (numeros->desenlace != Numerador::Desenlace::Hecho) return abandonar({});

    // 6. The instalments and their due dates.
    m_fechas[0] = std::string(lk::kSinFechas);
    const int n = cuotasDelPosteo(**mae, filaMae);
    if (!vencimientosDefinidos()) return abandonar({});
    const int dig = core::settings::redondeo(m_session);
    PeticionVencimientos pet;
    pet.matricula = core::text::trimmed(m_matricula);
    // These amounts divide the sheet's total for the request; the charges below are divided one by
    // one from their own amounts.
    pet.montos = dividirEnCuotas(totalDeLaHoja(m_hoja).value_or(Decimal()), n, dig);
    pet.numeros = numeros->numeros;
    pet.hoy = m_session.today();
    std::optional<std::vector<std::string>> fechas;
    if (m_pedirVencimientos) fechas = m_pedirVencimientos(pet);
    // No callback, no answer and too few dates all end the same way. Extra dates are ignored,
    // since the loop below reads just the first n.
    if (!fechas || static_cast<int>(fechas->size()) < n) {
        m_dialogs.stop(tf::kSinFechasPago);
        return abandonar({});
    }
    std::vector<expr::Date> vence;
    for (int i = 0; i < n; ++i) {
        auto d = fechaDeCuota((*fechas)[static_cast<size_t>(i)]);
        if (!d) {
            m_dialogs.stop(std::string(tf::kFechaCuotaInvalida) + std::to_string(i + 1) + ": " +
                           core::text::trimmed((*fechas)[static_cast<size_t>(i)]));
            return abandonar({});
        }
        // Dates are all checked before the first charge is written, and vence ends with exactly n
        // entries for the charge loop to index.
        vence.push_back(*d);
        m_fechas[static_cast<size_t>(i)] = d->dmy();
    }

    // 9. The charges, each staged at once.
    auto kel = dir.openTable("ICTRAKEL");
    if (!kel) return abandonar(kel.status());
    auto hojaTabla = dir.openTable("ICMLQPRV");
    if (!hojaTabla) return abandonar(hojaTabla.status());
    // The layout is copied out so that the table can be closed at once; cuentasDeFila needs only
    // the field description.
    const storage::Layout layoutHoja = (*hojaTabla)->fields();
    hojaTabla->reset();
    // The lock moves into the staging object, so lock must not be used after this line.
    auto e = entrega::Entrega::iniciar(m_session, std::move(lock).value());
    if (!e) return abandonar(e.status());
    entrega::Entrega& staging = **e;

    std::vector<const FilaHoja*> orden;
    for (const auto& f : m_hoja) orden.push_back(&f);
    // Order decides the money: montoACargar carries the unabsorbed withholding to later rows only.
    // The sort is stable, so rows with the same renglon keep their place on the sheet.
    std::stable_sort(orden.begin(), orden.end(),
                     [](const FilaHoja* a, const FilaHoja* b) { return a->renglon < b->renglon; });
    const std::string hora = horaActual();
    const int anio = yearToLiquidate();
    Decimal arrastre;  // the withholding the tax did not absorb
    for (const FilaHoja* f : orden) {
        // These rows stay out before montoACargar sees them, so they neither create a charge nor
        // absorb any carried withholding.
        if (f->esFormula() || f->contribuye.isZero() || f->codcon == "RTICA" || f->noSeFactura())
            continue;
        Decimal retencion;
        const std::optional<Decimal> aCargar = montoACargar(*f, arrastre, retencion);
        if (!aCargar) continue;
        const Decimal monto = *aCargar;
        DatosCargo d;
        d.matricula = m_matricula;
        d.anio = anio;
        d.codcon = f->codcon;
        // All charges of the posting share the one invoice number and voucher drawn above, also
        // across instalments.
        d.numero = numeros->numeros.factura;
        d.comproba = numeros->numeros.comprobante;
        d.emision = m_emision;
        d.detalle = detalleFacturacion(f->actividad);
        d.hora = hora;
        d.origen = core::settings::origen(m_session);
        d.cuentas = cuentasDeFila(f->registro, layoutHoja);
        d.correccion = marcaCorreccion();
        const auto partes = dividirEnCuotas(monto, n, dig, f->codcon == "FORMU");
        for (int i = 0; i < n; ++i) {
            d.vence = vence[static_cast<size_t>(i)];
            d.monto = partes[static_cast<size_t>(i)];
            // The withholding is recorded only on an undivided charge; with several instalments
            // each carries zero.
            d.retencion = n == 1 ? retencion : Decimal();
            Movimiento m = cargo(escritor(), d);
            storage::Record rec = toRecord(m, **kel);
            auto app = (*kel)->append(rec);
            // The very record appended is staged with it, so the table and the staged rows cannot
            // differ; a failure in either undoes the whole posting.
            if (!app) return abandonar(app.status());
            if (storage::Status st = staging.cargo(**kel, rec, nit); !st) return abandonar(st);
        }
    }

    // 10. The establishment's instalments.
    if (int fc = (*mae)->fieldIndex("cuotas"); fc >= 0) {
        // Stores the count really used, which may be 1 although more were requested.
        filaMae[static_cast<size_t>(fc)] = Value(n);
        if (storage::Status st = (*mae)->update(*recMae, filaMae); !st) return abandonar(st);
    }
    if (storage::Status st = tx->commit(); !st) {
        fallo(st);
        return false;
    }
    // Members change only after the commit, so a failed save does not mark the liquidation as
    // billed. m_liquidado now makes puedePostear refuse a second posting.
    m_cuotas = n;
    m_liquidado = true;
    habilitarCarga();
    cambio();

    // 11-12. The hand-over after the commit; a failed one has told the user
    // and the posting stays stored with its rows staged.
    kel->reset();
    mae->reset();
    // True means the posting is stored, whatever came of the hand-over; only the final message
    // depends on it.
    if (!staging.entregar(m_session, m_runner, m_dialogs, mm)) return true;
    m_dialogs.message(core::Icon::None, mensajeIntegrada());
    return true;
}

void Facturacion::cerrar() {
    if (m_cerrada) return;
    m_cerrada = true;
    // Cleared first so that the write that follows leaves ICCONLIQ empty for the next screen.
    m_filas.clear();
    (void)escribirConliq();
    // Released last: let go earlier, another screen could fill the table and have its rows wiped
    // by this one.
    m_lock.reset();
}

}  // namespace billing
