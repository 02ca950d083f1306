#pragma once
// The parameter table editor: the list screen "Parametrización de Tablas"
// over ICTABLAS (KEL12) and the editor window (grid and record bar) that it,
// the concepts screen and the assessment sheet open. The window is
// configured by a code ("TABCO", "TIPAC", ... or "CONCEPTOS" for a concept's
// rule table) that gives each column its caption, field, lookup (F4) and the
// check run when a cell is left. Tables are edited in place: a cell is
// stored when it is left, a new row when it is appended, a deleted row is
// marked at once; only the sheet goes through its work table (sheet.h).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/cell_checks.h"
#include "catalog/sheet.h"
#include "core/lookups/targets.h"
#include "core/ports/dialogs.h"
#include "core/session.h"
#include "storage/folder.h"

namespace catalog {

inline constexpr std::string_view kCodigoConceptos = "CONCEPTOS";

enum class Lookup {
    None,
    ConceptList,          // concept picker, appended to the list
    ConceptListNoRepeat,  // the same, refusing a code already listed
    Account,              // account lookup on QXMAE
    Budget,               // account lookup on QXMAEPRE
    SheetConcept,         // concept lookup of the sheet's "Actividad"
    RuleBase,             // concept picker appended to a rule's "Base"
};

enum class Check {
    None,
    ConceptList,       // concept list
    ConceptListImpre,  // concept list where "IMPRE" passes
    Account,           // code of QXMAE
    Budget,            // code of QXMAEPRE
    Expression,        // a stored condition
    Base,              // a rule's base
    SheetText,         // a sheet row's text (formula after "=")
};

struct Column {
    std::string caption;
    std::string field;
    Lookup lookup = Lookup::None;
    Check check = Check::None;
    AccountVoice voice;
    bool readOnly = false;
    // The account lookup starts at the beginning of the chart, not on the
    // cell's code.
    bool lookupFromStart = false;
};

struct EditorConfig {
    std::string code;     // elcodigo
    std::string table;    // the table edited (ICMLQPRV for the sheet)
    std::string caption;  // window caption
    std::vector<Column> columns;
    bool sheet = false;           // edited through the work table
    bool followFirstTag = false;  // rows in the order of the table's first tag
    std::string concepto;         // CONCEPTOS: the concept whose rules these are
    std::string nocerrar;         // the one table "Guardar y Salir" leaves open
};

// The configuration of an ICTABLAS code; nullopt for "EXTEM" and for codes
// without an editor.
std::optional<EditorConfig> editorConfig(std::string_view codigo, std::string_view descripcio,
                                         std::string_view archivo);
// The configuration of a concept's rule table (eight columns, nine for EXTEM).
EditorConfig ruleEditorConfig(std::string_view codcon, std::string_view descripcio);

// What the editor asks of its window.
class TablaEditorView {
public:
    virtual ~TablaEditorView() = default;
    virtual void refresh() {}
    virtual void focusCell(int /*row*/, int /*column*/) {}
    virtual void close() {}
};

class TablaEditor {
public:
    TablaEditor(core::Session& session, core::Dialogs& dialogs, std::filesystem::path dataFolder,
                EditorConfig config, TablaEditorView* view = nullptr);
    ~TablaEditor();
    TablaEditor(const TablaEditor&) = delete;
    TablaEditor& operator=(const TablaEditor&) = delete;

    void setView(TablaEditorView* view) { m_view = view; }
    // Opens the table (or builds the sheet's work table). A missing table or
    // a sheet being edited elsewhere is told to the user and returned.
    storage::Status open();
    const EditorConfig& config() const { return m_config; }

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    int columnCount() const { return static_cast<int>(m_config.columns.size()); }
    int current() const { return m_current; }  // -1: no row
    void setCurrent(int row);
    uint32_t recno(int row) const { return m_rows[static_cast<size_t>(row)]; }
    // The cell's stored value and the text shown for it (columns from 0).
    expr::Value value(int row, int column) const;
    // The field behind a column when it is a number (N or F); nullopt else.
    std::optional<storage::FieldDef> numberField(int column) const;
    // The width of a text column's field; 0 for other columns.
    int textWidth(int column) const;
    std::string text(int row, int column) const;

    // Leaving a cell with the text typed into it: the column's check, then
    // the value is stored. Refused: the message was shown, nothing is stored
    // and the focus stays; `text` is what the cell holds afterwards.
    struct Leave {
        bool accepted = true;
        std::string text;
    };
    Leave leave(int row, int column, std::string_view typed);

    // The concept picker's choice for a list column or a rule's "Base".
    // false when refused (already listed / included), with its message.
    bool pickConcept(int row, int column, std::string_view code);
    // While a lookup opened from a cell is in use the concept-list check is
    // suspended.
    void setLookupInUse(bool v) { m_lookupInUse = v; }
    // Sets the lookup variables for F4 in an account column and returns the
    // chart that the lookup lists.
    std::string_view prepareAccountLookup(int column);
    // Binds the current row's cells (and the sheet row being edited) under
    // Frmtabla, where the account and concept lookups write their choice.
    void bindTargets(core::lookups::Targets& targets);

    // The record bar.
    void primero();
    void anterior();
    void siguiente();
    void ultimo();
    void nuevo();
    void eliminar();
    // true: the window closes. The sheet is written back first; a fault keeps
    // the window open with the work table as it was.
    bool guardarYSalir();
    // Esc on the window: the work table is closed, nothing written back.
    void escape();

private:
    storage::Status reload();
    storage::Status store(int row, int column, const expr::Value& v);
    std::optional<expr::Value> parse(int column, std::string_view typed);
    bool runCheck(int column, std::string& text);
    void fault(const storage::Status& s);
    void refreshView();
    storage::Table* table() const;
    int fieldOf(int column) const;

    core::Session& m_session;
    core::Dialogs& m_dialogs;
    std::filesystem::path m_path;
    EditorConfig m_config;
    TablaEditorView* m_view;
    std::unique_ptr<storage::DataFolder> m_folder;
    std::unique_ptr<storage::Table> m_table;
    std::unique_ptr<Hoja> m_hoja;
    std::vector<uint32_t> m_rows;
    std::vector<storage::Record> m_records;
    int m_current = -1;
    bool m_lookupInUse = false;
    std::unique_ptr<core::lookups::ScreenBinding> m_binding;
    std::vector<std::unique_ptr<core::lookups::Slot>> m_slots;
};

// The list screen "Parametrización de Tablas".
class Tablas {
public:
    struct Row {
        std::string codigo, descripcio, archivo;  // trimmed
    };
    Tablas(core::Session& session, core::Dialogs& dialogs, std::filesystem::path dataFolder);
    storage::Status open();  // reads ICTABLAS
    const std::vector<Row>& rows() const { return m_rows; }
    // A key pressed on a row: the editor's variables are set again.
    void keyPressed(int row);
    // Enter on a row: its editor's configuration (nullopt: no window). The
    // priority table is seeded first when empty.
    std::optional<EditorConfig> abrir(int row);
    // Esc: the editor's variables are released.
    void close();

private:
    core::Session& m_session;
    core::Dialogs& m_dialogs;
    std::filesystem::path m_path;
    std::vector<Row> m_rows;
};

}  // namespace catalog
