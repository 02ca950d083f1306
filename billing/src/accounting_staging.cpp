// Staging of accounting rows, the run of the accounting program and the
// emptying, all under the data-folder lock of one posting.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <utility>

#include "accounting_rows.h"
#include "billing/accounting.h"
#include "core/engine_messages.h"
#include "core/text.h"
#include "storage/transaction.h"

namespace billing {

namespace fs = std::filesystem;
using detail::dataFolderArgument;
using detail::RowBuilder;

namespace {

constexpr std::string_view kOrigenCargos = "Rerirezar o Zed.";
constexpr std::string_view kOrigenPagos = "Rerirezar o Zedadeze";
constexpr std::array<std::string_view, std::tuple_size_v<Staging::Filas>> kStagingTables = {
    "ICTRACON", "ICTRAPRE", "ICTRABAN", "ICDIR"};

std::string eightDigits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08d", n);
    return buf;
}

std::string twoDigits(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// The mark of a hand-over under way, in the data folder: written just before
// the accounting program is started on the staged rows, with the number of
// rows each staging table then held, and removed once they are emptied. The
// program has those rows from the moment it is started; a mark found by a
// later posting (this one cut off by a kill or a power cut before the
// emptying) tells that they were handed over, and they are emptied then:
// left staged, the next hand-over would post them a second time.
constexpr std::string_view kMarcaEntrega = "ICTRACON.ENT";

fs::path marcaEntrega(const fs::path& folder) {
    return folder / std::string(kMarcaEntrega);
}

// Makes the folder's entries (a file created or removed) durable.
void sincronizarCarpeta(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The rows of each staging table the mark names, by table; none without a
// mark.
std::optional<Staging::Filas> leerMarca(const fs::path& folder) {
    std::ifstream in(marcaEntrega(folder));
    if (!in) return std::nullopt;
    Staging::Filas filas{};
    for (uint32_t& n : filas) in >> n;
    if (!in) return std::nullopt;
    return filas;
}

void quitarMarca(const fs::path& folder) {
    std::error_code ec;
    if (fs::remove(marcaEntrega(folder), ec)) sincronizarCarpeta(folder);
}

void setBudget(RowBuilder& row, const BudgetCodes& b) {
    row.text("cod_prd", b.cod_prd)
        .text("cod_prc", b.cod_prc)
        .text("cod_prdo", b.cod_prdo)
        .text("cod_prco", b.cod_prco)
        .text("cod_prdoc", b.cod_prdoc)
        .text("cod_prcoc", b.cod_prcoc);
}

}  // namespace

struct Staging::Impl {
    HandOverContext ctx;
    std::optional<storage::FolderLock> lock;
    std::unique_ptr<storage::Table> tracon, trapre, traban;
    int hora2 = 2;  // the next row's sequence number within this posting

    std::string origenPagos() const {
        return ctx.program.build == AccountingBuild::Win ? std::string(kOrigenPagos) : ctx.origen;
    }
    std::string origenCargos() const {
        return ctx.program.build == AccountingBuild::Win ? std::string(kOrigenCargos) : ctx.origen;
    }

    static storage::Result<std::unique_ptr<storage::Table>> openTable(const fs::path& folder,
                                                                      std::string_view name) {
        auto path = storage::findFile(folder, name);
        if (!path)
            return storage::Status::notFound("No existe la tabla de integración " +
                                             std::string(name) + " en " + folder.string());
        return storage::Table::open(*path, {storage::OpenMode::Shared, 0});
    }

    storage::Status ensure(std::unique_ptr<storage::Table>& slot, std::string_view name) {
        if (slot) return {};
        auto t = openTable(ctx.dataFolder, name);
        if (!t) return t.status();
        slot = std::move(t).value();
        return {};
    }

    // The common columns of a payment or re-integration row, from its movement.
    void fillCommon(RowBuilder& row, const Movimiento& m, std::string_view tipoComp) const {
        row.text("tipo_comp", tipoComp)
            .text("comproba", m.comproba)
            .set("fecha_com", m.emision)
            .text("tipo", m.tipo)
            .text("numero",
                  core::text::trimmed(m.numero).empty() ? std::string("00000001") : m.numero)
            .text("cta_dir", m.apu_dir)
            .text("detalle", m.detalle)
            .text("origen", origenPagos())
            .text("tipo_oper", m.tipo_oper)
            .text("impr", "N")
            .set("vence", m.vence);
        setBudget(row, m.budget);
        row.text("hora", m.hora)
            .text("tipo_cta", "I")
            .text("forma_pre", "D")
            .text("cta_natu", "I")
            .set("fec_fac", m.emision)
            .text("codcon", m.codcon);
    }
};

Staging::Staging(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Staging::~Staging() {
    // A mark emptied inside the posting's transaction goes once that
    // transaction has committed the emptying (every row it names is marked
    // deleted; a rollback brought them back and the mark stays). Left, it
    // would outlive the rows it names: after the staging tables are
    // compacted, its numbers would name rows staged since and never handed
    // over. The folder lock is still held here.
    if (!m_markEmptied || storage::Transaction::inProgress()) return;
    const auto filas = leerMarca(m_impl->ctx.dataFolder);
    if (!filas) return;
    bool emptied = true;
    const storage::Status st = forEachTable([&](size_t i, storage::Table& t) -> storage::Status {
        storage::Cursor c = t.scan(true);
        for (; emptied && c.valid() && c.recno() <= (*filas)[i]; (void)c.next())
            emptied = c.deleted();
        return c.status();
    });
    if (st && emptied) quitarMarca(m_impl->ctx.dataFolder);
}

storage::Result<std::unique_ptr<Staging>> Staging::begin(const HandOverContext& ctx,
                                                         int lockRetryMs) {
    auto lock = storage::FolderLock::acquire(ctx.dataFolder, lockRetryMs);
    if (!lock && lock.status().code() == storage::Code::Locked)
        return storage::Status::locked(
            "Otra estación está grabando o integrando con contabilidad en esta carpeta de datos. "
            "Intente de nuevo en un momento.");
    if (!lock) return lock.status();
    return begin(ctx, std::move(lock).value());
}

storage::Result<std::unique_ptr<Staging>> Staging::begin(const HandOverContext& ctx,
                                                         storage::FolderLock heldLock) {
    auto impl = std::make_unique<Impl>();
    impl->ctx = ctx;
    impl->lock.emplace(std::move(heldLock));
    STORAGE_TRY(impl->ensure(impl->tracon, "ICTRACON"));
    if (impl->tracon->fieldIndex("codigo") < 0 || impl->tracon->fieldIndex("monto") < 0)
        return storage::Status::invalid("La tabla ICTRACON no tiene los campos codigo y monto");
    std::unique_ptr<Staging> staging(new Staging(std::move(impl)));
    // A hand-over cut off after the program was started: its rows go now,
    // before this posting stages its own. Inside the posting's transaction
    // the mark stays until the emptying is committed (see the destructor)
    // or the next hand-over replaces it: emptying the same rows again
    // changes nothing.
    if (auto filas = leerMarca(ctx.dataFolder)) {
        STORAGE_TRY(staging->emptyUpTo(*filas));
        if (!storage::Transaction::inProgress())
            quitarMarca(ctx.dataFolder);
        else
            staging->m_markEmptied = true;
    }
    return staging;
}

storage::Status Staging::stageCharge(const StagedCharge& c) {
    Impl& s = *m_impl;
    auto stageOne = [&](const std::string& codigo, const expr::Decimal& monto) -> storage::Status {
        RowBuilder row(*s.tracon);
        row.text("codigo", codigo)
            .set("monto", monto)
            .text("tipo_comp", "NC")
            .text("comproba", c.comproba)
            .set("fecha_com", c.emision)
            .text("tipo", "FC")
            .text("numero", c.numero)
            .text("cta_dir", c.matricula)
            .text("detalle", c.detalle)
            .text("origen", s.origenCargos())
            .text("nit", core::text::trimmed(c.nit))
            .text("tipo_oper", "FC")
            .text("impr", "N")
            .set("vence", c.vence);
        setBudget(row, c.budget);
        row.text("hora", c.hora)
            .text("tipo_cta", "I")
            .text("forma_pre", "D")
            .text("cta_natu", "I")
            .set("fec_fac", c.emision)
            .text("codcon", c.codcon)
            .text("hora2", eightDigits(s.hora2));
        auto r = s.tracon->append(row.record());
        if (!r) return r.status();
        ++s.hora2;
        ++m_rowsStaged;
        return {};
    };
    // The pair is one: a lone leg would never balance and would hold every
    // later hand-over back. Joins the posting's transaction when it has one.
    auto tx = storage::Transaction::begin(s.ctx.dataFolder);
    if (!tx) return tx.status();
    const int before = m_rowsStaged, hora2 = s.hora2;
    storage::Status st = stageOne(c.codigo, c.monto);
    if (st) st = stageOne(c.conta_cont, -c.monto);
    if (st) st = tx->commit();
    if (!st) {
        tx->rollback();
        m_rowsStaged = before;
        s.hora2 = hora2;
    }
    return st;
}

namespace {

std::vector<const Movimiento*> byCodigo(const std::vector<Movimiento>& rows) {
    std::vector<const Movimiento*> order;
    order.reserve(rows.size());
    for (const Movimiento& m : rows) order.push_back(&m);
    std::stable_sort(order.begin(), order.end(), [](const Movimiento* a, const Movimiento* b) {
        return a->codigo < b->codigo;
    });
    return order;
}

struct InterestBudget {
    std::string co2, co3;
};

// conta_co2 and conta_co3 of the QXINTPRE row of an interest account; empty
// when the table or the row is missing.
InterestBudget lookUpInterest(const fs::path& dataFolder, const std::string& account) {
    auto path = storage::findFile(dataFolder, "QXINTPRE");
    if (!path) return {};
    auto t = storage::Table::open(*path, {storage::OpenMode::Shared, 0});
    if (!t) return {};
    storage::Table& table = **t;
    const int part = table.fieldIndex("conta_part");
    if (part < 0) return {};
    const std::string key = core::text::trimmed(account);
    // A damaged QXINTPRE reads as no budget: the caller stops with its message.
    for (storage::Cursor c = table.scan(); c.valid(); (void)c.next()) {
        expr::Value v = c.get(part);
        if (!v.isText() || core::text::trimmed(v.text()) != key) continue;
        auto rec = table.read(c.recno());
        if (!rec) return {};
        return {core::text::trimmed(detail::textField(table, *rec, "conta_co2")),
                core::text::trimmed(detail::textField(table, *rec, "conta_co3"))};
    }
    return {};
}

}  // namespace

storage::Status Staging::stagePayment(const std::vector<Movimiento>& lines, PaymentKind kind,
                                      core::Dialogs& dialogs) {
    Impl& s = *m_impl;
    const bool isPayment = kind == PaymentKind::Payment;
    const std::string tipoComp = isPayment ? "IN" : "NC";
    auto tx = storage::Transaction::begin(s.ctx.dataFolder);
    if (!tx) return tx.status();

    auto append = [&](storage::Table& t, const RowBuilder& row) -> storage::Status {
        auto r = t.append(row.record());
        if (!r) return r.status();
        ++m_rowsStaged;
        return {};
    };

    for (const Movimiento* line : byCodigo(lines)) {
        const Movimiento& m = *line;
        if (!core::text::trimmed(m.codigo_ban).empty()) {
            auto bankRow = [&](storage::Table& t) {
                RowBuilder row(t);
                row.text("codigo", m.codigo_ban).set("monto", m.monto_ban);
                s.fillCommon(row, m, tipoComp);
                row.text("tipo", m.tipo_ban)
                    .text("numero", m.numero_ban)
                    .text("detalle", m.detall_ban);
                if (!m.emision.isEmpty())
                    row.text("dia", twoDigits(m.emision.day()))
                        .text("mes", twoDigits(m.emision.month()))
                        .text("ano", std::to_string(m.emision.year()));
                return row;
            };
            STORAGE_TRY(append(*s.tracon, bankRow(*s.tracon)));
            STORAGE_TRY(s.ensure(s.traban, "ICTRABAN"));
            STORAGE_TRY(append(*s.traban, bankRow(*s.traban)));
        }
        if (!m.monto.isZero()) {
            RowBuilder row(*s.tracon);
            row.text("codigo", m.codigo).set("monto", m.monto);
            s.fillCommon(row, m, tipoComp);
            STORAGE_TRY(append(*s.tracon, row));
        }
        if (!m.interes.isZero() && isPayment) {
            RowBuilder row(*s.tracon);
            row.text("codigo", m.cod_int).set("monto", -m.interes);
            s.fillCommon(row, m, tipoComp);
            row.text("tipo", "IN").text("detalle", "Interés " + m.detalle);
            setBudget(row, m.interestBudget);
            STORAGE_TRY(append(*s.tracon, row));
        }
        if (!m.de.isZero()) {
            RowBuilder row(*s.tracon);
            row.text("codigo", m.cod_de).set("monto", m.de);
            s.fillCommon(row, m, tipoComp);
            row.text("tipo", "DE").text("detalle", "Descuento " + m.detalle);
            STORAGE_TRY(append(*s.tracon, row));
        }
        if (isPayment && !core::text::trimmed(m.budget.cod_prc).empty() &&
            !core::text::trimmed(m.budget.cod_prd).empty()) {
            STORAGE_TRY(s.ensure(s.trapre, "ICTRAPRE"));
            const expr::Decimal x = (m.monto.abs() - m.de.abs()).abs();
            auto budgetRow = [&](const std::string& codigo, const expr::Decimal& monto) {
                RowBuilder row(*s.trapre);
                row.text("codigo", codigo).set("monto", monto);
                s.fillCommon(row, m, tipoComp);
                return row;
            };
            STORAGE_TRY(append(*s.trapre, budgetRow(m.budget.cod_prd, x)));
            STORAGE_TRY(append(*s.trapre, budgetRow(m.budget.cod_prc, -x)));
            if (!m.interes.isZero()) {
                InterestBudget ib = lookUpInterest(s.ctx.dataFolder, m.cod_int);
                if (ib.co2.empty() || ib.co3.empty()) {
                    dialogs.stop("No existe tabla de integración para la cuenta de interés " +
                                 core::text::trimmed(m.cod_int));
                } else {
                    RowBuilder debit = budgetRow(ib.co2, m.interes);
                    debit.text("tipo", "IN").text("detalle", "Interés " + m.detalle);
                    STORAGE_TRY(append(*s.trapre, debit));
                    RowBuilder credit = budgetRow(ib.co3, -m.interes.abs());
                    credit.text("tipo", "IN").text("detalle", "Interés " + m.detalle);
                    STORAGE_TRY(append(*s.trapre, credit));
                }
            }
        }
    }
    return tx->commit();
}

storage::Status Staging::stageReintegration(const std::vector<Movimiento>& receipts) {
    Impl& s = *m_impl;
    // Rows equal in every column read are one receipt row.
    std::vector<Movimiento> distinct;
    for (const Movimiento& m : receipts)
        if (std::find(distinct.begin(), distinct.end(), m) == distinct.end()) distinct.push_back(m);

    auto tx = storage::Transaction::begin(s.ctx.dataFolder);
    if (!tx) return tx.status();
    auto append = [&](const RowBuilder& row) -> storage::Status {
        auto r = s.tracon->append(row.record());
        if (!r) return r.status();
        ++m_rowsStaged;
        return {};
    };
    for (const Movimiento* line : byCodigo(distinct)) {
        const Movimiento& m = *line;
        if (!core::text::trimmed(m.codigo_ban).empty()) {
            RowBuilder row(*s.tracon);
            row.text("codigo", m.codigo_ban).set("monto", m.monto_ban);
            s.fillCommon(row, m, "IN");
            row.text("tipo", m.tipo_ban).text("numero", m.numero_ban).text("detalle", m.detall_ban);
            STORAGE_TRY(append(row));
        }
        if (!m.monto.isZero()) {
            RowBuilder row(*s.tracon);
            row.text("codigo", m.codigo).set("monto", m.monto);
            s.fillCommon(row, m, "IN");
            STORAGE_TRY(append(row));
        }
        if (!m.interes.isZero()) {
            RowBuilder row(*s.tracon);
            row.text("codigo", m.cod_int).set("monto", -m.interes);
            s.fillCommon(row, m, "IN");
            row.text("tipo", "IN").text("detalle", "Interés " + m.detalle);
            setBudget(row, m.interestBudget);
            STORAGE_TRY(append(row));
        }
        if (!m.de.isZero()) {
            RowBuilder row(*s.tracon);
            row.text("codigo", m.cod_de).set("monto", m.de);
            s.fillCommon(row, m, "IN");
            row.text("tipo", "DE").text("detalle", "Descuento " + m.detalle);
            STORAGE_TRY(append(row));
        }
    }
    return tx->commit();
}

HandOverOutcome Staging::handOver(core::ProcessRunner& runner, core::Dialogs& dialogs,
                                  std::string_view mm) {
    Impl& s = *m_impl;
    if (!isMonthText(mm)) {
        dialogs.stop(monthNotOnlineMessage(mm));
        return HandOverOutcome::Failed;
    }
    if (!s.ctx.program.executable) return HandOverOutcome::NoProgram;

    if (storage::Status marked = mark(); !marked) {
        dialogs.stop(handOverFailedMessage(mm, core::spanishMessage(marked)));
        return HandOverOutcome::Failed;
    }
    const std::vector<std::string> args = {"ICINTRACON", dataFolderArgument(s.ctx.dataFolder),
                                           std::string(mm)};
    core::ProcessResult r = runner.run(*s.ctx.program.executable, args, s.ctx.programRoot, true);
    if (!r.started || r.exitCode != 0) {
        std::string why = core::text::trimmed(r.error);
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
        if (why.empty())
            why = r.started ? "El programa de contabilidad terminó con el código " +
                                  std::to_string(r.exitCode) + "."
                            : "No se pudo iniciar el programa de contabilidad.";
        quitarMarca(s.ctx.dataFolder);  // the program took nothing: the rows stay staged
        dialogs.stop(handOverFailedMessage(mm, why));
        return HandOverOutcome::Failed;
    }
    storage::Status emptied = empty();
    if (emptied) quitarMarca(s.ctx.dataFolder);
    if (!emptied) {
        // The program has the rows: the mark stays, and the next posting
        // empties them before it stages its own.
        dialogs.stop(handOverFailedMessage(mm, "No se pudieron vaciar las tablas de integración: " +
                                                   core::spanishMessage(emptied)));
        return HandOverOutcome::Failed;
    }
    return HandOverOutcome::Posted;
}

storage::Status Staging::forEachTable(
    const std::function<storage::Status(size_t, storage::Table&)>& f) {
    Impl& s = *m_impl;
    for (size_t i = 0; i < kStagingTables.size(); ++i) {
        const std::string_view name = kStagingTables[i];
        std::unique_ptr<storage::Table> owned;
        storage::Table* t = nullptr;
        if (name == "ICTRACON") t = s.tracon.get();
        if (name == "ICTRAPRE" && s.trapre) t = s.trapre.get();
        if (name == "ICTRABAN" && s.traban) t = s.traban.get();
        if (!t) {
            if (!storage::findFile(s.ctx.dataFolder, name)) continue;
            auto opened = Impl::openTable(s.ctx.dataFolder, name);
            if (!opened) return opened.status();
            owned = std::move(opened).value();
            t = owned.get();
        }
        STORAGE_TRY(f(i, *t));
    }
    return {};
}

storage::Status Staging::mark() {
    m_markEmptied = false;  // this mark replaces the one emptied at the begin
    // The rows each table holds, deleted ones included (a missing table
    // holds none): the program is given every staged row up to there.
    Filas filas{};
    STORAGE_TRY(forEachTable([&filas](size_t i, storage::Table& t) -> storage::Status {
        auto n = t.count();
        if (!n) return n.status();
        filas[i] = *n;
        return {};
    }));
    std::string texto;
    for (uint32_t n : filas) texto += std::to_string(n) + "\n";
    const fs::path path = marcaEntrega(m_impl->ctx.dataFolder);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return storage::Status::ioError("No se pudo crear " + path.string());
    const bool escrito =
        ::write(fd, texto.data(), texto.size()) == ssize_t(texto.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!escrito) {
        quitarMarca(m_impl->ctx.dataFolder);
        return storage::Status::ioError("No se pudo escribir " + path.string());
    }
    sincronizarCarpeta(m_impl->ctx.dataFolder);
    return {};
}

storage::Status Staging::empty() {
    Filas todas;
    todas.fill(UINT32_MAX);
    return emptyUpTo(todas);
}

storage::Status Staging::emptyUpTo(const Filas& filas) {
    // All four tables or none: rows left staged after the program took them
    // would be posted twice.
    auto tx = storage::Transaction::begin(m_impl->ctx.dataFolder);
    if (!tx) return tx.status();
    STORAGE_TRY(forEachTable([&filas](size_t i, storage::Table& t) -> storage::Status {
        std::vector<uint32_t> rows;
        storage::Cursor c = t.scan();
        for (; c.valid() && c.recno() <= filas[i]; (void)c.next()) rows.push_back(c.recno());
        STORAGE_TRY(c.status());
        for (uint32_t recno : rows) STORAGE_TRY(t.setDeleted(recno, true));
        return {};
    }));
    return tx->commit();
}

}  // namespace billing
