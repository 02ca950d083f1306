/*
 * Builds a complete program root for a scenario and gives the stages their common steps: setting
 * up the accounting program, logging in, running a script and reading tables. The root must be
 * built before anything runs in it, and a script is filled with its steps before `correr` closes
 * and runs it.
 */
#include "escenario.h"

#include <gtest/gtest.h>

#include <QDate>

#include "comprobaciones.h"
#include "test_support/command.h"

namespace escenario {

namespace fs = std::filesystem;

Escenario::Escenario() {
    EXPECT_TRUE(root.hasTemplates());
    // The rest of the program root the build assembles: the installation
    // settings, the report layouts, the format runner and the accounting
    // program the billing hands its vouchers to (the stand-in as FALMIR.EXE).
    const fs::path built = test_support::builtProgramRoot();
    // Whatever the root already has is kept, so the built copy does not overwrite it.
    for (const auto& entry : fs::directory_iterator(built)) {
        const fs::path to = root.root() / entry.path().filename();
        if (fs::exists(to) || entry.path().filename() == "vorka_app") continue;
        fs::copy(entry.path(), to, fs::copy_options::recursive);
    }
    const fs::path programa = root.root() / "FALMIR.EXE";
    // Overwrites, since the loop may already have copied a file of this name.
    fs::copy_file(ACCOUNTING_STANDIN, programa, fs::copy_options::overwrite_existing);
    fs::permissions(programa, fs::perms::owner_all, fs::perm_options::add);
}

void instalarContabilidad(const Escenario& e) {
    // Error output is joined to the rest so that a failed setup shows its message in the test.
    const auto out = test_support::runCommand(
        test_support::shellQuoted((e.root.root() / "FALMIR.EXE").string()) + " SETUP " +
        test_support::shellQuoted(e.data().string()) + " 2>&1");
    EXPECT_EQ(out.status, 0) << out.out;
}

void fechaDeTrabajo(test_support::AppScript& s) {
    s.step("fecha de trabajo", [] {
        auto* w = test_support::idleMainWindow();
        if (!w) return false;
        w->dateControl()->setDate(QDate(kAnio, kMesTrabajo, kDiaTrabajo));
        return true;
    });
}

void entrar(test_support::AppScript& s) {
    test_support::login(s, kUsuario, kClave);
    fechaDeTrabajo(s);
}

void correr(Escenario& e, test_support::AppScript& s) {
    // Leaving is queued last, so callers must add their own steps before calling this.
    test_support::menu(s, "salir", 1);
    EXPECT_EQ(test_support::runProgram(s, e.root.root(), kCarpeta), 0);
}

std::vector<FilaDbf> leer(const Escenario& e, std::string_view tabla) {
    return leerTabla(e.data(), tabla);
}

}  // namespace escenario
