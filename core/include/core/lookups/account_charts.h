#pragma once
// The accounting program's charts as the account lookup reads them: the
// chart of accounts QXMAE and the budget chart QXMAEPRE. Their layout is the
// accounting stand-in's; the names the lookup reads stand here only.
#include <string_view>

namespace core::lookups::charts {

inline constexpr std::string_view kQxmae = "QXMAE";
inline constexpr std::string_view kQxmaepre = "QXMAEPRE";
inline constexpr std::string_view kCodigo = "codigo";
inline constexpr std::string_view kAplica = "aplica";      // empty: postable; "B": bank account
inline constexpr std::string_view kNombre = "nombre";      // description in QXMAE
inline constexpr std::string_view kPalabras = "palabras";  // description in QXMAEPRE, bank accounts
inline constexpr std::string_view kAplicaBanco = "B";

// The accounting program's banks.
inline constexpr std::string_view kQxbanco = "QXBANCO";
inline constexpr std::string_view kBancoNombre = "nombre";
inline constexpr std::string_view kBancoNumero = "nro_banco";

}  // namespace core::lookups::charts
