#pragma once
// The individual billing screen "FACTURACIÓN" (instance `frmmvmtos`) without
// widgets. Page 1, "LIQUIDACION BASE KEL", holds the base rows of one
// establishment and year in ICCONLIQ: loaded from the stored bases
// (ICLIQBAS) or from the establishment's activities and tariffs, edited by
// the clerk, totalled. Page 2, "LIQUIDACION PRIVADA", evaluates the
// assessment sheet with the billing engine (EvaluadorHoja) from page 1's
// total tax. "Guardar" stores the bases; on page 2 it also numbers the
// liquidation, asks the instalment due dates, writes one charge per concept
// and instalment to ICTRAKEL, stages the accounting pairs and hands them
// over.
//
// Promises:
//  - while open the screen holds ICCONLIQ for this workstation: a second
//    billing or corrections screen on the same data folder is refused;
//  - a save of page 2 is one transaction over the bases, the directory of
//    persons, the series row the numbering may add, the charges, the
//    staged rows and the establishment's instalments: it is stored whole or
//    not at all; the hand-over runs after the commit;
//  - instalments add up to the concept's amount exactly;
//  - one liquidation is never posted twice: annual mode refuses a year with
//    movements, bimonthly mode an emission date already billed.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "billing/evaluation.h"
#include "billing/movements.h"
#include "billing/numbering.h"
#include "core/lookups/kelf4.h"
#include "core/ports/dialogs.h"
#include "core/ports/process_runner.h"
#include "core/session.h"
#include "expr/decimal.h"
#include "storage/status.h"

namespace core {
class ScreenLock;
}

namespace billing {

namespace textos_facturacion {
inline constexpr std::string_view kCaption = "FACTURACIÓN";
inline constexpr std::string_view kPagina1 = "LIQUIDACION BASE KEL";
inline constexpr std::string_view kPagina2 = "LIQUIDACION PRIVADA";
inline constexpr std::string_view kFechaIncorrecta = "Fecha incorrecta";
inline constexpr std::string_view kDigiteMatricula = "Digite una matricula a liquidar";
inline constexpr std::string_view kYaIncluido = "Concepto ya fue incluido";
inline constexpr std::string_view kNoAsignado =
    "Concepto no esta asignado a la matricula o no existe\nDesea eliminarlo";
inline constexpr std::string_view kBorrarRegistro = "¿Desea borrar este Registro?";
inline constexpr std::string_view kElCodigo = "El código ";
inline constexpr std::string_view kYaLiquidadoEl = " ya fue liquidado el ";
inline constexpr std::string_view kYaLiquidadoAnio =
    "Este establecimiento ya fue liquidado, en este año";
inline constexpr std::string_view kSinFechasPago = "No ha definido fechas de pago";
inline constexpr std::string_view kIntegrada = "Liquidación Integrada Correctamente";
inline constexpr std::string_view kPrincipio = "Principio de fichero";
inline constexpr std::string_view kFinal = "Final de Fichero";
// Our own texts.
inline constexpr std::string_view kFechaCuotaInvalida =
    "La fecha de vencimiento no es una fecha válida en la cuota ";
inline constexpr std::string_view kFactorInvalido =
    "El factor de la actividad no forma una expresión válida con la tarifa.\nActividad ";
inline constexpr std::string_view kPantallaOcupada =
    "Otra estación está liquidando en esta carpeta de datos (ICCONLIQ en uso).\n"
    "Espere a que cierre la pantalla de facturación o de correcciones.";
inline constexpr std::string_view kNoRealizada = "\nLa liquidación no se realizó.";
}  // namespace textos_facturacion

// What the due-date dialog "vencimientos" is opened with.
struct PeticionVencimientos {
    std::string matricula;              // the dialog's caption
    std::vector<expr::Decimal> montos;  // the amount shown per instalment
    NumerosDocumento numeros;
    expr::Date hoy;  // each date box opens with the computer's date
};

// The buttons of the screen that change state (Salir is always enabled).
struct BotonesFacturacion {
    bool mover = false;  // Primero, Anterior, Siguiente, Ultimo
    bool nuevo = false;
    bool eliminar = false;
    bool guardar = false;
};

// The three editable income columns of page 1.
enum class ColumnaIngreso { IngresosBr, OtrosIng, Deducciones };

class Facturacion : public core::lookups::Kelf4Host {
public:
    // Opens the screen: the ICCONLIQ lock, the session's values (F4DE and
    // NOMBRE "MOVIMIENTOS", g_integrar "S", no due dates chosen). A refusal
    // has been shown; nothing is returned then.
    static storage::Result<std::unique_ptr<Facturacion>> abrir(core::Session& session,
                                                               core::Dialogs& dialogs,
                                                               core::ProcessRunner& runner);
    ~Facturacion() override;
    Facturacion(const Facturacion&) = delete;
    Facturacion& operator=(const Facturacion&) = delete;

    // The registration-code box, hosted by this screen. Leaving it with the
    // code, year and emission date already loaded keeps the rows as edited;
    // Enter in the box (recargar() first) loads them again.
    core::lookups::Kelf4& caja() { return *m_caja; }
    void recargar() { m_forzarCarga = true; }
    bool cargado() const { return !m_matricula.empty(); }
    const std::string& matricula() const { return m_matricula; }  // as stored
    const core::lookups::Establecimiento& establecimiento() const { return m_est; }

    // "Año a  liquidar": false (with "Fecha incorrecta") below 1900 or above
    // the working year; the focus stays.
    bool fijarAnio(std::string_view texto);
    const std::string& anio() const { return m_anio; }
    // "Emision": g_fec_fc.
    void fijarEmision(const expr::Date& fecha);
    const expr::Date& emision() const { return m_emision; }
    // "Retenciones", "Retenciones a Favor", "Anticipos".
    void fijarRetenciones(const expr::Decimal& v);
    void fijarRetefavor(const expr::Decimal& v);
    void fijarAnticipos(const expr::Decimal& v);
    const expr::Decimal& retenciones() const { return m_retenciones; }
    const expr::Decimal& retefavor() const { return m_retefavor; }
    const expr::Decimal& anticipos() const { return m_anticipos; }

    // Page 1's grid and totals.
    const std::vector<BaseLiquidacion>& filas() const { return m_filas; }
    const core::lookups::Kelf4Totals& totales() const { return m_totales; }
    bool liquidado() const { return m_liquidado; }
    int cuotas() const { return m_cuotas; }  // "Número de Cuotas:"
    const BotonesFacturacion& botones() const { return m_botones; }
    // The "Actividad" column takes typing only in a row being added.
    virtual bool actividadEditable(int fila) const;
    // The income columns take typing unless the year is billed.
    bool ingresosEditables() const { return !m_liquidado; }

    // Leaving an income cell with its value: the row and the totals computed
    // again. false when the row's factor makes no valid expression (a stop
    // message shown; the row is left as it was).
    bool editarIngreso(int fila, ColumnaIngreso columna, const expr::Decimal& valor);

    // "Nuevo": a row after the last, whose "Actividad" is then edited; false
    // (with a message) without an establishment.
    bool nuevo();
    int filaIncluida() const { return m_incluir; }  // the row being added, -1 without one
    // The "Actividad" cell got the focus.
    void entrarActividad(int fila);
    // Enter in the cell after its code was typed. `abrirLista` is set when the
    // activity list must open (an empty code); false when the row was removed
    // or the cell emptied.
    struct ResultadoActividad {
        bool aceptado = false;
        bool abrirLista = false;
        bool filaQuitada = false;
    };
    ResultadoActividad enterActividad(int fila, std::string_view codigo);
    // Leaving the cell: an empty code opens the list; a code already in
    // another row is refused with "Concepto ya fue incluido" (cell emptied).
    ResultadoActividad salirActividad(int fila);
    // Esc in the cell while empty: the row goes, the adding ends.
    bool escapeActividad(int fila);
    // What the activity list handed back on "Salir": code and tariff into the row.
    void actividadElegida(int fila, std::string_view codigo, const expr::Decimal& tarifa);

    // "Eliminar" of a grid row (asked first, No by default). The row leaves
    // the grid only; the stored bases change when the clerk saves.
    bool eliminar(int fila);

    // Pages.
    void activarPagina1();
    // Evaluates the sheet from page 1's total tax (TEMLQPRV); false when the
    // evaluation stopped (its message shown).
    virtual bool activarPagina2();
    int pagina() const { return m_pagina; }
    const std::vector<FilaHoja>& hoja() const { return m_hoja; }
    const std::string& leyenda() const;

    // "Guardar". On page 1 the bases are stored and nothing else happens.
    // On page 2 the whole posting; true when it was stored.
    using PedirVencimientos =
        std::function<std::optional<std::vector<std::string>>(const PeticionVencimientos&)>;
    void setPedirVencimientos(PedirVencimientos f) { m_pedirVencimientos = std::move(f); }
    virtual bool guardar();
    // The due dates last accepted (arrfecuotas), "??" first while none.
    const std::array<std::string, 12>& fechasCuotas() const { return m_fechas; }

    // "Salir" or Esc: ICCONLIQ is emptied. Also run by the destructor.
    void cerrar();

    // Kelf4Host
    core::lookups::Kelf4Check check() const override { return core::lookups::Kelf4Check::Billing; }
    int yearToLiquidate() const override;
    void fillPage1(const core::lookups::Establecimiento& e) override;
    void setCuotas(int n) override;
    void llenargrid() override;
    void showTotals(const core::lookups::Kelf4Totals& t) override;

    // Told whenever the rows, totals, buttons or page changed.
    std::function<void()> onCambio;

protected:
    Facturacion(core::Session& session, core::Dialogs& dialogs, core::ProcessRunner& runner);
    // The opening's checks and values; false when refused (said already).
    storage::Status preparar();

    // Hooks of the screen's variants (corrections). The defaults are this
    // screen's own behaviour.
    // The lookup selector F4DE and NOMBRE while open.
    virtual std::string_view selectorF4de() const;
    // The evaluation policy of page 2 (nullptr: the billing screen's).
    virtual std::shared_ptr<const PoliticaEvaluacion> politica() const { return nullptr; }
    // The stored bases a load shows.
    virtual storage::Result<std::vector<BaseLiquidacion>> basesCargadas(storage::Table& icliqbas);
    // After a load, before the billed test: the variant's boxes.
    virtual void despuesDeCargar() {}
    // Whether a year (an emission date) already billed locks the rows.
    virtual bool bloqueaLiquidado() const { return true; }
    virtual void habilitarCarga();
    // A row computed again; `desdeIngresos` when its gross income was retyped.
    virtual bool calcularFila(BaseLiquidacion& b, bool desdeIngresos);
    virtual std::vector<BaseLiquidacion> basesAGuardar() const;
    // Writes the bases inside the save's transaction.
    virtual storage::Status escribirBases(storage::Table& icliqbas,
                                          std::span<const BaseLiquidacion> bases);
    // A refusal before page 2's posting (the message shown).
    virtual bool puedePostear();
    // The identification that fills the directory row and the staged rows.
    virtual std::string identificacion(const storage::Table& icmae,
                                       const storage::Record& establecimiento) const;
    virtual SitioNumeracion sitioNumeracion() const { return SitioNumeracion::Facturacion; }
    // The number of instalments the posting splits into.
    virtual int cuotasDelPosteo(const storage::Table& icmae,
                                const storage::Record& establecimiento) const;
    // Checked before the due-date dialog opens (the message shown).
    virtual bool vencimientosDefinidos() { return true; }
    // The amount a sheet row charges, or nullopt to skip it. `arrastre` is
    // what an earlier row left over; `retencion` the withholding the charge
    // carries in one instalment.
    virtual std::optional<expr::Decimal> montoACargar(const FilaHoja& f, expr::Decimal& arrastre,
                                                      expr::Decimal& retencion) const;
    // The writer of the charges and the kind they are marked with.
    virtual EscritorCargo escritor() const { return EscritorCargo::Facturacion; }
    virtual std::string marcaCorreccion() const { return {}; }
    // The message of a posting handed over.
    virtual std::string_view mensajeIntegrada() const;
    // The bases alone (with the directory row when `conTercero`), as one
    // transaction.
    bool guardarSoloBases(bool conTercero);
    bool guardarPagina2();
    std::string mesDeEmision() const;
    void fallo(const storage::Status& st);
    void cambio();
    storage::Status escribirConliq();
    void calcularTotales();
    TipoLiquidacion tipo() const;

    core::Session& m_session;
    core::Dialogs& m_dialogs;
    std::filesystem::path m_carpeta;
    std::string m_anio;
    expr::Decimal m_retenciones, m_retefavor;
    std::string m_matricula;
    std::vector<BaseLiquidacion> m_filas;
    core::lookups::Kelf4Totals m_totales;
    bool m_liquidado = false;
    BotonesFacturacion m_botones;
    int m_pagina = 1;
    std::vector<FilaHoja> m_hoja;
    bool m_evaluada = false;
    bool m_cerrada = false;

private:
    std::string siguienteRegistro() const;
    void quitarFila(int fila);
    bool actividadDelEstablecimiento(std::string_view codigo);
    bool actividadRepetida(int fila) const;
    storage::Status guardarBases();

    core::ProcessRunner& m_runner;
    std::unique_ptr<core::ScreenLock> m_lock;
    std::unique_ptr<core::lookups::Kelf4> m_caja;
    std::unique_ptr<EvaluadorHoja> m_evaluador;
    PedirVencimientos m_pedirVencimientos;
    bool m_forzarCarga = false;
    std::string m_cargaHecha;  // code, year and emission date of the rows shown

    expr::Date m_emision;
    expr::Decimal m_anticipos;
    core::lookups::Establecimiento m_est;
    int m_cuotas = 1;
    int m_incluir = -1;
    std::string m_oldActividad;
    std::array<std::string, 12> m_fechas;
};

}  // namespace billing
