/*
 * Shows a record bar's row of icon buttons and passes their clicks to the logic object. Mouse
 * clicks and shortcuts meet in run(), which calls the logic and then refresh(), where enabled
 * states, tips and icons are read back; the widget keeps no edit mode of its own. Add and Edit
 * change meaning with that mode. The free functions build plainer button rows with the same icon
 * lookup and report a click by its index.
 */
#include "core/ui/record_bar_widget.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QShowEvent>
#include <string>

#include "core/ui/qt_text.h"

namespace core::ui {

namespace fs = std::filesystem;

namespace {

struct ButtonDef {
    const char* name;
    const char* picture;
    QStyle::StandardPixmap fallback;
};
// The order must follow RecordBarWidget::Button. The constructor uses one index for this table,
// the texts and m_buttons, and casts it to Button for run(), so a moved row would show one
// button's picture and do another's work.
const std::array<ButtonDef, RecordBarWidget::kCount> kButtons{{
    {"cmdTop", "wztop", QStyle::SP_MediaSkipBackward},
    {"cmdPrev", "wzback", QStyle::SP_MediaSeekBackward},
    {"cmdNext", "wznext", QStyle::SP_MediaSeekForward},
    {"cmdEnd", "wzend", QStyle::SP_MediaSkipForward},
    {"cmdFind", "wzlocate", QStyle::SP_FileDialogContentsView},
    {"cmdPrint", "wzprint", QStyle::SP_FileDialogDetailedView},
    {"cmdAdd", "wznew", QStyle::SP_FileDialogNewFolder},
    {"cmdEdit", "wzedit", QStyle::SP_FileDialogListView},
    {"cmdDelete", "wzdelete", QStyle::SP_TrashIcon},
    {"cmdExit", "wzclose", QStyle::SP_DialogCloseButton},
}};

// The keys of each button; Add and Edit have one for each of their two
// meanings (new/save, edit/undo), each active only in its mode.
struct Key {
    RecordBarWidget::Button button;
    QKeySequence keys;
    int mode;  // 0 any, 1 browsing only, 2 adding or editing only
};
const Key kKeys[] = {
    {RecordBarWidget::kTop, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_PageUp), 0},
    {RecordBarWidget::kPrev, QKeySequence(Qt::CTRL | Qt::Key_PageUp), 0},
    {RecordBarWidget::kNext, QKeySequence(Qt::CTRL | Qt::Key_PageDown), 0},
    {RecordBarWidget::kEnd, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_PageDown), 0},
    {RecordBarWidget::kFind, QKeySequence(Qt::CTRL | Qt::Key_F), 0},
    {RecordBarWidget::kPrint, QKeySequence(Qt::CTRL | Qt::Key_P), 0},
    {RecordBarWidget::kAdd, QKeySequence(Qt::CTRL | Qt::Key_N), 1},
    {RecordBarWidget::kAdd, QKeySequence(Qt::CTRL | Qt::Key_G), 2},
    {RecordBarWidget::kEdit, QKeySequence(Qt::CTRL | Qt::Key_E), 1},
    {RecordBarWidget::kEdit, QKeySequence(Qt::CTRL | Qt::Key_D), 2},
    {RecordBarWidget::kDelete, QKeySequence(Qt::CTRL | Qt::Key_B), 0},
    {RecordBarWidget::kExit, QKeySequence(Qt::CTRL | Qt::Key_Q), 0},
};

}  // namespace

// The first extension found wins, so "wztop.bmp" is taken even if "wztop.png" is there too. The
// style's standard icon stands in when the folder has none of the three.
QIcon barPicture(const fs::path& graphics, const char* name, QStyle::StandardPixmap fallback,
                 const QStyle* style) {
    for (const char* ext : {".bmp", ".png", ".ico"}) {
        const fs::path path = graphics / (std::string(name) + ext);
        if (fs::exists(path)) return QIcon(QString::fromStdString(path.string()));
    }
    return style->standardIcon(fallback);
}

// Position matters when this list goes to addPictureButtons(), whose callback gets the index:
// "Primero" reports 0 and "Nuevo" reports 4.
std::vector<PictureButton> gridBarButtons() {
    return {
        {"Primero", "wztop", QStyle::SP_MediaSkipBackward, Qt::CTRL | Qt::SHIFT | Qt::Key_PageUp},
        {"Anterior", "wzback", QStyle::SP_MediaSeekBackward, Qt::CTRL | Qt::Key_PageUp},
        {"Siguiente", "wznext", QStyle::SP_MediaSeekForward, Qt::CTRL | Qt::Key_PageDown},
        {"Ultimo", "wzend", QStyle::SP_MediaSkipForward, Qt::CTRL | Qt::SHIFT | Qt::Key_PageDown},
        {"Nuevo", "wznew", QStyle::SP_FileIcon, Qt::CTRL | Qt::Key_N},
        {"Eliminar", "wzdelete", QStyle::SP_TrashIcon, Qt::CTRL | Qt::Key_B},
    };
}

// The buttons belong to the parent widget, so the returned pointers are for access only and must
// not be deleted by the caller as owner. Entry i of the result matches entry i of the definitions.
std::vector<QToolButton*> addPictureButtons(QWidget* parent, QBoxLayout* row,
                                            const fs::path& graphics,
                                            const std::vector<PictureButton>& defs,
                                            const std::function<void(size_t)>& onClick) {
    std::vector<QToolButton*> out;
    out.reserve(defs.size());
    for (size_t i = 0; i < defs.size(); ++i) {
        auto* b = new QToolButton(parent);
        b->setIcon(barPicture(graphics, defs[i].picture, defs[i].fallback, parent->style()));
        b->setToolTip(QString::fromUtf8(defs[i].tip));
        b->setShortcut(defs[i].keys);
        b->setAccessibleName(QString::fromUtf8(defs[i].tip));
        // Tab can reach the button, but a click does not pull the focus out of the field in use.
        b->setFocusPolicy(Qt::TabFocus);
        // Each connection holds its own copy of the callback, so the caller's may go out of scope.
        QObject::connect(b, &QToolButton::clicked, parent, [onClick, i] { onClick(i); });
        out.push_back(b);
        row->addWidget(b);
    }
    return out;
}

QIcon RecordBarWidget::picture(const char* name, QStyle::StandardPixmap fallback) const {
    return barPicture(m_graphics, name, fallback, style());
}

RecordBarWidget::RecordBarWidget(core::RecordBar& logic, const Texts& texts, fs::path graphics,
                                 QWidget* parent)
    : QWidget(parent), m_logic(logic), m_texts(texts), m_graphics(std::move(graphics)) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(2);
    for (int i = 0; i < kCount; ++i) {
        const ButtonDef& d = kButtons[static_cast<size_t>(i)];
        const BarButtonText& t = m_texts[static_cast<size_t>(i)];
        auto* b = new QToolButton(this);
        b->setObjectName(d.name);
        b->setToolTip(toQ(t.tip));
        if (!t.status.empty()) b->setStatusTip(toQ(t.status));
        b->setIcon(picture(d.picture, d.fallback));
        b->setIconSize(QSize(24, 24));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // A click leaves the focus in the box being typed in; the keyboard
        // reaches the buttons through their shortcuts.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, i] { run(static_cast<Button>(i)); });
        lay->addWidget(b);
        m_buttons[static_cast<size_t>(i)] = b;
    }
    lay->addStretch();
    for (const Key& k : kKeys) {
        auto* sc = new QShortcut(k.keys, this);
        // The keys work wherever the focus is inside the window, not just within this bar.
        sc->setContext(Qt::WindowShortcut);
        connect(sc, &QShortcut::activated, this, [this, k] {
            QToolButton* b = button(k.button);
            if (!b->isEnabled()) return;
            // Ctrl+G has mode 2, so while browsing it does nothing and while editing it clicks
            // Add, which then saves. Ctrl+N is the reverse. Going through click() gives keys the
            // same path as the mouse.
            if ((k.mode == 1 && m_logic.editMode()) || (k.mode == 2 && !m_logic.editMode())) return;
            b->click();
        });
    }
    // Comes last because it touches every entry of m_buttons.
    refresh();
}

void RecordBarWidget::showEvent(QShowEvent* e) {
    // Qt normally shows tool tips only in the active window, and this attribute lifts that limit.
    // It belongs to the top-level window, which may not be settled in the constructor, so it is
    // set on showing.
    if (m_alwaysTips) window()->setAttribute(Qt::WA_AlwaysShowToolTips);
    QWidget::showEvent(e);
}

// Every button except Exit ends in refresh(), since a call to the logic may change the mode or
// which moves are possible.
void RecordBarWidget::run(Button b) {
    switch (b) {
        case kTop:
            m_logic.top();
            break;
        case kPrev:
            m_logic.prev();
            break;
        case kNext:
            m_logic.next();
            break;
        case kEnd:
            m_logic.end();
            break;
        case kFind:
            m_logic.find();
            break;
        case kPrint:
            m_logic.print();
            break;
        case kAdd:
            // The hook is asked only when Add means save. If it returns false, the save is dropped
            // and the mode stays as it is; with no hook set, the save goes ahead.
            if (m_logic.editMode() && beforeSave && !beforeSave()) break;
            m_logic.addOrSave();
            break;
        case kEdit:
            m_logic.editOrUndo();
            break;
        case kDelete:
            m_logic.remove();
            break;
        case kExit:
            m_logic.exit();
            return;  // the screen may be gone
        case kCount:
            break;
    }
    refresh();
}

void RecordBarWidget::refresh() {
    const BarButtons st = m_logic.buttons();
    // Listed in Button order, because the loop below pairs flags and buttons by index.
    const std::array<bool, kCount> on{st.top,   st.prev, st.next, st.end, st.find,
                                      st.print, st.add,  st.edit, st.del, st.exit};
    for (int i = 0; i < kCount; ++i)
        m_buttons[static_cast<size_t>(i)]->setEnabled(on[static_cast<size_t>(i)]);
    const bool editing = m_logic.editMode();
    for (Button b : {kAdd, kEdit}) {
        const BarButtonText& t = m_texts[static_cast<size_t>(b)];
        // A button without an editing tip keeps its normal one in both modes.
        button(b)->setToolTip(toQ(editing && !t.tipEditing.empty() ? t.tipEditing : t.tip));
    }
    // Both icons are looked up again on each refresh, so they follow the mode in either direction,
    // including after an undo.
    button(kAdd)->setIcon(editing ? picture("wzsave", QStyle::SP_DialogSaveButton)
                                  : picture("wznew", QStyle::SP_FileDialogNewFolder));
    button(kEdit)->setIcon(editing ? picture("wzundo", QStyle::SP_BrowserReload)
                                   : picture("wzedit", QStyle::SP_FileDialogListView));
}

}  // namespace core::ui
