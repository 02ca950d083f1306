/*
 * Implements the run-time windows: two dialog shells with their own Esc handling, the due-date
 * dialog with its two buttons, and the concept picker with the form set that shows it. In the
 * due-date dialog the boxes are tied to the accept button only by object name: the builder names
 * them and hands the dialog a pointer to the caller's dates, and the button finds them again by
 * name and copies their text back before closing. The picker is created once and reused; while it
 * is shown the main window is disabled, and its onHidden callback enables it again.
 */
#include "base_form.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/lookups/text_match.h"
#include "lookup_forms.h"

namespace core::ui {

namespace {

Qt::WindowFlags formFlags(bool closeBox) {
    return lookupWindowFlags(closeBox);
}

// focusWidget() gives the child that last took the focus inside this window, so null or the window
// itself means that no box or button holds it.
bool windowHasFocus(QWidget* w) {
    QWidget* f = w->focusWidget();
    return f == nullptr || f == w;
}

}  // namespace

Miforma::Miforma(QWidget* parent) : QDialog(parent, formFlags(false)) {
    setWindowTitle(QStringLiteral("Form"));
    setModal(true);
}

void Miforma::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // Accepted before the focus test, so that Esc in a child box neither closes the dialog nor
        // travels on to QDialog, which would reject it.
        e->accept();
        if (!windowHasFocus(this)) return;
        if (onCloseTemtabla) onCloseTemtabla();
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

Miforma1::Miforma1(Session& session, QWidget* parent)
    : QDialog(parent, formFlags(true)), m_session(session) {
    setWindowTitle(QStringLiteral("Form"));
    setModal(true);
}

void Miforma1::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        if (!windowHasFocus(this)) return;
        // Only this Esc path clears the amount; Boton2 rejects the dialog without touching it.
        lookups::clearAmountReceived(m_session);
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

Boton1::Boton1(QWidget* parent) : QPushButton(QStringLiteral("Command1"), parent) {
    // In a dialog push buttons are auto-default, and Enter in a box would press one.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        QWidget* w = window();
        if (w->objectName() == toQ(lookups::kVencimientos)) {
            if (auto* dlg = dynamic_cast<Miforma1*>(w); dlg && dlg->dueDates()) {
                std::vector<std::string> shown;
                // Boxes count from 1 and the list from 0: with 3 instalments, boxes 1 to 3 fill
                // entries 0 to 2. A box that isn't found adds an empty string, so later dates keep
                // their positions.
                for (int i = 1; i <= dlg->cuotas(); ++i) {
                    auto* box = w->findChild<QLineEdit*>(toQ(lookups::cajab(i)));
                    shown.push_back(box ? fromQ(box->text()) : std::string());
                }
                // Must come before accept(), so the caller finds the new dates once the dialog has
                // closed.
                lookups::copyDueDates(shown, dlg->cuotas(), *dlg->dueDates());
            }
        }
        if (auto* dlg = dynamic_cast<QDialog*>(w))
            dlg->accept();
        else
            w->close();
    });
}

Boton2::Boton2(QWidget* parent) : QPushButton(QStringLiteral("Aceptar"), parent) {
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (auto* dlg = dynamic_cast<QDialog*>(window()))
            dlg->reject();
        else
            window()->close();
    });
}

std::unique_ptr<Miforma1> buildVencimientos(Session& session,
                                            const std::vector<Instalment>& instalments,
                                            const QString& factura, const QString& comprobante,
                                            lookups::DueDates& dates, QWidget* parent) {
    // The widgets below are children of the dialog and go with it. When a parent is given, the
    // returned pointer must be released before that parent is destroyed, or both would delete the
    // dialog.
    auto dlg = std::make_unique<Miforma1>(session, parent);
    dlg->setObjectName(toQ(lookups::kVencimientos));
    // Only the address is kept, so `dates` must outlive the dialog. The count matches the box
    // names given in the loop.
    dlg->setDueDates(&dates, static_cast<int>(instalments.size()));
    auto* grid = new QGridLayout(dlg.get());
    int row = 0;
    for (const auto& ins : instalments) {
        ++row;
        // "  1a. Cuota : " ... the two leading blanks go from the tenth on.
        auto* l1 = new Milabel(dlg.get());
        l1->setText((row < 10 ? QStringLiteral("  ") : QString()) +
                    QStringLiteral("%1a. Cuota : ").arg(row));
        auto* amount = new QLineEdit(toQ(ins.amount.toString(2)), dlg.get());
        amount->setReadOnly(true);
        auto* l2 = new Milabel(dlg.get());
        l2->setText(QStringLiteral(" Vence :"));
        auto* due = new QLineEdit(ins.dueDate, dlg.get());
        due->setObjectName(toQ(lookups::cajab(row)));
        // The slashes belong to the text: an empty box reads back as "//", not as an empty string.
        due->setInputMask(QStringLiteral("99/99/9999"));
        grid->addWidget(l1, row, 0);
        grid->addWidget(amount, row, 1);
        grid->addWidget(l2, row, 2);
        grid->addWidget(due, row, 3);
    }
    // The invoice and note numbers, each between two blanks in a framed label.
    auto numero = [&](const QString& caption, const QString& value, int r) {
        auto* l = new Milabel(dlg.get());
        l->setText(caption);
        auto* v = new Milabel(dlg.get());
        v->setText(QStringLiteral("  ") + value + QStringLiteral("  "));
        v->setFrameStyle(QFrame::Box | QFrame::Plain);
        grid->addWidget(l, r, 0, 1, 2);
        grid->addWidget(v, r, 2, 1, 2);
    };
    // Rows go on from the last instalment: with 3 of them, the invoice is on row 4, the voucher on
    // 5 and the buttons on 6.
    numero(QStringLiteral("Factura No.                 : "), factura, ++row);
    numero(QStringLiteral("Comprobante No.     : "), comprobante, ++row);
    ++row;
    auto* ok = new Boton1(dlg.get());
    ok->setText(QStringLiteral("Aceptar"));
    ok->setObjectName(QStringLiteral("boton1"));
    auto* cancel = new Boton2(dlg.get());
    cancel->setText(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("boton2"));
    grid->addWidget(ok, row, 1);
    grid->addWidget(cancel, row, 2);
    return dlg;
}

FrmConceptos::FrmConceptos(const std::filesystem::path& dataFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      m_logic(dataFolder) {
    setObjectName(QStringLiteral("frmconceptos"));
    setWindowTitle(toQ(lookups::ConceptPicker::kCaption));
    (void)m_logic.load();  // read when the picker is created; an empty list otherwise
    auto* lay = new QVBoxLayout(this);
    m_grid = new LookupGrid(this);
    m_model = new LookupModel(
        QStringList{toQ(lookups::ConceptLookup::kHeaderCodigo),
                    toQ(lookups::ConceptLookup::kHeaderDescripcion)},
        [this] { return m_logic.rowCount(); },
        [this](int r, int c) {
            return toQ(c == 0 ? m_logic.row(r).codcon : m_logic.row(r).descripcio);
        },
        this);
    m_grid->setModel(m_model);
    m_grid->onEnter = [this] { pick(); };
    lay->addWidget(m_grid);
    resize(480, 360);
    hide();
    setEnabled(false);
}

FrmConceptos::~FrmConceptos() = default;

// The box's present text goes into the logic's pick along with the row, and the result replaces
// it. With no current row, as in an empty list, the box stays as it was, but the picker still
// hides.
void FrmConceptos::pick() {
    QModelIndex cur = m_grid->currentIndex();
    if (objetolevanta && cur.isValid())
        objetolevanta->setText(toQ(m_logic.pick(cur.row(), fromQ(objetolevanta->text()))));
    hidePicker();
}

void FrmConceptos::hidePicker() {
    hide();
    setEnabled(false);
    if (onHidden) onHidden();
}

void FrmConceptos::closeEvent(QCloseEvent* e) {
    // The picker stays in its form set: closing only hides it.
    e->ignore();
    // A plain hide would skip onHidden and leave the main window disabled.
    hidePicker();
}

// The main window is not owned and may be null; the picker has no Qt parent and belongs to the
// form set alone.
FormSet::FormSet(QWidget* mainWindow, const std::filesystem::path& dataFolder)
    : m_main(mainWindow), m_conceptos(std::make_unique<FrmConceptos>(dataFolder)) {
    m_conceptos->onHidden = [this] {
        if (m_main) m_main->setEnabled(true);
    };
}

FormSet::~FormSet() = default;

void FormSet::showConceptos(QLineEdit* box) {
    m_conceptos->objetolevanta = box;
    // Enabled before setFocus below, since a disabled widget can't take the focus.
    m_conceptos->setEnabled(true);
    m_conceptos->show();
    if (m_main) m_main->setEnabled(false);
    m_conceptos->grid()->setFocus();
    // Starts on the first row only when no row is current, so a later opening keeps the row last
    // used.
    if (m_conceptos->grid()->model()->rowCount() > 0 &&
        !m_conceptos->grid()->currentIndex().isValid())
        m_conceptos->grid()->setCurrentIndex(m_conceptos->grid()->model()->index(0, 0));
}

}  // namespace core::ui
