#pragma once
// Document numbering: the invoice and note numbers of a liquidation.
//
// Numbers are "IC" followed by six digits. The next numbers continue from the
// greatest numbers stored in ICTRAKEL; the working year's row of ICCONSEC is a
// floor the operator may accept when it is equal or higher, and is created
// with "IC000001" on consent when the working year has none. Drawing and
// writing the rows that carry the numbers run under one lock over the data
// folder, so two workstations never draw the same numbers.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/dialogs.h"
#include "core/session.h"
#include "storage/status.h"
#include "storage/table.h"

namespace billing {

// Who draws: billing and corrections search the "IC" rows issued in the
// calendar year of the working date; general billing and the annulment of
// numbers search all rows. The first-number question is titled
// "Videdizuv i Zudavivo" except in general billing.
enum class SitioNumeracion { Facturacion, Correcciones, FacturacionGeneral, Anulacion };

struct NumerosDocumento {
    std::string factura;
    std::string comprobante;
    friend bool operator==(const NumerosDocumento&, const NumerosDocumento&) = default;
};

inline constexpr std::string_view kPrimerNumero = "IC000001";
inline constexpr std::string_view kTituloConsecutivos = "Videdizuv i Zudavivo";
inline constexpr std::string_view kMensajeNumeracionAgotada =
    "Se agotó la numeración de documentos: no hay número después de IC999999.";
inline constexpr std::string_view kMensajeCarpetaOcupada =
    "Otra estación está numerando documentos en esta carpeta de datos. Intente de nuevo.";

// "IC" followed by exactly six digits.
bool esNumeroDocumento(std::string_view numero);
// The next number in the same form (IC000099 gives IC000100); nullopt past
// IC999999 or when `numero` is not a document number.
std::optional<std::string> siguienteNumero(std::string_view numero);

class Numerador {
public:
    // `dataFolder` holds ICTRAKEL and ICCONSEC. The working year is g_periodo
    // and the working date g_fecha of the session.
    Numerador(std::filesystem::path dataFolder, core::Session& session, core::Dialogs& dialogs);

    enum class Desenlace {
        Hecho,       // numbers drawn (and the rows written)
        Abandonado,  // the operator answered No, or a refusal was shown
    };
    struct Resultado {
        Desenlace desenlace = Desenlace::Abandonado;
        NumerosDocumento numeros;
    };

    // Draws the pair. Asks at most one question; writes nothing but, on
    // consent, the missing series row of the working year. A number past
    // IC999999, or one not of the "IC" form, is refused with a stop message.
    // The caller must hold the data-folder lock while it draws and writes:
    // use numerarYEscribir() or bloquearYExtraer() unless it already does.
    // Refusals and questions go to the dialogs; a storage failure (a missing
    // or damaged table) is returned for the caller to report.
    storage::Result<Resultado> extraer(SitioNumeracion sitio);

    // Takes the data-folder lock, draws, and runs `escribir` with the numbers
    // under the same lock. A lock held by another workstation past `retryMs`
    // is refused with kMensajeCarpetaOcupada. An error of `escribir` is
    // returned as is.
    storage::Result<Resultado> numerarYEscribir(
        SitioNumeracion sitio,
        const std::function<storage::Status(const NumerosDocumento&)>& escribir,
        int retryMs = 3000);

    // Takes the data-folder lock and draws, and hands the lock to the caller
    // with the numbers: the rows that carry them, and the staging of their
    // accounting entries (which can take over a held lock), are written
    // before the caller lets the lock go. `bloqueo` is empty when the lock
    // was refused (kMensajeCarpetaOcupada shown) or nothing was drawn.
    struct Bloqueado {
        Resultado resultado;
        std::optional<storage::FolderLock> bloqueo;
    };
    storage::Result<Bloqueado> bloquearYExtraer(SitioNumeracion sitio, int retryMs = 3000);

private:
    std::filesystem::path m_folder;
    core::Session& m_session;
    core::Dialogs& m_dialogs;
};

}  // namespace billing
