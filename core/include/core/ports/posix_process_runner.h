#pragma once
// The real ProcessRunner: posix_spawn with an argument vector (never a shell),
// the working folder set in the child only, so the program's own current
// folder is never changed. Children started without waiting are reaped on
// later calls and by the destructor when they have ended.
#include <sys/types.h>

#include <vector>

#include "core/ports/process_runner.h"

namespace core {

class PosixProcessRunner : public ProcessRunner {
public:
    PosixProcessRunner() = default;
    ~PosixProcessRunner() override;
    PosixProcessRunner(const PosixProcessRunner&) = delete;
    PosixProcessRunner& operator=(const PosixProcessRunner&) = delete;

    ProcessResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& workingFolder, bool wait) override;

private:
    void reap();
    std::vector<pid_t> m_detached;
};

}  // namespace core
