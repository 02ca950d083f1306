/*
 * Works out penalty amounts from a list of expression arguments and figures supplied by the
 * caller. leerArgumentos turns the loose values into ArgumentosPenalidad, and a calculator then
 * applies its own formula; the late-filing ones go by days when formacal says so and otherwise by
 * months through mesesExtemporaneos. The formulas differ in the year of the due date, the base
 * amount and the limits, so a change to one does not carry over to the others. Bad arguments come
 * back as errors, while a zero sdmlv only adds a warning to the result.
 */
#include "billing/penalties.h"

#include <string>

#include "core/text.h"
#include "tablas.h"

namespace billing {

using expr::Decimal;

namespace {

expr::Error error(std::string m) {
    return expr::Error{0, std::move(m)};
}

// Numbers are accepted too, so a day or month may arrive as 5 or as text. Other types become an
// empty string, which entero later rejects.
std::string comoTexto(const expr::Value& v) {
    if (v.isText()) return core::text::trimmed(v.text());
    if (v.isNumber()) return v.number().toString();
    return {};
}

// Blank, unparsable or fractional text gives nothing, so callers must test the result before
// building a date or counting months.
std::optional<int> entero(std::string_view s) {
    const std::string t = core::text::trimmed(s);
    if (t.empty()) return std::nullopt;
    auto d = Decimal::parse(t);
    if (!d || !d->isInteger()) return std::nullopt;
    return static_cast<int>(d->toInt64());
}

const Decimal kCien = Decimal::fromInt(100);
const Decimal kTreinta = Decimal::fromInt(30);

expr::Error desbordamiento() {
    return error("El valor de la sanción no cabe en un número: revise el monto y el porcentaje");
}

}  // namespace

// Arguments go by position and trailing ones may be left out, in which case the field keeps its
// default. A value that is present but not a number is an error for the amount, the percentage and
// the minimum, instead of being read as zero.
expr::Expected<ArgumentosPenalidad> leerArgumentos(std::span<const expr::Value> args) {
    ArgumentosPenalidad a;
    auto num = [&](size_t i, Decimal& out, const char* nombre) -> bool {
        if (i >= args.size()) return true;
        if (args[i].isNumber()) {
            out = args[i].number();
            return true;
        }
        (void)nombre;
        return false;
    };
    if (!num(0, a.monto, "monto")) return error("El monto de la sanción debe ser numérico");
    if (args.size() > 1) a.dia = comoTexto(args[1]);
    if (args.size() > 2) a.mes = comoTexto(args[2]);
    // A date-time loses its time part, and blank text counts as no date and leaves fecha as it
    // was. The calculators that need the date check for that themselves.
    if (args.size() > 3) {
        if (args[3].isDate())
            a.fecha = args[3].date();
        else if (args[3].isDateTime())
            a.fecha = args[3].dateTime().date();
        else if (!(args[3].isText() && core::text::trimmed(args[3].text()).empty()))
            return error("La fecha de la sanción debe ser una fecha");
    }
    if (!num(4, a.porcenta, "porcenta"))
        return error("El porcentaje de la sanción debe ser numérico");
    if (args.size() > 5) a.formacal = comoTexto(args[5]);
    if (args.size() > 6) a.funcion = comoTexto(args[6]);
    if (!num(7, a.condi, "CONDI")) return error("El valor mínimo de la sanción debe ser numérico");
    // Leaving this argument out turns the digit filter off. Passing blank text turns it on with no
    // digit that can match, so extempoFacturacion then charges nothing.
    if (args.size() > 8) {
        if (!args[8].isText() && !args[8].isNumber())
            return error("Los últimos dígitos de la sanción deben ser un texto");
        a.ultimoDigito = comoTexto(args[8]);
    }
    return a;
}

// Counts months from the due month M of year P up to F. E is the charge date and may be empty.
int mesesExtemporaneos(int M, const expr::Date& F, int P, const expr::Date& E) {
    const int Y = F.year();
    int meses;
    if (P == Y) {
        // Past the 1st, the month of F counts as a full one: M = 3 and 15 June give 6 - 3 + 1 = 4.
        // On the 1st the month of E is used instead, and an empty E, or a month not after M, gives
        // 0.
        if (F.day() > 1)
            meses = F.month() - M + 1;
        else {
            const int mesE = E.isEmpty() ? 0 : E.month();
            meses = mesE > M ? mesE - M : 0;
        }
    } else {
        // Adds the months left in the due year to those of F: M = 11 and February give 12 - 11 + 2
        // = 3.
        meses = 12 - M + F.month();
    }
    // A charge date from a year before F brings in the years between P and F. With M = 11, P =
    // 2022, F = 15 February 2024 and E in 2023, the 3 from above becomes 3 + 12 + 1 = 16.
    if (!E.isEmpty() && E.year() < Y) {
        if (F.day() > 1)
            meses += (Y - (P + 1)) * 12 + 1;
        else
            meses += (Y - P) * 12 + 1;
    }
    return meses;
}

expr::Expected<ResultadoPenalidad> extempoFacturacion(const ArgumentosPenalidad& a,
                                                      const DatosExtempo& d) {
    ResultadoPenalidad r;
    const expr::Date F = d.fechaTrabajo;

    // The identification is cut at its first hyphen, and the last character left must appear in
    // ultimoDigito: 900123-7 is tested by its 3. With no match, or no identification, the result
    // goes back without a charge or warnings.
    if (a.ultimoDigito) {
        std::string ide = core::text::trimmed(d.numIdeEs);
        if (auto p = ide.find('-'); p != std::string::npos) ide = ide.substr(0, p);
        if (ide.empty() || a.ultimoDigito->find(ide.back()) == std::string::npos) return r;
    }

    Decimal tasa = a.porcenta;
    // This case swaps the rate here and raises the later cap from two to three times the amount. A
    // zero rate adds a warning, but the calculation goes on.
    if (d.emplazado) {
        tasa = d.porEmpl;
        if (tasa.isZero()) r.avisos.emplace_back(kAvisoPorcentajeEmplazamiento);
    }
    if (d.sdmlv.isZero()) r.avisos.emplace_back(kAvisoSalarioExtemporaneidad);

    auto mes = entero(a.mes);
    Decimal monto;
    if (a.formacal == "Diario") {
        auto dia = entero(a.dia);
        std::optional<expr::Date> vence;
        // The due date falls in the year after anioLiquidar. A missing or impossible day or month
        // leaves vence empty and ends in the error below.
        if (dia && mes) vence = expr::Date::fromYmd(d.anioLiquidar + 1, *mes, *dia);
        if (!vence)
            return error("La fecha de vencimiento " + a.dia + "/" + a.mes +
                         " de la sanción no es válida");
        const int dias = F.days() - vence->days();
        // A month counts as 30 days: 900000 at 5 percent for 10 days is 45000 / 30 * 10 = 15000.
        // Checked carries an overflow along the chain, so one test at the end is enough.
        expr::Checked m = expr::Checked(a.monto) * tasa / kCien / kTreinta * Decimal::fromInt(dias);
        if (!m) return desbordamiento();
        monto = *m;
        r.leyenda = std::to_string(dias) + " días liquidados";
    } else {
        if (!mes || *mes < 1 || *mes > 12)
            return error("El mes " + a.mes + " de la sanción no es válido");
        const int meses = mesesExtemporaneos(*mes, F, d.periodoFc, d.fechaCargo);
        expr::Checked m = expr::Checked(tasa) * a.monto / kCien * Decimal::fromInt(meses);
        if (!m) return desbordamiento();
        monto = *m;
        r.leyenda = std::to_string(meses) + " meses liquidados";
    }

    expr::Checked tope = expr::Checked(a.monto) * Decimal::fromInt(d.emplazado ? 3 : 2);
    if (!tope) return desbordamiento();
    if (monto > *tope) monto = *tope;
    monto = monto.round(d.redondeo);

    // Tested after rounding, so an amount that rounds to zero stays zero instead of being raised
    // to condi. The floor is tested before the ceiling: 20000 with condi 50000 gives 50000, even
    // if a.monto is only 40000.
    if (monto.isZero())
        r.valor = Decimal{};
    else if (monto < a.condi)
        r.valor = a.condi;
    else if (monto > a.monto)
        r.valor = a.monto;
    else
        r.valor = monto;
    return r;
}

// Unlike extempoFacturacion, this accepts the daily form in any letter case, counts up to a.fecha,
// takes periodoFc itself as the due year, and applies rounding but neither floor nor ceiling.
expr::Expected<ResultadoPenalidad> extempoFacturacionGeneral(const ArgumentosPenalidad& a,
                                                             int periodoFc,
                                                             const expr::Date& fechaCargo,
                                                             int liqRedondeo) {
    ResultadoPenalidad r;
    auto mes = entero(a.mes);
    if (a.fecha.isEmpty()) return error("La sanción necesita una fecha de referencia");
    Decimal monto;
    if (core::text::upper(a.formacal) == "DIARIO") {
        auto dia = entero(a.dia);
        std::optional<expr::Date> vence;
        if (dia && mes) vence = expr::Date::fromYmd(periodoFc, *mes, *dia);
        if (!vence)
            return error("La fecha de vencimiento " + a.dia + "/" + a.mes +
                         " de la sanción no es válida");
        const int dias = a.fecha.days() - vence->days();
        // The factors are multiplied before a single division by 3000: 10 * 5 * 900000 / 3000 =
        // 15000.
        expr::Checked m =
            expr::Checked(Decimal::fromInt(dias)) * a.porcenta * a.monto / (kTreinta * kCien);
        if (!m) return desbordamiento();
        monto = *m;
    } else {
        if (!mes || *mes < 1 || *mes > 12)
            return error("El mes " + a.mes + " de la sanción no es válido");
        const int meses = mesesExtemporaneos(*mes, a.fecha, periodoFc, fechaCargo);
        expr::Checked m = expr::Checked(a.porcenta) * a.monto / kCien * Decimal::fromInt(meses);
        if (!m) return desbordamiento();
        monto = *m;
    }
    r.valor = monto.round(liqRedondeo);
    return r;
}

// Charges only when gross income is zero; otherwise the result carries no amount, though it may
// still carry the warning. The charge is three times sdmlv, raised to condi if lower.
ResultadoPenalidad sanmiFacturacion(const ArgumentosPenalidad& a, const Decimal& ingrBrutos,
                                    const Decimal& sdmlv) {
    ResultadoPenalidad r;
    if (sdmlv.isZero()) r.avisos.emplace_back(kAvisoSalarioSancionMinima);
    if (!ingrBrutos.isZero()) return r;
    r.valor = sdmlv * Decimal::fromInt(3);
    if (r.valor < a.condi) r.valor = a.condi;
    return r;
}

expr::Expected<ResultadoPenalidad> sanmiPago(const ArgumentosPenalidad& a,
                                             const Decimal& ingrBrutos, const Decimal& sdmlv,
                                             const expr::Date& fechaCargo, int periodoFc,
                                             int anioReferencia) {
    ResultadoPenalidad r;
    if (sdmlv.isZero()) r.avisos.emplace_back(kAvisoSalarioSancionMinima);
    // Without income the charge is flat, so this branch comes before the date and month checks and
    // works even when those arguments are blank.
    if (ingrBrutos.isZero()) {
        expr::Checked v = expr::Checked(sdmlv) * Decimal::fromInt(3);
        if (!v) return desbordamiento();
        r.valor = *v;
        return r;
    }
    if (a.fecha.isEmpty()) return error("La sanción necesita una fecha de referencia");
    auto mes = entero(a.mes);
    Decimal valor;
    if (a.formacal == "Diario") {
        auto dia = entero(a.dia);
        std::optional<expr::Date> vence;
        // The daily form puts the due date in anioReferencia, while the monthly form counts from
        // periodoFc. Both use ingrBrutos as the base, not a.monto.
        if (dia && mes) vence = expr::Date::fromYmd(anioReferencia, *mes, *dia);
        if (!vence)
            return error("La fecha de vencimiento " + a.dia + "/" + a.mes +
                         " de la sanción no es válida");
        const int dias = a.fecha.days() - vence->days();
        expr::Checked v =
            expr::Checked(ingrBrutos) * a.porcenta / kCien * Decimal::fromInt(dias) / kTreinta;
        if (!v) return desbordamiento();
        valor = *v;
    } else {
        if (!mes || *mes < 1 || *mes > 12)
            return error("El mes " + a.mes + " de la sanción no es válido");
        int meses = mesesExtemporaneos(*mes, a.fecha, periodoFc, fechaCargo);
        // Counted from `fecha`: one month more unless the charge date's year is
        // before the year of `fecha`.
        if (fechaCargo.isEmpty() || fechaCargo.year() >= a.fecha.year()) meses += 1;
        expr::Checked v = expr::Checked(a.porcenta) * ingrBrutos / kCien * Decimal::fromInt(meses);
        if (!v) return desbordamiento();
        valor = *v;
    }
    // Five times sdmlv is the floor: with sdmlv at 40000, a computed 150000 becomes 200000. The
    // result is not rounded, and condi plays no part.
    expr::Checked minimo = expr::Checked(sdmlv) * Decimal::fromInt(5);
    if (!minimo) return desbordamiento();
    if (valor < *minimo) valor = *minimo;
    r.valor = valor;
    return r;
}

// The absolute difference makes the direction of the correction irrelevant: 1000 against 800, or
// 800 against 1000, at 10 percent gives 20.
Decimal correccionPenalidad(const ArgumentosPenalidad& a, const Decimal& previo) {
    return (a.monto - previo).abs() * a.porcenta / kCien;
}

}  // namespace billing
