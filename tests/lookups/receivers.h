/*
 * Puts test controls into a lookup Targets registry and takes them out on destruction, so a test
 * can see what a lookup writes. Receivers owns plain value slots bound by screen and control.
 * Offered registers itself as a typed receiver under a selector and hands each request for a box
 * to a callback; its subclasses supply the bind method and the virtual a lookup calls. The
 * registry must outlive both, since their destructors use it.
 */
#pragma once
// Receiving controls bound as a caller binds its widgets.
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <utility>

#include "core/lookups/targets.h"

namespace lookups_test {

// Owns the slots it binds and unbinds each key when it goes.
class Receivers {
public:
    explicit Receivers(core::lookups::Targets& t) : m_targets(t) {}
    ~Receivers() {
        for (auto& [k, s] : m_slots) m_targets.unbind(k);
    }
    // A copy would unbind, on its own destruction, keys the original still serves.
    Receivers(const Receivers&) = delete;
    Receivers& operator=(const Receivers&) = delete;
    core::lookups::ValueSlot& bind(std::string_view screen, std::string_view control,
                                   expr::Value initial = std::string()) {
        m_slots.emplace_back(core::lookups::SlotKey{std::string(screen), std::string(control)},
                             core::lookups::ValueSlot(initial));
        // The registry gets a pointer to the stored slot and the caller a reference to it. A
        // std::list never moves its elements, so both stay valid as more are bound.
        m_targets.bind(m_slots.back().first, &m_slots.back().second);
        return m_slots.back().second;
    }

private:
    core::lookups::Targets& m_targets;
    std::list<std::pair<core::lookups::SlotKey, core::lookups::ValueSlot>> m_slots;
};

// A screen's typed receiver, bound under its selector while it lives; `box`
// answers the box that takes the choice (null for none).
template <class Receiver, class Key>
class Offered : public Receiver {
public:
    using BindFn = void (core::lookups::Targets::*)(std::string_view, Receiver*);
    Offered(core::lookups::Targets& t, BindFn bind, std::string_view key,
            std::function<core::lookups::Slot*(Key)> box)
        : m_targets(t), m_bind(bind), m_key(key), m_box(std::move(box)) {
        (m_targets.*m_bind)(m_key, this);
    }
    // Null under the same key replaces the pointer to this object.
    ~Offered() override { (m_targets.*m_bind)(m_key, nullptr); }
    Offered(const Offered&) = delete;
    Offered& operator=(const Offered&) = delete;

protected:
    core::lookups::Slot* boxFor(Key k) { return m_box(k); }

private:
    core::lookups::Targets& m_targets;
    BindFn m_bind;
    // An owned copy, because the destructor needs the key after the caller's view may have
    // expired.
    std::string m_key;
    std::function<core::lookups::Slot*(Key)> m_box;
};

class PickBoxes : public Offered<core::lookups::PickReceiver, std::string_view> {
public:
    PickBoxes(core::lookups::Targets& t, std::string_view selector,
              std::function<core::lookups::Slot*(std::string_view campo)> box)
        : Offered(t, &core::lookups::Targets::bindPickReceiver, selector, std::move(box)) {}
    core::lookups::Slot* pickBox(std::string_view campo) override { return boxFor(campo); }
};

class VoucherBoxes : public Offered<core::lookups::VoucherReceiver, core::lookups::VoucherBox> {
public:
    VoucherBoxes(core::lookups::Targets& t, std::string_view selector,
                 std::function<core::lookups::Slot*(core::lookups::VoucherBox)> box)
        : Offered(t, &core::lookups::Targets::bindVoucherReceiver, selector, std::move(box)) {}
    core::lookups::Slot* voucherBox(core::lookups::VoucherBox b) override { return boxFor(b); }
};

class ConceptBoxes : public Offered<core::lookups::ConceptReceiver, int> {
public:
    ConceptBoxes(core::lookups::Targets& t, std::string_view form,
                 std::function<core::lookups::Slot*(int laposicion)> box)
        : Offered(t, &core::lookups::Targets::bindConceptReceiver, form, std::move(box)) {}
    core::lookups::Slot* conceptBox(int laposicion) override { return boxFor(laposicion); }
};

}  // namespace lookups_test
