#pragma once
// The main workspace: the tables that start-up, the menu's routines and the
// screens without a workspace of their own keep open, each under an alias in
// a numbered slot. The maintenance processes close all of them before they
// work; DBCIERRA closes one by alias or slot.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/table.h"

namespace core {

class Workspace {
public:
    // Opens a table under `alias` (the file's name without extension when
    // empty) in the first free slot. An alias already open is closed first.
    storage::Result<storage::Table*> open(const std::filesystem::path& path, std::string alias = {},
                                          storage::OpenOptions opts = {});
    storage::Table* get(std::string_view alias) const;  // nullptr when not open
    int slotOf(std::string_view alias) const;           // 1-based; 0 when not open
    std::string aliasAt(int slot) const;                // empty when the slot is free
    bool isOpen(std::string_view alias) const { return slotOf(alias) != 0; }

    // The current table (the last opened or selected); empty when none.
    const std::string& current() const { return m_current; }
    bool select(std::string_view alias);

    bool close(std::string_view alias);  // false when it was not open
    void closeAll();
    size_t openCount() const;

private:
    struct Slot {
        std::string alias;  // upper case
        std::unique_ptr<storage::Table> table;
    };
    std::vector<Slot> m_slots;
    std::string m_current;
};

}  // namespace core
