#pragma once
// The picture record bar for screens over one table of a data folder: the
// ten buttons of the register's bar (first, previous, next, last, find,
// print, add/save, edit/undo, delete, exit) without the register's own steps.
// No widgets: the screen shows the record it is given, hands back its edits
// before a save, and supplies the search and the report.
//
// Edits stay in the screen until "save": the record is then written inside
// a transaction, after a lock and a comparison with what another workstation
// may have stored meanwhile. A failed write leaves the table as it was and
// keeps the user's values (the bar stays adding or editing, so the save may
// be tried again).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/ports/dialogs.h"
#include "registry/record_bar.h"
#include "storage/folder.h"

namespace registry {

// What the bar asks of its screen. Every member has a do-nothing default.
class PicbtnsView {
public:
    virtual ~PicbtnsView() = default;
    // The record to show (a blank one while adding), and the mode and
    // buttons changed: show them again.
    virtual void show(const storage::Record& /*record*/) {}
    // Before a save: the values of the screen's controls go into `record`
    // (it holds the values last shown).
    virtual void collect(storage::Record& /*record*/) {}
    // The search and the report of the screen. The search may position the
    // bar with goTo().
    virtual void find() {}
    virtual void print() {}
    // Exit: close the screen.
    virtual void close() {}
};

class Picbtns {
public:
    enum class Mode { Browsing, Adding, Editing };

    Picbtns(core::Dialogs& dialogs, std::filesystem::path dataFolder, std::string table,
            PicbtnsView* view = nullptr);
    ~Picbtns();
    Picbtns(const Picbtns&) = delete;
    Picbtns& operator=(const Picbtns&) = delete;

    void setView(PicbtnsView* view) { m_view = view; }
    // Opens the table shared (read-only when its file cannot be written) and
    // shows its first record. An error is a value; the screen then cannot open.
    storage::Status open();

    Mode mode() const { return m_mode; }
    bool EditMode() const { return m_mode != Mode::Browsing; }
    bool AddMode() const { return m_mode == Mode::Adding; }
    bool topFile() const { return m_topFile; }
    bool endFile() const { return m_endFile; }
    bool readOnly() const { return m_readOnly; }
    uint32_t recno() const { return m_recno; }  // 0: no record (empty table, or a new one)
    const storage::Record& record() const { return m_values; }
    BarButtons buttons() const;
    bool canClose() const { return m_mode == Mode::Browsing; }
    storage::Table* table() const { return m_table.get(); }

    // The ten buttons.
    void top();
    void prev();
    void next();
    void end();
    void find();
    void print();
    void addOrSave();   // add / save
    void editOrUndo();  // edit / undo
    void add();
    bool save();  // true when stored
    void edit();
    void undo();  // drops the pending edits
    void remove();
    void exit();

    // Shows row `recno` while browsing (a search's result); a deleted or
    // missing row is not shown.
    void goTo(uint32_t recno);

private:
    void showRecord(uint32_t recno);
    void navRefresh();
    void failure(const storage::Status& s);
    std::optional<uint32_t> firstVisible() const;

    core::Dialogs& m_dialogs;
    std::filesystem::path m_folderPath;
    std::string m_tableName;
    PicbtnsView* m_view;
    std::unique_ptr<storage::DataFolder> m_folder;
    std::unique_ptr<storage::Table> m_table;
    storage::Record m_values;  // the record shown, with the edits collected at a save
    storage::Record m_asRead;  // the same record as read when the edit began

    Mode m_mode = Mode::Browsing;
    uint32_t m_recno = 0;
    uint32_t m_oldRec = 0;  // where undo returns
    bool m_topFile = true;
    bool m_endFile = true;
    bool m_readOnly = false;
};

}  // namespace registry
