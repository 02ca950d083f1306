#pragma once
// The shared test data folder with the register's tables laid out as their
// templates (ICMAE and ICMATDES with their tags), a Context over fakes, and a
// complete establishment's row. Each Env is one workstation: its tables are its
// own open files, so two Envs on one folder see each other's locks.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/lookups/targets.h"
#include "registry/fichas.h"
#include "test_support/data_folder.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"

namespace registry_test {

using Fila = test_support::NamedRow;

// A complete establishment: every required field filled.
Fila establecimiento(std::string matricula, std::string nombre);
// A stored value as the tests compare it: text right-trimmed, numbers as
// text, logicals as ".T."/".F.", dates as YYYYMMDD.
std::string texto(const expr::Value& v);
// The bytes of a file ("" when missing).
std::string bytes(const std::filesystem::path& file);

// The last message shown ("" / an empty entry when none, so that a missing
// message fails the comparison instead of the test).
std::string ultimoMensaje(const test_support::FakeDialogs& d);
test_support::FakeDialogs::Entry ultimaEntrada(const test_support::FakeDialogs& d);

// One workstation over a data folder.
struct Puesto {
    explicit Puesto(const std::filesystem::path& data);
    core::Session session;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::Context ctx{session, dialogs, runner, workspace, nullptr};
    core::lookups::Targets targets;
    std::unique_ptr<registry::Fichas> fichas;
};

// A view that records what the register asked of it.
struct VistaGrabada : registry::FichasView {
    std::vector<std::string> focos;
    std::vector<std::filesystem::path> previews;
    int refreshes = 0;
    int firstPage = 0;
    void refresh() override { ++refreshes; }
    void focusField(std::string_view f) override { focos.emplace_back(f); }
    void showFirstPage() override { ++firstPage; }
    void previewReport(const std::filesystem::path& p) override { previews.push_back(p); }
};

class RegisterTest : public ::testing::Test {
protected:
    void SetUp() override;
    std::filesystem::path data() const { return m_folder.path(); }
    // Opens a workstation on the folder (the register's first record shown).
    std::unique_ptr<Puesto> puesto(registry::FichasView* view = nullptr);
    std::vector<std::string> codigos() const;  // matricula of every visible ICMAE row
    // A field of a stored row of `table`, as texto() gives it.
    std::string campo(std::string_view table, const storage::Record& r,
                      std::string_view field) const {
        return texto(m_folder.field(table, r, field));
    }

    test_support::TempDataFolder m_folder;
};

}  // namespace registry_test
