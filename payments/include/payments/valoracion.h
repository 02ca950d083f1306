#pragma once
// The debt valuation engine: the open debt of one establishment at a payment
// date, by tax year and due date, with late interest, discounts and the
// concepts charged at payment time.
//
// MotorDeuda::valorar() runs the three stages in turn:
//  1. the open debt: the establishment's movements copied and netted (each
//     payment into the charge it paid), the interest already paid per
//     concept, one debt row per tax year, due date and emission date, one
//     concept row per due date and tax year with a column per concept of the
//     assessment sheet, the year totals, and one breakdown per debt row;
//  2. interest and discounts, movement by movement (rates by year or by
//     month, days or months, the rebate on the tax, rate and special
//     discounts), then the prompt-payment discount, shown and never posted;
//  3. the payment-time concepts, from the sheet evaluated in payment mode
//     once per concept row (billing::EvaluadorHoja).
// The result is a plain value; nothing stored is written. Writing the
// fixed-name scratch tables is a separate step (temporales.h) that the
// payments screen takes and a bulletin may skip.
//
// Money is expr::Decimal throughout, rounded half away from zero to
// g_redondeo digits where a rule says "rounded".
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "billing/evaluation.h"
#include "core/ports/dialogs.h"
#include "core/session.h"
#include "expr/decimal.h"
#include "expr/value.h"
#include "storage/status.h"
#include "storage/table.h"

namespace payments {

// A row of the establishment's copy of its movements (temptrakel).
struct Movimiento {
    storage::Record registro;  // every field of ICTRAKEL as read (codes completed, monto netted)
    std::string tipo, numero, codcon, codigo, detalle;  // trimmed
    expr::Date emision, vence;
    expr::Decimal monto, interes, baseImp;
    int prdopago = 0;
    // Budget codes in the order the breakdown takes them: prc, prd, prco,
    // prdo, prdoc, prcoc.
    std::vector<std::string> cod, an;
};

// A debt row (TEMPOPAGOSIC).
struct FilaDeuda {
    int fila = 0;
    std::string periodo;
    std::string numero;  // the invoice, when the debt rows go by invoice
    expr::Decimal totalbase, vlrliq;
    expr::Date emision, vence;
    expr::Decimal interes, descuen, neto;
    int dias = 0;
    bool marcar = false;
    int anio() const;
};

// A line of a breakdown: one concept of a debt row. Column numbers are those
// the application of a payment and the posting read.
struct LineaDesglose {
    std::string codcon;             // 1
    std::string cuenta;             // 2 receivable account
    expr::Decimal capital;          // 3
    std::string cuentaInteresAnio;  // 4 interest account of the current year
    expr::Date emision;             // 5
    std::string cuentaInteres;      // 6 interest account used
    expr::Decimal interes;          // 7
    std::string cuentaDescuento;    // 8
    expr::Decimal descuento;        // 9 (0 or negative)
    std::string numero;             // 10 invoice
    std::vector<std::string> presupuesto = std::vector<std::string>(6);  // 11 to 16
    expr::Decimal base;                                                  // 17
    std::string detalle;                                                 // 18
    expr::Date vence;                                                    // 19
    std::string variasCuotas;    // 20 further invoices "[" invoice "," amount "]"
    std::string cuentaAnterior;  // 21 receivable account of earlier years
};
using Desglose = std::vector<LineaDesglose>;

// A concept row (TEMPOCAMPOIC): one column per concept of `Valoracion::conceptos`.
struct FilaConceptos {
    std::vector<expr::Decimal> valores;
    expr::Date vence;
    int ano = 0;
};

// Year totals (LASSUMASIC).
struct SumaAnio {
    std::vector<expr::Decimal> sumas;
    int ano = 0;
};

// Interest already paid for one concept (losintereses1).
struct InteresPagado {
    std::string codcon;
    expr::Date vence;
    expr::Date reinicio;   // restart date
    expr::Decimal pagado;  // interest already paid since the restart
    expr::Decimal ultimoMonto;
    expr::Date ultimoPago;
    // The restart came with a capital payment (ultimoMonto not 0).
    bool conCapital() const { return !ultimoMonto.isZero(); }
};

// A row of the prompt-payment schedule (aDescuentos).
struct TasaMes {
    std::string periodo;
    int mes = 0;
    expr::Decimal descuento, intereses;
    std::string conceptos;
};

struct Valoracion {
    std::string matricula;
    expr::Date fechaPago;
    std::vector<Movimiento> copia;  // temptrakel, in due-date order
    bool sinMovimientos = false;    // the placeholder row stands in the copy
    std::vector<FilaDeuda> deudas;  // TEMPOPAGOSIC
    // ARRCONCEP: the sheet's concepts (code, caption) in code order; the
    // concept columns follow it.
    std::vector<std::pair<std::string, std::string>> conceptos;
    std::vector<FilaConceptos> filasConceptos;  // TEMPOCAMPOIC
    std::vector<SumaAnio> sumas;                // LASSUMASIC
    Desglose plantilla;                         // ARRTRAKEL, the sheet's stored order
    std::map<std::string, Desglose> desgloses;  // "ARRTRA" + fila + year
    std::vector<InteresPagado> interesesPagados;
    std::vector<TasaMes> aDescuentos;
    std::string gNumero;          // G_NUMERO
    bool tieneRtica = false;      // TIENERTICA
    bool yaPago = false;          // YAPAGO: nothing to value
    bool otrosConceptos = false;  // the payment-time stage ran
    // The walk stopped at a month without rates: the rows keep what the
    // movements before it gave them.
    bool faltanTasas = false;
    int cuotas = 1;         // the process-wide instalments the walk left
    bool yaRecibo = false;  // YARECIBO: the receipt fee was added
    std::string codConca;   // g_codconca: the last payment-time concept added

    // The name of a debt row's breakdown: "ARRTRA" + fila + four-digit year.
    static std::string nombreDesglose(const FilaDeuda& d);
    const Desglose* desglose(const FilaDeuda& d) const;
    int columna(std::string_view codcon) const;  // -1 when not a sheet concept
    expr::Decimal totalNeto() const;
};

// What differs between the payments screen's valuation and its variants (the
// debtors bulletin, the bank collection, the earlier payments class).
class PoliticaValoracion {
public:
    virtual ~PoliticaValoracion() = default;
    // The liquidation type goes back to annual after the interest stage.
    virtual bool restableceTipoLiquidacion() const { return true; }
    // "MATRICULA SIN DEUDA" when the establishment has no movement.
    virtual bool avisaSinMovimientos() const { return true; }
    // The stop message of a month without rates; a run over many
    // establishments may show it once.
    virtual bool avisaFaltaDeTasas(int mes) const {
        (void)mes;
        return true;
    }
    // The payment-time concepts are valued after the interest stage.
    virtual bool valoraOtrosConceptos() const { return true; }
    // Empty earlier-year budget codes of the copy are completed from the
    // sheet (only what is posted needs them).
    virtual bool completaCodigosAnteriores() const { return true; }
    // The breakdowns of the debt rows are built (the application of a
    // payment reads them; a report that posts nothing may do without).
    virtual bool conDesgloses() const { return true; }

    // Open debt. A payment nets only into a charge whose account begins with
    // the payment's own.
    virtual bool netoPorCuenta() const { return false; }
    // One debt row per invoice as well (FilaDeuda::numero), so that each row
    // carries the interest of its own invoice's movements only.
    virtual bool deudaPorFactura() const { return false; }
    // In the bimonthly liquidation the concept rows without tax (RORAZ 0) go.
    virtual bool quitaFilasSinRoraz() const { return false; }

    // Interest. In the monthly mode, a start in the valuation date's year is
    // counted in days (rate x amount x days / 3000) and a start in an earlier
    // year counts one month more.
    virtual bool mesesPorDias() const { return false; }
    // A debt row without interest shows no day count (annual liquidation).
    virtual bool diasSoloConInteres() const { return false; }
    // The bimonthly liquidation gives no interest; the day count runs from
    // the due date to the valuation date.
    virtual bool bimestralSinInteres() const { return false; }
    // A stop for a month without rates leaves the debt rows from the stopping
    // due date on with no interest, discount or net.
    virtual bool paradaAnulaPendientes() const { return false; }
    // After that stop, each debt row before it shows the rate discount
    // alone, once over the row: -(discount rate x (its amounts of the
    // discount list, plus its withholdings when those are above 0) / 100),
    // rounded, 0 under instalments; its net is value + interest + that
    // discount. Else the rows keep the walk's rate and special discounts.
    virtual bool paradaSoloDescuentoDeTasa() const { return false; }
    // A rate year without its ICINTEAN row: the stop message that ends the
    // valuation there (`primera`: the first tax year's rates); nothing, and
    // the year is valued without interest.
    virtual std::optional<std::string> paradaSinTasaAnual(int anio, bool primera) const {
        (void)anio;
        (void)primera;
        return std::nullopt;
    }
    // The rebate on the tax's interest (g_autodesc, g_porcenta) applies.
    virtual bool conRebajaDelImpuesto() const { return true; }

    // Discounts. The year whose month rates give the prompt-payment
    // discount, for a valuation date of year `anio`.
    virtual int anioDescuentoDePronto(int anio) const { return anio - 1; }
    // The prompt-payment discount goes only to the debt row it was computed
    // from (else to every row of that due date).
    virtual bool descuentoEnUnaFila() const { return false; }
    // The net is value + interest + prompt-payment discount (+ payment-time
    // concepts): the rate and special discounts of the walk stay out.
    virtual bool netoConDescuentoDePronto() const { return false; }
    // The prompt-payment discount is computed after the walk, and the debt
    // rows' discount shows it alone (the walk's discounts stay in the net).
    virtual bool conDescuentoDePronto() const { return true; }
    // An establishment paying by instalments gets no rate discount.
    virtual bool sinDescuentoEnCuotas() const { return true; }

    // Payment-time concepts. The instalments that stored expressions see
    // (XCUOTAS) become 1 after the first due date whose sheet gives more than 0.
    virtual bool cuotasUnoTrasPrimerCobro() const { return false; }
    // The form fee goes on the first due-date row even when a payment of it
    // exists in that year.
    virtual bool formuAunquePagado() const { return false; }
    // The receipt fee is charged on every due-date row where it gives an
    // amount (else once per valuation).
    virtual bool reciboEnCadaFila() const { return false; }
    // A payment-time rule whose base is "=" + expression gives that value
    // (else 0).
    virtual bool baseConIgualAlPagar() const { return true; }
};

struct Solicitud {
    std::string matricula;
    expr::Date fechaPago;  // P: the payment date
    // Payment mode (varprescri): the payment-time concepts fill the
    // breakdowns. In prescription and annulment they raise the net only.
    bool modoPago = true;
    // The once-only concept list (the settings file "AUXICONCEPTO.MEM");
    // empty when there is none.
    std::string auxConcep;
    // Instalments that stored expressions see as XCUOTAS and that divide the
    // late-filing fee of the payment-time concepts, when the payer's own
    // count comes from elsewhere than ICMAE; empty: the establishment's
    // `cuotas`. The discounts keep the establishment's instalments.
    std::optional<int> cuotas = std::nullopt;
};

class MotorDeuda {
public:
    MotorDeuda(std::filesystem::path dataFolder, core::Session& session, core::Dialogs& dialogs,
               std::shared_ptr<const PoliticaValoracion> politica = nullptr);
    ~MotorDeuda();
    MotorDeuda(const MotorDeuda&) = delete;
    MotorDeuda& operator=(const MotorDeuda&) = delete;

    // Values one establishment. A failure has been shown to the user already
    // (a damaged table, a sheet with a code twice or no concept, a stored
    // condition or rule that is no valid expression); nothing is returned
    // then. A month without rates is no failure: the valuation comes back
    // with faltanTasas set.
    storage::Result<Valoracion> valorar(const Solicitud& s);

    // The prompt-payment discount of a liquidated value `v`, over row `i`
    // (0-based) of `v.aDescuentos` and the concept row `fila`, rounded to
    // g_redondeo digits (the bill reuses it with its own schedule).
    storage::Result<expr::Decimal> calcularDescuentos(const Valoracion& val, size_t i,
                                                      const FilaConceptos& fila,
                                                      const expr::Decimal& v);

    // Drops what was read of the parameter tables (read once per engine).
    void recargar();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The concept list of the catalogue ICCONCEP (every code but OPERA, in table
// order), then RORAZ with the tax's own name; the concept columns of the
// screens that list every catalogued concept.
storage::Result<std::vector<std::pair<std::string, std::string>>> losConceptos(
    const std::filesystem::path& dataFolder);

// Days of a month: 29 in February of a year divisible by 4, else 28.
int ultimoDia(int anio, int mes);
// The last day of that month.
expr::Date fechaPlazo(int anio, int mes);

}  // namespace payments
