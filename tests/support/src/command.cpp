/*
 * Runs shell commands and short Python scripts for tests and returns what they print.
 */
#include "test_support/command.h"

#include <stdlib.h>
#include <unistd.h>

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
    // This is the raw wait status: 0 means a clean exit, while an exit code of 1 reads as 256.
    r.status = ::pclose(p);
    return r;
}

std::string shellQuoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

std::string runPythonScript(const std::string& script, const std::filesystem::path& arg) {
    // A name of its own: folders of tests run at the same time share a parent.
    std::string name = (arg.parent_path() / "check-XXXXXX.py").string();
    // The 3 is the length of ".py", the ending kept while the X's are replaced in place, so name
    // then holds the real path.
    const int fd = ::mkstemps(name.data(), 3);
    if (fd < 0) return "cannot write the script beside " + arg.string();
    ::close(fd);
    std::ofstream(name) << script;
    std::string out =
        runCommand("/usr/bin/python3 " + shellQuoted(name) + " " + shellQuoted(arg) + " 2>&1").out;
    std::filesystem::remove(name);
    return out;
}

}  // namespace test_support
