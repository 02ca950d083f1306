#pragma once
// The register's names for the shared record bar of core/ (core/record_bar.h).
#include "core/record_bar.h"

namespace registry {

using core::BarButtons;
using core::barButtons;
using core::deleteRecord;
using core::kLockRetryMs;
using core::sameRecord;
using core::visibleNeighbour;

}  // namespace registry
