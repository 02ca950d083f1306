#pragma once
// The building blocks of the windows assembled at run time: the editor
// window `miforma`, the modal dialog shell `miforma1` (the due-date dialog
// "vencimientos", the payment-means dialogs), its label `milabel` and its two
// buttons `boton1` and `boton2`; and the form set whose hidden member window
// is the concept picker `frmconceptos`.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "core/lookups/screen_base.h"
#include "core/session.h"
#include "expr/decimal.h"

class QLineEdit;

namespace core::ui {

class LookupGrid;
class LookupModel;

// The parameter-table editor's window: caption "Form", modal, on top,
// centred, no close box. Esc while the window itself has the focus closes
// the working table (through onCloseTemtabla) and then the window.
class Miforma : public QDialog {
public:
    explicit Miforma(QWidget* parent = nullptr);
    QString gestion;  // not used by this window
    std::function<void()> onCloseTemtabla;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// The modal dialog shell: caption "Form", modal, on top, centred, no
// minimize or maximize button. Esc while the window itself has the focus
// sets the amount received to 0 and closes the window.
class Miforma1 : public QDialog {
public:
    explicit Miforma1(Session& session, QWidget* parent = nullptr);
    QString gestion;  // "PAGOS1" to "PAGOS5" on the payment-means dialogs

    // The due dates the "vencimientos" dialog copies back on boton1.
    void setDueDates(lookups::DueDates* dates, int cuotas) {
        m_dates = dates;
        m_cuotas = cuotas;
    }
    lookups::DueDates* dueDates() const { return m_dates; }
    int cuotas() const { return m_cuotas; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    Session& m_session;
    lookups::DueDates* m_dates = nullptr;
    int m_cuotas = 0;
};

class Milabel : public QLabel {
public:
    explicit Milabel(QWidget* parent = nullptr) : QLabel(QStringLiteral("Label1"), parent) {}
};

// On a click: in the "vencimientos" dialog, copies the due dates shown in the
// boxes cajab1..cajabN; then closes its window, whatever its name.
class Boton1 : public QPushButton {
public:
    explicit Boton1(QWidget* parent = nullptr);
};

// On a click: closes its window and nothing else.
class Boton2 : public QPushButton {
public:
    explicit Boton2(QWidget* parent = nullptr);
};

// One instalment of the due-date dialog.
struct Instalment {
    expr::Decimal amount;
    QString dueDate;  // shown in its box, as day/month/year
};

// Builds the due-date dialog "vencimientos": per instalment a label, its
// amount, a label and the box "cajab" + n; labels with the invoice and
// voucher numbers; boton1 "Aceptar" and boton2 "Cancelar". Accepting copies
// the dates into `dates`; cancelling leaves them as they were.
std::unique_ptr<Miforma1> buildVencimientos(Session& session,
                                            const std::vector<Instalment>& instalments,
                                            const QString& factura, const QString& comprobante,
                                            lookups::DueDates& dates, QWidget* parent = nullptr);

// The concept picker of the once-only concepts screen: a hidden, disabled
// member of its form set until the form set shows it for a box.
class FrmConceptos : public QWidget {
public:
    FrmConceptos(const std::filesystem::path& dataFolder, QWidget* parent = nullptr);
    ~FrmConceptos() override;
    QLineEdit* objetolevanta = nullptr;  // the box that asked for it
    LookupGrid* grid() const { return m_grid; }
    std::function<void()> onHidden;  // the form set enables its main window

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void pick();
    void hidePicker();
    lookups::ConceptPicker m_logic;
    LookupGrid* m_grid;
    LookupModel* m_model;
};

// A main window with its hidden member windows.
class FormSet {
public:
    FormSet(QWidget* mainWindow, const std::filesystem::path& dataFolder);
    ~FormSet();
    QWidget* mainWindow() const { return m_main; }
    FrmConceptos* conceptos() const { return m_conceptos.get(); }
    // Shows and enables the picker for `box`, disabling the main window.
    void showConceptos(QLineEdit* box);

private:
    QWidget* m_main;
    std::unique_ptr<FrmConceptos> m_conceptos;
};

}  // namespace core::ui
