#pragma once
// Reading the input tables of the reports: a table of the data folder opened
// shared for reading, its fields found by name, its visible rows walked.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "expr/value.h"
#include "storage/status.h"
#include "storage/table.h"

namespace reports::detail {

// Calls `fila` for every visible row of table `nombre`; the cursor is handed
// over so that only the fields needed are decoded. NotFound when the folder
// has no such table, Invalid when a field of `campos` is missing (their
// indexes are filled in, by name, in the same order).
storage::Status recorrer(const std::filesystem::path& folder, std::string_view nombre,
                         std::initializer_list<std::pair<std::string_view, int*>> campos,
                         const std::function<void(const storage::Cursor&)>& fila);

// The concept codes of ICCONCEP in table order, upper case, each once;
// without those charged at payment (`cntblzar` "P") when told so.
storage::Status codigosConcepto(const std::filesystem::path& folder,
                                std::vector<std::string>& codigos, bool sinCobradosAlPago = false);

// A field of the cursor as a trimmed text, a number (0 when not a number),
// an integer, a date.
std::string texto(const storage::Cursor& c, int i);
expr::Decimal numero(const storage::Cursor& c, int i);
int entero(const storage::Cursor& c, int i);
expr::Date fecha(const storage::Cursor& c, int i);

}  // namespace reports::detail
