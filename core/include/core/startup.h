#pragma once
// The start-up of the program up to the creation of the main window: the
// command line, the folders, the accounting build, provisioning, the settings
// row, the structure upgrade. The shell (app/) runs it and then shows the
// main window; tests run it on temporary program roots.
//
// Command line: up to two words. The first names the data folder, a
// subfolder of the current folder (the program root); without it the
// installation settings give the root and the folder. Any second word forces
// provisioning.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"

namespace core {

class Startup {
public:
    explicit Startup(Context& ctx) : m_ctx(ctx) {}

    // Steps up to the structure upgrade and the debug hook. currentFolder is
    // the current folder at start; the installation settings come from
    // ctx.install (defaults when null). Returns false when the program cannot
    // go on (a message has been shown): an invalid folder name, a data
    // folder that does not exist, or one whose transactions left by a dead
    // process cannot be rolled back. With changeFolder the process's current
    // folder becomes the data folder.
    bool run(const std::vector<std::string>& words, const std::filesystem::path& currentFolder,
             bool changeFolder = true);

    bool provisioned() const { return m_provisioned; }

    // The login screen, run after the structure upgrade when ICPASSWO holds
    // at least one user; false (no successful login) ends the program.
    // Without a login set, start-up asks for no user.
    using Login = std::function<bool(Context&)>;
    void setLogin(Login login) { m_login = std::move(login); }

    // The individual steps, public for the shell and the tests.
    void declareSettings();  // steps 2, 7 and 9
    bool chooseFolders(const std::vector<std::string>& words,
                       const std::filesystem::path& currentFolder);
    void detectAccountingBuild();
    void loadSettingsRow();  // step 8

private:
    Context& m_ctx;
    bool m_provisioned = false;
    Login m_login;
};

// "WIN" when FALMIR.EXE or YQ.EXE stands in the folder (any case), else "DOS".
std::string accountingBuild(const std::filesystem::path& root);

// True when the users table of the data folder holds a row not deleted.
bool hasUsers(const std::filesystem::path& dataFolder);

// A data-folder name as it may be used: letters (in the Unicode sense),
// digits, blank, '_' and '-' only, not empty (so no separator and no "..").
bool isValidFolderName(std::string_view name);

}  // namespace core
