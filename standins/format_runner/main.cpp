// Stand-in for the console format runner. Every call is recorded in
// pelnaco.log beside the program (arguments separated by tabs, the current
// folder last). The command line is: format, "ejecutar", program root,
// data-folder name, the format's arguments. The format "veldrobanco_ic"
// writes the barcode payment sheet (hoja_pago.h); any other format produces
// nothing. Exit status 0 when done; otherwise the reason goes to stderr.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hoja_pago.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    fs::path folder = ec ? fs::current_path(ec) : self.parent_path();
    std::string line;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (i == 0) a = fs::path(a).filename().string();
        line += a;
        line += '\t';
    }
    line += "cwd=" + fs::current_path(ec).string() + "\n";
    if (FILE* f = std::fopen((folder / "pelnaco.log").c_str(), "a")) {
        std::fputs(line.c_str(), f);
        std::fclose(f);
    }

    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "veldrobanco_ic" && args[1] == "ejecutar") {
        const standin::Resultado r =
            standin::hojaDePago(std::vector<std::string>(args.begin() + 2, args.end()));
        if (r.status != 0) std::fprintf(stderr, "%s\n", r.mensaje.c_str());
        return r.status;
    }
    return 0;
}
