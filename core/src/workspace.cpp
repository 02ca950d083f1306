/*
 * Keeps open tables in slots found by upper-case alias, with m_current naming the selected one.
 * open() fills the first slot without a table, and close() empties a slot without removing it, so
 * the other tables keep their numbers. Slots count from 1, and 0 means not found.
 */
#include "core/workspace.h"

#include "core/files.h"
#include "core/text.h"

namespace core {

storage::Result<storage::Table*> Workspace::open(const std::filesystem::path& path,
                                                 std::string alias, storage::OpenOptions opts) {
    if (alias.empty()) alias = path.stem().string();
    alias = text::upper(alias);
    // Closing first keeps one table per alias; if the open below fails, the earlier table stays
    // closed.
    close(alias);
    auto t = storage::Table::open(path, opts);
    if (!t) return t.status();
    size_t i = 0;
    while (i < m_slots.size() && m_slots[i].table) ++i;
    if (i == m_slots.size()) m_slots.emplace_back();
    m_slots[i].alias = alias;
    m_slots[i].table = std::move(*t);
    m_current = alias;
    return m_slots[i].table.get();
}

// The slot keeps ownership: the pointer ends with close(), closeAll() or an open() under the same
// alias.
storage::Table* Workspace::get(std::string_view alias) const {
    int s = slotOf(alias);
    return s ? m_slots[static_cast<size_t>(s - 1)].table.get() : nullptr;
}

int Workspace::slotOf(std::string_view alias) const {
    std::string a = text::upper(text::trim(alias));
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].table && m_slots[i].alias == a) return static_cast<int>(i + 1);
    return 0;
}

std::string Workspace::aliasAt(int slot) const {
    if (slot < 1 || static_cast<size_t>(slot) > m_slots.size()) return {};
    const Slot& s = m_slots[static_cast<size_t>(slot - 1)];
    return s.table ? s.alias : std::string();
}

bool Workspace::select(std::string_view alias) {
    if (!isOpen(alias)) return false;
    m_current = text::upper(text::trim(alias));
    return true;
}

bool Workspace::close(std::string_view alias) {
    int s = slotOf(alias);
    if (!s) return false;
    Slot& slot = m_slots[static_cast<size_t>(s - 1)];
    slot.table.reset();
    // Must come before the slot's alias is cleared, or the selection would not match.
    if (m_current == slot.alias) m_current.clear();
    slot.alias.clear();
    return true;
}

void Workspace::closeAll() {
    m_slots.clear();
    m_current.clear();
}

size_t Workspace::openCount() const {
    size_t n = 0;
    for (const auto& s : m_slots)
        if (s.table) ++n;
    return n;
}

}  // namespace core
