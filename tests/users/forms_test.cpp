// The forms offscreen over their logic: what the boxes do as typed, which
// boxes are usable, and that clicks reach the stored rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "catalog/ui/users_forms.h"
#include "catalog/users_messages.h"
#include "test_support/qt_environment.h"
#include "users_env.h"

using namespace catalog::ui;
using users_test::Env;
namespace msg = catalog::msg;

namespace {

// The initializer's call registers the environment during static initialization, before the tests
// run. GoogleTest then owns the pointer, so it must not be deleted here; the variable exists just
// to make the call happen.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("users_ui_test"));

const auto kCost = catalog::PasswordCost::minimal();

}  // namespace

TEST(AddUserForm, TypesUpperCaseAndKeepsTheFocusOnRefusals) {
    Env t;
    t.usuario("CAJAS", "X");
    catalog::Usuarios usuarios(t.ctx, kCost);
    ASSERT_TRUE(usuarios.open());
    auto logic = usuarios.nuevoUsuario();
    AddUserForm form(*logic, t.dialogs);
    form.show();
    // "Cambiar" is of no use while a user is being added, so the button has to start disabled.
    EXPECT_FALSE(form.cambiarButton()->isEnabled());
    // keyClicks sends one key event per character, so the upper-casing is checked on the typing
    // path and not on text set by code.
    QTest::keyClicks(form.usuario(), "cajas");
    EXPECT_EQ(form.usuario()->text(), "CAJAS");
    EXPECT_EQ(form.contrasena()->echoMode(), QLineEdit::Password);
    // The password boxes are still empty here, yet the message is about the name: the name is
    // checked before the passwords.
    form.aceptarButton()->click();
    EXPECT_EQ(t.mensajes().back(), msg::kUsuarioYaExiste);
    EXPECT_EQ(form.usuario()->text(), "CAJAS");  // an existing name stays
    form.usuario()->clear();
    form.aceptarButton()->click();
    EXPECT_EQ(t.mensajes().back(), msg::kNombreVacio);
    QTest::keyClicks(form.usuario(), "caja");
    QTest::keyClicks(form.contrasena(), "clave");
    QTest::keyClicks(form.repetir(), "clav");
    form.aceptarButton()->click();
    EXPECT_EQ(t.mensajes().back(), msg::kNoCoincide);
    // Runs whatever is still queued, so that the focus is read once the form has settled after the
    // refusal.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), form.contrasena());
    EXPECT_TRUE(form.isVisible());
    // The refusal must have left both password boxes filled: the single "e" turns "clav" into
    // "clave", which then matches. Had the boxes been cleared, this last click would be refused
    // again.
    QTest::keyClicks(form.repetir(), "e");
    form.aceptarButton()->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(logic->nuevoUsuario(), "CAJA");
}

TEST(LoginForm, NewPasswordBoxesWaitForCambiarAndEscEnds) {
    Env t;
    t.usuario("ANA", "CLAVE1");
    catalog::Access access;
    catalog::Acceso logic(t.ctx, access, "caja#ana", kCost);
    LoginForm form(logic, t.dialogs);
    form.show();
    EXPECT_FALSE(form.nueva()->isEnabled());
    EXPECT_FALSE(form.repetir()->isEnabled());
    QTest::keyClicks(form.usuario(), "ana");
    QTest::keyClicks(form.contrasena(), "mala");
    form.aceptarButton()->click();
    EXPECT_EQ(t.mensajes().back(), msg::kContrasenaErronea);
    EXPECT_TRUE(form.isVisible());
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), form.contrasena());
    // The click swaps the state of the form: the button disables itself, the new password boxes
    // become usable and the focus moves to the first of them.
    form.cambiarButton()->click();
    EXPECT_FALSE(form.cambiarButton()->isEnabled());
    EXPECT_TRUE(form.nueva()->isEnabled());
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), form.nueva());
    // The key goes to the dialog itself, which closes as Rejected. Nothing may have been granted
    // by then, neither in the session nor in Access.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(t.session.logical(catalog::kLAutorizacion, true));
    EXPECT_FALSE(access.loggedIn());
}

TEST(UsersForm, BoxesStoreTheFlagsOfTheChosenUser) {
    Env t;
    // Both users are stored before open(), so the form starts with ANA at index 0 and LUIS at
    // index 1, and the index used below depends on this order.
    t.usuario("ANA", "X", {"pagos"});
    t.usuario("LUIS", "X");
    catalog::Usuarios usuarios(t.ctx, kCost);
    ASSERT_TRUE(usuarios.open());
    UsersForm form(t.ctx, usuarios);
    form.show();
    QStringList pages;
    for (int i = 0; i < form.pages()->count(); ++i) pages << form.pages()->tabText(i);
    EXPECT_EQ(pages, (QStringList{"Dodizo", "Fichas", "Movimientos", "Informes", "Procesos"}));
    // A page without a "select all" box gives nullptr, so callers must know that the page has one
    // before they use it, as Movimientos does below.
    EXPECT_EQ(form.selectAllBox(catalog::Page::Fichas), nullptr);
    EXPECT_EQ(form.flagBox("especiales")->text(), "Procesos Especiales");
    EXPECT_EQ(form.usuarios()->currentText(), "ANA");
    EXPECT_TRUE(form.flagBox("pagos")->isChecked());
    // The click is checked through the logic and not through the box, which shows that the flag
    // reached the row of the current user.
    form.flagBox("reindexar")->click();
    EXPECT_TRUE(usuarios.flag("reindexar"));

    form.usuarios()->setCurrentIndex(1);
    // Qt sends activated when the user picks an entry, but not for setCurrentIndex. The test
    // therefore emits it by hand, as a real choice would.
    emit form.usuarios()->activated(1);
    EXPECT_EQ(usuarios.current(), "LUIS");
    EXPECT_FALSE(form.flagBox("pagos")->isChecked());
    // The box sets the flags of its own page, such as facturados and anulacion. reindexar stays
    // off: it was set for ANA, and neither the change of user nor this click may carry it over to
    // LUIS.
    form.selectAllBox(catalog::Page::Movimientos)->click();
    EXPECT_TRUE(form.flagBox("facturados")->isChecked());
    EXPECT_TRUE(usuarios.flag("anulacion"));
    EXPECT_FALSE(form.flagBox("reindexar")->isChecked());

    // The answer has to be queued before the click, because the question is asked while the click
    // is being handled.
    t.dialogs.expectAsk("¿Desea eliminar el usuario LUIS?", true);
    form.eliminarButton()->click();
    EXPECT_EQ(form.usuarios()->count(), 1);
    EXPECT_EQ(form.usuarios()->currentText(), "ANA");
    // ANA is the last user, so this second deletion leaves the list empty.
    t.dialogs.expectAsk(true);
    form.eliminarButton()->click();
    // No user left: nothing can be set or deleted, a new one can be added.
    EXPECT_FALSE(form.flagBox("pagos")->isEnabled());
    EXPECT_FALSE(form.eliminarButton()->isEnabled());
    EXPECT_TRUE(form.nuevoButton()->isEnabled());
    EXPECT_EQ(form.nuevoButton()->toolTip(), "Nuevo Usuario");
    EXPECT_EQ(form.salirButton()->toolTip(), "Guardar\\Salir");
}

TEST(LoginForm, FilesDroppedOnABoxAppendTheirNames) {
    Env t;
    catalog::Access access;
    catalog::Acceso logic(t.ctx, access, "caja#ana", kCost);
    LoginForm form(logic, t.dialogs);
    form.show();
    QTest::keyClicks(form.usuario(), "ana");
    // As a drag does it: the box is entered first, then dropped on.
    auto drop = [&](QMimeData& data) {
        // sendEvent delivers before it returns, so the events and the data they point to can live
        // on the stack.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.usuario(), &enter);
        QDropEvent e(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.usuario(), &e);
    };
    QMimeData text;
    text.setText("OTRO");
    drop(text);  // not a file: nothing changes
    EXPECT_EQ(form.usuario()->text(), "ANA");
    QMimeData files;
    // The path is appended with no separator and in upper case: "ANA" plus "/tmp/x1" gives
    // "ANA/TMP/X1".
    files.setUrls({QUrl::fromLocalFile("/tmp/x1")});
    drop(files);
    EXPECT_EQ(form.usuario()->text(), "ANA/TMP/X1");
    // What the login reads is what the box shows.
    form.aceptarButton()->click();
    // No user is stored in this test, so a name that is not empty ends in this message.
    EXPECT_EQ(t.mensajes().back(), msg::kUsuarioNoExiste);
}
