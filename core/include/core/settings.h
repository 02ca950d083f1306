#pragma once
// The process-wide settings by name: every g_ value and the other shared
// variables the start-up declares, each with its stored name (the one stored
// expressions read) and a typed accessor over the Session. Code reads and
// writes these settings through this header only, so that a search for a
// setting's name finds its one definition here.
#include <string>
#include <string_view>

#include "core/session.h"
#include "expr/decimal.h"
#include "expr/value.h"

namespace core::settings {

// Folders.
inline constexpr std::string_view kDorumcamino = "dorumcamino";      // program root, ends in '/'
inline constexpr std::string_view kCamino = "g_camino";              // data folder, full path
inline constexpr std::string_view kCaminoNombre = "g__camino";       // data-folder name alone
inline constexpr std::string_view kVersiondorum = "g_versiondorum";  // "WIN" or "DOS"

// Working date and the dates taken from it.
inline constexpr std::string_view kFecha = "g_fecha";      // date-time at midnight
inline constexpr std::string_view kPeriodo = "g_periodo";  // working year, four-digit text
inline constexpr std::string_view kFecFc = "g_fec_fc";     // charge date
inline constexpr std::string_view kFecCa = "g_fec_ca";     // payment date
inline constexpr std::string_view kFecFac = "g_fec_fac";   // billing date of the debt in hand
inline constexpr std::string_view kFechalimite = "g_fechalimite";
inline constexpr std::string_view kPeriodoFc = "g_periodo_fc";  // year after the billed one

// The row of ICPARAME.
inline constexpr std::string_view kRedondeo = "g_redondeo";          // redgnral
inline constexpr std::string_view kLiqredondeo = "g_liqredondeo";    // redlqdar
inline constexpr std::string_view kFechaliq = "g_fechaliq";          // fechaliq
inline constexpr std::string_view kPrescripcion = "g_prescripcion";  // codprscrp
inline constexpr std::string_view kAnulacion = "g_anulacion";        // codanulac
inline constexpr std::string_view kFecExtemp = "g_fec_extemp";       // fec_extemp
inline constexpr std::string_view kPorExtemp = "g_por_extemp";       // por_extemp
inline constexpr std::string_view kFormaExtemp = "g_forma_extemp";   // liq_extemp
inline constexpr std::string_view kLiqinteres = "g_liqinteres";      // liqinteres
inline constexpr std::string_view kTipliquida = "g_tipliquida";      // 1 annual, 2 bimonthly

// Billing and payment state shared with the stored expressions.
inline constexpr std::string_view kIntegrar = "g_integrar";
inline constexpr std::string_view kModo = "g_modo";
inline constexpr std::string_view kIngrbrutos = "g_ingrbrutos";
inline constexpr std::string_view kPorcenta = "g_porcenta";
inline constexpr std::string_view kAnoDescuento = "G_AÑODESCUENTO";
inline constexpr std::string_view kAutodesc = "g_autodesc";
inline constexpr std::string_view kBase = "g_base";
inline constexpr std::string_view kRurero = "g_rurero";
inline constexpr std::string_view kRetenido = "g_retenido";
inline constexpr std::string_view kRetefavor = "g_retefavor";
inline constexpr std::string_view kAnticipo = "g_anticipo";

// Texts of the run.
inline constexpr std::string_view kTitulo = "g_titulo";
inline constexpr std::string_view kOrigen = "g_origen";  // the single character of code 7
// The municipality's name, an installation setting (core/install_settings.h).
inline constexpr std::string_view kCiudad = "g_ciudad";

// Other shared variables.
inline constexpr std::string_view kCorrerproceso = "correrproceso";
inline constexpr std::string_view kLacorreccion = "lacorreccion";
inline constexpr std::string_view kConcepto = "concepto";
inline constexpr std::string_view kConcepto2 = "concepto2";
inline constexpr std::string_view kEsprescripcion = "esprescripcion";
inline constexpr std::string_view kModulo = "modulo";  // module code being dispatched

// The lookup protocol: what a lookup was opened for and where its choice goes.
inline constexpr std::string_view kF4de = "F4DE";
inline constexpr std::string_view kLamatricula = "LAMATRICULA";
inline constexpr std::string_view kOpciones = "opciones";
inline constexpr std::string_view kFoco = "FOCO";
inline constexpr std::string_view kFoco1 = "FOCO1";
inline constexpr std::string_view kFoco2 = "FOCO2";
inline constexpr std::string_view kGridcolumna = "gridcolumna";
inline constexpr std::string_view kF4 = "F4";
inline constexpr std::string_view kF4codigo = "F4CODIGO";
inline constexpr std::string_view kF4corre = "F4CORRE";
inline constexpr std::string_view kF4concepto = "F4CONCEPTO";
inline constexpr std::string_view kNomformulario = "NOMFORMULARIO";
inline constexpr std::string_view kLaposicion = "LAPOSICION";
inline constexpr std::string_view kLoquelleva = "LOQUELLEVA";
inline constexpr std::string_view kCualcaja = "CUALCAJA";
inline constexpr std::string_view kElcodigo = "ELCODIGO";
inline constexpr std::string_view kTtalrecibido = "ttalrecibido";

// Typed reads: a missing name, or a value of another type, reads as the
// default of the type.
inline std::string dorumcamino(const Session& s) {
    return s.text(kDorumcamino);
}
inline std::string camino(const Session& s) {
    return s.text(kCamino);
}
inline std::string caminoNombre(const Session& s) {
    return s.text(kCaminoNombre);
}
inline std::string versiondorum(const Session& s) {
    return s.text(kVersiondorum);
}
inline std::string periodo(const Session& s) {
    return s.text(kPeriodo);
}
inline expr::Date fecha(const Session& s) {
    return s.date(kFecha);
}
inline expr::Date fecFc(const Session& s) {
    return s.date(kFecFc);
}
inline expr::Date fecCa(const Session& s) {
    return s.date(kFecCa);
}
inline expr::Date fecFac(const Session& s) {
    return s.date(kFecFac);
}
inline int periodoFc(const Session& s) {
    return s.integer(kPeriodoFc);
}
inline int redondeo(const Session& s) {
    return s.integer(kRedondeo);
}
inline int liqredondeo(const Session& s) {
    return s.integer(kLiqredondeo);
}
inline int fechaliq(const Session& s) {
    return s.integer(kFechaliq);
}
inline std::string prescripcion(const Session& s) {
    return s.text(kPrescripcion);
}
inline std::string anulacion(const Session& s) {
    return s.text(kAnulacion);
}
inline expr::Date fecExtemp(const Session& s) {
    return s.date(kFecExtemp);
}
inline expr::Decimal porExtemp(const Session& s) {
    return s.number(kPorExtemp);
}
inline int formaExtemp(const Session& s) {
    return s.integer(kFormaExtemp);
}
inline int liqinteres(const Session& s) {
    return s.integer(kLiqinteres);
}
// Annual (1) unless set otherwise.
inline int tipliquida(const Session& s) {
    return s.integer(kTipliquida, 1);
}
inline expr::Decimal ingrbrutos(const Session& s) {
    return s.number(kIngrbrutos);
}
inline expr::Decimal base(const Session& s) {
    return s.number(kBase);
}
inline std::string origen(const Session& s) {
    return s.text(kOrigen);
}
inline std::string titulo(const Session& s) {
    return s.text(kTitulo);
}
inline std::string ciudad(const Session& s) {
    return s.text(kCiudad);
}

// Writes of the values that code outside the start-up sets.
inline void setBase(Session& s, const expr::Decimal& v) {
    s.set(kBase, v);
}
inline void setRurero(Session& s, const expr::Decimal& v) {
    s.set(kRurero, v);
}
inline void setPeriodo(Session& s, std::string year) {
    s.set(kPeriodo, std::move(year));
}
inline void setPeriodoFc(Session& s, int year) {
    s.set(kPeriodoFc, year);
}
inline void setFecFc(Session& s, const expr::Date& d) {
    s.set(kFecFc, d);
}
inline void setFecFac(Session& s, const expr::Date& d) {
    s.set(kFecFac, d);
}
inline void setRedondeo(Session& s, int digits) {
    s.set(kRedondeo, digits);
}
inline void setLiqredondeo(Session& s, int digits) {
    s.set(kLiqredondeo, digits);
}
inline void setTipliquida(Session& s, int tipo) {
    s.set(kTipliquida, tipo);
}

}  // namespace core::settings
