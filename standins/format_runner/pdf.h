#pragma once
// A one-page PDF file of text lines and filled rectangles: what the payment
// sheet needs, written without any library. Coordinates are points from the
// page's top left corner; text is Courier (fixed pitch, so columns line up) in the Windows-1252
// encoding.
#include <filesystem>
#include <string>
#include <vector>

namespace standin {

class PdfPage {
public:
    PdfPage(double width = 612, double height = 792) : m_width(width), m_height(height) {}
    // UTF-8 text with its baseline at (x, y).
    void text(double x, double y, double size, const std::string& utf8, bool bold = false);
    void rect(double x, double y, double width, double height);
    // Writes the file beside its final name and renames it over; false with
    // the reason when it cannot.
    bool write(const std::filesystem::path& file, std::string& error) const;

private:
    double m_width, m_height;
    std::string m_content;
};

}  // namespace standin
