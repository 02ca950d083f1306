#pragma once
// Reversal of movements ("Reversar", KEL51, modeless) and its voucher lookup
// ("Reversar Movimientos", frmpesqrever).
//
// The lookup lists, in the table ICTRAIDR of the data folder (fixed name,
// kept between uses), the vouchers of one establishment issued in the month
// of the working date: its liquidations (rows "FC") or its payments (rows
// "CA"). The reversal takes the list rows whose voucher lies in the range of
// the two voucher boxes and whose kind matches the chosen option, asks before
// anything is removed, and for each voucher marks its rows of ICTRAKEL
// deleted in one transaction (only rows of the list's establishment), then,
// when the working year is the calendar year, has the accounting program
// reverse the same voucher ("ICREVER") and waits for it before the next one.
// A failed run of the accounting program stops the reversal with a stop
// message; "Movimientos reversados" is shown only when rows were removed and
// every hand-over went well.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lookups/targets.h"
#include "core/ports/dialogs.h"
#include "core/ports/process_runner.h"
#include "core/screen_lock.h"
#include "core/session.h"
#include "expr/value.h"
#include "storage/status.h"

namespace billing {

namespace reversion {
inline constexpr std::string_view kInstancia = "frmreversar";
inline constexpr std::string_view kCaption = "Reversar";
inline constexpr std::string_view kPesquisa = "frmpesqrever";
inline constexpr std::string_view kCaptionPesquisa = "Reversar Movimientos";
inline constexpr std::string_view kTabla = "ICTRAIDR";
inline constexpr std::string_view kSeleccione = "Seleccione tipo de proceso a reversar:";
inline constexpr std::string_view kReversados = "Movimientos reversados";
inline constexpr std::string_view kNadaReversado =
    "No se reversó ningún movimiento: los comprobantes del rango no tienen movimientos.";
inline constexpr std::string_view kFueraDeRango =
    "Ningún comprobante de la lista está en el rango indicado.\n"
    "Escoja los comprobantes con Enter en la caja vacía.";
inline constexpr std::string_view kPantallaOcupada =
    "Otra estación está reversando movimientos en esta carpeta de datos. Intente más tarde.";
inline constexpr std::string_view kNoRealizada =
    "No se realizó la reversión del comprobante: sus movimientos quedaron como estaban.";
// "Existen abonos a el establecimiento " + M + ". Debe reversarlos primero \n"
std::string existenAbonos(std::string_view matricula);
// The question before anything is removed, naming the vouchers.
std::string preguntaReversar(const std::vector<std::string>& comprobantes,
                             std::string_view matricula);
}  // namespace reversion

enum class ProcesoReverso { Liquidacion, Abono };

// One row of ICTRAIDR, in its column order. Texts without trailing blanks.
struct FilaReverso {
    std::string tipo_comp;
    std::string comproba;
    expr::Date emision;
    int prdopago = 0;
    std::string tipo;
    std::string numero;
    std::string apu_dir;
    std::string nombre_est;
    friend bool operator==(const FilaReverso&, const FilaReverso&) = default;
};

// Builds ICTRAIDR anew for the establishment whose code equals the trimmed
// `matricula`, the option and the month of the working date; an unknown or
// empty code gives an empty list. Returns the list in its order.
storage::Result<std::vector<FilaReverso>> construirListaReversos(
    const std::filesystem::path& dataFolder, const core::Session& session, ProcesoReverso proceso,
    std::string_view matricula);
// The list as ICTRAIDR holds it (empty when the table is missing).
storage::Result<std::vector<FilaReverso>> leerListaReversos(
    const std::filesystem::path& dataFolder);

// The voucher lookup's logic: its list, the highlighted row, "Aceptar".
class PesquisaReversos {
public:
    PesquisaReversos(std::filesystem::path dataFolder, core::Session& session,
                     core::lookups::Targets& targets);
    // Rebuilds the list from the "Matricula" box's text and the option.
    storage::Status abrir(std::string_view matricula, ProcesoReverso proceso);
    const std::vector<FilaReverso>& filas() const { return m_filas; }
    std::optional<int> actual() const { return m_actual; }
    void setActual(std::optional<int> fila) { m_actual = fila; }
    // Writes the highlighted voucher (kind and number) into the box that
    // CUALCAJA names; false when no row is highlighted or no box listens.
    bool aceptar();

private:
    std::filesystem::path m_folder;
    core::Session& m_session;
    core::lookups::Targets& m_targets;
    std::vector<FilaReverso> m_filas;
    std::optional<int> m_actual;
};

class Reversion {
public:
    Reversion(std::filesystem::path dataFolder, core::Session& session, core::Dialogs& dialogs,
              core::ProcessRunner& runner);
    ~Reversion();

    // Takes the screen's hold on ICTRAIDR; false (a stop message shown) when
    // another workstation holds it. Chooses "Liquidación", empties the boxes.
    bool abrir();

    ProcesoReverso proceso() const { return m_proceso; }
    void setProceso(ProcesoReverso p) { m_proceso = p; }
    const std::string& matricula() const { return m_matricula; }
    void setMatricula(std::string m) { m_matricula = std::move(m); }
    const std::string& comprobante(int caja) const { return caja == 1 ? m_desde : m_hasta; }
    void setComprobante(int caja, std::string v);

    // Sets CUALCAJA and F4DE as a key in voucher box 1 or 2 does.
    void teclaEnComprobante(int caja);
    // Sets OPCIONES false and F4DE "NUMMATRICULA" before the establishment
    // lookup opens from the "Matricula" box.
    void antesDeBuscarEstablecimiento();

    enum class Fin {
        Seguir,  // nothing was done; the screen stays open (focus on "Comprobante Desde")
        Cerrar,  // the reversal ran (or was stopped); the screen closes
    };
    // "Aceptar".
    Fin aceptar();

    // Vouchers reversed by the last aceptar(), "NCIC000001" each.
    const std::vector<std::string>& reversados() const { return m_reversados; }

private:
    struct Comprobante;
    storage::Status reversarComprobante(const Comprobante& c, int& borradas);

    std::filesystem::path m_folder;
    core::Session& m_session;
    core::Dialogs& m_dialogs;
    core::ProcessRunner& m_runner;
    std::unique_ptr<core::ScreenLock> m_lock;
    ProcesoReverso m_proceso = ProcesoReverso::Liquidacion;
    std::string m_matricula, m_desde, m_hasta;
    std::vector<std::string> m_reversados;
};

}  // namespace billing
