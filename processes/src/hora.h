#pragma once
// The time of day the rows written by the processes carry ("hh:mm:ss").
#include <chrono>
#include <ctime>
#include <string>

#include "billing/movements.h"

namespace processes::detail {

inline std::string horaActual() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&t, &tm);
    return billing::horaTexto(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace processes::detail
