#pragma once
// Reading the data folder's tables for the debt valuation: a table opened by
// name with its field positions, values read by field name, comma lists.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "expr/decimal.h"
#include "expr/value.h"
#include "storage/status.h"
#include "storage/table.h"

namespace payments::detail {

// The codes of a comma list, trimmed, in upper case, blanks left out.
std::vector<std::string> lista(std::string_view texto);
bool enLista(const std::vector<std::string>& l, std::string_view codigo);

// A table and the positions of its fields by name.
class Tabla {
public:
    // NotFound when the folder has no table of that name. `conIndice` opens
    // its tags too (for seeks).
    static storage::Result<Tabla> abrir(const std::filesystem::path& carpeta,
                                        std::string_view nombre, bool conIndice = false);
    storage::Table& tabla() { return *m_t; }
    int campo(std::string_view nombre) const { return m_t->fieldIndex(nombre); }
    std::string texto(const storage::Record& r, std::string_view campo) const;  // trimmed
    expr::Decimal numero(const storage::Record& r, std::string_view campo) const;
    expr::Date fecha(const storage::Record& r, std::string_view campo) const;
    // Every visible row in file order.
    storage::Result<std::vector<storage::Record>> filas();
    // The visible rows whose text field `campo` equals `clave` (trimmed): by
    // the tag `tag` when the table has it, else by a scan.
    storage::Result<std::vector<storage::Record>> filasDe(std::string_view campo,
                                                          std::string_view tag,
                                                          std::string_view clave);

private:
    std::unique_ptr<storage::Table> m_t;
};

}  // namespace payments::detail
