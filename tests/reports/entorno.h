/*
 * Builds a fresh fixture for each test and reads back the files a test produces. Entorno creates
 * five tables in a temporary folder, points the session at that folder and pins both the working
 * date and the clock to 15 June 2010; its helpers then append rows. A test runs a report on that
 * folder and hands the resulting file to leer, which starts a Python script, parses its
 * line-by-line output and returns a Leido keyed by zero-based row and column.
 */
#pragma once
// What the report tests share: a data folder with the tables the reports
// read and a session working in 2010 on it, and the independent reader of
// the spreadsheet files (python3-xlrd).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "core/session.h"
#include "core/settings.h"
#include "test_support/data_folder.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"

namespace reports_test {

namespace fs = std::filesystem;
using expr::Date;
using expr::Decimal;
using expr::Value;
using test_support::NamedRow;

// The text must be a valid decimal, since the parse result is dereferenced directly.
inline Value dinero(const char* s) {
    return Value(*Decimal::parse(s));
}
inline Value fecha(int y, int m, int d) {
    return Value(*Date::fromYmd(y, m, d));
}

// What the independent reader says of a file.
struct Leido {
    std::string sheet;
    int rows = 0;
    std::map<std::pair<int, int>, std::string> cells;
    std::map<int, std::string> head;  // "bold index rgb"
    std::map<int, int> widths;
    // An absent cell reads as empty text, just like a blank one; compare `cells` itself where the
    // difference matters.
    std::string at(int r, int c) const {
        auto it = cells.find({r, c});
        return it == cells.end() ? std::string() : it->second;
    }
};

inline Leido leer(const fs::path& file) {
    // LEER_XLS must expand to a string literal, because it is joined to its neighbours at compile
    // time. The redirection brings the script's errors into the same stream, where an unknown
    // first word becomes a test failure.
    const std::string cmd = "/usr/bin/python3 '" LEER_XLS "' '" + file.string() + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::array<char, 4096> buf{};
        while (fgets(buf.data(), buf.size(), p)) out += buf.data();
        pclose(p);
    }
    Leido l;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string kind;
        w >> kind;
        if (kind == "sheet") {
            w >> l.sheet;
        } else if (kind == "rows") {
            w >> l.rows;
        } else if (kind == "cell") {
            int r = 0, c = 0;
            w >> r >> c;
            std::string v;
            // Values run to the end of the line because they may contain blanks; leading blanks
            // are dropped.
            std::getline(w >> std::ws, v);
            l.cells[{r, c}] = v;
        } else if (kind == "head") {
            int c = 0;
            w >> c;
            std::string v;
            std::getline(w >> std::ws, v);
            l.head[c] = v;
        } else if (kind == "width") {
            int c = 0, n = 0;
            w >> c >> n;
            l.widths[c] = n;
        } else {
            ADD_FAILURE() << "reader: " << line;
        }
    }
    return l;
}

// A data folder with the tables the reports read, a session on it working
// in 2010 (the computer's date in 2010 too), and the ports.
struct Entorno {
    test_support::TempDataFolder dir;
    core::Session session;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;

    Entorno() {
        session.set(core::settings::kCamino, dir.path().string());
        const Date hoy = *Date::fromYmd(2010, 6, 15);
        session.setWorkingDate(hoy);
        // The lambda keeps its own copy of the date, so the clock outlives this constructor.
        session.setClock([hoy] { return hoy; });
        dir.table("ICCONCEP",
                  std::vector<NamedRow>{
                      {{"codcon", "RORAZ"}}, {{"codcon", "RECOF"}}, {{"codcon", "AVTAB"}}});
        dir.table("ICTRAKEL");
        dir.table("ICLIQBAS");
        dir.table("ICACTIV");
        dir.table("ICMAE");
    }
    // The year is stored as a number here, while the periods in base and actividad are text.
    void mov(const char* mat, const char* num, const char* cod, int anio, const char* monto) {
        dir.append("ICTRAKEL", {{"apu_dir", mat},
                                {"numero", num},
                                {"codcon", cod},
                                {"prdopago", anio},
                                {"monto", dinero(monto)}});
    }
    // Tariff 7 and total base 1000 are fixed, so tests expect these figures without passing them.
    void base(const char* mat, const char* per, const char* reg, const char* act,
              const char* ingresos) {
        dir.append("ICLIQBAS", {{"matricula", mat},
                                {"periodo", per},
                                {"registro", reg},
                                {"actividad", act},
                                {"ingresosbr", dinero(ingresos)},
                                {"tarifa", dinero("7")},
                                {"totalbase", dinero("1000")}});
    }
    void actividad(const char* per, const char* cod, const char* nombre) {
        dir.append("ICACTIV", {{"periodo", per}, {"codigo", cod}, {"actividad", nombre}});
    }
    // Extra fields go after the defaults, and tests use them to replace a default such as the
    // surname. The padded surname checks that names are trimmed.
    void est(const char* mat, NamedRow extra = {}) {
        NamedRow r = {{"matricula", mat},        {"nombre_est", std::string("TIENDA ") + mat},
                      {"apellidos", "PEREZ   "}, {"nombres", "ANA"},
                      {"numero_ide", 123},       {"activo", true}};
        r.insert(r.end(), extra.begin(), extra.end());
        dir.append("ICMAE", r);
    }
};

}  // namespace reports_test
