#pragma once
// Kills for the tests of what a posting leaves after a power cut: a process
// run in a child that dies at its nth file write (SIGKILL, as a power cut
// would stop it there) or at a step of its commit; the number of writes a
// process makes when left alone; and the check, made after the next user of
// the folder has rolled back what the dead process left, that every index
// tag of the folder still matches its table.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/transaction.h"

namespace test_support {

// Counts the file writes of this process from `empezar` to `terminar`, and
// keeps the name of the file each one wrote.
class ContadorDeEscrituras {
public:
    void empezar();
    int terminar();  // turns it off; the writes counted
    int cuenta() const { return static_cast<int>(m_archivos.size()); }
    // The file name of each write, in order.
    const std::vector<std::string>& archivos() const { return m_archivos; }

private:
    std::vector<std::string> m_archivos;
};

// Runs `proceso` in this process and returns its file writes.
template <class F>
int escriturasDe(F proceso) {
    ContadorDeEscrituras c;
    c.empezar();
    proceso();
    return c.terminar();
}

// From now on, this process dies (SIGKILL) at its nth file write.
void morirEnEscritura(int n);

// Runs `proceso` in a forked child; returns the child's wait status.
template <class F>
int enHijo(F proceso) {
    const pid_t hijo = ::fork();
    if (hijo < 0) return -1;
    if (hijo == 0) {
        proceso();
        ::_exit(3);
    }
    int estado = 0;
    ::waitpid(hijo, &estado, 0);
    return estado;
}

inline bool muerto(int estado) {
    return estado >= 0 && WIFSIGNALED(estado) && WTERMSIG(estado) == SIGKILL;
}

// Runs `proceso` in a child killed at its nth write; true when it was killed.
template <class F>
bool matadoEnEscritura(int n, F proceso) {
    return muerto(enHijo([&] {
        morirEnEscritura(n);
        proceso();
    }));
}

// Runs `proceso` in a child that ends inside its next outer commit: step 1
// just before the commit point, 2 just after it (see
// storage::exitAtCommitStepForTesting). True when it ended there.
template <class F>
bool matadoEnConfirmacion(int paso, F proceso) {
    const int estado = enHijo([&] {
        storage::exitAtCommitStepForTesting(paso);
        proceso();
        ::_exit(3);
    });
    return estado >= 0 && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

// Kill positions spread over an operation of `escrituras` writes: the first,
// a few between, the last and the one before it, each once, in order.
std::vector<int> posicionesDeMuerte(int escrituras, int entre = 3);

// Every index tag of every table of `carpeta`, opened as a user of the folder
// opens it, ordered against the same tag rebuilt from the table on a copy:
// the tags whose order differs (each "TABLE.tag: why"); empty when all agree.
std::vector<std::string> etiquetasDesfasadas(const std::filesystem::path& carpeta);

}  // namespace test_support
