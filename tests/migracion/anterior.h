#pragma once
// The data folder the migration tests share: the system's tables laid out
// by their templates, a session on 15/06/2026 whose clock says the same, and
// the earlier version's tables written by python3-dbf (crear_anterior.py),
// never taken from an existing product.
#include <filesystem>
#include <string>
#include <vector>

#include "carpeta.h"
#include "core/context.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"

namespace migracion_test {

// Writes the earlier version's tables described by `tablas` (the JSON of
// crear_anterior.py) into `carpeta`.
void escribirAnterior(const std::filesystem::path& carpeta, const std::string& tablas);

class Entorno {
public:
    Entorno();

    // Every visible row of a table as "value|value|..." (texts trimmed,
    // numbers as stored, dates dd/mm/yyyy, logicals T/F).
    std::vector<std::string> filas(std::string_view tabla) const;
    // The same with only the named fields.
    std::vector<std::string> filas(std::string_view tabla,
                                   const std::vector<std::string>& campos) const;

    billing_test::Carpeta carpeta;
    core::Session session;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::Context ctx{session, dialogs, runner, workspace};
};

// The visible rows of a table read by python3-dbfread, with the named
// fields: one "value|value|..." line per row.
std::vector<std::string> leerConDbfread(const std::filesystem::path& tabla,
                                        const std::vector<std::string>& campos);

}  // namespace migracion_test
