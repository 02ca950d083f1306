#pragma once
// Kills at a chosen file write: a process run in a child that is killed
// (SIGKILL) at its nth write, as a power cut would stop it there; and the
// number of writes a process makes when left alone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "storage/transaction.h"

namespace cierre_test {

// Runs `proceso` in this process, counting its file writes.
template <class F>
int escriturasDe(F proceso) {
    int n = 0;
    storage::failWritesForTesting([&](const std::filesystem::path&) {
        ++n;
        return false;
    });
    proceso();
    storage::failWritesForTesting({});
    return n;
}

// Runs `proceso` in a child killed at its nth write; true when it was killed.
template <class F>
bool matadoEnEscritura(int n, F proceso) {
    const pid_t hijo = ::fork();
    if (hijo < 0) return false;
    if (hijo == 0) {
        int cuenta = 0;
        storage::failWritesForTesting([&](const std::filesystem::path&) {
            if (++cuenta == n) ::kill(::getpid(), SIGKILL);
            return false;
        });
        proceso();
        ::_exit(3);
    }
    int estado = 0;
    ::waitpid(hijo, &estado, 0);
    return WIFSIGNALED(estado) && WTERMSIG(estado) == SIGKILL;
}

}  // namespace cierre_test
