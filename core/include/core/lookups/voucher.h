#pragma once
// The reversal's voucher lookup hands the chosen voucher (its kind followed
// by its number, "NCIC000001") to the reversal screen's receiver, bound under
// the F4DE selector it set; CUALCAJA says which box asked: 1 the box
// "Comprobante Desde", any other value "Comprobante Hasta".
#include <string_view>

#include "core/lookups/targets.h"
#include "core/session.h"

namespace core::lookups {

// The F4DE value a key in a voucher box sets: "REVERSOS1" while
// "Liquidación" is chosen, "REVERSOS2" while "Abono" is.
std::string_view voucherSelector(bool liquidacion);
// False when no receiver is bound under F4DE or it offers no box.
bool writeVoucher(const Session& session, Targets& targets, std::string_view voucher);

}  // namespace core::lookups
