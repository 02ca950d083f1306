#pragma once
// The concepts screen "Conceptos" (KEL11): the catalogue ICCONCEP edited in
// place, one row per concept. Adding a concept creates its rule table
// "IC" + code; a code that repeats one of the catalogue, or whose rule table
// would be a table of the data folder or of the system, is refused with the
// focus kept. Deleting a concept deletes its priority row and, on the
// answer Yes, its rule table; opening a concept's rule table keeps the
// payment priority in step and hands the editor's configuration to the view.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/parameter_editor.h"
#include "core/ports/dialogs.h"
#include "core/session.h"
#include "storage/folder.h"

namespace catalog {

class ConceptosView {
public:
    virtual ~ConceptosView() = default;
    virtual void refresh() {}
    virtual void focusCell(int /*row*/, int /*column*/) {}
    // Opens the rule table in the editor window, modally; returns when the
    // window has closed.
    virtual void openRules(const EditorConfig& /*config*/) {}
    virtual void close() {}
};

class Conceptos {
public:
    enum ColumnIndex { kCodigo = 0, kDescripcion = 1, kContabilizar = 2, kGenerar = 3 };
    static constexpr int kColumns = 4;

    Conceptos(core::Session& session, core::Dialogs& dialogs, std::filesystem::path dataFolder,
              ConceptosView* view = nullptr);
    ~Conceptos();
    Conceptos(const Conceptos&) = delete;
    Conceptos& operator=(const Conceptos&) = delete;

    void setView(ConceptosView* view) { m_view = view; }
    storage::Status open();  // ICCONCEP, shared

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    int current() const { return m_current; }
    void setCurrent(int row);
    std::string text(int row, int column) const;  // trimmed right
    // The code cell is editable only in the row being added.
    bool editable(int row, int column) const;
    bool adding() const { return m_adding != 0; }

    void primero();
    void anterior();
    void siguiente();
    void ultimo();
    // "Nuevo": a blank row with the next order; the focus goes to its code.
    void nuevo();
    // Leaving a cell with the text typed. false: refused, the focus stays.
    bool leave(int row, int column, std::string_view typed);
    // "Eliminar".
    void eliminar();
    // The table button: nullopt for AVALU and OPERA (nothing happens). Makes
    // the variables of the rule editor and the concept's priority row, then
    // has the view open the editor.
    std::optional<EditorConfig> abrirReglas();
    // Esc: the current row goes when its code is empty, and the screen closes.
    void escape();
    // Closing: every row without a code is deleted.
    void close();

private:
    storage::Status reload();
    bool leaveCodigo(int row, std::string_view typed);
    bool leaveSwitch(int row, int column, std::string_view typed);
    storage::Status storeField(int row, std::string_view field, const expr::Value& v);
    storage::Status makeVariables(int orden);
    storage::Status removeBlankRows(bool onlyCurrent);
    void fault(const storage::Status& s);
    std::string field(int row, std::string_view name) const;
    int orden(int row) const;

    core::Session& m_session;
    core::Dialogs& m_dialogs;
    std::filesystem::path m_path;
    ConceptosView* m_view;
    std::unique_ptr<storage::DataFolder> m_folder;
    std::unique_ptr<storage::Table> m_table;
    std::vector<uint32_t> m_rows;
    std::vector<storage::Record> m_records;
    int m_current = -1;
    uint32_t m_adding = 0;  // recno of the row being added
};

}  // namespace catalog
