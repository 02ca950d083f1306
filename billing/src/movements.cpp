/*
 * Builds the movements that billing, corrections, payments, voided numbers, opening balances and
 * imports post, and converts them to and from table rows. Each builder starts from the same fixed
 * marks and adds its own data; toRecord or EscritorMovimientos then places the values by column
 * name, and fromRecord reads them back. Amounts carry their sign, payments being negative, so a
 * balance is a plain sum of monto. The base rows of a settlement are read, replaced and appended
 * in the same way. Columns that a table lacks are mostly passed over, and transactions are left to
 * the callers.
 */
#include "billing/movements.h"

#include <cstdio>

#include "core/text.h"
#include "tablas.h"

namespace billing {

using detail::fecha;
using detail::logico;
using detail::numero;
using detail::texto;
using expr::Decimal;
using expr::Value;

// Common start of the builders. It sets no year, account or amount, so a builder that leaves one
// out posts it unset.
Movimiento movimientoConMarcas(std::string_view origen) {
    Movimiento m;
    m.origen = std::string(origen);
    m.cruzar = "S";
    m.autm = "S";
    m.impr = "N";
    m.tipo_oper = "FC";
    m.recorre = Decimal::fromInt(1);
    m.forma_pre = "D";
    m.cta_natu = "I";
    return m;
}

// Reads the accounts of a concept from a sheet row, matching column names without regard to case.
// A missing column gives position -1, which is passed on to the field readers as it is.
CuentasConcepto cuentasDeFila(const storage::Record& fila, const storage::Layout& layout) {
    auto idx = [&](std::string_view name) {
        for (size_t i = 0; i < layout.size(); ++i)
            if (core::text::upper(layout[i].name) == core::text::upper(name))
                return static_cast<int>(i);
        return -1;
    };
    auto t = [&](std::string_view name) { return core::text::trimmed(texto(fila, idx(name))); };
    CuentasConcepto c;
    c.cxcvac = t("cxcvac");
    c.cxcvan = t("cxcvan");
    c.ingvac = t("ingvac");
    c.cod_prc = t("cod_prc");
    c.cod_prd = t("cod_prd");
    c.cod_prdo = t("cod_prdo");
    c.cod_prco = t("cod_prco");
    c.cod_prdoc = t("cod_prdoc");
    c.cod_prcoc = t("cod_prcoc");
    c.an_prc = t("an_prc");
    c.an_prd = t("an_prd");
    c.an_prdo = t("an_prdo");
    c.an_prco = t("an_prco");
    c.an_prdoc = t("an_prdoc");
    c.an_prcoc = t("an_prcoc");
    c.nocntblzar = logico(fila, idx("nocntblzar"));
    return c;
}

// Posts on the current-year accounts. It fills the same movement fields as cuentasAnteriores, so
// exactly one of the two should run for a charge.
static void cuentasActuales(Movimiento& m, const CuentasConcepto& c) {
    m.codigo = c.cxcvac;
    m.cod_prc = c.cod_prc;
    m.cod_prd = c.cod_prd;
    m.cod_prdo = c.cod_prdo;
    m.cod_prco = c.cod_prco;
    m.cod_prdoc = c.cod_prdoc;
    m.cod_prcoc = c.cod_prcoc;
}

// The earlier-year accounts (cxcvan and the an_ group) go into the movement's ordinary codigo and
// cod_ fields; the movement's own an_ fields are not touched.
static void cuentasAnteriores(Movimiento& m, const CuentasConcepto& c) {
    m.codigo = c.cxcvan;
    m.cod_prc = c.an_prc;
    m.cod_prd = c.an_prd;
    m.cod_prdo = c.an_prdo;
    m.cod_prco = c.an_prco;
    m.cod_prdoc = c.an_prdoc;
    m.cod_prcoc = c.an_prcoc;
}

// One builder for the three kinds of charge. The common fields are filled first; the switch then
// picks the accounts and may change tipo and the sign, which is why the amount is stored only
// after it.
Movimiento cargo(EscritorCargo escritor, const DatosCargo& d) {
    Movimiento m = movimientoConMarcas(d.origen);
    m.apu_dir = d.matricula;
    m.prdopago = d.anio;
    m.codcon = d.codcon;
    m.numero = d.numero;
    m.comproba = d.comproba;
    m.tipo_comp = std::string(kComprobanteNota);
    m.emision = d.emision;
    m.vence = d.vence;
    m.hora = d.hora;
    m.detalle = d.detalle;
    // The income account is ingvac for every charge, even when the switch picks the earlier-year
    // accounts.
    m.conta_cont = d.cuentas.ingvac;
    m.nocntblzar = d.cuentas.nocntblzar;
    m.orden_mov = "1";
    m.tipo = std::string(kTipoCargo);
    Decimal monto = d.monto;
    switch (escritor) {
        case EscritorCargo::Facturacion:
            // An advance is forced negative whatever sign it arrives with: 300 and -300 both post
            // as -300.
            if (d.codcon == "ANTPA") {
                m.tipo = std::string(kTipoAnticipo);
                monto = -monto.abs();
            }
            // Earlier tax years post on the earlier-year accounts.
            if (!d.emision.isEmpty() && d.anio < d.emision.year() - 1)
                cuentasAnteriores(m, d.cuentas);
            else
                cuentasActuales(m, d.cuentas);
            m.retencion = d.retencion;
            break;
        case EscritorCargo::Correccion:
            cuentasActuales(m, d.cuentas);
            m.correcion = d.correccion;
            break;
        case EscritorCargo::FacturacionGeneral:
            // Here the sign is flipped, not forced: 300 posts as -300, and a negative value would
            // post as positive.
            if (d.codcon == "RTICA") {
                m.tipo = std::string(kTipoRetencion);
                monto = -monto;
            }
            cuentasActuales(m, d.cuentas);
            break;
    }
    m.monto = monto;
    // The base follows the final sign, so monto and base_imp agree in every charge.
    m.base_imp = monto;
    return m;
}

// Records a voided document number. kAnula stands in place of both the establishment and the
// concept, and neither year nor amount is set, so the row keeps the number on file without adding
// to an establishment's balance.
Movimiento numeroAnulado(std::string_view numero, std::string_view comproba,
                         const expr::Date& emision, std::string_view hora,
                         std::string_view origen) {
    Movimiento m = movimientoConMarcas(origen);
    m.apu_dir = std::string(kAnula);
    m.codcon = std::string(kAnula);
    m.tipo = std::string(kTipoCargo);
    m.tipo_comp = std::string(kComprobanteNota);
    m.numero = std::string(numero);
    m.comproba = std::string(comproba);
    m.emision = emision;
    m.vence = emision;
    m.hora = std::string(hora);
    m.detalle = std::string(kDetalleAnulacion);
    m.orden_mov = "1";
    return m;
}

// Builds a payment. Unlike the charges it takes its accounts ready-made from the data, and its
// orden_mov is "2" where the other builders put "1".
Movimiento pago(const DatosPago& d) {
    Movimiento m = movimientoConMarcas(d.origen);
    m.apu_dir = d.matricula;
    m.prdopago = d.anio;
    m.tipo = std::string(kTipoPago);
    m.codcon = d.codcon;
    m.numero = d.numero;
    m.comproba = d.comproba;
    m.tipo_comp = std::string(d.esIngreso ? kComprobanteIngreso : kComprobanteNota);
    m.emision = d.emision;
    m.vence = d.vence;
    m.fec_fac = d.fec_fac;
    m.hora = d.hora;
    m.detalle = d.detalle;
    // Negative whatever sign arrives, so adding it to the charges lowers the balance. base_imp
    // keeps the sign it was given.
    m.monto = -d.monto.abs();
    m.base_imp = d.base_imp;
    m.interes = d.interes;
    m.de = d.de;
    m.neto = d.neto;
    m.codigo = d.codigo;
    m.cod_int = d.cod_int;
    m.cod_de = d.cod_de;
    m.codigo_org = d.cod_de;
    m.codigo_ban = d.codigo_ban;
    m.numero_ban = d.numero_ban;
    m.tipo_ban = d.tipo_ban;
    m.monto_ban = d.monto_ban;
    m.detall_ban = d.detall_ban;
    m.rferen = d.comproba;
    m.in_prc = d.in_prc;
    m.in_prd = d.in_prd;
    m.in_prdo = d.in_prdo;
    m.in_prco = d.in_prco;
    m.in_prdoc = d.in_prdoc;
    m.in_prcoc = d.in_prcoc;
    m.cod_prc = d.cod_prc;
    m.cod_prd = d.cod_prd;
    m.cod_prdo = d.cod_prdo;
    m.cod_prco = d.cod_prco;
    m.cod_prdoc = d.cod_prdoc;
    m.cod_prcoc = d.cod_prcoc;
    m.orden_mov = "2";
    return m;
}

// Takes its data by value, so the changes made here do not reach the caller. It goes through the
// Correccion branch because that one uses the current accounts and leaves the sign alone: a
// balance in favour, such as -200, stays -200.
Movimiento saldoInicial(DatosCargo d, const expr::Date& fechaSaldo) {
    d.origen = std::string(kOrigenSaldoInicial);
    d.emision = fechaSaldo;
    d.vence = fechaSaldo;
    Movimiento m = cargo(EscritorCargo::Correccion, d);
    // Drops the correction text that the borrowed branch copied from the data.
    m.correcion.clear();
    return m;
}

// Builds a movement from imported data; no accounts are filled in.
Movimiento importado(const DatosImportado& d) {
    Movimiento m = movimientoConMarcas(d.origen);
    m.apu_dir = d.matricula;
    m.prdopago = d.anio;
    m.tipo = std::string(d.esPago ? kTipoPago : kTipoCargo);
    m.codcon = d.codcon;
    m.numero = d.numero;
    m.comproba = d.comproba;
    m.tipo_comp = d.tipo_comp;
    m.emision = d.emision;
    m.vence = d.vence;
    // A payment of 500 becomes -500. The sign is flipped and not forced as in pago, so payments
    // are expected to arrive positive. base_imp takes the same signed amount.
    m.monto = d.esPago ? -d.monto : d.monto;
    m.base_imp = m.monto;
    m.detalle = d.detalle;
    m.hora = d.hora;
    m.rferen = d.comprobanteAnterior;
    m.orden_mov = "1";
    return m;
}

// Derives the printed detail from a sheet label. "Mas Avisos" gives "Avisos" and "Menos Anticipo"
// gives "Anticipo"; the match is case-sensitive. Other labels are cut just after the first equals
// sign, so "Impuesto = A + B" gives "Impuesto =".
std::string detalleFacturacion(std::string_view actividad) {
    const std::string a(actividad);
    if (a.find("Mas") != std::string::npos)
        return core::text::trimmed(a.size() > 3 ? a.substr(3) : "");
    if (a.find("Menos") != std::string::npos)
        return core::text::trimmed(a.size() > 5 ? a.substr(5) : "");
    const std::string t = core::text::trimmed(a);
    if (auto p = t.find('='); p != std::string::npos) return t.substr(0, p + 1);
    return t;
}

// Gives 9, 5, 3 as "09:05:03". The remainders hold each part to two digits, so the text fits the
// buffer whatever the arguments.
std::string horaTexto(int h, int m, int s) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h % 100, m % 100, s % 100);
    return buf;
}

// Splits an amount so that the parts add up to it exactly. The instalments after the first are
// equal and rounded, and the first takes the difference: 100 in 3 with redondeo 0 gives 34, 33,
// 33. For n above 1 the result has n entries; for 1 or less it has a single one.
std::vector<Decimal> dividirEnCuotas(const Decimal& monto, int n, int redondeo,
                                     bool enteroEnPrimera) {
    if (n <= 1) return {monto};
    std::vector<Decimal> out(static_cast<size_t>(n));
    if (enteroEnPrimera) {
        // The other entries stay at zero, so the caller still gets n parts to pair with due dates.
        out[0] = monto;
        return out;
    }
    const Decimal cuenta = Decimal::fromInt(n);
    const Decimal resto = Decimal::fromInt(n - 1);
    Decimal cuota = (monto / cuenta).round(redondeo);
    // Rounding up a small amount can make the later parts exceed the total. For 3 in 5 the rounded
    // part is 1, and four of them make 4, which would leave the first at -1; truncating gives 3,
    // 0, 0, 0, 0. Absolute values make the test work for negative amounts too.
    if ((cuota * resto).abs() > monto.abs()) cuota = (monto / cuenta).truncate(redondeo);
    for (int i = 1; i < n; ++i) out[static_cast<size_t>(i)] = cuota;
    out[0] = monto - cuota * resto;
    return out;
}

namespace {

// Hands every movement field to `put(position, value)`, the position found
// by name through `pos` (-1 when the table lacks the field). `pos` is called
// once per field, always in the same order, whatever the movement holds.
template <class Pos, class Put>
void camposMovimiento(const Movimiento& m, Pos&& pos, Put&& put) {
    auto poner = [&](std::string_view f, Value v) { put(pos(f), std::move(v)); };
    {
        // The position is asked for even when there is no year, since EscritorMovimientos depends
        // on the same sequence of lookups for every movement. It must also stay the first lookup:
        // the writer takes its first stored position as that of prdopago.
        const int i = pos("prdopago");
        if (m.prdopago) put(i, Value(*m.prdopago));
    }
    poner("apu_dir", m.apu_dir);
    poner("tipo", m.tipo);
    poner("codcon", m.codcon);
    poner("numero", m.numero);
    poner("comproba", m.comproba);
    poner("tipo_comp", m.tipo_comp);
    poner("emision", m.emision);
    poner("vence", m.vence);
    poner("fec_fac", m.fec_fac);
    poner("hora", m.hora);
    poner("detalle", m.detalle);
    poner("monto", m.monto);
    poner("base_imp", m.base_imp);
    poner("interes", m.interes);
    poner("de", m.de);
    poner("neto", m.neto);
    poner("retencion", m.retencion);
    poner("codigo", m.codigo);
    poner("conta_cont", m.conta_cont);
    poner("cod_int", m.cod_int);
    poner("cod_de", m.cod_de);
    poner("codigo_org", m.codigo_org);
    poner("codigo_ban", m.codigo_ban);
    poner("numero_ban", m.numero_ban);
    poner("tipo_ban", m.tipo_ban);
    poner("monto_ban", m.monto_ban);
    poner("detall_ban", m.detall_ban);
    poner("rferen", m.rferen);
    poner("cod_prc", m.cod_prc);
    poner("cod_prd", m.cod_prd);
    poner("cod_prdo", m.cod_prdo);
    poner("cod_prco", m.cod_prco);
    poner("cod_prdoc", m.cod_prdoc);
    poner("cod_prcoc", m.cod_prcoc);
    poner("in_prc", m.in_prc);
    poner("in_prd", m.in_prd);
    poner("in_prdo", m.in_prdo);
    poner("in_prco", m.in_prco);
    poner("in_prdoc", m.in_prdoc);
    poner("in_prcoc", m.in_prcoc);
    poner("an_prc", m.an_prc);
    poner("an_prd", m.an_prd);
    poner("an_prdo", m.an_prdo);
    poner("an_prco", m.an_prco);
    poner("an_prdoc", m.an_prdoc);
    poner("an_prcoc", m.an_prcoc);
    poner("origen", m.origen);
    poner("orden_mov", m.orden_mov);
    poner("cruzar", m.cruzar);
    poner("autm", m.autm);
    poner("impr", m.impr);
    poner("tipo_oper", m.tipo_oper);
    poner("recorre", m.recorre);
    poner("forma_pre", m.forma_pre);
    poner("cta_natu", m.cta_natu);
    poner("nocntblzar", m.nocntblzar);
    poner("correcion", m.correcion);
}

}  // namespace

// Starts from the table's blank row, so columns outside the movement, and prdopago when it is
// unset, keep their blank value. Values whose column does not exist are dropped. Each call looks
// up every field by name.
storage::Record toRecord(const Movimiento& m, const storage::Table& t) {
    storage::Record r = t.blank();
    camposMovimiento(
        m, [&](std::string_view f) { return t.fieldIndex(f); },
        [&](int i, Value v) {
            if (i >= 0 && static_cast<size_t>(i) < r.size())
                r[static_cast<size_t>(i)] = std::move(v);
        });
    return r;
}

// Runs camposMovimiento once with an empty movement just to note the column positions, -1 for a
// missing one, and discards the values. The positions hold for the layout seen here, so the
// table's columns must not change while the writer is in use.
EscritorMovimientos::EscritorMovimientos(storage::Table& ictrakel)
    : m_tabla(ictrakel), m_blanco(ictrakel.blank()) {
    std::vector<bool> puesto(m_blanco.size(), false);
    camposMovimiento(
        Movimiento{},
        [&](std::string_view f) {
            const int i = ictrakel.fieldIndex(f);
            m_posiciones.push_back(i);
            // prdopago counts as covered although a movement may leave it unset; registro handles
            // that case by itself.
            if (i >= 0) puesto[static_cast<size_t>(i)] = true;
            return i;
        },
        [](int, Value) {});
    // Valid because prdopago is the first field camposMovimiento asks for.
    m_prdopago = m_posiciones.front();
    for (size_t i = 0; i < puesto.size(); ++i)
        if (!puesto[i]) m_sinCampo.push_back(i);
}

// Gives the same row as toRecord but without looking up names. A field added to camposMovimiento
// is picked up here as well, since both passes run through that template.
storage::Record EscritorMovimientos::registro(const Movimiento& m) const {
    // Only the fields no movement value reaches take the blank row's value:
    // the others are never built twice.
    std::vector<Value> v(m_blanco.size());
    // Walks the stored positions in step with the fields. The name is ignored, so the order of the
    // lookups is all that ties a value to its column.
    size_t k = 0;
    camposMovimiento(
        m, [&](std::string_view) { return m_posiciones[k++]; },
        [&](int i, Value x) {
            if (i >= 0) v[static_cast<size_t>(i)] = std::move(x);
        });
    for (size_t i : m_sinCampo) v[i] = m_blanco[i];
    // An unset year writes nothing, and m_sinCampo does not include this column, so the blank
    // value has to be copied here.
    if (!m.prdopago && m_prdopago >= 0)
        v[static_cast<size_t>(m_prdopago)] = m_blanco[static_cast<size_t>(m_prdopago)];
    return storage::Record(std::move(v));
}

// Adds one row and returns what the table's append gives. It opens no transaction, so a caller
// that posts several rows as a unit must open one around them.
storage::Result<uint32_t> EscritorMovimientos::agregar(const Movimiento& m) {
    return m_tabla.append(registro(m));
}

namespace {
// Finds columns by name, ignoring case, for code that has a layout but no table. It searches from
// the start each time and gives -1 when nothing matches.
struct Indices {
    explicit Indices(const storage::Layout& l) : layout(l) {}
    int operator()(std::string_view name) const {
        const std::string up = core::text::upper(name);
        for (size_t i = 0; i < layout.size(); ++i)
            if (core::text::upper(layout[i].name) == up) return static_cast<int>(i);
        return -1;
    }
    // Held by reference, so the layout must outlive this object.
    const storage::Layout& layout;
};
}  // namespace

// The reverse of toRecord. It starts from a bare Movimiento and not from movimientoConMarcas, so
// the marks are those stored in the row, not the fixed ones.
Movimiento fromRecord(const storage::Record& r, const storage::Layout& layout) {
    Indices ix(layout);
    auto t = [&](std::string_view f) { return texto(r, ix(f)); };
    auto n = [&](std::string_view f) { return numero(r, ix(f)); };
    Movimiento m;
    m.apu_dir = t("apu_dir");
    // The year is set only from a numeric value, which keeps a row without a year apart from a row
    // with year 0.
    if (int i = ix("prdopago"); i >= 0 && static_cast<size_t>(i) < r.size() && r[i].isNumber())
        m.prdopago = static_cast<int>(r[i].number().toInt64());
    m.tipo = t("tipo");
    m.codcon = t("codcon");
    m.numero = t("numero");
    m.comproba = t("comproba");
    m.tipo_comp = t("tipo_comp");
    m.emision = fecha(r, ix("emision"));
    m.vence = fecha(r, ix("vence"));
    m.fec_fac = fecha(r, ix("fec_fac"));
    m.hora = t("hora");
    m.detalle = t("detalle");
    m.monto = n("monto");
    m.base_imp = n("base_imp");
    m.interes = n("interes");
    m.de = n("de");
    m.neto = n("neto");
    m.retencion = n("retencion");
    m.codigo = t("codigo");
    m.conta_cont = t("conta_cont");
    m.cod_int = t("cod_int");
    m.cod_de = t("cod_de");
    m.codigo_org = t("codigo_org");
    m.codigo_ban = t("codigo_ban");
    m.numero_ban = t("numero_ban");
    m.tipo_ban = t("tipo_ban");
    m.monto_ban = n("monto_ban");
    m.detall_ban = t("detall_ban");
    m.rferen = t("rferen");
    m.cod_prc = t("cod_prc");
    m.cod_prd = t("cod_prd");
    m.cod_prdo = t("cod_prdo");
    m.cod_prco = t("cod_prco");
    m.cod_prdoc = t("cod_prdoc");
    m.cod_prcoc = t("cod_prcoc");
    m.in_prc = t("in_prc");
    m.in_prd = t("in_prd");
    m.in_prdo = t("in_prdo");
    m.in_prco = t("in_prco");
    m.in_prdoc = t("in_prdoc");
    m.in_prcoc = t("in_prcoc");
    m.an_prc = t("an_prc");
    m.an_prd = t("an_prd");
    m.an_prdo = t("an_prdo");
    m.an_prco = t("an_prco");
    m.an_prdoc = t("an_prdoc");
    m.an_prcoc = t("an_prcoc");
    m.origen = t("origen");
    m.orden_mov = t("orden_mov");
    m.cruzar = t("cruzar");
    m.autm = t("autm");
    m.impr = t("impr");
    m.tipo_oper = t("tipo_oper");
    m.recorre = n("recorre");
    m.forma_pre = t("forma_pre");
    m.cta_natu = t("cta_natu");
    m.nocntblzar = logico(r, ix("nocntblzar"));
    m.correcion = t("correcion");
    return m;
}

// Suits a single row, since the names are looked up on each call; for many rows
// EscritorMovimientos looks them up once.
storage::Result<uint32_t> appendMovimiento(storage::Table& t, const Movimiento& m) {
    return t.append(toRecord(m, t));
}

namespace {
// Sums `monto` over the visible rows that `pasa` accepts, reading only the
// fields it needs.
template <class Pred>
storage::Result<Decimal> sumar(storage::Table& t, Pred pasa) {
    const int iApu = t.fieldIndex("apu_dir");
    const int iNum = t.fieldIndex("numero");
    const int iAnio = t.fieldIndex("prdopago");
    const int iMonto = t.fieldIndex("monto");
    // Without these two columns the sum would come out as zero and pass for a settled balance, so
    // it is reported as an error instead. The other two may be missing.
    if (iApu < 0 || iMonto < 0) return storage::Status::invalid("ICTRAKEL sin apu_dir o monto");
    Decimal total;
    storage::Cursor c = t.scan();
    while (c.valid()) {
        // Reads only the fields needed from the cursor, without building a record for each row.
        const std::string apu = core::text::trimmedRight(c.raw(iApu));
        const std::string num = iNum >= 0 ? core::text::trimmedRight(c.raw(iNum)) : std::string();
        // A row with no numeric year is offered to the test as year 0, and one without a numero
        // column as empty text.
        int anio = 0;
        if (iAnio >= 0) {
            expr::Value v = c.get(iAnio);
            if (v.isNumber()) anio = static_cast<int>(v.number().toInt64());
        }
        if (pasa(apu, num, anio)) {
            expr::Value v = c.get(iMonto);
            if (v.isNumber()) total += v.number();
        }
        (void)c.next();
    }
    // The loop also ends when the scan fails, so the status is checked before the total is
    // returned; a partial sum never goes out as a balance.
    if (!c.status().isOk()) return c.status();
    return total;
}
}  // namespace

// Adds charges and payments alike under one establishment, number and year: a charge of 500 and a
// payment of -200 leave 300. No matching row gives zero, not an error.
storage::Result<Decimal> saldoFactura(storage::Table& t, std::string_view matricula,
                                      std::string_view numero, int prdopago) {
    const std::string mat = core::text::trimmed(matricula), num = core::text::trimmed(numero);
    return sumar(t, [&](const std::string& a, const std::string& n, int anio) {
        // Both sides are trimmed, so padding in the column or in the argument does not hide a
        // match.
        return core::text::trimmed(a) == mat && core::text::trimmed(n) == num && anio == prdopago;
    });
}

// Covers every year and document number of the establishment.
storage::Result<Decimal> saldoEstablecimiento(storage::Table& t, std::string_view matricula) {
    const std::string mat = core::text::trimmed(matricula);
    return sumar(t, [&](const std::string& a, const std::string&, int) {
        return core::text::trimmed(a) == mat;
    });
}

// The same sum over movements already in memory. One difference from the table form: a movement
// without a year matches no year here, not even 0.
Decimal saldoFactura(std::span<const Movimiento> filas, std::string_view matricula,
                     std::string_view numero, int prdopago) {
    const std::string mat = core::text::trimmed(matricula), num = core::text::trimmed(numero);
    Decimal total;
    for (const auto& m : filas)
        if (core::text::trimmed(m.apu_dir) == mat && core::text::trimmed(m.numero) == num &&
            m.prdopago && *m.prdopago == prdopago)
            total += m.monto;
    return total;
}

// In-memory counterpart of the table form; an empty span gives zero.
Decimal saldoEstablecimiento(std::span<const Movimiento> filas, std::string_view matricula) {
    const std::string mat = core::text::trimmed(matricula);
    Decimal total;
    for (const auto& m : filas)
        if (core::text::trimmed(m.apu_dir) == mat) total += m.monto;
    return total;
}

// Starts from a blank row, as the movement form does, so columns not named here keep their blank
// value.
storage::Record toRecord(const BaseLiquidacion& b, const storage::Table& t) {
    storage::Record r = t.blank();
    auto put = [&](std::string_view f, Value v) { detail::poner(r, t, f, std::move(v)); };
    put("matricula", b.matricula);
    put("periodo", b.periodo);
    put("registro", b.registro);
    put("actividad", b.actividad);
    put("ingresosbr", b.ingresosbr);
    put("otrosingre", b.otrosingre);
    put("deduccione", b.deduccione);
    put("basegravab", b.basegravab);
    put("tarifa", b.tarifa);
    put("baseimpues", b.baseimpues);
    put("valor", b.valor);
    put("factor", b.factor);
    put("totalbase", b.totalbase);
    put("avoin", b.avoin);
    put("retencion", b.retencion);
    put("retefavor", b.retefavor);
    put("corrige", b.corrige);
    put("emision", b.emision);
    return r;
}

// The reverse of the toRecord above, finding each column by name in the given layout.
BaseLiquidacion baseFromRecord(const storage::Record& r, const storage::Layout& layout) {
    Indices ix(layout);
    auto t = [&](std::string_view f) { return texto(r, ix(f)); };
    auto n = [&](std::string_view f) { return numero(r, ix(f)); };
    BaseLiquidacion b;
    b.matricula = t("matricula");
    b.periodo = t("periodo");
    b.registro = t("registro");
    b.actividad = t("actividad");
    b.ingresosbr = n("ingresosbr");
    b.otrosingre = n("otrosingre");
    b.deduccione = n("deduccione");
    b.basegravab = n("basegravab");
    b.tarifa = n("tarifa");
    b.baseimpues = n("baseimpues");
    b.valor = n("valor");
    b.factor = t("factor");
    b.totalbase = n("totalbase");
    b.avoin = n("avoin");
    b.retencion = n("retencion");
    b.retefavor = n("retefavor");
    b.corrige = t("corrige");
    b.emision = fecha(r, ix("emision"));
    return b;
}

namespace {
// Decides whether a base row belongs to a settlement: an annual one is known by establishment and
// periodo, any other by establishment and exact issue date. The row's texts are trimmed here, but
// mat and periodo must come in trimmed.
bool esDeLiquidacion(const BaseLiquidacion& b, TipoLiquidacion tipo, const std::string& mat,
                     const std::string& periodo, const expr::Date& emision) {
    if (core::text::trimmed(b.matricula) != mat) return false;
    if (tipo == TipoLiquidacion::Anual) return core::text::trimmed(b.periodo) == periodo;
    return b.emision == emision;
}
}  // namespace

// Returns the matching rows in the order they were read; none matching gives an empty vector, not
// an error.
storage::Result<std::vector<BaseLiquidacion>> leerBases(storage::Table& t, TipoLiquidacion tipo,
                                                        std::string_view matricula,
                                                        std::string_view periodo,
                                                        const expr::Date& emision) {
    auto filas = detail::leerFilas(t);
    if (!filas) return filas.status();
    const std::string mat = core::text::trimmed(matricula), per = core::text::trimmed(periodo);
    std::vector<BaseLiquidacion> out;
    for (const auto& r : *filas) {
        BaseLiquidacion b = baseFromRecord(r, t.fields());
        if (esDeLiquidacion(b, tipo, mat, per, emision)) out.push_back(std::move(b));
    }
    return out;
}

// Marks the settlement's present rows as deleted and appends the new ones. An empty filas just
// removes the old rows. A failure midway leaves the marks already made, so the caller needs a
// transaction around it if the old rows must survive.
storage::Status reemplazarBases(storage::Table& t, TipoLiquidacion tipo, std::string_view matricula,
                                std::string_view periodo, const expr::Date& emision,
                                std::span<const BaseLiquidacion> filas) {
    // The rows are read with their record numbers before any is marked, so the marking does not
    // disturb a scan in progress.
    auto actuales = detail::leerFilasNumeradas(t);
    if (!actuales) return actuales.status();
    const std::string mat = core::text::trimmed(matricula), per = core::text::trimmed(periodo);
    for (const auto& f : *actuales) {
        if (esDeLiquidacion(baseFromRecord(f.registro, t.fields()), tipo, mat, per, emision))
            STORAGE_TRY(t.setDeleted(f.recno, true));
    }
    return agregarBases(t, filas);
}

// Stops at the first row that fails and returns its status; the rows before it have been appended
// by then. With no rows it succeeds.
storage::Status agregarBases(storage::Table& t, std::span<const BaseLiquidacion> filas) {
    for (const auto& b : filas) {
        auto r = t.append(toRecord(b, t));
        if (!r) return r.status();
    }
    return {};
}

// Carries a row over to a table with another layout. Target columns without a namesake in the
// source, or whose namesake holds another kind of value, keep their blank value.
storage::Record copiarPorNombre(const storage::Record& from, const storage::Layout& fromLayout,
                                const storage::Table& to) {
    storage::Record r = to.blank();
    // Bounded by both sizes, so a record shorter than its layout is not read past its end.
    for (size_t i = 0; i < fromLayout.size() && i < from.size(); ++i) {
        int j = to.fieldIndex(fromLayout[i].name);
        if (j < 0) continue;
        const auto& dst = to.fields()[static_cast<size_t>(j)];
        const expr::Value& v = from[i];
        // Only values of the target field's kind are copied.
        bool same = (dst.type == 'C' || dst.type == 'M') ? v.isText()
                    : (dst.type == 'N' || dst.type == 'F' || dst.type == 'I' || dst.type == 'Y')
                        ? v.isNumber()
                    : dst.type == 'D' ? v.isDate()
                    : dst.type == 'L' ? v.isLogical()
                                      : false;
        // A text "12" is therefore not put into a numeric column; nothing is converted.
        if (same) r[static_cast<size_t>(j)] = v;
    }
    return r;
}

}  // namespace billing
