#pragma once
// The picture record bar on screen: the shared bar widget with the picture
// bar's own tool tips, driving a Picbtns. Turns on the tool tips of its
// screen. The screen calls refresh() after it moved the logic itself.
#include <filesystem>

#include "core/ui/record_bar_widget.h"
#include "registry/picbtns.h"

namespace registry::ui {

class PicbtnsBar : public core::ui::RecordBarWidget {
public:
    // graphics: the program root's picture folder.
    PicbtnsBar(Picbtns& logic, std::filesystem::path graphics, QWidget* parent = nullptr);
};

}  // namespace registry::ui
