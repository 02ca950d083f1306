#pragma once
// The concept dialog `FRMCONPAG` ("Liquidación de Conceptos en el Pago")
// without widgets: it shows the sheet evaluated at payment time (TEMLQPRV)
// and, on "Aceptar", puts every coded non-zero amount into the first debt
// row of the payments screen (its concept row, the year's sums, its net and
// its breakdown), then the screen's grids show them.
//
// A sheet row whose concept already holds a capital in the first row's
// breakdown is left out: its amount would replace the billed capital while
// the net kept both.
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/dialogs.h"
#include "core/session.h"
#include "expr/decimal.h"
#include "storage/status.h"

namespace payments {

class Pagos;

namespace textos_conceptos_pago {
inline constexpr std::string_view kCaption = "Liquidación de Conceptos en el Pago";
inline constexpr std::string_view kRenglon = "Renglón";
inline constexpr std::string_view kConcepto = "Concepto";
inline constexpr std::string_view kContribuye = "Contribuye";
inline constexpr std::string_view kAceptar = "Aceptar";
}  // namespace textos_conceptos_pago

// A row of TEMLQPRV as the dialog reads it.
struct FilaLiquidacion {
    int renglon = 0;
    std::string codcon, actividad;
    expr::Decimal contribuye;
    // cod_prc, cod_prd, cod_prdo, cod_prco, cod_prdoc: the order they take
    // in the breakdown's budget columns.
    std::vector<std::string> presupuesto;
};

class ConceptosEnElPago {
public:
    // Reads TEMLQPRV of the data folder; a table that cannot be read has been
    // shown and leaves the grid empty.
    ConceptosEnElPago(core::Session& session, core::Dialogs& dialogs, Pagos& pagos);

    const std::vector<FilaLiquidacion>& filas() const { return m_filas; }
    // arrfecuotas, declared with twelve entries when the dialog opens.
    const std::vector<std::string>& fechasCuotas() const { return m_arrfecuotas; }

    // Draws an invoice and a voucher number as general billing does (the
    // highest numbers over every ICTRAKEL row, questions titled with the
    // system's name) and leaves them in elnumeroes and elcomprobaes.
    storage::Status concecutivos();

    // "Aceptar" (and Esc). false when the screen had nothing loaded or its
    // tables could not be written (said already).
    bool aceptar();
    // g_codconca: every concept code taken by the last "Aceptar".
    const std::vector<std::string>& codConca() const { return m_codconca; }

private:
    core::Session& m_session;
    core::Dialogs& m_dialogs;
    Pagos& m_pagos;
    std::vector<FilaLiquidacion> m_filas;
    std::vector<std::string> m_arrfecuotas;
    std::vector<std::string> m_codconca;
};

}  // namespace payments
