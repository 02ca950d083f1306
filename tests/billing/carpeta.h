#pragma once
// A temporary data folder with tables built from the template layouts, and
// the small builders the billing tests share.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/session.h"
#include "expr/decimal.h"
#include "expr/value.h"
#include "storage/table.h"
#include "test_support/temp_dir.h"

namespace expr {
// Readable amounts in test failures.
inline void PrintTo(const Decimal& d, std::ostream* os) {
    *os << d.toString();
}
}  // namespace expr

namespace billing_test {

// A row given by field names; fields not named stay blank.
using Fila = std::vector<std::pair<std::string, expr::Value>>;

expr::Decimal D(std::string_view text);
expr::Date fechaDe(int y, int m, int d);

// The fields of a template layout file ("ICTRAKEL", "RULE" ...).
storage::Layout plantilla(std::string_view tabla);

// A rule row of a concept's rule table.
struct Regla {
    std::string desde = "2000";
    std::string hasta = "2099";
    std::string porcentaje = "0";
    std::string valor = "0";
    std::string condicion{};
    std::string base{};
    std::string descripcio{};
    std::string porEmpl = "0";  // ICEXTEM only
};

class Carpeta {
public:
    Carpeta();
    const std::filesystem::path& data() const { return m_tmp.path(); }

    // Creates (or replaces) a table with the layout of `plantillaDe` (the
    // table's own name by default) and the given rows.
    void crear(std::string_view tabla, const std::vector<Fila>& filas = {},
               std::string_view plantillaDe = {});
    void agregar(std::string_view tabla, const Fila& fila);
    // The rule table "IC" + code (ICEXTEM with its por_empl field).
    void reglas(std::string_view codigo, const std::vector<Regla>& filas);
    std::vector<storage::Record> filas(std::string_view tabla) const;
    storage::Layout layout(std::string_view tabla) const;
    expr::Value campo(std::string_view tabla, const storage::Record& r,
                      std::string_view nombre) const;
    std::unique_ptr<storage::Table> abrir(std::string_view tabla) const;
    bool existe(std::string_view tabla) const;

private:
    test_support::TempDir m_tmp;
};

// A session on a working date with units rounding, annual liquidation and the
// system's origin mark.
void prepararSesion(core::Session& s, const expr::Date& fechaTrabajo);

}  // namespace billing_test
