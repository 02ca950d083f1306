#pragma once
// Printing from the payments screen: the bill of the marked debt rows,
// previewed from a report layout fed by the table Factura, or, for the name
// "VELDROCODBARRA", the barcode payment sheet, whose data go into ICFACTURA
// for the format runner ("veldrobanco_ic"), started without waiting.
//
// OpcionesImpresion is the print options dialog "Opciones de impresión"
// (pagosopciones) without widgets: the option chosen, the years "Desde" and
// "Hasta", the report name (kept in the settings file nomrepor2.mem of the
// data folder from one use to the next) and the observation. It hands back
// the year filter (Restriccion); an empty one prints nothing.
//
// ImpresionPagos is the print button: it builds CamPago from the marked rows,
// reads NumeroRecibo, runs the dialog through its view, fills aDescuentos and
// prints. The fixed-name tables it writes (CamPago, Factura, crFactura,
// TmpFactura, ICFACTURA, crCORRE, Factura2) belong to the payments screen,
// which one workstation at a time holds per data folder.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "expr/expr.h"
#include "expr/value.h"
#include "payments/valoracion.h"

namespace payments {

class Pagos;

namespace textos_impresion {
inline constexpr std::string_view kCaption = "Opciones de impresión";
inline constexpr std::string_view kOpciones = "Escoja una de las opciones:";
inline constexpr std::string_view kOpcion[5] = {
    "Actual y anteriores", "Vigencia actual", "Años anteriores", "Años seleccionados", "Intervalo"};
inline constexpr std::string_view kNombreReporte = "Nombre del Reporte";
inline constexpr std::string_view kObservacion = "Observación";
inline constexpr std::string_view kDesde = "Desde";
inline constexpr std::string_view kHasta = "Hasta";
inline constexpr std::string_view kSinConsecutivos =
    "NO se han definidos los consecutivos para este Periodo";
inline constexpr std::string_view kAniosIncorrectos = "Años Incorrectos";
// The barcode sheet's due date comes from the observation.
inline constexpr std::string_view kFechaLimite =
    "Escriba en la Observación la fecha límite de pago como día, mes y año "
    "(dd/mm/aaaa), por ejemplo 31/03/2024.\nNo se generó la hoja de pago.";
inline constexpr std::string_view kSinMarcas = "Seleccione un registro a pagar";
}  // namespace textos_impresion

// The report names with a meaning of their own (compared in any case).
inline constexpr std::string_view kRecibo = "recibo";
inline constexpr std::string_view kVeldroBanco = "VELDROBANCO";
inline constexpr std::string_view kVeldroCodBarra = "VELDROCODBARRA";
// The format runner's format of the barcode sheet.
inline constexpr std::string_view kFormatoHoja = "veldrobanco_ic";
// The settings file that keeps the last report name, and its value.
inline constexpr std::string_view kArchivoNombre = "nomrepor2.mem";
inline constexpr std::string_view kVarNombre = "G_NOMREPORTE";

// The year filter of the dialog, over the marked rows' tax years.
struct Restriccion {
    enum class Tipo { Nada, Todas, HastaAnio, Anio, AntesDe, Intervalo };
    Tipo tipo = Tipo::Nada;
    int desde = 0, hasta = 0;  // the years the kind names

    bool vacia() const { return tipo == Tipo::Nada; }
    bool admite(int anio) const;
};

class OpcionesImpresion {
public:
    // Opening: nomrepor2.mem restored when it exists, the name box shows
    // G_NOMREPORTE, option 2, "Desde" and "Hasta" at the calendar year of
    // the session's clock. The filter starts empty.
    OpcionesImpresion(core::Session& session, core::Dialogs& dialogs,
                      std::filesystem::path carpeta);

    int opcion() const { return m_opcion; }
    // A change of option presets the filter.
    void elegir(int opcion);
    bool intervaloHabilitado() const { return m_opcion == 5; }
    static constexpr int kAnioMinimo = 1970, kAnioMaximo = 2050;
    int desde() const { return m_desde; }
    int hasta() const { return m_hasta; }
    void setDesde(int anio);  // kept within 1970 to 2050
    void setHasta(int anio);

    std::string nombre;       // "Nombre del Reporte"
    std::string observacion;  // "Observación", as typed

    // What "Aceptar" refused, so the form puts the focus there.
    enum class Campo { Ninguno, Nombre, Desde };
    // "Aceptar": the filter of the option, the session's values, then
    // `onAceptado` (the bank values and crFactura for the VELDRO names) and
    // the dialog closes. A name that cannot name a layout, or "Desde" after
    // "Hasta", is refused with its message and the dialog stays open.
    Campo aceptar();
    std::function<void(const OpcionesImpresion&)> onAceptado;
    // "Cancelar": nothing printed.
    void cancelar();
    // The window's close box: the filter as the last option change preset it.
    void cerrarVentana();

    bool cerrado() const { return m_cerrado; }
    const Restriccion& restriccion() const { return m_restriccion; }

private:
    void cerrar();  // G_NOMREPORTE saved to nomrepor2.mem

    core::Session& m_session;
    core::Dialogs& m_dialogs;
    std::filesystem::path m_carpeta;
    int m_opcion = 2;
    int m_desde = 0, m_hasta = 0;
    Restriccion m_restriccion;
    bool m_cerrado = false;
};

// g_fechalimite for a working date: the last day of its month as "31 Marzo
// 2024" (two-digit day, month name, four-digit year).
std::string fechaLimite(const expr::Date& fecha);
// The due date typed in an observation: "-", "/" and surrounding blanks
// removed, exactly eight digits of a real day, month and year (ddmmyyyy).
std::optional<expr::Date> venceDeObservacion(std::string_view observacion);

class ImpresionPagos {
public:
    // What the print button needs of the screen's widgets.
    struct Vista {
        // Runs the modal dialog until it closes.
        std::function<void(OpcionesImpresion&)> opciones;
        // The payments screen hidden (false) while the bill is previewed.
        std::function<void(bool)> pantalla;
    };

    ImpresionPagos(core::Context& ctx, const Pagos& pagos);
    ~ImpresionPagos();
    ImpresionPagos(const ImpresionPagos&) = delete;
    ImpresionPagos& operator=(const ImpresionPagos&) = delete;

    // The print button. Every failure has been shown.
    void imprimir(const Vista& vista);

    // The earlier payments form's print: every marked row into Factura and
    // the layout "recibo" previewed over it, with no options dialog and no
    // other bill table; `funciones` adds the caller's routines to the
    // layout's. Every failure has been shown.
    void imprimirRecibo(const std::function<void(expr::FunctionTable&)>& funciones);

    // The barcode sheet routine veldrocodigobarras: TmpFactura from
    // crFactura, ICFACTURA for the establishment, then the format runner
    // with the dates as yyyymmdd. false when a table could not be written
    // (said) or the PDF name is refused.
    bool hojaCodigoBarras(std::string_view matricula, std::string_view emision,
                          std::string_view vence);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace payments
