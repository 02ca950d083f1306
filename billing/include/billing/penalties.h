#pragma once
// Penalty routines that stored rule bases call by name: the late-filing
// penalty `extempo`, the minimum penalty `sanmi`, and the correction and
// inaccuracy penalties `correccion` and `inexa`. Each screen offers its own
// variant; the computations here are pure (everything they read is passed
// in), and the warnings they raise are returned as texts for the caller to
// show with the exclamation icon.
//
// Arguments, in order: monto N, dia C, mes C, fecha D, porcenta N,
// formacal C ("Diario": by days, anything else by months), funcion C (unused),
// CONDI N (floor), and for the late-filing penalty an optional ultimo_digito C.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "expr/decimal.h"
#include "expr/expr.h"
#include "expr/value.h"

namespace billing {

inline constexpr std::string_view kAvisoPorcentajeEmplazamiento =
    "Hace Falta Asignar el Porcentaje de la Extemporaneidad con Emplazamiento\n"
    "                     En Dodizo--->Conceptos--->EXTEM\n"
    "              Para un Correcto Cálculo de la Extemporaneidad";
inline constexpr std::string_view kAvisoSalarioExtemporaneidad =
    "Hace Falta Parametrizar el Valor del Salario Diario Mínimo Legal Vigente\n"
    "                  En Dodizo--->Parametrizar--->SDMLV\n"
    "            Para un Correcto Cálculo de la Extemporaneidad";
inline constexpr std::string_view kAvisoSalarioSancionMinima =
    "Hace Falta Parametrizar el Valor del Salario Diario Mínimo Legal Vigente\n"
    "                  En Dodizo--->Parametrizar--->SDMLV\n"
    "            Para un Correcto Cálculo de la Sanción Mínima";

struct ArgumentosPenalidad {
    expr::Decimal monto;
    std::string dia;
    std::string mes;
    expr::Date fecha;
    expr::Decimal porcenta;
    std::string formacal;
    std::string funcion;
    expr::Decimal condi;
    std::optional<std::string> ultimoDigito;
};
// Reads the arguments of a call; numbers are accepted for dia and mes, a
// date-time for fecha; missing trailing arguments are blank.
expr::Expected<ArgumentosPenalidad> leerArgumentos(std::span<const expr::Value> args);

struct ResultadoPenalidad {
    expr::Decimal valor;
    std::string leyenda;              // "30 días liquidados", "4 meses liquidados"
    std::vector<std::string> avisos;  // warnings to show, in order
};

// What the billing screen's late-filing penalty reads besides its arguments.
struct DatosExtempo {
    expr::Date fechaTrabajo;  // g_fecha (date part): the reference date
    expr::Date fechaCargo;    // g_fec_fc: the emission date
    int periodoFc = 0;        // g_periodo_fc: year to liquidate + 1
    int anioLiquidar = 0;     // AñoLiquidar
    bool emplazado = false;   // the establishment's emplazam
    std::string numIdeEs;     // the establishment's num_ide_es
    expr::Decimal porEmpl;    // ICEXTEM.por_empl of the row covering the year (0 when none)
    expr::Decimal sdmlv;      // ICPARAME.sdmlv
    int redondeo = 0;         // g_redondeo
};

// Months counted by the late-filing rule: M the due month, F the reference
// date, P g_periodo_fc, E g_fec_fc.
int mesesExtemporaneos(int M, const expr::Date& F, int P, const expr::Date& E);

// Billing screen: the whole late-filing rule with its bound, rounding to
// g_redondeo and floor. An invalid due date (dia/mes) is an error.
expr::Expected<ResultadoPenalidad> extempoFacturacion(const ArgumentosPenalidad& a,
                                                      const DatosExtempo& d);

// General billing's own late-filing rule: by days from `fecha`, or by months;
// rounded to g_liqredondeo; no bound, floor, digit filter or caption.
expr::Expected<ResultadoPenalidad> extempoFacturacionGeneral(const ArgumentosPenalidad& a,
                                                             int periodoFc,
                                                             const expr::Date& fechaCargo,
                                                             int liqRedondeo);

// Billing screen: 0 with a declared gross income; 3 x sdmlv (at least CONDI)
// without one. Not rounded.
ResultadoPenalidad sanmiFacturacion(const ArgumentosPenalidad& a, const expr::Decimal& ingrBrutos,
                                    const expr::Decimal& sdmlv);

// Payments screen: 3 x sdmlv without gross income; otherwise the percentage of
// the gross income times the months (or days / 30 by "Diario") counted from
// `fecha`, at least 5 x sdmlv. `anioReferencia` gives the year of the due
// date of the daily form. Not rounded.
expr::Expected<ResultadoPenalidad> sanmiPago(const ArgumentosPenalidad& a,
                                             const expr::Decimal& ingrBrutos,
                                             const expr::Decimal& sdmlv,
                                             const expr::Date& fechaCargo, int periodoFc,
                                             int anioReferencia);

// Corrections and payments: |monto - previo| x porcenta / 100, not rounded,
// where `previo` is the sum of the year's RORAZ, AVYTA and AVITA movements.
expr::Decimal correccionPenalidad(const ArgumentosPenalidad& a, const expr::Decimal& previo);

}  // namespace billing
