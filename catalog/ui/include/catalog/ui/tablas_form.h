#pragma once
// The list screen "Parametrización de Tablas" (form frmtablas, KEL12): the
// parameter tables of ICTABLAS; Enter or a double click opens the row's
// table in the editor window, Esc closes the screen.
#include <QDialog>
#include <QTableView>
#include <functional>
#include <memory>

#include "catalog/parameter_editor.h"
#include "core/context.h"
#include "core/lookups/targets.h"

namespace catalog::ui {

class TablaEditorForm;

class TablasForm : public QDialog {
public:
    TablasForm(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent = nullptr);
    ~TablasForm() override;
    bool load();  // false when ICTABLAS cannot be read (the user was told)

    Tablas& logic() { return m_logic; }
    QTableView* list() const { return m_list; }
    // Opens the table of a row of the list, as Enter does.
    void abrir(int row);
    // The editor window while it is open (tests drive it), else null.
    TablaEditorForm* editor() const { return m_editor; }
    std::function<void(TablaEditorForm&)> onEditor;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    Tablas m_logic;
    QTableView* m_list = nullptr;
    TablaEditorForm* m_editor = nullptr;
};

// Opens the assessment sheet in the editor window, as "TABCO" of the list
// does; returns when the window closes.
void openSheet(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent = nullptr);

}  // namespace catalog::ui
