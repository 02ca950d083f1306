/*
 * Delivers a voucher number to the box of the receiver registered under the session selector; a
 * box number of 1 means Desde, any other Hasta, and false means nothing was written.
 */
#include "core/lookups/voucher.h"

namespace core::lookups {

std::string_view voucherSelector(bool liquidacion) {
    return liquidacion ? f4de::kReversos1 : f4de::kReversos2;
}

bool writeVoucher(const Session& session, Targets& targets, std::string_view voucher) {
    VoucherReceiver* receiver = targets.voucherReceiver(session.text(var::kF4de));
    if (!receiver) return false;
    Slot* box = receiver->voucherBox(session.integer(var::kCualcaja) == 1 ? VoucherBox::Desde
                                                                          : VoucherBox::Hasta);
    if (!box) return false;
    box->setValue(std::string(voucher));
    return true;
}

}  // namespace core::lookups
