#pragma once
// Invoice annulment ("Anulación de Factura", KEL33): burns the next invoice
// number and the next voucher number by storing a row of amount zero that
// carries them (apu_dir "ANULA"), so that both count as used.
//
// The numbers are drawn when the screen opens, over every row of ICTRAKEL,
// with the series questions of the numbering. "Aceptar" asks before it
// burns, then, under the data-folder lock, checks that nobody stored either
// number (or a higher one) meanwhile and writes the row in one transaction,
// dated with the working date so that billing of the working year continues
// after the burnt numbers. ICCONSEC is not advanced.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "billing/numbering.h"
#include "core/ports/dialogs.h"
#include "core/session.h"

namespace billing {

namespace anulacion {
inline constexpr std::string_view kInstancia = "frmanular";
inline constexpr std::string_view kCaption = "Anulación de Factura";
inline constexpr std::string_view kEtiquetaFactura = "Número de Factura a Anular    :";
inline constexpr std::string_view kEtiquetaFecha = "Fecha de Emisión                      :";
inline constexpr std::string_view kEtiquetaComprobante = "Número de Comprobante        :   ";
inline constexpr std::string_view kTituloError = "Error";
inline constexpr std::string_view kNoRealizada =
    "No se realizó la anulación: no se grabó ningún movimiento.";
// "¿Desea anular la factura IC000100 y el comprobante IC000141?"
std::string preguntaAnular(std::string_view factura, std::string_view comprobante);
// Another workstation stored one of the numbers after the screen drew them.
std::string numerosOcupados(std::string_view factura, std::string_view comprobante);
}  // namespace anulacion

class AnulacionFactura {
public:
    AnulacionFactura(std::filesystem::path dataFolder, core::Session& session,
                     core::Dialogs& dialogs);

    // The time of day written into `hora` ("hh:mm:ss"); the machine's clock
    // unless replaced.
    void setHora(std::function<std::string()> hora) { m_hora = std::move(hora); }

    // Draws the two numbers. false: the operator answered No, a refusal or a
    // fault was shown, and the screen closes without writing.
    bool abrir();

    const std::string& factura() const { return m_numeros.factura; }
    const std::string& comprobante() const { return m_numeros.comprobante; }
    const expr::Date& emision() const { return m_emision; }

    // "Aceptar": true when the row was written (the screen closes with no
    // message). false on No to the question (the screen stays open) or
    // after a refusal or a fault was shown (see cerrar()).
    bool aceptar();
    // Whether the screen must close after aceptar() returned false.
    bool cerrar() const { return m_cerrar; }

private:
    std::filesystem::path m_folder;
    core::Session& m_session;
    core::Dialogs& m_dialogs;
    std::function<std::string()> m_hora;
    NumerosDocumento m_numeros;
    expr::Date m_emision;
    bool m_abierta = false;
    bool m_cerrar = false;
};

}  // namespace billing
