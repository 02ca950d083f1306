#pragma once
// The shared temporary data folder DATOS in a program root with the built
// templates, and a Context over fakes: what every folder test of the core
// starts from.
#include <gtest/gtest.h>

#include "core/context.h"
#include "core/files.h"
#include "core/settings.h"
#include "core/startup.h"
#include "test_support/data_folder.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"

namespace core_test {

struct CoreEnv {
    explicit CoreEnv(bool createDataFolder = true)
        : root(test_support::TempDataFolder::InProgramRoot{true, "DATOS", createDataFolder}) {
        session.setClock([] { return *expr::Date::fromYmd(2026, 12, 31); });
        session.set(core::settings::kDorumcamino, root.root().string() + "/");
        session.set(core::settings::kCamino, root.path().string());
        session.set(core::settings::kCaminoNombre, root.dataName());
    }
    std::filesystem::path data() const { return root.path(); }
    std::filesystem::path table(std::string_view name) const {
        return core::tablePath(root.path(), name);
    }

    test_support::TempDataFolder root;
    core::Session session;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::InstallSettings install;
    core::Context ctx{session, dialogs, runner, workspace, &install};
};

// A provisioned data folder, with the messages of provisioning cleared.
struct Provisioned : CoreEnv {
    Provisioned() {
        if (!root.hasTemplates()) {
            ADD_FAILURE() << "no templates in the built program root";
            return;
        }
        core::Startup s(ctx);
        EXPECT_TRUE(s.run({"DATOS"}, root.root(), false));
        dialogs.clear();
    }
    // A table template of the program root.
    std::filesystem::path tmpl(std::string_view name) const {
        return *core::findInFolder(root.root(), std::string(name) + ".ORG");
    }
};

// Field names of a table, in order, upper case.
inline std::vector<std::string> fieldNames(const std::filesystem::path& table) {
    std::vector<std::string> out;
    auto l = storage::readLayout(table);
    if (!l) {
        ADD_FAILURE() << table << ": " << l.status().message();
        return out;
    }
    for (const auto& f : *l) out.push_back(f.name);
    return out;
}

}  // namespace core_test
