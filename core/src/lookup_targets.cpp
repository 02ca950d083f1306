/*
 * Keeps the registry through which lookups reach controls and receivers without knowing the
 * screens behind them. Slots and actions are keyed by screen and control, receivers by selector or
 * form, and each key is folded to one case on the way in. Slots and receivers are held as plain
 * pointers and never deleted here, so whoever binds one must unbind it before it goes away.
 */
#include "core/lookups/targets.h"

#include "core/lookups/text_match.h"

namespace core::lookups {

// Folds case but does not trim blanks, whereas receiver selectors have both done.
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
    // The stored keys are already folded, so the argument must be folded too or nothing would
    // match.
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

// An unbound control and one holding a value that is not text both give an empty string; isBound()
// tells them apart.
std::string Targets::readText(const SlotKey& key) const {
    auto v = read(key);
    return v && v->isText() ? v->text() : std::string();
}

bool Targets::write(const SlotKey& key, const expr::Value& v) {
    auto it = m_slots.find(fold(key));
    // The value is dropped when nothing is bound, and false is the only sign of it.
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
    // Running a copy keeps the function alive if it replaces or removes its own entry.
    auto f = it->second;  // the action may rebind
    f();
    return true;
}

namespace {

// A null receiver removes the entry, so the maps hold no null pointers and a null from findIn()
// means nothing is registered.
template <class R>
void bindIn(std::map<std::string, R*>& map, std::string_view key, R* receiver) {
    if (receiver)
        map[text::upperTrimmed(key)] = receiver;
    else
        map.erase(text::upperTrimmed(key));
}

template <class R>
R* findIn(const std::map<std::string, R*>& map, std::string_view key) {
    auto it = map.find(text::upperTrimmed(key));
    return it == map.end() ? nullptr : it->second;
}

}  // namespace

void Targets::bindReceiver(std::string_view selector, EstablishmentReceiver* receiver) {
    bindIn(m_receivers, selector, receiver);
}
EstablishmentReceiver* Targets::receiver(std::string_view selector) const {
    return findIn(m_receivers, selector);
}
void Targets::bindPickReceiver(std::string_view selector, PickReceiver* receiver) {
    bindIn(m_pickReceivers, selector, receiver);
}
PickReceiver* Targets::pickReceiver(std::string_view selector) const {
    return findIn(m_pickReceivers, selector);
}
void Targets::bindVoucherReceiver(std::string_view selector, VoucherReceiver* receiver) {
    bindIn(m_voucherReceivers, selector, receiver);
}
VoucherReceiver* Targets::voucherReceiver(std::string_view selector) const {
    return findIn(m_voucherReceivers, selector);
}
void Targets::bindConceptReceiver(std::string_view form, ConceptReceiver* receiver) {
    bindIn(m_conceptReceivers, form, receiver);
}
ConceptReceiver* Targets::conceptReceiver(std::string_view form) const {
    return findIn(m_conceptReceivers, form);
}

// Column 3 gives "Gridtabla1.column3", the control half of a key; its case does not matter, since
// fold() evens it out.
std::string gridCell(int column) {
    return "Gridtabla1.column" + std::to_string(column);
}

}  // namespace core::lookups
