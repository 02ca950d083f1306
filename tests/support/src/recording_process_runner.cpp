/*
 * Stores each launch request in order, then answers with the result of the configured action, or
 * with the fixed result when none is set; run itself starts no process.
 */
#include "test_support/recording_process_runner.h"

namespace test_support {

core::ProcessResult RecordingProcessRunner::run(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                const std::filesystem::path& workingFolder,
                                                bool wait) {
    m_calls.push_back({program, args, workingFolder, wait});
    if (m_action) return m_action(m_calls.back());
    return m_result;
}

}  // namespace test_support
