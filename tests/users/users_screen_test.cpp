// The users screen and its add-user dialog over a small users table.
#include <gtest/gtest.h>

#include "catalog/users.h"
#include "catalog/users_messages.h"
#include "storage/folder.h"
#include "users_env.h"

using catalog::AgregarUsuario;
using catalog::Page;
using catalog::Usuarios;
using Outcome = catalog::AgregarUsuario::Outcome;
using users_test::Env;
namespace msg = catalog::msg;

namespace {

// The tests add their rows through Env first and call abrir() afterwards, so the table can be
// filled before the screen takes hold of it. Env is the base, so its ctx exists before usuarios is
// built from it.
struct Screen : Env {
    Usuarios usuarios{ctx, catalog::PasswordCost::minimal()};
    bool abrir() { return usuarios.open(); }
    // The flags of a user that are true, as the open screen reads them back.
    std::vector<std::string> marcados(const std::string& nombre) {
        // Reading flags works only on the current user, so the selection is moved and then put
        // back. Without the restore, a later setFlag() in a test would change the wrong user.
        const std::string antes = usuarios.current();
        usuarios.select(nombre);
        std::vector<std::string> out;
        // The result follows the order of permissionFlags(), not the order in which flags were
        // set, so expected lists must be written in that order.
        for (const auto& f : catalog::permissionFlags())
            if (usuarios.flag(f.field)) out.emplace_back(f.field);
        usuarios.select(antes);
        return out;
    }
};

}  // namespace

TEST(UsersScreen, ListsUsersInNameOrderAndStoresFlagsAtOnce) {
    Screen t;
    t.usuario("LUIS", "X");
    t.usuario("ANA", "X", {"pagos"});
    t.usuario("BORRADO", "X");
    {
        // The inner block releases this folder before the screen opens the same table.
        auto df = storage::DataFolder::open(t.data());
        // Records count from 1 in the order they were added: LUIS is 1, ANA 2 and BORRADO 3.
        ASSERT_TRUE((*(*df)->openTable("ICPASSWO"))->setDeleted(3, true).isOk());
    }
    ASSERT_TRUE(t.abrir());
    EXPECT_EQ(t.usuarios.names(), (std::vector<std::string>{"ANA", "LUIS"}));
    // Opening selects the first user by name, although LUIS was stored first.
    EXPECT_EQ(t.usuarios.current(), "ANA");
    EXPECT_TRUE(t.usuarios.flag("pagos"));
    EXPECT_TRUE(t.usuarios.setFlag("reindexar", true));
    EXPECT_TRUE(t.usuarios.setFlag("pagos", false));
    EXPECT_EQ(t.marcados("ANA"), (std::vector<std::string>{"reindexar"}));
    t.usuarios.select("LUIS");
    EXPECT_FALSE(t.usuarios.flag("reindexar"));
    EXPECT_TRUE(t.mensajes().empty());
    t.usuarios.close();  // nothing was waiting to be saved
    EXPECT_EQ(t.fila("ANA")["reindexar"], "T");
    EXPECT_EQ(t.fila("ANA")["pagos"], "F");
}

TEST(UsersScreen, SelectAllSetsTheFlagsOfItsPageOnly) {
    Screen t;
    // conceptos lies outside both pages used below, so it must survive setting and clearing them.
    t.usuario("ANA", "X", {"conceptos"});
    t.usuario("LUIS", "X");
    ASSERT_TRUE(t.abrir());
    t.usuarios.selectAll(Page::Movimientos, true);
    EXPECT_EQ(t.marcados("ANA"),
              (std::vector<std::string>{"conceptos", "facturauno", "facturados", "anularfact",
                                        "pagos", "prescripci", "anulacion"}));
    // No flag changes here, yet the box of the page is still ticked, as checked further down.
    t.usuarios.selectAll(Page::Informes, true);  // a page without flags
    t.usuarios.selectAll(Page::Movimientos, false);
    EXPECT_EQ(t.marcados("ANA"), (std::vector<std::string>{"conceptos"}));
    t.usuarios.selectAll(Page::Procesos, true);
    EXPECT_EQ(t.marcados("ANA"), (std::vector<std::string>{"conceptos", "reversar", "reorganiza",
                                                           "reindexar", "especiales"}));
    // The boxes keep their state when another user is chosen.
    t.usuarios.select("LUIS");
    // Each box holds the last value given for its page, so it says nothing about the current user:
    // LUIS has no flags while two boxes are ticked.
    EXPECT_TRUE(t.usuarios.selectAllChecked(Page::Procesos));
    EXPECT_TRUE(t.usuarios.selectAllChecked(Page::Informes));
    EXPECT_FALSE(t.usuarios.selectAllChecked(Page::Movimientos));
    EXPECT_TRUE(t.marcados("LUIS").empty());
}

TEST(UsersScreen, DeletingAUserRemovesItsOwnRowsOnly) {
    Screen t;
    t.usuario("ANA", "X");
    // ANA is the beginning of ANALISTA, so a delete that matched only the start of the name would
    // take the rows of both.
    t.usuario("ANALISTA", "X");
    users_test::agregar(t.data(), "ICUSUARI", {{"id", "ANA"}});
    users_test::agregar(t.data(), "ICUSUARI", {{"id", "ANALISTA"}});
    ASSERT_TRUE(t.abrir());
    // The second argument is the answer given to the question. A refusal must leave the list as it
    // was.
    t.dialogs.expectAsk("¿Desea eliminar el usuario ANA?", false);
    EXPECT_FALSE(t.usuarios.eliminar());
    EXPECT_EQ(t.usuarios.names().size(), 2u);
    t.dialogs.expectAsk("¿Desea eliminar el usuario ANA?", true);
    EXPECT_TRUE(t.usuarios.eliminar());
    EXPECT_EQ(t.dialogs.log().back().title, msg::kTituloEliminar);
    EXPECT_EQ(t.dialogs.log().back().icon, core::Icon::Question);
    EXPECT_EQ(t.usuarios.names(), (std::vector<std::string>{"ANALISTA"}));
    EXPECT_EQ(t.usuarios.current(), "ANALISTA");
    auto usuari = users_test::filas(t.data(), "ICUSUARI");
    ASSERT_EQ(usuari.size(), 1u);
    EXPECT_EQ(usuari[0]["id"], "ANALISTA");
    // The last user can go too; the screen is then empty.
    t.dialogs.expectAsk(true);
    EXPECT_TRUE(t.usuarios.eliminar());
    EXPECT_TRUE(t.usuarios.names().empty());
    EXPECT_EQ(t.usuarios.current(), "");
    // With no current user there is no row to write, so the change is refused.
    EXPECT_FALSE(t.usuarios.setFlag("pagos", true));
}

TEST(UsersScreen, HoldsTheUsersTableForItselfWhileOpen) {
    Screen t;
    t.usuario("ANA", "X");
    ASSERT_TRUE(t.abrir());
    // This second screen shares the context of the first, and can open only once the first has
    // closed.
    Usuarios otra(t.ctx, catalog::PasswordCost::minimal());
    EXPECT_FALSE(otra.open());
    EXPECT_EQ(t.mensajes(), (std::vector<std::string>{std::string(msg::kTablaEnUso)}));
    t.usuarios.close();
    EXPECT_TRUE(otra.open());
}

TEST(AddUser, ChecksInOrderAndStoresTheNewUser) {
    Screen t;
    // CAJAS is longer than the CAJA added below, so a name counts as taken only when it matches in
    // full.
    t.usuario("CAJAS", "X");
    ASSERT_TRUE(t.abrir());
    auto dlg = t.usuarios.nuevoUsuario();
    ASSERT_TRUE(dlg);
    EXPECT_FALSE(dlg->primerUsuario());
    EXPECT_EQ(t.usuarios.nuevoUsuario(), nullptr);  // one at a time
    struct Refusal {
        const char *usuario, *contrasena, *repetir;
        std::string_view message;
        AgregarUsuario::Field focus;
    };
    // "cajas" is refused because case is ignored in names. CLAVE and CLAVE1 are tried both ways
    // round, since a comparison stopping at the shorter text could accept one of them. Just two
    // rows refuse the name, with accepted names between them, so the dialog never reaches the
    // third refusal that would close it.
    const Refusal refusals[] = {
        {"cajas", "A", "A", msg::kUsuarioYaExiste, AgregarUsuario::Field::Usuario},
        {"CAJA", "", "", msg::kDebeModificarContrasena, AgregarUsuario::Field::Contrasena},
        {"CAJA", "CLAVE", "CLAVE1", msg::kNoCoincide, AgregarUsuario::Field::Contrasena},
        {"CAJA", "CLAVE1", "CLAVE", msg::kNoCoincide, AgregarUsuario::Field::Contrasena},
        {"UN NOMBRE DE VEINTIUNO", "A", "A", msg::kNombreLargo, AgregarUsuario::Field::Usuario},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(dlg->aceptar(r.usuario, r.contrasena, r.repetir), Outcome::Stays) << r.usuario;
        EXPECT_EQ(t.mensajes().back(), r.message);
        EXPECT_EQ(dlg->focus(), r.focus);
    }
    // Outer spaces are dropped from the name and case is ignored in both fields, so " caja "
    // becomes CAJA and the two passwords agree. The inner space of the password is kept, as the
    // hash check on "CLAVE 1" shows.
    EXPECT_EQ(dlg->aceptar(" caja ", "clave 1", "CLAVE 1"), Outcome::Added);
    auto last = t.dialogs.messages().back();
    EXPECT_EQ(last.text, msg::kUsuarioAgregado);
    EXPECT_EQ(last.icon, core::Icon::Exclamation);
    EXPECT_EQ(last.title, msg::kTituloAtencion);
    EXPECT_EQ(t.session.text("G_nuevousuario"), "CAJA");
    // The screen has to be told that the dialog is done; it then shows the new user as current.
    t.usuarios.dialogClosed(*dlg);
    EXPECT_EQ(t.usuarios.current(), "CAJA");
    EXPECT_FALSE(t.usuarios.firstUserAdded());
    EXPECT_TRUE(t.marcados("CAJA").empty());
    t.usuarios.close();
    auto row = t.fila("CAJA");
    EXPECT_TRUE(catalog::verifyPasswordHash(row["pass"], "CLAVE 1"));
    EXPECT_EQ(row["lockuser"], "F");
    EXPECT_EQ(row["fechapass"], "20261231");
}

TEST(AddUser, ThirdRefusedNameClosesAndAGoodNameResetsTheCount) {
    Screen t;
    t.usuario("CAJAS", "X");
    ASSERT_TRUE(t.abrir());
    auto dlg = t.usuarios.nuevoUsuario();
    // The count runs 1 for the empty name, 2 for CAJAS, back to 0 for NUEVO, then 1, 2, and 3 for
    // the blank name, which closes the dialog.
    EXPECT_EQ(dlg->aceptar("", "A", "A"), Outcome::Stays);
    EXPECT_TRUE(dlg->usuarioVaciado());
    EXPECT_EQ(dlg->aceptar("CAJAS", "A", "A"), Outcome::Stays);
    EXPECT_FALSE(dlg->usuarioVaciado());  // an existing name stays in its box
    // The passwords differ, but the name itself is good, and that alone resets the count.
    EXPECT_EQ(dlg->aceptar("NUEVO", "A", "B"), Outcome::Stays);
    EXPECT_EQ(dlg->intentosuser(), 0);
    EXPECT_EQ(dlg->aceptar("", "A", "A"), Outcome::Stays);
    EXPECT_EQ(dlg->aceptar("CAJAS", "A", "A"), Outcome::Stays);
    EXPECT_EQ(dlg->aceptar("  ", "A", "A"), Outcome::Closed);
    EXPECT_EQ(t.mensajes().front(), msg::kNombreVacio);
    t.usuarios.dialogClosed(*dlg);
    EXPECT_EQ(t.usuarios.current(), "CAJAS");
    EXPECT_EQ(t.usuarios.names().size(), 1u);
}

TEST(AddUser, DeletedNameCanBeAddedAgain) {
    Screen t;
    t.usuario("ANA", "X", {"pagos"});
    ASSERT_TRUE(t.abrir());
    t.dialogs.expectAsk(true);
    ASSERT_TRUE(t.usuarios.eliminar());
    auto dlg = t.usuarios.nuevoUsuario();
    ASSERT_TRUE(dlg->primerUsuario());  // no user is stored any more
    // The deleted row neither blocks the name nor shows up beside the new one in the list.
    EXPECT_EQ(dlg->aceptar("ANA", "NUEVA", "NUEVA"), Outcome::Added);
    t.usuarios.dialogClosed(*dlg);
    EXPECT_EQ(t.usuarios.names(), (std::vector<std::string>{"ANA"}));
}

TEST(AddUser, FirstUserGetsEveryPermission) {
    Screen t;
    ASSERT_TRUE(t.abrir());
    EXPECT_TRUE(t.usuarios.names().empty());
    auto dlg = t.usuarios.nuevoUsuario();
    ASSERT_TRUE(dlg->primerUsuario());
    EXPECT_EQ(dlg->aceptar("", "A", "A"), Outcome::Stays);
    // An empty name has its own message while no user exists.
    EXPECT_EQ(t.mensajes().back(), msg::kNombreVacioPrimero);
    EXPECT_EQ(dlg->aceptar("tesorero", "CLAVE1", "CLAVE1"), Outcome::Added);
    t.usuarios.dialogClosed(*dlg);
    EXPECT_TRUE(t.usuarios.firstUserAdded());
    EXPECT_EQ(t.usuarios.current(), "TESORERO");
    // marcados() picks from permissionFlags(), so equal sizes mean that no flag was left out.
    EXPECT_EQ(t.marcados("TESORERO").size(), catalog::permissionFlags().size());
    // A second user is an ordinary one.
    auto otro = t.usuarios.nuevoUsuario();
    EXPECT_FALSE(otro->primerUsuario());
}
