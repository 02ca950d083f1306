/*
 * Describes the grids of the parameter tables and runs an editor over one of them. An EditorConfig
 * names the table, its columns and the lookup and check of each column; TablaEditor opens that
 * table, or the work table of a Hoja for the sheet, and holds copies of the records in m_records,
 * parallel to the record numbers in m_rows. A typed cell passes through leave(), which checks,
 * parses, stores and then reloads, so the copies follow the table. Tablas lists the rows of
 * ICTABLAS and turns a chosen one into a config. open() must succeed before rows can be edited.
 */
#include "catalog/parameter_editor.h"
#include "core/text.h"

#include <algorithm>
#include "core/text.h"

#include "catalog/concept_messages.h"
#include "catalog/rule_tables.h"
#include "core/lookups/account_charts.h"
#include "core/lookups/account_lookup.h"
#include "core/lookups/text_match.h"
#include "core/text.h"
#include "expr/decimal.h"

namespace catalog {

using core::lookups::textOf;
using core::text::trimmed;
using core::text::upper;
namespace var = core::lookups::var;

namespace {

Column col(std::string caption, std::string field, Lookup l = Lookup::None, Check c = Check::None) {
    Column k;
    k.caption = std::move(caption);
    k.field = std::move(field);
    k.lookup = l;
    k.check = c;
    return k;
}

// The sheet's twenty columns: accounts of QXMAE in 3 to 8, budget codes of
// QXMAEPRE from 9 on.
std::vector<Column> sheetColumns() {
    std::vector<Column> c;
    Column ren = col("Ren.", "renglon");
    ren.readOnly = true;
    c.push_back(ren);
    c.push_back(col("Actividad", "actividad", Lookup::SheetConcept, Check::SheetText));
    const std::vector<std::pair<const char*, const char*>> accounts = {
        {"CxC V. Actual", "cxcvac"}, {"CxC V. Anterior", "cxcvan"}, {"Ing. V. Actual", "ingvac"},
        {"Descuento", "descuento"},  {"Int. V. Actual", "intvac"},  {"Int. V. Anterior", "intvan"}};
    for (const auto& [cap, f] : accounts) c.push_back(col(cap, f, Lookup::Account, Check::Account));
    // Column 3 starts its lookup at the beginning of the chart and says "a
    // summary account" without an icon; column 5 says both without an icon,
    // the second under the upper-case title.
    c[2].lookupFromStart = true;
    // Indexes count from zero, so column 3 is c[2] and column 5 is c[4]. Inserting a column before
    // them would shift these settings to the wrong account.
    c[2].voice.mayorIcon = core::Icon::None;
    c[4].voice = {core::Icon::None, core::Icon::None, cmsg::kTituloMayusculas};
    const std::vector<std::pair<const char*, const char*>> budget = {
        {"Ejecución de Ingreso", "cod_prc"},       {"Ing. por Recaudar", "cod_prd"},
        {"Ing. Extrapptal", "cod_prco"},           {"Otros Ingresos", "cod_prcoc"},
        {"Interés de Ingreso", "in_prc"},          {"Interés por Recaudar", "in_prd"},
        {"Interés Extrapptal", "in_prco"},         {"Interés Otros Ing.", "in_prcoc"},
        {"Ejec. Ingreso V.Anterior", "an_prc"},    {"Ing. por Recaudar V.Anterior", "an_prd"},
        {"Ing. Extrapptal V.Anterior", "an_prco"}, {"Otros Ing. V.Anterior", "an_prcoc"}};
    for (const auto& [cap, f] : budget) c.push_back(col(cap, f, Lookup::Budget, Check::Budget));
    return c;
}

}  // namespace

// Chooses the column layout by code, trimmed and upper-cased first, so " tipac " selects TIPAC.
// The table name comes from archivo except for TABCO, which replaces it and switches the editor to
// sheet mode. A code with no layout here gives nullopt, which Tablas::abrir() passes on as
// "nothing to open".
std::optional<EditorConfig> editorConfig(std::string_view codigo, std::string_view descripcio,
                                         std::string_view archivo) {
    EditorConfig e;
    e.code = upper(trimmed(codigo));
    e.caption = trimmed(descripcio);
    e.table = upper(trimmed(archivo));
    e.nocerrar = "ICTABLAS";
    const std::string& c = e.code;
    if (c == "TABCO") {
        e.table = std::string(kIcmlqprv);
        e.sheet = true;
        e.columns = sheetColumns();
    } else if (c == "TIPAC") {
        e.columns = {col("Periodo", "periodo"),       col("Grupo", "grupo"),
                     col("Codigo", "codigo"),         col("Descripción", "actividad"),
                     col("Porcentaje", "porcentaje"), col("Valor", "valor"),
                     col("Factor", "factor")};
    } else if (c == "INAAN" || c == "DEAAN") {
        // Asks reload() to list the rows in the order of the table's first tag; a table without
        // tags falls back to the plain scan.
        e.followFirstTag = true;
        e.columns = {
            col("Periodo", "periodo"), col("Porcentaje", "porcentaje"),
            col("Conceptos", "conceptos", Lookup::ConceptListNoRepeat, Check::ConceptListImpre)};
    } else if (c == "DIAAC") {
        e.followFirstTag = true;
        e.columns = {
            col("Periodo", "periodo"), col("Mes", "mes"), col("% Descuento", "descuento"),
            col("% Interes", "intereses"),
            col("Conceptos", "conceptos", Lookup::ConceptListNoRepeat, Check::ConceptList)};
    } else if (c == "PRIAB") {
        e.followFirstTag = true;
        e.columns = {col("Código", "codcon"), col("Descripcion", "descripcio"),
                     col("Prioridad", "numeprio")};
    } else if (c == "JUEGO") {
        e.followFirstTag = true;
        e.columns = {col("Periodo", "periodo"), col("Concepto", "codjue"),
                     col("Descripción", "descripcio"), col("Monto", "monto")};
    } else if (c == "DESES") {
        e.columns = {col("Código", "codigo"),
                     col("Descripción", "descripcio"),
                     col("Porce", "porcentaje"),
                     col("Valor", "valor"),
                     col("Condición", "condicion", Lookup::None, Check::Expression),
                     col("Conceptos", "conceptos", Lookup::ConceptList, Check::ConceptListImpre)};
    } else if (c == "CORRE") {
        e.columns = {col("Vig. Desde", "vigenciad"),
                     col("Vig. Hasta", "vigenciah"),
                     col("Modo", "modo"),
                     col("% Porcen", "porcen"),
                     col("CxC V. Actual", "codigo", Lookup::Account, Check::Account),
                     col("Ing. V. actual", "ingvac", Lookup::Account, Check::Account),
                     col("Ejecución de ingreso", "ejeing", Lookup::Budget),
                     col("Ing. por recaudar", "ingreca", Lookup::Budget),
                     col("Ing. Extrapptal", "ingextra", Lookup::Budget)};
        // Index 4 is "CxC V. Actual" in the list just above, so the number must follow any change
        // to the order of those columns.
        e.columns[4].voice = {core::Icon::None, core::Icon::None, cmsg::kTituloMayusculas};
    } else {
        return std::nullopt;  // EXTEM is edited from the concepts screen
    }
    return e;
}

// Builds the layout for the rule table of one concept. The table name is derived from the concept
// code by ruleTableName() rather than read from a list, and the kExtem concept gets one extra
// column at the end, so the indexes of the shared columns stay the same.
EditorConfig ruleEditorConfig(std::string_view codcon, std::string_view descripcio) {
    EditorConfig e;
    e.code = std::string(kCodigoConceptos);
    e.concepto = upper(trimmed(codcon));
    e.table = ruleTableName(codcon);
    e.caption = trimmed(descripcio);
    e.nocerrar = std::string(kIcconcep);
    e.columns = {col("Vig. Desde", "vigenciad"),
                 col("Vig. Hasta", "vigenciah"),
                 col("Descripción", "descripcio"),
                 col("Porcentaje", "porcentaje"),
                 col("Valor", "valor"),
                 col("Condición", "condicion", Lookup::None, Check::Expression),
                 col("Base", "base", Lookup::RuleBase, Check::Base),
                 col("Código", "codigo")};
    if (e.concepto == kExtem) e.columns.push_back(col("Porcent_Emplazam", "por_empl"));
    return e;
}

// ---------------------------------------------------------------- editor

TablaEditor::TablaEditor(core::Session& session, core::Dialogs& dialogs,
                         std::filesystem::path dataFolder, EditorConfig config,
                         TablaEditorView* view)
    : m_session(session),
      m_dialogs(dialogs),
      m_path(std::move(dataFolder)),
      m_config(std::move(config)),
      m_view(view) {}

TablaEditor::~TablaEditor() = default;

// The one place that decides between the sheet's work table and a plain table. The result is null
// before open() and after guardarYSalir() or escape(), so code that dereferences it directly
// relies on the editor being open.
storage::Table* TablaEditor::table() const {
    return m_hoja ? m_hoja->work() : m_table.get();
}

// Maps a grid column to a field position in the open table. The result is negative for a closed
// table, a column out of range or a field the table lacks, and callers treat these cases alike:
// the cell reads as empty and cannot be stored.
int TablaEditor::fieldOf(int column) const {
    storage::Table* t = table();
    if (!t || column < 0 || column >= columnCount()) return -1;
    return t->fieldIndex(m_config.columns[static_cast<size_t>(column)].field);
}

void TablaEditor::fault(const storage::Status& s) {
    m_dialogs.stop(std::string(cmsg::kErrorNo) + std::to_string(static_cast<int>(s.code())) +
                       std::string(cmsg::kMensaje) + s.message(),
                   cmsg::kTituloError);
}

void TablaEditor::refreshView() {
    if (m_view) m_view->refresh();
}

// Opens the sheet or the plain table, loads the rows and puts the bar on the first one, or on -1
// when there are none. Failures to build the sheet or open the table are shown here, except a
// locked sheet; a failed folder open or first load is only returned, so the caller has to look at
// the status.
storage::Status TablaEditor::open() {
    if (m_config.sheet) {
        m_hoja = std::make_unique<Hoja>(m_dialogs, m_path);
        storage::Status st = m_hoja->build();
        if (!st) {
            if (st.code() != storage::Code::Locked) fault(st);
            // Dropping the sheet makes table() null again, so a failed build leaves no half-open
            // editor behind.
            m_hoja.reset();
            return st;
        }
    } else {
        auto folder = storage::DataFolder::open(m_path);
        if (!folder) return folder.status();
        m_folder = std::move(*folder);
        auto t = m_folder->openTable(m_config.table);
        if (!t) {
            if (t.status().code() == storage::Code::NotFound)
                m_dialogs.stop(std::string(cmsg::kTablaNoExiste) + m_config.table);
            else
                fault(t.status());
            return t.status();
        }
        m_table = std::move(*t);
    }
    STORAGE_TRY(reload());
    m_current = m_rows.empty() ? -1 : 0;
    return {};
}

// Rebuilds m_rows and m_records from the table while keeping the bar on the same record. Positions
// can change with the order, so the current row is remembered by record number, with 0 meaning no
// row to keep. It runs after each write because value(), text() and store() work from these
// copies.
storage::Status TablaEditor::reload() {
    const uint32_t keep = m_current >= 0 && m_current < rowCount() ? recno(m_current) : 0;
    m_rows.clear();
    m_records.clear();
    storage::Table* t = table();
    if (m_hoja) {
        auto r = m_hoja->rows();
        if (!r) return r.status();
        m_rows = std::move(*r);
    } else if (m_config.followFirstTag && !t->tags().empty()) {
        auto r = t->ordered(t->tags().front().name);
        if (!r) return r.status();
        m_rows = std::move(*r);
    } else {
        for (auto c = t->scan(); c.valid();) {
            m_rows.push_back(c.recno());
            STORAGE_TRY(c.next());
        }
    }
    // Records are read in the order of m_rows, so one index serves both vectors.
    for (uint32_t r : m_rows) {
        auto rec = t->read(r);
        if (!rec) return rec.status();
        m_records.push_back(std::move(*rec));
    }
    if (keep) {
        auto it = std::find(m_rows.begin(), m_rows.end(), keep);
        // When the record is gone the bar keeps its position, limited to the last row: from
        // position 4 with four rows left, min(4, 3) gives 3, and with none left it becomes -1.
        m_current = it == m_rows.end() ? std::min(m_current, rowCount() - 1)
                                       : static_cast<int>(it - m_rows.begin());
    }
    return {};
}

// -1 is accepted and means no current row; other values out of range are ignored and the bar stays
// put.
void TablaEditor::setCurrent(int row) {
    if (row >= -1 && row < rowCount()) m_current = row;
}

expr::Value TablaEditor::value(int row, int column) const {
    const int f = fieldOf(column);
    // Cells that don't exist read as empty text, so text() and the lookup slots need no range
    // check of their own.
    if (f < 0 || row < 0 || row >= rowCount()) return expr::Value(std::string());
    return m_records[static_cast<size_t>(row)][static_cast<size_t>(f)];
}

std::optional<storage::FieldDef> TablaEditor::numberField(int column) const {
    const int f = fieldOf(column);
    if (f < 0) return std::nullopt;
    const storage::FieldDef& d = table()->fields()[static_cast<size_t>(f)];
    // Both numeric field types count as numbers, matching the cases parse() handles; other types
    // give nullopt.
    if (d.type != 'N' && d.type != 'F') return std::nullopt;
    return d;
}

int TablaEditor::textWidth(int column) const {
    const int f = fieldOf(column);
    if (f < 0) return 0;
    const storage::FieldDef& d = table()->fields()[static_cast<size_t>(f)];
    // Zero means no character width applies, either because the field isn't of type C or because
    // the column has no field.
    return d.type == 'C' ? d.width : 0;
}

// Gives the display form of a cell, with trailing blanks removed from text and logical values
// shown as S or N. leave() compares typed input with this same form to detect an unchanged cell,
// so changing the format here also changes what counts as an edit.
std::string TablaEditor::text(int row, int column) const {
    const expr::Value v = value(row, column);
    if (v.isText()) return core::text::trimmedRight(v.text());
    if (v.isLogical()) return v.logical() ? "S" : "N";
    return core::lookups::displayText(v);
}

// Converts typed text to the type of the column's field, or shows a message and returns nullopt
// when a number is malformed or too large. The column must have a field, which leave() makes sure
// of before calling. An empty numeric cell becomes zero.
std::optional<expr::Value> TablaEditor::parse(int column, std::string_view typed) {
    const int f = fieldOf(column);
    const storage::FieldDef& def = table()->fields()[static_cast<size_t>(f)];
    const std::string t = trimmed(typed);
    switch (def.type) {
        case 'N':
        case 'F': {
            if (t.empty()) return expr::Value(expr::Decimal{});
            std::string n = t;
            // A comma is taken as the decimal mark only when no period is present: "12,5" becomes
            // 12.5, while "1,234.5" goes to the parser unchanged.
            if (n.find('.') == std::string::npos) std::replace(n.begin(), n.end(), ',', '.');
            auto d = expr::Decimal::parse(n);
            if (!d) {
                m_dialogs.stop(cmsg::kNumeroInvalido);
                return std::nullopt;
            }
            // Rounding comes before the size test because it can add a digit: with two decimals
            // 9.996 becomes 10.00, and that is the value that has to fit the field.
            const expr::Decimal r = d->round(def.decimals);
            if (!r.toField(def.width, def.decimals)) {
                m_dialogs.stop(cmsg::kNumeroGrande);
                return std::nullopt;
            }
            return expr::Value(r);
        }
        case 'L': {
            const std::string u = upper(t);
            // Any other entry, including an empty one, is stored as false. "S" must stay in this
            // list because text() shows true that way.
            return expr::Value(u == "S" || u == "T" || u == ".T." || u == "Y" || u == "SI");
        }
        default: {
            // Codes of the charts and concept lists are kept without blanks
            // around them, as every reader compares them trimmed.
            const Check k = m_config.columns[static_cast<size_t>(column)].check;
            const bool code = k == Check::Account || k == Check::Budget ||
                              k == Check::ConceptList || k == Check::ConceptListImpre;
            return expr::Value(code ? t : std::string(typed));
        }
    }
}

// Runs the column's check on the text before it is parsed. The text is passed by reference, and
// the concept list checks replace it with their own version even when they refuse it, so leave()
// parses or hands back the altered text. False means refused, whether by the rule itself or
// because the tables needed for the check could not be read.
bool TablaEditor::runCheck(int column, std::string& text) {
    const Column& c = m_config.columns[static_cast<size_t>(column)];
    switch (c.check) {
        case Check::None:
            return true;
        case Check::ConceptList:
        case Check::ConceptListImpre: {
            // While this flag is set, concept lists pass without being checked or rewritten.
            if (m_lookupInUse) return true;
            auto codes = catalogCodes(m_path);
            if (!codes) {
                fault(codes.status());
                return false;
            }
            ListCheck r =
                checkConceptList(text, *codes, c.check == Check::ConceptListImpre, m_dialogs);
            text = r.text;
            return r.accepted;
        }
        case Check::Account:
        case Check::Budget: {
            auto ok = checkAccount(m_path,
                                   c.check == Check::Budget ? core::lookups::charts::kQxmaepre
                                                            : core::lookups::charts::kQxmae,
                                   text, c.voice, m_dialogs);
            // A storage failure is reported through fault(), unlike an account that was looked up
            // and refused, which comes back as false in *ok.
            if (!ok) {
                fault(ok.status());
                return false;
            }
            return *ok;
        }
        case Check::Expression:
            return checkExpression(text, m_dialogs);
        case Check::Base:
            return checkBase(text, m_dialogs);
        case Check::SheetText:
            return checkSheetText(text, m_dialogs);
    }
    return true;
}

// Writes one cell by copying the cached record, changing a single field and updating the whole
// record. The row must be valid, as only the column is tested here. No check is run, so callers
// such as pickConcept() store their value exactly as built.
storage::Status TablaEditor::store(int row, int column, const expr::Value& v) {
    const int f = fieldOf(column);
    if (f < 0) return storage::Status::invalid("columna sin campo");
    storage::Record rec = m_records[static_cast<size_t>(row)];
    rec[static_cast<size_t>(f)] = v;
    STORAGE_TRY(table()->update(recno(row), rec));
    // Set before reload() so that the edited record is the one followed to its new position.
    m_current = row;
    return reload();
}

// Handles the user leaving a cell. The result says whether the move may go ahead and which text
// the cell should show. Positions outside the grid are accepted untouched; a read-only or
// fieldless cell is accepted too, but gets its stored text back, which discards the typing. A
// refused check, a failed parse or a failed write returns accepted as false.
TablaEditor::Leave TablaEditor::leave(int row, int column, std::string_view typed) {
    Leave out{true, std::string(typed)};
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return out;
    const Column& c = m_config.columns[static_cast<size_t>(column)];
    if (c.readOnly || fieldOf(column) < 0) {
        out.text = text(row, column);
        return out;
    }
    // An unchanged cell is not checked again.
    if (out.text == text(row, column)) return out;
    if (!runCheck(column, out.text)) {
        out.accepted = false;
        return out;
    }
    auto v = parse(column, out.text);
    if (!v) {
        out.accepted = false;
        return out;
    }
    if (storage::Status st = store(row, column, *v); !st) {
        fault(st);
        out.accepted = false;
        return out;
    }
    // Read through m_current instead of row, because the reload may have moved the record: if a
    // changed key sends row 2 to position 5, row 2 now shows another record.
    out.text = text(m_current, column);
    refreshView();
    return out;
}

// Adds a concept picked from a lookup to the cell and stores it at once, without going through
// runCheck(). False means nothing was stored: the position is invalid, the column takes no
// concepts, the concept is already there, or the write failed.
bool TablaEditor::pickConcept(int row, int column, std::string_view code) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return false;
    const Column& c = m_config.columns[static_cast<size_t>(column)];
    const std::string now = text(row, column);
    const std::string add = trimmed(code);
    std::string result;
    if (c.lookup == Lookup::RuleBase) {
        if (containsName(now, add)) {
            m_dialogs.stop(cmsg::kConceptoIncluido);
            return false;
        }
        // A base is an expression, so the name is joined without a separator: "A1+" and "B2" give
        // "A1+B2".
        result = trimmed(now) + add;
    } else if (c.lookup == Lookup::ConceptList || c.lookup == Lookup::ConceptListNoRepeat) {
        // Only the no-repeat kind refuses a concept already listed; a plain concept list lets the
        // same code in twice.
        if (c.lookup == Lookup::ConceptListNoRepeat && listIncludes(now, add)) {
            m_dialogs.stop(cmsg::kConceptoIncluido);
            return false;
        }
        // List items are joined with a comma, and the first one goes in without it: "" and "01"
        // give "01", then "02" gives "01,02".
        result = trimmed(now).empty() ? add : trimmed(now) + "," + add;
    } else {
        return false;
    }
    if (storage::Status st = store(row, column, expr::Value(result)); !st) {
        fault(st);
        return false;
    }
    refreshView();
    return true;
}

// Leaves the target cell and the search mode in the session for the account lookup and returns the
// chart to open. Cells are numbered from 1 there, hence column + 1. The column isn't
// range-checked, so it must be a valid one.
std::string_view TablaEditor::prepareAccountLookup(int column) {
    const Column& c = m_config.columns[static_cast<size_t>(column)];
    m_session.set(var::kGridcolumna, core::lookups::AccountLookup::parameterCell(column + 1));
    m_session.set(var::kF4, !c.lookupFromStart);
    return c.lookup == Lookup::Budget ? core::lookups::charts::kQxmaepre
                                      : core::lookups::charts::kQxmae;
}

// Exposes the grid cells to the lookups as named targets. The binding receives raw pointers to
// slots owned by m_slots, so the slots must live as long as it does; this is why a new binding
// replaces the old one before m_slots is cleared.
void TablaEditor::bindTargets(core::lookups::Targets& targets) {
    m_binding = std::make_unique<core::lookups::ScreenBinding>(
        targets, std::string(core::lookups::screen::kFrmtabla));
    m_slots.clear();
    auto cell = [this](int column) {
        // The slot captures the column but reads m_current when it is called, so it follows the
        // bar as the user moves between rows.
        return std::make_unique<core::lookups::FunctionSlot>(
            [this, column] { return expr::Value(m_current >= 0 ? text(m_current, column) : ""); },
            [this, column](const expr::Value& v) {
                if (m_current < 0) return;
                const std::string t = v.isText() ? v.text() : std::string();
                const Column& c = m_config.columns[static_cast<size_t>(column)];
                if (c.lookup == Lookup::SheetConcept) {
                    // The concept lookup's choice: stored as written.
                    if (storage::Status st = store(m_current, column, expr::Value(t)); !st)
                        fault(st);
                    refreshView();
                } else {
                    // Other choices take the same path as typed text, so a value the check refuses
                    // leaves the cell as it was.
                    leave(m_current, column, t);
                }
            });
    };
    for (int i = 0; i < columnCount(); ++i) {
        m_slots.push_back(cell(i));
        m_binding->bind(core::lookups::gridCell(i + 1), m_slots.back().get());
    }
    if (m_config.sheet) {
        // The name is captured as a view, so it must outlive the slot; the string literals passed
        // below do. These slots write straight to the record without a check and without redrawing
        // the grid, which is left to the kGridRefresh action.
        auto field = [this](std::string_view name) {
            return std::make_unique<core::lookups::FunctionSlot>(
                [this, name] {
                    const int f = table()->fieldIndex(name);
                    if (m_current < 0 || f < 0) return expr::Value(std::string());
                    return m_records[static_cast<size_t>(m_current)][static_cast<size_t>(f)];
                },
                [this, name](const expr::Value& v) {
                    const int f = table()->fieldIndex(name);
                    if (m_current < 0 || f < 0) return;
                    storage::Record rec = m_records[static_cast<size_t>(m_current)];
                    rec[static_cast<size_t>(f)] = v;
                    storage::Status st = table()->update(recno(m_current), rec);
                    if (st) st = reload();
                    if (!st) fault(st);
                });
        };
        m_slots.push_back(field("actividad"));
        m_binding->bind(std::string(core::lookups::ctl::kTemtablaActividad), m_slots.back().get());
        m_slots.push_back(field("codcon"));
        m_binding->bind(std::string(core::lookups::ctl::kTemtablaCodcon), m_slots.back().get());
    }
    m_binding->bindAction(std::string(core::lookups::ctl::kGridRefresh), [this] { refreshView(); });
}

void TablaEditor::primero() {
    if (rowCount()) m_current = 0;
    refreshView();
}

void TablaEditor::anterior() {
    // Covers both the first row and the empty grid, where m_current is -1.
    if (m_current <= 0) {
        m_dialogs.notice(cmsg::kPrincipio);
        return;
    }
    --m_current;
    refreshView();
}

void TablaEditor::siguiente() {
    // In an empty grid m_current is -1, so 0 >= 0 gives the notice; with rows present, -1 moves to
    // the first one.
    if (m_current + 1 >= rowCount()) {
        m_dialogs.notice(cmsg::kFinal);
        return;
    }
    ++m_current;
    refreshView();
}

void TablaEditor::ultimo() {
    if (rowCount()) m_current = rowCount() - 1;
    refreshView();
}

// Adds an empty row, after the current one in the sheet or appended to a plain table, and moves
// the bar and the focus to it.
void TablaEditor::nuevo() {
    storage::Status st;
    uint32_t added = 0;
    if (m_hoja) {
        // Record number 0 tells the sheet there is no current row to insert after.
        auto r = m_hoja->insertAfter(m_current >= 0 ? recno(m_current) : 0);
        if (r) added = *r;
        st = r.status();
    } else {
        auto r = table()->append(table()->blank());
        if (r) added = *r;
        st = r.status();
    }
    if (st) st = reload();
    if (!st) {
        fault(st);
        return;
    }
    // The row is searched by record number because an ordered table need not list a new record
    // last.
    auto it = std::find(m_rows.begin(), m_rows.end(), added);
    if (it != m_rows.end()) m_current = static_cast<int>(it - m_rows.begin());
    refreshView();
    // In the sheet column 0 is the read-only "Ren.", so the focus goes to column 1.
    if (m_view) m_view->focusCell(m_current, m_hoja ? 1 : 0);
}

// Removes the current row after confirmation. The sheet removes it through Hoja, while a plain
// table marks the record as deleted.
void TablaEditor::eliminar() {
    if (m_current < 0) return;
    if (!m_dialogs.ask(cmsg::kBorrarFicha, cmsg::kTituloAtencion, core::Icon::Question, true))
        return;
    storage::Status st =
        m_hoja ? m_hoja->remove(recno(m_current)) : table()->setDeleted(recno(m_current), true);
    // Saved before reload(), which may move m_current once the record is gone.
    const int was = m_current;
    if (st) st = reload();
    if (!st) {
        fault(st);
        return;
    }
    // The bar moves to the previous row as "Anterior" does.
    m_current = std::min(was, rowCount()) - 1;
    if (m_current < 0) {
        m_current = rowCount() ? 0 : -1;
        m_dialogs.notice(cmsg::kPrincipio);
    }
    refreshView();
}

// Closes the editor, saving the sheet first. A failed save returns false with everything still
// open, so the work isn't lost. A plain table needs no save step, because store() has already
// updated it with each edit.
bool TablaEditor::guardarYSalir() {
    if (m_hoja) {
        if (!m_hoja->save()) return false;
        m_hoja.reset();
    }
    m_binding.reset();
    m_table.reset();
    if (m_view) m_view->close();
    return true;
}

// Leaves without calling save() on the sheet. For a plain table this undoes nothing: edits already
// stored remain.
void TablaEditor::escape() {
    if (m_hoja) m_hoja->close();
    m_hoja.reset();
    m_binding.reset();
    m_table.reset();
    if (m_view) m_view->close();
}

// ---------------------------------------------------------------- list

Tablas::Tablas(core::Session& session, core::Dialogs& dialogs, std::filesystem::path dataFolder)
    : m_session(session), m_dialogs(dialogs), m_path(std::move(dataFolder)) {}

// Copies the list into m_rows, so the table need not stay open while the user chooses. The
// description and file columns may be absent, in which case their texts are empty.
storage::Status Tablas::open() {
    auto folder = storage::DataFolder::open(m_path);
    if (!folder) return folder.status();
    auto t = (*folder)->openTable("ICTABLAS");
    if (!t) return t.status();
    const int fc = (*t)->fieldIndex("codigo"), fd = (*t)->fieldIndex("descripcio"),
              fa = (*t)->fieldIndex("archivo");
    m_rows.clear();
    for (auto c = (*t)->scan(); c.valid();) {
        m_rows.push_back({trimmed(textOf(c.get(fc))), fd >= 0 ? trimmed(textOf(c.get(fd))) : "",
                          fa >= 0 ? trimmed(textOf(c.get(fa))) : ""});
        STORAGE_TRY(c.next());
    }
    return {};
}

// Publishes the chosen row in the session and resets the lookup variables, so that values left by
// an earlier editor don't steer the next lookup.
void Tablas::keyPressed(int row) {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
    const Row& r = m_rows[static_cast<size_t>(row)];
    m_session.set(var::kElcodigo, r.codigo);
    m_session.set("elarch", r.archivo);
    m_session.set(var::kGridcolumna, std::string(core::lookups::AccountLookup::kSinc));
    m_session.set(var::kF4de, std::string());
    m_session.set(var::kF4, false);
    m_session.set(var::kF4concepto, false);
}

// Prepares the session for the row and returns its config, or nullopt when the row is out of
// range, its code has no layout or the priorities could not be seeded. The caller still has to
// create and open the editor.
std::optional<EditorConfig> Tablas::abrir(int row) {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return std::nullopt;
    keyPressed(row);
    const Row& r = m_rows[static_cast<size_t>(row)];
    auto config = editorConfig(r.codigo, r.descripcio, r.archivo);
    if (!config) return std::nullopt;
    m_session.set(var::kF4corre, config->code == "CORRE");
    // Priorities are seeded before the config is returned, so the editor that opens the table
    // afterwards finds them in place.
    if (config->code == "PRIAB") {
        auto folder = storage::DataFolder::open(m_path);
        storage::Status st = folder ? seedPriorities(**folder) : folder.status();
        if (!st) {
            m_dialogs.stop(std::string(cmsg::kErrorNo) +
                               std::to_string(static_cast<int>(st.code())) +
                               std::string(cmsg::kMensaje) + st.message(),
                           cmsg::kTituloError);
            return std::nullopt;
        }
    }
    return config;
}

// Erases two of the variables set by keyPressed() and abrir(); the others stay in the session.
void Tablas::close() {
    m_session.erase(var::kF4concepto);
    m_session.erase(var::kF4corre);
}

}  // namespace catalog
