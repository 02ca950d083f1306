#pragma once
// The smaller reports of the "Informes" menu that hand their choices to a
// report layout, and the debtors' balance export:
//  - CuadreCaja, the cash screen `frmcaja` ("Cuadre de Caja"): the two dates
//    and the observations, previewed through `informes\recibodecaja`;
//  - ListadoActividad, `frmLISTIPACT` ("Listado tipo actividad"): the kind
//    of activity and an activity code, previewed through
//    `informes\nroestableci`;
//  - OpcionesReporte, `frmopcreporte` ("Opciones"): "Saldo de Cartera" writes
//    the debtors' balances (`quelvarmorosos`) into TMPCAMPOS and
//    "RurERoMorosos.XLS"; the three statements preview their layouts from the
//    statements' folder. The header name of the statements lives on in the
//    settings file "nomreport.mem" of the data folder.
// Every layout reads its tables with deleted rows hidden: a reversed receipt
// is not cash.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/context.h"
#include "expr/value.h"
#include "reports/informe.h"
#include "storage/status.h"

namespace reports {

namespace caja {
inline constexpr std::string_view kPantalla = "frmcaja";
inline constexpr std::string_view kCaption = "Cuadre de Caja";
inline constexpr std::string_view kLayout = "informes\\recibodecaja";
}  // namespace caja

namespace listado {
inline constexpr std::string_view kPantalla = "frmLISTIPACT";
inline constexpr std::string_view kCaption = "Listado tipo actividad";
inline constexpr std::string_view kLayout = "informes\\nroestableci";
}  // namespace listado

namespace opciones {
inline constexpr std::string_view kPantalla = "frmopcreporte";
inline constexpr std::string_view kCaption = "Opciones";
// "ALCALDIA" and 13 blanks: the header name before the file exists.
inline constexpr std::string_view kEncabezadoInicial = "ALCALDIA             ";
inline constexpr std::string_view kTabla = "TMPCAMPOS";
inline constexpr std::string_view kArchivo = "RurERoMorosos.XLS";
inline constexpr std::string_view kAniosAlReves =
    "La Vigencia 'DESDE' Debe ser MENOR o IGUAL a la Vigencia 'HASTA'";
inline constexpr std::string_view kSeGenero = "Se generó el archivo tipo Excel en ";
// The statements' layouts, in the statements' folder.
inline constexpr std::string_view kSaldoNeto = "saldo neto de facturas";
inline constexpr std::string_view kEstadoCuenta = "estado de cuentas";
inline constexpr std::string_view kRelacionCobro = "relacion de cobro";
}  // namespace opciones

// The variables the screens hand to their layouts and to the export.
namespace var {
inline constexpr std::string_view kFecDesde = "fec_desde";
inline constexpr std::string_view kFecHasta = "fec_hasta";
inline constexpr std::string_view kObservaciones = "observaciones";
inline constexpr std::string_view kTipoactividad = "Tipoactividad";
inline constexpr std::string_view kCodactividad = "codactividad";
inline constexpr std::string_view kFDesde = "f_desde";
inline constexpr std::string_view kFHasta = "f_hasta";
inline constexpr std::string_view kDesde = "Desde";
inline constexpr std::string_view kHasta = "Hasta";
inline constexpr std::string_view kCodigo1 = "CodigoDeUsuario1";
inline constexpr std::string_view kCodigo2 = "CodigoDeUsuario2";
inline constexpr std::string_view kReporte = "REPORTE";
inline constexpr std::string_view kNombreexcel = "nombreexcel";
}  // namespace var

class CuadreCaja {
public:
    // Both dates on the computer's date.
    explicit CuadreCaja(core::Context& ctx);

    expr::Date desde, hasta;
    std::string observaciones;

    // Sets fec_desde, fec_hasta and observaciones and previews the cash
    // layout; the dates are taken as they are. false when a stop box said
    // why nothing was previewed.
    bool aceptar();

private:
    core::Context& m_ctx;
};

class ListadoActividad {
public:
    enum Tipo { kIndustrial = 1, kComercial, kServicios, kFinanciero };
    explicit ListadoActividad(core::Context& ctx) : m_ctx(ctx) {}

    int tipo = kIndustrial;
    std::string codigo;

    // Sets Tipoactividad and codactividad and previews the listing; returns
    // when the preview closes (the screen then closes).
    bool aceptar();

private:
    core::Context& m_ctx;
};

// What the debtors' balance export reads besides the tables.
struct ParametrosMorosos {
    expr::Date fHasta;  // interest runs to this date
    int desde = 0;      // tax years
    int hasta = 0;
    std::string cuenta1, cuenta2;  // either order; either empty: every account
    int liqinteres = 0;            // 1 by day, else by month
    int redondeo = 0;              // digits of the amounts' rounding
};

// The export's rows, one per account and tax year: the fixed columns of
// TMPCAMPOS and one column per concept of ICCONCEP not charged at payment,
// each the balance of that concept over the account's open invoices of the
// year, and `Interes` the late interest of its movements on their whole
// amounts. The rate is the first row of ICINTEAN (none: no interest). A
// movement not yet due at fHasta bears no interest.
storage::Result<Resultado> calcularMorosos(const std::filesystem::path& dataFolder,
                                           const ParametrosMorosos& p);

class OpcionesReporte {
public:
    enum Opcion { kSaldoCartera = 1, kSaldoNeto, kEstadoCuenta, kRelacionCobro };

    // Reads the header name from nomreport.mem; both years and "Hasta" on
    // the computer's date. `carpetaEstados` is the statements' layout folder
    // of the program root.
    explicit OpcionesReporte(core::Context& ctx, std::string carpetaEstados = "informes");

    int opcion() const { return m_opcion; }
    // The option group: "Desde" follows it.
    void elegir(int opcion);
    bool desdeHabilitado() const { return m_opcion == kSaldoNeto || m_opcion == kEstadoCuenta; }

    expr::Date desde;         // empty at opening
    expr::Date hasta;         // the computer's date, never edited
    std::string cuentaDesde;  // five characters, upper case
    std::string cuentaHasta;
    std::string encabezado;
    std::string nombreExcel;
    int vigenciaDesde = 0;
    int vigenciaHasta = 0;

    // "Aceptar": sets the variables, checks the years, runs the option.
    // true when the file was written or the layout previewed.
    bool aceptar();
    // Closing: the header name goes into nomreport.mem (once). false, after
    // a stop box, when the file cannot be written.
    bool cerrar();

private:
    bool exportar();
    core::Context& m_ctx;
    std::filesystem::path m_folder;
    std::string m_carpetaEstados;
    int m_opcion = kSaldoCartera;
    std::string m_reporte;  // what nomreport.mem will hold
    bool m_cerrado = false;
    Retencion m_hold;  // TMPCAMPOS, from the first export on
};

}  // namespace reports
