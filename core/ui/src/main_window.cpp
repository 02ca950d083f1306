/*
 * Builds the application's main window from the menu and toolbar tables and routes what the user
 * picks to the code behind it. The constructor makes the status bar, the menu tree and the toolbar
 * in turn, filing menus by name in a map and toolbar buttons in a list. The lookup and enable
 * methods work on those two stores, so they have something to find only after the build steps.
 * Menu entries run through trigger(), while the date box and the buttons report to the toolbar
 * logic.
 */
#include "core/ui/main_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <cctype>

#include "core/ui/qt_text.h"

namespace core::ui {

namespace {

// An empty date becomes today, because the date box it feeds has no blank state.
QDate toQDate(const expr::Date& d) {
    if (d.isEmpty()) return QDate::currentDate();
    return QDate(d.year(), d.month(), d.day());
}

// A date that fromYmd rejects comes back as an empty Date instead of an error.
expr::Date fromQDate(const QDate& d) {
    return expr::Date::fromYmd(d.year(), d.month(), d.day()).value_or(expr::Date{});
}

}  // namespace

MainWindow::MainWindow(core::Context& ctx, core::Dispatcher& dispatcher, QWidget* parent)
    : QMainWindow(parent), m_ctx(ctx), m_dispatcher(dispatcher), m_toolbarLogic(ctx, dispatcher) {
    setWindowTitle(kCaption);
    setObjectName("vorka");
    statusBar();
    buildMenu();
    buildToolbar();
    resize(900, 600);
}

void MainWindow::buildMenu() {
    QMenuBar* bar = menuBar();
    bar->clear();
    for (const core::MenuItem& pad : core::mainMenu()) {
        QMenu* menu = buildSubmenu(pad, bar);
        QAction* padAction = bar->addMenu(menu);
        padAction->setStatusTip(toQ(pad.status));
        // A pad whose shortcut letter is not its marked access letter gets its
        // own shortcut (Alt+C on "Dodizo", Alt+P on "P&rocesos").
        QKeySequence seq(toQ(pad.shortcut));
        std::string marked = core::markedCaption(pad.caption, pad.access);
        bool mnemonicMatches = false;
        auto amp = marked.find('&');
        if (amp != std::string::npos && amp + 1 < marked.size() && pad.shortcut.size() == 5) {
            mnemonicMatches = std::toupper(static_cast<unsigned char>(marked[amp + 1])) ==
                              std::toupper(static_cast<unsigned char>(pad.shortcut[4]));
        }
        // The letter after '&' was compared with index 4 of a five-character shortcut: "P&rocesos"
        // gives R against the P of "Alt+P", so it needs a QShortcut. When they match, Qt's
        // mnemonic already opens the menu, and a second shortcut on the same key would be
        // ambiguous.
        if (!mnemonicMatches && !seq.isEmpty()) {
            auto* sc = new QShortcut(seq, this);
            QObject::connect(sc, &QShortcut::activated, this, [bar, padAction] {
                // The shortcut belongs to the window, not the pad, so it still fires for a
                // disabled pad and must check here.
                if (padAction->isEnabled()) bar->setActiveAction(padAction);
            });
        }
    }
}

// Calls itself for nested menus and files each level in m_menus under its item name; a repeated
// name would replace the earlier entry.
QMenu* MainWindow::buildSubmenu(const core::MenuItem& item, QWidget* parent) {
    auto* menu = new QMenu(toQ(core::markedCaption(item.caption, item.access)), parent);
    menu->setObjectName(toQ(item.name));
    m_menus[std::string(item.name)] = menu;
    for (const core::MenuItem& bar : item.items) {
        if (bar.action == core::MenuAction::Submenu) {
            // A nested menu takes one position in actions(), so barAction() counts it like a plain
            // entry.
            menu->addMenu(buildSubmenu(bar, menu));
            continue;
        }
        QAction* a = menu->addAction(toQ(core::markedCaption(bar.caption, bar.access)));
        const core::MenuItem* b = &bar;  // the model is static
        QObject::connect(a, &QAction::triggered, this, [this, b] { trigger(*b); });
    }
    return menu;
}

void MainWindow::trigger(const core::MenuItem& item) {
    switch (item.action) {
        case core::MenuAction::Dispatch:
            m_dispatcher.callmodulo(item.target);
            break;
        case core::MenuAction::Direct:
            m_dispatcher.openDirect(item.target);
            break;
        case core::MenuAction::Preview:
            m_dispatcher.previewReport(std::string(item.target));
            break;
        case core::MenuAction::Quit:
            quit();
            break;
        case core::MenuAction::Nothing:
        // Submenu entries open their child menu and are never connected to trigger().
        case core::MenuAction::Submenu:
            break;
    }
}

void MainWindow::buildToolbar() {
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName("app_standardtoolbar");
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // Hiding this action keeps the toolbar out of the window's context menu, where the user could
    // switch it off.
    m_toolbar->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_toolbars.append(m_toolbar);

    m_date = new QDateEdit(m_toolbar);
    m_date->setObjectName("fecha");
    m_date->setDisplayFormat("dd/MM/yyyy");
    m_date->setCalendarPopup(true);
    // The date is set before the signal is connected, so the starting value is not reported back
    // as a change.
    m_date->setDate(toQDate(m_toolbarLogic.create()));
    QObject::connect(m_date, &QDateEdit::dateChanged, this,
                     [this](const QDate& d) { m_toolbarLogic.dateChanged(fromQDate(d)); });
    m_toolbar->addWidget(m_date);

    const QString graphics =
        QString::fromStdString((m_ctx.session.programRoot() / "graphics").string());
    int n = 0;
    for (const core::ToolbarButton& b : core::toolbarButtons()) {
        // Each lambda needs its own copy, since n keeps counting. Numbers start at 1: the first
        // button is "boton1", press(1) and toolbarButton(1).
        const int index = ++n;
        QIcon icon(graphics + "/" + toQ(b.picture));
        QAction* a = m_toolbar->addAction(icon, QString());
        a->setObjectName(QString("boton%1").arg(index));
        a->setToolTip(toQ(b.tooltip));
        if (b.tooltip.empty()) a->setToolTip(QString());
        QObject::connect(a, &QAction::triggered, this,
                         [this, index] { m_toolbarLogic.press(index); });
        m_buttons.append(a);
    }
}

void MainWindow::setToolbarsEnabled(bool enabled) {
    for (QToolBar* t : m_toolbars) t->setEnabled(enabled);
}

QMenu* MainWindow::submenu(std::string_view name) const {
    auto it = m_menus.find(std::string(name));
    return it == m_menus.end() ? nullptr : it->second;
}

void MainWindow::setPadEnabled(std::string_view pad, bool enabled) {
    if (QMenu* m = submenu(pad)) m->menuAction()->setEnabled(enabled);
}

// Positions count from 1, so bar 3 reads actions[2]. An unknown menu or a position out of range
// gives null, which setBarEnabled() treats as nothing to do.
QAction* MainWindow::barAction(std::string_view name, int bar) const {
    QMenu* m = submenu(name);
    if (!m || bar < 1) return nullptr;
    const QList<QAction*> actions = m->actions();
    if (bar > actions.size()) return nullptr;
    return actions[bar - 1];
}

void MainWindow::setBarEnabled(std::string_view name, int bar, bool enabled) {
    if (QAction* a = barAction(name, bar)) a->setEnabled(enabled);
}

QAction* MainWindow::toolbarButton(int n) const {
    if (n < 1 || n > m_buttons.size()) return nullptr;
    return m_buttons[n - 1];
}

// A handler in m_quit replaces the application's own quit.
void MainWindow::quit() {
    if (m_quit)
        m_quit();
    else
        QCoreApplication::quit();
}

}  // namespace core::ui
