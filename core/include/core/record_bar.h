#pragma once
// The record bar of every screen over one table of a data folder: the ten
// buttons (first, previous, next, last, find, print, add/save, edit/undo,
// delete, exit) and the three modes (browsing, adding, editing). No widgets:
// the screen supplies hooks (RecordBarHooks) for what is its own — checks
// before a save, side rows written inside the save's transaction, what
// follows a move, its search, its report — and core::ui::RecordBarWidget
// puts the buttons on screen.
//
// Edits are held by the screen until "save": the record is then locked,
// compared with what another workstation may have stored meanwhile (the
// overwrite question), and written with the screen's side rows in one
// transaction of the folder. A failed or refused save keeps the user's
// values and the mode, so the save may be tried again; a row another
// workstation deleted meanwhile is never written.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine_messages.h"
#include "core/ports/dialogs.h"
#include "storage/folder.h"
#include "storage/table.h"

namespace core {

// The bar's own messages. The English ones are the texts the treasury knows
// and carry no title; the Spanish one says what the English bar never did.
namespace barmsg {
inline constexpr std::string_view kSinTitulo = "";
inline constexpr std::string_view kReadOnly =
    "The table is Read-Only. You will not be able to edit it.";
inline constexpr std::string_view kConflicto =
    "Data has been changed by another user. Overwrite changes with your edits?";
inline constexpr std::string_view kRecordInUse = "Record in use by another user";
inline constexpr std::string_view kFailedToUpdate = "Failed to update table: ";
inline constexpr std::string_view kErrorPrefix = "Error: ";
inline constexpr std::string_view kAskEliminar = "Desea Eliminar el registro?";
// A fault of the engine, on bars that show it before "Failed to update
// table: " (title "Error").
using errmsg::kErrorNo;
using errmsg::kMensaje;
using errmsg::kTituloError;
// Saving over a row that another workstation deleted meanwhile.
inline constexpr std::string_view kRegistroEliminado =
    "Otro usuario eliminó este registro mientras usted lo editaba: sus cambios no se "
    "grabaron.\nPuede copiarlos antes de pulsar \"Deshacer\".";
}  // namespace barmsg

// The enabled buttons of a record bar, in their order on the bar.
struct BarButtons {
    bool top = false, prev = false, next = false, end = false;
    bool find = false, print = false, add = false, edit = false, del = false, exit = false;
    bool addIsSave = false;   // save in place of add
    bool editIsUndo = false;  // undo in place of edit
};

// Which buttons a bar enables: moves only while browsing and away from the
// matching end, add/save unless the table is read-only, edit on a record
// while browsing and undo while adding or editing, delete on a record.
BarButtons barButtons(bool browsing, bool onRecord, bool topFile, bool endFile, bool readOnly);

// The nearest row after (forward) or before `from` that is not marked
// deleted; nullopt when there is none. from 0 forward gives the first row,
// from count()+1 backward the last.
std::optional<uint32_t> visibleNeighbour(storage::Table& t, uint32_t from, bool forward);

// How long a bar waits for a record another workstation holds locked.
inline constexpr int kLockRetryMs = 1000;

// Marks one row deleted under its record lock, in a transaction of the
// folder; the storage outcome tells the bar what to show.
storage::Status deleteRecord(storage::DataFolder& folder, storage::Table& t, uint32_t recno);

// The same values and deletion mark.
bool sameRecord(const storage::Record& a, const storage::Record& b);

class RecordBar;

// What a screen supplies to its bar. Every member has a do-nothing default.
class RecordBarHooks {
public:
    virtual ~RecordBarHooks() = default;
    // A record was read into the bar: a move, the start of an edit, a blank
    // one for an addition, the stored one after a save.
    virtual void loaded() {}
    // After every move, save, undo and change of mode: show the record (a
    // blank one while adding), the mode and the buttons again.
    virtual void show(const storage::Record& /*record*/) {}
    // The bar entered adding or editing.
    virtual void started() {}
    // Before a save: the values of the screen's controls go into `record`
    // (it holds the values last shown).
    virtual void collect(storage::Record& /*record*/) {}
    // The screen's checks before the save; false refuses it (the hook has
    // told the user and put the focus where it belongs).
    virtual bool checkBeforeSave() { return true; }
    // Inside the save's transaction, before anything is written: checks
    // against what is stored now (false refuses, as above).
    virtual bool checkInsideSave(const storage::Record& /*record*/) { return true; }
    // Inside the save's transaction: the screen's side rows in other tables
    // of the folder. An error rolls everything back and is reported as a
    // failed write.
    virtual storage::Status writeSideRows(storage::DataFolder& /*folder*/,
                                          const storage::Record& /*record*/) {
        return {};
    }
    // The search and the report of the screen. The search may position the
    // bar with goTo().
    virtual void find() {}
    virtual void print() {}
    // Exit: close the screen.
    virtual void close() {}
    // The deletion question was answered No.
    virtual void deleteDeclined() {}
};

class RecordBar {
public:
    enum class Mode { Browsing, Adding, Editing };

    RecordBar(core::Dialogs& dialogs, std::filesystem::path dataFolder, std::string table,
              RecordBarHooks* hooks = nullptr);
    virtual ~RecordBar();
    RecordBar(const RecordBar&) = delete;
    RecordBar& operator=(const RecordBar&) = delete;

    void setHooks(RecordBarHooks* hooks) { m_hooks = hooks; }
    // A fault of the engine is first shown in a box of its own ("Error Nº: "),
    // then as "Failed to update table: " (the register's bar does so).
    void setEngineErrorBox(bool on) { m_engineErrorBox = on; }
    // Opens the table shared (read-only when its file cannot be written) and
    // shows its first record. An error is a value; the screen then cannot open.
    storage::Status open();

    Mode mode() const { return m_mode; }
    bool editMode() const { return m_mode != Mode::Browsing; }  // EditMode
    bool addMode() const { return m_mode == Mode::Adding; }     // AddMode
    bool topFile() const { return m_topFile; }
    bool endFile() const { return m_endFile; }
    bool readOnly() const { return m_readOnly; }
    uint32_t recno() const { return m_recno; }  // 0: no record (empty table, or a new one)
    BarButtons buttons() const;
    bool canClose() const { return m_mode == Mode::Browsing; }
    storage::Table* table() const { return m_table.get(); }
    storage::DataFolder* folder() const { return m_folder.get(); }
    // The record shown, with the user's edits.
    const storage::Record& record() const { return m_values; }
    storage::Record& record() { return m_values; }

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
    // Reads the current record again (browsing) and shows it.
    void reload();
    // The bar's failure box: "Failed to update table: " with the reason.
    void failure(const storage::Status& s);

private:
    void showRecord(uint32_t recno);
    void navRefresh();
    std::optional<uint32_t> firstVisible() const;

    core::Dialogs& m_dialogs;
    std::filesystem::path m_folderPath;
    std::string m_tableName;
    RecordBarHooks* m_hooks;
    std::unique_ptr<storage::DataFolder> m_folder;
    std::unique_ptr<storage::Table> m_table;
    storage::Record m_values;  // the record shown, with the edits
    storage::Record m_asRead;  // the same record as read when the edit began

    Mode m_mode = Mode::Browsing;
    uint32_t m_recno = 0;
    uint32_t m_oldRec = 0;  // where undo returns
    bool m_topFile = true;
    bool m_endFile = true;
    bool m_readOnly = false;
    bool m_engineErrorBox = false;
};

}  // namespace core
