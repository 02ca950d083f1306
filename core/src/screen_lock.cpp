#include "core/screen_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace core {

namespace {

struct Held {
    int fd = -1;
    int count = 0;
};

// The locks this process holds, by lock file. POSIX locks belong to the
// process and end when any descriptor of the file closes, so each file is
// opened once and closed with its last holder.
std::mutex& heldMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, Held>& held() {
    static std::map<std::string, Held> h;
    return h;
}

}  // namespace

storage::Result<std::unique_ptr<ScreenLock>> ScreenLock::acquire(
    const std::filesystem::path& folder, std::string_view name) {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::weakly_canonical(folder, ec);
    const std::string key = ((ec ? folder : dir) / (std::string(name) + ".LCK")).string();
    std::lock_guard<std::mutex> guard(heldMutex());
    auto it = held().find(key);
    if (it != held().end()) {
        ++it->second.count;
        return std::unique_ptr<ScreenLock>(new ScreenLock(key));
    }
    const int fd = ::open(key.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return storage::Status::ioError(key + ": " + std::strerror(errno));
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    if (::fcntl(fd, F_SETLK, &fl) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EACCES || err == EAGAIN)
            return storage::Status::locked(key + " is held by another workstation");
        return storage::Status::ioError(key + ": " + std::strerror(err));
    }
    held()[key] = Held{fd, 1};
    return std::unique_ptr<ScreenLock>(new ScreenLock(key));
}

ScreenLock::~ScreenLock() {
    std::lock_guard<std::mutex> guard(heldMutex());
    auto it = held().find(m_key);
    if (it == held().end()) return;
    if (--it->second.count == 0) {
        ::close(it->second.fd);  // ends the lock
        held().erase(it);
    }
}

}  // namespace core
