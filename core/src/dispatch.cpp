/*
 * Runs the program's routines by module code or by name, and also holds a code check and the copy
 * of ICMAE into ICMAETEMPO. Codes are trimmed and upper-cased both when registered and when looked
 * up, so " kel42" and "KEL42" reach the same entry. callmodulo keeps the running code in the
 * session while its routine works; openDirect runs a routine with neither gate nor code.
 * registerCoreModules has to run before callmodulo can reach KEL42, KEL52 or KEL53, because an
 * unregistered code is ignored without a message.
 */
#include "core/dispatch.h"

#include "core/engine_messages.h"
#include "core/files.h"
#include "core/maintenance.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/text.h"

namespace core {

// Built on first use and kept until the program ends, so the pointers findModule hands out stay
// valid. Codes must be written here in upper case, since findModule converts only its argument.
// KEL34, KEL35 and KEL36 share frmprescrip and differ only in code and title.
const std::vector<ModuleInfo>& moduleTable() {
    static const std::vector<ModuleInfo> kTable = {
        {"KEL11", "edcficha", "FRMCONCEP", "frmconcep", "Conceptos", true},
        {"KEL12", "edcficha", "FRMTABLAS", "frmtablas", "Parametrización de Tablas", true},
        {"KEL13", "edcficha", "FRMPARAM", "frmparam", "Parametrización General", true},
        {"KEL14", "edcficha", "FRMSALDOS", "frmsaldos", "Saldos", true},
        {"KEL15", "edcficha", "frmaccesomod", "frmaccesomod", "Usuarios y Permisos", true},
        {"KEL16", "edcficha", "frmejercicio", "frmejercicio", "Cierre del Ejercicio", false},
        {"KEL21", "edcficha", "FRMFICHAS", "frmfichas", "Establecimientos", true},
        {"KEL31", "movimien", "FRMMVMTOS", "frmmvmtos", "FACTURACIÓN", true},
        {"KEL32", "movimien", "FRMFACGRAL", "frmfacgral", "Facturación General", true},
        {"KEL33", "movimien", "FRMANULAR", "frmanular", "Anulación de Factura", true},
        {"KEL34", "movimien", "Pagos", "frmprescrip", "Pagos", true},
        {"KEL35", "movimien", "Pagos", "frmprescrip", "Prescripción de Deuda", true},
        {"KEL36", "movimien", "Pagos", "frmprescrip", "Anulación de Deuda", true},
        {"KEL37", "movimien", "FRMCORRECIONES", "frmcorreciones", "CORRECIÓN", true},
        {"KEL42", "informes", "", "", "", true},
        {"KEL51", "movimien", "FRMREVERSAR", "frmreversar", "Reversar", false},
        {"KEL52", "reorganizar", "", "", "", true},
        {"KEL53", "program2", "", "", "", true},
        {"KEL54", "movimien", "FRMCONSULTA", "frmconsulta", "Consulta", true},
        {"KEL55", "edcficha", "FRMCAPTUSALDO", "frmcaptusaldo", "Captura de Saldos", false},
        {"KEL56", "edcficha", "FRMACTUALIZA", "frmactualiza", "Cuentas presupuestales", false},
    };
    return kTable;
}

const ModuleInfo* findModule(std::string_view code) {
    std::string c = text::upper(text::trim(code));
    for (const auto& m : moduleTable())
        if (m.code == c) return &m;
    return nullptr;
}

// The first dispatcher built on a context becomes that context's dispatcher; a second one on the
// same context does not replace it.
Dispatcher::Dispatcher(Context& ctx) : m_ctx(ctx) {
    if (!ctx.dispatcher) ctx.dispatcher = this;
}

// Unhooks only itself, so destroying a second dispatcher leaves the first one reachable while the
// context never keeps a pointer to this destroyed one.
Dispatcher::~Dispatcher() {
    if (m_ctx.dispatcher == this) m_ctx.dispatcher = nullptr;
}

void Dispatcher::registerModule(std::string_view code, Routine routine) {
    m_modules[text::upper(text::trim(code))] = std::move(routine);
}

bool Dispatcher::hasModule(std::string_view code) const {
    return m_modules.count(text::upper(text::trim(code))) != 0;
}

void Dispatcher::callmodulo(std::string_view modulo) {
    std::string code = text::upper(text::trim(modulo));
    auto it = m_modules.find(code);
    if (it == m_modules.end()) return;
    // The gate sees only registered codes, already trimmed and upper-cased. A refusal returns
    // before the session is touched.
    if (m_gate && !m_gate(code)) return;
    // A routine may dispatch again (a modeless screen's button): keep the
    // outer code and give it back afterwards.
    const expr::Value* outer = m_ctx.session.get(settings::kModulo);
    // A copy is needed because outer points at the session's own value, which the next set
    // changes. Without an outer code the variable is erased at the end instead of blanked, so it
    // becomes unset again.
    std::optional<expr::Value> saved;
    if (outer) saved = *outer;
    m_ctx.session.set(settings::kModulo, code);
    Routine routine = it->second;  // the registry may change while it runs
    routine(m_ctx);
    if (saved)
        m_ctx.session.set(settings::kModulo, *saved);
    else
        m_ctx.session.erase(settings::kModulo);
}

void Dispatcher::registerDirect(std::string_view name, Routine routine) {
    m_direct[text::upper(text::trim(name))] = std::move(routine);
}

bool Dispatcher::hasDirect(std::string_view name) const {
    return m_direct.count(text::upper(text::trim(name))) != 0;
}

void Dispatcher::openDirect(std::string_view name) {
    auto it = m_direct.find(text::upper(text::trim(name)));
    if (it == m_direct.end()) return;
    // Runs from a copy, so the routine may replace its own entry in m_direct while it works.
    Routine routine = it->second;
    routine(m_ctx);
}

// Does nothing until a preview function has been set.
void Dispatcher::previewReport(const std::string& layout) {
    if (m_preview) m_preview(m_ctx, layout);
}

void registerCoreModules(Dispatcher& d) {
    // KEL42 reports failure only through its status, so this wrapper turns it into a dialog.
    d.registerModule("KEL42", [](Context& c) {
        storage::Status st = KEL42(c);
        if (!st)
            c.dialogs.stop(std::string(msg::kErrorTabla) + "ICMAETEMPO: " + spanishMessage(st));
    });
    d.registerModule("KEL52", [](Context& c) { KEL52(c, true); });
    d.registerModule("KEL53", [](Context& c) { KEL53(c, true); });
}

// Accepts digits and the unaccented capitals A to Z: "A1" passes, while "a1" and "A 1" are
// refused. The first bad character ends the check, so one message appears at most. An empty code
// passes because the loop has nothing to test.
bool VALICOD(std::string_view codigo, Dialogs& dialogs) {
    for (char c : codigo) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
        if (!ok) {
            dialogs.stop(msg::kCodigoInvalido);
            return false;
        }
    }
    return true;
}

void ALTD() {}
void ALTD(bool) {}

// ICMAE is opened before the old copy is dropped, so a missing or unreadable source leaves an
// existing ICMAETEMPO as it was. An error while rows are being copied returns with the new table
// partly filled.
storage::Status KEL42(Context& ctx) {
    const auto data = ctx.session.dataFolder();
    auto src = findTable(data, "ICMAE");
    if (!src) return storage::Status::notFound("ICMAE");
    auto in = storage::Table::open(*src, {storage::OpenMode::ReadOnly});
    if (!in) return in.status();
    // tablePath returns an existing file under whatever letter case it has, so the drop below hits
    // that file.
    const auto dest = tablePath(data, "ICMAETEMPO");
    if (std::filesystem::exists(dest)) STORAGE_TRY(storage::dropTable(dest));
    auto out = storage::Table::create(dest, (*in)->fields());
    if (!out) return out.status();
    auto cur = (*in)->scan();
    for (; cur.valid(); (void)cur.next()) {
        // The new table was created from the source's field list, so position i is the same column
        // on both sides.
        storage::Record rec = (*out)->blank();
        for (size_t i = 0; i < rec.size(); ++i) rec[i] = cur.get(static_cast<int>(i));
        auto r = (*out)->append(rec);
        if (!r) return r.status();
    }
    // The loop stops both at the end of the table and on a read error. The cursor's status tells
    // them apart, which is why the result of next() can be dropped above.
    return cur.status();
}

}  // namespace core
