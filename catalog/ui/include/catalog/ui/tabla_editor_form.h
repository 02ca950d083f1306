#pragma once
// The parameter table editor's window: the grid `Gridtabla1` edited in place
// and the bar `Mibarra1` (first, previous, next, last, new, delete, "Guardar
// y Salir"), both bound to a catalog::TablaEditor configured by its code. F4
// in a cell opens the column's lookup: the concept picker, the account
// lookup on the column's chart, or the sheet's concept lookup.
#include <QToolButton>
#include <array>
#include <filesystem>
#include <memory>

#include "base_form.h"
#include "catalog/parameter_editor.h"
#include "core/context.h"
#include "core/lookups/targets.h"
#include "core/ui/checked_grid.h"

namespace catalog::ui {

class TablaEditorForm : public core::ui::Miforma {
public:
    enum Button { kPrimero, kAnterior, kSiguiente, kUltimo, kNuevo, kEliminar, kGuardar, kCount };

    TablaEditorForm(core::Context& ctx, core::lookups::Targets& targets, EditorConfig config,
                    QWidget* parent = nullptr);
    ~TablaEditorForm() override;
    // Opens the table; false when it cannot be edited (the user was told).
    bool load();

    TablaEditor& logic() { return *m_logic; }
    core::ui::CheckedGrid* grid() const { return m_grid; }
    QToolButton* button(Button b) const { return m_buttons[static_cast<size_t>(b)]; }

    // F4 in a cell, as the key does.
    void lookup(int row, int column);

private:
    struct View;
    void run(Button b);
    void escape();

    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    std::unique_ptr<View> m_view;
    std::unique_ptr<TablaEditor> m_logic;
    core::ui::CheckedGrid* m_grid = nullptr;
    std::array<QToolButton*, kCount> m_buttons{};
    bool m_closing = false;
};

}  // namespace catalog::ui
