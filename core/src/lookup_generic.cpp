/*
 * Runs pick lists that are described by data: a spec names the table, an optional row test, the
 * columns and the column whose value is handed over. open() turns the accepted records into
 * display text in m_all, and m_shown is the working copy that filtering narrows and m_current
 * points into. aceptar() chooses the destination from the session selector and falls back on the
 * target in the spec. The functions in the generic namespace build the specs, and txtf4Dialog()
 * picks one for a text box.
 */
#include <algorithm>

#include "core/lookups/account_charts.h"
#include "core/lookups/generic_lookup.h"
#include "core/lookups/table_access.h"
#include "core/lookups/text_match.h"

namespace core::lookups {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return text::upper(a) == text::upper(b);
}

std::string fieldText(const FieldReader& f, std::string_view name) {
    return textOf(f(name));
}

GenericLookupSpec ebade(std::string caption, std::string tipo) {
    GenericLookupSpec s;
    s.caption = std::move(caption);
    s.tabla = "ICEBADE";
    // The type is captured by value because the test is kept in the spec and runs long after this
    // function has returned.
    s.where = [tipo](const FieldReader& f) { return text::trimmed(fieldText(f, "tipo")) == tipo; };
    s.columns = {{"tipo", "Tipo", 40}, {"codigo", "Código", 100}, {"nombre", "Nombre", 250}};
    s.elcampo = "codigo";
    return s;
}

}  // namespace

GenericLookup::GenericLookup(Session& session, Dialogs& dialogs, Targets& targets,
                             std::filesystem::path dataFolder, GenericLookupSpec setup)
    : m_session(session),
      m_dialogs(dialogs),
      m_targets(targets),
      m_folder(std::move(dataFolder)),
      m_spec(std::move(setup)) {}

// Reads the whole table once; later filtering works on the cells in memory. idx and m_isText run
// parallel to the columns of the spec, so their order must stay the same.
storage::Status GenericLookup::open() {
    auto t = openShared(m_folder, m_spec.tabla);
    if (!t) return t.status();
    storage::Table& tab = *t.value();
    std::vector<int> idx;
    m_isText.clear();
    for (const auto& c : m_spec.columns) {
        int i = tab.fieldIndex(c.field);
        idx.push_back(i);
        // A missing column counts as text and gets empty cells, so the list still opens.
        char type = i >= 0 ? tab.fields()[static_cast<size_t>(i)].type : 'C';
        m_isText.push_back(type == 'C' || type == 'M');
    }
    m_all.clear();
    for (auto c = tab.scan(); c.valid();) {
        // The reader looks at the cursor by reference, so it gives the fields of the current
        // record and must not be kept beyond this pass. An unknown name reads as empty text.
        FieldReader reader = [&](std::string_view name) {
            int i = tab.fieldIndex(name);
            return i >= 0 ? c.get(i) : expr::Value(std::string());
        };
        // A spec without a row test lists all records.
        if (!m_spec.where || m_spec.where(reader)) {
            std::vector<std::string> cells;
            for (int i : idx) cells.push_back(i >= 0 ? displayText(c.get(i)) : std::string());
            m_all.push_back(std::move(cells));
        }
        STORAGE_TRY(c.next());
    }
    // m_all stays complete so that an empty filter can bring the rows back without reading the
    // table.
    m_shown = m_all;
    m_current = m_shown.empty() ? std::nullopt : std::optional<int>(0);
    return {};
}

// The indexes are not checked: position must lie within the shown rows and column within the
// columns of the spec.
const std::string& GenericLookup::cell(int position, int column) const {
    return m_shown[static_cast<size_t>(position)][static_cast<size_t>(column)];
}

void GenericLookup::setCurrent(std::optional<int> position) {
    if (position && (*position < 0 || *position >= rowCount())) position.reset();
    m_current = position;
}

// Filters add up, because each works on the rows still shown: "CAJA" followed by "NORTE" leaves
// rows that contain both. Blank text restores the full list. Either way the selection returns to
// the first row, or to none if the list is empty.
void GenericLookup::filtrar(std::string_view text) {
    std::string t = text::trimmed(text);
    if (t.empty()) {
        m_shown = m_all;
    } else {
        std::vector<std::string> words = splitWords(t);
        std::vector<std::vector<std::string>> kept;
        for (auto& r : m_shown) {
            bool ok = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
                // Each word needs a match in some text column; numbers, dates and logical values
                // are displayed but not searched.
                for (size_t c = 0; c < r.size(); ++c)
                    if (m_isText[c] && text::contains(r[c], w)) return true;
                return false;
            });
            if (ok) kept.push_back(r);
        }
        m_shown = std::move(kept);
    }
    m_current = m_shown.empty() ? std::nullopt : std::optional<int>(0);
}

void GenericLookup::aceptar() {
    if (!m_current) return;
    int col = -1;
    for (size_t i = 0; i < m_spec.columns.size(); ++i)
        if (sameName(m_spec.columns[i].field, m_spec.elcampo)) col = static_cast<int>(i);
    // The value is taken from the displayed cells, so elcampo has to name one of the columns;
    // otherwise nothing is handed over.
    if (col < 0) return;
    const std::string value = text::trimmedRight(cell(*m_current, col));
    const std::string sel = m_session.text(var::kF4de);
    const std::string tabla(screen::kFrmtabla);
    const std::string laforma(screen::kLaforma);

    // Appends to a comma list, refusing a code already one of its items when
    // asked to.
    auto appendList = [&](const SlotKey& key, bool refuseRepeated) {
        std::string now = m_targets.readText(key);
        if (refuseRepeated && text::listIncludes(now, value)) {
            m_dialogs.stop(kMsgConceptoIncluido);
            return;
        }
        std::string t = text::trimmed(now);
        // An empty list becomes just the value, so no leading comma appears: "" gives "B02", and
        // "A01" gives "A01,B02".
        m_targets.write(key, t.empty() ? value : t + "," + value);
    };

    if (sel == f4de::kTarjetas || sel == f4de::kEbade) {
        m_targets.write({laforma, std::string(ctl::kMitextbox1)}, value);
    } else if (sel == f4de::kEfectivo || sel == f4de::kBancos) {
        // The column taken decides the box, not the selector: a codigo goes to the first box and
        // any other column to the second.
        bool codigo = sameName(m_spec.elcampo, "codigo");
        m_targets.write({laforma, std::string(codigo ? ctl::kMitextbox1 : ctl::kMitextbox2)},
                        value);
    } else if (sel == f4de::kDesesp) {
        // Repeats are accepted in this list, so the same code can be added twice.
        appendList({std::string(screen::kFrmfichas), std::string(ctl::kText3Page3)}, false);
    } else if (sel == f4de::kParafact || sel == f4de::kCamposfact) {
        // The invoice format editor names its own box for the column taken.
        PickReceiver* receiver = m_targets.pickReceiver(sel);
        if (Slot* box = receiver ? receiver->pickBox(m_spec.elcampo) : nullptr)
            box->setValue(value);
    } else if (sel == f4de::kConceptos) {
        // The open concept decides which grid column holds the list. For a code other than the
        // four tested here nothing is written, even if the spec has a target of its own.
        const std::string code = text::upperTrimmed(m_session.text(var::kElcodigo));
        if (code == "INAAN" || code == "DEAAN" || code == "DIAAC") {
            // The concept list of INAAN and DEAAN is column 3, of DIAAC column 5.
            appendList({tabla, gridCell(code == "DIAAC" ? 5 : 3)}, true);
            // The refresh runs even when the code was refused as a repeat.
            m_targets.run({tabla, std::string(ctl::kGridRefresh)});
        } else if (code == "DESES") {
            appendList({tabla, gridCell(6)}, false);
            m_targets.run({tabla, std::string(ctl::kGridRefresh)});
        }
    } else if (m_spec.eltext) {
        std::string now = m_targets.readText(*m_spec.eltext);
        if (text::contains(now, value)) {
            m_dialogs.stop(kMsgConceptoIncluido);
            return;
        }
        // No comma is added here, so the separator has to be in the text already: "A01," with B02
        // gives "A01,B02".
        m_targets.write(*m_spec.eltext, text::trimmed(now) + value);
    }
}

namespace generic {

// This list and the next two read the same table and differ only in caption and in the tipo they
// let through.
GenericLookupSpec tarjetas() {
    return ebade("Tabla de Tarjetas", "TJ");
}
GenericLookupSpec efectivo() {
    return ebade("Tabla de Bancos", "FE");
}
GenericLookupSpec depositos() {
    return ebade("Entidades Bancarias para Depósito", "DP");
}

GenericLookupSpec bancos() {
    GenericLookupSpec s;
    s.caption = "Tabla de Bancos";
    s.tabla = std::string(charts::kQxbanco);
    s.columns = {{std::string(charts::kBancoNombre), "Nombre", 250},
                 {std::string(charts::kBancoNumero), "No. de Banco", 100}};
    // The name is handed over here, not the number, so aceptar() must not take it for a codigo.
    s.elcampo = std::string(charts::kBancoNombre);
    return s;
}

GenericLookupSpec conceptos() {
    GenericLookupSpec s;
    s.caption = "Tabla de Conceptos";
    s.tabla = "ICCONCEP";
    // The OPERA record is kept out of the list, so it cannot be picked.
    s.where = [](const FieldReader& f) { return text::trimmed(fieldText(f, "codcon")) != "OPERA"; };
    s.columns = {{"codcon", "Código", 80}, {"descripcio", "Descripción", 300}};
    s.elcampo = "codcon";
    return s;
}

GenericLookupSpec conceptosBase(std::string_view conceptoAbierto) {
    GenericLookupSpec s = conceptos();
    std::string open = text::trimmed(conceptoAbierto);
    // Assigning a new test discards the one set by conceptos(), so the OPERA condition is
    // repeated. The concept being edited is left out as well, so it cannot be picked for its own
    // list.
    s.where = [open](const FieldReader& f) {
        std::string c = text::trimmed(fieldText(f, "codcon"));
        return c != "OPERA" && c != open;
    };
    s.columns[1].header = "Descripcio";
    // aceptar() uses this target only when the session selector matches none of its other
    // branches.
    s.eltext = SlotKey{std::string(screen::kFrmtabla), gridCell(7)};
    return s;
}

GenericLookupSpec descuentosEspeciales() {
    GenericLookupSpec s;
    s.caption = "Tabla de Descuentos Especiales";
    s.tabla = "ICDESESP";
    s.columns = {{"codigo", "Código", 80}, {"descripcio", "Descripción", 300}};
    s.elcampo = "codigo";
    return s;
}

GenericLookupSpec formatosFacturacion() {
    GenericLookupSpec s;
    s.caption = "Formatos de Facturación";
    s.tabla = "ICFCTRA";
    s.columns = {{"codigo", "Código", 80}, {"descripcio", "Descripción", 300}};
    s.elcampo = "codigo";
    return s;
}

GenericLookupSpec camposFacturacion() {
    GenericLookupSpec s;
    s.caption = "Campos Informe de Facturación";
    s.tabla = "ICCAMFAC";
    s.columns = {{"campo", "Nombre", 150}, {"descripcio", "Porcentaje", 300}};
    s.elcampo = "campo";
    return s;
}

}  // namespace generic

// Offers a list only while the box is blank; text already typed gives no dialog. For the two
// selectors of cash and banks the box name decides: the first box opens the list of codes, any
// other box the list of banks, in line with where aceptar() writes each value.
std::optional<GenericLookupSpec> txtf4Dialog(std::string_view sel, std::string_view boxName,
                                             std::string_view boxText) {
    if (!text::trimmed(boxText).empty()) return std::nullopt;
    if (sel == f4de::kTarjetas) return generic::tarjetas();
    if (sel == f4de::kEfectivo || sel == f4de::kBancos)
        return sameName(boxName, ctl::kMitextbox1) ? generic::efectivo() : generic::bancos();
    if (sel == f4de::kEbade) return generic::depositos();
    if (sel == f4de::kParafact) return generic::formatosFacturacion();
    return std::nullopt;
}

}  // namespace core::lookups
