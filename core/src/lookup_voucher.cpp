#include "core/lookups/voucher.h"

namespace core::lookups {

std::string_view voucherSelector(bool liquidacion) {
    return liquidacion ? f4de::kReversos1 : f4de::kReversos2;
}

bool writeVoucher(const Session& session, Targets& targets, std::string_view voucher) {
    std::string_view box = session.integer(var::kCualcaja) == 1 ? ctl::kComproba1 : ctl::kComproba2;
    return targets.write({std::string(screen::kFrmreversar), std::string(box)},
                         std::string(voucher));
}

}  // namespace core::lookups
