#pragma once
// The accounting stand-in in a temporary program root, as FALMIR.EXE, with
// its files (charts, month files of the Windows build) set up in the data
// folder of an Entorno; and the check that its month file balances.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "billing/accounting.h"
#include "core/ports/posix_process_runner.h"
#include "core/settings.h"
#include "entorno.h"
#include "test_support/temp_dir.h"

namespace cierre_test {

class ConContabilidad {
public:
    explicit ConContabilidad(Entorno& e) {
        namespace fs = std::filesystem;
        const fs::path programa = m_raiz / "FALMIR.EXE";
        fs::copy_file(ACCOUNTING_STANDIN, programa, fs::copy_options::overwrite_existing);
        fs::permissions(programa, fs::perms::owner_all, fs::perm_options::add);
        e.session.set(core::settings::kDorumcamino, m_raiz.path().string() + "/");
        EXPECT_TRUE(billing::setUpAccountingFiles(
            runner, billing::HandOverContext::fromSession(e.session)));
    }
    core::PosixProcessRunner runner;

private:
    test_support::TempDir m_raiz;
};

// The sum of `monto` of each voucher (tipo_comp + comproba) of a table.
inline std::map<std::string, expr::Decimal> sumasPorComprobante(Entorno& e,
                                                                std::string_view tabla) {
    std::map<std::string, expr::Decimal> sumas;
    for (const auto& r : e.carpeta.rows(tabla)) {
        const std::string k = e.carpeta.field(tabla, r, "tipo_comp").text() +
                              e.carpeta.field(tabla, r, "comproba").text();
        sumas[k] = sumas[k] + e.carpeta.field(tabla, r, "monto").number();
    }
    return sumas;
}

}  // namespace cierre_test
