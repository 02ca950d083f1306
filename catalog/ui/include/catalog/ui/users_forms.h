#pragma once
// The forms of the users subsystem: the users screen "Usuarios y Permisos",
// the add-user dialog "Agregar usuario" and the login "Autorizacion". Each
// binds its widgets to its logic class (catalog/users.h,
// catalog/users_login.h) and holds no rules of its own.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/users.h"
#include "catalog/users_login.h"
#include "core/ui/field_binding.h"

namespace catalog::ui {

// The typed texts of a dialog's boxes, which no table stores as typed.
class TypedTexts : public core::ui::FieldSource {
public:
    explicit TypedTexts(storage::Layout fields) : m_fields(std::move(fields)) {}
    const storage::Layout& fields() const override { return m_fields; }
    expr::Value value(std::string_view field) const override;
    bool setValue(std::string_view field, expr::Value v) override;
    std::string text(std::string_view field) const;

private:
    storage::Layout m_fields;
    std::map<std::string, std::string> m_values;
};

class AddUserForm : public QDialog {
public:
    AddUserForm(AgregarUsuario& logic, core::Dialogs& dialogs, QWidget* parent = nullptr);

    QLineEdit* usuario() const { return m_usuario; }
    QLineEdit* contrasena() const { return m_contrasena; }
    QLineEdit* repetir() const { return m_repetir; }
    QPushButton* aceptarButton() const { return m_aceptar; }
    QPushButton* cerrarButton() const { return m_cerrar; }
    QPushButton* cambiarButton() const { return m_cambiar; }

    void aceptar();

private:
    AgregarUsuario& m_logic;
    TypedTexts m_texts;
    core::ui::FieldBinding m_binding;
    QLineEdit* m_usuario;
    QLineEdit* m_contrasena;
    QLineEdit* m_repetir;
    QPushButton* m_cambiar;
    QPushButton* m_aceptar;
    QPushButton* m_cerrar;
};

class UsersForm : public QDialog {
public:
    // requires: logic.isOpen()
    UsersForm(core::Context& ctx, Usuarios& logic, QWidget* parent = nullptr);

    QComboBox* usuarios() const { return m_usuarios; }
    QTabWidget* pages() const { return m_pages; }
    QCheckBox* flagBox(std::string_view field) const;
    QCheckBox* selectAllBox(Page page) const;
    QToolButton* nuevoButton() const { return m_nuevo; }
    QToolButton* eliminarButton() const { return m_eliminar; }
    QToolButton* salirButton() const { return m_salir; }

    // The user actions, as the buttons run them.
    void nuevoUsuario();
    void eliminarUsuario();

    // The add-user dialog while it is open (tests answer it).
    AddUserForm* addUserForm() const { return m_addForm; }

private:
    // The current user's flags as the boxes' source.
    class Flags : public core::ui::FieldSource {
    public:
        explicit Flags(Usuarios& logic);
        const storage::Layout& fields() const override { return m_fields; }
        expr::Value value(std::string_view field) const override;
        bool setValue(std::string_view field, expr::Value v) override;

    private:
        Usuarios& m_logic;
        storage::Layout m_fields;
    };

    void refresh();
    void showFlags();

    core::Context& m_ctx;
    Usuarios& m_logic;
    Flags m_source;
    core::ui::FieldBinding m_binding;
    QComboBox* m_usuarios;
    QTabWidget* m_pages;
    std::map<Page, QCheckBox*> m_selectAll;
    QToolButton* m_nuevo;
    QToolButton* m_eliminar;
    QToolButton* m_salir;
    AddUserForm* m_addForm = nullptr;
};

class LoginForm : public QDialog {
public:
    LoginForm(Acceso& logic, core::Dialogs& dialogs, QWidget* parent = nullptr);

    QLineEdit* usuario() const { return m_usuario; }
    QLineEdit* contrasena() const { return m_contrasena; }
    QLineEdit* nueva() const { return m_nueva; }
    QLineEdit* repetir() const { return m_repetir; }
    QPushButton* aceptarButton() const { return m_aceptar; }
    QPushButton* salirButton() const { return m_salir; }
    QPushButton* cambiarButton() const { return m_cambiar; }

    void aceptar();
    void cambiar();
    void salir();
    void reject() override;

private:
    void finish(Acceso::Outcome outcome);

    Acceso& m_logic;
    TypedTexts m_texts;
    core::ui::FieldBinding m_binding;
    QLineEdit* m_usuario;
    QLineEdit* m_contrasena;
    QLineEdit* m_nueva;
    QLineEdit* m_repetir;
    QLabel* m_nuevaLabel;
    QLabel* m_repetirLabel;
    QPushButton* m_aceptar;
    QPushButton* m_salir;
    QPushButton* m_cambiar;
};

}  // namespace catalog::ui
