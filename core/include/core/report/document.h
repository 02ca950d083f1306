#pragma once
// A report laid out in pages of text lines: what the report engine produces
// from a layout and what a ReportViewer shows, prints or saves as PDF. Every
// line is already filled and cut to the page width, so painting it needs no
// rule of the layout.
#include <filesystem>
#include <string>
#include <vector>

namespace core::report {

enum class Paper { Letter, A4, Legal };
enum class Orientation { Portrait, Landscape };

struct PageSetup {
    Paper paper = Paper::Letter;
    Orientation orientation = Orientation::Portrait;
    int lines = 60;     // text lines per page
    int columns = 100;  // characters per line; the font is sized to fit them
};

struct Page {
    std::vector<std::string> lines;  // UTF-8, at most PageSetup::columns characters each
};

struct Document {
    std::string name;                  // the layout's name as asked ("informes\\recibodecaja")
    std::filesystem::path layoutFile;  // the layout file read
    std::filesystem::path dataFolder;  // the folder its tables were read from
    std::string title;                 // the preview window's caption
    PageSetup setup;
    std::vector<Page> pages;  // at least one page, empty when there is no row
    bool printable = true;    // false: previewed without print or PDF
};

}  // namespace core::report
