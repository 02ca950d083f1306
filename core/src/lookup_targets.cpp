#include "core/lookups/targets.h"

#include "core/lookups/text_match.h"

namespace core::lookups {

Targets::Key Targets::fold(const SlotKey& k) {
    return {text::upper(k.screen), text::upper(k.control)};
}

void Targets::bind(const SlotKey& key, Slot* slot) {
    if (slot)
        m_slots[fold(key)] = slot;
    else
        unbind(key);
}

void Targets::unbind(const SlotKey& key) {
    m_slots.erase(fold(key));
    m_actions.erase(fold(key));
}

void Targets::unbindScreen(std::string_view screen) {
    std::string s = text::upper(screen);
    std::erase_if(m_slots, [&](const auto& kv) { return kv.first.first == s; });
    std::erase_if(m_actions, [&](const auto& kv) { return kv.first.first == s; });
}

bool Targets::isBound(const SlotKey& key) const {
    return m_slots.count(fold(key)) > 0;
}

std::optional<expr::Value> Targets::read(const SlotKey& key) const {
    auto it = m_slots.find(fold(key));
    if (it == m_slots.end()) return std::nullopt;
    return it->second->value();
}

std::string Targets::readText(const SlotKey& key) const {
    auto v = read(key);
    return v && v->isText() ? v->text() : std::string();
}

bool Targets::write(const SlotKey& key, const expr::Value& v) {
    auto it = m_slots.find(fold(key));
    if (it == m_slots.end()) return false;
    it->second->setValue(v);
    return true;
}

void Targets::bindAction(const SlotKey& key, std::function<void()> action) {
    m_actions[fold(key)] = std::move(action);
}

bool Targets::run(const SlotKey& key) {
    auto it = m_actions.find(fold(key));
    if (it == m_actions.end() || !it->second) return false;
    auto f = it->second;  // the action may rebind
    f();
    return true;
}

void Targets::bindReceiver(std::string_view selector, EstablishmentReceiver* receiver) {
    if (receiver)
        m_receivers[text::upperTrimmed(selector)] = receiver;
    else
        m_receivers.erase(text::upperTrimmed(selector));
}

EstablishmentReceiver* Targets::receiver(std::string_view selector) const {
    auto it = m_receivers.find(text::upperTrimmed(selector));
    return it == m_receivers.end() ? nullptr : it->second;
}

std::string gridCell(int column) {
    return "Gridtabla1.column" + std::to_string(column);
}

std::string captusaldoCell(int column) {
    return "Grid1.column" + std::to_string(column);
}

std::optional<std::string> reciboBox(int laposicion) {
    static constexpr int kBox[10] = {2, 4, 6, 8, 10, 3, 5, 7, 9, 11};
    if (laposicion < 1 || laposicion > 10) return std::nullopt;
    return "TEXT" + std::to_string(kBox[laposicion - 1]);
}

}  // namespace core::lookups
