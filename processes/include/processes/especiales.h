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
// Built here: TIPOS, XXELI, Descuentos, LIQUIDAR, malvora, BORRACA, QUELVAR, REINICIO,
// AJUSTEPAGOS and ReIntegrar (the month's receipts handed over to the
// accounting program again);
// ACTUALIZAR_PRESUPUESTO and PRESUPUESTO (presupuesto.h) run from here too.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/users.h"
#include "core/context.h"
#include "processes/presupuesto.h"
#include "storage/folder.h"
#include "storage/status.h"
#include "storage/table.h"

namespace processes {

namespace especiales {
inline constexpr std::string_view kFlag = "especiales";
}

// A value a one-off repair asks for in its parameters dialog, in place of
// the fixed values it would otherwise carry.
struct Parametro {
    // Texto: a budget code, at most 40 characters, may be empty; Cuenta: an
    // account of the chart QXMAE; Codigo: a code of another table (an
    // account being replaced, a property), one to 20 characters; Monto: an
    // amount above zero; MontoOCero: zero or above; Fecha: day/month/year.
    enum class Tipo { Matricula, Documento, Monto, MontoOCero, Cuenta, Codigo, Texto, Anio, Fecha };
    std::string etiqueta;
    Tipo tipo = Tipo::Matricula;
};
// The Spanish reason why `valor` is no good for `p`; empty when it is good.
// A matricula: one to five letters or digits; a document: "IC" + six digits;
// an amount: a number above zero (decimal comma or point); an account: not
// empty (its chart is consulted when the process takes it); a year: four
// digits; a date: day/month/four-digit year, a real day.
std::string errorDeParametro(const Parametro& p, std::string_view valor);

class ProcesosEspeciales {
public:
    // Shows the parameters dialog (title, the values asked for) and hands
    // back the values typed, trimmed and in upper case, or nullopt when
    // the user cancels. Every value is checked again before it is used.
    using PedirParametros = std::function<std::optional<std::vector<std::string>>(
        std::string_view titulo, const std::vector<Parametro>& parametros)>;
    PedirParametros pedirParametros;
    // The progress window of the budget-codes processes run by name.
    Termo termo;

    ProcesosEspeciales(core::Context& ctx, const catalog::Access& access);

    // "Aceptar": the process of that name with the month (blanks removed).
    // False when the name matches none (told).
    bool ejecutar(std::string_view nombre, std::string_view mes);

    // One value of a parameters dialog checked as the process will check
    // it (an account also in QXMAE); false after a stop box saying why, so
    // the dialog keeps the values typed and the focus on that box.
    bool aceptarParametro(const Parametro& p, std::string_view valor);

    // The processes; each returns true when it stored its work.
    bool TIPOS();
    bool XXELI();
    bool Descuentos();
    bool LIQUIDAR();
    bool malvora();
    bool QUELVAR();
    bool REINICIO();
    bool BORRACA();
    bool AJUSTEPAGOS();
    bool ReIntegrar(std::string_view mes);

private:
    bool permitido();
    bool preguntar(std::string_view que);
    std::optional<std::vector<std::string>> parametros(std::string_view titulo,
                                                       const std::vector<Parametro>& lista);
    // Marks deleted, in one transaction, the movements `borrar` picks.
    bool borrarMovimientos(
        const std::function<bool(const storage::Cursor&, storage::Table&)>& borrar,
        std::string_view pregunta, std::string_view final);
    void mostrarFalla(const storage::Status& st);
    // Opens a table of the data folder; a failure is shown (a missing table,
    // one held elsewhere, or the storage message) and returned.
    storage::Result<std::unique_ptr<storage::Table>> abrirTabla(storage::DataFolder& carpeta,
                                                                std::string_view nombre,
                                                                storage::OpenMode modo);

    core::Context& m_ctx;
    const catalog::Access& m_access;
};

}  // namespace processes
