// The login over a small users table: right and wrong passwords, the lock
// after three failures, refused names, the password change, the old
// encoding replaced by a hash, the workstation log and the flags it grants.
#include <gtest/gtest.h>

#include <map>

#include "catalog/users_login.h"
#include "catalog/users_messages.h"
#include "core/dispatch.h"
#include "storage/folder.h"
#include "users_env.h"

using catalog::Acceso;
using Outcome = catalog::Acceso::Outcome;
using users_test::Env;
namespace msg = catalog::msg;

namespace {

// The whole text is stored as the workstation's numero. The part before "#" becomes its
// descripcio, "caja-2", and in upper case the id "CAJA-2" in ICUSUARI.
constexpr const char* kPuesto = "caja-2#ana";

// The shell's bars as the login leaves them.
struct FakeShell : core::Shell {
    // A later call for the same bar overwrites the earlier one, so after a second login the map
    // shows the state left by that login.
    std::map<std::string, bool> bars;  // "dodizo/4" -> enabled
    std::string caption() const override { return "vorka"; }
    void setToolbarsEnabled(bool) override {}
    void setPadEnabled(std::string_view, bool) override {}
    void setBarEnabled(std::string_view submenu, int bar, bool enabled) override {
        bars[std::string(submenu) + "/" + std::to_string(bar)] = enabled;
    }
    void quit() override {}
};

// Env is built before the members, so ctx is ready when acceso takes it. access must stay declared
// above acceso, which is given it on construction.
struct Login : Env {
    catalog::Access access;
    Acceso acceso{ctx, access, kPuesto, catalog::PasswordCost::minimal()};
    // The empty new password boxes are harmless here, since they are ignored until cambiar() has
    // been called.
    Outcome entrar(std::string_view u, std::string_view p) { return acceso.aceptar(u, p, "", ""); }
};

}  // namespace

TEST(Login, RightPasswordGrantsTheFlagsAndRecordsTheWorkstation) {
    Login t;
    t.usuario("ANA", "CLAVE1", {"pagos", "fichas"});
    t.usuario("LUIS", "OTRA");
    EXPECT_EQ(t.entrar(" ana ", "clave1"), Outcome::LoggedIn);  // typed in lower case
    EXPECT_TRUE(t.session.logical("lAutorizacion"));
    EXPECT_EQ(t.access.user(), "ANA");
    // The two flags stored for ANA open KEL34 and KEL21, while KEL31 stays refused because its
    // flag was not given.
    EXPECT_TRUE(t.access.allows("KEL34"));
    EXPECT_TRUE(t.access.allows("KEL21"));
    EXPECT_FALSE(t.access.allows("KEL31"));
    EXPECT_TRUE(t.mensajes().empty());
    std::vector<std::string> notices;
    // log() also holds the passing notices, which mensajes() leaves out. That is why mensajes() is
    // empty above while three texts are found here.
    for (const auto& e : t.dialogs.log()) notices.push_back(e.text);
    EXPECT_EQ(notices, (std::vector<std::string>{std::string(msg::kCargandoBitacora),
                                                 std::string(msg::kUsuarioNoRegistrado),
                                                 std::string(msg::kRegistrandoUsuario)}));
    auto regist = users_test::filas(t.data(), "ICREGIST");
    ASSERT_EQ(regist.size(), 1u);
    EXPECT_EQ(regist[0]["numero"], kPuesto);
    EXPECT_EQ(regist[0]["descripcio"], "caja-2");
    // The date comes from the session clock, which Env fixes at 2026-12-31. For the hour just the
    // form is checked: eight characters with a colon after the second.
    EXPECT_EQ(regist[0]["fecha"], "20261231");
    EXPECT_EQ(regist[0]["estado"], "OnLine");
    ASSERT_EQ(regist[0]["hora"].size(), 8u);
    EXPECT_EQ(regist[0]["hora"][2], ':');
    auto usuari = users_test::filas(t.data(), "ICUSUARI");
    ASSERT_EQ(usuari.size(), 1u);
    EXPECT_EQ(usuari[0]["id"], "CAJA-2");

    // A second login from the same workstation, another day: its row is
    // updated and no workstation is added.
    t.session.setClock([] { return *expr::Date::fromYmd(2027, 1, 4); });
    // Empties the log so that the count at the end covers the second login alone.
    t.dialogs.clear();
    Acceso otra(t.ctx, t.access, kPuesto, catalog::PasswordCost::minimal());
    EXPECT_EQ(otra.aceptar("LUIS", "OTRA", "", ""), Outcome::LoggedIn);
    regist = users_test::filas(t.data(), "ICREGIST");
    ASSERT_EQ(regist.size(), 1u);
    EXPECT_EQ(regist[0]["fecha"], "20270104");
    EXPECT_EQ(users_test::filas(t.data(), "ICUSUARI").size(), 1u);
    ASSERT_EQ(t.dialogs.log().size(), 1u);  // only "Cargando Bitacora de Usuarios..."
}

// The count of refused names runs 1 (empty), 2 (ANA), 0 (ANALISTA found), 1 (BORRADO), 2 (blanks),
// 3 (NADIE), and the third refusal in a row gives Ended.
TEST(Login, RefusedNamesEndTheProgramAtTheThird) {
    Login t;
    t.usuario("ANALISTA", "CLAVE1");
    t.usuario("BORRADO", "CLAVE1");
    {
        // Record numbers start at 1, so 2 is BORRADO, the second user stored. The block closes the
        // folder and the table before the logins begin.
        auto df = storage::DataFolder::open(t.data());
        auto tab = (*df)->openTable("ICPASSWO");
        ASSERT_TRUE((*tab)->setDeleted(2, true).isOk());
    }
    EXPECT_EQ(t.entrar("", "x"), Outcome::Stays);
    EXPECT_TRUE(t.acceso.usuarioVaciado());
    EXPECT_EQ(t.entrar("ANA", "x"), Outcome::Stays);  // only the beginning of ANALISTA
    EXPECT_EQ(t.acceso.intentosuser(), 2);
    // A name found in between resets the count (a wrong password leaves it).
    EXPECT_EQ(t.entrar("ANALISTA", "MAL"), Outcome::Stays);
    EXPECT_EQ(t.acceso.intentosuser(), 0);
    EXPECT_EQ(t.entrar("BORRADO", "CLAVE1"), Outcome::Stays);  // deleted rows do not count
    EXPECT_EQ(t.entrar("   ", "x"), Outcome::Stays);
    EXPECT_EQ(t.entrar("NADIE", "x"), Outcome::Ended);
    EXPECT_FALSE(t.session.logical("lAutorizacion", true));
    EXPECT_FALSE(t.access.loggedIn());
    // Six calls give six messages, so the refusal that ends the program shows its usual text and
    // adds none of its own.
    EXPECT_EQ(t.mensajes(),
              (std::vector<std::string>{
                  std::string(msg::kNombreVacioPrimero), std::string(msg::kUsuarioNoExiste),
                  std::string(msg::kContrasenaErronea), std::string(msg::kUsuarioNoExiste),
                  std::string(msg::kNombreVacioPrimero), std::string(msg::kUsuarioNoExiste)}));
    for (const auto& m : t.dialogs.messages()) {
        EXPECT_EQ(m.title, msg::kTituloAtencion);
        EXPECT_EQ(m.icon, core::Icon::Stop);
    }
}

TEST(Login, ThreeFailedPasswordsLockTheUser) {
    Login t;
    t.usuario("ANA", "CLAVE1");
    // "CLAVE" is a beginning of the stored password and "CLAVE12" extends it. Both must fail,
    // which shows that the whole password is compared.
    EXPECT_EQ(t.entrar("ANA", "CLAVE"), Outcome::Stays);
    EXPECT_EQ(t.acceso.focus(), Acceso::Field::Contrasena);
    EXPECT_EQ(t.entrar("ANA", ""), Outcome::Stays);  // an empty box counts too
    // The lock is written with the third failure and not before, so after two the stored row still
    // reads "F".
    EXPECT_EQ(t.fila("ANA")["lockuser"], "F");
    EXPECT_EQ(t.entrar("ANA", "CLAVE12"), Outcome::Ended);
    EXPECT_EQ(t.fila("ANA")["lockuser"], "T");
    EXPECT_EQ(t.mensajes(), (std::vector<std::string>{std::string(msg::kContrasenaErronea),
                                                      std::string(msg::kIngreseContrasena),
                                                      std::string(msg::kContrasenaErronea)}));
    // A workstation is recorded for a successful login, so these failures leave the table empty.
    EXPECT_TRUE(users_test::filas(t.data(), "ICREGIST").empty());

    // The next start: the right password no longer opens, and no attempt is
    // counted.
    Login otra;
    // This is a new environment with its own folder, where the user is stored as locked from the
    // start.
    otra.usuario("ANA", "CLAVE1", {}, true);
    // Four tries go past the limit of three, and each still returns Stays: the lock is tested
    // before the password could add to the count.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(otra.entrar("ANA", "CLAVE1"), Outcome::Stays);
    EXPECT_EQ(otra.acceso.intentospass(), 0);
    EXPECT_TRUE(otra.acceso.usuarioVaciado());
    EXPECT_EQ(otra.mensajes().back(), msg::kUsuarioBloqueado);
}

TEST(Login, UserWithoutStoredPasswordIsRefused) {
    Login t;
    // The row is appended directly because usuario() stores a hash. Here pass stays blank.
    users_test::agregar(t.data(), "ICPASSWO", {{"nombreuser", "SINCLAVE"}, {"pagos", true}});
    // An empty box must not match the blank field, and any other text gets the same message.
    // Neither counts as a failed password.
    for (const char* typed : {"", "CUALQUIERA"})
        EXPECT_EQ(t.entrar("SINCLAVE", typed), Outcome::Stays) << typed;
    EXPECT_EQ(t.mensajes(), (std::vector<std::string>{std::string(msg::kSinContrasena),
                                                      std::string(msg::kSinContrasena)}));
    EXPECT_EQ(t.acceso.intentospass(), 0);
    EXPECT_FALSE(t.access.loggedIn());
}

TEST(Login, OldEncodedPasswordIsAcceptedOnceAndStoredAsHash) {
    Login t;
    // Built with the pad and key that Env puts in the installation settings, so the login is able
    // to check this form.
    const std::string legacy = catalog::legacyEncrypt("CLAVE1", users_test::kPad, users_test::kKey);
    users_test::agregar(
        t.data(), "ICPASSWO",
        {{"nombreuser", "ANA"}, {"pass", legacy}, {"fechapass", *expr::Date::fromYmd(2020, 3, 1)}});
    // The stored text is replaced after a successful check and not by a mere attempt, so a wrong
    // password leaves it untouched.
    EXPECT_EQ(t.entrar("ANA", "CLAVE2"), Outcome::Stays);  // wrong: still the old form
    EXPECT_EQ(t.fila("ANA")["pass"], legacy);
    EXPECT_EQ(t.entrar("ANA", "clave1"), Outcome::LoggedIn);
    auto row = t.fila("ANA");
    EXPECT_TRUE(catalog::isPasswordHash(row["pass"]));
    EXPECT_TRUE(catalog::verifyPasswordHash(row["pass"], "CLAVE1"));
    EXPECT_EQ(row["fechapass"], "20200301");  // the password itself did not change
    // The pad and key are no longer needed for this user.
    t.install = {};
    // The context holds the address of t.install, so this login sees the emptied settings. It
    // succeeds because a hash is checked without them.
    Acceso otra(t.ctx, t.access, kPuesto, catalog::PasswordCost::minimal());
    EXPECT_EQ(otra.aceptar("ANA", "CLAVE1", "", ""), Outcome::LoggedIn);
}

TEST(Login, OldEncodingWithoutPadAndKeyIsNotCountedAsAFailure) {
    Login t;
    // Empties the pad and key that Env had set. The context points at this object, so the login
    // sees the change.
    t.install = {};
    users_test::agregar(
        t.data(), "ICPASSWO",
        {{"nombreuser", "ANA"},
         {"pass", catalog::legacyEncrypt("CLAVE1", users_test::kPad, users_test::kKey)}});
    // Three tries would lock the user if they counted as wrong passwords. They return Stays and
    // lockuser remains "F", because the password could not be checked at all.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.entrar("ANA", "CLAVE1"), Outcome::Stays);
    EXPECT_EQ(t.mensajes().back(), msg::kSinClaveInstalacion);
    EXPECT_EQ(t.fila("ANA")["lockuser"], "F");
}

TEST(Login, PasswordChange) {
    Login t;
    t.usuario("ANA", "CLAVE1");
    // Without "Cambiar" the new boxes are ignored.
    Acceso sin(t.ctx, t.access, kPuesto, catalog::PasswordCost::minimal());
    // The two new boxes differ and would be refused if they were read, so LoggedIn shows that they
    // were not.
    EXPECT_EQ(sin.aceptar("ANA", "CLAVE1", "CLAVE1", "OTRA"), Outcome::LoggedIn);
    t.dialogs.clear();

    // The request belongs to this Acceso object, so the earlier login through "sin" was not
    // affected by it.
    t.acceso.cambiar();
    EXPECT_EQ(t.acceso.focus(), Acceso::Field::Nueva);
    struct Refusal {
        const char *nueva, *repetir;
        std::string_view message;
    };
    // The current password is right in each case, so the refusal can come just from the new boxes.
    // In the last one "clave1" becomes "CLAVE1", the password already in use.
    const Refusal refusals[] = {
        {"NUEVA", "NUEV", msg::kNoCoincide},  // one a beginning of the other
        {"", "", msg::kDebeModificarContrasena},
        {"clave1", "CLAVE1", msg::kContrasenaDiferente},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(t.acceso.aceptar("ANA", "CLAVE1", r.nueva, r.repetir), Outcome::Stays);
        EXPECT_EQ(t.mensajes().back(), r.message);
        EXPECT_EQ(t.acceso.focus(), Acceso::Field::Nueva);
    }
    // A refused new password is not a failed login, so three of them bring the user no nearer to
    // the lock.
    EXPECT_EQ(t.acceso.intentospass(), 0);
    // The current password is still checked before anything changes.
    EXPECT_EQ(t.acceso.aceptar("ANA", "MAL", "NUEVA", "NUEVA"), Outcome::Stays);
    EXPECT_EQ(t.mensajes().back(), msg::kContrasenaErronea);
    // Both boxes are compared after upper-casing, so "nueva" and "NUEVA" agree.
    EXPECT_EQ(t.acceso.aceptar("ANA", "CLAVE1", "nueva", "NUEVA"), Outcome::LoggedIn);
    auto last = t.dialogs.messages().back();
    EXPECT_EQ(last.text, msg::kContrasenaModificada);
    EXPECT_EQ(last.icon, core::Icon::Exclamation);
    auto row = t.fila("ANA");
    EXPECT_TRUE(catalog::verifyPasswordHash(row["pass"], "NUEVA"));
    EXPECT_FALSE(catalog::verifyPasswordHash(row["pass"], "CLAVE1"));
    // A real change takes the date of the session, unlike the replacement of an old encoding,
    // which keeps the stored date.
    EXPECT_EQ(row["fechapass"], "20261231");
}

TEST(Login, FlagsDisableTheBarsTheyDenyAndGateTheDispatch) {
    Login t;
    std::vector<std::string> all;
    // ANA gets each known flag but one, so a disabled bar can be traced to traersaldo alone.
    for (const auto& f : catalog::permissionFlags())
        if (f.field != "traersaldo") all.emplace_back(f.field);
    t.usuario("ANA", "CLAVE1", all);
    t.usuario("LUIS", "CLAVE1", {"conceptos"});
    FakeShell shell;
    // The shell must be in the context before the login, since it is aceptar() that sets the bars.
    t.ctx.shell = &shell;
    ASSERT_EQ(t.entrar("ANA", "CLAVE1"), Outcome::LoggedIn);
    EXPECT_FALSE(shell.bars["dodizo/4"]);  // "Traer Saldos"
    EXPECT_TRUE(shell.bars["dodizo/6"]);
    // count() is used because operator[] would insert false for a bar that was never set and so
    // could not tell it from a disabled one.
    EXPECT_EQ(shell.bars.count("dodizo/5"), 0u);  // "Cierre de Ejercico": no flag, left enabled
    EXPECT_TRUE(t.access.allows("KEL16"));

    // This login shares t.access with ANA's, so LUIS's flags must replace hers: dodizo/6, enabled
    // for ANA, is disabled below.
    Acceso luis(t.ctx, t.access, kPuesto, catalog::PasswordCost::minimal());
    ASSERT_EQ(luis.aceptar("LUIS", "CLAVE1", "", ""), Outcome::LoggedIn);
    EXPECT_TRUE(shell.bars["dodizo/1"]);
    for (const char* bar : {"dodizo/6", "fichas/1", "movimiento/5", "procesos/3", "otrosproce/1"})
        EXPECT_FALSE(shell.bars[bar]) << bar;
    EXPECT_EQ(t.access.deniedToolbarButtons(), (std::vector<int>{2, 3}));

    // The dispatch refuses the denied codes and says so; the others run.
    core::Dispatcher d(t.ctx);
    std::vector<std::string> ran;
    // code is captured by value because the loop variable is gone when the module runs; ran is
    // captured by reference to collect the order of the calls.
    for (const char* code : {"KEL11", "KEL15", "KEL21", "KEL32", "KEL54"})
        d.registerModule(code, [&ran, code](core::Context&) { ran.emplace_back(code); });
    // The gate asks Access at each call, so it follows whoever logged in last, here LUIS.
    d.setGate([&](std::string_view code) { return t.access.gate(code, t.dialogs); });
    t.dialogs.clear();
    // KEL15, KEL21 and KEL32 are registered but denied, which gives the three messages. KEL43 has
    // no module and adds neither a run nor a message.
    for (const char* code : {"KEL11", "KEL15", "KEL21", "KEL32", "KEL54", "KEL43"})
        d.callmodulo(code);
    EXPECT_EQ(ran, (std::vector<std::string>{"KEL11", "KEL54"}));
    EXPECT_EQ(t.mensajes(), std::vector<std::string>(3, std::string(msg::kSinPermiso)));
}

TEST(Login, UsersTableHeldByTheUsersScreenIsReportedNotCounted) {
    Login t;
    t.usuario("ANA", "CLAVE1");
    // Stands in for the users screen: while this exclusive handle is open, the login cannot open
    // the table.
    auto held = storage::Table::open(t.data() / "ICPASSWO.DBF", {storage::OpenMode::Exclusive});
    ASSERT_TRUE(held.isOk());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.entrar("ANA", "CLAVE1"), Outcome::Stays);
    EXPECT_EQ(t.mensajes().back(), msg::kTablaEnUso);
    // Closes the table. The same Acceso then logs in after three refusals, so none of them was
    // counted.
    held->reset();
    EXPECT_EQ(t.entrar("ANA", "CLAVE1"), Outcome::LoggedIn);
}
