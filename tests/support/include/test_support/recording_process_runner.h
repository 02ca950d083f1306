#pragma once
// A ProcessRunner that starts nothing: it records every call and answers
// with a scripted result (started, exit status 0 unless told otherwise).
#include <functional>
#include <vector>

#include "core/ports/process_runner.h"

namespace test_support {

class RecordingProcessRunner : public core::ProcessRunner {
public:
    struct Call {
        std::filesystem::path program;
        std::vector<std::string> args;
        std::filesystem::path workingFolder;
        bool wait = false;
    };

    core::ProcessResult run(const std::filesystem::path& program,
                            const std::vector<std::string>& args,
                            const std::filesystem::path& workingFolder, bool wait) override;

    // The result of every later call.
    void setResult(core::ProcessResult r) { m_result = std::move(r); }
    // Runs inside each call (an accounting stand-in consuming its tables, say).
    void setAction(std::function<core::ProcessResult(const Call&)> f) { m_action = std::move(f); }

    const std::vector<Call>& calls() const { return m_calls; }

private:
    std::vector<Call> m_calls;
    core::ProcessResult m_result{true, 0, {}};
    std::function<core::ProcessResult(const Call&)> m_action;
};

}  // namespace test_support
