#pragma once
// The small builders the billing tests share, over the shared temporary data
// folder (test_support/data_folder.h).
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
#include "test_support/data_folder.h"

namespace expr {
// Readable amounts in test failures.
inline void PrintTo(const Decimal& d, std::ostream* os) {
    *os << d.toString();
}
}  // namespace expr

namespace billing_test {

// A row given by field names; fields not named stay blank.
using Fila = test_support::NamedRow;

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

// The rule table "IC" + code (ICEXTEM with its por_empl field) in a folder.
void reglas(test_support::TempDataFolder& carpeta, std::string_view codigo,
            const std::vector<Regla>& filas);

// The shared temporary data folder under the names the rule-evaluation tests
// use; it adds nothing but ICEXTEM's extra field.
class Carpeta : public test_support::TempDataFolder {
public:
    const std::filesystem::path& data() const { return path(); }
    void crear(std::string_view tabla, const std::vector<Fila>& filas = {},
               std::string_view plantillaDe = {});
    void agregar(std::string_view tabla, const Fila& fila) { append(tabla, fila); }
    void reglas(std::string_view codigo, const std::vector<Regla>& filas) {
        billing_test::reglas(*this, codigo, filas);
    }
    std::vector<storage::Record> filas(std::string_view tabla) const { return rows(tabla); }
    expr::Value campo(std::string_view tabla, const storage::Record& r,
                      std::string_view nombre) const {
        return field(tabla, r, nombre);
    }
    std::unique_ptr<storage::Table> abrir(std::string_view tabla) const { return open(tabla); }
    bool existe(std::string_view tabla) const { return has(tabla); }
};

// A session on a working date with units rounding, annual liquidation and the
// system's origin mark.
void prepararSesion(core::Session& s, const expr::Date& fechaTrabajo);

}  // namespace billing_test
