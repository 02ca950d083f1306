#pragma once
// Concept rule evaluation of the assessment sheet.
//
// The sheet ICMLQPRV lists concept rows and formula rows in `renglon` order.
// A concept row is valued by its rule table "IC" + code; a formula row by the
// expression after the first "=" of its caption. Each concept's amount is
// kept in a concept variable named after its code, visible to the stored
// conditions, bases and formulas of the rows that follow, together with the
// establishment's "X" + field variables, LAMATRICULA and the session's
// settings. The result is the working copy TEMLQPRV, written only when the
// whole evaluation succeeded.
//
// Two modes:
//  - billing mode (individual billing, and through a policy corrections and
//    general billing): evaluarFacturacion(), evaluarConcepto();
//  - payment mode (the valuation of an open debt for payments, the debtors
//    bulletin and the bank collection): iniciarValoracion(), then
//    evaluarDeuda() once per debt row, then terminarValoracion().
//
// Errors: a stored expression that cannot be compiled or evaluated where a
// value is needed stops the evaluation with a stop message naming the table,
// the row and the text, and nothing is written. A formula row whose value is
// not a number counts 0. Every failure returned has already been shown.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "billing/penalties.h"
#include "core/ports/dialogs.h"
#include "core/session.h"
#include "expr/expr.h"
#include "storage/status.h"
#include "storage/table.h"

namespace billing {

// One row of the evaluated sheet.
struct FilaHoja {
    int renglon = 0;
    std::string actividad;  // caption as stored, trailing blanks removed
    std::string codcon;     // trimmed; empty on formula rows
    expr::Decimal contribuye;
    bool marcar = false;
    storage::Record registro;  // every field of the sheet row (contribuye and marcar as computed)
    // The concept's switches in ICCONCEP, upper case ("" when it has no entry).
    std::string cntblzar, generar;
    bool esFormula() const { return codcon.empty(); }
    // Charged when the debt is paid ("P" in both switches), not when billed.
    bool seCobraAlPagar() const { return cntblzar == "P" && generar == "P"; }
    // Not posted by billing: posted or generated at payment.
    bool noSeFactura() const { return cntblzar == "P" || generar == "P"; }
};

// The sheet's total: `contribuye` of the first row whose caption has its
// first "=" at the 6th or the 9th character; nullopt without such a row.
std::optional<expr::Decimal> totalDeLaHoja(std::span<const FilaHoja> filas);

// A row of a rule table.
struct FilaRegla {
    uint32_t fila = 0;  // record number in the rule table
    std::string vigenciad, vigenciah, descripcio, condicion, base, codigo;
    expr::Decimal porcentaje, valor;
    expr::Decimal porEmpl;  // ICEXTEM only
};

// What a penalty routine may read while it runs inside an evaluation.
class ContextoPenalidad {
public:
    virtual ~ContextoPenalidad() = default;
    virtual const core::Session& sesion() const = 0;
    // A name of the evaluation scope (concept, "X" and session variables).
    virtual const expr::Value* variable(std::string_view nombre) const = 0;
    virtual storage::Result<expr::Decimal> sdmlv() = 0;
    // por_empl of the ICEXTEM row whose validity years hold `anio` (0 without one).
    virtual storage::Result<expr::Decimal> porcentajeEmplazamiento(std::string_view anio) = 0;
    // Sum of `monto` of the establishment's RORAZ, AVYTA and AVITA rows of the year.
    virtual storage::Result<expr::Decimal> sumaAnterior(int anio) = 0;
    // The year being evaluated (the year to liquidate in billing mode).
    virtual const std::string& anioEvaluado() const = 0;
    virtual void avisar(std::string_view texto) = 0;
    virtual void fijarLeyenda(std::string texto) = 0;
};

// The differences between the billing screen's evaluation (this class as
// is) and the variants of corrections and general billing.
class PoliticaEvaluacion {
public:
    virtual ~PoliticaEvaluacion() = default;

    // A percentage rule whose base is neither empty nor a numeric expression.
    enum class OtraBase {
        FormulaSinIgual,  // a leading "=" dropped, the rest evaluated and rounded
        SoloCorreccion,   // CORRE and INEXA: the base evaluated and rounded; others 0
        Cero,
    };
    virtual OtraBase porcentajeConOtraBase() const { return OtraBase::FormulaSinIgual; }
    // JUEGO with a description: the description's value replaces the result.
    virtual bool reglaJuego() const { return true; }
    // No percentage, no value, a base "=" + expression: its value, rounded.
    virtual bool baseConIgual() const { return true; }
    // Payment mode: a rule with no percentage, no value and a base "=" +
    // expression gives that value, rounded; false gives 0 (the text after the
    // "=" must still be a valid expression).
    virtual bool baseConIgualAlPagar() const { return true; }
    // Concepts charged only at payment or by corrections: 0 in this variant.
    virtual bool anulaConcepto(std::string_view codigo) const;
    // An exempt establishment (XEXENTO) gets amounts only on SUELO.
    virtual bool aplicaExencion() const { return true; }
    // VALOREXTEM <- valor of the rule table's first row.
    virtual bool fijaValorExtem() const { return true; }
    // AVYTA <- .T. and RECOF <- 0 before the first row.
    virtual bool variablesIniciales() const { return true; }
    // The penalty routine `nombre` ("EXTEMPO", "SANMI", "CORRECCION", "INEXA").
    virtual expr::Expected<expr::Value> penalidad(std::string_view nombre,
                                                  const ArgumentosPenalidad& a,
                                                  ContextoPenalidad& ctx) const;
};

// Corrections: CORRE and INEXA keep their amounts and are computed from the
// year's billed tax; the late-filing penalty is 0; no "=" bases, no JUEGO rule.
class PoliticaCorrecciones : public PoliticaEvaluacion {
public:
    OtraBase porcentajeConOtraBase() const override { return OtraBase::SoloCorreccion; }
    bool reglaJuego() const override { return false; }
    bool baseConIgual() const override { return false; }
    bool anulaConcepto(std::string_view codigo) const override;
    bool fijaValorExtem() const override { return false; }
    expr::Expected<expr::Value> penalidad(std::string_view nombre, const ArgumentosPenalidad& a,
                                          ContextoPenalidad& ctx) const override;
};

// General billing: no exemption and no special concept; its own late-filing
// rule; other penalty routines give 0.
class PoliticaFacturacionGeneral : public PoliticaEvaluacion {
public:
    OtraBase porcentajeConOtraBase() const override { return OtraBase::Cero; }
    bool reglaJuego() const override { return false; }
    bool baseConIgual() const override { return false; }
    bool anulaConcepto(std::string_view) const override { return false; }
    bool aplicaExencion() const override { return false; }
    bool fijaValorExtem() const override { return false; }
    bool variablesIniciales() const override { return false; }
    expr::Expected<expr::Value> penalidad(std::string_view nombre, const ArgumentosPenalidad& a,
                                          ContextoPenalidad& ctx) const override;
};

class EvaluadorHoja : private ContextoPenalidad {
public:
    // Reads ICMLQPRV, ICCONCEP and the rule tables of `dataFolder` on first use
    // and keeps them (recargar() drops them); writes TEMLQPRV there.
    EvaluadorHoja(std::filesystem::path dataFolder, core::Session& session, core::Dialogs& dialogs,
                  std::shared_ptr<const PoliticaEvaluacion> politica = nullptr);
    ~EvaluadorHoja() override;
    EvaluadorHoja(const EvaluadorHoja&) = delete;
    EvaluadorHoja& operator=(const EvaluadorHoja&) = delete;

    // The establishment variables: "X" + every field of its ICMAE row, and
    // LAMATRICULA.
    storage::Status cargarEstablecimiento(std::string_view matricula);
    // The same from values the caller has (general billing's candidate columns).
    void fijarEstablecimiento(std::string_view matricula,
                              std::span<const std::pair<std::string, expr::Value>> variablesX);

    // Billing mode: the whole sheet for the year to liquidate, with g_rurero
    // <- base. Concept variables of the sheet start at 0.
    storage::Result<std::vector<FilaHoja>> evaluarFacturacion(std::string_view anio,
                                                              const expr::Decimal& base);
    // Billing mode, one concept: its amount (0 with an empty rule table, which
    // leaves the concept variable as it was).
    storage::Result<expr::Decimal> evaluarConcepto(std::string_view codigo, std::string_view anio,
                                                   const expr::Decimal& base);
    // Billing mode, one sheet row ("evaluate a concept"): the amount, written
    // to `contribuye` of the TEMLQPRV row `renglon` (when a rule applied) and
    // to the concept variable. No other row of TEMLQPRV changes.
    storage::Result<expr::Decimal> evaluarConceptoDeFila(int renglon, std::string_view codigo,
                                                         std::string_view anio,
                                                         const expr::Decimal& base);
    // Sets every concept variable of the sheet to 0 (general billing does it
    // per candidate; the sheet evaluations do it themselves).
    storage::Status reiniciarConceptos();

    // Payment mode.
    struct Deuda {
        std::string anio;           // tax year of the debt row
        expr::Date emision;         // emission date of the debt row
        expr::Date vence;           // due date of the debt row
        expr::Date emisionDelAnio;  // emission date of that year's debt (for g_fec_fc)
    };
    // Starts a valuation of `matricula` paid at `fechaPago`: the establishment
    // variables, the concept variables of the sheet at 0, the once-only flag
    // set and g_periodo_fc <- working year + 1. `auxConcep` is the once-only
    // concept list (AUXICONCEPTO), empty when there is none.
    storage::Status iniciarValoracion(std::string_view matricula, int cuotas,
                                      const expr::Date& fechaPago, std::string_view auxConcep = {});
    // The sheet for one debt row, its concept variables starting at 0;
    // TEMLQPRV holds it afterwards.
    storage::Result<std::vector<FilaHoja>> evaluarDeuda(const Deuda& deuda);
    // Payment mode, one concept with the amount the caller gives (the billed
    // amount, or what a payment screen proposes), inside a valuation: its
    // value, written to `contribuye` of the TEMLQPRV row `renglon` and to the
    // concept variable. `escrito` is false when no rule applied or a once-only
    // concept was already charged in this valuation (contribuye untouched).
    struct ValorPago {
        expr::Decimal valor;
        bool escrito = false;
    };
    storage::Result<ValorPago> valorConceptoPago(const Deuda& deuda, int renglon,
                                                 std::string_view codigo,
                                                 const expr::Decimal& monto);
    // The caller added the receipt fee (RECIB): later rows charge it 0.
    void marcarReciboCobrado() { m_yaRecibo = true; }
    // Gives g_periodo and g_fec_fc back the values they had at the start.
    void terminarValoracion();

    // A concept variable as a number (0 when it is not a number or unset).
    expr::Decimal variableConcepto(std::string_view codigo) const;
    const expr::Value* valor(std::string_view nombre) const;
    // The caption the late-filing penalty left ("30 días liquidados").
    const std::string& leyenda() const { return m_leyenda; }
    // The rule rows of a concept as read (empty when the table has none).
    storage::Result<std::vector<FilaRegla>> reglas(std::string_view codigo);
    // Whether evaluations write TEMLQPRV (on by default).
    void setEscribirTemporal(bool escribir) { m_escribirTemporal = escribir; }
    void recargar();

private:
    struct Concepto {
        std::string cntblzar, generar;
        bool sePagaAlCobrar() const { return cntblzar == "P" && generar == "P"; }
    };
    struct TablaReglas {
        std::string nombre;
        std::vector<FilaRegla> filas;
    };
    struct MovimientoBase {
        std::string codcon, tipo;
        int anio = 0;
        expr::Decimal monto;
        expr::Date emision, vence;
    };
    enum class Modo { Facturacion, Pago };

    // ContextoPenalidad
    const core::Session& sesion() const override { return m_session; }
    const expr::Value* variable(std::string_view nombre) const override { return valor(nombre); }
    storage::Result<expr::Decimal> sdmlv() override;
    storage::Result<expr::Decimal> porcentajeEmplazamiento(std::string_view anio) override;
    storage::Result<expr::Decimal> sumaAnterior(int anio) override;
    const std::string& anioEvaluado() const override { return m_anio; }
    void avisar(std::string_view texto) override;
    void fijarLeyenda(std::string texto) override { m_leyenda = std::move(texto); }

    storage::Status cargar();
    storage::Result<const TablaReglas*> tablaReglas(const std::string& codigo);
    const expr::Expected<expr::Program>& compilar(const std::string& texto);
    std::optional<expr::Type> clasificar(const std::string& texto);
    expr::Expected<expr::Value> evaluar(const std::string& texto);
    storage::Status falloExpresion(const std::string& tabla, uint32_t fila,
                                   const std::string& texto, const expr::Error& e);
    storage::Status fallo(std::string texto);
    // `mostrado`: the stored text the message quotes, when `texto` is a part of it.
    storage::Result<expr::Decimal> numeroDe(const std::string& tabla, uint32_t fila,
                                            const std::string& texto, bool redondear,
                                            const std::string* mostrado = nullptr);
    // A base read for its value: the number, or nullopt for a valid expression
    // of another type (the rule then gives 0). A text that does not compile or
    // cannot be evaluated stops, quoting `mostrado`.
    storage::Result<std::optional<expr::Decimal>> valorDeBase(const std::string& tabla,
                                                              uint32_t fila,
                                                              const std::string& texto,
                                                              const std::string& mostrado);
    // A base whose value the rule does not use must still be a valid
    // expression (after a leading "="), so that a typo never bills 0 silently.
    storage::Status revisarBase(const std::string& tabla, uint32_t fila, const std::string& base);
    storage::Result<bool> condicion(const std::string& tabla, const FilaRegla& r);
    bool valida(const FilaRegla& r, const std::string& anio) const;
    void fijarConcepto(const std::string& codigo, expr::Value v);
    bool exento() const;
    int liqRedondeo() const;
    expr::Expected<expr::Value> llamarPenalidad(std::string_view nombre,
                                                std::span<const expr::Value> args);

    struct ResultadoConcepto {
        expr::Decimal valor;
        bool escribir = false;  // contribuye takes `valor`
    };
    storage::Result<ResultadoConcepto> conceptoFacturacion(const std::string& codigo,
                                                           const expr::Decimal& base);
    storage::Result<ResultadoConcepto> conceptoPago(const std::string& codigo,
                                                    const expr::Decimal& base);
    storage::Result<ResultadoConcepto> conceptoPagoDeDeuda(const std::string& codigo,
                                                           const expr::Decimal& monto,
                                                           const Deuda& deuda);
    void fijarAnioDeuda(const Deuda& deuda);
    storage::Status escribirFilaTemporal(int renglon, const expr::Decimal& valor);
    expr::Decimal valorFormula(const FilaHoja& fila);
    storage::Status escribirTemporal(const std::vector<FilaHoja>& filas);
    const MovimientoBase* primerMovimiento(const std::string& codigo, int anio,
                                           const Deuda* deuda) const;
    void restaurarValoracion();

    std::filesystem::path m_folder;
    core::Session& m_session;
    core::Dialogs& m_dialogs;
    std::shared_ptr<const PoliticaEvaluacion> m_politica;

    // Scope: locals, concept variables, establishment variables, session.
    expr::MapScope m_locales;
    expr::MapScope m_conceptos;
    expr::MapScope m_establecimiento;
    expr::LayeredScope m_scope;
    expr::FunctionTable m_funciones;
    expr::EvalOptions m_opciones;
    std::unordered_map<std::string, expr::Expected<expr::Program>> m_compilados;

    bool m_cargado = false;
    storage::Layout m_layoutHoja;
    int m_iContribuye = -1, m_iMarcar = -1;
    std::vector<FilaHoja> m_hoja;
    std::map<std::string, Concepto> m_catalogo;
    std::map<std::string, TablaReglas> m_reglas;
    std::optional<expr::Decimal> m_sdmlv;

    Modo m_modo = Modo::Facturacion;
    std::string m_anio;
    std::string m_matricula;
    std::string m_leyenda;
    bool m_escribirTemporal = true;

    // Payment valuation.
    bool m_valorando = false;
    int m_cuotas = 1;
    expr::Date m_fechaPago;
    std::string m_auxConcep;
    bool m_yaConcepto = true;
    bool m_yaRecibo = false;
    std::optional<expr::Value> m_periodoInicial, m_fecFcInicial;
    std::vector<MovimientoBase> m_movimientos;
    const Deuda* m_deudaActual = nullptr;
    std::set<std::string> m_avisosMostrados;
};

}  // namespace billing
