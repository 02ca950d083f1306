#pragma once
// The application of a payment, a prescription or an annulment: the marked
// debt rows of the payments screen spread over their concepts by the payment
// priorities (ICPRRIDA) into payment lines (the scratch table temptrakel1),
// which the receipt summary and the posting dialog read.
//
// In payment mode the lines record what happened at the counter: within each
// marked row first the interest of every concept, then the capital concept by
// concept, until the money received is spent. A capital the remaining money
// does not cover is paid in part with all that remains (without discount),
// the rest staying open. The lines' nets add up to the money received, and
// the staged voucher balances: bank legs = receivables + interest - discounts.
// Credits of the marked rows (a withholding, an advance: negative capitals)
// always get their line, and the money to apply grows by them. The extra
// discount of F9 is carried, after the walk, as further discount of the
// lines in walk order. A means left over goes on a line of its own.
//
// In prescription and annulment every capital of the marked rows is written
// off to the configured account, with no interest, budget codes or means.
//
// The walk works on copies of the valuation's breakdowns, so cancelling the
// posting dialog and accepting again builds the same lines.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/dialogs.h"
#include "core/session.h"
#include "expr/decimal.h"
#include "expr/value.h"
#include "payments/pagos.h"
#include "payments/valoracion.h"
#include "storage/status.h"

namespace payments {

// The texts of the application, exactly as the clerk reads them.
namespace textos_aplicacion {
inline constexpr std::string_view kSinPrioridades =
    "No se ha parametrizado la tabla de prioridades";
inline constexpr std::string_view kCuentaPrescripcion = "Debe llenar la cuenta de Prescripción";
inline constexpr std::string_view kCuentaAnulacion = "Debe llenar la cuenta de Anulación";
// Followed by the concept code.
inline constexpr std::string_view kCuentaIngresos =
    "Debe llenar la cuenta de ingresos en la tabla de conceptos a liquidar para el concepto ";
// Followed by the amount: money that no marked row takes is not posted.
inline constexpr std::string_view kSobrante =
    "El dinero recibido supera lo que pagan los renglones marcados; no se aplicó el pago.\n"
    "Sobran: ";
inline constexpr std::string_view kSinLineas =
    "No hay renglones de pago que registrar; no se aplicó el pago.";
inline constexpr std::string_view kDescuadre =
    "El comprobante no cuadra (bancos distintos de cartera más intereses menos descuentos); "
    "no se registró nada.";
inline constexpr std::string_view kDetalleCorreccion = "Pago Correción";
}  // namespace textos_aplicacion

// A payment line: a row of temptrakel1 (the ICTRAKEL columns the line fills
// plus Varias_cuo).
struct LineaPago {
    std::string codigo, apu_dir;
    expr::Date emision, vence;
    std::string tipo = "CA", numero, comproba;
    expr::Decimal monto;
    std::string detalle, tipo_comp, origen;
    expr::Decimal base_imp;
    std::string cruzar = "S", autm = "S", impr = "N";
    std::string cod_int;
    expr::Decimal de;
    std::string cod_de, codigo_org;
    std::string tipo_oper = "FC", conta_cont, orden_mov = "2", hora;
    int recorre = 1;
    std::string forma_pre = "D", cta_natu = "I", codcon;
    std::string cod_prc, cod_prd, cod_prdo, cod_prco, cod_prdoc, cod_prcoc;
    expr::Decimal interes, neto;
    std::string rferen;
    expr::Date fec_fac;
    int prdopago = 0;
    std::string codigo_ban, numero_ban, tipo_ban;
    expr::Decimal monto_ban;
    std::string detall_ban;
    std::string in_prc, in_prdo, in_prd, in_prdoc, in_prco, in_prcoc;
    std::string variasCuo;

    friend bool operator==(const LineaPago&, const LineaPago&) = default;
};

// The interest budget codes and income account of a sheet concept.
struct CodigosConcepto {
    std::string ingvac;
    std::string in_prc, in_prdo, in_prd, in_prdoc, in_prco, in_prcoc;
};

// A marked debt row with what the walk reads of it.
struct RenglonMarcado {
    FilaDeuda deuda;
    Desglose desglose;  // a copy of the valuation's breakdown
    // The row's CORRE charges still open: (movement, open amount).
    std::vector<Movimiento> correcciones;
};

// Everything the walk needs, read beforehand.
struct EntradaAplicacion {
    ModoPagos modo = ModoPagos::Pagos;
    std::string matricula;
    expr::Date fechaPago;  // G_FEC_CA
    std::string comprobante;
    std::string hora;
    std::string origen;
    std::vector<RenglonMarcado> renglones;  // in marking order
    std::vector<std::string> prioridades;   // ICPRRIDA by numeprio
    std::vector<MedioPago> medios;          // arrforpag (an entry with empty tipoBan is no means)
    expr::Decimal recibido;                 // payment: the means grid's total (cash net of change)
    expr::Decimal descuentoF9;              // 0 or negative
    int cuotas = 1;
    std::string cuentaBaja;                          // codprscrp or codanulac
    std::set<std::string> conceptosDePago;           // cntblzar and generar "P"
    std::map<std::string, CodigosConcepto> codigos;  // by concept code
};

// The walk's outcome: the lines, or the stop message that ended it (nothing
// is to be posted then).
struct ResultadoAplicacion {
    std::vector<LineaPago> lineas;
    std::optional<std::string> error;
    core::Icon icono = core::Icon::Stop;
};

ResultadoAplicacion aplicarPago(const EntradaAplicacion& e);

// The staged voucher of these lines balances: bank legs + receivables
// - interest (payments only) + discounts = 0.
bool comprobanteCuadra(const std::vector<LineaPago>& lineas, bool esPago);

// The layout of temptrakel1: the named ICTRAKEL fields with the widths of
// `ictrakel` (the data folder's template) and Varias_cuo C(250). `completa`
// false leaves out the six interest budget codes and Varias_cuo (the earlier
// payments form's temtrakel1).
storage::Layout layoutLineas(const storage::Layout& ictrakel, bool completa = true);
storage::Record registroDe(const LineaPago& l, const storage::Table& t);
LineaPago lineaDe(const storage::Record& r, const storage::Table& t);

// Runs the application for the payments screen: voucher draw, the walk, the
// lines into temptrakel1 and the summaries; returns the lines when the
// posting dialog may open (the messages of a stop have been shown).
class Aplicacion {
public:
    Aplicacion(core::Session& session, core::Dialogs& dialogs);
    std::optional<std::vector<LineaPago>> aplicar(Pagos& pagos);
    // The voucher the draw fixed for the last application.
    const std::string& comprobante() const { return m_comprobante; }
    // Where the lines go in place of temptrakel1 (a screen that holds a
    // lines table of its own); a failure it returns has been shown.
    std::function<storage::Status(const std::vector<LineaPago>&)> escribirLineas;

    // Reads what the walk needs from the screen and the data folder.
    storage::Result<EntradaAplicacion> entrada(const Pagos& pagos);

private:
    bool escribirTemptrakel1(const std::filesystem::path& carpeta,
                             const std::vector<LineaPago>& lineas);
    core::Session& m_session;
    core::Dialogs& m_dialogs;
    std::string m_comprobante;
};

}  // namespace payments
