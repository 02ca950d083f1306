#include "test_support/command.h"

#include <array>
#include <cstdio>
#include <fstream>

namespace test_support {

CommandOutput runCommand(const std::string& command) {
    CommandOutput r;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    r.status = ::pclose(p);
    return r;
}

std::string shellQuoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

std::string runPythonScript(const std::string& script, const std::filesystem::path& arg) {
    const auto py = arg.parent_path() / "check.py";
    std::ofstream(py) << script;
    return runCommand("/usr/bin/python3 " + shellQuoted(py) + " " + shellQuoted(arg) + " 2>&1").out;
}

}  // namespace test_support
