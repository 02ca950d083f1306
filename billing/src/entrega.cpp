/*
 * Passes billing data on to the accounting program: it tests a month, adds an establishment as a
 * third party and stages charge rows for the hand-over. For a posting, iniciar comes first and
 * gives the folder lock to the staging, cargo then stages one charge per ICTRAKEL row, and
 * entregar hands over what was staged.
 */
#include "entrega.h"

#include "billing/accounting.h"
#include "core/text.h"

namespace billing::entrega {

namespace {
// A missing field or a value that is neither text nor number gives empty text. Numbers are
// accepted too, so a telephone stored as a number still reaches the directory.
std::string textoDe(const storage::Table& t, const storage::Record& r, std::string_view campo) {
    int i = t.fieldIndex(campo);
    if (i < 0) return {};
    const expr::Value& v = r[static_cast<size_t>(i)];
    if (v.isText()) return core::text::trimmed(v.text());
    if (v.isNumber()) return v.number().toString(0);
    return {};
}
}  // namespace

bool mesEnLinea(const core::Session& session, core::Dialogs& dialogs, std::string_view mm) {
    HandOverContext ctx = HandOverContext::fromSession(session);
    if (!siteTestsMonth(HandOverSite::Billing, ctx.program.build, session)) return true;
    return checkMonthOnline(dialogs, ctx.dataFolder, ctx.program.build, mm);
}

storage::Status agregarTercero(const core::Session& session, const storage::Table& icmae,
                               const storage::Record& r, std::string_view identificacion) {
    Tercero t;
    t.matricula = textoDe(icmae, r, "matricula");
    t.nombre_est = textoDe(icmae, r, "nombre_est");
    t.nombres = textoDe(icmae, r, "nombres");
    t.apellidos = textoDe(icmae, r, "apellidos");
    t.direccion = textoDe(icmae, r, "direccion");
    t.telefono1 = textoDe(icmae, r, "telefono1");
    t.fax = textoDe(icmae, r, "fax");
    t.identificacion = std::string(identificacion);
    auto added = addThirdParty(session.dataFolder(), t);
    // NotFound becomes success, so the caller's posting goes on; other failures are passed up.
    if (!added && added.status().code() == storage::Code::NotFound) return {};
    return added.status();
}

struct Entrega::Impl {
    HandOverContext ctx;
    std::unique_ptr<Staging> staging;
};

Entrega::Entrega(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Entrega::~Entrega() = default;

storage::Result<std::unique_ptr<Entrega>> Entrega::iniciar(const core::Session& session,
                                                           storage::FolderLock bloqueo) {
    auto impl = std::make_unique<Impl>();
    impl->ctx = HandOverContext::fromSession(session);
    auto s = Staging::begin(impl->ctx, std::move(bloqueo));
    if (!s) return s.status();
    impl->staging = std::move(s).value();
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<Entrega>(new Entrega(std::move(impl)));
}

storage::Status Entrega::cargo(const storage::Table& ictrakel, const storage::Record& fila,
                               std::string_view nit) {
    Movimiento m = Movimiento::fromRecord(ictrakel, fila);
    StagedCharge c;
    c.codigo = m.codigo;
    c.conta_cont = m.conta_cont;
    c.monto = m.monto;
    c.comproba = m.comproba;
    c.emision = m.emision;
    c.numero = m.numero;
    // ICTRAKEL keeps the establishment's registration code in apu_dir.
    c.matricula = m.apu_dir;
    c.detalle = m.detalle;
    c.nit = std::string(nit);
    c.vence = m.vence;
    c.budget = m.budget;
    c.hora = m.hora;
    c.codcon = m.codcon;
    return m_impl->staging->stageCharge(c);
}

bool Entrega::entregar(const core::Session& session, core::ProcessRunner& runner,
                       core::Dialogs& dialogs, std::string_view mm) {
    if (!siteRunsProgram(HandOverSite::Billing, session)) return true;
    return m_impl->staging->handOver(runner, dialogs, mm) != HandOverOutcome::Failed;
}

}  // namespace billing::entrega
