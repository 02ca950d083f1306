/*
 * Edits the texts of the invoice formats in one modal dialog, with FormatosFactura holding the
 * formats and knowing the current one. Leaving the code box hands the typed code to the logic,
 * leaving the text box stores the text in the current format, and F4 in either opens a pick list.
 * mostrar() copies the logic's state into the widgets after the format may have changed, and
 * guardarTexto() copies the text back before a button acts. The lambdas capture locals by
 * reference, which holds because exec() blocks until the dialog closes.
 */
#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalog/invoice_formats.h"
#include "catalog/parameter_texts.h"
#include "catalog/ui/parametros_forms.h"
#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"
#include "lookup_forms.h"

namespace catalog::ui {

using core::ui::fromQ;
using core::ui::toQ;

namespace {

// F4 on a widget, and the moment it loses the focus to the user.
class Teclas : public QObject {
public:
    // The watched widget becomes the parent, so a bare new is enough: the filter is destroyed
    // together with the widget. f4 must be callable, while salir may be empty.
    Teclas(QWidget* w, std::function<void()> f4, std::function<void()> salir)
        : QObject(w), m_f4(std::move(f4)), m_salir(std::move(salir)) {
        w->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F4) {
            // Returning true consumes the key, so the widget itself does not see F4.
            m_f4();
            return true;
        }
        if (e->type() == QEvent::FocusOut && m_salir) {
            // Switching windows or opening a popup also takes the focus away, but the user has not
            // left the box. Without this test, the list that F4 opens would run m_salir on the
            // code box just after it was cleared.
            const auto why = static_cast<QFocusEvent*>(e)->reason();
            if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason) m_salir();
        }
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> m_f4;
    std::function<void()> m_salir;
};

// A list of two columns; the chosen row, or none when it closed without one.
std::optional<int> elegir(QWidget* parent, std::string_view caption, const QStringList& headers,
                          int rows, const std::function<QString(int, int)>& cell) {
    core::ui::LookupWindow w(
        toQ(caption), headers, [rows] { return rows; }, cell, core::ui::LookupWindow::kAceptar,
        false, parent);
    w.setObjectName("frmf4lista");
    w.refresh(rows > 0 ? std::optional<int>(0) : std::nullopt);
    std::optional<int> chosen;
    // Enter and "Aceptar" share this. In an empty list the current index is invalid, so the window
    // closes and chosen stays empty, as it does when the user closes the window in another way.
    auto take = [&] {
        const QModelIndex i = w.grid()->currentIndex();
        if (i.isValid()) chosen = i.row();
        w.accept();
    };
    w.grid()->onEnter = take;
    QObject::connect(w.button(core::ui::LookupWindow::kAceptar), &QPushButton::clicked, &w, take);
    w.exec();
    return chosen;
}

// "Salvar como": the new code and description; nullopt on "Cancelar".
bool salvarComo(QWidget* parent, FormatosFactura& logic) {
    QDialog d(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    d.setObjectName("frmsalvarc");
    d.setWindowTitle(toQ(textos::kSalvarComo));
    auto* grid = new QGridLayout(&d);
    auto* codigo = new QLineEdit(&d);
    codigo->setObjectName("txtcodigo");
    codigo->setMaxLength(static_cast<int>(FormatosFactura::kLargoCodigo));
    auto* descripcion = new QLineEdit(&d);
    descripcion->setObjectName("txtdescripcion");
    grid->addWidget(new QLabel(QString::fromUtf8("Digite un nuevo código"), &d), 0, 0);
    grid->addWidget(codigo, 0, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("Digite una descripción"), &d), 1, 0);
    grid->addWidget(descripcion, 1, 1);
    auto* aceptar = new QPushButton(QStringLiteral("Aceptar"), &d);
    auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), &d);
    grid->addWidget(aceptar, 2, 0);
    grid->addWidget(cancelar, 2, 1);
    // The dialog closes as accepted only when the logic takes the new code and description;
    // otherwise it stays open with the focus back in the code box.
    QObject::connect(aceptar, &QPushButton::clicked, &d, [&] {
        if (logic.salvarComo(fromQ(codigo->text()), fromQ(descripcion->text())))
            d.accept();
        else
            core::ui::FieldBinding::focusLater(codigo);
    });
    QObject::connect(cancelar, &QPushButton::clicked, &d, &QDialog::reject);
    return d.exec() == QDialog::Accepted;
}

}  // namespace

void abrirFormatosFactura(core::Context& ctx, QWidget* parent) {
    FormatosFactura logic(ctx);
    if (!logic.open()) return;
    QDialog d(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    d.setObjectName("frmpararec");
    d.setWindowTitle(toQ(textos::kFactura));
    auto* lay = new QVBoxLayout(&d);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(toQ(FormatosFactura::kEtiquetaCodigo), &d));
    auto* codigo = new QLineEdit(&d);
    codigo->setObjectName("txtcodigo");
    codigo->setMaxLength(static_cast<int>(FormatosFactura::kLargoCodigo));
    auto* descripcion = new QLabel(&d);
    top->addWidget(codigo);
    top->addWidget(descripcion, 1);
    lay->addLayout(top);
    auto* texto = new QPlainTextEdit(&d);
    texto->setObjectName("laforma");
    lay->addWidget(texto, 1);
    auto* bar = new QHBoxLayout;
    auto* salvar = new QPushButton(QStringLiteral("Salvar como"), &d);
    auto* eliminar = new QPushButton(QStringLiteral("Eliminar"), &d);
    auto* aceptar = new QPushButton(QStringLiteral("Aceptar"), &d);
    for (auto* b : {salvar, eliminar, aceptar}) {
        // Enter in the code box is meant to move on to the text; an auto-default button would be
        // pressed by it instead.
        b->setAutoDefault(false);
        bar->addWidget(b);
    }
    lay->addLayout(bar);

    // With no current format the code and description are blanked. setText does not emit
    // textEdited, so the upper-case handler below does not run for it.
    auto mostrar = [&] {
        const auto* f = logic.formato();
        codigo->setText(f ? toQ(f->codigo) : QString());
        descripcion->setText(f ? toQ(f->descripcio) : QString());
        texto->setPlainText(toQ(logic.texto()));
    };
    // Edits go into the current format whenever the text is left.
    auto guardarTexto = [&] {
        const std::string t = fromQ(texto->toPlainText());
        // Text that has not changed is not stored again, and without a current format there is
        // nothing to store it in.
        if (logic.formato() && t != logic.texto()) logic.setTexto(t);
    };
    new Teclas(
        codigo,
        [&] {
            // The box is cleared while the list is open. mostrar() runs whether or not a row was
            // chosen, so closing the list without a choice brings the current format's code back.
            codigo->clear();
            const auto& fs = logic.formatos();
            auto r = elegir(&d, FormatosFactura::kListaFormatos,
                            {QString::fromUtf8("Código"), QString::fromUtf8("Descripción")},
                            static_cast<int>(fs.size()), [&](int row, int col) {
                                const auto& f = fs[static_cast<size_t>(row)];
                                return toQ(col == 0 ? f.codigo : f.descripcio);
                            });
            if (r) logic.elegirFormato(*r);
            mostrar();
        },
        [&] {
            // mostrar() writes the current format's code into the box, so a text returned by
            // salirCodigo has to be put in after it.
            if (auto back = logic.salirCodigo(fromQ(codigo->text()))) {
                mostrar();
                codigo->setText(toQ(*back));
            } else {
                mostrar();
            }
        });
    QObject::connect(codigo, &QLineEdit::textEdited, codigo, [codigo](const QString& t) {
        if (t != t.toUpper()) codigo->setText(t.toUpper());
    });
    new Teclas(
        texto,
        [&] {
            const auto& cs = logic.campos();
            // The piece is the trimmed field name in brackets: a campofact() of "TOTAL   " goes in
            // as "[TOTAL]".
            logic.elegirCampo(elegir(&d, FormatosFactura::kListaCampos,
                                     {QStringLiteral("Nombre"), QString::fromUtf8("Descripción")},
                                     static_cast<int>(cs.size()), [&](int row, int col) {
                                         const auto& c = cs[static_cast<size_t>(row)];
                                         return toQ(col == 0 ? c.campo : c.descripcio);
                                     }));
            // The piece goes in at the cursor, through the clipboard.
            const QString pieza =
                QStringLiteral("[") + toQ(logic.campofact()).trimmed() + QStringLiteral("]");
            QApplication::clipboard()->setText(pieza);
            texto->insertPlainText(pieza);
            guardarTexto();
            texto->setFocus();
        },
        guardarTexto);
    QObject::connect(codigo, &QLineEdit::returnPressed, texto, [texto] { texto->setFocus(); });
    QObject::connect(salvar, &QPushButton::clicked, &d, [&] {
        // On some platforms a clicked button does not take the focus, so the text box may not have
        // been left yet; the text is stored here before the copy is made.
        guardarTexto();
        if (salvarComo(&d, logic)) mostrar();
    });
    QObject::connect(eliminar, &QPushButton::clicked, &d, [&] {
        guardarTexto();
        if (logic.eliminar()) mostrar();
    });
    QObject::connect(aceptar, &QPushButton::clicked, &d, [&] {
        guardarTexto();
        d.accept();
    });
    mostrar();
    codigo->setFocus();
    d.resize(720, 480);
    d.exec();
    // Escape and the title bar end up here as well, so edits to the text are kept however the
    // dialog was closed.
    guardarTexto();
}

}  // namespace catalog::ui
