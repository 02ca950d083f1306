#pragma once
// The main window "vorka": the menu vorka_main built from the menu model and
// the fixed start-up toolbar (working date control and four picture
// buttons). Every bar that names a module code hands it to the dispatch;
// report and process bars open what is registered for them.
#include <QDateEdit>
#include <QList>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>
#include <functional>
#include <map>
#include <string>

#include "core/context.h"
#include "core/dispatch.h"
#include "core/menu_model.h"
#include "core/shell.h"
#include "core/toolbar.h"

namespace core::ui {

inline constexpr const char* kCaption = "vorka";

class MainWindow : public QMainWindow, public core::Shell {
public:
    MainWindow(core::Context& ctx, core::Dispatcher& dispatcher, QWidget* parent = nullptr);

    // Shell
    std::string caption() const override { return kCaption; }
    void setToolbarsEnabled(bool enabled) override;
    void setPadEnabled(std::string_view pad, bool enabled) override;
    void setBarEnabled(std::string_view submenu, int bar, bool enabled) override;
    void quit() override;

    // Replaces what "Salir" does (the application's quit by default).
    void setQuitHandler(std::function<void()> f) { m_quit = std::move(f); }

    const QList<QToolBar*>& toolbars() const { return m_toolbars; }
    QToolBar* startupToolbar() const { return m_toolbar; }
    QDateEdit* dateControl() const { return m_date; }
    QMenu* submenu(std::string_view name) const;
    // The action of bar n (1-based) of a submenu; nullptr when none.
    QAction* barAction(std::string_view submenu, int bar) const;
    QAction* toolbarButton(int n) const;  // 1..4
    // The dispatch the bars hand their module codes to; it also opens the
    // screens that no bar names.
    core::Dispatcher& dispatcher() const { return m_dispatcher; }

protected:
    QMenu* createPopupMenu() override { return nullptr; }  // the toolbar cannot be hidden

private:
    void buildMenu();
    QMenu* buildSubmenu(const core::MenuItem& item, QWidget* parent);
    void buildToolbar();
    void trigger(const core::MenuItem& item);

    core::Context& m_ctx;
    core::Dispatcher& m_dispatcher;
    core::StartupToolbar m_toolbarLogic;
    QList<QToolBar*> m_toolbars;
    QToolBar* m_toolbar = nullptr;
    QDateEdit* m_date = nullptr;
    QList<QAction*> m_buttons;
    std::map<std::string, QMenu*> m_menus;
    std::function<void()> m_quit;
};

}  // namespace core::ui
