/*
 * Holds the logic behind the parameter screens: rounding, day counts, late filing, discounts,
 * liquidation type and minimum wage. Opening usually loads members from the parameter row, the
 * setters write to that row at once, and accepting brings the session's settings into line where
 * the screen has any. The table is written before the member or session value changes, so a failed
 * write leaves those as they were. Storage failures are shown in a dialog and returned as false.
 */
#include "catalog/settings_screens.h"

#include "catalog/parameter_texts.h"
#include "catalog/settings_row.h"
#include "core/settings.h"

namespace catalog {

namespace {

using expr::Decimal;
using expr::Value;

// Dereferences the parse result unchecked, so it must be given only valid number literals, such as
// the limits in this code.
Decimal dec(std::string_view text) {
    return *Decimal::parse(text);
}

// Reads the row; a failure is shown and gives nullopt.
std::optional<SettingsRow> leerFila(core::Context& ctx) {
    auto row = SettingsRow::read(ctx.session.dataFolder());
    if (!row) {
        ctx.dialogs.stop(textos::errorTabla(kIcparame, row.status()));
        return std::nullopt;
    }
    return *row;
}

bool escribir(core::Context& ctx, const FieldValues& values) {
    storage::Status st = writeSettings(ctx.session.dataFolder(), values);
    if (!st) ctx.dialogs.stop(textos::errorTabla(kIcparame, st));
    return st.isOk();
}

// Refuses (with a message) a value outside 0 .. max.
bool enRango(core::Context& ctx, const Decimal& v, std::string_view max) {
    // Both ends are allowed: with "999.99" as the limit, 0 and 999.99 pass, while 1000 is refused
    // and the message shows 999,99.
    if (v < Decimal{} || dec(max) < v) {
        std::string shown(max);  // as the boxes show numbers: decimal comma
        for (char& c : shown)
            if (c == '.') c = ',';
        ctx.dialogs.stop(std::string(textos::kFueraDeRango) + shown);
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string_view> textoRedondeo(int valor) {
    for (const auto& o : kOpcionesRedondeo)
        if (o.valor == valor) return o.texto;
    return std::nullopt;
}

// The reverse of textoRedondeo. The text must match an option exactly, including case and blanks.
std::optional<int> valorRedondeo(std::string_view texto) {
    for (const auto& o : kOpcionesRedondeo)
        if (o.texto == texto) return o.valor;
    return std::nullopt;
}

// Rounding.

bool Redondeo::open() {
    auto row = leerFila(m_ctx);
    if (!row) return false;
    // An empty field reads 0, which is "Al peso".
    auto choice = [](int v) { return textoRedondeo(v) ? std::optional<int>(v) : std::nullopt; };
    m_general = choice(row->integer(campo::kRedgnral));
    m_liquidacion = choice(row->integer(campo::kRedlqdar));
    return true;
}

// Accepting with no selection stores 0 for the general rounding and -3 for the liquidation. The
// fallback goes to the table and the session, while the members stay empty.
bool Redondeo::aceptar() {
    const int general = m_general.value_or(0);
    const int liquidacion = m_liquidacion.value_or(-3);
    if (!escribir(m_ctx, {{campo::kRedgnral, general}, {campo::kRedlqdar, liquidacion}}))
        return false;
    m_ctx.session.set(core::settings::kRedondeo, general);
    m_ctx.session.set(core::settings::kLiqredondeo, liquidacion);
    return true;
}

// Day counts.

bool CalculoDias::open() {
    auto row = leerFila(m_ctx);
    if (!row) return false;
    m_fechaliq = row->integer(campo::kFechaliq);
    m_liqinteres = row->integer(campo::kLiqinteres);
    return true;
}

// Changes the row only; the session gets this value when the screen is accepted.
bool CalculoDias::setFechaliq(int v) {
    if (!escribir(m_ctx, {{campo::kFechaliq, v}})) return false;
    m_fechaliq = v;
    return true;
}

// Unlike setFechaliq, this updates the session at once, and aceptar relies on it when it takes the
// value from there.
bool CalculoDias::setLiqinteres(int v) {
    if (!escribir(m_ctx, {{campo::kLiqinteres, v}})) return false;
    m_liqinteres = v;
    m_ctx.session.set(core::settings::kLiqinteres, v);
    return true;
}

// The two settings travel in opposite directions: fechaliq goes from the row to the session,
// liqinteres from the session to the row.
bool CalculoDias::aceptar() {
    auto row = leerFila(m_ctx);
    if (!row) return false;
    m_ctx.session.set(core::settings::kFechaliq, row->integer(campo::kFechaliq));
    const int liq = m_ctx.session.integer(core::settings::kLiqinteres);
    if (!escribir(m_ctx, {{campo::kLiqinteres, liq}})) return false;
    // Read again so that the session holds what the table actually stored.
    auto again = leerFila(m_ctx);
    if (!again) return false;
    m_ctx.session.set(core::settings::kLiqinteres, again->integer(campo::kLiqinteres));
    return true;
}

// Late filing.

Extemporaneidad::Valores Extemporaneidad::open() const {
    // Starts from the session and not from the row, so it cannot fail on storage; aceptar keeps
    // the two in step.
    Valores v;
    v.fecha = m_ctx.session.date(core::settings::kFecExtemp);
    v.forma = m_ctx.session.integer(core::settings::kFormaExtemp);
    v.porcentaje = m_ctx.session.number(core::settings::kPorExtemp);
    return v;
}

bool Extemporaneidad::aceptar(const Valores& v) {
    // Only the percentage has a range check; the date and the form are stored as given.
    if (!enRango(m_ctx, v.porcentaje, "999.99")) return false;
    if (!escribir(m_ctx, {{campo::kFecExtemp, v.fecha},
                          {campo::kLiqExtemp, v.forma},
                          {campo::kPorExtemp, v.porcentaje}}))
        return false;
    m_ctx.session.set(core::settings::kFecExtemp, v.fecha);
    m_ctx.session.set(core::settings::kFormaExtemp, v.forma);
    m_ctx.session.set(core::settings::kPorExtemp, v.porcentaje);
    return true;
}

// Discount authorization.

bool Descuentos::open() {
    auto row = leerFila(m_ctx);
    if (!row) return false;
    // The m_prev copies keep the values found on opening. The setters write straight to the table,
    // so aceptar needs these to undo a rejected entry.
    m_autodesc = m_prevAutodesc = row->integer(campo::kAutodesc);
    m_porcenta = m_prevPorcenta = row->number(campo::kPorcenta);
    m_anodscto = m_prevAnodscto = row->integer(campo::kAnodscto);
    m_rechazado = false;
    if (m_autodesc != 2) m_ctx.session.set(core::settings::kAnoDescuento, m_anodscto);
    return true;
}

bool Descuentos::setAutoriza(int v) {
    // The value 2 also clears the percentage and the year. All three go in one write, so the row
    // never holds 2 beside an old percentage.
    if (v == 2) {
        if (!escribir(m_ctx, {{campo::kAutodesc, 2}, {campo::kPorcenta, 0}, {campo::kAnodscto, 0}}))
            return false;
        m_porcenta = Decimal{};
        m_anodscto = 0;
    } else if (!escribir(m_ctx, {{campo::kAutodesc, v}})) {
        return false;
    }
    m_autodesc = v;
    return true;
}

bool Descuentos::setPorcentaje(const Decimal& v) {
    if (!enRango(m_ctx, v, "999.99")) return false;
    if (!escribir(m_ctx, {{campo::kPorcenta, v}})) return false;
    m_porcenta = v;
    return true;
}

bool Descuentos::setAno(int v) {
    if (!enRango(m_ctx, Decimal::fromInt(v), "9999")) return false;
    if (!escribir(m_ctx, {{campo::kAnodscto, v}})) return false;
    m_anodscto = v;
    return true;
}

// Only the value 1 is checked. A rejected entry puts the opening values back and still returns
// true, with m_rechazado set, so callers must look at that flag as well. False means that
// restoring the row failed.
bool Descuentos::aceptar() {
    m_rechazado = false;
    if (m_autodesc != 1) return true;
    // A working year that does not parse leaves 0, and then no discount year can pass.
    int periodo = 0;
    const std::string year = m_ctx.session.workingYear();
    if (auto d = Decimal::parse(year)) periodo = static_cast<int>(d->toInt64());
    // With working year 2024, 10 percent and 2023 pass, and so does exactly 100 percent; 0 or
    // 100.01 percent, or the year 2025, is refused.
    const bool valido = m_porcenta > Decimal{} && !(Decimal::fromInt(100) < m_porcenta) &&
                        m_anodscto > 0 && m_anodscto <= periodo;
    if (valido) return true;
    m_rechazado = true;
    m_ctx.dialogs.stop(textos::kPorcentajeAnoInvalido);
    if (!escribir(m_ctx, {{campo::kAutodesc, m_prevAutodesc},
                          {campo::kPorcenta, m_prevPorcenta},
                          {campo::kAnodscto, m_prevAnodscto}}))
        return false;
    m_autodesc = m_prevAutodesc;
    m_porcenta = m_prevPorcenta;
    m_anodscto = m_prevAnodscto;
    return true;
}

// Liquidation type.

bool TipoLiquidacion::open() {
    auto row = leerFila(m_ctx);
    if (!row) return false;
    m_tipo = row->integer(campo::kTipoliqi);
    return true;
}

bool TipoLiquidacion::setTipo(int v) {
    if (!escribir(m_ctx, {{campo::kTipoliqi, v}})) return false;
    m_tipo = v;
    return true;
}

// The setter has already stored the type; accepting writes it again and only then passes it to the
// session.
bool TipoLiquidacion::aceptar() {
    if (!escribir(m_ctx, {{campo::kTipoliqi, m_tipo}})) return false;
    m_ctx.session.set(core::settings::kTipliquida, m_tipo);
    return true;
}

// Minimum daily wage.

bool Sdmlv::open() {
    auto row = leerFila(m_ctx);
    if (!row) return false;
    m_valor = row->number(campo::kSdmlv);
    return true;
}

// Goes to the row and the member only; this screen does not touch the session.
bool Sdmlv::setValor(const Decimal& v) {
    if (!enRango(m_ctx, v, "99999.99")) return false;
    if (!escribir(m_ctx, {{campo::kSdmlv, v}})) return false;
    m_valor = v;
    return true;
}

}  // namespace catalog
