#pragma once
// The report preview on screen and its painting: a laid-out document's pages
// painted with a fixed-pitch font sized to the page's lines and columns, on a
// printer, a PDF file or the preview widget. QtReportViewer is the program's
// ReportViewer: a window with the pages and the buttons "Imprimir" and
// "Guardar como PDF" (both left out for a document that may not be printed).
#include <QPagedPaintDevice>
#include <QPainter>
#include <QString>
#include <QWidget>

#include "core/ports/dialogs.h"
#include "core/ports/report_viewer.h"
#include "core/report/document.h"

namespace core::ui {

// Paper, orientation and margins of the document on the device.
void setUpPage(QPagedPaintDevice& device, const report::PageSetup& setup);
// Paints every page, starting a new device page between them. The painter
// must be active on `device`, already set up with setUpPage.
void paintPages(QPainter& painter, QPagedPaintDevice& device, const report::Document& doc);
// Writes the document as a PDF file, replacing `file` only when complete.
bool writePdf(const report::Document& doc, const QString& file, QString* error = nullptr);

class QtReportViewer : public core::ReportViewer {
public:
    // `dialogs` asks where to save the PDF and tells when it cannot be written.
    explicit QtReportViewer(core::Dialogs& dialogs, QWidget* parent = nullptr)
        : m_dialogs(dialogs), m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }
    void preview(const report::Document& doc) override;

private:
    core::Dialogs& m_dialogs;
    QWidget* m_parent;
};

}  // namespace core::ui
