#pragma once
// The forms of the general parameters: the list "Parametrización General"
// (KEL13) and the screens its codes open. Each form binds its widgets to the
// logic class of catalog/ and holds no rule; the object names are the forms'
// own names (frmparam, frmredondeo, frmfecven ...), so tests find them.
#include <QDialog>

#include "catalog/parametros.h"
#include "core/dispatch.h"
#include "core/lookups/targets.h"

class QTableWidget;

namespace catalog::ui {

// KEL13 opens the list modally and returns when it closes.
void registerParametrosModules(core::Dispatcher& dispatcher);

// Opens the screen of a parameter code on top of `parent`: a modal one
// returns when it closes, a modeless one ("Tipo de liquidación",
// "Conceptos") stays open as a child of `parent`.
void abrirPantalla(core::Context& ctx, core::lookups::Targets& targets, Pantalla p,
                   QWidget* parent);

class ParametrosForm : public QDialog, public ParametrosView {
public:
    ParametrosForm(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent = nullptr);
    ~ParametrosForm() override;
    // Reads the list; false when it cannot be read (the message was shown).
    bool load();
    void abrir(Pantalla p) override;
    QTableWidget* grid() const { return m_grid; }

protected:
    void done(int r) override;

private:
    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    Parametros m_logic;
    QTableWidget* m_grid = nullptr;
};

}  // namespace catalog::ui

namespace catalog::ui {

// The invoice format editor "Parametrización de la Factura " (frmpararec)
// with its save-as dialog; nothing in the menus or the parameter list opens
// it.
void abrirFormatosFactura(core::Context& ctx, QWidget* parent);

}  // namespace catalog::ui
