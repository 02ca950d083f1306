#pragma once
// Small readers the billing screens share: a field's trimmed text, a whole
// (small) table read into memory, and the time of day a posting stamps.
#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "billing/movements.h"
#include "core/text.h"
#include "storage/table.h"

namespace billing::filas {

inline std::string texto(const storage::Table& t, const storage::Record& r,
                         std::string_view campo) {
    int i = t.fieldIndex(campo);
    if (i < 0 || !r[static_cast<size_t>(i)].isText()) return {};
    return core::text::trimmed(r[static_cast<size_t>(i)].text());
}

inline storage::Result<std::vector<storage::Record>> leer(storage::Table& t) {
    std::vector<storage::Record> out;
    auto c = t.scan();
    for (; c.valid(); (void)c.next()) {
        auto r = t.read(c.recno());
        if (!r) return r.status();
        out.push_back(std::move(r).value());
    }
    STORAGE_TRY(c.status());
    return out;
}

inline std::string horaActual() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&t, &tm);
    return horaTexto(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace billing::filas
