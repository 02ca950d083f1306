#pragma once
// The report preview: shows a laid-out report on screen with print and
// "save as PDF" (core/ui, a Qt print preview), or, in tests, records what it
// was given and renders it to PDF offscreen (tests/support). The engine hands
// over a complete document only: a report that fails shows its message and
// reaches no viewer.
#include "core/report/document.h"

namespace core {

class ReportViewer {
public:
    virtual ~ReportViewer() = default;
    // Returns when the user closes the preview.
    virtual void preview(const report::Document& doc) = 0;
};

}  // namespace core
