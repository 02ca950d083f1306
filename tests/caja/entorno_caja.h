#pragma once
// What the cash and options tests share: a program root with the shipped
// layouts, a data folder whose tables have their template layouts, a session
// whose computer's date is 15/06/2010, fakes for the ports and a report
// viewer that renders to PDF; and the independent reader of a spreadsheet
// file.
#include <gtest/gtest.h>

#include "core/context.h"
#include "core/settings.h"
#include "test_support/command.h"
#include "test_support/data_folder.h"
#include "test_support/fake_dialogs.h"
#include "test_support/fake_report_viewer.h"
#include "test_support/recording_process_runner.h"
#include "test_support/temp_dir.h"

namespace caja_test {

namespace fs = std::filesystem;
using expr::Date;
using expr::Decimal;
using expr::Value;
using test_support::NamedRow;

inline Value dinero(const char* s) {
    return Value(*Decimal::parse(s));
}
inline Date dia(int y, int m, int d) {
    return *Date::fromYmd(y, m, d);
}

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
        std::error_code ec;
        for (const char* folder : {"informes", "REPORTS"})
            fs::copy(fs::path(REPORT_SOURCE_ROOT) / folder, root.root() / folder,
                     fs::copy_options::recursive, ec);
        session.set(core::settings::kDorumcamino, root.root().string() + "/");
        session.set(core::settings::kCamino, root.data().string());
        session.set(core::settings::kCaminoNombre, root.dataName());
        session.setWorkingDate(dia(2010, 6, 15));
        session.setClock([] { return dia(2010, 6, 15); });
        ctx.viewer = &viewer;
        for (const char* t : {"ICCONCEP", "ICINTEAN", "ICTRAKEL", "ICMAE"}) root.table(t);
    }

    void concepto(const char* cod, const char* cntblzar) {
        root.append("ICCONCEP", {{"codcon", cod}, {"cntblzar", cntblzar}});
    }
    void est(const char* mat) {
        root.append("ICMAE", {{"matricula", mat},
                              {"nombre_est", std::string("TIENDA ") + mat},
                              {"apellidos", " PEREZ "},
                              {"nombres", "ANA"},
                              {"direccion", "CALLE 5"},
                              {"numero_ide", 123},
                              {"activo", true}});
    }
    void mov(const char* mat, const char* num, const char* cod, int anio, const char* monto,
             Date vence, NamedRow extra = {}) {
        NamedRow r = {{"apu_dir", mat},   {"numero", num},          {"codcon", cod},
                      {"prdopago", anio}, {"monto", dinero(monto)}, {"vence", Value(vence)}};
        r.insert(r.end(), extra.begin(), extra.end());
        root.append("ICTRAKEL", r);
    }
};

// The file as python3-xlrd reads it ("sheet", "rows", "cell r c value" lines).
inline std::string leerXls(const fs::path& file) {
    return test_support::runCommand("/usr/bin/python3 '" LEER_XLS "' " +
                                    test_support::shellQuoted(file) + " 2>&1")
        .out;
}

}  // namespace caja_test
