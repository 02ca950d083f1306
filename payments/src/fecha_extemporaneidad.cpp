/*
 * Checks a date typed by the user and stores it in the fechaextem field of the ICMAE rows of the
 * session's current matricula. aceptar first applies the same test as salirDeFecha, then gathers
 * the matching rows and updates them in one transaction. Failures are shown in a dialog and come
 * back as false.
 */
#include "payments/fecha_extemporaneidad.h"

#include "core/engine_messages.h"
#include "core/text.h"
#include "lectura.h"
#include "storage/transaction.h"

namespace payments {

namespace t = textos_fecha_extem;

FechaExtemporaneidad::FechaExtemporaneidad(core::Session& session, core::Dialogs& dialogs)
    : m_session(session), m_dialogs(dialogs) {}

bool FechaExtemporaneidad::salirDeFecha(const expr::Date& fecha, std::string_view error) {
    // An entry error takes precedence over the empty-date message.
    if (error.empty() && !fecha.isEmpty()) return true;
    m_dialogs.stop(error.empty() ? t::kFechaVacia : error);
    return false;
}

bool FechaExtemporaneidad::aceptar(const expr::Date& fecha, std::string_view error) {
    if (!salirDeFecha(fecha, error)) return false;
    const std::filesystem::path carpeta = m_session.dataFolder();
    auto fallo = [&](const storage::Status& st) {
        m_dialogs.stop("No se pudo procesar la tabla " + core::tableError("ICMAE", st));
        return false;
    };
    auto icmae = detail::Tabla::abrir(carpeta, "ICMAE", true);
    if (!icmae) return fallo(icmae.status());
    const int iMat = icmae->campo("matricula"), iFecha = icmae->campo("fechaextem");
    if (iMat < 0 || iFecha < 0) return fallo(storage::Status::invalid("sin fechaextem"));
    const std::string matricula = core::text::trimmedRight(m_session.text("xmatricula"));
    storage::Table& tb = icmae->tabla();
    // Record numbers are collected before any update, so the scan is finished when writing begins.
    std::vector<uint32_t> filas;
    storage::Cursor c = tb.scan();
    for (; c.valid(); (void)c.next())
        if (core::text::trimmedRight(c.raw(iMat)) == matricula) filas.push_back(c.recno());
    // The loop also ends when the cursor fails; without this check a partial list would be taken
    // as complete.
    if (!c.status().isOk()) return fallo(c.status());
    auto tx = storage::Transaction::begin(carpeta);
    if (!tx) return fallo(tx.status());
    for (uint32_t recno : filas) {
        auto r = tb.read(recno);
        if (!r) return fallo(r.status());
        (*r)[static_cast<size_t>(iFecha)] = expr::Value(fecha);
        if (auto st = tb.update(recno, *r); !st.isOk()) return fallo(st);
    }
    if (auto st = tx->commit(); !st.isOk()) return fallo(st);
    return true;
}

}  // namespace payments
