#pragma once
// The ten auxiliary fields of the register (aux_1 to aux_10 of ICMAE): their
// definitions in the settings file ICAMPAUX of the data folder, the check of
// the code-table suffix before it becomes a file name, the scratch table
// ICF4AUX that F4 fills, and the picker "Tablas Auxiliares" over it.
//
// ICAMPAUX is a small text file without extension: one "NAME=value" line per
// value, UTF-8, the thirty names VARAUXn, VARAUXnT and VARAUXSQL(10+n).
// Unknown names and lines without "=" are ignored.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lookups/targets.h"
#include "core/session.h"
#include "storage/status.h"

namespace registry {

inline constexpr std::string_view kIcampaux = "ICAMPAUX";
inline constexpr std::string_view kIcf4aux = "ICF4AUX";
inline constexpr std::string_view kCaualaux = "CAUALAUX";
inline constexpr int kAnchoAuxDefecto = 150;
inline constexpr int kCamposAux = 10;

// Names of the settings of field n (1 to 10).
std::string varAux(int n);     // "VARAUX3"
std::string varAuxT(int n);    // "VARAUX3T"
std::string varAuxSql(int n);  // "VARAUXSQL13"
// The register's entry box of field n, as the picker writes into it.
std::string auxBox(int n);    // "txtaux_3"
std::string auxField(int n);  // "aux_3"

struct CampoAux {
    std::string caption;           // empty: the field is not shown
    int width = kAnchoAuxDefecto;  // of the entry box
    std::string suffix;            // of the code table "IC" + suffix; empty: no list
};
using CamposAux = std::array<CampoAux, kCamposAux>;

// nullopt when the data folder has no ICAMPAUX.
std::optional<CamposAux> readCamposAux(const std::filesystem::path& dataFolder);
// Replaces ICAMPAUX with the thirty values (written beside it, then renamed).
storage::Status writeCamposAux(const std::filesystem::path& dataFolder, const CamposAux& campos);

// The thirty values as process-wide settings: cleared (captions and suffixes
// empty) and then, when given, set from the definitions.
void publishCamposAux(core::Session& session, const std::optional<CamposAux>& campos);

// A suffix read from ICAMPAUX names a table of the data folder: letters,
// digits, blank, "_" and "-" only (so no separator and no ".."), trimmed and
// not empty, and "IC" + suffix must resolve inside the folder.
bool sufijoValido(std::string_view suffix);

// Fills ICF4AUX with `codigo` and `descripcio` of every visible row of the
// code table "IC" + trimmed suffix. NotFound when that table does not exist,
// Invalid when the suffix fails sufijoValido.
storage::Status llenarIcf4aux(const std::filesystem::path& dataFolder, std::string_view suffix);

// The picker "Tablas Auxiliares" (frmf4aux) over ICF4AUX. "Aceptar" writes
// the current row's code into the register's box number CAUALAUX.
class AuxPicker {
public:
    struct Fila {
        std::string codigo;
        std::string descripcio;
    };
    AuxPicker(core::Session& session, core::lookups::Targets& targets,
              std::filesystem::path dataFolder);
    storage::Status load();
    int rowCount() const { return static_cast<int>(m_rows.size()); }
    const Fila& row(int i) const { return m_rows[static_cast<size_t>(i)]; }
    // Writes the code of `row` (an empty code when there is no such row,
    // as in an empty table) into box CAUALAUX; outside 1 to 10 nothing is
    // written. Returns whether a box was written.
    bool aceptar(std::optional<int> row);

private:
    core::Session& m_session;
    core::lookups::Targets& m_targets;
    std::filesystem::path m_folder;
    std::vector<Fila> m_rows;
};

}  // namespace registry
