#pragma once
// A program root with the layout folders and a data folder, a Context over
// fakes, and a report viewer that renders what it is given to PDF.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/context.h"
#include "core/report/engine.h"
#include "test_support/fake_dialogs.h"
#include "test_support/fake_report_viewer.h"
#include "test_support/recording_process_runner.h"
#include "test_support/temp_dir.h"

namespace report_test {

struct ReportEnv {
    explicit ReportEnv(bool withTemplates = false) : root(withTemplates), viewer(pdfs.path()) {
        session.setClock([] { return *expr::Date::fromYmd(2026, 12, 27); });
        session.set("dorumcamino", root.root().string() + "/");
        session.set("g_camino", root.data().string());
        session.set("g__camino", root.dataName());
        session.setWorkingDate(*expr::Date::fromYmd(2026, 12, 27));
        std::filesystem::create_directories(root.root() / "informes");
        ctx.viewer = &viewer;
    }

    // Writes a layout file under the program root ("informes/cobros.rpt").
    void layout(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories((root.root() / relative).parent_path());
        std::ofstream(root.root() / relative) << text;
    }

    std::filesystem::path table(const std::string& name) const {
        return root.data() / (name + ".DBF");
    }

    test_support::TempProgramRoot root;
    test_support::TempDir pdfs;
    core::Session session;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    test_support::FakeReportViewer viewer;
    core::Context ctx{session, dialogs, runner, workspace};
};

// Lines with their runs of blanks made one and trailing blanks removed; empty
// lines and form feeds dropped: how a text compares with pdftotext's reading.
inline std::string collapsed(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string l; std::getline(in, l);) {
        std::string c;
        bool blank = false;
        for (char ch : l) {
            if (ch == '\f') continue;
            if (ch == ' ' || ch == '\t') {
                blank = true;
                continue;
            }
            if (blank && !c.empty()) c += ' ';
            blank = false;
            c += ch;
        }
        if (!c.empty()) out += c + "\n";
    }
    return out;
}

// The document's pages as text, pages separated by a form feed line.
inline std::string pagesText(const core::report::Document& doc) {
    std::string out;
    for (size_t p = 0; p < doc.pages.size(); ++p) {
        if (p) out += "\f\n";
        for (const auto& l : doc.pages[p].lines) out += l + "\n";
    }
    return out;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace report_test
