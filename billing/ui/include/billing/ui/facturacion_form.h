#pragma once
// "FACTURACIÓN" on screen: the widgets of `frmmvmtos` bound to the logic
// class billing::Facturacion. Page 1 holds the registration-code box, the
// year, emission and declaration boxes, the base grid and its totals; page
// 2 the evaluated sheet. The establishment lookup opens from the code box
// (F4, or Enter while empty); the activity list from the "Actividad" cell
// of a new row (F4, or Enter while empty); "Guardar" asks the due dates in
// the "vencimientos" dialog. Esc in the boxes closes the screen.
#include <QDialog>
#include <memory>
#include <string>
#include <string_view>

#include "billing/facturacion.h"
#include "core/context.h"
#include "core/lookups/targets.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace core::ui {
class Kelf4Box;
}

namespace billing::ui {

class FacturacionForm : public QDialog {
public:
    FacturacionForm(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent = nullptr);
    ~FacturacionForm() override;

    // Opens the logic; false when refused (said already).
    bool load();
    Facturacion& logic() { return *m_logic; }

    core::ui::Kelf4Box* matriculaBox() const { return m_caja; }
    QLineEdit* yearBox() const { return m_anio; }
    QLineEdit* emisionBox() const { return m_emision; }
    QLineEdit* retencionesBox() const { return m_retenciones; }
    QTableWidget* baseGrid() const { return m_grid; }
    QTableWidget* sheetGrid() const { return m_hoja; }
    QTabWidget* pages() const { return m_pages; }
    QPushButton* button(const char* tooltip) const;
    QLineEdit* totalBox(int i) const { return m_totales[i]; }  // TxtKEL, TEXT1..TEXT4

    void refresh();

protected:
    // Hooks of the screen's variants (corrections); the defaults are billing's.
    // The logic, opened; a refusal has been shown.
    virtual storage::Result<std::unique_ptr<Facturacion>> abrirLogica();
    // The lookup selector whose receiver this screen is.
    virtual std::string_view selector() const;
    // After the widgets are built.
    virtual void ajustarWidgets() {}
    // The two declaration boxes after "Retenciones" are shown and left.
    virtual void mostrarDeclaracion();
    virtual void dejarDeclaracion(QLineEdit* box, const expr::Decimal& valor);
    // A save that ends the screen.
    virtual bool terminaTrasGuardar() const { return false; }

    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildWidgets();
    void openLookup();
    void openActivityList(int fila);
    bool leaveYear();
    bool leaveEmision();
    void leaveAmount(QLineEdit* box);
    void cellEdited(int row, int column);
    void pageChanged(int index);
    void guardar();
    void mover(int delta, bool extremo);
    std::optional<std::vector<std::string>> pedirVencimientos(const PeticionVencimientos& p);

    struct Receiver;

protected:
    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    std::unique_ptr<Facturacion> m_logic;
    std::string m_selector;
    std::unique_ptr<Receiver> m_receiver;
    bool m_filling = false;
    bool m_closing = false;

    QTabWidget* m_pages = nullptr;
    core::ui::Kelf4Box* m_caja = nullptr;
    QLineEdit* m_anio = nullptr;
    QLineEdit* m_emision = nullptr;
    QLineEdit* m_retenciones = nullptr;
    QLineEdit* m_retefavor = nullptr;
    QLineEdit* m_anticipos = nullptr;
    QLineEdit* m_datos[9] = {};
    QTableWidget* m_grid = nullptr;
    QLineEdit* m_totales[5] = {};
    QTableWidget* m_hoja = nullptr;
    QLineEdit* m_cuotas = nullptr;
    QLabel* m_leyenda = nullptr;
    QPushButton* m_botones[8] = {};
};

}  // namespace billing::ui
