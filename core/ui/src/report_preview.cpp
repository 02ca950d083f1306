/*
 * Lays out text reports as pages of fixed-pitch lines and sends them to a preview window, a
 * printer or a PDF file. The preview and the PDF both use setUpPage() and then paintPages(), so
 * paper, margins and line positions agree. The preview window runs modally around one printer
 * object, which its print dialog also adjusts. A PDF is written under a temporary name and takes
 * its final name only when finished.
 */
#include "core/ui/report_preview.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QKeySequence>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/ui/qt_text.h"

namespace core::ui {

namespace {

QPageSize pageSize(report::Paper p) {
    switch (p) {
        case report::Paper::A4:
            return QPageSize(QPageSize::A4);
        case report::Paper::Legal:
            return QPageSize(QPageSize::Legal);
        case report::Paper::Letter:
            break;
    }
    return QPageSize(QPageSize::Letter);
}

// A fixed-pitch font whose `columns` characters fill `width` and whose
// `lines` lines fill `height` (the smaller of the two fits).
QFont fittedFont(const QRectF& page, int columns, int lines, QPaintDevice* device) {
    QFont font("DejaVu Sans Mono");
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(100);
    QFontMetricsF m(font, device);
    const double perChar = m.horizontalAdvance(QLatin1Char('M'));
    const double perLine = m.height();
    const double scale =
        std::min(page.width() / (perChar * columns), page.height() / (perLine * lines));
    font.setPixelSize(std::max(1, static_cast<int>(100 * scale)));
    return font;
}

}  // namespace

// Call this before a painter begins on the device, so the first page already has the right size
// and margins.
void setUpPage(QPagedPaintDevice& device, const report::PageSetup& setup) {
    device.setPageLayout(QPageLayout(pageSize(setup.paper),
                                     setup.orientation == report::Orientation::Landscape
                                         ? QPageLayout::Landscape
                                         : QPageLayout::Portrait,
                                     QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
}

void paintPages(QPainter& painter, QPagedPaintDevice& device, const report::Document& doc) {
    const QRectF area(0, 0, device.width(), device.height());  // the printable area
    const QFont font = fittedFont(area, doc.setup.columns, doc.setup.lines, &device);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetricsF m(font, &device);
    // The line step comes from the page height, not the font, so lines keep their places even when
    // the width limited the font. A height of 3000 with 60 lines gives steps of 50.
    const double lineHeight = area.height() / doc.setup.lines;
    for (size_t p = 0; p < doc.pages.size(); ++p) {
        // The device starts on its first page, so three pages need two calls.
        if (p > 0) device.newPage();
        const auto& lines = doc.pages[p].lines;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Skipping the drawing still advances i, so an empty line keeps its space.
            if (lines[i].empty()) continue;
            // drawText() takes the baseline, hence the ascent added to the top of the line.
            painter.drawText(QPointF(0, lineHeight * static_cast<double>(i) + m.ascent()),
                             toQ(lines[i]));
        }
    }
}

bool writePdf(const report::Document& doc, const QString& file, QString* error) {
    // The temporary file sits beside the target, so the rename stays within one folder.
    const QString tmp = file + ".tmp";
    {
        // The writer has its own block so that it is destroyed, and the file closed, before the
        // rename.
        QPdfWriter writer(tmp);
        writer.setTitle(toQ(doc.title));
        writer.setCreator("vorka");
        writer.setResolution(300);
        setUpPage(writer, doc.setup);
        QPainter painter;
        if (!painter.begin(&writer)) {
            if (error) *error = "No se pudo escribir el archivo " + file + ".";
            QFile::remove(tmp);
            return false;
        }
        paintPages(painter, writer, doc);
        painter.end();
    }
    // QFile::rename() does not overwrite, so an existing target has to go first.
    QFile::remove(file);
    if (!QFile::rename(tmp, file)) {
        if (error) *error = "No se pudo escribir el archivo " + file + ".";
        QFile::remove(tmp);
        return false;
    }
    return true;
}

void QtReportViewer::preview(const report::Document& doc) {
    // Declared before the dialog so that it outlives the preview widget that points to it.
    QPrinter printer(QPrinter::HighResolution);
    setUpPage(printer, doc.setup);
    printer.setDocName(toQ(doc.title));

    QDialog dlg(m_parent);
    dlg.setWindowTitle(toQ(doc.title));
    dlg.setObjectName("vistaprevia");
    auto* layout = new QVBoxLayout(&dlg);
    auto* bar = new QToolBar(&dlg);
    auto* view = new QPrintPreviewWidget(&printer, &dlg);
    // The lambdas here hold references to the document and to locals, which stay valid because
    // exec() blocks until the dialog closes.
    QObject::connect(view, &QPrintPreviewWidget::paintRequested, &dlg, [&doc](QPrinter* p) {
        QPainter painter(p);
        paintPages(painter, *p, doc);
    });
    layout->addWidget(bar);
    layout->addWidget(view);

    // A report not marked printable gets neither printing nor PDF, only zoom and close.
    if (doc.printable) {
        QAction* print = bar->addAction("Imprimir");
        print->setObjectName("imprimir");
        print->setShortcut(QKeySequence::Print);
        print->setToolTip("Imprimir (Ctrl+P)");
        QObject::connect(print, &QAction::triggered, &dlg, [&] {
            QPrintDialog ask(&printer, &dlg);
            if (ask.exec() == QDialog::Accepted) view->print();
        });
        QAction* pdf = bar->addAction("Guardar como PDF");
        pdf->setObjectName("guardarpdf");
        pdf->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
        pdf->setToolTip("Guardar como PDF (Ctrl+S)");
        QObject::connect(pdf, &QAction::triggered, &dlg, [&] {
            const std::string folder = doc.dataFolder.string();
            auto file = m_dialogs.saveFile("Guardar como PDF", folder, "PDF (*.pdf *.PDF)");
            // Cancelling the picker ends the action without a message.
            if (!file) return;
            QString target = toQ(*file);
            // "informe" becomes "informe.pdf", while a name that already has a suffix is kept.
            if (QFileInfo(target).suffix().isEmpty()) target += ".pdf";
            QString error;
            if (!writePdf(doc, target, &error)) m_dialogs.stop(fromQ(error));
        });
    }
    QAction* zoomIn = bar->addAction("Acercar");
    zoomIn->setShortcut(QKeySequence::ZoomIn);
    QObject::connect(zoomIn, &QAction::triggered, view, [view] { view->zoomIn(); });
    QAction* zoomOut = bar->addAction("Alejar");
    zoomOut->setShortcut(QKeySequence::ZoomOut);
    QObject::connect(zoomOut, &QAction::triggered, view, [view] { view->zoomOut(); });
    QAction* close = bar->addAction("Cerrar");
    close->setObjectName("cerrar");
    QObject::connect(close, &QAction::triggered, &dlg, &QDialog::accept);

    dlg.resize(900, 700);
    dlg.exec();
}

}  // namespace core::ui
