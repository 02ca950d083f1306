#pragma once
// The generic lookup dialog `frmf4` of the small pick lists (bank and card
// entities, banks, concepts, special discounts, invoice formats and fields)
// and the lookup text box `txtf4` that opens it. The opener describes the
// list (table, condition, columns, the column taken); "ACEPTAR" writes the
// taken value as F4DE says: into the bound controls of the payment-means
// dialogs, the register and the parameter-table editor, into the box that
// the PickReceiver bound under the selector offers (the invoice format
// editor), or, with no selector that applies, into the control the opener
// named as `eltext`.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lookups/targets.h"
#include "core/ports/dialogs.h"
#include "core/session.h"
#include "storage/status.h"

namespace core::lookups {

inline constexpr std::string_view kMsgConceptoIncluido = "Concepto ya fue incluido";

struct GenericColumn {
    std::string field;
    std::string header;  // shown centred
    int width = 100;
};

// Reads a field of the row being listed, by name (empty text when missing).
using FieldReader = std::function<expr::Value(std::string_view field)>;

struct GenericLookupSpec {
    std::string caption;
    std::string tabla;                              // table of the data folder
    std::function<bool(const FieldReader&)> where;  // rows listed; all when empty
    std::vector<GenericColumn> columns;             // `campos`, in display order
    std::string elcampo;                            // the column taken
    std::optional<SlotKey> eltext;                  // receiver when no selector applies
};

class GenericLookup {
public:
    GenericLookup(Session& session, Dialogs& dialogs, Targets& targets,
                  std::filesystem::path dataFolder, GenericLookupSpec setup);

    // Lists the rows into the working list; the first row is current.
    storage::Status open();

    const GenericLookupSpec& setup() const { return m_spec; }
    int rowCount() const { return static_cast<int>(m_shown.size()); }
    int columnCount() const { return static_cast<int>(m_spec.columns.size()); }
    const std::string& cell(int position, int column) const;
    std::optional<int> current() const { return m_current; }
    void setCurrent(std::optional<int> position);

    // "FILTRAR": narrows the list shown; an empty text lists every row again.
    void filtrar(std::string_view text);
    // "ACEPTAR", Enter or a double click: writes by F4DE; the dialog then
    // closes (also after a refusal). An empty list writes nothing.
    void aceptar();

private:
    Session& m_session;
    Dialogs& m_dialogs;
    Targets& m_targets;
    std::filesystem::path m_folder;
    GenericLookupSpec m_spec;
    std::vector<bool> m_isText;
    std::vector<std::vector<std::string>> m_all;
    std::vector<std::vector<std::string>> m_shown;
    std::optional<int> m_current;
};

// The lists the openers of the system show.
namespace generic {
GenericLookupSpec tarjetas();   // "Tabla de Tarjetas": ICEBADE of tipo "TJ"
GenericLookupSpec efectivo();   // "Tabla de Bancos": ICEBADE of tipo "FE" (cash and cheque)
GenericLookupSpec bancos();     // "Tabla de Bancos": QXBANCO, taking the bank's name
GenericLookupSpec depositos();  // "Entidades Bancarias para Depósito": ICEBADE of tipo "DP"
// "Tabla de Conceptos" of the parameter-table editor: every concept but OPERA.
GenericLookupSpec conceptos();
// "Tabla de Conceptos" of a rule table's "Base" cell: every concept but OPERA
// and the concept whose rule table is open; writes into that cell.
GenericLookupSpec conceptosBase(std::string_view conceptoAbierto);
GenericLookupSpec descuentosEspeciales();  // "Tabla de Descuentos Especiales"
GenericLookupSpec formatosFacturacion();   // "Formatos de Facturación"
GenericLookupSpec camposFacturacion();     // "Campos Informe de Facturación"
}  // namespace generic

// The lookup text box: F4, or Enter, in an empty box opens the dialog that
// matches F4DE and the box; with text in the box, or another selector, the
// key acts as in a plain box (nullopt).
std::optional<GenericLookupSpec> txtf4Dialog(std::string_view f4de, std::string_view boxName,
                                             std::string_view boxText);

}  // namespace core::lookups
