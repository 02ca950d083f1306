#pragma once
// What the spreadsheet reports share: their messages, the year range of the
// portfolio and census screens with its checks, the hold on their fixed-name
// output (one run at a time per data folder) and the writing of a result
// table and its spreadsheet file into the data folder.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/dialogs.h"
#include "core/report/xls.h"
#include "core/screen_lock.h"
#include "core/session.h"
#include "storage/status.h"
#include "storage/table.h"

namespace reports {

namespace msg {
inline constexpr std::string_view kDesdeMayor =
    "La Fecha 'DESDE' debe ser MENOR que la Fecha 'HASTA'";
inline constexpr std::string_view kHastaNoMayor = "La Hasta NO debe ser ni MAYOR ni IGUAL a ";
inline constexpr std::string_view kEnConstruccion = "En Construcción";
inline constexpr std::string_view kSeGenero = "Se Generó el Archivo ";
inline constexpr std::string_view kEn = " en ";
inline constexpr std::string_view kEnUso =
    " está abierto en otro puesto de trabajo sobre esta misma carpeta de datos; ciérrelo allí "
    "e intente de nuevo.";
inline constexpr std::string_view kNoSeGenero = "No se pudo generar el archivo ";
}  // namespace msg

// The year and account range of the portfolio and census screens. The year
// boxes open on the computer's year minus 2 and minus 1.
struct Rango {
    int anioDesde = 0;
    int anioHasta = 0;
    std::string cuentaDesde;  // five characters at most, upper case
    std::string cuentaHasta;
    static Rango inicial(const core::Session& session);
};

// The logic of a screen with "Tipo de informe", the year boxes and the
// account boxes (the portfolio and the census), as their one form drives it.
class PantallaRango {
public:
    virtual ~PantallaRango() = default;
    virtual Rango& rango() = 0;
    virtual int tipo() const = 0;
    virtual void elegirTipo(int tipo) = 0;
    virtual bool aceptar() = 0;
};

// Steps 1 and 2 of "Aceptar": a "Desde" above the "Hasta", and a "Hasta" not
// before the working year, are refused with their stop box.
bool aniosValidos(const Rango& r, int anioTrabajo, core::Dialogs& dialogs);

// True when a trimmed account lies between the two codes, compared as text;
// an empty code leaves its end of the range open.
bool cuentaEnRango(std::string_view cuenta, const Rango& r);

// The hold of a screen on its fixed-name output in the data folder, taken
// when the screen opens. The text is the Spanish refusal when another
// workstation holds it.
struct Retencion {
    std::unique_ptr<core::ScreenLock> lock;
    std::string error;
    explicit operator bool() const { return lock != nullptr; }
};
Retencion retener(const std::filesystem::path& dataFolder, std::string_view nombre,
                  std::string_view caption);

// A result table: its fields (at most ten characters each) with the whole
// column names of its spreadsheet, and its rows (an empty cell is stored as
// the field's empty value and written as a blank cell).
struct Resultado {
    storage::Layout fields;
    std::vector<std::string> columns;
    std::vector<std::vector<core::xls::Cell>> rows;
};

// Replaces table `tabla` of the data folder with the result's fields and rows.
storage::Status reemplazarTabla(const std::filesystem::path& dataFolder, std::string_view tabla,
                                const Resultado& r);

// Replaces table `tabla` of the data folder with the result (skipped when
// `tabla` is empty) and writes `archivo` from it with the given header style.
// The error is Spanish.
struct Escrito {
    std::string error;
    explicit operator bool() const { return error.empty(); }
};
Escrito escribir(const std::filesystem::path& dataFolder, std::string_view tabla,
                 const Resultado& r, core::xls::Sheet estilo, std::string_view archivo);

// The integer value of a text such as g_periodo (0 when it is not a number).
int anio(std::string_view texto);

// A concept code as a column caption of the portfolio, census and
// distribution screens: without surrounding blanks, then six blanks when it
// has three or five characters, four otherwise.
std::string nomconcep(std::string_view codigo);

}  // namespace reports
