#pragma once
// The login "Autorizacion" (frmacceso): checks a user name and password
// against ICPASSWO, lets the user change the password, locks the user after
// three failed passwords, grants the user's flags (Access) and records the
// workstation in ICREGIST and ICUSUARI.
//
// Against the old screen it refuses a user without a stored password, and a
// password still in the old encoding is stored as a hash at its first
// successful login.
#include <string>
#include <string_view>

#include "catalog/users.h"
#include "catalog/users_password.h"
#include "core/context.h"

namespace catalog {

// The workstation's identity as the system gives it: machine name, "#" and
// the signed-in user's name.
std::string workstationIdentity();

class Acceso {
public:
    enum class Field { Usuario, Contrasena, Nueva };
    // Stays: the screen stays open; LoggedIn: the program goes on; Ended:
    // the program ends (lAutorizacion false).
    enum class Outcome { Stays, LoggedIn, Ended };

    Acceso(core::Context& ctx, Access& access, std::string workstation,
           PasswordCost cost = PasswordCost::interactive());

    // "Cambiar": the two new-password boxes become usable.
    void cambiar();
    bool cambioPedido() const { return m_cambio; }

    // "Aceptar" with the four boxes (the new ones are ignored unless a
    // change was asked).
    Outcome aceptar(std::string_view usuario, std::string_view contrasena, std::string_view nueva,
                    std::string_view repetir);
    // "Salir" and Esc.
    Outcome salir();

    // After a refusal: where the focus goes and whether the name box was
    // emptied.
    Field focus() const { return m_focus; }
    bool usuarioVaciado() const { return m_vaciado; }
    int intentosuser() const { return m_intentosuser; }
    int intentospass() const { return m_intentospass; }

private:
    Outcome refuseName(std::string_view text);
    Outcome refusePassword(std::string_view text, storage::Table& table, uint32_t recno);
    Outcome stay(std::string_view text, Field focus, bool vaciar = false);
    void upgradeStructure();
    void recordWorkstation();

    core::Context& m_ctx;
    Access& m_access;
    std::string m_workstation;
    PasswordCost m_cost;
    bool m_cambio = false;
    bool m_upgraded = false;
    Field m_focus = Field::Usuario;
    bool m_vaciado = false;
    int m_intentosuser = 0;
    int m_intentospass = 0;
};

}  // namespace catalog
