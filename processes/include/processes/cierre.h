#pragma once
// The year closing of "Cierre del Ejercicio" (frmejercicio, KEL16): the
// movement table ICTRAKEL compacted at a cut-off date.
//
// Of the movements issued up to the cut-off (a movement without issue date
// counts as issued before it) it keeps those of the account and invoice
// groups whose total is not zero; every later movement stays, after them.
// Two characters of every account code (the fifth and sixth) are rewritten;
// a code shorter than six characters stays as it is. Before anything changes,
// the groups of invoice, account and year that add up to less than zero are
// written to INCONSISTENCIASRURERO.XLS (Excel 5 format).
//
// All or nothing: the new rows are staged in the work tables TmpIctrakel and
// MovAct, then written over ICTRAKEL's rows in one storage transaction (the
// rows left over marked deleted), and the table is compacted after the
// commit. A fault or a kill leaves the old movements or the new ones, never a
// mixture; the work tables are dropped at the end and by the next run.
// ICTRAKEL is held for exclusive use from the question to the end, so a
// workstation that has it open stops the closing before anything is done.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "expr/value.h"
#include "storage/status.h"

namespace processes {

namespace cierre {
inline constexpr std::string_view kTabla = "ICTRAKEL";
inline constexpr std::string_view kViejos = "TmpIctrakel";
inline constexpr std::string_view kPosteriores = "MovAct";
inline constexpr std::string_view kInforme = "INCONSISTENCIASRURERO.XLS";
}  // namespace cierre

// The steps of the closing, in order, for the tests that stop it on the way.
enum class PasoCierre { Informe, Trabajo, Reescritura, Confirmado, Compactado };

class CierreEjercicio {
public:
    explicit CierreEjercicio(core::Context& ctx);

    // The data folder's path, as the screen shows it.
    std::string carpeta() const;

    // The boxes: the cut-off date (31/12/2007 at first) and the two
    // characters of the account rewrite ("10" at first), as typed; both are
    // checked at "Aceptar" (an empty date, or anything but two letters or
    // digits, is refused there with its message).
    const expr::Date& corte() const { return m_corte; }
    void setCorte(const expr::Date& d) { m_corte = d; }
    const std::string& digitos() const { return m_digitos; }
    void setDigitos(std::string_view d);
    bool digitosValidos() const;

    // "Aceptar": checks the boxes, asks, and runs the closing. True when the
    // closing was stored and "Proceso Finalizado" shown (the screen then
    // closes); false when refused, answered No, or stopped by a fault (told).
    bool aceptar();

    // The closing itself, after the question.
    storage::Status cerrar();

    // Called after each step; a test may end the process there.
    std::function<void(PasoCierre)> alPaso;

private:
    void paso(PasoCierre p) {
        if (alPaso) alPaso(p);
    }
    void mostrarFalla(const storage::Status& st);

    core::Context& m_ctx;
    expr::Date m_corte;
    std::string m_digitos = "10";
};

// The account code as the closing rewrites it: trimmed, its fifth and sixth
// characters replaced by `digitos`; shorter than six characters, unchanged.
std::string reescribirCuenta(std::string_view codigo, std::string_view digitos);

}  // namespace processes
