/*
 * Prepares a temporary program root, runs the real start-up on it and offers readers for what a
 * screen has stored. Building an Env fixes the clock, provisions the tables, sets the working
 * date, writes the chart of accounts and empties the dialog log, in that order. A test then hands
 * ctx to the screen under test and compares two sides: the session, and the table rows that the
 * readers load again from disk on each call.
 */
#pragma once
// A provisioned data folder (the templates of the built program root, so
// ICPARAME, ICFPARAM, ICFCHVEN come filled), a small chart of accounts and a
// Context over fakes, with the working date 15/06/2026: what every test of
// the general parameters starts from.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/files.h"
#include "core/lookups/targets.h"
#include "core/startup.h"
#include "expr/value.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"
#include "test_support/temp_dir.h"

namespace params_test {

// Takes real calendar dates only, since the result of fromYmd is dereferenced without a check.
inline expr::Date fecha(int y, int m, int d) {
    return *expr::Date::fromYmd(y, m, d);
}

// Start-up on the program root (provisioning the first time).
inline bool arrancar(core::Context& ctx, const test_support::TempProgramRoot& root) {
    // Running it again on the same root with a new Context and Session acts as a program restart:
    // the tables stay as they were, the session starts afresh.
    core::Startup s(ctx);
    return s.run({root.dataName()}, root.root(), false);
}

struct Env {
    Env() {
        // The clock is fixed before start-up runs, so a date that start-up takes from the session
        // cannot depend on the day of the test run.
        session.setClock([] { return fecha(2026, 6, 15); });
        if (!root.hasTemplates()) {
            // The ASSERT macros of gtest cannot be used in a constructor, so the failure is
            // recorded and the set-up ends here.
            ADD_FAILURE() << "no templates in the built program root";
            return;
        }
        EXPECT_TRUE(arrancar(ctx, root));
        // The working date is separate from the clock, so a test can move to another year by
        // changing this alone.
        session.setWorkingDate(fecha(2026, 6, 15));
        EXPECT_TRUE(test_support::writeTable(data() / "QXMAE.DBF",
                                             {{"CODIGO", 'C', 20, 0},
                                              {"NOMBRE", 'C', 60, 0},
                                              {"PALABRAS", 'C', 60, 0},
                                              {"APLICA", 'C', 1, 0}},
                                             {{"11.", "DISPONIBLE", "DISPONIBLE", ""},
                                              {"1105", "CAJA GENERAL", "CAJA", ""},
                                              {"1110", "BANCOS", "BANCO DEL CENTRO", "B"},
                                              {"2430", "PRESCRIPCIONES", "PRESCRIPCIONES", ""}})
                        .isOk());
        // Drops what start-up may have logged, so checks for an empty log or a single message
        // count the test's own dialogs.
        dialogs.clear();
    }
    std::filesystem::path data() const { return root.data(); }
    std::filesystem::path table(std::string_view name) const {
        return core::tablePath(root.data(), name);
    }
    // The field of the first visible row of a table.
    expr::Value campo(std::string_view tabla, std::string_view field, size_t row = 0) const {
        auto rows = test_support::readRows(table(tabla));
        auto layout = storage::readLayout(table(tabla));
        // A missing table layout or a row past the end gives an empty value without failing the
        // test, while an unknown field name does fail it below.
        if (!layout || row >= rows.size()) return {};
        for (size_t i = 0; i < layout->size(); ++i)
            if (core::text::upper((*layout)[i].name) == core::text::upper(field))
                return rows[row][i];
        ADD_FAILURE() << "no field " << field << " in " << tabla;
        return {};
    }
    // A value that is not a number comes back as -999, which then differs from the number the test
    // expects.
    int entero(std::string_view tabla, std::string_view field, size_t row = 0) const {
        expr::Value v = campo(tabla, field, row);
        return v.isNumber() ? static_cast<int>(v.number().toInt64()) : -999;
    }
    // Character fields of a DBF are padded with blanks, so trailing blanks are cut before
    // comparing. Leading blanks are kept.
    std::string texto(std::string_view tabla, std::string_view field, size_t row = 0) const {
        expr::Value v = campo(tabla, field, row);
        return v.isText() ? std::string(core::text::trimRight(v.text())) : std::string("<no text>");
    }
    size_t filas(std::string_view tabla) const {
        return test_support::readRows(table(tabla)).size();
    }
    std::string ultimo() const {
        auto m = dialogs.messages();
        return m.empty() ? std::string() : m.back().text;
    }
    // Question is what comes back when there is no message, so a check for that icon would not
    // prove that one was shown.
    core::Icon ultimoIcono() const {
        auto m = dialogs.messages();
        return m.empty() ? core::Icon::Question : m.back().icon;
    }

    // Declared first and therefore destroyed last, so the folder outlives the members that work on
    // it.
    test_support::TempProgramRoot root;
    core::Session session;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::InstallSettings install;
    // Initialised from the members above, so it has to stay declared after them.
    core::Context ctx{session, dialogs, runner, workspace, &install};
    core::lookups::Targets targets;
};

}  // namespace params_test
