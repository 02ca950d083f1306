#pragma once
// Small helpers shared by the billing sources: opening a table of the data
// folder by name, reading fields by name, and reading all visible rows.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "expr/value.h"
#include "storage/status.h"
#include "storage/table.h"

namespace billing::detail {

// Opens the table `name` (without extension) of `folder`; NotFound when the
// folder has no such table. `conIndice`: its index tags are opened too, so
// that rows written through it keep them current.
storage::Result<std::unique_ptr<storage::Table>> abrirTabla(
    const std::filesystem::path& folder, std::string_view name,
    storage::OpenMode mode = storage::OpenMode::Shared, bool conIndice = false);
bool existeTabla(const std::filesystem::path& folder, std::string_view name);

// Field values by position; a missing field (-1) or a value of another type
// reads as the blank of the asked type.
std::string texto(const storage::Record& r, int i);  // trailing blanks removed
expr::Decimal numero(const storage::Record& r, int i);
expr::Date fecha(const storage::Record& r, int i);
bool logico(const storage::Record& r, int i);

// Every visible row in file order, with all fields decoded.
storage::Result<std::vector<storage::Record>> leerFilas(storage::Table& t);
// Same, with the record numbers.
struct FilaNumerada {
    uint32_t recno = 0;
    storage::Record registro;
};
storage::Result<std::vector<FilaNumerada>> leerFilasNumeradas(storage::Table& t);

// Sets a field by name when the table has it; values of the wrong kind for the
// field are left to the table layer to refuse.
void poner(storage::Record& r, const storage::Table& t, std::string_view campo, expr::Value v);

}  // namespace billing::detail
