/*
 * Keeps the user permissions of the application: which menu bars, toolbar buttons and module codes
 * a user may use, and how those rights are edited and stored. One table of flags drives both
 * halves. Access answers questions from flags handed to it in memory, while Usuarios and
 * AgregarUsuario read and write the same flag fields in ICPASSWO rows. Usuarios must be opened
 * first; it holds the table exclusively and lends it to the add-user dialog, whose result comes
 * back through dialogClosed(). The helpers in users_detail report failures as a Status, and the
 * screen classes turn that into a message.
 */
#include "catalog/users.h"

#include <algorithm>

#include "catalog/users_messages.h"
#include "core/engine_messages.h"
#include "core/files.h"
#include "core/menu_model.h"
#include "users_table.h"

namespace catalog {

using namespace users_detail;

std::string_view pageCaption(Page page) {
    switch (page) {
        case Page::Dodizo:
            return "Dodizo";
        case Page::Fichas:
            return "Fichas";
        case Page::Movimientos:
            return "Movimientos";
        case Page::Informes:
            return "Informes";
        case Page::Procesos:
            return "Procesos";
    }
    // Reached only when page holds a value outside the cases above; the caption is then empty.
    return {};
}

bool pageHasSelectAll(Page page) {
    // selectAll() asks this too, so a request for Fichas changes nothing there, not even the
    // remembered tick.
    return page != Page::Fichas;
}

const std::vector<PermissionFlag>& permissionFlags() {
    // Each row ties a field of ICPASSWO to its screen page, its label, the menu bar it enables and
    // the code it gates. Bar 0 means there is no bar to enable, and an empty code means no code is
    // gated. The field text must match the table's field name, since the flags are read and
    // written through it. Informes has no row, so no flag is edited on that page.
    static const std::vector<PermissionFlag> k = {
        {"conceptos", Page::Dodizo, "Conceptos", "dodizo", 1, "KEL11"},
        {"ediciontab", Page::Dodizo, "Edición de Tablas", "dodizo", 2, "KEL12"},
        {"parametriz", Page::Dodizo, "Parametrizar", "dodizo", 3, "KEL13"},
        {"traersaldo", Page::Dodizo, "Traer saldos", "dodizo", 4, "KEL14"},
        {"clavesacce", Page::Dodizo, "Claves de acceso", "dodizo", 6, "KEL15"},
        {"fichas", Page::Fichas, "Establecimientos", "fichas", 1, "KEL21"},
        {"facturauno", Page::Movimientos, "Facturación Individual", "movimiento", 1, "KEL31"},
        // General billing has no menu bar; its flag still gates its code.
        {"facturados", Page::Movimientos, "Facturación por Rangos", "", 0, "KEL32"},
        {"anularfact", Page::Movimientos, "Anular Factura", "movimiento", 2, "KEL33"},
        {"pagos", Page::Movimientos, "Pagos", "movimiento", 3, "KEL34"},
        {"prescripci", Page::Movimientos, "Prescripción de Deuda", "movimiento", 4, "KEL35"},
        {"anulacion", Page::Movimientos, "Anulación de Deuda", "movimiento", 5, "KEL36"},
        {"reversar", Page::Procesos, "Reversar", "procesos", 1, "KEL51"},
        {"reorganiza", Page::Procesos, "Reorganizar", "procesos", 2, "KEL52"},
        {"reindexar", Page::Procesos, "Reindexar", "procesos", 3, "KEL53"},
        // The special processes open without a code ("Otros Procesos" bar 1).
        {"especiales", Page::Procesos, "Procesos Especiales", "otrosproce", 1, ""},
    };
    return k;
}

const PermissionFlag* findFlag(std::string_view field) {
    // Both sides are put in upper case, so "Pagos" and "PAGOS" find the same row. The pointer
    // returned stays valid, because the list is static and constant.
    std::string f = core::text::upper(field);
    for (const auto& p : permissionFlags())
        if (core::text::upper(p.field) == f) return &p;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Access

void Access::grant(std::string user, std::set<std::string> flags) {
    // Replaces whatever was granted before. Setting the user is also what makes hasFlag() start
    // consulting the flags; the names are stored in upper case because lookups are made that way.
    m_user = std::move(user);
    m_flags.clear();
    for (const auto& f : flags) m_flags.insert(core::text::upper(f));
}

bool Access::hasFlag(std::string_view field) const {
    // With no user granted, every flag counts as held. Once there is a user, only the flags in the
    // set do.
    return !m_user || m_flags.count(core::text::upper(field)) != 0;
}

bool Access::allows(std::string_view code) const {
    // The code is trimmed and put in upper case to match the table: " kel32 " becomes "KEL32",
    // whose answer is the flag "facturados". A code that no row lists, or an empty one, is
    // allowed.
    std::string c = core::text::upper(core::text::trim(code));
    for (const auto& p : permissionFlags())
        if (!p.code.empty() && p.code == c) return hasFlag(p.field);
    return true;
}

bool Access::gate(std::string_view code, core::Dialogs& dialogs) const {
    // Unlike allows(), a refusal here also shows the message, so callers need only stop when this
    // returns false.
    if (allows(code)) return true;
    dialogs.stop(msg::kSinPermiso, msg::kTituloAtencion);
    return false;
}

void Access::applyTo(core::Shell& shell) const {
    // Bars are switched both on and off, so applying again after another grant() also re-enables
    // what the earlier user lacked. Rows with bar 0, such as "facturados", are skipped.
    for (const auto& p : permissionFlags())
        if (p.bar > 0) shell.setBarEnabled(p.submenu, p.bar, hasFlag(p.field));
}

std::vector<int> Access::deniedToolbarButtons() const {
    std::vector<int> out;
    const auto& buttons = core::toolbarButtons();
    // Positions are reported from 1: a denied button at index 0 comes out as 1. Buttons without a
    // code are never listed.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (!buttons[i].code.empty() && !allows(buttons[i].code))
            out.push_back(static_cast<int>(i) + 1);
    return out;
}

// ---------------------------------------------------------------------------
// Table helpers

namespace users_detail {

std::string text(const storage::Table& t, const storage::Record& r, std::string_view field) {
    int i = t.fieldIndex(field);
    // The index is tested before the cast, since -1 turned into size_t would read far outside the
    // record.
    if (i < 0 || !r[static_cast<size_t>(i)].isText()) return {};
    return std::string(core::text::trim(r[static_cast<size_t>(i)].text()));
}

bool logical(const storage::Table& t, const storage::Record& r, std::string_view field) {
    int i = t.fieldIndex(field);
    // A missing field or one that is not logical reads as false, that is, as a permission not
    // held.
    return i >= 0 && r[static_cast<size_t>(i)].isLogical() && r[static_cast<size_t>(i)].logical();
}

void set(const storage::Table& t, storage::Record& r, std::string_view field, expr::Value v) {
    int i = t.fieldIndex(field);
    // A missing field is passed over silently, so callers that must know whether the value was
    // stored check the field first, as setFlag() and hashFits() do.
    if (i >= 0) r[static_cast<size_t>(i)] = std::move(v);
}

storage::Result<std::optional<uint32_t>> findRow(storage::Table& t, std::string_view field,
                                                 std::string_view value) {
    int f = t.fieldIndex(field);
    // A missing field is an error here, to keep it apart from the empty optional that means no row
    // matched.
    if (f < 0) return storage::Status::invalid(std::string(field));
    auto cur = t.scan();
    // Walks the table row by row and stops at the first match. Blanks around either side are
    // ignored, but case counts, so callers pass names in the case they are stored in.
    for (; cur.valid(); (void)cur.next()) {
        expr::Value v = cur.get(f);
        if (v.isText() && core::text::trim(v.text()) == core::text::trim(value))
            return std::optional<uint32_t>(cur.recno());
    }
    // The loop drops the result of next(), so a scan cut short by an error is told from one that
    // reached the end only here.
    if (!cur.status()) return cur.status();
    return std::optional<uint32_t>();
}

storage::Result<std::unique_ptr<storage::Table>> openTable(core::Context& ctx,
                                                           std::string_view name,
                                                           storage::OpenMode mode) {
    auto folder = storage::DataFolder::open(ctx.session.dataFolder());
    if (!folder) return folder.status();
    return (*folder)->openTable(name, {mode});
}

void tellTableError(core::Dialogs& dialogs, std::string_view table, const storage::Status& st,
                    std::string_view title) {
    // The "in use" message is kept for a locked ICPASSWO; a lock on another table gets the general
    // text with that table's name.
    if (st.code() == storage::Code::Locked && table == kPasswo)
        dialogs.stop(msg::kTablaEnUso, title);
    else
        dialogs.stop(std::string(msg::kErrorTablaUsuarios) + core::tableError(table, st), title);
}

storage::Status hashFits(const storage::Table& t, const std::string& hash) {
    int pass = t.fieldIndex("pass");
    // Demands room for the entire hash, since a shortened one could no longer be matched against a
    // password.
    if (pass < 0 || t.fields()[static_cast<size_t>(pass)].width < static_cast<int>(hash.size()))
        return storage::Status::invalid("ICPASSWO.PASS");
    return {};
}

storage::Status storeHash(storage::Table& t, uint32_t recno, const std::string& hash,
                          std::optional<expr::Date> fechapass) {
    // The width check comes before the row is read, so a hash that does not fit leaves the row as
    // it was.
    STORAGE_TRY(hashFits(t, hash));
    auto rec = t.read(recno);
    if (!rec) return rec.status();
    set(t, *rec, "pass", expr::Value(hash));
    // Without a date the row keeps the one it already has.
    if (fechapass) set(t, *rec, "fechapass", expr::Value(*fechapass));
    return t.update(recno, *rec);
}

}  // namespace users_detail

// ---------------------------------------------------------------------------
// Users screen

Usuarios::Usuarios(core::Context& ctx, PasswordCost cost) : m_ctx(ctx), m_cost(cost) {}

Usuarios::~Usuarios() {
    close();
}

bool Usuarios::open() {
    auto t = openTable(m_ctx, kPasswo, storage::OpenMode::Exclusive);
    storage::Status st = t.status();
    // names() lists the users through this tag, so it has to exist before the first call below.
    if (st) st = (*t)->addTag({"nombreuser", "nombreuser", false});
    if (!st) {
        tellTableError(m_ctx.dialogs, kPasswo, st, msg::kTituloAtencion);
        return false;
    }
    // The table is taken over only after both steps succeeded; on failure m_table and m_current
    // are left untouched.
    m_table = std::move(*t);
    auto all = names();
    m_current = all.empty() ? std::string() : all.front();
    return true;
}

void Usuarios::close() {
    m_table.reset();
}

std::vector<std::string> Usuarios::names() const {
    std::vector<std::string> out;
    // Gives an empty list when the table is closed or its order cannot be had; deleted and
    // unreadable rows are left out.
    if (!m_table) return out;
    auto order = m_table->ordered("nombreuser");
    if (!order) return out;
    for (uint32_t recno : *order) {
        auto rec = m_table->read(recno);
        if (!rec || rec->deleted) continue;
        out.push_back(text(*m_table, *rec, "nombreuser"));
    }
    return out;
}

std::optional<uint32_t> Usuarios::recnoOf(std::string_view name) const {
    if (!m_table || name.empty()) return std::nullopt;
    auto r = findRow(*m_table, "nombreuser", name);
    // A failed search and an unknown name look the same to the caller: both give no row.
    return r ? *r : std::nullopt;
}

void Usuarios::select(std::string_view name) {
    // A name not in the table leaves the current user unchanged.
    if (recnoOf(name)) m_current = std::string(core::text::trim(name));
}

bool Usuarios::flag(std::string_view field) const {
    auto recno = recnoOf(m_current);
    if (!recno) return false;
    auto rec = m_table->read(*recno);
    return rec && logical(*m_table, *rec, field);
}

bool Usuarios::setFlag(std::string_view field, bool value) {
    auto recno = recnoOf(m_current);
    // No current user or a missing field returns false without a message; only a failed read or
    // write is told to the user.
    if (!recno || m_table->fieldIndex(field) < 0) return false;
    auto rec = m_table->read(*recno);
    storage::Status st = rec.status();
    if (st) {
        set(*m_table, *rec, field, expr::Value(value));
        st = m_table->update(*recno, *rec);
    }
    if (!st) {
        tellTableError(m_ctx.dialogs, kPasswo, st, msg::kTituloAtencion);
        return false;
    }
    return true;
}

void Usuarios::selectAll(Page page, bool checked) {
    if (!pageHasSelectAll(page)) return;
    if (checked)
        m_selectAll.insert(page);
    else
        m_selectAll.erase(page);
    // Each flag is its own row update, made in table order, and the first failure stops the loop
    // with the earlier flags already changed. For Procesos that means up to four updates, from
    // "reversar" to "especiales".
    for (const auto& p : permissionFlags())
        if (p.page == page && !setFlag(p.field, checked)) return;
}

bool Usuarios::selectAllChecked(Page page) const {
    return m_selectAll.count(page) != 0;
}

std::unique_ptr<AgregarUsuario> Usuarios::nuevoUsuario() {
    // Only one dialog at a time: further calls return null until dialogClosed() clears the mark.
    // The dialog keeps a reference to the table, so close() must not run while it is alive.
    if (!m_table || m_dialogOpen) return nullptr;
    m_dialogOpen = true;
    return std::make_unique<AgregarUsuario>(m_ctx, *m_table, names().empty(), m_cost);
}

void Usuarios::dialogClosed(const AgregarUsuario& dialog) {
    m_dialogOpen = false;
    // An empty name means the dialog added nobody, and the selection stays where it was.
    if (dialog.nuevoUsuario().empty()) return;
    if (dialog.primerUsuario()) m_firstUserAdded = true;
    select(dialog.nuevoUsuario());
}

bool Usuarios::eliminar() {
    auto recno = recnoOf(m_current);
    if (!recno) return false;
    if (!m_ctx.dialogs.ask(msg::askEliminar(m_current), msg::kTituloEliminar, core::Icon::Question,
                           true))
        return false;
    // The user's row and the workstation rows of that name go together.
    auto folder = storage::DataFolder::open(m_ctx.session.dataFolder());
    storage::Status st = folder.status();
    std::string failed(kPasswo);
    if (st) {
        auto tx = (*folder)->begin();
        st = tx.status();
        if (st) st = m_table->setDeleted(*recno, true);
        if (st && (*folder)->exists("ICUSUARI")) {
            failed = "ICUSUARI";
            auto usuari = (*folder)->openTable("ICUSUARI", {storage::OpenMode::Shared});
            st = usuari.status();
            // Each pass deletes one matching row, which findRow() then no longer returns, so the
            // loop ends once none is left. Two rows with this name take three searches.
            while (st) {
                auto row = findRow(**usuari, "id", m_current);
                if (!row) st = row.status();
                if (!st || !*row) break;
                st = (*usuari)->setDeleted(**row, true);
            }
        }
        if (st) st = tx->commit();
    }
    if (!st) {
        tellTableError(m_ctx.dialogs, failed, st, msg::kTituloAtencion);
        return false;
    }
    // The deleted user can no longer be current, so the selection moves to the first remaining
    // name, or to empty when none is left.
    auto all = names();
    m_current = all.empty() ? std::string() : all.front();
    return true;
}

// ---------------------------------------------------------------------------
// Add-user dialog

AgregarUsuario::AgregarUsuario(core::Context& ctx, storage::Table& passwo, bool primerUsuario,
                               PasswordCost cost)
    : m_ctx(ctx), m_table(passwo), m_primero(primerUsuario), m_cost(cost) {}

AgregarUsuario::Outcome AgregarUsuario::refuseName(std::string_view text, bool empty) {
    m_ctx.dialogs.stop(text, msg::kTituloAtencion);
    m_focus = Field::Usuario;
    m_vaciado = empty;
    // Counts refusals in a row for an empty or taken name; aceptar() sets the count back to 0 once
    // a name passes both tests. After that, two refusals keep the dialog open and the third closes
    // it.
    if (++m_intentosuser >= 3) return Outcome::Closed;
    return Outcome::Stays;
}

AgregarUsuario::Outcome AgregarUsuario::aceptar(std::string_view usuario,
                                                std::string_view contrasena,
                                                std::string_view repetir) {
    m_vaciado = false;
    const std::string nombre = normalizePassword(usuario);  // trimmed, upper case
    if (nombre.empty())
        return refuseName(m_primero ? msg::kNombreVacioPrimero : msg::kNombreVacio, true);
    auto found = findRow(m_table, "nombreuser", nombre);
    if (!found) {
        tellTableError(m_ctx.dialogs, kPasswo, found.status(), msg::kTituloAtencion);
        return Outcome::Stays;
    }
    if (*found) return refuseName(msg::kUsuarioYaExiste, false);
    m_intentosuser = 0;
    int nameField = m_table.fieldIndex("nombreuser");
    // Tested after the count was reset, so a name that is too long never leads to closing the
    // dialog.
    if (nameField < 0 ||
        static_cast<int>(nombre.size()) > m_table.fields()[static_cast<size_t>(nameField)].width) {
        m_ctx.dialogs.stop(msg::kNombreLargo, msg::kTituloAtencion);
        m_focus = Field::Usuario;
        return Outcome::Stays;
    }
    const std::string pass = normalizePassword(contrasena);
    if (pass.empty()) {
        m_ctx.dialogs.stop(msg::kDebeModificarContrasena, msg::kTituloAtencion);
        m_focus = Field::Contrasena;
        return Outcome::Stays;
    }
    // Both texts are normalized before comparing, so differences in case or outer blanks do not
    // count as a mismatch.
    if (pass != normalizePassword(repetir)) {
        m_ctx.dialogs.stop(msg::kNoCoincide, msg::kTituloAtencion);
        m_focus = Field::Contrasena;
        return Outcome::Stays;
    }
    auto hash = hashPassword(pass, m_cost);
    if (!hash) {
        m_ctx.dialogs.stop(msg::kNoSeProtegio, msg::kTituloAtencion);
        m_focus = Field::Contrasena;
        return Outcome::Stays;
    }
    storage::Record rec = m_table.blank();
    set(m_table, rec, "nombreuser", expr::Value(nombre));
    set(m_table, rec, "pass", expr::Value(*hash));
    set(m_table, rec, "lockuser", expr::Value(false));
    set(m_table, rec, "fechapass", expr::Value(m_ctx.session.today()));
    // The first user receives every permission, so that someone can grant rights to the others;
    // later users start with none.
    for (const auto& p : permissionFlags()) set(m_table, rec, p.field, expr::Value(m_primero));
    // Checked before append(), so no row is added when the hash does not fit.
    storage::Status st = hashFits(m_table, *hash);
    if (st) st = m_table.append(rec).status();
    if (!st) {
        tellTableError(m_ctx.dialogs, kPasswo, st, msg::kTituloAtencion);
        return Outcome::Stays;
    }
    // Set only after the row is stored, since dialogClosed() takes a name here as proof that a
    // user was added.
    m_nuevo = nombre;
    m_ctx.session.set(kGNuevoUsuario, nombre);
    m_ctx.dialogs.warn(msg::kUsuarioAgregado, msg::kTituloAtencion);
    return Outcome::Added;
}

}  // namespace catalog
