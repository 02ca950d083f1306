#pragma once
// The income report by age band `frmrentas` ("Informe de Rentas Rerirezar o
// Zedadeze"): for every active establishment that owes anything, its open
// balance of the working year, of all earlier years and of three bands of
// earlier years given in years back from the working year, with a totals
// row, kept in `SALDOSRENTASRURERO` and written as "SALDOSRENTASRURERO.XLS".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/dialogs.h"
#include "core/ports/process_runner.h"
#include "core/session.h"
#include "reports/informe.h"

namespace reports {

namespace rentas {
inline constexpr std::string_view kPantalla = "frmrentas";
inline constexpr std::string_view kCaption = "Informe de Rentas Rerirezar o Zedadeze";
inline constexpr std::string_view kTabla = "SALDOSRENTASRURERO";
inline constexpr std::string_view kArchivo = "SALDOSRENTASRURERO.XLS";
inline constexpr std::string_view kGenerado = "Se generó el archivo tipo Excel en ";
inline constexpr std::string_view kFalta1Desde = "Falta Llenar el Vigencia Anterior 1 Desde";
inline constexpr std::string_view kFalta1Hasta = "Falta Llenar el Vigencia Anterior 1 Hasta";
inline constexpr std::string_view kFalta2Desde = "Falta Llenar el Vigencia Anterior 2 Desde";
inline constexpr std::string_view kFalta2Hasta = "Falta Llenar el Vigencia Anterior 2 Hasta";
inline constexpr std::string_view kFalta3 = "Falta Llenar el Vigencia Anterior 3 ";
inline constexpr std::string_view kOrden1 = "En vigencia Anterior 1 Desde debe ser menor que Hasta";
inline constexpr std::string_view kOrden2 = "En vigencia Anterior 2 Desde debe ser menor que Hasta";
inline constexpr std::string_view kSecuencia = "Debe Existir una Secuencia Coherente en los Años";
}  // namespace rentas

// The band limits in years back from the working year.
struct Bandas {
    int desde1 = 0, hasta1 = 0, desde2 = 0, hasta2 = 0, mayor3 = 0;
};

// The table and the file: one row per establishment with balances, and the
// totals row, whose `TOTAL` is the working year plus every earlier year.
storage::Result<Resultado> calcularRentas(const std::filesystem::path& dataFolder, int anioTrabajo,
                                          const Bandas& bandas);

// The header: captions A1 to F1 and J1, yellow fill and bold on A1 to J1,
// fitted widths.
core::xls::Sheet estiloRentas();

class InformeRentas {
public:
    InformeRentas(core::Session& session, core::Dialogs& dialogs, core::ProcessRunner& runner);

    // Takes the hold on `SALDOSRENTASRURERO` and its file; false, after a
    // stop box, when another workstation has it.
    bool abrir();

    // The five boxes as typed (one digit each; empty at opening). Band 1's
    // "Hasta" writes itself plus one into band 2's "Desde"; band 2's
    // "Hasta" copies itself into band 3.
    const std::string& vig1Desde() const { return m_v1d; }
    const std::string& vig1Hasta() const { return m_v1h; }
    const std::string& vig2Desde() const { return m_v2d; }
    const std::string& vig2Hasta() const { return m_v2h; }
    const std::string& vig3() const { return m_v3; }
    void setVig1Desde(std::string t) { m_v1d = std::move(t); }
    void setVig1Hasta(std::string t);
    void setVig2Hasta(std::string t);

    // The limits as numbers, or nullopt after the stop box of the first one
    // that is missing or out of sequence.
    std::optional<Bandas> validar();
    // "Aceptar": checks the limits, writes the table and the file, says
    // where and offers the file. True when the file was written.
    bool aceptar();

    // The spreadsheet program the file is offered to (found on the PATH when
    // not set).
    void setPrograma(std::filesystem::path p) { m_programa = std::move(p); }

private:
    std::optional<std::filesystem::path> m_programa;
    core::Session& m_session;
    core::Dialogs& m_dialogs;
    core::ProcessRunner& m_runner;
    std::filesystem::path m_folder;
    std::string m_v1d, m_v1h, m_v2d, m_v2h, m_v3;
    Retencion m_hold;
};

}  // namespace reports
