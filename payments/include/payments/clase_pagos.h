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
//
// Its scratch tables: the copy of the movements `temtrakel` and the empty
// concept layout `CAMPOCONCEP` (the payments screen's debt rows, concept
// rows and year totals under their usual names), and its payment lines
// `temtrakel1` (the payments screen's lines less the six interest budget
// codes and Varias_cuo). While the form is open it holds them all for
// exclusive use, with a lock of its own, so a second workstation gets a
// stop message; closing drops temtrakel.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/ports/dialogs.h"
#include "core/session.h"
#include "expr/decimal.h"
#include "payments/aplicacion.h"
#include "payments/pagos.h"
#include "payments/temporales.h"
#include "payments/valoracion.h"
#include "storage/status.h"

namespace core {
class ScreenLock;
}

namespace payments {

namespace textos_clase {
inline constexpr std::string_view kCaption = "Form";
inline constexpr std::string_view kSinTotalRecibido = "No existe Total Recibido";
inline constexpr std::string_view kSinAnio = "No ha seleccionado año";
inline constexpr std::string_view kSinDeuda = "Matrícula sin deuda";
// Followed by the year: the first tax year's rates, then a later year's.
inline constexpr std::string_view kSinInteresesPrimerAnio =
    "no ha definido los intereses para el año ";
inline constexpr std::string_view kSinInteresesAnio = "No ha definido los intereses para el año ";
inline constexpr std::string_view kDeudaTotal = "Deuda Total   :";
inline constexpr std::string_view kTotalRecibido = "Total Recibido:";
inline constexpr std::string_view kFormaEnUso =
    "La forma de pagos está abierta en otra estación de trabajo sobre esta carpeta de datos.\n"
    "Ciérrela allí e intente de nuevo.";
}  // namespace textos_clase

// The class's valuation tables, in the order of kTablasDeValoracion, and its
// payment lines.
inline constexpr NombresValoracion kTablasClase = {"temtrakel", "TEMPOPAGOSIC", "CAMPOCONCEP",
                                                   "TEMPOCAMPOIC", "LASSUMASIC"};
inline constexpr const char* kLineasClase = "temtrakel1";

// The class's concept template ARRTRAKEL: 19 columns per sheet concept.
// 1 concept, 2 account, 3 capital, 4 interest account of the year, 5 issue
// date, 6 interest account of the row, 7 interest, 8 discount account,
// 9 discount, 10 invoice, 11 to 16 cod_prc, cod_prd, cod_prdo, cod_prco,
// cod_prdoc, cod_prcoc, 17 detail, 18 base amount, 19 due date.
inline constexpr int kColumnasPlantilla = 19;
using FilaPlantilla = std::array<expr::Value, kColumnasPlantilla>;
std::vector<FilaPlantilla> plantillaClase(const Desglose& desglose);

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
    ~ClasePagos();

    Pagos& pagos() { return *m_pagos; }
    const Pagos& pagos() const { return *m_pagos; }

    // The payment date box: sets G_FEC_CA only (the charge date stays).
    // false: refused, the box keeps the focus.
    bool cambiarFecha(const expr::Date& fecha);
    // What its caller does before the clerk marks: values the establishment
    // into the class's tables (false: refused, said already).
    bool cargar(std::string_view matricula);

    // Row change in the debt grid: a row without due date shows
    // "Matrícula sin deuda" and empties the concept tables.
    void moverA(int fila);
    // totaldeuda: the net of the marked rows.
    expr::Decimal totalDeuda() const;
    // The total-debt label: the net of every row ("" with nothing loaded).
    std::string deudaTotal() const { return m_pagos->deudaTotal(); }
    // The 19-column template of the current row ({} when none).
    std::vector<FilaPlantilla> plantillaActual() const;

    // F5 to F8 (and F9) in the debt grid, in payment mode: the payments
    // screen's dialogs with the class's captions and proposals (cash as
    // there, deposit the deposit already entered, card and cheque none).
    std::optional<DialogoMedio> abrirMedio(Medio medio);

    // T or t in the debt grid: the class's checks, then the application of
    // the payments screen into temtrakel1 and the receipt summary; the lines
    // go to `onLineas` (the posting dialog).
    void aceptar();
    std::function<void(std::vector<LineaPago>)> onLineas;

    // The print button: `datos` (matricula, nombre_est, apellidos, nombres,
    // numero_ide, direccion, telefono1 of ICMAE) and `xemision` (the payment
    // date) for the layout "recibo", previewed over the marked rows.
    std::array<std::string, 7> datos() const;
    void imprimir(core::Context& ctx);

    // Unload: every table closed, temtrakel dropped. Also run by the destructor.
    void cerrar();

private:
    ClasePagos(core::Session& session, core::Dialogs& dialogs);
    storage::Status reservarLineas();
    storage::Status escribirLineas(const std::vector<LineaPago>& lineas);

    core::Session& m_session;
    core::Dialogs& m_dialogs;
    std::unique_ptr<core::ScreenLock> m_lock;
    std::unique_ptr<Pagos> m_pagos;
    std::unique_ptr<storage::Table> m_lineas;  // temtrakel1, held
};

}  // namespace payments
