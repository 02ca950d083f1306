#pragma once
// The special processes of "Procesos" (frmprocesos), run by typing their
// name ("Otros Procesos" > "Procesos Especiales"). The name is matched
// without regard to case and surrounding blanks; an unknown name is told in a
// stop box and runs nothing.
//
// Every process that writes needs the permission flag `especiales` of the
// logged-in user (nothing is gated while no user exists), shows what it will
// do and asks first (No by default), and runs as one storage transaction
// over the tables it touches, any compaction after the commit. A table held
// by another workstation stops it with a box naming the table.
//
// Built here: TIPOS, XXELI, Descuentos, LIQUIDAR and ReIntegrar (the
// month's receipts handed over to the accounting program again).
#include <string>
#include <string_view>
#include <vector>

#include "catalog/users.h"
#include "core/context.h"
#include "storage/status.h"

namespace processes {

namespace especiales {
inline constexpr std::string_view kFlag = "especiales";
}

class ProcesosEspeciales {
public:
    ProcesosEspeciales(core::Context& ctx, const catalog::Access& access);

    // The names that can be run, as the table of processes writes them.
    static const std::vector<std::string_view>& nombres();

    // "Aceptar": the process of that name with the month (blanks removed).
    // False when the name matches none (told).
    bool ejecutar(std::string_view nombre, std::string_view mes);

    // The processes; each returns true when it stored its work.
    bool TIPOS();
    bool XXELI();
    bool Descuentos();
    bool LIQUIDAR();
    bool ReIntegrar(std::string_view mes);

private:
    bool permitido();
    bool preguntar(std::string_view que);
    void mostrarFalla(const storage::Status& st);

    core::Context& m_ctx;
    const catalog::Access& m_access;
};

}  // namespace processes
