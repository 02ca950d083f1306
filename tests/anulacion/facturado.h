#pragma once
// A liquidation as billing stores it, written with the billing engine's
// movement builders (kept in a file of its own: the movement row and the
// hand-over line are two types that one source file cannot both see).
#include <filesystem>
#include <string>

#include "expr/value.h"

namespace anulacion_test {

// Stores the charges of one liquidation of `matricula` in ICTRAKEL: one
// "FC" row per amount, under invoice `numero` and note `comproba`, issued
// on `emision` for tax year `anio`.
void guardarLiquidacion(const std::filesystem::path& dataFolder, const std::string& matricula,
                        const std::string& numero, const std::string& comproba,
                        const expr::Date& emision, int anio);

}  // namespace anulacion_test
