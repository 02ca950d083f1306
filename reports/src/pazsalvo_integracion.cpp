/*
 * Hands the fee movements of a certificate over to the accounting program. integracionw picks the
 * movements of the session's voucher and date, stages them as accounting rows in one transaction,
 * runs the program on the data folder and empties the staging table once it ends well. It reads
 * the voucher from the session, where elconsecutivo or elconsecutivo2 puts it, so the number must
 * be drawn first. The folder lock is held from before the reading until the function returns.
 */
#include "reports/pazsalvo_integracion.h"

#include <vector>

#include "core/engine_messages.h"
#include "core/text.h"
#include "reports/pazsalvo.h"
#include "storage/folder.h"

namespace fs = std::filesystem;
using expr::Decimal;
using expr::Value;

namespace reports {

namespace ps = pazsalvo;

namespace {

// A field the table does not have is passed over in silence, so the same filling code serves
// tables with fewer fields.
void poner(const storage::Table& t, storage::Record& r, std::string_view campo, Value v) {
    const int i = t.fieldIndex(campo);
    if (i >= 0) r[static_cast<size_t>(i)] = std::move(v);
}

// The session receives the number only after numerarPazSalvo has committed it; on failure the
// earlier value stays.
bool sacar(core::Context& ctx, bool agregar) {
    auto numero = numerarPazSalvo(ctx, ps::kRegistroPredial, agregar);
    if (!numero) return false;
    ctx.session.set(ps::kElcomprobaespz, *numero);
    return true;
}

}  // namespace

// A new number is also added to the register as an issued row.
bool elconsecutivo(core::Context& ctx) {
    return sacar(ctx, true);
}

// A new number is only returned, without a row of its own; an available number is still marked as
// issued.
bool elconsecutivo2(core::Context& ctx) {
    return sacar(ctx, false);
}

// Fills what all rows of a movement share. The amount and the account code are left to the caller,
// which may also replace tipo, numero and detalle afterwards, so this has to run first.
void llenarresto(const storage::Table& t, storage::Record& r, const billing::Movimiento& m) {
    poner(t, r, "tipo_comp", m.tipo_comp);
    poner(t, r, "comproba", m.comproba);
    poner(t, r, "origen", std::string(ps::kOrigenPredial));
    poner(t, r, "fecha_com", m.emision);
    poner(t, r, "tipo", m.tipo);
    poner(t, r, "numero", m.numero);
    poner(t, r, "cta_dir", m.apu_dir);
    poner(t, r, "detalle", m.detalle);
    poner(t, r, "tipo_oper", m.tipo_oper);
    poner(t, r, "impr", "N");
    poner(t, r, "vence", m.vence);
    poner(t, r, "cod_prd", m.budget.cod_prd);
    poner(t, r, "cod_prc", m.budget.cod_prc);
    poner(t, r, "cod_prdo", m.budget.cod_prdo);
    poner(t, r, "cod_prco", m.budget.cod_prco);
    poner(t, r, "cod_prdoc", m.budget.cod_prdoc);
    poner(t, r, "cod_prcoc", m.budget.cod_prcoc);
    poner(t, r, "hora", m.hora);
    poner(t, r, "tipo_cta", "I");
    poner(t, r, "forma_pre", "D");
    poner(t, r, "cta_natu", "I");
    // Set only where the table declares this field as a date; with another type it keeps what the
    // record had.
    const int fec = t.fieldIndex("fec_fac");
    if (fec >= 0 && t.fields()[static_cast<size_t>(fec)].type == 'D')
        r[static_cast<size_t>(fec)] = m.emision;
    poner(t, r, "codcon", m.codcon);
}

billing::HandOverOutcome integracionw(core::Context& ctx, std::string_view cuenta) {
    using billing::HandOverOutcome;
    const fs::path folder = ctx.session.dataFolder();
    const expr::Date fecha = ctx.session.date(ps::kLafecha);
    if (fecha.isEmpty()) {
        ctx.dialogs.stop(ps::kFaltaFecha);
        return HandOverOutcome::Failed;
    }
    const std::string mm = billing::monthText(fecha);
    const std::string voucher = core::text::trimmed(ctx.session.text(ps::kElcomprobaespz));
    const std::string account = core::text::upperTrimmed(cuenta);
    auto fail = [&](std::string_view table, const storage::Status& st) {
        ctx.dialogs.stop(core::tableError(table, st));
        return HandOverOutcome::Failed;
    };

    auto df = storage::DataFolder::open(folder);
    if (!df) return fail(ps::kIntegracionPredial, df.status());
    // Staging, hand-over and emptying hold the folder, so no other
    // workstation stages into or empties these rows meanwhile.
    auto lock = (*df)->lock(3000);
    if (!lock) {
        ctx.dialogs.stop(ps::kCarpetaOcupada);
        return HandOverOutcome::Failed;
    }

    // The certificate's fee movements.
    std::vector<billing::Movimiento> movs;
    {
        auto trakel = (*df)->openTable(ps::kMovimientosPredial, {storage::OpenMode::ReadOnly});
        if (!trakel) return fail(ps::kMovimientosPredial, trakel.status());
        storage::Table& t = *trakel.value();
        const int codcon = t.fieldIndex("codcon");
        for (uint32_t recno = 1;; ++recno) {
            auto count = t.count();
            if (!count) return fail(ps::kMovimientosPredial, count.status());
            if (recno > count.value()) break;
            auto rec = t.read(recno);
            if (!rec) return fail(ps::kMovimientosPredial, rec.status());
            if (rec->deleted) continue;
            billing::Movimiento m = billing::Movimiento::fromRecord(t, *rec);
            const std::string code =
                codcon >= 0 && (*rec)[static_cast<size_t>(codcon)].isText()
                    ? core::text::upperTrimmed((*rec)[static_cast<size_t>(codcon)].text())
                    : std::string();
            // All four must match: account, date, a concept code that begins with PAZ, and the
            // voucher. Without a codcon field the code is empty, so no movement is taken.
            if (core::text::upperTrimmed(m.apu_dir) == account && m.emision == fecha &&
                code.compare(0, 3, "PAZ") == 0 && m.comproba == voucher)
                movs.push_back(std::move(m));
        }
    }

    // The staged rows, all or none.
    const storage::Status staged = [&]() -> storage::Status {
        // Each early return below leaves without commit, so a failed row does not leave half a
        // voucher staged.
        auto tx = (*df)->begin();
        if (!tx) return tx.status();
        auto tracon = (*df)->openTable(ps::kIntegracionPredial);
        if (!tracon) return tracon.status();
        storage::Table& t = *tracon.value();
        const int comproba = t.fieldIndex("comproba");
        const int monto = t.fieldIndex("monto");
        auto add = [&](const billing::Movimiento& m, std::string_view codigo, const Decimal& amount,
                       const std::string* tipo, const std::string* numero,
                       const std::string& detalle) -> storage::Status {
            storage::Record r = t.blank();
            llenarresto(t, r, m);
            poner(t, r, "codigo", std::string(codigo));
            poner(t, r, "monto", amount);
            // A null pointer keeps the value that llenarresto took from the movement; bank,
            // interest and discount rows pass their own.
            if (tipo) poner(t, r, "tipo", *tipo);
            if (numero) poner(t, r, "numero", *numero);
            poner(t, r, "detalle", detalle);
            auto added = t.append(r);
            return added ? storage::Status::ok() : added.status();
        };
        // One bank row for the voucher: each movement that carries a bank
        // account replaces the positive rows of the voucher staged so far
        // with the running total.
        Decimal banco;
        // With bank amounts 100 and 50, the first pass adds a row of 100, and the second marks it
        // deleted and adds one of 150. This loop must finish before the next one: the receivable
        // rows carry the same voucher and may be positive, so they would be deleted here as well.
        for (const auto& m : movs) {
            if (m.codigo_ban.empty()) continue;
            banco += m.monto_ban;
            if (comproba >= 0 && monto >= 0) {
                storage::Cursor c = t.scan();
                // The record numbers are collected first and deleted after the scan, so the cursor
                // does not walk a table that is changing under it.
                std::vector<uint32_t> drop;
                while (c.valid()) {
                    const Value v = c.get(comproba);
                    const Value a = c.get(monto);
                    if (v.isText() && core::text::trimmed(v.text()) == voucher && a.isNumber() &&
                        a.number().sign() > 0)
                        drop.push_back(c.recno());
                    (void)c.next();
                }
                STORAGE_TRY(c.status());
                for (uint32_t recno : drop) STORAGE_TRY(t.setDeleted(recno, true));
            }
            STORAGE_TRY(add(m, m.codigo_ban, banco, &m.tipo_ban, &m.numero_ban, m.detall_ban));
        }
        // Per movement: receivable, interest and discount rows.
        const std::string in = "IN", de = "DE";
        for (const auto& m : movs) {
            // A zero amount gets no row. Interest changes sign, so 30 is staged as -30, while the
            // discount keeps the sign it has.
            if (!m.monto.isZero())
                STORAGE_TRY(add(m, m.codigo, m.monto, nullptr, nullptr, m.detalle));
            if (!m.interes.isZero())
                STORAGE_TRY(add(m, m.cod_int, -m.interes, &in, nullptr, "Interés " + m.detalle));
            if (!m.de.isZero())
                STORAGE_TRY(add(m, m.cod_de, m.de, &de, nullptr, "Descuento " + m.detalle));
        }
        return tx->commit();
    }();
    if (!staged) return fail(ps::kIntegracionPredial, staged);

    const billing::AccountingProgram program =
        billing::detectAccountingProgram(ctx.session.programRoot());
    // The staged rows are already committed and remain in the table in this case.
    if (!program.executable) return HandOverOutcome::NoProgram;
    // Trailing slashes are removed, so "/data/" is passed as "/data"; a lone "/" is kept.
    std::string data = folder.string();
    while (data.size() > 1 && data.back() == '/') data.pop_back();
    const core::ProcessResult r =
        ctx.runner.run(*program.executable, {std::string(ps::kVerboPredial), data, mm},
                       ctx.session.programRoot(), true);
    // The runner's own error text comes first; only when it is empty is a reason built from the
    // exit code or the failed start.
    if (!r.started || r.exitCode != 0) {
        std::string why = core::text::trimmed(r.error);
        if (why.empty())
            why = r.started ? "El programa de contabilidad terminó con el código " +
                                  std::to_string(r.exitCode) + "."
                            : "No se pudo iniciar el programa de contabilidad.";
        ctx.dialogs.stop(billing::handOverFailedMessage(mm, why));
        return HandOverOutcome::Failed;
    }
    // The program has the rows: every row of JVTRACON goes, and the table
    // is compacted under exclusive use.
    auto tracon = (*df)->openTable(ps::kIntegracionPredial, {storage::OpenMode::Exclusive, 3000});
    // Reached only after exit code 0, so a failed run keeps its rows. A table that could not be
    // opened exclusively is reported in the same way as a failed emptying, and the outcome is
    // Failed although the program itself ended well.
    storage::Status emptied = tracon ? (*tracon)->zap() : tracon.status();
    if (!emptied) {
        ctx.dialogs.stop(billing::handOverFailedMessage(
            mm, "No se pudo vaciar " + std::string(ps::kIntegracionPredial) + ": " +
                    core::spanishMessage(emptied)));
        return HandOverOutcome::Failed;
    }
    return HandOverOutcome::Posted;
}

}  // namespace reports
