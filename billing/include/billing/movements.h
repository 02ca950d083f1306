#pragma once
// Movements (ICTRAKEL) and declared liquidation bases (ICLIQBAS).
//
// A Movimiento is one row of ICTRAKEL as a plain value. The builders below
// give the shape each writer of the system produces, with the constant marks
// every row carries; toRecord()/fromRecord() map it to the table by field name,
// so a template with extra or reordered fields is read and written alike.
// Balances are sums of `monto`: an invoice is identified by establishment,
// invoice number and tax year, because invoice numbers restart every year.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "expr/decimal.h"
#include "expr/value.h"
#include "storage/status.h"
#include "storage/table.h"

namespace billing {

// Row kinds (`tipo`) and voucher kinds (`tipo_comp`).
inline constexpr std::string_view kTipoCargo = "FC";
inline constexpr std::string_view kTipoPago = "CA";
inline constexpr std::string_view kTipoRetencion = "RA";
inline constexpr std::string_view kTipoAnticipo = "AT";
inline constexpr std::string_view kComprobanteNota = "NC";
inline constexpr std::string_view kComprobanteIngreso = "IN";

// Origin marks: every row the system writes carries g_origen (the character of
// code 7), the rows of a captured opening balance the character of code 6.
inline constexpr std::string_view kOrigenSistema = "\x07";
inline constexpr std::string_view kOrigenSaldoInicial = "\x06";

// Burnt-number rows of an invoice annulment.
inline constexpr std::string_view kAnula = "ANULA";
inline constexpr std::string_view kDetalleAnulacion = "Anulación Rerirezar o Zedadeze";

struct Movimiento {
    // identity and kind
    std::string apu_dir;
    std::optional<int> prdopago;  // empty on burnt-number rows
    std::string tipo;
    std::string codcon;
    std::string numero;
    std::string comproba;
    std::string tipo_comp;
    expr::Date emision;
    expr::Date vence;
    expr::Date fec_fac;
    std::string hora;
    std::string detalle;
    // amounts
    expr::Decimal monto;
    expr::Decimal base_imp;
    expr::Decimal interes;
    expr::Decimal de;
    expr::Decimal neto;
    expr::Decimal retencion;
    // accounts and budget codes
    std::string codigo;
    std::string conta_cont;
    std::string cod_int;
    std::string cod_de;
    std::string codigo_org;
    std::string codigo_ban;
    std::string numero_ban;
    std::string tipo_ban;
    expr::Decimal monto_ban;
    std::string detall_ban;
    std::string rferen;
    std::string cod_prc, cod_prd, cod_prdo, cod_prco, cod_prdoc, cod_prcoc;
    std::string in_prc, in_prd, in_prdo, in_prco, in_prdoc, in_prcoc;
    std::string an_prc, an_prd, an_prdo, an_prco, an_prdoc, an_prcoc;
    // marks
    std::string origen;
    std::string orden_mov;
    std::string cruzar;
    std::string autm;
    std::string impr;
    std::string tipo_oper;
    expr::Decimal recorre;
    std::string forma_pre;
    std::string cta_natu;
    bool nocntblzar = false;
    std::string correcion;
};

// The constant marks of every row: cruzar/autm "S", impr "N", tipo_oper "FC",
// recorre 1, forma_pre "D", cta_natu "I", and the given origin mark.
Movimiento movimientoConMarcas(std::string_view origen = kOrigenSistema);

// Accounts and budget codes of one sheet row, as a charge takes them.
struct CuentasConcepto {
    std::string cxcvac, cxcvan, ingvac;
    std::string cod_prc, cod_prd, cod_prdo, cod_prco, cod_prdoc, cod_prcoc;
    std::string an_prc, an_prd, an_prdo, an_prco, an_prdoc, an_prcoc;
    bool nocntblzar = false;
};
// Reads them by name from a sheet row (ICMLQPRV or TEMLQPRV).
CuentasConcepto cuentasDeFila(const storage::Record& fila, const storage::Layout& layout);

// Which writer produces a charge; each keeps its own rules for kind, sign,
// accounts, withholding and correction mark.
enum class EscritorCargo { Facturacion, Correccion, FacturacionGeneral };

struct DatosCargo {
    std::string matricula;
    int anio = 0;  // tax year liquidated (prdopago)
    std::string codcon;
    std::string numero;
    std::string comproba;
    expr::Date emision;
    expr::Date vence;
    expr::Decimal monto;      // the instalment's amount, as a positive charge
    expr::Decimal retencion;  // billing: withholding on the RORAZ charge in one instalment
    std::string detalle;
    std::string hora;
    std::string origen{kOrigenSistema};
    CuentasConcepto cuentas;
    std::string correccion;  // corrections: "A" or "L"
};

// A charge row of billing, corrections or general billing:
//  - billing: "FC", or "AT" with the amount negated for ANTPA; the earlier-year
//    receivable account and budget codes when the tax year is before the year
//    preceding the emission year; `retencion` as given;
//  - corrections: "FC", current-year accounts, `correcion` the kind, no withholding;
//  - general billing: "FC", or "RA" with the amount negated for RTICA;
//    current-year accounts; no withholding, no correction mark.
Movimiento cargo(EscritorCargo escritor, const DatosCargo& d);

// The burnt-number row of an invoice annulment: apu_dir and codcon "ANULA",
// amount 0, no tax year and no accounts.
Movimiento numeroAnulado(std::string_view numero, std::string_view comproba,
                         const expr::Date& emision, std::string_view hora,
                         std::string_view origen = kOrigenSistema);

// A payment, prescription or annulment-of-debt row ("CA"). `monto`, `base_imp`,
// `interes`, `de` and `neto` are given as the posting computes them; the amount
// is stored negative whatever sign it is given with.
struct DatosPago {
    std::string matricula;
    int anio = 0;
    std::string codcon;
    std::string numero;     // the invoice paid
    std::string comproba;   // the receipt or note
    bool esIngreso = true;  // "IN" receipt; false: "NC" note (prescription, annulment)
    expr::Date emision;     // payment date
    expr::Date vence;       // due date of the charge paid
    expr::Date fec_fac;     // emission date of the charge paid
    expr::Decimal monto, base_imp, interes, de, neto;
    std::string codigo, cod_int, cod_de;
    std::string codigo_ban, numero_ban, tipo_ban, detall_ban;
    expr::Decimal monto_ban;
    std::string detalle, hora;
    std::string origen{kOrigenSistema};
    std::string in_prc, in_prd, in_prdo, in_prco, in_prdoc, in_prcoc;
    std::string cod_prc, cod_prd, cod_prdo, cod_prco, cod_prdoc, cod_prcoc;
};
Movimiento pago(const DatosPago& d);

// A captured opening balance: "FC", "NC", origin mark of code 6, emission and
// due date the balance date.
Movimiento saldoInicial(DatosCargo d, const expr::Date& fechaSaldo);

// A row imported from the earlier version: a charge ("FC") or a payment
// ("CA", its amount negated), `rferen` the old voucher, `orden_mov` "1".
struct DatosImportado {
    std::string matricula;
    int anio = 0;
    bool esPago = false;
    std::string codcon, numero, comproba, tipo_comp;
    expr::Date emision, vence;
    expr::Decimal monto;  // as the earlier version stored it (positive)
    std::string detalle, hora, comprobanteAnterior;
    std::string origen{kOrigenSistema};
};
Movimiento importado(const DatosImportado& d);

// The detail text of a billing charge, from the sheet row's caption.
std::string detalleFacturacion(std::string_view actividad);

// Time of day as "hh:mm:ss".
std::string horaTexto(int h, int m, int s);

// Splitting an amount into n instalments: share = A / n rounded half away
// from zero to `redondeo`, or rounded toward zero when the share times (n - 1)
// would exceed A; instalments 2..n carry the share and instalment 1 the rest,
// so they add up to A exactly and carry its sign. With `enteroEnPrimera`
// (FORMU) instalment 1 carries all of A and the others 0.
std::vector<expr::Decimal> dividirEnCuotas(const expr::Decimal& monto, int n, int redondeo,
                                           bool enteroEnPrimera = false);

storage::Record toRecord(const Movimiento& m, const storage::Table& ictrakel);
Movimiento fromRecord(const storage::Record& r, const storage::Layout& layout);
storage::Result<uint32_t> appendMovimiento(storage::Table& ictrakel, const Movimiento& m);

// Appends many movements to one open ICTRAKEL: the fields' positions are
// found once, and each row is built without a blank row underneath. The rows
// are those toRecord() gives. requires: the table outlives the writer.
class EscritorMovimientos {
public:
    explicit EscritorMovimientos(storage::Table& ictrakel);
    storage::Record registro(const Movimiento& m) const;
    storage::Result<uint32_t> agregar(const Movimiento& m);

private:
    storage::Table& m_tabla;
    storage::Record m_blanco;
    std::vector<int> m_posiciones;   // per movement field, in camposMovimiento's order
    std::vector<size_t> m_sinCampo;  // positions no movement field reaches
    int m_prdopago = -1;
};

// Balances over stored rows (deleted rows never count).
// The invoice: rows of the establishment (apu_dir) with its number and tax year.
storage::Result<expr::Decimal> saldoFactura(storage::Table& ictrakel, std::string_view matricula,
                                            std::string_view numero, int prdopago);
// The establishment: all its rows.
storage::Result<expr::Decimal> saldoEstablecimiento(storage::Table& ictrakel,
                                                    std::string_view matricula);
// The same sums over rows already in memory.
expr::Decimal saldoFactura(std::span<const Movimiento> filas, std::string_view matricula,
                           std::string_view numero, int prdopago);
expr::Decimal saldoEstablecimiento(std::span<const Movimiento> filas, std::string_view matricula);

// ICLIQBAS: one row per activity of a liquidation.
struct BaseLiquidacion {
    std::string matricula;
    std::string periodo;
    std::string registro;
    std::string actividad;
    expr::Decimal ingresosbr, otrosingre, deduccione, basegravab, tarifa, baseimpues, valor;
    std::string factor;
    expr::Decimal totalbase, avoin, retencion, retefavor;
    std::string corrige{"N"};
    expr::Date emision;
};

// g_tipliquida: 1 annual (a liquidation per establishment and tax year),
// 2 bimonthly (per establishment and emission date).
enum class TipoLiquidacion { Anual = 1, Bimestral = 2 };

storage::Record toRecord(const BaseLiquidacion& b, const storage::Table& icliqbas);
BaseLiquidacion baseFromRecord(const storage::Record& r, const storage::Layout& layout);

// The stored rows of one liquidation: by establishment and `periodo` (annual)
// or establishment and `emision` (bimonthly).
storage::Result<std::vector<BaseLiquidacion>> leerBases(storage::Table& icliqbas,
                                                        TipoLiquidacion tipo,
                                                        std::string_view matricula,
                                                        std::string_view periodo,
                                                        const expr::Date& emision);
// Replaces the stored rows of that liquidation by `filas` (the save of billing):
// a liquidation saved twice leaves one set of rows. Run it inside the
// posting's transaction.
storage::Status reemplazarBases(storage::Table& icliqbas, TipoLiquidacion tipo,
                                std::string_view matricula, std::string_view periodo,
                                const expr::Date& emision, std::span<const BaseLiquidacion> filas);
// Appends rows and keeps what is stored (the save of corrections).
storage::Status agregarBases(storage::Table& icliqbas, std::span<const BaseLiquidacion> filas);

// Copies the fields of `from` into a blank row of `to` by name (ICLIQBAS to
// ICCONLIQ and back): fields that `to` lacks are dropped.
storage::Record copiarPorNombre(const storage::Record& from, const storage::Layout& fromLayout,
                                const storage::Table& to);

}  // namespace billing
