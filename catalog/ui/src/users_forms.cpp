/*
 * Builds the dialogs for adding a user, for editing permission flags and for logging in. They hold
 * widgets and leave the decisions to the logic object passed to each. Text boxes are bound to a
 * TypedTexts store through a FieldBinding, while the permission boxes reach Usuarios through
 * UsersForm::Flags. The add-user and login dialogs hand what was typed to their logic and follow
 * its outcome: they close, or stay open with the name possibly cleared and the focus moved. The
 * users screen redraws itself from Usuarios after a change.
 */
#include "catalog/ui/users_forms.h"

#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QMimeData>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "core/ui/qt_text.h"

namespace catalog::ui {

using core::ui::fromQ;
using core::ui::toQ;

namespace {

// A box's content is selected when the box gets the focus.
class SelectOnEntry : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // The selection waits for the next turn of the event loop: a mouse press that brings the
        // focus is handled after FocusIn and would clear a selection made now. With the box as
        // context, the call is dropped if the box is destroyed first.
        if (e->type() == QEvent::FocusIn)
            if (auto* box = qobject_cast<QLineEdit*>(watched))
                QTimer::singleShot(0, box, &QLineEdit::selectAll);
        return QObject::eventFilter(watched, e);
    }
};

// Files dragged onto a box: their names are appended to its text. Any other
// dropped data changes nothing.
class DropFileNames : public QObject {
public:
    using QObject::QObject;

protected:
    // Drag and drop events are answered with true, which keeps QLineEdit from inserting the
    // dropped text itself. Everything else passes through.
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* box = qobject_cast<QLineEdit*>(watched);
        if (!box) return QObject::eventFilter(watched, e);
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            // Drag enter and drag move events both derive from QDropEvent, so one cast serves the
            // two.
            auto* d = static_cast<QDropEvent*>(e);
            if (names(d->mimeData()).isEmpty())
                d->ignore();
            else
                d->acceptProposedAction();
            return true;
        }
        if (e->type() == QEvent::Drop) {
            auto* d = static_cast<QDropEvent*>(e);
            const QStringList files = names(d->mimeData());
            if (!files.isEmpty()) {
                // The names are joined by blanks but follow the old text directly: "AB" with /t/x
                // and /t/y dropped on it becomes "AB/t/x /t/y". setText() does not emit
                // textEdited, so the signal is sent by hand below.
                box->setText(box->text() + files.join(QLatin1Char(' ')));
                emit box->textEdited(box->text());  // through the binding, as if typed
                d->acceptProposedAction();
            } else {
                d->ignore();
            }
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    // Returns full local paths, not bare file names. URLs that are not local files are left out,
    // so a drag holding only web links gives an empty list and is refused.
    static QStringList names(const QMimeData* m) {
        QStringList out;
        if (!m || !m->hasUrls()) return out;
        for (const QUrl& u : m->urls())
            if (u.isLocalFile()) out << u.toLocalFile();
        return out;
    }
};

// A box of typed text: letters in upper case as typed, selected on entry,
// and the names of files dropped on it appended.
QLineEdit* textBox(core::ui::FieldBinding& binding, QWidget* parent, const char* field,
                   bool password) {
    QLineEdit* box = binding.line(parent, field, {.money = false, .upper = true});
    if (password) box->setEchoMode(QLineEdit::Password);
    // Each filter is a child of its box and is deleted with it. Qt calls the filter installed last
    // first, so the drop filter sees an event before the selection filter.
    box->installEventFilter(new SelectOnEntry(box));
    box->installEventFilter(new DropFileNames(box));
    box->setAcceptDrops(true);
    return box;
}

// Turns name and width pairs into text columns without decimals: {"usuario", 20} becomes
// {"usuario", 'C', 20, 0}.
storage::Layout textFields(std::initializer_list<std::pair<const char*, int>> fields) {
    storage::Layout l;
    for (const auto& [name, width] : fields) l.push_back({name, 'C', width, 0});
    return l;
}

// A window without a close box of its own.
constexpr Qt::WindowFlags kNoCloseBox = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// Looks for the picture under the program root, "wznew" giving graphics/wznew.bmp, and takes the
// style's standard icon when that file does not exist.
QIcon picture(const core::Context& ctx, const char* name, QStyle::StandardPixmap fallback,
              const QStyle* style) {
    const QString file =
        toQ((ctx.session.programRoot() / "graphics" / (std::string(name) + ".bmp")).string());
    if (QFileInfo::exists(file)) return QIcon(file);
    return style->standardIcon(fallback);
}

void focusLater(QWidget* w) {
    core::ui::FieldBinding::focusLater(w);
}

}  // namespace

expr::Value TypedTexts::value(std::string_view field) const {
    return expr::Value(text(field));
}

// Accepts every value: one that is not a text is stored as an empty text, and the result is true
// in both cases.
bool TypedTexts::setValue(std::string_view field, expr::Value v) {
    m_values[std::string(field)] = v.isText() ? v.text() : std::string();
    return true;
}

// A field that was never set reads as an empty text, so callers need not fill the store
// beforehand.
std::string TypedTexts::text(std::string_view field) const {
    auto it = m_values.find(std::string(field));
    return it == m_values.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------------------
// Add-user dialog

AddUserForm::AddUserForm(AgregarUsuario& logic, core::Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, kNoCloseBox),
      m_logic(logic),
      m_texts(textFields({{"usuario", 20}, {"contrasena", 40}, {"repetir", 40}})),
      m_binding(m_texts, dialogs, this) {
    setWindowTitle(QStringLiteral("Agregar usuario"));
    setModal(true);
    auto* grid = new QGridLayout(this);
    m_usuario = textBox(m_binding, this, "usuario", false);
    m_contrasena = textBox(m_binding, this, "contrasena", true);
    m_repetir = textBox(m_binding, this, "repetir", true);
    auto* lUsuario = new QLabel(QStringLiteral("Usuario:"), this);
    auto* lContrasena = new QLabel(QStringLiteral("Contraseña:"), this);
    auto* lRepetir = new QLabel(QStringLiteral("Repetir Contraseña:"), this);
    lUsuario->setBuddy(m_usuario);
    lContrasena->setBuddy(m_contrasena);
    lRepetir->setBuddy(m_repetir);
    grid->addWidget(lUsuario, 0, 0);
    grid->addWidget(m_usuario, 0, 1);
    grid->addWidget(lContrasena, 1, 0);
    grid->addWidget(m_contrasena, 1, 1);
    grid->addWidget(lRepetir, 2, 0);
    grid->addWidget(m_repetir, 2, 1);
    if (m_logic.primerUsuario()) {
        // The first-user form shows a greyed label that belongs to no box.
        auto* grey = new QLabel(QStringLiteral("Contraseña:"), this);
        grey->setEnabled(false);
        grid->addWidget(grey, 1, 2);
    }
    auto* buttons = new QHBoxLayout;
    m_cambiar = new QPushButton(QStringLiteral("Cambiar"), this);
    m_cambiar->setEnabled(false);
    m_aceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    m_cerrar = new QPushButton(QStringLiteral("C&errar"), this);
    // Enter in one of the boxes presses this button.
    m_aceptar->setDefault(true);
    buttons->addWidget(m_cambiar);
    buttons->addStretch();
    buttons->addWidget(m_aceptar);
    buttons->addWidget(m_cerrar);
    grid->addLayout(buttons, 3, 0, 1, 3);
    connect(m_aceptar, &QPushButton::clicked, this, &AddUserForm::aceptar);
    connect(m_cerrar, &QPushButton::clicked, this, &QDialog::reject);
    m_usuario->setFocus();
}

// Takes the texts straight from the boxes, where LoginForm::aceptar reads its store. Added and
// Closed end the dialog; Stays keeps it open and goes on to the clearing and focus steps below.
void AddUserForm::aceptar() {
    auto outcome = m_logic.aceptar(fromQ(m_usuario->text()), fromQ(m_contrasena->text()),
                                   fromQ(m_repetir->text()));
    switch (outcome) {
        case AgregarUsuario::Outcome::Added:
            accept();
            return;
        case AgregarUsuario::Outcome::Closed:
            reject();
            return;
        case AgregarUsuario::Outcome::Stays:
            break;
    }
    if (m_logic.usuarioVaciado()) {
        // The store is emptied before load(), so that the reload shows an empty name and not the
        // old one.
        m_texts.setValue("usuario", expr::Value(std::string()));
        m_binding.load(true);
    }
    // Any field other than Usuario sends the focus to the first password box.
    focusLater(m_logic.focus() == AgregarUsuario::Field::Usuario ? m_usuario : m_contrasena);
}

// ---------------------------------------------------------------------------
// Users screen

UsersForm::UsersForm(core::Context& ctx, Usuarios& logic, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_ctx(ctx),
      m_logic(logic),
      m_source(logic),
      m_binding(m_source, ctx.dialogs, this) {
    setWindowTitle(QStringLiteral("Usuarios y Permisos"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("&Usuario"), this);
    m_usuarios = new QComboBox(this);
    m_usuarios->setMinimumContentsLength(20);
    label->setBuddy(m_usuarios);
    top->addWidget(label);
    top->addWidget(m_usuarios, 1);
    layout->addLayout(top);

    m_pages = new QTabWidget(this);
    for (Page page : kPages) {
        auto* w = new QWidget(m_pages);
        auto* v = new QVBoxLayout(w);
        // Captures by reference because it is called only within this pass of the loop. The click
        // handler inside runs much later and therefore copies page.
        auto addSelectAll = [&] {
            auto* all = new QCheckBox(QStringLiteral("Seleccionar todos"), w);
            m_selectAll[page] = all;
            v->addWidget(all);
            // clicked comes only from the user, not from setChecked(), so showFlags() can update
            // this box without starting another selectAll().
            connect(all, &QCheckBox::clicked, this, [this, page](bool checked) {
                m_logic.selectAll(page, checked);
                showFlags();
            });
        };
        // "Dodizo" has its box below its flags, the other pages above them.
        if (pageHasSelectAll(page) && page != Page::Dodizo) addSelectAll();
        // The boxes of a page appear in the order of permissionFlags(). Each is bound under its
        // field name, which is also how flagBox() finds it.
        for (const auto& f : permissionFlags()) {
            if (f.page != page) continue;
            v->addWidget(m_binding.check(w, std::string(f.field), toQ(f.caption)));
        }
        if (page == Page::Dodizo) addSelectAll();
        v->addStretch();
        m_pages->addTab(w, toQ(pageCaption(page)));
    }
    layout->addWidget(m_pages);
    // A flag that could not be stored shows what the table holds.
    m_binding.onChanged = [this](const std::string&) { showFlags(); };

    auto* buttons = new QHBoxLayout;
    auto tool = [this](const char* picture, QStyle::StandardPixmap fallback, const char* tip) {
        auto* b = new QToolButton(this);
        // The qualified name is needed because the parameter picture hides the function of the
        // same name.
        b->setIcon(::catalog::ui::picture(m_ctx, picture, fallback, style()));
        b->setIconSize(QSize(32, 32));
        b->setToolTip(QString::fromUtf8(tip));
        // A tool button takes the focus only by Tab by default; this lets a click move it there
        // too.
        b->setFocusPolicy(Qt::StrongFocus);
        b->setAutoRaise(false);
        return b;
    };
    m_nuevo = tool("wznew", QStyle::SP_FileIcon, "Nuevo Usuario");
    m_eliminar = tool("wzdelete", QStyle::SP_TrashIcon, "Eliminar Usuario");
    m_salir = tool("wzclose", QStyle::SP_DialogCloseButton, "Guardar\\Salir");
    // The picture buttons from the keyboard as well.
    m_nuevo->setShortcut(QKeySequence(QStringLiteral("Alt+N")));
    m_eliminar->setShortcut(QKeySequence(QStringLiteral("Alt+E")));
    m_salir->setShortcut(QKeySequence(QStringLiteral("Alt+G")));
    buttons->addStretch();
    buttons->addWidget(m_nuevo);
    buttons->addWidget(m_eliminar);
    buttons->addWidget(m_salir);
    layout->addLayout(buttons);

    // activated is sent only for a choice by the user, so refilling the list in refresh() does not
    // call select().
    connect(m_usuarios, &QComboBox::activated, this, [this](int i) {
        m_logic.select(fromQ(m_usuarios->itemText(i)));
        showFlags();
    });
    connect(m_nuevo, &QToolButton::clicked, this, &UsersForm::nuevoUsuario);
    connect(m_eliminar, &QToolButton::clicked, this, &UsersForm::eliminarUsuario);
    // Only closes the screen; there is no separate saving step here, as the flags go to m_logic
    // through the binding and Flags::setValue.
    connect(m_salir, &QToolButton::clicked, this, &QDialog::accept);
    setMinimumWidth(560);
    refresh();
    m_usuarios->setFocus();
}

// Describes each permission flag to the binding as a logical column of width 1.
UsersForm::Flags::Flags(Usuarios& logic) : m_logic(logic) {
    for (const auto& f : permissionFlags()) m_fields.push_back({std::string(f.field), 'L', 1, 0});
}

expr::Value UsersForm::Flags::value(std::string_view field) const {
    return expr::Value(m_logic.flag(field));
}

// A value that is not logical counts as false. The result of setFlag() is passed back, so the
// binding learns whether the flag was stored.
bool UsersForm::Flags::setValue(std::string_view field, expr::Value v) {
    return m_logic.setFlag(field, v.isLogical() && v.logical());
}

// Gives null when the binding has no control for the field or the control is not a check box.
QCheckBox* UsersForm::flagBox(std::string_view field) const {
    return qobject_cast<QCheckBox*>(m_binding.control(field));
}

// Gives null for a page that was built without such a box.
QCheckBox* UsersForm::selectAllBox(Page page) const {
    auto it = m_selectAll.find(page);
    return it == m_selectAll.end() ? nullptr : it->second;
}

void UsersForm::refresh() {
    m_usuarios->clear();
    for (const auto& n : m_logic.names()) m_usuarios->addItem(toQ(n));
    // Adding the first item to an empty combo box makes it current, so the choice is set
    // explicitly. When the current user is not in the list, findText() gives -1 and nothing is
    // selected.
    m_usuarios->setCurrentIndex(m_usuarios->findText(toQ(m_logic.current())));
    showFlags();
}

void UsersForm::showFlags() {
    const bool hasUser = !m_logic.current().empty();
    m_binding.load(hasUser);
    for (auto& [page, box] : m_selectAll) {
        box->setChecked(m_logic.selectAllChecked(page));
        box->setEnabled(hasUser);
    }
    m_eliminar->setEnabled(hasUser);
}

void UsersForm::nuevoUsuario() {
    auto dialog = m_logic.nuevoUsuario();
    if (!dialog) return;
    {
        // The form works on *dialog, so it lives in an inner block and is gone before
        // dialogClosed() is called. m_addForm points to it only while exec() runs.
        AddUserForm form(*dialog, m_ctx.dialogs, this);
        m_addForm = &form;
        form.exec();
        m_addForm = nullptr;
    }
    // The result of exec() is not used; m_logic gets the dialog's logic object back instead.
    // refresh() follows so that the list and flags show what m_logic holds after that call.
    m_logic.dialogClosed(*dialog);
    refresh();
    // The window manager may leave no window active once the dialog and its
    // last message are gone; the keyboard goes on here.
    activateWindow();
    raise();
    m_usuarios->setFocus();
}

void UsersForm::eliminarUsuario() {
    // The list is rebuilt only when eliminar() returns true; otherwise the screen stays as it was.
    if (m_logic.eliminar()) refresh();
}

// ---------------------------------------------------------------------------
// Login

LoginForm::LoginForm(Acceso& logic, core::Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, kNoCloseBox),
      m_logic(logic),
      m_texts(textFields({{"usuario", 20}, {"contrasena", 40}, {"nueva", 40}, {"repetir", 40}})),
      m_binding(m_texts, dialogs, this) {
    setWindowTitle(QStringLiteral("Autorizacion"));
    setModal(true);
    auto* grid = new QGridLayout(this);
    m_usuario = textBox(m_binding, this, "usuario", false);
    m_contrasena = textBox(m_binding, this, "contrasena", true);
    m_nueva = textBox(m_binding, this, "nueva", true);
    m_repetir = textBox(m_binding, this, "repetir", true);
    auto* lUsuario = new QLabel(QStringLiteral("Usuario:"), this);
    auto* lContrasena = new QLabel(QStringLiteral("Contraseña:"), this);
    m_nuevaLabel = new QLabel(QStringLiteral("Nueva Contraseña:"), this);
    m_repetirLabel = new QLabel(QStringLiteral("Repetir Contraseña:"), this);
    lUsuario->setBuddy(m_usuario);
    lContrasena->setBuddy(m_contrasena);
    m_nuevaLabel->setBuddy(m_nueva);
    m_repetirLabel->setBuddy(m_repetir);
    grid->addWidget(lUsuario, 0, 0);
    grid->addWidget(m_usuario, 0, 1);
    grid->addWidget(lContrasena, 1, 0);
    grid->addWidget(m_contrasena, 1, 1);
    grid->addWidget(m_nuevaLabel, 2, 0);
    grid->addWidget(m_nueva, 2, 1);
    grid->addWidget(m_repetirLabel, 3, 0);
    grid->addWidget(m_repetir, 3, 1);
    // The boxes for a new password and their labels stay disabled until cambiar() enables them.
    for (QWidget* w : {static_cast<QWidget*>(m_nueva), static_cast<QWidget*>(m_repetir),
                       static_cast<QWidget*>(m_nuevaLabel), static_cast<QWidget*>(m_repetirLabel)})
        w->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    m_aceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    m_salir = new QPushButton(QStringLiteral("&Salir"), this);
    m_cambiar = new QPushButton(QStringLiteral("&Cambiar"), this);
    m_aceptar->setDefault(true);
    buttons->addWidget(m_aceptar);
    buttons->addWidget(m_salir);
    buttons->addWidget(m_cambiar);
    grid->addLayout(buttons, 4, 0, 1, 2);
    connect(m_aceptar, &QPushButton::clicked, this, &LoginForm::aceptar);
    connect(m_salir, &QPushButton::clicked, this, &LoginForm::salir);
    connect(m_cambiar, &QPushButton::clicked, this, &LoginForm::cambiar);
    m_usuario->setFocus();
}

// Passes all four texts every time, whether or not a password change was started; fields never
// filled arrive as empty texts.
void LoginForm::aceptar() {
    finish(m_logic.aceptar(m_texts.text("usuario"), m_texts.text("contrasena"),
                           m_texts.text("nueva"), m_texts.text("repetir")));
}

// Works in one direction: nothing in this dialog disables the new password boxes again, and the
// button is spent after one use.
void LoginForm::cambiar() {
    m_logic.cambiar();
    m_cambiar->setEnabled(false);
    for (QWidget* w : {static_cast<QWidget*>(m_nueva), static_cast<QWidget*>(m_repetir),
                       static_cast<QWidget*>(m_nuevaLabel), static_cast<QWidget*>(m_repetirLabel)})
        w->setEnabled(true);
    focusLater(m_nueva);
}

// Leaving is also decided by m_logic, so its outcome goes through finish() like that of aceptar()
// and may keep the dialog open.
void LoginForm::salir() {
    finish(m_logic.salir());
}

void LoginForm::reject() {
    salir();  // Esc, like "Salir"
}

// Common end of aceptar() and salir(): LoggedIn accepts, Ended rejects, and Stays clears the name
// if asked to and moves the focus.
void LoginForm::finish(Acceso::Outcome outcome) {
    switch (outcome) {
        case Acceso::Outcome::LoggedIn:
            accept();
            return;
        case Acceso::Outcome::Ended:
            // The base class is named on purpose: the override of reject() calls salir(), which
            // comes back to finish() and would recurse without end.
            QDialog::reject();
            return;
        case Acceso::Outcome::Stays:
            break;
    }
    if (m_logic.usuarioVaciado()) {
        // As in AddUserForm, the store is changed first and load() then carries the empty name to
        // the box.
        m_texts.setValue("usuario", expr::Value(std::string()));
        m_binding.load(true);
    }
    switch (m_logic.focus()) {
        case Acceso::Field::Usuario:
            focusLater(m_usuario);
            break;
        case Acceso::Field::Contrasena:
            focusLater(m_contrasena);
            break;
        case Acceso::Field::Nueva:
            focusLater(m_nueva);
            break;
    }
}

}  // namespace catalog::ui
