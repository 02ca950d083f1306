/*
 * Keeps a copy of each previewed document and can write it as a PDF, which pdfText turns back into
 * text.
 */
#include "test_support/fake_report_viewer.h"

#include <array>
#include <cstdio>

#include "core/ui/report_preview.h"
#include "test_support/command.h"

namespace test_support {

void FakeReportViewer::preview(const core::report::Document& doc) {
    m_docs.push_back(doc);
    std::filesystem::path pdf;
    if (!m_pdfFolder.empty()) {
        // The document is already stored, so numbering starts at informe1.pdf.
        pdf = m_pdfFolder / ("informe" + std::to_string(m_docs.size()) + ".pdf");
        if (!core::ui::writePdf(doc, QString::fromStdString(pdf.string()))) pdf.clear();
    }
    // Added even when empty, so pdfs() and documents() share their positions.
    m_pdfs.push_back(pdf);
}

std::string pdfText(const std::filesystem::path& pdf) {
    return runCommand("pdftotext -layout -enc UTF-8 " + shellQuoted(pdf) + " - 2>&1").out;
}

}  // namespace test_support
