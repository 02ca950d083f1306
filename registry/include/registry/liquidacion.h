#pragma once
// The companion lists of an establishment and the pickers that change them:
// its activities (ICMATACT, joined with the catalogue ICACTIV by code), its
// games of chance of a year (ICMATJUE, joined with ICJUEGOS by code and
// year) and its other establishments (ICOTRSES). No widgets.
//
// Codes are compared exactly after trailing blanks are trimmed, so a code
// never sees nor touches the rows of a longer code that begins with it.
// Every replacement of an establishment's rows deletes and inserts inside
// the caller's storage transaction, and never writes a row under an empty
// establishment code or an empty group.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/dialogs.h"
#include "core/screen_lock.h"
#include "expr/decimal.h"
#include "storage/folder.h"
#include "storage/status.h"

namespace registry {

inline constexpr std::string_view kIcmatact = "ICMATACT";
inline constexpr std::string_view kIcmatjue = "ICMATJUE";
inline constexpr std::string_view kIcotrses = "ICOTRSES";
inline constexpr std::string_view kIcactiv = "ICACTIV";
inline constexpr std::string_view kIcjuegos = "ICJUEGOS";
inline constexpr std::string_view kIcdesesp = "ICDESESP";
// The activity list's rows, read by the activity cells of billing and
// corrections; it outlives the list.
inline constexpr std::string_view kConsulact1 = "CONSULACT1";
// The games picker's rows; they stay in the data folder.
inline constexpr std::string_view kTempojueg = "TEMPOJUEG";
// The activity list's lock over the data folder (its scratch table has a
// fixed name).
inline constexpr std::string_view kLockF4act = "F4ACT";

// The four activity groups: code, flag of ICMAE, caption of the register's
// check box and title of the check list.
struct Grupo {
    char code;
    std::string_view field;
    std::string_view caption;
    std::string_view title;
};
inline constexpr Grupo kGrupos[] = {
    {'I', "industrial", "Industrial", "Actividades Industriales"},
    {'C', "comercial", "Comercial", "Actividades Comerciales"},
    {'S', "servicios", "Servicios", "Actividades de Servicios"},
    {'F', "financiero", "Financiero", "Actividades del Sector Financiero"},
};
// The group of a code ("I", "c" ...), nullptr for any other.
const Grupo* grupo(std::string_view code);

// One activity: a line of the lists and a row of the check list.
struct Actividad {
    std::string grupo;
    std::string codigo;
    std::string actividad;
    expr::Decimal porcentaje;
    expr::Decimal valor;
    bool chequeo = false;
};

// One game: a line of the games list (cantidad and montoto as stored) and a
// row of the games picker (monto: the catalogue's unit amount).
struct Juego {
    std::string codjue;
    std::string descripcio;
    expr::Decimal monto;
    bool chequeo = false;
    int cantidad = 0;
    expr::Decimal montoto;
};

struct OtroEstablecimiento {
    std::string regindco;
    std::string direccion;
};

// A stored activity code of an establishment with its group.
struct ActividadGuardada {
    std::string codigo;
    std::string grupo;
};

// ---- reads -----------------------------------------------------------------

// The establishment's stored activities (every group when `grupo` is empty).
storage::Result<std::vector<ActividadGuardada>> actividadesGuardadas(storage::DataFolder& folder,
                                                                     std::string_view matricula,
                                                                     std::string_view grupo = {});
// The activities list: for each stored activity, one line per catalogue row
// of that code (a code of three years gives three lines).
storage::Result<std::vector<Actividad>> listaActividades(
    storage::DataFolder& folder, const std::vector<ActividadGuardada>& guardadas);
// The games list of a year: each stored game of that year joined with the
// catalogue's rows of the same code and year.
storage::Result<std::vector<Juego>> listaJuegos(storage::DataFolder& folder,
                                                std::string_view matricula, int ano);
// The stored games of a year as they are (code, quantity, amount).
storage::Result<std::vector<Juego>> juegosGuardados(storage::DataFolder& folder,
                                                    std::string_view matricula, int ano);
storage::Result<std::vector<OtroEstablecimiento>> otrosEstablecimientos(storage::DataFolder& folder,
                                                                        std::string_view matricula);

// The register's check list of a group: every catalogue row of the group, of
// every year, ordered by code, ticked where the code is one of `tick`.
storage::Result<std::vector<Actividad>> catalogoGrupo(storage::DataFolder& folder,
                                                      std::string_view grupo,
                                                      const std::vector<std::string>& tick);
// The check list of the activity list: every catalogue row in its order,
// ticked where the code is one of `tick`.
storage::Result<std::vector<Actividad>> catalogoCompleto(storage::DataFolder& folder,
                                                         const std::vector<std::string>& tick);
// The games picker's rows: every catalogue row, ticked (with its quantity and
// total) where a game of `guardados` has its code.
storage::Result<std::vector<Juego>> catalogoJuegos(storage::DataFolder& folder,
                                                   const std::vector<Juego>& guardados);
// The codes of the special-discount lookup: codigo and descripcio of ICDESESP.
storage::Result<std::vector<std::pair<std::string, std::string>>> descuentosEspeciales(
    storage::DataFolder& folder);

// ---- scratch tables ----------------------------------------------------------

storage::Status escribirConsulact1(storage::DataFolder& folder, const std::vector<Actividad>& rows);
storage::Status escribirTempojueg(storage::DataFolder& folder, const std::vector<Juego>& rows);

// ---- replacements (inside the caller's transaction) --------------------------

// Replaces the establishment's activities of `grupo` (of every group when
// empty) by `rows`; rows with an empty code or group are not stored.
storage::Status reemplazarActividades(storage::DataFolder& folder, std::string_view matricula,
                                      std::string_view grupo,
                                      const std::vector<ActividadGuardada>& rows);
// Replaces the establishment's games of year `ano` by the ticked ones.
storage::Status reemplazarJuegos(storage::DataFolder& folder, std::string_view matricula, int ano,
                                 const std::vector<Juego>& rows);
// Replaces the establishment's other establishments; blank rows are not stored.
storage::Status reemplazarOtros(storage::DataFolder& folder, std::string_view matricula,
                                const std::vector<OtroEstablecimiento>& rows);

// ---- the games picker's rules ------------------------------------------------

// Quantities hold three digits and totals six.
inline constexpr int kMaxCantidad = 999;
inline constexpr long long kMaxMontoto = 999999;
// Entering "Seleccionar" of an unticked row zeroes its quantity and total.
void juegoSeleccionEntrada(Juego& j);
// Enter in "Cantidad": false when refused (negative or too wide; the caller
// shows the message and keeps the focus). Above 0 ticks the row with total
// quantity × unit amount; 0 on a ticked row unticks it.
bool juegoCantidad(Juego& j, int cantidad);
// The sum of the ticked rows' totals.
expr::Decimal totalJuegos(const std::vector<Juego>& rows);

// ---- the activity list (f4act) of billing and corrections --------------------

// The establishment's activity list: CONSULACT1 built on opening, rows added
// through the check list or removed, and on "Salir" the current row handed
// back and all of the establishment's activities stored with their groups'
// flags, in one transaction.
class ListaActividadesF4 {
public:
    ListaActividadesF4(core::Dialogs& dialogs, std::filesystem::path dataFolder,
                       std::string matricula);
    ~ListaActividadesF4();
    // Takes the list's lock, builds CONSULACT1 and the rows; a stop message
    // and an error when another workstation has the list open or a table
    // cannot be read.
    storage::Status open();
    const std::vector<Actividad>& rows() const { return m_rows; }
    int current() const { return m_current; }
    void setCurrent(int i);
    void nuevo();  // appends an empty row and makes it current
    // "Eliminar" of the current row (asked first): the group's flag of ICMAE
    // is cleared at once, but only when no other row of the group remains.
    bool eliminar();
    // The check list for the current row: the whole catalogue with the
    // establishment's activities ticked.
    storage::Result<std::vector<Actividad>> catalogo();
    // The check list's "Aceptar": the chosen catalogue row into the current row.
    void elegir(const Actividad& a);
    // "Salir": stores every filled row (rows with an empty code or group are
    // left out) and sets the flags of their groups; the current row's code
    // and percentage come back for the calling grid. Nothing comes back, and
    // nothing is stored, on an error (a stop message shown).
    struct Eleccion {
        std::string codigo;
        expr::Decimal porcentaje;
    };
    std::optional<Eleccion> salir();

private:
    storage::Status setFlag(storage::DataFolder& folder, std::string_view field, bool on);

    core::Dialogs& m_dialogs;
    std::filesystem::path m_path;
    std::string m_matricula;
    std::unique_ptr<core::ScreenLock> m_lock;
    std::unique_ptr<storage::DataFolder> m_folder;
    std::vector<Actividad> m_rows;
    int m_current = -1;
};

}  // namespace registry
