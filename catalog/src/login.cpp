/*
 * Checks a user name and password against the user table, grants the permissions found in the row
 * and records the workstation. A refusal shows a message and says which field gets the focus; the
 * third one in a count ends the session, and for passwords also locks the user. Stored passwords
 * may be hashes or an older encoding, which is replaced by a hash after a successful login.
 * aceptar drives these steps, while cambiar switches it beforehand to changing the password as
 * well.
 */
#include <pwd.h>
#include <unistd.h>

#include <QString>
#include <QSysInfo>
#include <ctime>
#include <optional>

#include "catalog/users_login.h"
#include "catalog/users_messages.h"
#include "core/files.h"
#include "users_table.h"

namespace catalog {

using namespace users_detail;

// Gives "host#user", the form that recordWorkstation splits at the '#'. If the system has no entry
// for the user id, the part after the '#' is empty.
std::string workstationIdentity() {
    std::string user;
    if (const passwd* pw = getpwuid(getuid())) user = pw->pw_name;
    return QSysInfo::machineHostName().toStdString() + "#" + user;
}

namespace {

std::string timeOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

}  // namespace

Acceso::Acceso(core::Context& ctx, Access& access, std::string workstation, PasswordCost cost)
    : m_ctx(ctx), m_access(access), m_workstation(std::move(workstation)), m_cost(cost) {}

// From here on aceptar also checks the new password and its repetition, and stores the new one.
void Acceso::cambiar() {
    m_cambio = true;
    m_focus = Field::Nueva;
}

Acceso::Outcome Acceso::salir() {
    m_ctx.session.set(kLAutorizacion, false);
    return Outcome::Ended;
}

// Shows the message without counting an attempt. Refusals that must count go through refuseName or
// refusePassword, which call this first.
Acceso::Outcome Acceso::stay(std::string_view text, Field focus, bool vaciar) {
    m_ctx.dialogs.stop(text, msg::kTituloAtencion);
    m_focus = focus;
    m_vaciado = vaciar;
    return Outcome::Stays;
}

// Empty and unknown names share this count. aceptar sets it back to 0 once a name is found, so it
// takes three refusals in a row to end the session.
Acceso::Outcome Acceso::refuseName(std::string_view text) {
    stay(text, Field::Usuario, true);
    if (++m_intentosuser >= 3) return salir();
    return Outcome::Stays;
}

// On the third refusal the user's row is read again and lockuser is set in it. The session ends
// even if the lock cannot be written; the table error is shown first.
Acceso::Outcome Acceso::refusePassword(std::string_view text, storage::Table& table,
                                       uint32_t recno) {
    stay(text, Field::Contrasena);
    if (++m_intentospass < 3) return Outcome::Stays;
    auto rec = table.read(recno);
    storage::Status st = rec.status();
    if (st) {
        set(table, *rec, "lockuser", expr::Value(true));
        st = table.update(recno, *rec);
    }
    if (!st) tellTableError(m_ctx.dialogs, kPasswo, st, msg::kTituloAtencion);
    return salir();
}

// Adds the listed fields to tables that lack them. The flag is set before the work, so later calls
// to aceptar do not repeat it even after a failure. Errors are shown but stop neither the other
// entries nor the login.
void Acceso::upgradeStructure() {
    if (m_upgraded) return;
    m_upgraded = true;
    struct Need {
        const char* table;
        storage::FieldDef field;
    };
    static const Need kNeeds[] = {
        {"ICPARAME", {"ANODSCTO", 'N', 4, 0}},
        {"ICPARAME", {"PORCENTA", 'N', 4, 2}},
        {"ICMAE", {"F_INACTIVO", 'D', 8, 0}},
    };
    for (const Need& n : kNeeds) {
        auto path = core::findTable(m_ctx.session.dataFolder(), n.table);
        // A table that is not found is skipped without a message.
        if (!path) continue;
        auto layout = storage::readLayout(*path);
        storage::Status st = layout.status();
        if (st) {
            bool has = false;
            // The name from the layout is put in upper case, so the names in kNeeds must be
            // written in upper case to match.
            for (const auto& f : *layout) has = has || core::text::upper(f.name) == n.field.name;
            if (!has) st = storage::addField(*path, n.field);
        }
        if (!st) tellTableError(m_ctx.dialogs, n.table, st, msg::kTituloAtencion);
    }
}

// The order of the checks matters: the name, the lock and the presence of a stored password come
// first, then the new password if one is being set, and the current password last. Nothing is
// granted until they have all passed.
Acceso::Outcome Acceso::aceptar(std::string_view usuario, std::string_view contrasena,
                                std::string_view nueva, std::string_view repetir) {
    m_vaciado = false;
    upgradeStructure();
    const std::string nombre = normalizePassword(usuario);
    if (nombre.empty()) return refuseName(msg::kNombreVacioPrimero);

    auto table = openTable(m_ctx, kPasswo, storage::OpenMode::Shared);
    if (!table) {
        tellTableError(m_ctx.dialogs, kPasswo, table.status(), msg::kTituloAtencion);
        m_focus = Field::Usuario;
        return Outcome::Stays;
    }
    storage::Table& t = **table;
    auto found = findRow(t, "nombreuser", nombre);
    if (!found) {
        tellTableError(m_ctx.dialogs, kPasswo, found.status(), msg::kTituloAtencion);
        return Outcome::Stays;
    }
    if (!*found) return refuseName(msg::kUsuarioNoExiste);
    m_intentosuser = 0;
    const uint32_t recno = **found;
    auto rec = t.read(recno);
    if (!rec) {
        tellTableError(m_ctx.dialogs, kPasswo, rec.status(), msg::kTituloAtencion);
        return Outcome::Stays;
    }
    if (logical(t, *rec, "lockuser")) return stay(msg::kUsuarioBloqueado, Field::Usuario, true);
    // A user without a password would let anyone in under its name.
    const std::string stored = text(t, *rec, "pass");
    if (stored.empty()) return stay(msg::kSinContrasena, Field::Usuario, true);

    const std::string actual = normalizePassword(contrasena);
    const std::string nuevaPass = normalizePassword(nueva);
    if (m_cambio) {
        // These three refusals use stay, so a mistyped new password does not count towards locking
        // the user.
        if (nuevaPass != normalizePassword(repetir)) return stay(msg::kNoCoincide, Field::Nueva);
        if (nuevaPass.empty()) return stay(msg::kDebeModificarContrasena, Field::Nueva);
        if (nuevaPass == actual) return stay(msg::kContrasenaDiferente, Field::Nueva);
    }
    if (actual.empty()) return refusePassword(msg::kIngreseContrasena, t, recno);

    // A value that is not a hash is in the older encoding. It is checked by encoding the typed
    // password with the installation's pad and key and comparing the results.
    bool legacy = !isPasswordHash(stored);
    if (legacy) {
        const core::InstallSettings* inst = m_ctx.install;
        // Without valid settings the password cannot be judged right or wrong, so no attempt is
        // counted.
        if (!inst || !legacySettingsValid(inst->pad, inst->key))
            return stay(msg::kSinClaveInstalacion, Field::Contrasena);
        if (legacyEncrypt(actual, inst->pad, inst->key) != stored)
            return refusePassword(msg::kContrasenaErronea, t, recno);
    } else if (!verifyPasswordHash(stored, actual)) {
        return refusePassword(msg::kContrasenaErronea, t, recno);
    }

    const expr::Date today = m_ctx.session.today();
    if (m_cambio) {
        auto hash = hashPassword(nuevaPass, m_cost);
        // The empty Status only fills the place when hashing failed. That case must be tested
        // first, as st would then look like success.
        storage::Status st = hash ? storeHash(t, recno, *hash, today) : storage::Status{};
        if (!hash) return stay(msg::kNoSeProtegio, Field::Nueva);
        if (!st) {
            tellTableError(m_ctx.dialogs, kPasswo, st, msg::kTituloAtencion);
            m_focus = Field::Nueva;
            return Outcome::Stays;
        }
        m_ctx.dialogs.warn(msg::kContrasenaModificada, msg::kTituloAtencion);
    } else if (legacy) {
        // The old encoding is replaced by a hash of the same password; the
        // day it was set stays. When the hash cannot be stored (a pass field
        // too narrow for it) the row keeps the old form and the next login
        // tries again.
        if (auto hash = hashPassword(actual, m_cost))
            (void)storeHash(t, recno, *hash, std::nullopt);
    }

    std::set<std::string> flags;
    // The row is read again after the possible password update. If this read fails, the set stays
    // empty and grant receives no flags.
    auto current = t.read(recno);
    for (const auto& p : permissionFlags())
        if (current && logical(t, *current, p.field)) flags.insert(std::string(p.field));
    // This releases the table that t refers to, so t must not be used below.
    table->reset();
    m_access.grant(nombre, std::move(flags));
    m_ctx.session.set(kLAutorizacion, true);
    // Without a shell the permissions are still granted, but there is nothing to apply them to.
    if (m_ctx.shell) m_access.applyTo(*m_ctx.shell);
    recordWorkstation();
    return Outcome::LoggedIn;
}

namespace {

// The last login of this identity: its ICREGIST row updated or added.
storage::Status recordLogin(storage::DataFolder& folder, const std::string& identity,
                            const std::string& machine, const expr::Date& today) {
    auto regist = folder.openTable("ICREGIST");
    if (!regist) return regist.status();
    storage::Table& r = **regist;
    auto row = findRow(r, "numero", identity);
    if (!row) return row.status();
    // An existing row replaces the blank record, so the fields not set below keep their values.
    storage::Record rec = r.blank();
    if (*row) {
        auto old = r.read(**row);
        if (!old) return old.status();
        rec = *old;
    }
    set(r, rec, "fecha", expr::Value(today));
    set(r, rec, "hora", expr::Value(timeOfDay()));
    set(r, rec, "estado", expr::Value("OnLine"));
    // An existing row keeps its numero and descripcio, which are written for a new row alone.
    if (*row) return r.update(**row, rec);
    set(r, rec, "numero", expr::Value(identity));
    set(r, rec, "descripcio", expr::Value(machine));
    return r.append(rec).status();
}

}  // namespace

// Writes the login record and, for a machine not yet known, its ICUSUARI row under one
// transaction. With "pc1#ana" the whole text is the identity and "pc1" the machine. A failure is
// shown but does not undo the login, which aceptar has already granted.
void Acceso::recordWorkstation() {
    const std::string identity(core::text::trim(m_workstation));
    const size_t sep = identity.find('#');
    // Without the separator there is no machine name: the identity alone is
    // recorded.
    const std::string machine(sep == std::string::npos ? std::string()
                                                       : core::text::trim(identity.substr(0, sep)));
    m_ctx.dialogs.notice(msg::kCargandoBitacora);
    // Follows the work from table to table so that the final message names the one that failed.
    std::string failed = "ICREGIST";
    auto folder = storage::DataFolder::open(m_ctx.session.dataFolder());
    storage::Status st = folder.status();
    // Declared out here so that the transaction stays open across both tables until the commit
    // below.
    std::optional<storage::Transaction> tx;
    if (st) {
        auto begun = (*folder)->begin();
        st = begun.status();
        if (st) tx.emplace(std::move(*begun));
    }
    if (st) st = recordLogin(**folder, identity, machine, m_ctx.session.today());
    // Without a machine name the ICUSUARI step is skipped and the login record is still committed.
    if (st && !machine.empty()) {
        failed = "ICUSUARI";
        const std::string id = normalizePassword(machine);
        auto usuari = (*folder)->openTable("ICUSUARI");
        st = usuari.status();
        if (st) {
            auto row = findRow(**usuari, "id", id);
            st = row.status();
            // A machine that already has a row is left as it is.
            if (st && !*row) {
                m_ctx.dialogs.notice(msg::kUsuarioNoRegistrado);
                m_ctx.dialogs.notice(msg::kRegistrandoUsuario);
                storage::Record rec = (*usuari)->blank();
                set(**usuari, rec, "id", expr::Value(id));
                st = (*usuari)->append(rec).status();
            }
        }
    }
    // Reached with success only if both steps worked, so the two rows are committed together. A
    // failed commit is reported under the last table tried.
    if (st && tx) st = tx->commit();
    if (!st) tellTableError(m_ctx.dialogs, failed, st, msg::kTituloAtencion);
}

}  // namespace catalog
