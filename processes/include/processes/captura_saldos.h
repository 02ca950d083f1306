#pragma once
// The capture of opening balances "Captura de Saldos" (frmcaptusaldo): a
// grid of typed balances (tax year, establishment, gross income, concept,
// invoice number, amount, date), kept in the scratch table TEMPOTABLA until
// "Guardar" stores them. No widgets: the form binds its grid and buttons to
// the methods below.
//
// What it promises:
//  - every cell is checked when it is left (a four-digit year, a registered
//    establishment, a concept of ICCONCEP, a number "IC" + six digits, an
//    amount other than 0, a real date); a refused cell keeps its text and the
//    focus, with a Spanish message; "Guardar" checks every row again;
//  - "Guardar" stores, as one transaction under the data-folder lock, a row
//    of ICTRASAL and a charge of ICTRAKEL per grid row, an accounting note
//    per captured invoice number, a declared base of ICLIQBAS per
//    establishment and year, and leaves `numnc` of the working year at the
//    number after the last note used; the success box follows the commit;
//  - a grid row that cannot be stored (no catalogued activity, a concept
//    missing from the sheet copy TmpIcmlqprv) is named and nothing is
//    stored; any fault rolls everything back and keeps the rows;
//  - "Eliminar" removes the grid row only;
//  - the screen holds its lock over the data folder while it is open, so a
//    second workstation gets a stop message instead of sharing TEMPOTABLA.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/lookups/establishment_lookup.h"
#include "core/lookups/targets.h"
#include "core/screen_lock.h"
#include "expr/decimal.h"
#include "expr/value.h"
#include "storage/table.h"

namespace storage {
class DataFolder;
}

namespace processes {

inline constexpr std::string_view kTempotabla = "TEMPOTABLA";
inline constexpr std::string_view kFrmcaptusaldo = "FRMCAPTUSALDO";
// The concept cell as the concept lookup was told of it.
inline constexpr std::string_view kCeldaConcepto = "FRMCAPTUSALDO.GRId1.COlumn4.Text1.Value";

// One row of the grid; empty optionals are cells not typed yet.
struct FilaCaptura {
    std::string prdopago;  // four digits
    std::string matricula;
    std::optional<expr::Decimal> ingresos;
    std::string codcon;
    std::string numero;
    std::optional<expr::Decimal> monto;
    expr::Date fechasal;
};

// What the logic asks of its form.
class CapturaView {
public:
    virtual ~CapturaView() = default;
    virtual void refresh() {}
    virtual void focusCell(int /*row*/, int /*column*/) {}
    virtual void close() {}
};

class CapturaSaldos : public core::lookups::EstablishmentReceiver,
                      public core::lookups::ConceptReceiver {
public:
    enum Columna { kAnio, kMatricula, kIngresos, kConcepto, kNumero, kMonto, kFecha, kColumnas };
    // What Enter in a cell opens.
    enum class Lookup { Ninguno, Establecimiento, Concepto };

    CapturaSaldos(core::Context& ctx, core::lookups::Targets& targets, CapturaView* view = nullptr);
    ~CapturaSaldos() override;
    CapturaSaldos(const CapturaSaldos&) = delete;
    CapturaSaldos& operator=(const CapturaSaldos&) = delete;
    void setView(CapturaView* view) { m_view = view; }

    // Takes the screen's lock, makes TEMPOTABLA afresh (no row), sets
    // NOMFORMULARIO and binds the lookups' receivers. False when refused
    // (told).
    bool abrir();

    static std::string_view encabezado(int columna);
    static storage::FieldDef campo(int columna);  // the TEMPOTABLA field
    int filas() const { return static_cast<int>(m_filas.size()); }
    const FilaCaptura& fila(int i) const { return m_filas[static_cast<size_t>(i)]; }
    int actual() const { return m_actual; }
    void setActual(int fila);
    std::string texto(int fila, int columna) const;

    // Leaving a cell with what was typed (numbers in plain form, the date as
    // "YYYYMMDD" or ""): checked and stored, or refused with a message.
    struct Salida {
        bool aceptada = true;
        std::string texto;  // what the cell holds afterwards
    };
    Salida dejarCelda(int fila, int columna, std::string_view tecleado);
    // Entering a cell: the "Número" cell gets its proposed number.
    void entrarCelda(int fila, int columna);
    // Enter in a cell holding `tecleado`: the lookup it opens, if any.
    Lookup lookupDeEnter(int fila, int columna, std::string_view tecleado) const;
    // Sets the selectors of a lookup just before it opens.
    void prepararLookup(Lookup l);

    // The buttons.
    void nuevo();
    void eliminar();
    void primero();
    void anterior();
    void siguiente();
    void ultimo();
    bool movimientosHabilitados() const { return m_moverHabilitado; }
    bool guardarHabilitado() const { return m_guardarHabilitado; }
    // True when stored (the screen then closes).
    bool guardar();

    // EstablishmentReceiver: the chosen establishment goes into the current
    // row's "Matricula" cell.
    void receive(const core::lookups::Establecimiento& e) override;
    // ConceptReceiver: the current row's "Concepto" cell.
    core::lookups::Slot* conceptBox(int laposicion) override;

private:
    struct Trabajo;
    void mostrar();
    storage::Status escribirTemporal(int fila);
    bool registrada(const std::string& matricula);
    bool revisarFila(int fila);
    storage::Status guardarEnTransaccion(storage::DataFolder& df, int& linea, bool& abandonado);

    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    CapturaView* m_view;
    std::filesystem::path m_carpeta;
    std::unique_ptr<core::ScreenLock> m_lock;
    std::unique_ptr<storage::Table> m_temporal;
    std::vector<FilaCaptura> m_filas;
    std::vector<uint32_t> m_recnos;  // the rows of TEMPOTABLA
    int m_actual = -1;
    bool m_moverHabilitado = true;
    bool m_guardarHabilitado = true;
    std::set<std::string> m_matriculas;
    std::set<std::string> m_conceptos;
    std::unique_ptr<core::lookups::Slot> m_celdaConcepto;
    bool m_ligado = false;
};

}  // namespace processes
