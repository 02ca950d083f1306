#pragma once
// The earlier payments form (`frmmvmntos`) as a configuration of the
// payments screen: the same screen logic (Pagos), application and posting
// (aplicacion.h, abonos.h), valued by the debt engine under PoliticaClase.
//
// Its differences from the payments screen's valuation: a month counts as 30
// days within the payment date's year and an earlier-year start counts one
// month more; a rate year without its ICINTEAN row stops the valuation; no
// payment-time concepts, no rebate on the tax's interest, no prompt-payment
// discount; an establishment paying by instalments keeps its discounts.
// Its accept refuses nothing received ("No existe Total Recibido") and a
// write-off with no year chosen ("No ha seleccionado año"); the total debt
// it tests is the net of the marked rows.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/dialogs.h"
#include "core/session.h"
#include "expr/decimal.h"
#include "payments/pagos.h"
#include "payments/valoracion.h"
#include "storage/status.h"

namespace payments {

namespace textos_clase {
inline constexpr std::string_view kSinTotalRecibido = "No existe Total Recibido";
inline constexpr std::string_view kSinAnio = "No ha seleccionado año";
inline constexpr std::string_view kSinDeuda = "Matrícula sin deuda";
// Followed by the year: the first tax year's rates, then a later year's.
inline constexpr std::string_view kSinInteresesPrimerAnio =
    "no ha definido los intereses para el año ";
inline constexpr std::string_view kSinInteresesAnio = "No ha definido los intereses para el año ";
}  // namespace textos_clase

class PoliticaClase : public PoliticaValoracion {
public:
    bool restableceTipoLiquidacion() const override { return false; }
    bool valoraOtrosConceptos() const override { return false; }
    bool mesesPorDias() const override { return true; }
    std::optional<std::string> paradaSinTasaAnual(int anio, bool primera) const override;
    bool conRebajaDelImpuesto() const override { return false; }
    bool conDescuentoDePronto() const override { return false; }
    bool sinDescuentoEnCuotas() const override { return false; }
};

class ClasePagos {
public:
    // `nombre`: the instance's mode, "PAGOS", "PRESCRIPCION" or "ANULACION"
    // (any other name opens in payment mode). A failure has been shown.
    static storage::Result<std::unique_ptr<ClasePagos>> abrir(core::Session& session,
                                                              core::Dialogs& dialogs,
                                                              std::string_view nombre);

    Pagos& pagos() { return *m_pagos; }
    const Pagos& pagos() const { return *m_pagos; }

    // Row change in the debt grid: a row without due date shows
    // "Matrícula sin deuda" and empties the concept tables.
    void moverA(int fila);
    // totaldeuda: the net of the marked rows.
    expr::Decimal totalDeuda() const;
    // T or t in the debt grid: the class's checks, then the screen's accept
    // (its hook onAplicar applies and opens the posting).
    void aceptar();

private:
    ClasePagos(core::Dialogs& dialogs, std::unique_ptr<Pagos> pagos)
        : m_dialogs(dialogs), m_pagos(std::move(pagos)) {}
    core::Dialogs& m_dialogs;
    std::unique_ptr<Pagos> m_pagos;
};

}  // namespace payments
