// The accounting program in place of the real one, installed in the program
// root as FALMIR.EXE. Verbs:
//   ICINTRACON <data folder> <mm>                  post the staged rows into month mm
//   ICREVER <data folder> <mm> <KKNNNNNNNN> <dd/mm/yyyy>  reverse a voucher in month mm
//   SETUP <data folder> [WIN|DOS]                   create the program's missing files
// Exit status 0 on success; otherwise the reason goes to standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "ledger.h"

namespace {

int finish(const standin::Outcome& o) {
    if (o.exit != standin::Exit::Ok) std::fprintf(stderr, "%s\n", o.message.c_str());
    return static_cast<int>(o.exit);
}

int usage() {
    return finish({standin::Exit::Usage,
                   "Uso: ICINTRACON <carpeta de datos> <mes> | ICREVER <carpeta de datos> <mes> "
                   "<comprobante> <fecha dd/mm/aaaa> | SETUP <carpeta de datos> [WIN|DOS]"});
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string& verb = args[0];

    if (verb == "ICINTRACON") {
        if (args.size() != 3) return usage();
        return finish(standin::post(args[1], args[2]));
    }
    if (verb == "ICREVER") {
        if (args.size() != 5) return usage();
        const std::string& voucher = args[3];
        expr::Date fecha;
        if (voucher.size() < 3 || voucher.size() > 10 || !standin::parseDate(args[4], fecha))
            return finish({standin::Exit::Usage,
                           "Comprobante o fecha no válidos: " + voucher + " " + args[4]});
        return finish(
            standin::reverse(args[1], args[2], voucher.substr(0, 2), voucher.substr(2), fecha));
    }
    if (verb == "SETUP") {
        if (args.size() < 2 || args.size() > 3) return usage();
        standin::Naming naming = standin::Naming::Win;
        if (args.size() == 3) {
            if (args[2] == "DOS")
                naming = standin::Naming::Dos;
            else if (args[2] != "WIN")
                return usage();
        }
        return finish(standin::setUp(args[1], naming));
    }
    return usage();
}
