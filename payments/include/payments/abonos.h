#pragma once
// The posting dialog `frmabonos` ("Relación pagos / abonos") without
// widgets: it shows the invoice and voucher of the first payment line and
// the summary `relacion`; "Aceptar" posts.
//
// The posting holds the data-folder lock from the voucher check to the
// emptying of the staging tables. Under it: the month of the working date
// must be on line; the voucher is drawn again with the answers already given
// and must be unchanged and carried by no stored row of its kind in the
// working date's year; then, in one transaction, the establishment's
// promise date is emptied, one ICTRAKEL row is written per invoice of each
// line (the line's capital split by each invoice's open capital, the other
// amounts in proportion, the first row taking what rounding leaves), the
// accounting entries are staged and the series advanced. After the commit
// the accounting program is started and waited for; only when it succeeds
// are the staging tables emptied and the success shown. The payments screen
// is reset once the posting is stored, whatever the hand-over's outcome.
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/ports/dialogs.h"
#include "core/ports/process_runner.h"
#include "core/session.h"
#include "payments/aplicacion.h"
#include "payments/pagos.h"
#include "payments/recibo.h"

namespace payments {

namespace textos_abonos {
inline constexpr std::string_view kCaption = "Relación pagos / abonos";
inline constexpr std::string_view kFactura = "Factura número:  ";
inline constexpr std::string_view kComprobante = "Comprobante número:  ";
inline constexpr std::string_view kExito = "Movimiento Integrado satisfactoriamente ";
// Followed by the voucher.
inline constexpr std::string_view kComprobanteCambio =
    "El comprobante cambió o ya fue registrado por otra estación: ";
inline constexpr std::string_view kApliqueDeNuevo =
    "\nNo se registró nada. Acepte el pago de nuevo en la pantalla de pagos.";
inline constexpr std::string_view kCarpetaOcupada =
    "Otra estación está registrando un movimiento en esta carpeta de datos. Intente de nuevo.";
}  // namespace textos_abonos

// The ICTRAKEL rows of one line: one per invoice (its own and those of
// Varias_cuo). `abierto` gives the open capital of an invoice of the line's
// concept, year and due date (nullopt: unknown, the item's amount is used).
using CapitalAbierto = std::map<std::tuple<std::string, std::string, int, int>, expr::Decimal>;
std::vector<LineaPago> filasPorFactura(const LineaPago& l, const CapitalAbierto& abierto);
CapitalAbierto capitalAbierto(const Valoracion& v);

// The dialog's balance update, which no posting calls: for a kind contained
// in "CON,PRE,BAN", adds `monto` to DEBITOS of the row of the balance table
// `tabla` (a name of the data folder, letters, digits, blank, "_" and "-"
// only) whose CODIGO is `cuenta` when positive, else to CREDITOS with its
// sign. Invalid for a name out of form; nothing changes without such a row.
storage::Status actsaldodaa(const std::filesystem::path& carpeta, std::string_view tabla,
                            std::string_view tipo, std::string_view cuenta,
                            const expr::Decimal& monto);

enum class Desenlace { Registrado, Sigue, Cerrar };

class Abonos {
public:
    Abonos(core::Session& session, core::Dialogs& dialogs, core::ProcessRunner& runner,
           Pagos& pagos, std::vector<LineaPago> lineas);

    // Whenever the dialog becomes active: lines without invoice take G_NUMERO.
    void activar();
    std::string factura() const;      // "Factura número:  " + the number framed by 3 blanks
    std::string comprobante() const;  // "Comprobante número:  " ...
    const std::vector<FilaRelacion>& resumen() const { return m_relacion; }
    const std::vector<LineaPago>& lineas() const { return m_lineas; }

    // "Aceptar". Registrado and Cerrar close the dialog; Sigue keeps it open
    // (the month was not on line, or the folder was busy).
    Desenlace aceptar();

private:
    core::Session& m_session;
    core::Dialogs& m_dialogs;
    core::ProcessRunner& m_runner;
    Pagos& m_pagos;
    std::vector<LineaPago> m_lineas;
    std::vector<FilaRelacion> m_relacion;
    CapitalAbierto m_abierto;
    std::string m_gNumero;
};

}  // namespace payments
