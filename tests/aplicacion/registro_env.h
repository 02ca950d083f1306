#pragma once
// The payments screen's small data folder (pagos_env.h) made ready for
// posting: priorities INTRS and RORAZ, the 2011 series (numfc IC000100,
// numnc IC000030, numin IC000005), the staging tables, a prescription
// account, and a program root holding FALMIR.EXE.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "pagos_env.h"
#include "test_support/dbf_rows.h"

namespace registro_test {

using namespace pagos_test;

inline Fila serie(const char* numfc, const char* numnc, const char* numin) {
    return {{"periodo", std::string("2011")},
            {"numfc", std::string(numfc)},
            {"numnc", std::string(numnc)},
            {"numin", std::string(numin)}};
}

// `programa`: the file copied as FALMIR.EXE (empty: a placeholder file).
inline std::filesystem::path prepararRegistro(Carpeta& carpeta, core::Session& s,
                                              const std::filesystem::path& programa = {}) {
    namespace fs = std::filesystem;
    prepararCarpeta(carpeta, s);
    carpeta.crear("ICPRRIDA", {{{"codcon", std::string("INTRS")}, {"numeprio", 1}},
                               {{"codcon", std::string("RORAZ")}, {"numeprio", 2}}});
    carpeta.crear("ICCONSEC", {serie("IC000100", "IC000030", "IC000005")});
    for (const char* t : {"ICTRACON", "ICTRAPRE", "ICTRABAN", "ICDIR"}) carpeta.crear(t);
    carpeta.crear("ICPARAME", {{{"autodesc", 1}, {"codprscrp", std::string("5810PRESC")}}});
    const fs::path raiz = carpeta.data() / "raiz";
    fs::create_directories(raiz);
    if (programa.empty()) {
        std::ofstream(raiz / "FALMIR.EXE") << "stand-in";
    } else {
        fs::copy_file(programa, raiz / "FALMIR.EXE", fs::copy_options::overwrite_existing);
        fs::permissions(raiz / "FALMIR.EXE", fs::perms::owner_all, fs::perm_options::add);
    }
    s.set(core::settings::kDorumcamino, raiz.string() + "/");
    return raiz;
}

// The rows of a table read by dbfread, as field -> text.
using FilaDbf = test_support::DbfRow;
inline std::vector<FilaDbf> leer(const std::filesystem::path& tabla) {
    return test_support::readDbfRows(tabla);
}

}  // namespace registro_test
