/*
 * Builds a list of the vouchers of one establishment that can be reversed in the working month,
 * then deletes the ledger rows of the vouchers chosen from it. construirListaReversos filters
 * ICTRAKEL and saves the sorted result as a table in the data folder; Reversion::aceptar reads
 * that table back, so the two steps meet on disk and not in memory. The list has to be built
 * first, since without it no voucher falls in the range. Each voucher is deleted in a transaction
 * of its own and may then be passed to the accounting program.
 */
#include "billing/reversion.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "billing/accounting.h"
#include "core/engine_messages.h"
#include "core/lookups/voucher.h"
#include "core/settings.h"
#include "core/text.h"
#include "fallas.h"
#include "storage/transaction.h"
#include "tablas.h"

namespace billing {

namespace fs = std::filesystem;
namespace var = core::settings;

namespace reversion {
std::string existenAbonos(std::string_view matricula) {
    return "Existen abonos a el establecimiento " + std::string(matricula) +
           ". Debe reversarlos primero \n";
}
// Chooses the singular or plural sentence by the number of vouchers and joins them with commas, as
// in "LQ00000012, LQ00000013". The caller passes at least one voucher; an empty vector would give
// the plural sentence with no names.
std::string preguntaReversar(const std::vector<std::string>& comprobantes,
                             std::string_view matricula) {
    std::string lista;
    for (const std::string& c : comprobantes) lista += (lista.empty() ? "" : ", ") + c;
    return (comprobantes.size() == 1 ? "Se reversarán los movimientos del comprobante "
                                     : "Se reversarán los movimientos de los comprobantes ") +
           lista + " del establecimiento " + std::string(matricula) + ".\n¿Desea continuar?";
}
}  // namespace reversion

namespace {

// Row kinds: charge, payment, advance payment.
constexpr std::string_view kCargo = "FC";
constexpr std::string_view kPago = "CA";
constexpr std::string_view kAnticipo = "AT";

// The order of these columns is a contract with construirListaReversos, which fills the record by
// position, 0 to 7. Moving or inserting a column here means changing those assignments too.
// COMPROBA is 8 wide, the same length that aceptar cuts from the voucher boxes.
const storage::Layout& layoutLista() {
    static const storage::Layout kLayout = {{"TIPO_COMP", 'C', 2, 0}, {"COMPROBA", 'C', 8, 0},
                                            {"EMISION", 'D', 8, 0},   {"PRDOPAGO", 'N', 4, 0},
                                            {"TIPO", 'C', 2, 0},      {"NUMERO", 'C', 8, 0},
                                            {"APU_DIR", 'C', 5, 0},   {"NOMBRE_EST", 'C', 60, 0}};
    return kLayout;
}

// Ties all eight fields into one key, used both to drop duplicates and to sort. The tuple holds
// references into the row, so it must not outlive that row.
auto clave(const FilaReverso& f) {
    return std::tie(f.tipo_comp, f.comproba, f.emision, f.prdopago, f.tipo, f.numero, f.apu_dir,
                    f.nombre_est);
}

// Maps the chosen process to the row kind it lists. The builder and aceptar both filter through
// this function, which keeps their ideas of a reversible row the same.
std::string_view tipoDe(ProcesoReverso p) {
    return p == ProcesoReverso::Liquidacion ? kCargo : kPago;
}

// An empty date matches no month, not even another empty date, so undated rows stay out of the
// list.
bool mismoMes(const expr::Date& a, const expr::Date& b) {
    return !a.isEmpty() && !b.isEmpty() && a.year() == b.year() && a.month() == b.month();
}

// The columns of an ICTRAKEL row that the list and the reversal read.
// (Read here by name: this file speaks to the accounting program as well,
// whose hand-over rows have a Movimiento type of their own.)
struct Fila {
    std::string apu_dir, tipo, tipo_comp, comproba, numero;
    expr::Date emision;
    int prdopago = 0;
};
// The record number travels with the fields because reversarComprobante deletes by number after
// the scan has finished.
struct FilaMovimiento {
    uint32_t recno = 0;
    Fila m;
};

// Loads the visible rows of the ledger into memory with their text fields trimmed on both sides.
// Callers can then compare codes with plain equality, without regard to the padding of fixed-width
// columns.
storage::Result<std::vector<FilaMovimiento>> leerMovimientos(storage::Table& t) {
    auto filas = detail::leerFilasNumeradas(t);
    if (!filas) return filas.status();
    auto i = [&](const char* n) { return t.fieldIndex(n); };
    // Positions are looked up once, before the loop, instead of once per row. A column the table
    // lacks gives -1, which the field readers turn into a blank value and not an error.
    const int iApu = i("apu_dir"), iTipo = i("tipo"), iTc = i("tipo_comp"), iComp = i("comproba"),
              iNum = i("numero"), iEmi = i("emision"), iPrd = i("prdopago");
    std::vector<FilaMovimiento> out;
    out.reserve(filas->size());
    for (const auto& f : *filas) {
        const storage::Record& r = f.registro;
        Fila m;
        m.apu_dir = core::text::trimmed(detail::texto(r, iApu));
        m.tipo = core::text::trimmed(detail::texto(r, iTipo));
        m.tipo_comp = core::text::trimmed(detail::texto(r, iTc));
        m.comproba = core::text::trimmed(detail::texto(r, iComp));
        m.numero = core::text::trimmed(detail::texto(r, iNum));
        m.emision = detail::fecha(r, iEmi);
        m.prdopago = static_cast<int>(detail::numero(r, iPrd).toInt64());
        out.push_back({f.recno, std::move(m)});
    }
    return out;
}

}  // namespace

// Returns the same rows it writes to the list table. A blank or unknown establishment code is not
// a failure: the result is empty and the table is still replaced by an empty one, so rows of an
// earlier search cannot be picked up by aceptar.
storage::Result<std::vector<FilaReverso>> construirListaReversos(const fs::path& folder,
                                                                 const core::Session& session,
                                                                 ProcesoReverso proceso,
                                                                 std::string_view matricula) {
    const std::string codigo = core::text::trimmed(matricula);
    std::vector<FilaReverso> lista;
    std::string nombre;
    bool existe = false;
    if (!codigo.empty()) {
        auto icmae = detail::abrirTabla(folder, "ICMAE");
        if (!icmae) return icmae.status();
        auto filas = detail::leerFilas(**icmae);
        if (!filas) return filas.status();
        const int iMat = (*icmae)->fieldIndex("matricula");
        const int iNom = (*icmae)->fieldIndex("nombre_est");
        for (const auto& r : *filas) {
            // The first row with this code supplies the name. The code is compared trimmed, as it
            // was trimmed on entry.
            if (core::text::trimmed(detail::texto(r, iMat)) != codigo) continue;
            existe = true;
            nombre = detail::texto(r, iNom);
            break;
        }
    }
    if (existe) {
        auto mov = detail::abrirTabla(folder, "ICTRAKEL");
        if (!mov) return mov.status();
        auto filas = leerMovimientos(**mov);
        if (!filas) return filas.status();
        const expr::Date hoy = session.workingDate();
        // The set owns its strings, although clave gives references. This matters because the row
        // is moved into the list right after its key is inserted, and a set of references would be
        // left pointing at the moved-from row.
        std::set<std::tuple<std::string, std::string, expr::Date, int, std::string, std::string,
                            std::string, std::string>>
            vistos;
        for (const auto& f : *filas) {
            const Fila& m = f.m;
            // A row must pass three tests: the establishment, the kind of the process and the
            // working month. With a working date in March, a charge issued in February is left out
            // even if it belongs to the same year.
            if (m.apu_dir != codigo || m.tipo != tipoDe(proceso) || !mismoMes(m.emision, hoy))
                continue;
            FilaReverso r{m.tipo_comp, m.comproba, m.emision, m.prdopago,
                          m.tipo,      m.numero,   m.apu_dir, nombre};
            // Ledger rows that differ only in columns not read here collapse into one list row,
            // because insert reports false for a key already seen.
            if (vistos.insert(clave(r)).second) lista.push_back(std::move(r));
        }
        // aceptar groups neighbouring rows into vouchers, so rows with the same type, number and
        // emission date have to be adjacent. Type, number and date lead the key for that reason,
        // and appending in this order carries it to the file.
        std::sort(lista.begin(), lista.end(),
                  [](const FilaReverso& a, const FilaReverso& b) { return clave(a) < clave(b); });
    }

    // The list replaces the one left by the last use.
    if (auto old = storage::findFile(folder, reversion::kTabla)) {
        // The old table is dropped before the new one is created, so an error from here on leaves
        // no list or a partial one, never the earlier list.
        storage::Status st = storage::dropTable(*old);
        if (!st.isOk()) return st;
    }
    auto t =
        storage::Table::create(folder / (std::string(reversion::kTabla) + ".DBF"), layoutLista());
    if (!t) return t.status();
    for (const FilaReverso& f : lista) {
        // Starts from a blank record of the new table; the positions below follow layoutLista.
        storage::Record r = (*t)->blank();
        r[0] = f.tipo_comp;
        r[1] = f.comproba;
        r[2] = f.emision;
        r[3] = f.prdopago;
        r[4] = f.tipo;
        r[5] = f.numero;
        r[6] = f.apu_dir;
        r[7] = f.nombre_est;
        auto added = (*t)->append(r);
        if (!added) return added.status();
    }
    return lista;
}

// A missing table reads as an empty list, not as an error, so aceptar answers it with the
// out-of-range message. Rows come back in file order, which is the sorted order in which they were
// appended.
storage::Result<std::vector<FilaReverso>> leerListaReversos(const fs::path& folder) {
    std::vector<FilaReverso> lista;
    if (!detail::existeTabla(folder, reversion::kTabla)) return lista;
    auto t = detail::abrirTabla(folder, reversion::kTabla);
    if (!t) return t.status();
    auto filas = detail::leerFilas(**t);
    if (!filas) return filas.status();
    auto i = [&](const char* n) { return (*t)->fieldIndex(n); };
    for (const auto& r : *filas) {
        FilaReverso f;
        f.tipo_comp = detail::texto(r, i("tipo_comp"));
        f.comproba = detail::texto(r, i("comproba"));
        f.emision = detail::fecha(r, i("emision"));
        f.prdopago = static_cast<int>(detail::numero(r, i("prdopago")).toInt64());
        f.tipo = detail::texto(r, i("tipo"));
        f.numero = detail::texto(r, i("numero"));
        f.apu_dir = detail::texto(r, i("apu_dir"));
        f.nombre_est = detail::texto(r, i("nombre_est"));
        lista.push_back(std::move(f));
    }
    return lista;
}

// ---------------------------------------------------------------------------

PesquisaReversos::PesquisaReversos(fs::path dataFolder, core::Session& session,
                                   core::lookups::Targets& targets)
    : m_folder(std::move(dataFolder)), m_session(session), m_targets(targets) {}

// Rows and selection are cleared before the search, so a failed one leaves nothing selected from
// the previous establishment. When rows are found the first becomes the current one.
storage::Status PesquisaReversos::abrir(std::string_view matricula, ProcesoReverso proceso) {
    m_filas.clear();
    m_actual.reset();
    auto lista = construirListaReversos(m_folder, m_session, proceso, matricula);
    if (!lista) return lista.status();
    m_filas = std::move(*lista);
    if (!m_filas.empty()) m_actual = 0;
    return storage::Status::ok();
}

// Returns false without writing when no row is current or the index lies outside the list.
// Otherwise it passes type and number as one text, "LQ" and "00000012" as "LQ00000012", the form
// that Reversion::aceptar splits again.
bool PesquisaReversos::aceptar() {
    if (!m_actual || *m_actual < 0 || *m_actual >= static_cast<int>(m_filas.size())) return false;
    const FilaReverso& f = m_filas[static_cast<size_t>(*m_actual)];
    return core::lookups::writeVoucher(m_session, m_targets, f.tipo_comp + f.comproba);
}

// ---------------------------------------------------------------------------

// One voucher of the range with its list rows.
struct Reversion::Comprobante {
    std::string tipo_comp, comproba, matricula;
    expr::Date emision;
    std::vector<std::string> facturas;  // the invoice numbers of its list rows
    std::string texto() const { return tipo_comp + comproba; }
};

Reversion::Reversion(fs::path dataFolder, core::Session& session, core::Dialogs& dialogs,
                     core::ProcessRunner& runner)
    : m_folder(std::move(dataFolder)), m_session(session), m_dialogs(dialogs), m_runner(runner) {}

Reversion::~Reversion() = default;

// Takes the screen lock before touching session variables or boxes, so a refused opening leaves
// them as they were. A lock held elsewhere and any other failure give different messages. On
// success the lock is kept in m_lock.
bool Reversion::abrir() {
    auto lock = core::ScreenLock::acquire(m_folder, reversion::kTabla);
    if (!lock) {
        if (lock.status().code() == storage::Code::Locked)
            m_dialogs.stop(reversion::kPantallaOcupada);
        else
            m_dialogs.stop(core::tableError(reversion::kTabla, lock.status()));
        return false;
    }
    m_lock = std::move(*lock);
    m_session.set(var::kF4de, std::string());
    m_session.set(var::kCualcaja, 0);
    m_proceso = ProcesoReverso::Liquidacion;
    m_matricula.clear();
    m_desde.clear();
    m_hasta.clear();
    return true;
}

void Reversion::setComprobante(int caja, std::string v) {
    (caja == 1 ? m_desde : m_hasta) = std::move(v);
}

// Stores which voucher box asked for the lookup, 1 for the lower end and 2 for any other value,
// and the selector that fits the current process. Both have to be set before the lookup opens.
void Reversion::teclaEnComprobante(int caja) {
    m_session.set(var::kCualcaja, caja == 1 ? 1 : 2);
    m_session.set(
        var::kF4de,
        std::string(core::lookups::voucherSelector(m_proceso == ProcesoReverso::Liquidacion)));
}

void Reversion::antesDeBuscarEstablecimiento() {
    m_session.set(var::kOpciones, false);
    m_session.set(var::kF4de, std::string(core::lookups::f4de::kNummatricula));
}

// Deletes the ledger rows of one voucher and reports how many in borradas. The count is set to 0
// first and filled only after the commit, so every error return leaves it at 0. Finding no rows is
// a success with a count of 0, which aceptar treats as nothing reversed.
storage::Status Reversion::reversarComprobante(const Comprobante& c, int& borradas) {
    borradas = 0;
    auto t = detail::abrirTabla(m_folder, "ICTRAKEL", storage::OpenMode::Shared, true);
    if (!t) return t.status();
    auto filas = leerMovimientos(**t);
    if (!filas) return filas.status();
    const int anio = c.emision.year();
    std::vector<uint32_t> recnos;
    for (const auto& f : *filas) {
        const Fila& m = f.m;
        // Establishment and voucher number are required in both processes; the tests below only
        // narrow the rows further.
        if (m.apu_dir != c.matricula || m.comproba != c.comproba) continue;
        bool borrar = false;
        if (m_proceso == ProcesoReverso::Liquidacion) {
            const bool delAnio = !m.emision.isEmpty() && m.emision.year() == anio;
            // This arm ignores the voucher type, so a charge or advance filed under the same
            // number but another type is also taken if its invoice is among those listed and its
            // year matches. With invoices {450, 451}, an advance for 450 from an earlier month of
            // that year goes; one for 452 does not.
            const bool cargo =
                (m.tipo == kCargo || m.tipo == kAnticipo) && delAnio &&
                std::find(c.facturas.begin(), c.facturas.end(), m.numero) != c.facturas.end();
            // The second arm takes rows of any kind, provided type and exact emission date are
            // those of the voucher.
            borrar = cargo || (m.tipo_comp == c.tipo_comp && m.emision == c.emision);
        } else {
            // For payments the voucher type must match, but the date is compared by year only, so
            // rows of the voucher from another month of that year are included.
            borrar = (m.tipo == kPago || m.tipo == kAnticipo) && m.tipo_comp == c.tipo_comp &&
                     !m.emision.isEmpty() && m.emision.year() == anio;
        }
        if (borrar) recnos.push_back(f.recno);
    }
    if (recnos.empty()) return storage::Status::ok();
    auto tx = storage::Transaction::begin(m_folder);
    if (!tx) return tx.status();
    // The numbers were collected beforehand, so the deletions run outside any scan. A failure on
    // one row returns before the commit.
    for (uint32_t r : recnos) STORAGE_TRY((*t)->setDeleted(r, true));
    STORAGE_TRY(tx->commit());
    borradas = static_cast<int>(recnos.size());
    return storage::Status::ok();
}

// Runs the reversal for the range in the two boxes. An unreadable list, an empty range or a
// declined question return Seguir with no ledger row changed; past the question every path returns
// Cerrar. Vouchers are handled one by one, so stopping midway keeps those already committed.
Reversion::Fin Reversion::aceptar() {
    m_reversados.clear();
    // Splits a box into type and number after raising it to upper case: "lq00000012" gives "LQ"
    // and "00000012". Characters after the tenth are ignored, and a text of two characters or
    // fewer gives an empty number.
    auto partes = [](const std::string& caja) {
        std::string t = core::text::upper(caja);
        return std::pair<std::string, std::string>(
            core::text::trimmed(t.substr(0, std::min<size_t>(2, t.size()))),
            core::text::trimmed(t.size() > 2 ? t.substr(2, 8) : std::string()));
    };
    const auto [k1, c1] = partes(m_desde);
    const auto [k2, c2] = partes(m_hasta);

    auto lista = leerListaReversos(m_folder);
    if (!lista) {
        m_dialogs.stop(core::tableError(reversion::kTabla, lista.status()));
        return Fin::Seguir;
    }
    // The vouchers of the range, in the list's order. Only rows of the kind
    // the chosen option reverses, and of the working month, are taken: a list
    // built under the other option, or left from another month, reverses
    // nothing.
    const expr::Date hoy = m_session.workingDate();
    std::vector<Comprobante> comprobantes;
    for (const FilaReverso& f : *lista) {
        if (f.tipo != tipoDe(m_proceso) || !mismoMes(f.emision, hoy)) continue;
        // Type and number are each compared as text against their own bounds, both ends included.
        // From LQ00000010 to LQ00000012, voucher LQ00000011 is kept and LQ00000013 is not.
        if (f.tipo_comp < k1 || f.tipo_comp > k2 || f.comproba < c1 || f.comproba > c2) continue;
        // A new voucher starts when any identifying field differs from the last one. Only the last
        // is examined, which relies on the sorted order of the list.
        if (comprobantes.empty() || comprobantes.back().tipo_comp != f.tipo_comp ||
            comprobantes.back().comproba != f.comproba ||
            comprobantes.back().emision != f.emision || comprobantes.back().matricula != f.apu_dir)
            comprobantes.push_back({f.tipo_comp, f.comproba, f.apu_dir, f.emision, {}});
        auto& facturas = comprobantes.back().facturas;
        // One invoice can fill several list rows, for instance one per period, yet its number is
        // needed once.
        if (std::find(facturas.begin(), facturas.end(), f.numero) == facturas.end())
            facturas.push_back(f.numero);
    }
    if (comprobantes.empty()) {
        m_dialogs.stop(reversion::kFueraDeRango);
        return Fin::Seguir;
    }
    std::vector<std::string> nombres;
    for (const auto& c : comprobantes) nombres.push_back(c.texto());
    if (!m_dialogs.ask(reversion::preguntaReversar(nombres, comprobantes.front().matricula),
                       core::kTitulo, core::Icon::Question, true))
        return Fin::Seguir;

    const HandOverContext ctx = HandOverContext::fromSession(m_session);
    const std::string mm = monthText(hoy);
    // The month is tested before the first deletion, so a refusal here closes with the ledger
    // untouched.
    if (siteTestsMonth(HandOverSite::Reversal, ctx.program.build, m_session) &&
        !checkMonthOnline(m_dialogs, m_folder, ctx.program.build, mm))
        return Fin::Cerrar;
    const bool contabilizar = siteRunsProgram(HandOverSite::Reversal, m_session);

    for (const Comprobante& c : comprobantes) {
        if (m_proceso == ProcesoReverso::Liquidacion) {
            // The ledger is read again for each voucher, so the payment test sees what earlier
            // passes of the loop deleted. The table goes out of scope before reversarComprobante
            // opens it again.
            auto mov = detail::abrirTabla(m_folder, "ICTRAKEL");
            if (!mov) {
                detail::mostrarFalla(m_dialogs, mov.status(), reversion::kNoRealizada);
                return Fin::Cerrar;
            }
            auto filas = leerMovimientos(**mov);
            if (!filas) {
                detail::mostrarFalla(m_dialogs, filas.status(), reversion::kNoRealizada);
                return Fin::Cerrar;
            }
            // A payment blocks the charge when it belongs to the same establishment and names one
            // of the voucher's invoices, whatever its own voucher, month or year.
            const bool conAbonos =
                std::any_of(filas->begin(), filas->end(), [&](const FilaMovimiento& f) {
                    return f.m.tipo == kPago && f.m.apu_dir == c.matricula &&
                           std::find(c.facturas.begin(), c.facturas.end(), f.m.numero) !=
                               c.facturas.end();
                });
            if (conAbonos) {
                // Yes ends the run; No leaves this voucher and goes on.
                if (m_dialogs.ask(reversion::existenAbonos(c.matricula), core::kTitulo,
                                  core::Icon::Information))
                    return Fin::Cerrar;
                continue;
            }
        }
        int borradas = 0;
        storage::Status st = reversarComprobante(c, borradas);
        if (!st.isOk()) {
            detail::mostrarFalla(m_dialogs, st, reversion::kNoRealizada);
            return Fin::Cerrar;
        }
        // The list is a snapshot, so a voucher may have no matching ledger rows left. It is then
        // neither reported as reversed nor sent to accounting.
        if (borradas == 0) continue;
        m_reversados.push_back(c.texto());
        // The deletion is already committed and recorded in m_reversados at this point. A Failed
        // outcome ends the run without undoing it, and the remaining vouchers are not processed.
        if (contabilizar && reverseVoucher(m_runner, m_dialogs, ctx, mm, c.tipo_comp, c.comproba,
                                           c.emision) == HandOverOutcome::Failed)
            return Fin::Cerrar;
    }
    if (m_reversados.empty())
        m_dialogs.info(reversion::kNadaReversado);
    else
        m_dialogs.message(core::Icon::None, reversion::kReversados);
    return Fin::Cerrar;
}

}  // namespace billing
