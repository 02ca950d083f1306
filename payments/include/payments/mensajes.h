#pragma once
// The texts the debt valuation shows, exactly as the clerk reads them.
#include <string_view>

namespace payments {

inline constexpr std::string_view kSinDeuda = "MATRICULA SIN DEUDA";
// Followed by the month number.
inline constexpr std::string_view kFaltanInteresesDelMes =
    "No ha definido los intereses para el mes ";
// The placeholder row of an establishment without movements.
inline constexpr std::string_view kCuentaMarcador = "1.3.05.05";
inline constexpr std::string_view kFacturaMarcador = "IC000001";

}  // namespace payments
