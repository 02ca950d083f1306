/*
 * Sets up a disposable installation per test object, so tests run on real table files with faked
 * dialogs, process runner and report viewer. The constructor creates the tables first; the seeding
 * methods then append rows to them, and code under test works through ctx. Results are read back
 * from the same folder, either through root or through a separate Python process.
 */
#pragma once
// What the certificate tests share: a program root with the shipped
// certificate layout and a data folder holding the tables the certificate
// reads, a session working on 27/12/2026 over it, the ports, and the
// independent table reader (python3-dbfread).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/context.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "test_support/command.h"
#include "test_support/data_folder.h"
#include "test_support/fake_dialogs.h"
#include "test_support/fake_report_viewer.h"
#include "test_support/recording_process_runner.h"
#include "test_support/temp_dir.h"

namespace pazsalvo_test {

namespace fs = std::filesystem;
using expr::Date;
using expr::Decimal;
using expr::Value;
using test_support::NamedRow;

// The text must parse as a decimal, for example "-100", since the result is dereferenced directly.
inline Value dinero(const char* s) {
    return Value(*Decimal::parse(s));
}

// Member order matters: viewer takes its folder from pdfs, and ctx is built from the four members
// declared before it.
struct Entorno {
    test_support::TempProgramRoot root{false};
    test_support::TempDir pdfs;
    core::Session session;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    test_support::FakeReportViewer viewer{pdfs.path()};
    core::Context ctx{session, dialogs, runner, workspace};

    Entorno() {
        const Date hoy = *Date::fromYmd(2026, 12, 27);
        // Captured by value because the clock outlives this constructor's local.
        session.setClock([hoy] { return hoy; });
        session.set(core::settings::kDorumcamino, root.root().string() + "/");
        session.set(core::settings::kCamino, root.data().string());
        session.set(core::settings::kCaminoNombre, root.dataName());
        session.setWorkingDate(hoy);
        ctx.viewer = &viewer;
        // copy_file does not create missing parent folders, so this comes first.
        fs::create_directories(root.root() / "informes");
        fs::copy_file(fs::path(PAZ_INFORMES) / "MODELO.rpt",
                      root.root() / "informes" / "MODELO.rpt");
        root.table("ICTRAKEL");
        root.table("ICMAE");
        root.table("ICCONSEP");
        root.table("ICPARAME", std::vector<NamedRow>{{{"intepaz", 1}, {"pazsalvo", 0}}});
    }

    // Amounts are signed: 100 and -100 in 2024 cancel out, while a lone 120 in 2025 leaves a
    // balance.
    void mov(const char* cuenta, int anio, const char* monto) {
        root.append("ICTRAKEL",
                    {{"apu_dir", cuenta}, {"prdopago", anio}, {"monto", dinero(monto)}});
    }
    // The owner is fixed; mat is the same account code that mov stores in apu_dir.
    void est(const char* mat, const char* nombre) {
        root.append("ICMAE", {{"matricula", mat},
                              {"nombre_est", nombre},
                              {"nombres", "José"},
                              {"apellidos", "Peña"},
                              {"numero_ide", 71234567},
                              {"tipo_ident", 1}});
    }
    void numero(const char* n, const char* estado) {
        root.append("ICCONSEP", {{"numerocon", n}, {"estado", estado}});
    }
    // Reads the first row only, and gives an empty Value when the table has none.
    Value parame(const char* campo) const {
        const auto rows = root.rows("ICPARAME");
        return rows.empty() ? Value() : root.field("ICPARAME", rows[0], campo);
    }
    // ICCONSEP as the independent reader sees it: "number state" lines.
    std::string registro() const {
        // dbfread skips deleted records, so only live ones are printed, such as "PZ000001 I" and a
        // newline.
        return test_support::runPythonScript(
            "import sys, os\n"
            "from dbfread import DBF\n"
            "for r in DBF(os.path.join(sys.argv[1], 'ICCONSEP.DBF')):\n"
            "    print(r['NUMEROCON'], r['ESTADO'])\n",
            root.data());
    }
};

}  // namespace pazsalvo_test
