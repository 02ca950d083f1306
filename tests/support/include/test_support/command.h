#pragma once
// Outside programs of the tests (the independent table and spreadsheet
// readers, pdftotext): a command line run through the shell, its output
// and exit status read whole.
#include <filesystem>
#include <string>

namespace test_support {

struct CommandOutput {
    std::string out;  // standard output and, with 2>&1 in the command, errors
    int status = -1;  // as pclose gives it; 0 when the command succeeded
};

CommandOutput runCommand(const std::string& command);

// A path in single quotes for a command line (the tests' paths hold none).
std::string shellQuoted(const std::filesystem::path& p);

// Writes `script` beside the folder `arg` and runs it with the system's
// Python (/usr/bin/python3, which has the Debian table readers) with `arg`
// as its one argument; errors are part of the output.
std::string runPythonScript(const std::string& script, const std::filesystem::path& arg);

}  // namespace test_support
