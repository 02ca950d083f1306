// vorka_make_templates <output folder> <layouts folder> [<files folder>]
//
// Writes the table templates of the program root from the layout files:
// every <TABLE>.ORG with its rows, memo and index files, the accounting
// suite's tables, and the files copied unchanged. The build runs it into the
// program root; exit status 0 when everything was written and checked.
#include <iostream>

#include "template_writer.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr
            << "usage: vorka_make_templates <output folder> <layouts folder> [<files folder>]\n";
        return 2;
    }
    std::vector<std::string> written;
    auto st = templates::writeTemplates(argv[1], argv[2], argc == 4 ? argv[3] : "", &written);
    if (!st.isOk()) {
        std::cerr << "vorka_make_templates: " << st.message() << "\n";
        return 1;
    }
    std::cout << "vorka_make_templates: " << written.size() << " files written into " << argv[1]
              << "\n";
    return 0;
}
