#pragma once
// A data folder holding the tables of the concepts, the parameter tables and
// the sheet laid out as their templates lay them out (ICTABLAS with its
// template rows), the accounting program's two charts, and a Session and
// FakeDialogs to drive the screens' logic.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/session.h"
#include "expr/value.h"
#include "storage/table.h"
#include "test_support/fake_dialogs.h"
#include "test_support/temp_dir.h"

namespace concepts_test {

using Row = std::map<std::string, expr::Value>;

class Folder {
public:
    // Every table the screens open, empty but ICTABLAS; QXMAE holds the
    // accounts 1105. (summary), 110505, 410505 and QXMAEPRE the budget codes
    // 1. (summary), 1101, 1102, 1103.
    Folder();
    const std::filesystem::path& path() const { return m_dir.path(); }
    // Appends rows to a table of the folder.
    void add(const std::string& table, const std::vector<Row>& rows);
    // The visible rows, each as field name (lower case) to value; texts
    // trimmed on the right.
    std::vector<Row> rows(const std::string& table) const;
    // One field of every visible row, as text (numbers without trailing zeros).
    std::vector<std::string> column(const std::string& table, const std::string& field) const;
    bool exists(const std::string& table) const;
    storage::Layout layout(const std::string& table) const;

private:
    void build();
    test_support::TempDir m_dir;
};

// A concept row of ICCONCEP.
Row concepto(std::string codcon, std::string descripcio, int orden, bool eliminar = true,
             std::string cntblzar = "F", std::string generar = "F");

// Text of a value as the checks compare it.
std::string str(const expr::Value& v);
// The texts of the messages shown.
std::vector<std::string> texts(const test_support::FakeDialogs& d);

}  // namespace concepts_test
