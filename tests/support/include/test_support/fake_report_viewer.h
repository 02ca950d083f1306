#pragma once
// A ReportViewer for tests: records every document it is given and, when it
// has a folder for them, renders each to a PDF file offscreen (the same
// painting as the preview on screen), so tests read the pages back with
// pdftotext.
#include <filesystem>
#include <string>
#include <vector>

#include "core/ports/report_viewer.h"

namespace test_support {

class FakeReportViewer : public core::ReportViewer {
public:
    explicit FakeReportViewer(std::filesystem::path pdfFolder = {})
        : m_pdfFolder(std::move(pdfFolder)) {}
    void preview(const core::report::Document& doc) override;

    const std::vector<core::report::Document>& documents() const { return m_docs; }
    // The PDF of each document, in order (empty paths without a folder).
    const std::vector<std::filesystem::path>& pdfs() const { return m_pdfs; }

private:
    std::filesystem::path m_pdfFolder;
    std::vector<core::report::Document> m_docs;
    std::vector<std::filesystem::path> m_pdfs;
};

// The text of a PDF file as pdftotext reads it with its layout kept.
std::string pdfText(const std::filesystem::path& pdf);

}  // namespace test_support
