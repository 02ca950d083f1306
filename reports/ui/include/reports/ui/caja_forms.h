#pragma once
// The modeless report screens of the "Informes" menu that hand their choices
// to a layout: "Cuadre de Caja" (`frmcaja`), "Listado tipo actividad"
// (`frmLISTIPACT`) and "Opciones" (`frmopcreporte`, the balances, statements
// and the debtors' balance export). Each binds its boxes to its logic class
// (reports/caja.h), deletes itself when closed, and closes on Escape.
#include <QDialog>
#include <memory>
#include <string_view>

#include "core/context.h"
#include "core/dispatch.h"
#include "core/lookups/targets.h"
#include "reports/caja.h"

class QButtonGroup;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace core::ui {
class FieldBinding;
}

namespace reports::ui {

// Registers the three openers under the names the menu gives.
void registerCaja(core::Dispatcher& dispatcher);

// The opening of each screen as its opener does it: a new window over
// `parent`, shown and left open. Each returns the window.
class CajaForm;
class ListadoForm;
class OpcionesForm;
CajaForm* abrirCaja(core::Context& ctx, QWidget* parent);
ListadoForm* abrirListado(core::Context& ctx, QWidget* parent);
OpcionesForm* abrirOpciones(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent);

class Campos;  // reports/ui/src/campos.h

class CajaForm : public QDialog {
public:
    CajaForm(core::Context& ctx, QWidget* parent = nullptr);
    ~CajaForm() override;
    QLineEdit* box(std::string_view field) const;  // DESDE, HASTA
    QPlainTextEdit* observaciones() const { return m_obs; }
    QPushButton* aceptar() const { return m_aceptar; }

private:
    CuadreCaja m_logic;
    std::unique_ptr<Campos> m_campos;
    core::ui::FieldBinding* m_binding = nullptr;
    QPlainTextEdit* m_obs = nullptr;
    QPushButton* m_aceptar = nullptr;
};

class ListadoForm : public QDialog {
public:
    ListadoForm(core::Context& ctx, QWidget* parent = nullptr);
    ~ListadoForm() override;
    QButtonGroup* tipo() const;
    QLineEdit* codigo() const;
    QPushButton* aceptar() const { return m_aceptar; }

private:
    ListadoActividad m_logic;
    std::unique_ptr<Campos> m_campos;
    core::ui::FieldBinding* m_binding = nullptr;
    QPushButton* m_aceptar = nullptr;
};

class OpcionesForm : public QDialog {
public:
    OpcionesForm(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent = nullptr);
    ~OpcionesForm() override;
    QButtonGroup* opcion() const;
    // DESDE, HASTA, TEXT3 ("Cuenta Desde"), TEXT4 ("Cuenta Hasta"),
    // ENCABEZADO, EXCEL
    QLineEdit* box(std::string_view field) const;
    QSpinBox* vigenciaDesde() const { return m_vig[0]; }
    QSpinBox* vigenciaHasta() const { return m_vig[1]; }
    QPushButton* aceptar() const { return m_aceptar; }
    QPushButton* cancelar() const { return m_cancelar; }
    OpcionesReporte& logic() { return m_logic; }
    // F4 in "Cuenta Desde" (1) or "Cuenta Hasta" (2).
    void openLookup(int foco);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Every way of closing (Escape, "Cancelar", the title bar) saves the
    // header name.
    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Receiver;
    void mostrar();
    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    OpcionesReporte m_logic;
    std::unique_ptr<Campos> m_campos;
    std::unique_ptr<Receiver> m_receiver;
    core::ui::FieldBinding* m_binding = nullptr;
    QSpinBox* m_vig[2] = {};
    QPushButton* m_aceptar = nullptr;
    QPushButton* m_cancelar = nullptr;
};

}  // namespace reports::ui
