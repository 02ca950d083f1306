#pragma once
// Our reader of the bank collection file (format "asobancaria_predial"):
// fixed-width records of 162 characters, laid out as asobancaria_predial.md
// beside this library describes. The whole file is checked before any row is
// handed on: a record that does not fit the layout, out of order, or controls
// whose count and total disagree with the detail rows refuse the file with a
// message naming the line.
#include <filesystem>
#include <string>
#include <vector>

#include "expr/decimal.h"
#include "expr/value.h"
#include "storage/status.h"

namespace processes {

inline constexpr size_t kLargoRegistro = 162;

// One paid row (a detail record, type 06).
struct FilaBanco {
    std::string clave;    // the payer's key, without surrounding blanks (may be empty)
    expr::Decimal valor;  // value paid
    std::string fecha;    // the collection date as written, yyyymmdd
    expr::Date dia;       // the same as a date
    int linea = 0;        // line of the file, from 1
};

// The detail rows in file order; empty when the file holds none (an empty
// file included). A file that cannot be read is IoError or NotFound, a
// record that does not fit is Invalid; the message is Spanish and names the
// line.
storage::Result<std::vector<FilaBanco>> leerRecaudo(const std::filesystem::path& archivo);

}  // namespace processes
