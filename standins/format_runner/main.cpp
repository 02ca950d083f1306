// Stand-in for the console format runner: it produces nothing, it records
// the argument vector it was started with, one call per line (arguments
// separated by tabs, the current folder last), in pelnaco.log beside itself.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    fs::path folder = ec ? fs::current_path(ec) : self.parent_path();
    std::string line;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (i == 0) a = fs::path(a).filename().string();
        line += a;
        line += '\t';
    }
    line += "cwd=" + fs::current_path(ec).string() + "\n";
    if (FILE* f = std::fopen((folder / "pelnaco.log").c_str(), "a")) {
        std::fputs(line.c_str(), f);
        std::fclose(f);
    }
    return 0;
}
