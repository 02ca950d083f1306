#include "test_support/dbf_rows.h"

#include <sstream>

#include "test_support/command.h"

namespace test_support {

DbfRows readDbfRows(const std::filesystem::path& table) {
    DbfRows r;
    const auto out = runCommand("/usr/bin/python3 " + shellQuoted(VORKA_DBF_ROWS_SCRIPT) + " " +
                                shellQuoted(table) + " 2>&1");
    if (out.status != 0) {
        r.error = out.out;
        return r;
    }
    r.ok = true;
    std::istringstream in(out.out);
    for (std::string line; std::getline(in, line);) {
        DbfRow row;
        std::istringstream fields(line);
        for (std::string pair; std::getline(fields, pair, '|');) {
            const size_t eq = pair.find('=');
            if (eq != std::string::npos) row[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
        r.rows.push_back(std::move(row));
    }
    return r;
}

}  // namespace test_support
