/*
 * Reads a list of parameter codes from a table and opens the screen that belongs to the chosen
 * one. open() fills m_filas, turns the shell's toolbars off and marks the list as open; elegir()
 * maps the row's code to a Pantalla and passes it to the dispatcher or to the view; cerrar() turns
 * the toolbars back on. The destructor calls cerrar(), so they return even if the owner doesn't
 * close the list.
 */
#include "catalog/parametros.h"

#include "catalog/parameter_texts.h"
#include "catalog/settings_row.h"
#include "core/dispatch.h"
#include "core/files.h"
#include "core/lookups/targets.h"
#include "core/text.h"
#include "storage/folder.h"

namespace catalog {

namespace {

struct Codigo {
    std::string_view codigo;
    Pantalla pantalla;
};
constexpr Codigo kCodigos[] = {
    {"ROUND", Pantalla::Redondeo},        {"FEVEN", Pantalla::FechasVencimiento},
    {"PARCO", Pantalla::Consecutivos},    {"EBADE", Pantalla::Bancos},
    {"CINMO", Pantalla::CalculoDias},     {"AUDES", Pantalla::Descuentos},
    {"PRSDE", Pantalla::Prescripcion},    {"ANUDE", Pantalla::Anulacion},
    {"SANEX", Pantalla::Extemporaneidad}, {"CAUXI", Pantalla::CamposAuxiliares},
    {"CONCE", Pantalla::ConceptosUnaVez}, {"INFOR", Pantalla::Recibo},
    {"TIPLI", Pantalla::TipoLiquidacion}, {"SDMLV", Pantalla::Sdmlv},
    {"PAZSA", Pantalla::PazSalvo},
};

// A value that isn't text reads as empty, which matches no code in kCodigos.
std::string textOf(const expr::Value& v) {
    return v.isText() ? std::string(core::text::trimRight(v.text())) : std::string();
}

}  // namespace

// Trailing blanks are ignored but case is not: "ROUND  " is found, "round" gives Ninguna.
Pantalla pantallaDe(std::string_view codigo) {
    codigo = core::text::trimRight(codigo);
    for (const Codigo& c : kCodigos)
        if (c.codigo == codigo) return c.pantalla;
    return Pantalla::Ninguna;
}

Parametros::~Parametros() {
    cerrar();
}

storage::Status Parametros::open() {
    m_filas.clear();
    storage::Status st;
    auto folder = storage::DataFolder::open(m_ctx.session.dataFolder());
    if (!folder) {
        st = folder.status();
    } else if (auto t = (*folder)->openTable(kIcfparam); !t) {
        st = t.status();
    } else {
        const int fCod = (*t)->fieldIndex("codigo");
        const int fDes = (*t)->fieldIndex("descripcio");
        if (fCod < 0 || fDes < 0) {
            st = storage::Status::invalid(std::string(kIcfparam));
        } else {
            auto c = (*t)->scan();
            for (; c.valid(); st = c.next())
                m_filas.push_back({textOf(c.get(fCod)), textOf(c.get(fDes))});
            // The cursor's own status is taken only while st is good, so an error from next()
            // isn't overwritten.
            if (st) st = c.status();
        }
    }
    if (!st) {
        m_ctx.dialogs.stop(textos::errorTabla(kIcfparam, st));
        return st;
    }
    // Reached only after a full read, so a failed open() leaves the toolbars alone and cerrar()
    // has nothing to undo.
    if (m_ctx.shell) m_ctx.shell->setToolbarsEnabled(false);
    m_abierto = true;
    return st;
}

Pantalla Parametros::elegir(int fila) {
    if (fila < 0 || fila >= static_cast<int>(m_filas.size())) return Pantalla::Ninguna;
    const Pantalla p = pantallaDe(m_filas[static_cast<size_t>(fila)].codigo);
    switch (p) {
        case Pantalla::Ninguna:
            return p;
        // Prescripcion and Anulacion record in the session which of them is active, before the
        // view opens the screen.
        case Pantalla::Prescripcion:
            m_ctx.session.set(core::lookups::var::kF4de,
                              std::string(core::lookups::f4de::kPrescripcion));
            break;
        case Pantalla::Anulacion:
            m_ctx.session.set(core::lookups::var::kF4de,
                              std::string(core::lookups::f4de::kAnulacion));
            break;
        // Recibo and PazSalvo go through the dispatcher and return early, so the view isn't asked
        // to open them.
        case Pantalla::Recibo:
            if (m_ctx.dispatcher) m_ctx.dispatcher->openDirect(kDirectoRecibo);
            return p;
        case Pantalla::PazSalvo:
            if (m_ctx.dispatcher) m_ctx.dispatcher->openDirect(kDirectoPazSalvo);
            return p;
        default:
            break;
    }
    if (m_view) m_view->abrir(p);
    return p;
}

void Parametros::cerrar() {
    // Makes a second call harmless, as when the destructor follows an explicit close.
    if (!m_abierto) return;
    m_abierto = false;
    // The sub-screens open and close their own tables; the number series
    // is the one a numbering prompt may have left in the main workspace.
    m_ctx.workspace.close("ICCONSEC");
    if (m_ctx.shell) m_ctx.shell->setToolbarsEnabled(true);
}

}  // namespace catalog
