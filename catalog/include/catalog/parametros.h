#pragma once
// "Parametrización General" (frmparam, module code KEL13): the list of the
// general parameters of ICFPARAM. Choosing a row opens the screen of its
// code; a code without a screen does nothing. The codes whose screens other
// subsystems own ("INFOR", "PAZSA") open through the dispatch's direct
// openers "frmrecibo" and "frmconsesalvo", so they work once those are
// registered and do nothing before.
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "storage/status.h"

namespace catalog {

inline constexpr std::string_view kIcfparam = "ICFPARAM";

enum class Pantalla {
    Ninguna,
    Redondeo,           // "ROUND"
    FechasVencimiento,  // "FEVEN"
    Consecutivos,       // "PARCO"
    Bancos,             // "EBADE"
    CalculoDias,        // "CINMO"
    Descuentos,         // "AUDES"
    Prescripcion,       // "PRSDE": F4DE "PRESCRIPCION", then the account screen
    Anulacion,          // "ANUDE": F4DE "ANULACION", then the account screen
    Extemporaneidad,    // "SANEX"
    CamposAuxiliares,   // "CAUXI"
    ConceptosUnaVez,    // "CONCE"
    Recibo,             // "INFOR", direct opener "frmrecibo"
    TipoLiquidacion,    // "TIPLI"
    Sdmlv,              // "SDMLV"
    PazSalvo,           // "PAZSA", direct opener "frmconsesalvo"
};
// The screen of a parameter code (trailing blanks ignored); Ninguna for
// "PAREC" and any code without one.
Pantalla pantallaDe(std::string_view codigo);

// What the form does for the logic: open a sub-screen of this subsystem on
// top of the list (modal ones return when they close).
class ParametrosView {
public:
    virtual ~ParametrosView() = default;
    virtual void abrir(Pantalla p) = 0;
};

class Parametros {
public:
    static constexpr std::string_view kDirectoRecibo = "frmrecibo";
    static constexpr std::string_view kDirectoPazSalvo = "frmconsesalvo";

    struct Fila {
        std::string codigo;      // trailing blanks removed
        std::string descripcio;  // as stored, trailing blanks removed
    };

    explicit Parametros(core::Context& ctx, ParametrosView* view = nullptr)
        : m_ctx(ctx), m_view(view) {}
    ~Parametros();
    Parametros(const Parametros&) = delete;
    Parametros& operator=(const Parametros&) = delete;

    // Reads every visible row of ICFPARAM in the table's order and disables
    // the application's toolbars. A failure is shown (stop) and returned.
    storage::Status open();
    const std::vector<Fila>& filas() const { return m_filas; }

    // Enter or a double click on a row: the row's action. Returns what was
    // opened (Ninguna for a code without a screen or a row out of range).
    Pantalla elegir(int fila);

    // Escape: enables the toolbars again and closes the number series if it
    // was left open in the main workspace. Also run by the destructor.
    void cerrar();

private:
    core::Context& m_ctx;
    ParametrosView* m_view;
    std::vector<Fila> m_filas;
    bool m_abierto = false;
};

}  // namespace catalog
