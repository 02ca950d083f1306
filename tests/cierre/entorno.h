#pragma once
// The small data folder the closing and query tests share: a session on it,
// scripted dialogs and a recording runner, and builders of movement rows.
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "test_support/data_folder.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"

namespace cierre_test {

expr::Date dia(int d, int m, int y);

// A movement: account code, establishment, invoice, tax year, issue date
// (empty for none) and amount.
test_support::NamedRow mov(std::string codigo, std::string apu, std::string numero, int anio,
                           expr::Date emision, std::string monto);

class Entorno {
public:
    Entorno();
    test_support::TempDataFolder carpeta;
    core::Session session;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::Context ctx{session, dialogs, runner, workspace};

    // The visible movements as "apu_dir numero monto codigo" lines, in file order.
    std::vector<std::string> movimientos() const;
};

// The bytes of every file of a folder, by name.
std::vector<std::pair<std::string, std::string>> contenido(const std::filesystem::path& folder);

}  // namespace cierre_test
