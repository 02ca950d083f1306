#pragma once
// A data folder with the users tables built from the template layouts, a
// Context over fakes with the installation's pad and key, and helpers that
// store and read users.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalog/users.h"
#include "core/context.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"
#include "test_support/temp_dir.h"

namespace users_test {

inline constexpr const char* kPad = "MZQWTRPLKXVNBHGDSJAC";
inline constexpr const char* kKey = "7QX4M2K9TR8W3ZP5L1NVB";

using Fila = std::vector<std::pair<std::string, expr::Value>>;

// Creates `table` in `folder` from its template layout, with its tags.
void crearTabla(const std::filesystem::path& folder, std::string_view table);
// Appends a row given by field names (other fields blank); its recno.
uint32_t agregar(const std::filesystem::path& folder, std::string_view table, const Fila& fila);
// Visible rows of a table, each as field name (lower case) -> trimmed text
// ("T"/"F" for logicals, YYYYMMDD for dates).
std::vector<std::map<std::string, std::string>> filas(const std::filesystem::path& folder,
                                                      std::string_view table);

struct Env {
    Env();
    std::filesystem::path data() const { return tmp.path(); }
    // A user with a hashed password and the given flags true.
    void usuario(const std::string& nombre, const std::string& pass,
                 const std::vector<std::string>& flags = {}, bool bloqueado = false);
    // The stored row of a user (empty map when none).
    std::map<std::string, std::string> fila(const std::string& nombre) const;
    std::vector<std::string> mensajes() const { return dialogs.messageTexts(); }

    test_support::TempDir tmp;
    core::Session session;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::InstallSettings install;
    core::Context ctx{session, dialogs, runner, workspace, &install};
};

}  // namespace users_test
