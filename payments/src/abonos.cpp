/*
 * Posts the lines of a payment, prescription or annulment: it writes them to ICTRAKEL, stages
 * their accounting movements and moves the voucher series forward. The constructor prepares the
 * lines and aceptar posts them: it checks them, takes the folder lock, confirms that the voucher
 * still holds, writes inside one transaction and hands over to accounting after the commit. For
 * ICTRAKEL, a line that covers several invoices is split by filasPorFactura, which relies on the
 * open capitals summed by capitalAbierto; accounting gets the same line whole. actsaldodaa stands
 * apart and adds an amount to one account's balance.
 */
#include "payments/abonos.h"

#include <algorithm>
#include <cctype>

#include "billing/accounting.h"
#include "billing/numbering.h"
#include "core/engine_messages.h"
#include "core/text.h"
#include "lectura.h"
#include "payments/consecutivo.h"
#include "storage/transaction.h"

namespace payments {

using expr::Decimal;
using expr::Value;
namespace t = textos_abonos;

namespace {

struct Item {
    std::string numero;
    // Serves as the invoice's capital only when the open capitals have no entry for it; zero when
    // its text is not a number.
    Decimal monto;
};

// The items "[" invoice "," amount "]" of Varias_cuo.
std::vector<Item> items(std::string_view texto) {
    // "[F1,100][F2,50]" gives F1 with 100 and F2 with 50. Text without a "[" gives an empty list,
    // which filasPorFactura takes as a line for a single invoice.
    std::vector<Item> out;
    size_t i = 0;
    while ((i = texto.find('[', i)) != std::string_view::npos) {
        const size_t coma = texto.find(',', i);
        const size_t cierre = texto.find(']', i);
        // A "[" that lacks its comma or its "]" ends the reading, and the items read so far are
        // kept. The last test catches "[F1]", where the comma found would belong to a later item.
        if (coma == std::string_view::npos || cierre == std::string_view::npos || coma > cierre)
            break;
        Item it;
        it.numero = core::text::trimmed(texto.substr(i + 1, coma - i - 1));
        auto d = Decimal::parse(core::text::trimmed(texto.substr(coma + 1, cierre - coma - 1)));
        it.monto = d ? *d : Decimal{};
        out.push_back(std::move(it));
        i = cierre + 1;
    }
    return out;
}

// Splits `total` by `pesos` (rounded to cents), the first share taking what
// rounding leaves; equal shares when the weights add up to 0.
std::vector<Decimal> repartir(const Decimal& total, const std::vector<Decimal>& pesos) {
    // There must be at least one weight, since out[0] is written without a test. Splitting 100 by
    // weights 1, 1 and 1 gives 33.33 to the second and third shares and 33.34 to the first.
    const size_t n = pesos.size();
    std::vector<Decimal> out(n);
    Decimal suma;
    for (const Decimal& p : pesos) suma += p;
    Decimal resto = total;
    for (size_t i = 1; i < n; ++i) {
        out[i] = suma.isZero() ? (total / Decimal::fromInt(static_cast<int64_t>(n))).round(2)
                               : (total * pesos[i] / suma).round(2);
        resto -= out[i];
    }
    // Taking the remainder here makes the shares add up to exactly `total`, so splitting a line
    // does not alter the sums of the voucher.
    out[0] = resto;
    return out;
}

// Carries a line over to the accounting movement field by field. A field added to both types has
// to be copied here too, or the movement keeps its default.
billing::Movimiento contable(const LineaPago& l) {
    billing::Movimiento m;
    m.apu_dir = l.apu_dir;
    m.emision = l.emision;
    m.tipo_comp = l.tipo_comp;
    m.codigo = l.codigo;
    m.conta_cont = l.conta_cont;
    m.comproba = l.comproba;
    m.codcon = l.codcon;
    m.monto = l.monto;
    m.numero = l.numero;
    m.cod_int = l.cod_int;
    m.interes = l.interes;
    m.tipo_ban = l.tipo_ban;
    m.codigo_ban = l.codigo_ban;
    m.numero_ban = l.numero_ban;
    m.monto_ban = l.monto_ban;
    m.detall_ban = l.detall_ban;
    m.de = l.de;
    m.cod_de = l.cod_de;
    m.vence = l.vence;
    m.tipo = l.tipo;
    m.detalle = l.detalle;
    // Both budget lists are filled by position, in the order prd, prc, prdo, prco, prdoc, prcoc;
    // swapping two entries would still compile.
    m.interestBudget = {l.in_prd, l.in_prc, l.in_prdo, l.in_prco, l.in_prdoc, l.in_prcoc};
    m.tipo_oper = l.tipo_oper;
    m.budget = {l.cod_prd, l.cod_prc, l.cod_prdo, l.cod_prco, l.cod_prdoc, l.cod_prcoc};
    m.hora = l.hora;
    return m;
}

std::string enmarcado(std::string_view s) {
    return "   " + std::string(s) + "   ";
}

}  // namespace

// Adds up the amounts of the valuation's movements by invoice, concept, payment year and due date.
// Charges and credits under the same key net out, so 100 and -40 leave 60 open.
CapitalAbierto capitalAbierto(const Valoracion& v) {
    CapitalAbierto out;
    for (const Movimiento& mv : v.copia)
        out[{mv.numero, mv.codcon, mv.prdopago, static_cast<int>(mv.vence.days())}] += mv.monto;
    return out;
}

// Splits a line over its own invoice and those listed in variasCuo, one row per invoice. The
// result has at least one row, and its amounts add up to those of the line.
std::vector<LineaPago> filasPorFactura(const LineaPago& l, const CapitalAbierto& abierto) {
    const std::vector<Item> otras = items(l.variasCuo);
    if (otras.empty()) return {l};
    std::vector<std::string> numeros = {l.numero};
    std::vector<Decimal> capitales;
    for (const Item& it : otras) numeros.push_back(it.numero);
    // The concept, year and due date come from the line, so the invoices of one line are told
    // apart by number alone.
    auto buscar = [&](const std::string& numero) -> std::optional<Decimal> {
        auto it = abierto.find({numero, l.codcon, l.prdopago, static_cast<int>(l.vence.days())});
        if (it == abierto.end()) return std::nullopt;
        return it->second;
    };
    for (size_t i = 0; i < numeros.size(); ++i) {
        auto c = buscar(numeros[i]);
        // An overpaid invoice counts as zero capital. For an invoice that is not found, the amount
        // written in variasCuo stands in; the line's own invoice has no such amount and gets zero.
        capitales.push_back(c ? std::max(*c, Decimal{})
                              : (i == 0 ? Decimal{} : otras[i - 1].monto));
    }
    // The capital paid fills the invoices in the order they stand.
    const Decimal pagado = -l.monto;
    std::vector<Decimal> capital(numeros.size());
    Decimal resto = pagado;
    for (size_t i = 0; i < numeros.size(); ++i) {
        // With open capitals of 60 and 70, a payment of 100 gives 60 and 40. A negative payment,
        // which is a credit, gives zero here and leaves the whole amount in `resto`.
        capital[i] =
            pagado.sign() >= 0 ? std::min(capitales[i], std::max(resto, Decimal{})) : Decimal{};
        resto -= capital[i];
    }
    // A payment of 150 against 60 and 70 leaves 20, so the first invoice gets 80. A credit lands
    // whole on the first invoice in the same way.
    capital[0] += resto;  // what the open capitals do not hold
    // The other amounts follow the capital each invoice received. A line that pays interest alone
    // has no such capital, so the open capitals serve as weights instead.
    const std::vector<Decimal>& pesos = pagado.isZero() ? capitales : capital;
    const auto base = repartir(l.base_imp, pesos), interes = repartir(l.interes, pesos),
               de = repartir(l.de, pesos), neto = repartir(l.neto, pesos),
               banco = repartir(l.monto_ban, pesos);
    std::vector<LineaPago> out;
    for (size_t i = 0; i < numeros.size(); ++i) {
        LineaPago f = l;
        f.numero = numeros[i];
        f.monto = -capital[i];
        f.base_imp = base[i];
        f.interes = interes[i];
        f.de = de[i];
        f.neto = neto[i];
        f.monto_ban = banco[i];
        out.push_back(std::move(f));
    }
    return out;
}

// Adds `monto` to the balance of the first row whose CODIGO matches `cuenta`. An unlisted `tipo`,
// a missing column or an unknown account returns an ok status with nothing written, so the caller
// cannot tell these cases from an update.
storage::Status actsaldodaa(const std::filesystem::path& carpeta, std::string_view tabla,
                            std::string_view tipo, std::string_view cuenta, const Decimal& monto) {
    const std::string nombre = core::text::trimmed(tabla);
    // Dots and path separators are refused, so the name cannot lead out of `carpeta`. The cast is
    // needed because isalnum is undefined for negative char values.
    const bool enForma = !nombre.empty() && std::all_of(nombre.begin(), nombre.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_' || c == '-';
    });
    if (!enForma) return storage::Status::invalid("Nombre de tabla no válido: " + nombre);
    const std::string clase = core::text::trimmed(tipo);
    if (clase.empty() || std::string_view("CON,PRE,BAN").find(clase) == std::string_view::npos)
        return {};
    auto t = detail::Tabla::abrir(carpeta, nombre, true);
    if (!t) return t.status();
    storage::Table& tb = t->tabla();
    const int iCod = t->campo("CODIGO");
    // The sign picks the column: above zero goes to DEBITOS, zero or below to CREDITOS. The amount
    // is added with its sign in both cases.
    const int iCampo = t->campo(monto.sign() > 0 ? "DEBITOS" : "CREDITOS");
    if (iCod < 0 || iCampo < 0) return {};
    const std::string clave = core::text::trimmed(cuenta);
    for (storage::Cursor c = tb.scan(); c.valid(); (void)c.next()) {
        if (core::text::trimmed(c.raw(iCod)) != clave) continue;
        auto r = tb.read(c.recno());
        if (!r) return r.status();
        expr::Value& v = (*r)[static_cast<size_t>(iCampo)];
        // A balance that holds no number counts as zero.
        v = Value((v.isNumber() ? v.number() : Decimal{}) + monto);
        return tb.update(c.recno(), *r);
    }
    return {};
}

Abonos::Abonos(core::Session& session, core::Dialogs& dialogs, core::ProcessRunner& runner,
               Pagos& pagos, std::vector<LineaPago> lineas)
    : m_session(session),
      m_dialogs(dialogs),
      m_runner(runner),
      m_pagos(pagos),
      m_lineas(std::move(lineas)) {
    // The open capitals are summed once here, and aceptar later splits the lines by these figures.
    // Without a valuation the map stays empty and the amounts in variasCuo are used.
    if (const Valoracion* v = pagos.valoracion()) {
        m_abierto = capitalAbierto(*v);
        m_gNumero = v->gNumero;
    }
    // Built before activar runs, so it is given the lines with their blank invoice numbers not yet
    // filled in.
    m_relacion = relacion(m_lineas);
    m_session.set("ELNUMERADO", std::string());
    m_session.set("ELCOMPROBA", std::string());
    activar();
}

void Abonos::activar() {
    for (LineaPago& l : m_lineas)
        if (core::text::trimmed(l.numero).empty()) l.numero = m_gNumero;
}

std::string Abonos::factura() const {
    return std::string(t::kFactura) + enmarcado(m_lineas.empty() ? "" : m_lineas.front().numero);
}

std::string Abonos::comprobante() const {
    return std::string(t::kComprobante) +
           enmarcado(m_lineas.empty() ? "" : m_lineas.front().comproba);
}

// Returns Cerrar when these lines cannot be posted as they stand, Sigue when the user may try
// again, and Registrado once the data is committed, even if the hand-over then fails.
Desenlace Abonos::aceptar() {
    const std::filesystem::path carpeta = m_session.dataFolder();
    const ModoPagos modo = m_pagos.modo();
    const bool esPago = modo == ModoPagos::Pagos;
    // Both stay blank until the commit, so a value in them means that a posting was stored.
    m_session.set("ELNUMERADO", std::string());
    m_session.set("ELCOMPROBA", std::string());
    if (!esPago)
        for (LineaPago& l : m_lineas) l.tipo_comp = "NC";
    if (m_lineas.empty()) {
        m_dialogs.stop(textos_aplicacion::kSinLineas);
        return Desenlace::Cerrar;
    }
    if (!comprobanteCuadra(m_lineas, esPago)) {
        m_dialogs.stop(textos_aplicacion::kDescuadre);
        return Desenlace::Cerrar;
    }
    const std::string voucher = m_lineas.front().comproba;
    // Worked out before anything is written, so an exhausted series stops the posting while the
    // tables are still untouched.
    const auto siguiente = billing::siguienteNumero(voucher);
    if (!siguiente) {
        m_dialogs.stop(billing::kMensajeNumeracionAgotada);
        return Desenlace::Cerrar;
    }
    auto fallo = [&](std::string_view tabla, const storage::Status& st) {
        m_dialogs.stop("Error Nº: " + core::tableError(tabla, st) +
                       "\nNo se registró el movimiento.");
        return Desenlace::Sigue;
    };

    // One posting at a time: the lock holds from the voucher check to the
    // emptying of the staging tables.
    auto lock = storage::FolderLock::acquire(carpeta, 3000);
    if (!lock) {
        if (lock.status().code() == storage::Code::Locked) {
            m_dialogs.stop(t::kCarpetaOcupada);
            return Desenlace::Sigue;
        }
        return fallo("carpeta de datos", lock.status());
    }
    // From here on the lock is held; the returns before the staging begins give it up with the
    // local variable.
    const billing::HandOverContext ctx = billing::HandOverContext::fromSession(m_session);
    const expr::Date hoy = m_session.workingDate();
    const std::string mm = billing::monthText(hoy);
    if (!billing::checkMonthOnline(m_dialogs, carpeta, ctx.program.build, mm))
        return Desenlace::Sigue;

    Consecutivo consecutivo(carpeta, m_session, m_dialogs);
    auto otraVez = consecutivo.repetir(modo);
    if (!otraVez) return fallo("ICCONSEC", otraVez.status());
    auto usado = consecutivo.usado(esPago ? "IN" : "NC", voucher, hoy.year());
    if (!usado) return fallo("ICTRAKEL", usado.status());
    // The voucher was drawn when the lines were made, and another posting may have taken it since.
    // It must still be the number the series offers and must not be in use for the working year.
    if (!*otraVez || **otraVez != voucher || *usado) {
        m_dialogs.stop(std::string(t::kComprobanteCambio) + voucher +
                       std::string(t::kApliqueDeNuevo));
        return Desenlace::Cerrar;
    }

    // The lock moves into the staging object, so it lasts as long as `staging` does and the local
    // `lock` must not be used afterwards.
    auto staging = billing::Staging::begin(ctx, std::move(lock).value());
    if (!staging) return fallo("ICTRACON", staging.status());

    std::vector<billing::Movimiento> movs;
    for (const LineaPago& l : m_lineas) movs.push_back(contable(l));
    // The last line staged (in account order) names the invoice the series follows.
    std::vector<const LineaPago*> orden;
    for (const LineaPago& l : m_lineas) orden.push_back(&l);
    // Codes compare as text, and lines with equal codes keep their order. With codes 1305, 4110
    // and 4110 the third line is the last one.
    std::stable_sort(orden.begin(), orden.end(),
                     [](const LineaPago* a, const LineaPago* b) { return a->codigo < b->codigo; });
    const std::string elNumerado = orden.back()->numero;

    {
        // The block limits the life of the transaction: each failure inside returns before the
        // commit, and the hand-over starts only after the block has closed.
        auto tx = storage::Transaction::begin(carpeta);
        if (!tx) return fallo("ICTRAKEL", tx.status());

        // The promise date of the late-filing penalty goes.
        auto icmae = detail::Tabla::abrir(carpeta, "ICMAE", true);
        if (!icmae) return fallo("ICMAE", icmae.status());
        if (const int iFecha = icmae->campo("fechaextem"); iFecha >= 0) {
            const int iMat = icmae->campo("matricula");
            storage::Table& tb = icmae->tabla();
            // The record numbers are gathered first, so no row is updated while the cursor is
            // still moving over the table.
            std::vector<uint32_t> filas;
            for (storage::Cursor c = tb.scan(); c.valid(); (void)c.next())
                if (core::text::trimmed(c.raw(iMat)) == m_pagos.matricula())
                    filas.push_back(c.recno());
            for (uint32_t recno : filas) {
                auto r = tb.read(recno);
                if (!r) return fallo("ICMAE", r.status());
                (*r)[static_cast<size_t>(iFecha)] = Value(expr::Date{});
                if (auto st = tb.update(recno, *r); !st.isOk()) return fallo("ICMAE", st);
            }
        }

        auto ictrakel = detail::Tabla::abrir(carpeta, "ICTRAKEL", true);
        if (!ictrakel) return fallo("ICTRAKEL", ictrakel.status());
        for (const LineaPago& l : m_lineas)
            for (const LineaPago& f : filasPorFactura(l, m_abierto)) {
                auto a = ictrakel->tabla().append(registroDe(f, ictrakel->tabla()));
                if (!a) return fallo("ICTRAKEL", a.status());
            }

        const billing::PaymentKind kind = esPago ? billing::PaymentKind::Payment
                                          : modo == ModoPagos::Prescripcion
                                              ? billing::PaymentKind::Prescription
                                              : billing::PaymentKind::Annulment;
        // Staged before the commit, so a failure here also keeps the ICTRAKEL rows from being
        // committed.
        if (auto st = (*staging)->stagePayment(movs, kind, m_dialogs); !st.isOk())
            return fallo("ICTRACON", st);

        // The series: the voucher's and, when the paid invoice is of the
        // "IC" form, the invoices'.
        auto con = detail::Tabla::abrir(carpeta, "ICCONSEC", true);
        if (con) {
            const std::string periodo = core::text::trimmed(m_session.workingYear());
            storage::Table& tb = con->tabla();
            const int iPer = con->campo("periodo");
            // Without a row for the working year no series moves on, and the posting still goes
            // through. A missing ICCONSEC table is accepted in the same way.
            std::optional<uint32_t> fila;
            for (storage::Cursor c = tb.scan(); c.valid(); (void)c.next())
                if (iPer >= 0 && core::text::trimmed(c.raw(iPer)) == periodo) {
                    fila = c.recno();
                    break;
                }
            if (fila) {
                auto r = tb.read(*fila);
                if (!r) return fallo("ICCONSEC", r.status());
                auto poner = [&](std::string_view campo, const std::string& v) {
                    if (int i = con->campo(campo); i >= 0) (*r)[static_cast<size_t>(i)] = Value(v);
                };
                poner(esPago ? "numin" : "numnc", *siguiente);
                if (auto fc = billing::siguienteNumero(elNumerado)) poner("numfc", *fc);
                if (auto st = tb.update(*fila, *r); !st.isOk()) return fallo("ICCONSEC", st);
            }
        } else if (con.status().code() != storage::Code::NotFound) {
            return fallo("ICCONSEC", con.status());
        }
        if (auto st = tx->commit(); !st.isOk()) return fallo("ICTRAKEL", st);
    }
    m_session.set("ELNUMERADO", elNumerado);
    m_session.set("ELCOMPROBA", voucher);

    // Stored: the screen starts over whatever the hand-over does.
    const billing::HandOverOutcome salida = (*staging)->handOver(m_runner, m_dialogs, mm);
    // Runs even when the hand-over fails, because the payment is already stored and must not be
    // applied a second time.
    m_pagos.reiniciar();
    if (salida != billing::HandOverOutcome::Failed)
        m_dialogs.message(core::Icon::None, std::string(t::kExito) + voucher);
    return Desenlace::Registrado;
}

}  // namespace payments
