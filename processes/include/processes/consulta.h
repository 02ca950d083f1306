#pragma once
// The table query of "Consulta" (frmconsulta, KEL54): the rows of one table
// of the data folder that pass a condition, narrowed to a list of fields or
// expressions. It changes nothing: the table is opened read-only, and the
// condition and the fields are read by the stored-expression language over
// that table's fields alone (no settings, no other table, no file).
//
// The name is a bare table name of the data folder: letters, digits, blank,
// "_" and "-" only, so no separator, no ".." and no extension. The users'
// table ICPASSWO is treated as absent, so no password hash is ever shown.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "storage/query.h"

namespace processes {

// The field list split at its top-level commas (commas inside parentheses or
// quotes belong to an expression), each item trimmed; empty items dropped.
std::vector<std::string> camposDeConsulta(std::string_view campos);

// A value as the browse window shows it: texts without trailing blanks,
// numbers with their decimals, dates day/month/year, logicals .T. and .F.
std::string textoDeValor(const expr::Value& v);

class ConsultaTablas {
public:
    explicit ConsultaTablas(core::Context& ctx);

    // Leaving the table box: an empty name gets its information box.
    void salirDeTabla(std::string_view nombre);

    // "Aceptar": the selected rows, one column per field or expression, or
    // nullopt when the query was refused or failed (told in a stop box).
    std::optional<storage::query::RowSet> aceptar(std::string_view tabla,
                                                  std::string_view condicion,
                                                  std::string_view campos);

    // The box whose text the last refused query was refused for, so the
    // screen gives it the focus back.
    enum class Caja { Tabla, Condicion, Campos };
    Caja cajaConError() const { return m_cajaConError; }

private:
    core::Context& m_ctx;
    Caja m_cajaConError = Caja::Tabla;
};

}  // namespace processes
