#pragma once
// The six settings sub-screens of the general parameters: rounding, day
// counts, late filing, discount authorization, liquidation type and minimum
// daily wage. Each edits fields of the settings row ICPARAME and, where the
// settings table names one, the matching process-wide setting of the session.
//
// Two kinds: the rounding and late-filing screens store on "Aceptar"; the
// others are bound to the row, so each setter stores its value at once and
// "Aceptar" only completes the work. A setter or "Aceptar" that cannot write
// the row shows a stop message and returns false; the caller keeps the screen
// open.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "expr/value.h"

namespace catalog {

// The rounding choices and their stored digits.
struct OpcionRedondeo {
    std::string_view texto;
    int valor;
};
inline constexpr std::array<OpcionRedondeo, 4> kOpcionesRedondeo{
    {{"A miles", -3}, {"A cien", -2}, {"A diez", -1}, {"Al peso", 0}}};
// The choice shown for stored digits: "Al peso" for 0; none for a value that
// is no choice.
std::optional<std::string_view> textoRedondeo(int valor);
std::optional<int> valorRedondeo(std::string_view texto);

// "Parametrizar Redondeos" (frmredondeo).
class Redondeo {
public:
    explicit Redondeo(core::Context& ctx) : m_ctx(ctx) {}
    bool open();  // reads redgnral and redlqdar
    // The choices shown; nullopt: an empty choice.
    std::optional<int> general() const { return m_general; }
    std::optional<int> liquidacion() const { return m_liquidacion; }
    void setGeneral(std::optional<int> v) { m_general = v; }
    void setLiquidacion(std::optional<int> v) { m_liquidacion = v; }
    // Stores both (an empty general choice as 0, an empty liquidation choice
    // as -3) in the row and in g_redondeo and g_liqredondeo.
    bool aceptar();

private:
    core::Context& m_ctx;
    std::optional<int> m_general;
    std::optional<int> m_liquidacion;
};

// "Cálculos de días " (frmcinmo): fechaliq 1 issue date, 2 due date;
// liqinteres 1 days, 2 months. 0 means no option chosen.
class CalculoDias {
public:
    explicit CalculoDias(core::Context& ctx) : m_ctx(ctx) {}
    bool open();
    int fechaliq() const { return m_fechaliq; }
    int liqinteres() const { return m_liqinteres; }
    bool setFechaliq(int v);    // stored at once
    bool setLiqinteres(int v);  // stored at once; g_liqinteres set at once
    // g_fechaliq from the row; g_liqinteres written into the row and read back.
    bool aceptar();

private:
    core::Context& m_ctx;
    int m_fechaliq = 0;
    int m_liqinteres = 0;
};

// "Sanción por Extemporaneidad" (frmsanex): shows the session's settings,
// not the row, and stores all three on "Aceptar".
class Extemporaneidad {
public:
    struct Valores {
        expr::Date fecha;          // "Fecha para cobro:"
        int forma = 0;             // "Cobro de interés por:" 1 days, 2 months
        expr::Decimal porcentaje;  // "Porcentaje:"
    };
    explicit Extemporaneidad(core::Context& ctx) : m_ctx(ctx) {}
    Valores open() const;  // g_fec_extemp, g_forma_extemp, g_por_extemp
    // Nothing is refused but a percentage the field cannot hold (below 0 or
    // above 999.99).
    bool aceptar(const Valores& v);

private:
    core::Context& m_ctx;
};

// "Autorizar Descuentos" (frmaudes): autodesc 1 "Si", 2 "No"; porcenta and
// anodscto editable only while discounts are authorized.
class Descuentos {
public:
    explicit Descuentos(core::Context& ctx) : m_ctx(ctx) {}
    // Reads the three fields and keeps them as the previous values; unless
    // autodesc is 2 sets G_AÑODESCUENTO to the stored year.
    bool open();
    int autoriza() const { return m_autodesc; }
    expr::Decimal porcentaje() const { return m_porcenta; }
    int ano() const { return m_anodscto; }
    bool cajasHabilitadas() const { return m_autodesc != 2; }
    // "Si" (1) or "No" (2), stored at once; "No" also stores 0 and 0.
    bool setAutoriza(int v);
    // Stored at once; a value the field cannot hold (below 0, above 999.99
    // or a year above 9999) is refused with a message.
    bool setPorcentaje(const expr::Decimal& v);
    bool setAno(int v);
    // "Aceptar" and Escape: with "Si", a percentage above 100 or not above
    // 0, or a year after the working year or not above 0, is refused with
    // "El Porcentaje y/o el Año NO es Válido" and the previous three values
    // go back into the row. The screen closes in every case; false only
    // when the row could not be written.
    bool aceptar();
    bool rechazado() const { return m_rechazado; }

private:
    bool store();
    core::Context& m_ctx;
    int m_autodesc = 0;
    expr::Decimal m_porcenta;
    int m_anodscto = 0;
    int m_prevAutodesc = 0;
    expr::Decimal m_prevPorcenta;
    int m_prevAnodscto = 0;
    bool m_rechazado = false;
};

// "Tipo de liquidación" (frmtipoliqui): tipoliqi 1 "Anual", 2 "Bimestral".
class TipoLiquidacion {
public:
    explicit TipoLiquidacion(core::Context& ctx) : m_ctx(ctx) {}
    bool open();
    int tipo() const { return m_tipo; }
    bool setTipo(int v);  // stored at once; g_tipliquida unchanged
    bool aceptar();       // stores the choice and sets g_tipliquida to it

private:
    core::Context& m_ctx;
    int m_tipo = 0;
};

// "Salario Diario Minimo Legal Vigente (S.D.M.L.V)" (frmsdmlv): sdmlv, read
// from the row at each use, so no setting.
class Sdmlv {
public:
    explicit Sdmlv(core::Context& ctx) : m_ctx(ctx) {}
    bool open();
    expr::Decimal valor() const { return m_valor; }
    // Stored at once; a value below 0 or wider than the field (99999.99)
    // is refused with a message.
    bool setValor(const expr::Decimal& v);

private:
    core::Context& m_ctx;
    expr::Decimal m_valor;
};

}  // namespace catalog
