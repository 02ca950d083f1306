/*
 * Turns the marked debt rows and the money received into payment lines, or writes the rows off for
 * a prescription or annulment. Aplicacion::entrada gathers the input from the screen and the
 * tables, and aplicar draws a voucher, has Recorrido build the lines, checks that they balance,
 * stores them and makes the receipt. Recorrido goes row by row with one running amount of money,
 * paying interest first, then capital, then corrections. Capital paid is kept as a negative
 * `monto`, which comprobanteCuadra relies on. registroDe and lineaDe convert lines to and from
 * table records through one shared list of fields.
 */
#include "payments/aplicacion.h"

#include <algorithm>
#include <ctime>

#include "core/engine_messages.h"
#include "core/settings.h"
#include "core/text.h"
#include "lectura.h"
#include "payments/consecutivo.h"
#include "payments/recibo.h"
#include "storage/transaction.h"

namespace payments {

using expr::Decimal;
using expr::Value;
namespace cfg = core::settings;
namespace t = textos_aplicacion;

namespace {

// Returns the first line of the concept, or null. The comparison is exact, and entrada puts the
// priority codes in upper case.
const LineaDesglose* lineaDeConcepto(const Desglose& d, std::string_view codcon) {
    for (const LineaDesglose& l : d)
        if (l.codcon == codcon) return &l;
    return nullptr;
}

// Walks the marked rows and builds the lines; `error` ends it.
class Recorrido {
public:
    // Keeps a reference to the input, which must outlive the object. One object serves one run,
    // since correr moves the lines out and does not reset its counters.
    explicit Recorrido(const EntradaAplicacion& e) : m_e(e) {}

    // The order matters: the credits enlarge the money before the walk, the leftover is judged
    // after it, and the extra discount and unused means are placed last, on finished lines.
    ResultadoAplicacion correr() {
        ResultadoAplicacion res;
        const bool pago = m_e.modo == ModoPagos::Pagos;
        if (m_e.prioridades.empty()) {
            res.error = std::string(t::kSinPrioridades);
            return res;
        }
        if (!pago && core::text::trimmed(m_e.cuentaBaja).empty()) {
            res.error = std::string(m_e.modo == ModoPagos::Prescripcion ? t::kCuentaPrescripcion
                                                                        : t::kCuentaAnulacion);
            res.icono = core::Icon::Information;
            return res;
        }
        // The discount arrives as a negative number, so -15 gives 15 here; a positive value is
        // ignored.
        m_extra = -m_e.descuentoF9;
        if (m_extra.sign() < 0) m_extra = Decimal{};
        // The extra discount is spent like money during the walk, and repartirDescuentoExtra later
        // takes it back out of the net amounts. With 85 received and a discount of 15, charges of
        // 100 can be settled.
        m_r = m_e.recibido + m_extra;
        // Credits of the marked rows (withholdings, advances) always get
        // their line: the money to apply covers the capitals they offset.
        for (const RenglonMarcado& r : m_e.renglones)
            for (const std::string& codigo : m_e.prioridades)
                if (const LineaDesglose* c = lineaDeConcepto(r.desglose, codigo))
                    if (c->capital.sign() < 0) m_r -= c->capital;

        for (const RenglonMarcado& r : m_e.renglones) {
            if (pago) {
                // A failed pass ends the whole walk with its error set, and the lines built so far
                // are not returned.
                if (!pasoIntereses(r) || !pasoCapital(r, res)) break;
            } else {
                bajas(r);
            }
            // Has to run for each row, even one without corrections, because it also marks where
            // the next row's lines begin.
            correcciones(r);
        }
        if (res.error) return res;
        // Money that no charge absorbed is refused, with the amount in the message, instead of
        // being kept as a balance.
        if (pago && m_r.sign() > 0) {
            res.error = std::string(t::kSobrante) + m_r.toString(2);
            return res;
        }
        if (m_lineas.empty()) {
            res.error = std::string(t::kSinLineas);
            return res;
        }
        if (pago) {
            repartirDescuentoExtra();
            mediosSobrantes();
        }
        res.lineas = std::move(m_lineas);
        return res;
    }

private:
    bool pago() const { return m_e.modo == ModoPagos::Pagos; }

    // The discount a concept's line may carry: none for an establishment
    // paying by instalments.
    Decimal descuentoDe(const LineaDesglose& c) const {
        // A discount of -10 comes back as 10, or as zero when there is more than one instalment.
        if (m_e.cuotas > 1) return Decimal{};
        return -c.descuento;  // positive
    }

    // What every line carries: the establishment, the payment date, the
    // voucher and the constant marks, with the paid charge's identity.
    LineaPago comun(int anio, const std::string& codigo, const expr::Date& vence,
                    const std::string& numero, const Decimal& base, const std::string& codcon,
                    const expr::Date& emisionCargo) const {
        LineaPago l;
        l.codigo = codigo;
        l.apu_dir = m_e.matricula;
        l.emision = m_e.fechaPago;
        l.vence = vence;
        l.numero = numero;
        l.comproba = l.rferen = m_e.comprobante;
        // Correction lines are built through here as well, so they get the same voucher type as
        // the rest.
        l.tipo_comp = pago() ? "IN" : "NC";
        l.origen = m_e.origen;
        l.base_imp = base;
        l.hora = m_e.hora;
        l.codcon = codcon;
        l.fec_fac = emisionCargo;
        l.prdopago = anio;
        return l;
    }

    // Builds the line of a concept with its accounts and budget codes but without amounts, which
    // the calling pass fills in.
    LineaPago base(const RenglonMarcado& r, const LineaDesglose& c) const {
        LineaPago l =
            comun(r.deuda.anio(), c.cuenta, c.vence, c.numero, c.base, c.codcon, c.emision);
        // Kept so that the line can later be split over the invoices it covers.
        l.variasCuo = c.variasCuotas;
        if (pago()) {
            l.cod_de = c.cuentaDescuento;
            const auto& p = c.presupuesto;
            // The charge's prco goes into cod_prdo and its prdo into cod_prco.
            l.cod_prc = p[0];
            l.cod_prd = p[1];
            l.cod_prdo = p[2];
            l.cod_prco = p[3];
            l.cod_prdoc = p[4];
            l.cod_prcoc = p[5];
            // A concept without configured codes leaves its interest budget codes blank.
            if (auto it = m_e.codigos.find(c.codcon); it != m_e.codigos.end()) {
                const CodigosConcepto& k = it->second;
                l.in_prc = k.in_prc;
                l.in_prdo = k.in_prdo;
                l.in_prd = k.in_prd;
                l.in_prdoc = k.in_prdoc;
                l.in_prco = k.in_prco;
                l.in_prcoc = k.in_prcoc;
            }
        } else {
            // A write-off has no income side: the write-off account takes both places and the
            // budget codes stay blank.
            l.cod_de = l.codigo_org = m_e.cuentaBaja;
        }
        return l;
    }

    // Pairs lines and means of payment by position: the first line to call it takes the first
    // means, and so on. The bank amount is the full amount of the means, not the line's share, so
    // only the voucher as a whole balances.
    void conMedio(LineaPago& l) {
        if (m_slot < m_e.medios.size()) {
            const MedioPago& m = m_e.medios[m_slot];
            l.codigo_ban = m.codigoBan;
            l.tipo_ban = m.tipoBan;
            l.monto_ban = m.montoBan;
            l.numero_ban = m.numeroBan;
            l.detall_ban = m.detallBan;
        }
        // Also counts lines that found no means left, so past the end the slot is no longer an
        // index.
        ++m_slot;
    }

    // Pass 1: the interest of every concept of the row, in priority order.
    bool pasoIntereses(const RenglonMarcado& r) {
        for (const std::string& codigo : m_e.prioridades) {
            const LineaDesglose* c = lineaDeConcepto(r.desglose, codigo);
            if (!c) continue;
            // Interest needs money, so the remaining concepts can be left out once it is used up.
            if (m_r.sign() <= 0) break;
            // A concept with a discount but no interest still gets its line here, with zero
            // interest; pasoCapital then finds the line and adds the capital.
            if (c->interes.isZero() && descuentoDe(*c).isZero()) continue;
            Decimal pagado;
            // With 30 left and 50 of interest, 30 is paid and nothing remains for the next
            // concept.
            if (c->interes.sign() > 0) pagado = std::min(c->interes, m_r);
            m_r -= pagado;
            LineaPago l = base(r, *c);
            l.detalle = c->interes.isZero() ? std::string() : "Pago de Intereses " + c->detalle;
            l.cod_int = c->cuentaInteres;
            l.codigo_org = c->cuentaDescuento;
            l.interes = pagado;
            l.neto = pagado;
            conMedio(l);
            m_lineas.push_back(std::move(l));
        }
        return true;
    }

    // Finds the line that pasoIntereses opened for the same charge, so interest and capital share
    // one line. The pointer holds only until m_lineas grows again.
    LineaPago* lineaDePaso1(const LineaDesglose& c, int anio) {
        // Starting at the current row keeps a like charge of an earlier row from being
        // overwritten.
        for (size_t i = m_inicioRenglon; i < m_lineas.size(); ++i) {
            LineaPago& l = m_lineas[i];
            if (l.codcon == c.codcon && l.numero == c.numero && l.vence == c.vence &&
                l.prdopago == anio)
                return &l;
        }
        return nullptr;
    }

    // Pass 2: the capital, concept by concept in priority order.
    bool pasoCapital(const RenglonMarcado& r, ResultadoAplicacion& res) {
        const int anio = r.deuda.anio();
        for (const std::string& codigo : m_e.prioridades) {
            const LineaDesglose* c = lineaDeConcepto(r.desglose, codigo);
            if (!c || c->capital.isZero()) continue;
            const bool credito = c->capital.sign() < 0;
            // Skips instead of stopping, because credits further down need their line even when no
            // money is left; the total was raised on their account.
            if (!credito && m_r.sign() <= 0) continue;
            Decimal capital = c->capital, de;
            if (!credito) {
                de = descuentoDe(*c);
                // The discount counts only if the rest is paid in full. For a capital of 100 with
                // a discount of 10, having 90 settles it with `de` 10, while having 60 pays 60 of
                // capital with no discount.
                const Decimal falta = capital - de;
                if (m_r >= falta) {
                    m_r -= falta;
                } else {
                    // The money left pays part of the capital; the rest stays open.
                    capital = m_r;
                    de = Decimal{};
                    m_r = Decimal{};
                }
            }
            LineaPago* l = lineaDePaso1(*c, anio);
            if (!l) {
                LineaPago nueva = base(r, *c);
                // For these concepts a configured `ingvac` account replaces the charge's own
                // account; if it is blank, the charge's account stays.
                if (m_e.conceptosDePago.count(c->codcon) && c->codcon != "ANTIC")
                    if (auto it = m_e.codigos.find(c->codcon);
                        it != m_e.codigos.end() && !it->second.ingvac.empty())
                        nueva.codigo = it->second.ingvac;
                if (core::text::trimmed(nueva.codigo).empty()) {
                    res.error = std::string(t::kCuentaIngresos) + c->codcon;
                    return false;
                }
                conMedio(nueva);
                m_lineas.push_back(std::move(nueva));
                // Taken after the push_back, which may have moved the lines in memory.
                l = &m_lineas.back();
            }
            // A credit has a negative capital, so its `monto` comes out positive and offsets the
            // charges. `neto` is the money the line needs: 100 of capital, 8 of interest and 10 of
            // discount give 98.
            l->monto = -capital;
            l->detalle = "Pago " + c->detalle;
            l->de = de;
            l->neto = capital + l->interes - de;
        }
        return true;
    }

    // Prescription and annulment: every capital of the row written off.
    void bajas(const RenglonMarcado& r) {
        for (const std::string& codigo : m_e.prioridades) {
            const LineaDesglose* c = lineaDeConcepto(r.desglose, codigo);
            if (!c || c->capital.isZero()) continue;
            LineaPago l = base(r, *c);
            l.detalle = "Pago " + c->detalle;
            l.cod_int = c->cuentaInteres;
            // `monto` and `de` cancel out, so the voucher balances without money. The interest is
            // left out of `interes` and shows only in `neto`.
            l.monto = -c->capital;
            l.de = c->capital;
            l.neto = c->interes;
            m_lineas.push_back(std::move(l));
        }
    }

    // The row's open CORRE charges: paid from what remains, or written off.
    void correcciones(const RenglonMarcado& r) {
        for (const Movimiento& mv : r.correcciones) {
            Decimal monto = mv.monto;
            if (monto.sign() <= 0) continue;
            if (pago()) {
                if (m_r.sign() <= 0) continue;
                // A correction may be paid in part: with 20 left of a charge of 50, the line
                // carries -20 and the money is used up.
                monto = std::min(monto, m_r);
                m_r -= monto;
            }
            // These lines take no means of payment; the bank amounts on the other lines cover
            // them.
            LineaPago l = comun(mv.prdopago, mv.codigo, mv.vence, mv.numero, mv.baseImp, mv.codcon,
                                mv.emision);
            l.detalle = std::string(t::kDetalleCorreccion);
            l.monto = -monto;
            if (pago()) {
                l.neto = monto;
            } else {
                // As with the other write-offs, the same amount in `de` balances the negative
                // `monto`.
                l.de = monto;
                l.cod_de = l.codigo_org = m_e.cuentaBaja;
            }
            m_lineas.push_back(std::move(l));
        }
        // The next row's search in lineaDePaso1 starts here.
        m_inicioRenglon = m_lineas.size();
    }

    // The extra discount rides on the lines in walk order, first on those
    // with a discount account.
    void repartirDescuentoExtra() {
        Decimal resto = m_extra;
        // An extra of 30 over a line with a discount account and net 20 and another without one
        // and net 50 takes 20 from the first in round one and 10 from the second in round two.
        for (int ronda = 0; ronda < 2 && resto.sign() > 0; ++ronda)
            for (LineaPago& l : m_lineas) {
                if (resto.sign() <= 0) break;
                if (ronda == 0 && core::text::trimmed(l.cod_de).empty()) continue;
                // Credits and lines already brought down to zero have nothing left to discount.
                if (l.neto.sign() <= 0) continue;
                const Decimal x = std::min(resto, l.neto);
                // Moving the amount from `neto` to `de` keeps the capital paid as it is and lowers
                // the money the voucher asks for by the same sum.
                l.de += x;
                l.neto -= x;
                resto -= x;
            }
    }

    // Every means reaches a line: one left over gets a line of its own.
    void mediosSobrantes() {
        while (m_slot < m_e.medios.size()) {
            // A means without a type gets no line of its own.
            if (m_e.medios[m_slot].tipoBan.empty()) {
                ++m_slot;
                continue;
            }
            // Copies the last line for its identity and voucher; correr has already made sure
            // there is one. Its amounts are cleared so that only the bank amount counts, or the
            // charge would be posted twice.
            LineaPago l = m_lineas.back();
            l.monto = l.base_imp = l.interes = l.de = l.neto = Decimal{};
            l.codigo_ban.clear();
            conMedio(l);
            m_lineas.push_back(std::move(l));
        }
    }

    const EntradaAplicacion& m_e;
    std::vector<LineaPago> m_lineas;
    Decimal m_r, m_extra;
    size_t m_slot = 0;
    size_t m_inicioRenglon = 0;
};

}  // namespace

// Works on the given input alone, with no tables or dialogs; problems come back in the result's
// `error`.
ResultadoAplicacion aplicarPago(const EntradaAplicacion& e) {
    return Recorrido(e).correr();
}

// Bank money plus discounts must equal the capital and interest paid. For 100 of capital, 10 of
// interest, 5 of discount and 105 in the bank, 105 - 100 + 5 - 10 is zero. The test covers the sum
// of the lines, not each one.
bool comprobanteCuadra(const std::vector<LineaPago>& lineas, bool esPago) {
    Decimal s;
    for (const LineaPago& l : lineas) {
        // A bank amount counts only on a line that has a bank code.
        if (!core::text::trimmed(l.codigo_ban).empty()) s += l.monto_ban;
        s += l.monto + l.de;
        if (esPago) s -= l.interes;
    }
    return s.isZero();
}

// --- temptrakel1 ------------------------------------------------------------

namespace {

// Sets the columns of the staging table and their order. A new field must be added here and in
// `campos`: if it is only there, the column is not created and registroDe drops the value without
// notice.
constexpr const char* kCampos[] = {
    "codigo",     "apu_dir",  "emision",   "vence",      "tipo",       "numero",    "comproba",
    "monto",      "detalle",  "tipo_comp", "origen",     "base_imp",   "cruzar",    "autm",
    "impr",       "cod_int",  "de",        "cod_de",     "codigo_org", "tipo_oper", "conta_cont",
    "orden_mov",  "hora",     "recorre",   "forma_pre",  "cta_natu",   "codcon",    "cod_prc",
    "cod_prd",    "cod_prdo", "cod_prco",  "cod_prdoc",  "cod_prcoc",  "interes",   "neto",
    "rferen",     "fec_fac",  "prdopago",  "codigo_ban", "numero_ban", "tipo_ban",  "monto_ban",
    "detall_ban", "in_prc",   "in_prdo",   "in_prd",     "in_prdoc",   "in_prco",   "in_prcoc"};

// Every field of a line by name, for writing and reading alike.
template <class L, class F>
void campos(L& l, F&& f) {
    f("codigo", l.codigo);
    f("apu_dir", l.apu_dir);
    f("emision", l.emision);
    f("vence", l.vence);
    f("tipo", l.tipo);
    f("numero", l.numero);
    f("comproba", l.comproba);
    f("monto", l.monto);
    f("detalle", l.detalle);
    f("tipo_comp", l.tipo_comp);
    f("origen", l.origen);
    f("base_imp", l.base_imp);
    f("cruzar", l.cruzar);
    f("autm", l.autm);
    f("impr", l.impr);
    f("cod_int", l.cod_int);
    f("de", l.de);
    f("cod_de", l.cod_de);
    f("codigo_org", l.codigo_org);
    f("tipo_oper", l.tipo_oper);
    f("conta_cont", l.conta_cont);
    f("orden_mov", l.orden_mov);
    f("hora", l.hora);
    f("recorre", l.recorre);
    f("forma_pre", l.forma_pre);
    f("cta_natu", l.cta_natu);
    f("codcon", l.codcon);
    f("cod_prc", l.cod_prc);
    f("cod_prd", l.cod_prd);
    f("cod_prdo", l.cod_prdo);
    f("cod_prco", l.cod_prco);
    f("cod_prdoc", l.cod_prdoc);
    f("cod_prcoc", l.cod_prcoc);
    f("interes", l.interes);
    f("neto", l.neto);
    f("rferen", l.rferen);
    f("fec_fac", l.fec_fac);
    f("prdopago", l.prdopago);
    f("codigo_ban", l.codigo_ban);
    f("numero_ban", l.numero_ban);
    f("tipo_ban", l.tipo_ban);
    f("monto_ban", l.monto_ban);
    f("detall_ban", l.detall_ban);
    f("in_prc", l.in_prc);
    f("in_prdo", l.in_prdo);
    f("in_prd", l.in_prd);
    f("in_prdoc", l.in_prdoc);
    f("in_prco", l.in_prco);
    f("in_prcoc", l.in_prcoc);
    f("Varias_cuo", l.variasCuo);
}

}  // namespace

// Takes type and width of each column from ICTRAKEL, so lines can go from one table to the other.
// A column that ICTRAKEL lacks is left out.
storage::Layout layoutLineas(const storage::Layout& ictrakel, bool completa) {
    storage::Layout out;
    for (const char* nombre : kCampos) {
        // The short layout leaves out the interest budget codes, and Varias_cuo below as well.
        if (!completa && core::text::upper(nombre).starts_with("IN_PR")) continue;
        auto it = std::find_if(ictrakel.begin(), ictrakel.end(), [&](const storage::FieldDef& f) {
            return core::text::upper(f.name) == core::text::upper(nombre);
        });
        if (it != ictrakel.end()) {
            storage::FieldDef f = *it;
            // Names are matched without regard to case, and the new table gets the spelling of
            // kCampos.
            f.name = nombre;
            out.push_back(f);
        }
    }
    if (completa) out.push_back({"Varias_cuo", 'C', 250, 0});
    return out;
}

// Fits a line to whatever columns `tb` has, so it serves both ICTRAKEL and temptrakel1. Fields
// without a column are skipped, and columns without a field stay blank.
storage::Record registroDe(const LineaPago& l, const storage::Table& tb) {
    storage::Record r = tb.blank();
    campos(l, [&](std::string_view nombre, const auto& v) {
        const int i = tb.fieldIndex(nombre);
        if (i < 0) return;
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, int>)
            r[static_cast<size_t>(i)] = Value(Decimal::fromInt(v));
        else
            r[static_cast<size_t>(i)] = Value(v);
    });
    return r;
}

// The reverse of registroDe. A missing column or a value of another type gives an empty default
// instead of an error, and text loses its trailing blanks only.
LineaPago lineaDe(const storage::Record& r, const storage::Table& tb) {
    LineaPago l;
    campos(l, [&](std::string_view nombre, auto& v) {
        const int i = tb.fieldIndex(nombre);
        using T = std::decay_t<decltype(v)>;
        if (i < 0) {
            v = T{};
            return;
        }
        const Value& x = r[static_cast<size_t>(i)];
        if constexpr (std::is_same_v<T, std::string>)
            v = x.isText() ? core::text::trimmedRight(x.text()) : std::string();
        else if constexpr (std::is_same_v<T, Decimal>)
            v = x.isNumber() ? x.number() : Decimal{};
        else if constexpr (std::is_same_v<T, expr::Date>)
            v = x.isDate() ? x.date() : expr::Date{};
        else
            v = x.isNumber() ? static_cast<int>(x.number().toInt64()) : 0;
    });
    return l;
}

// --- the application on the payments screen ---------------------------------

Aplicacion::Aplicacion(core::Session& session, core::Dialogs& dialogs)
    : m_session(session), m_dialogs(dialogs) {}

// Collects all that aplicarPago needs except the voucher and the time, which aplicar adds. A table
// that opens but cannot be read is an error.
storage::Result<EntradaAplicacion> Aplicacion::entrada(const Pagos& p) {
    const std::filesystem::path carpeta = m_session.dataFolder();
    EntradaAplicacion e;
    e.modo = p.modo();
    e.matricula = p.matricula();
    e.fechaPago = p.fechaPago();
    e.origen = m_session.text(cfg::kOrigen);
    e.medios = p.medios();
    e.descuentoF9 = p.descuentoF9();
    // Only the listed means count as money received; for write-offs aplicar replaces this sum.
    for (const FilaMedio& f : p.filasMedios()) e.recibido += f.monto;
    const Valoracion* v = p.valoracion();
    if (v) e.cuotas = v->cuotas;

    auto prior = detail::Tabla::abrir(carpeta, "ICPRRIDA");
    if (prior) {
        auto filas = prior->filas();
        if (!filas) return filas.status();
        std::vector<std::pair<Decimal, std::string>> orden;
        for (const storage::Record& r : *filas)
            orden.emplace_back(prior->numero(r, "numeprio"),
                               core::text::upper(prior->texto(r, "codcon")));
        // The lowest `numeprio` is paid first, and equal numbers keep the order of the table.
        std::stable_sort(orden.begin(), orden.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [n, c] : orden)
            if (!c.empty()) e.prioridades.push_back(c);
    } else if (prior.status().code() != storage::Code::NotFound) {
        // A missing ICPRRIDA is let through with an empty list, which aplicar reports to the user
        // in its own words.
        return prior.status();
    }

    if (auto par = detail::Tabla::abrir(carpeta, "ICPARAME")) {
        auto filas = par->filas();
        if (!filas) return filas.status();
        // Only the first row is read. Without it the account stays blank, and correr asks for it
        // when writing off.
        if (!filas->empty())
            e.cuentaBaja = par->texto(
                filas->front(), e.modo == ModoPagos::Prescripcion ? "codprscrp" : "codanulac");
    }
    if (e.modo == ModoPagos::Pagos) e.cuentaBaja.clear();

    if (auto con = detail::Tabla::abrir(carpeta, "ICCONCEP")) {
        auto filas = con->filas();
        if (!filas) return filas.status();
        for (const storage::Record& r : *filas)
            if (core::text::upper(con->texto(r, "cntblzar")) == "P" &&
                core::text::upper(con->texto(r, "generar")) == "P")
                e.conceptosDePago.insert(core::text::upper(con->texto(r, "codcon")));
    }
    if (auto hoja = detail::Tabla::abrir(carpeta, "ICMLQPRV")) {
        auto filas = hoja->filas();
        if (!filas) return filas.status();
        for (const storage::Record& r : *filas) {
            const std::string c = core::text::upper(hoja->texto(r, "codcon"));
            if (c.empty()) continue;
            // If a concept appears twice, the later row wins. The values are given by position and
            // must follow the order of the fields in CodigosConcepto.
            e.codigos[c] = {hoja->texto(r, "ingvac"),   hoja->texto(r, "in_prc"),
                            hoja->texto(r, "in_prdo"),  hoja->texto(r, "in_prd"),
                            hoja->texto(r, "in_prdoc"), hoja->texto(r, "in_prco"),
                            hoja->texto(r, "in_prcoc")};
        }
    }

    if (v) {
        // Rows are added in the order of the marks, and the money is applied in that same order.
        for (const std::string& entrada : p.filasMarcadas()) {
            for (const FilaDeuda& d : v->deudas) {
                // A mark is the row number followed by the period, so row 3 of period "2023" is
                // "32023". A mark that matches no debt is passed over.
                if (std::to_string(d.fila) + d.periodo != entrada) continue;
                RenglonMarcado r;
                r.deuda = d;
                if (const Desglose* g = v->desglose(d)) r.desglose = *g;
                for (const Movimiento& mv : v->copia)
                    if (mv.codcon == "CORRE" && mv.tipo == "FC" && mv.prdopago == d.anio() &&
                        mv.vence == d.vence && mv.emision == d.emision && mv.monto.sign() > 0)
                        r.correcciones.push_back(mv);
                e.renglones.push_back(std::move(r));
                break;
            }
        }
    }
    return e;
}

// Returns the lines once they and the receipt are stored, or nothing when a step fails. The
// balance is checked before the first line is written.
std::optional<std::vector<LineaPago>> Aplicacion::aplicar(Pagos& p) {
    const std::filesystem::path carpeta = m_session.dataFolder();
    // Returns nullopt so that each failing step can report and leave in one statement.
    auto fallo = [&](std::string_view tabla, const storage::Status& st) {
        m_dialogs.stop("No se pudo procesar la tabla " + core::tableError(tabla, st));
        return std::nullopt;
    };
    auto e = entrada(p);
    if (!e) return fallo("ICPRRIDA", e.status());
    if (e->prioridades.empty()) {
        m_dialogs.stop(t::kSinPrioridades);
        return std::nullopt;
    }
    // A write-off brings in no money, so the accumulated total of the screen takes the place of
    // the means.
    if (e->modo != ModoPagos::Pagos) e->recibido = p.sumacum();

    Consecutivo consecutivo(carpeta, m_session, m_dialogs);
    auto voucher = consecutivo.extraer(e->modo);
    if (!voucher) return fallo("ICCONSEC", voucher.status());
    // An empty result means that no voucher could be drawn, and the run ends without a further
    // message here.
    if (!*voucher) return std::nullopt;
    m_comprobante = **voucher;
    m_session.set(e->modo == ModoPagos::Pagos ? "elcomprobain" : "elcomprobaes", m_comprobante);
    m_session.set("elcomprobaes", m_comprobante);
    e->comprobante = m_comprobante;
    {
        const std::time_t ahora = std::time(nullptr);
        std::tm tm{};
        // Fills a local structure instead of the shared one of localtime.
        localtime_r(&ahora, &tm);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        e->hora = buf;
    }

    ResultadoAplicacion res = aplicarPago(*e);
    if (res.error) {
        m_dialogs.message(res.icono, *res.error);
        return std::nullopt;
    }
    if (!comprobanteCuadra(res.lineas, e->modo == ModoPagos::Pagos)) {
        m_dialogs.stop(t::kDescuadre);
        return std::nullopt;
    }

    // When the caller has set this function it replaces the writing of temptrakel1, and its
    // failure ends the run with no message from here.
    if (escribirLineas) {
        if (!escribirLineas(res.lineas).isOk()) return std::nullopt;
    } else if (!escribirTemptrakel1(carpeta, res.lineas)) {
        return std::nullopt;
    }

    // Made from the lines already stored, so a failure here leaves them in place although nothing
    // is returned.
    storage::Status st = crearIcRecibo(res.lineas, p.recibo());
    if (!st.isOk()) return fallo("ICRECIBO", st);
    m_session.set("TIENERTICA", false);
    return res.lineas;
}

bool Aplicacion::escribirTemptrakel1(const std::filesystem::path& carpeta,
                                     const std::vector<LineaPago>& lineas) {
    auto fallo = [&](std::string_view tabla, const storage::Status& st) {
        m_dialogs.stop("No se pudo procesar la tabla " + core::tableError(tabla, st));
        return false;
    };
    // temptrakel1, made anew.
    auto ictrakel = storage::findFile(carpeta, "ICTRAKEL");
    if (!ictrakel) return fallo("ICTRAKEL", storage::Status::notFound("ICTRAKEL"));
    auto layout = storage::readLayout(*ictrakel);
    if (!layout) return fallo("ICTRAKEL", layout.status());
    if (auto viejo = storage::findFile(carpeta, "temptrakel1"))
        if (auto st = storage::dropTable(*viejo); !st.isOk()) return fallo("temptrakel1", st);
    auto tb = storage::Table::create(carpeta / "temptrakel1.DBF", layoutLineas(*layout));
    if (!tb) return fallo("temptrakel1", tb.status());
    // Rows are written in walk order, with the lines for leftover means at the end.
    for (const LineaPago& l : lineas) {
        auto a = (*tb)->append(registroDe(l, **tb));
        if (!a) return fallo("temptrakel1", a.status());
    }
    return true;
}

}  // namespace payments
