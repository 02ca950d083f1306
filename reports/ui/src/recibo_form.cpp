/*
 * Shows and edits a receipt report definition: a name and a row of column formulas, each with F4
 * access to the concept lookup. The logic object holds the state; edits are written to it as they
 * are typed, and mostrar() copies it back to the boxes whenever the logic signals a change. The
 * constructor opens the logic and keeps the status, which the registered handler must check before
 * showing the window.
 */
#include "reports/ui/recibo_form.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/engine_messages.h"
#include "core/ui/qt_text.h"
#include "lookup_forms.h"
#include "registry/ui/picbtns_bar.h"

namespace reports::ui {

using core::ui::fromQ;
using core::ui::toQ;

ReciboForm::ReciboForm(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_targets(targets), m_logic(ctx.session, ctx.dialogs, targets) {
    setObjectName(toQ(recibo::kPantalla));
    setWindowTitle(toQ(recibo::kCaption));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_nombre = new QLineEdit(this);
    m_nombre->setObjectName(QStringLiteral("TEXT1"));
    m_nombre->setMaxLength(60);
    grid->addWidget(new QLabel(QStringLiteral("Nombre del Informe"), this), 0, 0);
    grid->addWidget(m_nombre, 0, 1, 1, 3);
    // textEdited fires for typing but not for setText(), so the refresh in mostrar() does not echo
    // back into the logic.
    connect(m_nombre, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_logic.nombre = fromQ(t); });
    for (int i = 0; i < recibo::kColumnas; ++i) {
        auto* box = new QLineEdit(this);
        box->setObjectName(toQ(recibo::kCajas[static_cast<size_t>(i)]));
        box->setMaxLength(250);
        box->installEventFilter(this);
        m_columnas[static_cast<size_t>(i)] = box;
        // Columns 1 to 5 on the left, 6 to 10 on the right.
        const int row = 1 + i % 5, col = i < 5 ? 0 : 2;
        grid->addWidget(new QLabel(QStringLiteral("Columna %1").arg(i + 1), this), row, col);
        grid->addWidget(box, row, col + 1);
        connect(box, &QLineEdit::textEdited, this, [this, i](const QString& t) {
            m_logic.columnas[static_cast<size_t>(i)] = fromQ(t);
        });
    }
    top->addLayout(grid);
    top->addWidget(new QLabel(toQ(recibo::kAyuda), this));

    // The hooks are set before abrir() so that it can already use them. The button bar does not
    // exist yet at that point, which is why mostrar() tests m_bar and is called again once the bar
    // is in place.
    m_logic.onShow = [this] { mostrar(); };
    m_logic.onClose = [this] { close(); };
    m_status = m_logic.abrir();
    m_bar =
        new registry::ui::PicbtnsBar(m_logic.bar(), ctx.session.programRoot() / "graphics", this);
    top->addWidget(m_bar);
    mostrar();
}

// m_logic is destroyed after this body. Clearing the hooks keeps it from calling into a window
// that is already being torn down.
ReciboForm::~ReciboForm() {
    m_logic.onShow = nullptr;
    m_logic.onClose = nullptr;
}

void ReciboForm::mostrar() {
    // The flag stops a nested call if filling the boxes or refreshing the bar makes the logic
    // signal again.
    if (m_mostrando || !m_nombre) return;
    m_mostrando = true;
    const bool editable = m_logic.editable();
    auto poner = [&](QLineEdit* box, const std::string& v) {
        // Text is set only when it differs, since setText() would move the cursor to the end while
        // the user is typing.
        if (fromQ(box->text()) != v) box->setText(toQ(v));
        box->setReadOnly(!editable);
    };
    poner(m_nombre, m_logic.nombre);
    for (int i = 0; i < recibo::kColumnas; ++i)
        if (m_columnas[static_cast<size_t>(i)])
            poner(m_columnas[static_cast<size_t>(i)], m_logic.columnas[static_cast<size_t>(i)]);
    if (m_bar) m_bar->refresh();
    m_mostrando = false;
}

// Takes a column number from 1, while the arrays count from 0. F4 in the seventh box arrives as 7,
// and the focus returns to index 6.
void ReciboForm::openLookup(int columna) {
    if (!m_logic.prepararLookup(columna)) return;
    core::ui::ConceptLookupForm lookup(m_ctx.session, m_targets, m_ctx.session.dataFolder(), this);
    if (!lookup.status()) {
        m_ctx.dialogs.stop(core::tableError("ICCONCEP", lookup.status()));
        return;
    }
    lookup.exec();
    mostrar();
    m_columnas[static_cast<size_t>(columna - 1)]->setFocus();
}

bool ReciboForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F4) {
        for (int i = 0; i < recibo::kColumnas; ++i)
            if (watched == m_columnas[static_cast<size_t>(i)]) openLookup(i + 1);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ReciboForm::keyPressEvent(QKeyEvent* event) {
    // Plain Escape is left to the logic, which answers true when the window should close;
    // otherwise only the display is refreshed. Without this, QDialog would close on every Escape.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_logic.escape())
            close();
        else
            mostrar();
        return;
    }
    QDialog::keyPressEvent(event);
}

void registerRecibo(core::Dispatcher& dispatcher) {
    auto own = std::make_shared<core::lookups::Targets>();
    dispatcher.registerDirect(recibo::kPantalla, [own](core::Context& ctx) {
        auto* f =
            new ReciboForm(ctx, ctx.targets ? *ctx.targets : *own, QApplication::activeWindow());
        if (!f->status()) {
            ctx.dialogs.stop(core::tableError(recibo::kTabla, f->status()));
            // A window that was never shown gets no close event, so WA_DeleteOnClose would not
            // free it and it is deleted by hand.
            delete f;
            return;
        }
        f->show();
        f->activateWindow();
    });
}

}  // namespace reports::ui
