#pragma once
// The payments screen on screen: the widgets of `frmprescrip` bound to the
// logic class payments::Pagos. The establishment box opens the establishment
// lookup on F4 (or Enter while empty) and loads the establishment when left;
// Enter in the debt grid marks, F5 to F9 open the means dialogs, T accepts,
// Esc closes.
#include <QDialog>
#include <QPointer>
#include <memory>

#include "core/context.h"
#include "core/lookups/targets.h"
#include "payments/pagos.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace payments::ui {

class PagosForm : public QDialog {
public:
    PagosForm(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent = nullptr);
    ~PagosForm() override;

    // Opens the logic for the module code; false when refused (said already).
    bool load(std::string_view modulo);
    Pagos& logic() { return *m_logic; }

    QLineEdit* matriculaBox() const { return m_matricula; }
    QLineEdit* dateBox() const { return m_fecha; }
    QTableWidget* debtGrid() const { return m_deudas; }
    QTableWidget* meansGrid() const { return m_medios; }

    QPushButton* printButton() const { return m_imprimir; }
    // The posting dialog while it is open.
    QDialog* postingDialog() const { return m_abonos.data(); }

    // Runs a means key as the debt grid does (F5 to F9).
    void meansKey(Medio medio);
    void refresh();
    // The print button: the print options, then the bill or the barcode sheet.
    void imprimir();
    // Modal in a loop of its own, so that hiding the screen while a bill is
    // previewed does not close it.
    int exec() override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildWidgets();
    void leaveMatricula(bool again = false);
    bool leaveFecha();  // false: refused, the box keeps the focus
    void openLookup();
    void showConceptGrids();
    void openPosting(Pagos& p);

    struct Receiver;
    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    std::unique_ptr<Pagos> m_logic;
    std::unique_ptr<Receiver> m_receiver;
    bool m_loading = false;
    QPointer<QDialog> m_abonos;

    QLineEdit* m_matricula = nullptr;
    QLineEdit* m_fecha = nullptr;
    QLabel* m_label5 = nullptr;
    QLabel* m_label8 = nullptr;
    QTableWidget* m_deudas = nullptr;
    QTableWidget* m_conceptos = nullptr;
    QTableWidget* m_sumas = nullptr;
    QTableWidget* m_medios = nullptr;
    QLineEdit* m_interes = nullptr;
    QLineEdit* m_descuento = nullptr;
    QLineEdit* m_neto = nullptr;
    QLineEdit* m_saldo = nullptr;
    QLabel* m_deudaTotal = nullptr;
    QPushButton* m_botones[5] = {};
    QPushButton* m_limpiar = nullptr;
    QPushButton* m_imprimir = nullptr;
    QPushButton* m_aceptar = nullptr;
    QPushButton* m_cancelar = nullptr;
};

}  // namespace payments::ui
