#pragma once
// Users and their permissions. ICPASSWO holds each user's name, password
// (a hash, see users_password.h), lock flag and one permission flag per menu
// bar it governs. After a login the user's flags gate the menu bars, the
// toolbar buttons and the dispatch alike (Access); before any user exists
// nothing is gated.
//
// The users screen "Usuarios y Permisos" (KEL15) and its add-user dialog
// are logic classes here; the forms live in catalog/ui.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/users_password.h"
#include "core/context.h"
#include "storage/table.h"

namespace catalog {

// The process-wide variables of the login and the add-user dialog: true
// after a successful login, and the name of the user just added.
inline constexpr std::string_view kLAutorizacion = "lAutorizacion";
inline constexpr std::string_view kGNuevoUsuario = "G_nuevousuario";

// The pages of the users screen.
enum class Page { Dodizo, Fichas, Movimientos, Informes, Procesos };
inline constexpr Page kPages[] = {Page::Dodizo, Page::Fichas, Page::Movimientos, Page::Informes,
                                  Page::Procesos};
std::string_view pageCaption(Page page);
// Every page but "Fichas" has a "Seleccionar todos" box.
bool pageHasSelectAll(Page page);

// One permission flag of ICPASSWO and what it governs.
struct PermissionFlag {
    std::string_view field;    // "conceptos"
    Page page;                 // where the users screen shows it
    std::string_view caption;  // its check box on that page
    std::string_view submenu;  // the menu of the bar it governs; empty: none
    int bar = 0;               // 1-based position of that bar; 0: none
    std::string_view code;     // module code it governs; empty: none
};
// The flags in the order of their pages and boxes.
const std::vector<PermissionFlag>& permissionFlags();
const PermissionFlag* findFlag(std::string_view field);

// What the logged-in user may open, for the rest of the run.
class Access {
public:
    // The user of a successful login and the flags that are true.
    void grant(std::string user, std::set<std::string> flags);
    bool loggedIn() const { return m_user.has_value(); }
    std::string user() const { return m_user.value_or(std::string()); }

    // Without a login everything is allowed.
    bool hasFlag(std::string_view field) const;
    // A module code no flag governs is always allowed.
    bool allows(std::string_view code) const;
    // The dispatch's gate: a denied code is refused after telling the user.
    bool gate(std::string_view code, core::Dialogs& dialogs) const;
    // Each bar a flag governs enabled or disabled as the flag says.
    void applyTo(core::Shell& shell) const;
    // The start-up toolbar's buttons (1-based) whose code is denied.
    std::vector<int> deniedToolbarButtons() const;

private:
    std::optional<std::string> m_user;
    std::set<std::string> m_flags;
};

class AgregarUsuario;

// The users screen "Usuarios y Permisos" (frmaccesomod). It holds ICPASSWO
// for exclusive use from open() to close(), so no login and no second screen
// can work on the users meanwhile. A flag is stored as soon as it changes.
class Usuarios {
public:
    explicit Usuarios(core::Context& ctx, PasswordCost cost = PasswordCost::interactive());
    ~Usuarios();
    Usuarios(const Usuarios&) = delete;
    Usuarios& operator=(const Usuarios&) = delete;

    // Opens the table exclusively, builds its name tag and makes the first
    // user current. A refusal is told to the user; the screen cannot open.
    bool open();
    void close();
    bool isOpen() const { return m_table != nullptr; }

    // The users not deleted, in name order (trimmed).
    std::vector<std::string> names() const;
    // The current user's name, trimmed; empty when there is none.
    const std::string& current() const { return m_current; }
    void select(std::string_view name);

    bool flag(std::string_view field) const;
    // Stores the flag of the current user; false (after telling) on failure.
    bool setFlag(std::string_view field, bool value);
    // "Seleccionar todos": sets every flag of the page; the box keeps its own
    // state whichever user is current. The "Informes" page has no flags.
    void selectAll(Page page, bool checked);
    bool selectAllChecked(Page page) const;

    // "Nuevo Usuario": the add-user dialog over this screen's table, in its
    // first-user form when no user is stored; nullptr while one is open.
    std::unique_ptr<AgregarUsuario> nuevoUsuario();
    // The dialog closed: a user it added becomes current.
    void dialogClosed(const AgregarUsuario& dialog);
    bool dialogOpen() const { return m_dialogOpen; }
    // A first user was added while the screen was open: the login follows.
    bool firstUserAdded() const { return m_firstUserAdded; }

    // "Eliminar Usuario": asks, then marks the user's row deleted and deletes
    // the ICUSUARI rows whose id is exactly that name.
    bool eliminar();

private:
    std::optional<uint32_t> recnoOf(std::string_view name) const;

    core::Context& m_ctx;
    PasswordCost m_cost;
    std::unique_ptr<storage::Table> m_table;
    std::string m_current;
    std::set<Page> m_selectAll;
    bool m_dialogOpen = false;
    bool m_firstUserAdded = false;
};

// The add-user dialog "Agregar usuario" (frmagregar), and its first-user
// form (frmagregar2), which words the empty name differently and gives the
// first user every permission, so that the treasury cannot lock itself out.
class AgregarUsuario {
public:
    enum class Field { Usuario, Contrasena };
    enum class Outcome { Stays, Added, Closed };

    AgregarUsuario(core::Context& ctx, storage::Table& passwo, bool primerUsuario,
                   PasswordCost cost);

    // "Aceptar" with the three boxes. A refusal tells why and says where the
    // focus goes; the third refused name closes the dialog.
    Outcome aceptar(std::string_view usuario, std::string_view contrasena,
                    std::string_view repetir);

    bool primerUsuario() const { return m_primero; }
    Field focus() const { return m_focus; }
    bool usuarioVaciado() const { return m_vaciado; }
    int intentosuser() const { return m_intentosuser; }
    // The trimmed name of the user added; empty until one is.
    const std::string& nuevoUsuario() const { return m_nuevo; }

private:
    Outcome refuseName(std::string_view text, bool empty);

    core::Context& m_ctx;
    storage::Table& m_table;
    bool m_primero;
    PasswordCost m_cost;
    Field m_focus = Field::Usuario;
    bool m_vaciado = false;
    int m_intentosuser = 0;
    std::string m_nuevo;
};

}  // namespace catalog
