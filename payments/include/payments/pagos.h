#pragma once
// The payments screen `Pagos` (instance `frmprescrip`) without widgets: one
// screen in three modes (payment, prescription, annulment) over an
// establishment's open debt at a payment date. It values the establishment
// with the debt engine, keeps the marks strictly in row order, the totals of
// the marked rows, and in payment mode the payment means (cash, card,
// cheque, deposit) and the extra discount.
//
// While open it holds ICRECIBO and the valuation's scratch tables for
// exclusive use, so a second workstation on the same data folder is refused
// with a stop message. TEMFORMPAGOIC is made empty from ICFRMPGO when the
// screen opens; temptrakel is dropped when it closes.
//
// "Aceptar" ends here with the rows marked and the means entered: the
// application of the payment is the hook `onAplicar`.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/dialogs.h"
#include "core/session.h"
#include "expr/decimal.h"
#include "payments/temporales.h"
#include "payments/valoracion.h"
#include "storage/status.h"

namespace core {
class ScreenLock;
}
namespace storage {
class Table;
}

namespace payments {

class TablasDeValoracion;

enum class ModoPagos { Pagos, Prescripcion, Anulacion };

// The texts of the screen and its payment means.
namespace textos_pagos {
inline constexpr std::string_view kCaptionPagos = "Pagos";
inline constexpr std::string_view kCaptionPrescripcion = "Prescripción de Deuda";
inline constexpr std::string_view kCaptionAnulacion = "Anulación de Deuda";
inline constexpr std::string_view kFechaInvalida = "La fecha no es válida";
inline constexpr std::string_view kMatriculaNoExiste = "MATRICULA NO EXISTE";
inline constexpr std::string_view kRegAMarcar = "El Reg a marcar es ";
inline constexpr std::string_view kRegADesmarcar = "El Reg a desmarcar es ";
inline constexpr std::string_view kFechaEmision =
    "Fecha del abono debe ser posterior o igual a la fecha de emisión de la factura";
inline constexpr std::string_view kLlenarFormaPago = "Debe llenar la forma de pago";
inline constexpr std::string_view kSeleccioneRegistro = "Seleccione un registro a pagar";
inline constexpr std::string_view kSinSaldo = "No existe saldo disponible para la forma de pago";
inline constexpr std::string_view kSinEntidadEfectivo =
    "No se ha definido un código contable para el pago en efectivo\n"
    "en la opción Parametrizar >> Entidades Bancarias para Depósito\n"
    "del menú Dodizo";
inline constexpr std::string_view kMontoNeto = "El monto debe ser menor o igual al Neto a Pagar";
inline constexpr std::string_view kMontoDeuda = "El monto debe ser menor o igual a la Deuda Total";
inline constexpr std::string_view kDescuentoPorcentaje = "El descuento debe ser menor al 100%";
inline constexpr std::string_view kDescuentoNeto = "El descuento debe ser menor al Neto a Pagar";
inline constexpr std::string_view kLlenarEntidad =
    "Debe Llenar el Código de la Entidad Bancaria y/o Caja";
inline constexpr std::string_view kVueltos = "los vueltos son : ";
// A valuation stopped at a month without rates shows its rows only.
inline constexpr std::string_view kSinTasasNoMarca =
    "La deuda no se pudo valorar completa: faltan las tasas de interés del mes.\n"
    "Defina las tasas y cargue de nuevo el establecimiento para marcar.";
// An establishment paying by instalments carries no discount on its lines.
inline constexpr std::string_view kCuotasSinDescuento =
    "El establecimiento paga por cuotas: no se le puede aplicar descuento";
}  // namespace textos_pagos

// A row of the means grid (TEMFORMPAGOIC).
struct FilaMedio {
    std::string tipo, numero, detalle;
    expr::Decimal monto;
};

// An entry of the list of means (arrforpag).
struct MedioPago {
    std::string codigoBan, tipoBan;
    expr::Decimal montoBan;
    std::string numeroBan, detallBan;
};

// The payment means dialogs, by key.
enum class Medio { Efectivo, Tarjeta, Cheque, Deposito, Descuento };

// What a means dialog is built with.
struct DialogoMedio {
    Medio medio;
    std::string caption;  // "Pago en Efectivo" ...
    std::string gestion;  // "PAGOS1" ...
    std::string f4de;     // the lookup selector of its boxes
    // The box captions in order; the last one applies the entry.
    std::vector<std::string> cajas;
    // Index of the box that holds a lookup (the entity; the cheque's bank too).
    std::vector<int> cajasConsulta;
    expr::Decimal propuesta;   // the amount box's start value
    bool conPropuesta = true;  // false: the amount box starts empty
};

// The outcome of leaving a dialog's last box.
enum class Salida { Cerrar, MantenerFoco };

class Pagos {
public:
    // Opens the screen for a module code (KEL35 prescription, KEL36
    // annulment, any other payment). A failure (tables held by another
    // workstation, a damaged table) has been shown; nothing is returned.
    // `politica`: the variant of the debt engine the screen values with
    // (nullptr: the payments screen's own); `tablas`: the names of its
    // valuation's scratch tables.
    static storage::Result<std::unique_ptr<Pagos>> abrir(
        core::Session& session, core::Dialogs& dialogs, std::string_view modulo,
        std::shared_ptr<const PoliticaValoracion> politica = nullptr,
        const NombresValoracion& tablas = kTablasDeValoracion);
    ~Pagos();
    Pagos(const Pagos&) = delete;
    Pagos& operator=(const Pagos&) = delete;

    ModoPagos modo() const { return m_modo; }
    const std::string& nombre() const { return m_nombre; }    // PAGOS, PRESCRIPCION, ANULACION
    const std::string& caption() const { return m_caption; }  // window title
    bool modoPago() const { return m_modo == ModoPagos::Pagos; }

    // Payment date box: an empty date is refused (false: focus kept). A
    // valid change with an establishment loaded values it again.
    expr::Date fechaPago() const { return m_fecha; }
    bool cambiarFecha(const expr::Date& fecha);

    // Leaving the establishment box. false: the box keeps the focus (its
    // text is then empty).
    bool cargar(std::string_view matricula);
    const std::string& matricula() const { return m_matricula; }
    const std::string& nombreEstablecimiento() const { return m_nombreEst; }  // LABEL5 text
    const std::string& propietario() const { return m_propietario; }          // LABEL8 text

    // What is loaded.
    const Valoracion* valoracion() const { return m_val ? &*m_val : nullptr; }
    const std::vector<FilaDeuda>& deudas() const { return m_deudas; }
    bool gridHabilitado() const { return m_gridHabilitado; }
    bool botonesMedios() const { return m_botones; }
    bool imprimirHabilitado() const { return m_imprimir; }
    // Payment mode for an establishment paying by instalments: its lines
    // carry no discount, so none is shown or taken.
    bool sinDescuentos() const;

    // The debt grid's current row (0-based); moves the concept grids.
    void moverA(int fila);
    int filaActual() const { return m_actual; }
    // The concept row and year totals of the current row (nullptr: none).
    const FilaConceptos* conceptosActuales() const;
    const SumaAnio* sumasActuales() const;

    // Enter in the debt grid: marks or unmarks the current row.
    void marcar(int fila);
    // ARRFILAS: row number and four-digit year of each marked row, in order.
    const std::vector<std::string>& filasMarcadas() const { return m_arrfilas; }

    // The boxes.
    expr::Decimal interes() const { return m_interesCaja; }
    expr::Decimal descuento() const { return m_descuentoCaja; }
    expr::Decimal netoAPagar() const { return m_netoCaja; }
    expr::Decimal saldo() const { return m_totalneto - m_ttalrecibido; }
    std::string deudaTotal() const;  // whole number without separators, empty when nothing loaded
    expr::Decimal totalInt() const { return m_totalint; }
    expr::Decimal totalDes() const { return m_totaldes; }
    expr::Decimal totalNeto() const { return m_totalneto; }
    expr::Decimal sumacum() const { return m_suma; }
    expr::Decimal ttalrecibido() const { return m_ttalrecibido; }
    expr::Decimal descuentoF9() const { return m_descuentoF9; }

    // F5 to F9 (keys or buttons): the gate; nullopt when no dialog opens
    // (its message shown). Sets F4DE for the dialog's lookups.
    std::optional<DialogoMedio> abrirMedio(Medio medio);
    // Leaving the last box of each dialog, with the boxes' texts.
    Salida efectivo(std::string_view entidad, const expr::Decimal& monto);
    Salida tarjeta(std::string_view entidad, std::string_view numero, const expr::Decimal& monto);
    Salida cheque(std::string_view entidad, std::string_view banco, std::string_view numero,
                  const expr::Decimal& monto);
    Salida deposito(std::string_view entidad, std::string_view numero, const expr::Decimal& monto);
    Salida descuentoExtra(std::string_view texto);
    // Whenever a means dialog closes (accepted or Esc): the total received
    // from the list of means, "Saldo:" again, F4DE back to "PAGOS".
    void medioCerrado();

    const std::vector<FilaMedio>& filasMedios() const { return m_filasMedios; }
    // arrforpag; the start row (two empty texts, zero, two empty texts)
    // while no means is entered.
    const std::vector<MedioPago>& medios() const { return m_medios; }

    // "Limpiar Forma de Pago".
    void limpiarFormaPago();

    // "Aceptar" or T in the debt grid: the checks, then onAplicar.
    void aceptar();
    // The application of the payment (it opens the posting dialog).
    std::function<void(Pagos&)> onAplicar;

    // Changes the loaded valuation and the rows shown together, then rewrites
    // the scratch tables so the grids show the change. false when nothing is
    // loaded or the tables could not be written (said already).
    bool cambiarValoracion(const std::function<void(Valoracion&, std::vector<FilaDeuda>&)>& cambio);

    // ICRECIBO as the screen holds it (nullptr when the folder has none).
    storage::Table* recibo() { return m_recibo.get(); }
    // After a posting: the screen ready for the next establishment (grid and
    // means off, boxes at 0, the scratch tables of the debt rows, the means
    // and the concept amounts emptied, the payment state as on opening).
    void reiniciar();

    // "Cancelar", Esc or the close box: the tables are closed and the copy of
    // the movements (temptrakel) is dropped. Also run by the destructor.
    void cerrar();

private:
    Pagos(core::Session& session, core::Dialogs& dialogs);
    storage::Status crearFormaPago();
    storage::Status leerParametros();
    void nuevoPago();
    void publicar();  // the payment state into the session's variables
    bool valorarCargado();
    void mostrarDeudaTotal();
    void recalcularRecibido();
    storage::Status escribirMedios();
    expr::Decimal otrosMedios(std::string_view exceptoTipo) const;
    bool entidadVacia(std::string_view entidad);
    // The checks and the closing step every payment means shares: an amount
    // above 0, the received total within the net, and, once a means is
    // entered, the grid locked, TEMFORMPAGOIC rewritten and the boxes shown.
    bool montoPositivo(const expr::Decimal& monto);
    bool cabeEnElNeto(const expr::Decimal& recibido);
    Salida medioRegistrado();
    void agregarMedio(const MedioPago& m);
    bool hayEntidadEfectivo();

    core::Session& m_session;
    core::Dialogs& m_dialogs;
    ModoPagos m_modo = ModoPagos::Pagos;
    std::string m_nombre, m_caption;
    std::filesystem::path m_carpeta;
    std::unique_ptr<core::ScreenLock> m_lock;
    std::unique_ptr<storage::Table> m_recibo;      // ICRECIBO, held
    std::unique_ptr<storage::Table> m_formaPago;   // TEMFORMPAGOIC, held
    std::unique_ptr<TablasDeValoracion> m_tablas;  // the valuation's scratch tables
    std::unique_ptr<MotorDeuda> m_motor;
    bool m_cerrada = false;

    expr::Date m_fecha;
    std::string m_matricula, m_nombreEst, m_propietario;
    std::optional<Valoracion> m_val;
    std::vector<FilaDeuda> m_deudas;  // as shown (discounts the lines drop left out)
    bool m_gridHabilitado = false, m_botones = false, m_imprimir = false;
    bool m_sinTasas = false;
    int m_actual = -1;

    std::vector<std::string> m_arrfilas;
    expr::Decimal m_totalint, m_totaldes, m_totalneto, m_suma, m_ttalrecibido, m_descuentoF9;
    expr::Decimal m_entregado;  // the cash tendered
    expr::Decimal m_interesCaja, m_descuentoCaja, m_netoCaja;
    std::vector<FilaMedio> m_filasMedios;
    std::vector<MedioPago> m_medios;
};

}  // namespace payments
