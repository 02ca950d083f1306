#pragma once
// Starting outside programs: always an argument vector, never a shell, from a
// given working folder; waiting or not as the caller requires.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace core {

struct ProcessResult {
    bool started = false;  // false: the program could not be started
    int exitCode = -1;     // valid when started and waited for; -1 when killed by a signal
    std::string error;     // why it could not be started, or what it wrote on stderr
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // program: full path of the executable; args: argv[1..].
    virtual ProcessResult run(const std::filesystem::path& program,
                              const std::vector<std::string>& args,
                              const std::filesystem::path& workingFolder, bool wait) = 0;
};

}  // namespace core
