#pragma once
// Receiving controls bound as a caller binds its widgets.
#include <list>
#include <string_view>
#include <utility>

#include "core/lookups/targets.h"

namespace lookups_test {

class Receivers {
public:
    explicit Receivers(core::lookups::Targets& t) : m_targets(t) {}
    ~Receivers() {
        for (auto& [k, s] : m_slots) m_targets.unbind(k);
    }
    Receivers(const Receivers&) = delete;
    Receivers& operator=(const Receivers&) = delete;
    core::lookups::ValueSlot& bind(std::string_view screen, std::string_view control,
                                   expr::Value initial = std::string()) {
        m_slots.emplace_back(core::lookups::SlotKey{std::string(screen), std::string(control)},
                             core::lookups::ValueSlot(initial));
        m_targets.bind(m_slots.back().first, &m_slots.back().second);
        return m_slots.back().second;
    }

private:
    core::lookups::Targets& m_targets;
    std::list<std::pair<core::lookups::SlotKey, core::lookups::ValueSlot>> m_slots;
};

}  // namespace lookups_test
