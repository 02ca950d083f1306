#include "test_support/fake_report_viewer.h"

#include <array>
#include <cstdio>

#include "core/ui/report_preview.h"

namespace test_support {

void FakeReportViewer::preview(const core::report::Document& doc) {
    m_docs.push_back(doc);
    std::filesystem::path pdf;
    if (!m_pdfFolder.empty()) {
        pdf = m_pdfFolder / ("informe" + std::to_string(m_docs.size()) + ".pdf");
        if (!core::ui::writePdf(doc, QString::fromStdString(pdf.string()))) pdf.clear();
    }
    m_pdfs.push_back(pdf);
}

std::string pdfText(const std::filesystem::path& pdf) {
    const std::string cmd = "pdftotext -layout -enc UTF-8 '" + pdf.string() + "' - 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

}  // namespace test_support
