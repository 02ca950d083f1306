// Name folding, the map and layered scopes, and the host function table.
#include <unordered_map>

#include "expr/expr.h"
#include "expr/text.h"

namespace expr {

// Stored names and looked-up names must both pass through here, or they will not match.
std::string foldName(std::string_view utf8Name) {
    return text::upper(utf8Name);
}

namespace {
// is_transparent, together with std::equal_to<>, lets find() take a string_view without building a
// std::string for each lookup.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
}  // namespace

struct MapScope::Impl {
    std::unordered_map<std::string, Value, NameHash, std::equal_to<>> values;
};

namespace {
// Copies of a MapScope share storage until one of them is changed.
template <class P>
void own(P& impl) {
    // Must run before every change: it creates missing storage and clones shared storage, so other
    // copies keep their values.
    if (!impl) {
        impl = std::make_shared<typename P::element_type>();
    } else if (impl.use_count() > 1) {
        impl = std::make_shared<typename P::element_type>(*impl);
    }
}
}  // namespace

void MapScope::set(std::string_view name, Value v) {
    own(m_impl);
    m_impl->values.insert_or_assign(foldName(name), std::move(v));
}

void MapScope::erase(std::string_view name) {
    // Returning early avoids allocating storage just to erase nothing.
    if (!m_impl) return;
    own(m_impl);
    // Searched only after own(), because the iterator must belong to the map that own() may have
    // just cloned.
    auto it = m_impl->values.find(foldName(name));
    if (it != m_impl->values.end()) m_impl->values.erase(it);
}

const Value* MapScope::get(std::string_view name) const {
    return lookup(foldName(name));
}

// Expects a folded name; get() is the entry point for raw ones.
const Value* MapScope::lookup(std::string_view folded) const {
    if (!m_impl) return nullptr;
    auto it = m_impl->values.find(folded);
    return it == m_impl->values.end() ? nullptr : &it->second;
}

void MapScope::clear() {
    // Shared storage is let go and not emptied, since clearing it would also empty the other
    // copies.
    if (m_impl && m_impl.use_count() == 1) {
        m_impl->values.clear();
    } else {
        m_impl.reset();
    }
}

// The first layer that has the name wins, so earlier layers hide later ones; null layers are
// skipped.
const Value* LayeredScope::lookup(std::string_view folded) const {
    for (const Scope* layer : m_layers) {
        if (!layer) continue;
        if (const Value* v = layer->lookup(folded)) return v;
    }
    return nullptr;
}

void FunctionTable::add(std::string_view name, int minArgs, int maxArgs, HostFunction fn,
                        Type result) {
    std::string folded = foldName(name);
    Entry e{minArgs, maxArgs, std::move(fn), result};
    for (auto& [n, entry] : m_entries) {
        if (n == folded) {
            // Adding a name again, in any letter case, replaces the earlier entry.
            entry = std::move(e);
            return;
        }
    }
    m_entries.emplace_back(std::move(folded), std::move(e));
}

const FunctionTable::Entry* FunctionTable::find(std::string_view folded) const {
    for (const auto& [n, entry] : m_entries) {
        if (n == folded) return &entry;
    }
    return nullptr;
}

}  // namespace expr
