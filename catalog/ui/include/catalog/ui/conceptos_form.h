#pragma once
// The screen "Conceptos" (form frmconcep): the concept catalogue edited in
// place in a grid, the buttons of the catalogue, and the table button that
// opens the current concept's rule table in the editor window.
#include <QDialog>
#include <QToolButton>
#include <array>
#include <memory>

#include "catalog/conceptos.h"
#include "core/context.h"
#include "core/lookups/targets.h"
#include "core/ui/checked_grid.h"

namespace catalog::ui {

class TablaEditorForm;

class ConceptosForm : public QDialog {
public:
    enum Button {
        kPrimero,
        kAnterior,
        kSiguiente,
        kUltimo,
        kNuevo,
        kEliminar,
        kGuardarSalir,
        kReglas,
        kCount
    };

    ConceptosForm(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent = nullptr);
    ~ConceptosForm() override;
    bool load();  // false when ICCONCEP cannot be opened (the user was told)

    Conceptos& logic() { return *m_logic; }
    core::ui::CheckedGrid* grid() const { return m_grid; }
    QToolButton* button(Button b) const { return m_buttons[static_cast<size_t>(b)]; }
    // The rule editor window while it is open (tests drive it), else null.
    TablaEditorForm* ruleEditor() const { return m_editor; }
    // Called with the rule editor window once it is built, before it shows.
    std::function<void(TablaEditorForm&)> onRuleEditor;

protected:
    void reject() override;  // Esc and the close box
    void keyPressEvent(QKeyEvent* e) override;

private:
    struct View;
    void run(Button b);

    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    std::unique_ptr<View> m_view;
    std::unique_ptr<Conceptos> m_logic;
    core::ui::CheckedGrid* m_grid = nullptr;
    std::array<QToolButton*, kCount> m_buttons{};
    TablaEditorForm* m_editor = nullptr;
    bool m_closing = false;
};

}  // namespace catalog::ui
