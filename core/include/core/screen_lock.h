#pragma once
// One screen in use per data folder: a screen that keeps scratch tables of
// fixed names (and so cannot share them) holds its lock while it is open; a
// second workstation opening the same screen on the same folder is refused.
//
// The lock is a POSIX lock on a small file of the data folder
// ("<NAME>.LCK"), so workstations on a network share see each other. It
// belongs to the workstation (the process): opening the same screen twice in
// one process shares the lock, which ends with the last holder.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "storage/status.h"

namespace core {

class ScreenLock {
public:
    // Locked when another workstation holds the lock; IoError when the lock
    // file cannot be made.
    static storage::Result<std::unique_ptr<ScreenLock>> acquire(const std::filesystem::path& folder,
                                                                std::string_view name);
    ~ScreenLock();
    ScreenLock(const ScreenLock&) = delete;
    ScreenLock& operator=(const ScreenLock&) = delete;

private:
    explicit ScreenLock(std::string key) : m_key(std::move(key)) {}
    std::string m_key;
};

}  // namespace core
