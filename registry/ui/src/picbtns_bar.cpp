#include "registry/ui/picbtns_bar.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QStyle>
#include <string_view>

#include "core/ui/qt_text.h"
#include "registry/messages.h"
#include "registry/ui/bar_picture.h"

namespace registry::ui {

namespace fs = std::filesystem;

namespace {

// The picture bar's own tool tips; the others are the register bar's.
constexpr std::string_view kTipAnterior = "Anteriror";
constexpr std::string_view kTipUltimo = "Último";
constexpr std::string_view kTipIncluir = "Incluir / Guardar";
constexpr std::string_view kTipEliminar = "Eliminar";
constexpr std::string_view kTipModificar = "Modificar / Revertir";

struct ButtonDef {
    const char* name;
    std::string_view tip;
    const char* picture;
    QStyle::StandardPixmap fallback;
};
const std::array<ButtonDef, PicbtnsBar::kCount> kButtons{{
    {"cmdTop", msg::kTipPrimero, "wztop", QStyle::SP_MediaSkipBackward},
    {"cmdPrev", kTipAnterior, "wzback", QStyle::SP_MediaSeekBackward},
    {"cmdNext", msg::kTipSiguiente, "wznext", QStyle::SP_MediaSeekForward},
    {"cmdEnd", kTipUltimo, "wzend", QStyle::SP_MediaSkipForward},
    {"cmdFind", msg::kTipBuscar, "wzlocate", QStyle::SP_FileDialogContentsView},
    {"cmdPrint", msg::kTipImprimir, "wzprint", QStyle::SP_FileDialogDetailedView},
    {"cmdAdd", kTipIncluir, "wznew", QStyle::SP_FileDialogNewFolder},
    {"cmdEdit", kTipModificar, "wzedit", QStyle::SP_FileDialogListView},
    {"cmdDelete", kTipEliminar, "wzdelete", QStyle::SP_TrashIcon},
    {"cmdExit", msg::kTipSalir, "wzclose", QStyle::SP_DialogCloseButton},
}};

}  // namespace

QIcon PicbtnsBar::picture(const char* name, QStyle::StandardPixmap fallback) const {
    return barPicture(m_graphics, name, fallback, style());
}

PicbtnsBar::PicbtnsBar(Picbtns& logic, fs::path graphics, QWidget* parent)
    : QWidget(parent), m_logic(logic), m_graphics(std::move(graphics)) {
    setObjectName("picbtns");
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(2);
    for (int i = 0; i < kCount; ++i) {
        const ButtonDef& d = kButtons[static_cast<size_t>(i)];
        auto* b = new QToolButton(this);
        b->setObjectName(d.name);
        b->setToolTip(core::ui::toQ(d.tip));
        b->setIcon(picture(d.picture, d.fallback));
        b->setIconSize(QSize(24, 24));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setFocusPolicy(Qt::TabFocus);
        connect(b, &QToolButton::clicked, this, [this, i] { run(static_cast<Button>(i)); });
        lay->addWidget(b);
        m_buttons[static_cast<size_t>(i)] = b;
    }
    lay->addStretch();
    if (parent) parent->window()->setAttribute(Qt::WA_AlwaysShowToolTips);
    refresh();
}

// The screen may be put together after the bar: its tool tips are turned on
// once more when it shows.
void PicbtnsBar::showEvent(QShowEvent* e) {
    window()->setAttribute(Qt::WA_AlwaysShowToolTips);
    QWidget::showEvent(e);
}

void PicbtnsBar::run(Button b) {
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

void PicbtnsBar::refresh() {
    const BarButtons st = m_logic.buttons();
    const std::array<bool, kCount> on{st.top,   st.prev, st.next, st.end, st.find,
                                      st.print, st.add,  st.edit, st.del, st.exit};
    for (int i = 0; i < kCount; ++i)
        m_buttons[static_cast<size_t>(i)]->setEnabled(on[static_cast<size_t>(i)]);
    const bool editing = m_logic.EditMode();
    button(kAdd)->setIcon(editing ? picture("wzsave", QStyle::SP_DialogSaveButton)
                                  : picture("wznew", QStyle::SP_FileDialogNewFolder));
    button(kEdit)->setIcon(editing ? picture("wzundo", QStyle::SP_BrowserReload)
                                   : picture("wzedit", QStyle::SP_FileDialogListView));
}

}  // namespace registry::ui
