/*
 * Collects drawing operators as text in m_content and wraps them in a minimal PDF only when
 * write() is called. text() and rect() append in call order and turn top-left coordinates into
 * PDF's bottom-left ones. write() leaves the page unchanged.
 */
#include "pdf.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace standin {

namespace {

// Fixed notation, because PDF numbers may not have an exponent.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// UTF-8 to Windows-1252 for the Latin letters, the rest as "?", with the
// characters a PDF string must escape.
std::string pdfString(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned code = c;
        if (c >= 0x80) {
            // A two-byte sequence is joined into its code point: C3 B1 gives F1, the ñ. Longer
            // sequences are skipped whole and yield a single "?".
            if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
                code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
            } else {
                while (i + 1 < utf8.size() &&
                       (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80)
                    ++i;
                code = '?';
            }
            // From 80 to 9F Windows-1252 differs from Unicode, so those codes cannot be copied as
            // they are.
            if (code > 0xFF || (code >= 0x80 && code < 0xA0)) code = '?';
        }
        if (code == '(' || code == ')' || code == '\\') out += '\\';
        out += static_cast<char>(code);
    }
    return out;
}

}  // namespace

// F1 and F2 must match the font names in the page's resources in write().
void PdfPage::text(double x, double y, double size, const std::string& utf8, bool bold) {
    m_content += "BT /" + std::string(bold ? "F2" : "F1") + " " + num(size) + " Tf " + num(x) +
                 " " + num(m_height - y) + " Td (" + pdfString(utf8) + ") Tj ET\n";
}

void PdfPage::rect(double x, double y, double width, double height) {
    // PDF anchors a rectangle at its lower left corner, hence the height is subtracted as well as
    // y.
    m_content += num(x) + " " + num(m_height - y - height) + " " + num(width) + " " + num(height) +
                 " re f\n";
}

bool PdfPage::write(const std::filesystem::path& file, std::string& error) const {
    // An object's number is its position here plus one, and references such as "6 0 R" rely on it,
    // so the order must not change.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(m_width) + " " + num(m_height) +
            "] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> /Contents 6 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding >>",
        "<< /Length " + std::to_string(m_content.size()) + " >>\nstream\n" + m_content +
            "endstream"};
    std::ostringstream out;
    out << "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is written: the xref table needs the byte where each one starts.
        offsets.push_back(static_cast<size_t>(out.tellp()));
        out << (i + 1) << " 0 obj\n" << objects[i] << "\nendobj\n";
    }
    const size_t xref = static_cast<size_t>(out.tellp());
    out << "xref\n0 " << objects.size() + 1 << "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char buf[24];
        // Every xref entry must be exactly 20 bytes, including the space before the newline.
        std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", o);
        out << buf;
    }
    out << "trailer\n<< /Size " << objects.size() + 1 << " /Root 1 0 R >>\nstartxref\n"
        << xref << "\n%%EOF\n";

    std::filesystem::path tmp = file;
    tmp += ".tmp";
    {
        // Binary mode keeps newlines untranslated, so the recorded offsets stay true. The block
        // closes the file before the rename.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << out.str();
        // Flushing first brings out errors of data still in the buffer.
        f.flush();
        if (!f) {
            error = "no se pudo escribir " + tmp.string();
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        // The message is built before remove() reuses ec.
        error = "no se pudo escribir " + file.string() + ": " + ec.message();
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace standin
