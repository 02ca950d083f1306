/*
 * Starts a program with posix_spawn and either waits for it, gathering its stderr and exit code,
 * or leaves it running and keeps its pid. The kept pids are shared state: a later run, or the
 * destructor, polls them so that finished children do not stay zombies. A failed start is told in
 * the result's error, without setting started.
 */
#include "core/ports/posix_process_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace core {

namespace {

std::string errnoText(int err) {
    return std::string(std::strerror(err));
}

}  // namespace

PosixProcessRunner::~PosixProcessRunner() {
    reap();
}

void PosixProcessRunner::reap() {
    std::vector<pid_t> still;
    for (pid_t pid : m_detached) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        // 0 means still running, so the pid is kept for the next call; one that has ended or that
        // waitpid refuses is dropped.
        if (r == 0) still.push_back(pid);
    }
    m_detached = std::move(still);
}

ProcessResult PosixProcessRunner::run(const std::filesystem::path& program,
                                      const std::vector<std::string>& args,
                                      const std::filesystem::path& workingFolder, bool wait) {
    reap();
    ProcessResult result;

    std::vector<std::string> argvStore;
    argvStore.reserve(args.size() + 1);
    argvStore.push_back(program.string());
    for (const auto& a : args) argvStore.push_back(a);
    std::vector<char*> argv;
    // These point into argvStore, which must stay unchanged until the spawn.
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());

    int errPipe[2] = {-1, -1};
    if (wait && ::pipe2(errPipe, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    }

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds the write end, the read below cannot reach end of file.
    if (errPipe[1] >= 0) ::close(errPipe[1]);

    if (rc != 0) {
        if (errPipe[0] >= 0) ::close(errPipe[0]);
        result.error = program.string() + ": " + errnoText(rc);
        return result;
    }
    result.started = true;

    if (!wait) {
        m_detached.push_back(pid);
        return result;
    }

    if (errPipe[0] >= 0) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(errPipe[0], buf, sizeof buf);
            if (n > 0) {
                // Past 64 KiB output is read and dropped: a full pipe would block the child, and
                // the wait for it would hang.
                if (result.error.size() < 64 * 1024)
                    result.error.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        ::close(errPipe[0]);
    }

    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // A child ended by a signal has no exit code and gives -1.
    if (r == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else
        result.exitCode = -1;
    return result;
}

}  // namespace core
