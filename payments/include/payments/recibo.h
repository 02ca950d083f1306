#pragma once
// The receipt summaries of the payment lines (`crearicrecibo`): `relacion`,
// one line per detail text, account and concept, which the posting dialog
// shows; and ICRECIBO, one row per run of consecutive lines of a tax year
// with the amounts of the main concepts (each the sum of that year's lines
// of the concept), the interest, the discount and the net.
#include <string>
#include <vector>

#include "expr/decimal.h"
#include "payments/aplicacion.h"
#include "storage/status.h"
#include "storage/table.h"

namespace payments {

struct FilaRelacion {
    std::string detalle;
    expr::Decimal monto, intereses, descuentos, neto;
    std::string codigo, codcon;
    friend bool operator==(const FilaRelacion&, const FilaRelacion&) = default;
};

// In ascending order of detalle; monto is the absolute value of the sum,
// rounded to units.
std::vector<FilaRelacion> relacion(const std::vector<LineaPago>& lineas);

struct FilaRecibo {
    int anio = 0;
    // RORAZ, AVYTA, PATNO, SUELO, JUEGO, RECOF, INSCR
    expr::Decimal conceptos[7];
    expr::Decimal interes, descuento, neto;
};
inline constexpr const char* kConceptosRecibo[7] = {"RORAZ", "AVYTA", "PATNO", "SUELO",
                                                    "JUEGO", "RECOF", "INSCR"};

// Without lines a single row of zeros (year 0).
std::vector<FilaRecibo> filasRecibo(const std::vector<LineaPago>& lineas);

// Rewrites ICRECIBO (the table the payments screen holds; nothing is done
// when it is null), its eleven columns by position.
storage::Status crearIcRecibo(const std::vector<LineaPago>& lineas, storage::Table* icrecibo);

}  // namespace payments
