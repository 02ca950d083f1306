#pragma once
// The portfolio report `frmcartera` ("Informe de Cartera"): the open balances
// of past tax years invoice by invoice, one column per concept of ICCONCEP,
// beside the declared bases of each activity row of the liquidation, a totals
// row, all kept in `TempCartera` and written as "INFORMEDECARTERA.XLS" in the
// data folder, which is then offered to the desktop's spreadsheet program.
//
// Every open balance of the range is listed: one whose tax year has no
// declared base gets its row with the base and activity columns empty, one
// whose activity code is not in ICACTIV gets the activity name empty, and one
// whose establishment is missing gets the establishment columns empty, so the
// totals row is the whole portfolio. An activity held in ICACTIV under several
// tariff years shows the name of its newest year.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/dialogs.h"
#include "core/ports/process_runner.h"
#include "core/session.h"
#include "reports/informe.h"

namespace reports {

namespace cartera {
inline constexpr std::string_view kPantalla = "frmcartera";
inline constexpr std::string_view kCaption = "Informe de Cartera";
inline constexpr std::string_view kTabla = "TempCartera";
inline constexpr std::string_view kArchivo = "INFORMEDECARTERA.XLS";
inline constexpr std::string_view kSinRecargo = "RECOF";  // never in the portfolio
// The fixed columns before the concept columns; `Total` follows them.
inline constexpr int kFijas = 18;
}  // namespace cartera

// Builds the portfolio of the range from the data folder's tables (deleted
// rows hidden). The columns are the fixed ones, one per concept code in
// ICCONCEP order, and `Total`; the last row holds the totals.
storage::Result<Resultado> calcularCartera(const std::filesystem::path& dataFolder,
                                           const Rango& rango);

// The header of the file: captions A1 to R1, yellow fill and bold on A1 to
// AA1, fitted widths.
core::xls::Sheet estiloCartera();

// The screen's logic: its boxes as plain values and one method per action.
class InformeCartera : public PantallaRango {
public:
    enum Tipo { kDetallado = 1, kResumido = 2 };

    InformeCartera(core::Session& session, core::Dialogs& dialogs, core::ProcessRunner& runner);

    // Takes the hold on `TempCartera` and its file for as long as the screen
    // is open; false, after a stop box, when another workstation has it.
    bool abrir();

    Rango& rango() override { return m_rango; }
    const Rango& rango() const { return m_rango; }
    int tipo() const override { return m_tipo; }
    // "Resumido" is not built: it says so and the group goes back to
    // "Detallado".
    void elegirTipo(int tipo) override;

    // "Aceptar": checks the years, builds and writes the portfolio, says
    // where, and offers the file. True when the file was written.
    bool aceptar() override;

    // The spreadsheet program the file is offered to (found on the PATH when
    // not set).
    void setPrograma(std::filesystem::path p) { m_programa = std::move(p); }

private:
    std::optional<std::filesystem::path> m_programa;
    core::Session& m_session;
    core::Dialogs& m_dialogs;
    core::ProcessRunner& m_runner;
    std::filesystem::path m_folder;
    Rango m_rango;
    int m_tipo = kDetallado;
    Retencion m_hold;
};

}  // namespace reports
