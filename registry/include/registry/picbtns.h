#pragma once
// The picture record bar for screens over one table of a data folder: the
// shared record bar (core/record_bar.h) without the register's own steps.
// The screen shows the record it is given, hands back its edits before a
// save (collect), and supplies the search and the report.
#include "core/record_bar.h"
#include "registry/record_bar.h"

namespace registry {

using PicbtnsView = core::RecordBarHooks;

class Picbtns : public core::RecordBar {
public:
    using RecordBar::RecordBar;
    bool EditMode() const { return editMode(); }
    bool AddMode() const { return addMode(); }
};

}  // namespace registry
