#pragma once
// The voucher draw of the payments screen (`consecutivo`). A payment takes
// the receipt voucher `numin` of the working year's series row as it stands;
// a prescription or an annulment the note voucher after the highest "NC"
// voucher stored in the working date's year, or the series' `numnc` when the
// clerk accepts it. A missing series row is created with "IC000001" on
// consent. Only numbers "IC" + six digits are drawn.
//
// The posting draws again under the data-folder lock with the answers
// already given (`repetir`), and checks that no stored row of the voucher
// kind issued in the working date's year carries the number (`usado`).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/dialogs.h"
#include "core/session.h"
#include "payments/pagos.h"
#include "storage/status.h"

namespace payments {

inline constexpr std::string_view kSecuenciaModificada =
    "Se han modificado las secuencia del número de comprobante \n"
    "Ahora las secuencia comenzará así: \n"
    " No. Comprobante :";

class Consecutivo {
public:
    Consecutivo(std::filesystem::path carpeta, core::Session& session, core::Dialogs& dialogs);

    // The draw with its questions. nullopt: refused (No to a question, or a
    // number out of form, said with a stop message).
    storage::Result<std::optional<std::string>> extraer(ModoPagos modo);
    // The same draw without questions, taking the answers a clerk already
    // gave (a missing series row gives nullopt).
    storage::Result<std::optional<std::string>> repetir(ModoPagos modo);
    // A stored row of that voucher kind, issued in `anio`, carries `comprobante`.
    storage::Result<bool> usado(std::string_view tipoComp, std::string_view comprobante, int anio);

private:
    storage::Result<std::optional<std::string>> sortear(ModoPagos modo, bool preguntar);
    std::filesystem::path m_carpeta;
    core::Session& m_session;
    core::Dialogs& m_dialogs;
};

}  // namespace payments
