#pragma once
// The range print dialog `pagosopciones2` ("Opciones de impresión") without
// widgets: it prints by itself the bills of a range of establishments. From
// the movements of the range it builds CRUNION (the rows of every balance
// that passes the year filter, with interest and discount), FACTURA (one
// row per tax year, establishment, dates and concept, the amounts of the
// bill's eight concepts) and FACTURA1 (FACTURA without duplicates), and
// previews the layout named by G_NOMFACTURA over FACTURA1.
//
// The interest and discount of an establishment and tax year go on that
// year's rows only, each computed from the year's first amount.
#include <string>
#include <string_view>

#include "core/context.h"
#include "payments/impresion.h"

namespace payments {

namespace textos_impresion_rango {
inline constexpr std::string_view kOpcion[4] = {"Actual y anteriores", "Vigencia actual",
                                                "Años anteriores", "Intervalo"};
inline constexpr std::string_view kReporte = "Reporte";
inline constexpr std::string_view kCuentaDesde = "Cuenta Desde";
inline constexpr std::string_view kCuentaHasta = "Cuenta Hasta";
inline constexpr std::string_view kConsecutivo = "Consecutivo del Recibo:";
}  // namespace textos_impresion_rango

inline constexpr std::string_view kArchivoFactura = "nomfactura.mem";
inline constexpr std::string_view kVarFactura = "G_NOMFACTURA";

class ImpresionRango {
public:
    // Opening: nomfactura.mem restored (G_NOMFACTURA "MODELO" to sixteen
    // characters when missing), "Vigencia actual", the years at the clock's.
    explicit ImpresionRango(core::Context& ctx);

    int opcion() const { return m_opcion; }  // 1 to 4
    void elegir(int opcion);
    bool intervaloHabilitado() const { return m_opcion == 4; }
    int desde() const { return m_desde; }
    int hasta() const { return m_hasta; }
    void setDesde(int anio);  // kept within 1970 to 2050
    void setHasta(int anio);

    std::string nombre;  // "Reporte"
    std::string cuentaDesde, cuentaHasta;
    int consecutivo = 1;  // g_Consecutivo

    // "Aceptar": the tables and the preview, then the dialog closes
    // (Ninguno). "Años Incorrectos" keeps it open on "Desde"; a layout that
    // cannot be previewed (a missing one named in a stop message) or a table
    // that cannot be written keeps it open on "Reporte".
    using Campo = OpcionesImpresion::Campo;
    Campo aceptar();
    // "Cancelar", Esc or the close box: the report name is kept.
    void cerrar();
    bool cerrado() const { return m_cerrado; }

private:
    bool construir(const Restriccion& r);

    core::Context& m_ctx;
    int m_opcion = 2;
    int m_desde = 0, m_hasta = 0;
    bool m_cerrado = false;
};

}  // namespace payments
