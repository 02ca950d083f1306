#pragma once
// The reversal's voucher lookup writes the chosen voucher (its kind followed
// by its number, "NCIC000001") into the voucher box that CUALCAJA names:
// 1 the box "Comprobante Desde" (comproba1), any other value comproba2.
#include <string_view>

#include "core/lookups/targets.h"
#include "core/session.h"

namespace core::lookups {

// The F4DE value a key in a voucher box sets: "REVERSOS1" while
// "Liquidación" is chosen, "REVERSOS2" while "Abono" is.
std::string_view voucherSelector(bool liquidacion);
bool writeVoucher(const Session& session, Targets& targets, std::string_view voucher);

}  // namespace core::lookups
