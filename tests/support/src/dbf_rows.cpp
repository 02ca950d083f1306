/*
 * Reads a table through an external Python script, independently of the storage code, and turns
 * each printed line of NAME=value pieces split by '|' into one row.
 */
#include "test_support/dbf_rows.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_support/command.h"

namespace test_support {

std::vector<DbfRow> readDbfRows(const std::filesystem::path& table) {
    const auto out = runCommand("/usr/bin/python3 " + shellQuoted(VORKA_LEER_DBF_SCRIPT) + " " +
                                shellQuoted(table) + " 2>&1");
    EXPECT_EQ(out.status, 0) << out.out;
    std::vector<DbfRow> rows;
    if (out.status != 0) return rows;
    std::istringstream in(out.out);
    for (std::string line; std::getline(in, line);) {
        DbfRow r;
        std::istringstream fields(line);
        for (std::string pair; std::getline(fields, pair, '|');) {
            // Split at the first '=', so "A=B=C" gives field A the value "B=C"; a piece without
            // one is skipped.
            const size_t eq = pair.find('=');
            if (eq != std::string::npos) r[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace test_support
