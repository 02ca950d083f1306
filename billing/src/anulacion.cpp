/*
 * Voids an invoice number and a voucher number by appending one movement row to ICTRAKEL. Opening
 * the screen draws the two numbers under the folder lock; accepting asks the user, takes the lock
 * again, checks that no stored row has reached either number and writes the row inside a
 * transaction. The flag m_abierta links the two steps: opening sets it once the numbers are drawn,
 * and accepting clears it only after the commit.
 */
#include "billing/anulacion.h"

#include <chrono>
#include <ctime>

#include "billing/movements.h"
#include "core/text.h"
#include "fallas.h"
#include "storage/transaction.h"
#include "tablas.h"

namespace billing {

namespace anulacion {
std::string preguntaAnular(std::string_view factura, std::string_view comprobante) {
    return "¿Desea anular la factura " + std::string(factura) + " y el comprobante " +
           std::string(comprobante) + "?";
}
std::string numerosOcupados(std::string_view factura, std::string_view comprobante) {
    return "La factura " + std::string(factura) + " o el comprobante " + std::string(comprobante) +
           " ya fue numerado en otra estación mientras esta pantalla estaba abierta.\n"
           "No se anuló nada: abra de nuevo la anulación para ver los números siguientes.";
}
}  // namespace anulacion

namespace {

std::string horaDelReloj() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&t, &tm);
    return horaTexto(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Whether a stored row (deleted ones never count) already carries the
// invoice number or the voucher number, or one above it: then another
// workstation drew them since the screen opened.
storage::Result<bool> yaNumerados(storage::Table& t, const NumerosDocumento& n) {
    const int iNum = t.fieldIndex("numero");
    const int iComp = t.fieldIndex("comproba");
    if (iNum < 0 || iComp < 0) return storage::Status::invalid("ICTRAKEL sin numero o comproba");
    storage::Cursor c = t.scan();
    for (; c.valid(); (void)c.next()) {
        // Compared as text, character by character, which follows numeric order while both sides
        // have the same width and padding: "000124" >= "000123" is true, so 000123 counts as
        // taken.
        if (core::text::trimmedRight(c.raw(iNum)) >= n.factura) return true;
        if (core::text::trimmedRight(c.raw(iComp)) >= n.comprobante) return true;
    }
    // The loop drops the result of next(), so a read error is picked up here; otherwise a scan
    // that broke off would pass for free numbers.
    if (!c.status().isOk()) return c.status();
    return false;
}

}  // namespace

AnulacionFactura::AnulacionFactura(std::filesystem::path dataFolder, core::Session& session,
                                   core::Dialogs& dialogs)
    : m_folder(std::move(dataFolder)),
      m_session(session),
      m_dialogs(dialogs),
      m_hora(horaDelReloj) {}

bool AnulacionFactura::abrir() {
    m_abierta = false;
    // The date is fixed when the screen opens, while the hour is taken when the row is built in
    // aceptar.
    m_emision = m_session.workingDate();
    Numerador numerador(m_folder, m_session, m_dialogs);
    // Drawn under the folder lock (a consented series row is written there
    // too), which is let go at once: the numbers are checked again when the
    // row is written.
    auto b = numerador.bloquearYExtraer(SitioNumeracion::Anulacion);
    if (!b) {
        detail::mostrarFalla(m_dialogs, b.status(), anulacion::kNoRealizada);
        return false;
    }
    if (b->resultado.desenlace != Numerador::Desenlace::Hecho) return false;
    m_numeros = {core::text::trimmed(b->resultado.numeros.factura),
                 core::text::trimmed(b->resultado.numeros.comprobante)};
    m_abierta = true;
    return true;
}

bool AnulacionFactura::aceptar() {
    m_cerrar = false;
    if (!m_abierta) {
        m_cerrar = true;
        return false;
    }
    if (!m_dialogs.ask(anulacion::preguntaAnular(m_numeros.factura, m_numeros.comprobante),
                       core::kTitulo, core::Icon::Question, true))
        return false;
    // From here the screen closes whatever happens next; only a "no" to the question leaves
    // m_cerrar false.
    m_cerrar = true;

    // Held until the method returns, so the check and the append happen under one lock. It is
    // declared before the table, so the table is closed before the lock goes.
    auto lock = storage::FolderLock::acquire(m_folder, 3000);
    if (!lock) {
        if (lock.status().code() == storage::Code::Locked)
            m_dialogs.stop(kMensajeCarpetaOcupada);
        else
            detail::mostrarFalla(m_dialogs, lock.status(), anulacion::kNoRealizada);
        return false;
    }
    auto t = detail::abrirTabla(m_folder, "ICTRAKEL", storage::OpenMode::Shared, true);
    if (!t) {
        detail::mostrarFalla(m_dialogs, t.status(), anulacion::kNoRealizada);
        return false;
    }
    auto ocupados = yaNumerados(**t, m_numeros);
    if (!ocupados) {
        detail::mostrarFalla(m_dialogs, ocupados.status(), anulacion::kNoRealizada);
        return false;
    }
    if (*ocupados) {
        m_dialogs.stop(anulacion::numerosOcupados(m_numeros.factura, m_numeros.comprobante));
        return false;
    }

    const Movimiento fila =
        numeroAnulado(m_numeros.factura, m_numeros.comprobante, m_emision, m_hora());
    // The lambda gathers the three ways to fail into one status; a failed append returns before
    // the commit.
    storage::Status st = [&]() -> storage::Status {
        auto tx = storage::Transaction::begin(m_folder);
        if (!tx) return tx.status();
        auto added = appendMovimiento(**t, fila);
        if (!added) return added.status();
        return tx->commit();
    }();
    if (!st.isOk()) {
        detail::mostrarFalla(m_dialogs, st, anulacion::kNoRealizada);
        return false;
    }
    // After a failure the flag stays set, so accepting again repeats the check with the same
    // numbers.
    m_abierta = false;
    return true;
}

}  // namespace billing
