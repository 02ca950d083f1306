#pragma once
// The screen "Captura de Saldos" (frmcaptusaldo): the grid `Grid1` over the
// logic's rows, edited in place and checked cell by cell, and the bar of
// picture buttons "Primero", "Anterior", "Siguiente", "Ultimo", "Nuevo",
// "Eliminar", "Guardar" and "Salir". Enter in an empty "Matricula" or
// "Concepto" cell opens the establishment or concept lookup; Enter in
// "Monto" adds a row, as "Nuevo" does. Esc closes without saving. Modeless.
#include <QDialog>
#include <QToolButton>
#include <array>
#include <memory>

#include "core/context.h"
#include "core/lookups/targets.h"
#include "core/ui/checked_grid.h"
#include "processes/captura_saldos.h"

namespace processes::ui {

class CapturaSaldosForm : public QDialog {
public:
    enum Button {
        kPrimero,
        kAnterior,
        kSiguiente,
        kUltimo,
        kNuevo,
        kEliminar,
        kGuardar,
        kSalir,
        kCount
    };

    CapturaSaldosForm(core::Context& ctx, core::lookups::Targets& targets,
                      QWidget* parent = nullptr);
    ~CapturaSaldosForm() override;
    // Opens the logic; false when it cannot open (told).
    bool load();

    CapturaSaldos& logic() { return *m_logic; }
    core::ui::CheckedGrid* grid() const { return m_grid; }
    QToolButton* button(Button b) const { return m_buttons[static_cast<size_t>(b)]; }
    void run(Button b);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    struct View;
    void mostrar(int column = -1);
    void lookup(CapturaSaldos::Lookup l);
    bool enter(int row, int column, const QString& typed);

    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    std::unique_ptr<View> m_view;
    std::unique_ptr<CapturaSaldos> m_logic;
    core::ui::CheckedGrid* m_grid = nullptr;
    std::array<QToolButton*, kCount> m_buttons{};
    bool m_enLookup = false;
};

// KEL55: opens the screen, modeless; nothing when it cannot open.
CapturaSaldosForm* abrirCapturaSaldos(core::Context& ctx, core::lookups::Targets& targets,
                                      QWidget* parent);

}  // namespace processes::ui
