/*
 * Steps through the undeleted records of one table and adds, edits and deletes them for a view
 * that may be null. open() has to succeed before the table can be worked on. showRecord() loads a
 * record and navRefresh() then works out the ends and redraws, so a move calls them in that order.
 * An edit keeps two copies, the values being changed and the record as read, and save() compares
 * the second with the table under a lock before it writes.
 */
#include "registry/picbtns.h"

#include <unistd.h>

#include "registry/messages.h"

namespace fs = std::filesystem;

namespace registry {

namespace {

// How long a save or a deletion waits for a record another workstation is
// writing at that moment.

// Unlocks the record when the write is over, whatever its outcome.
struct Unlock {
    storage::Table& t;
    // Stays 0 while no lock is held, so an append or a refused lock releases nothing.
    uint32_t recno = 0;
    // A failed unlock cannot be acted on here: the lock ends with the open.
    ~Unlock() {
        if (recno) (void)t.unlockRecord(recno);
    }
};

}  // namespace

Picbtns::Picbtns(core::Dialogs& dialogs, fs::path dataFolder, std::string table, PicbtnsView* view)
    : m_dialogs(dialogs),
      m_folderPath(std::move(dataFolder)),
      m_tableName(std::move(table)),
      m_view(view) {}

Picbtns::~Picbtns() {
    if (m_table) m_table->unlockAll();
}

storage::Status Picbtns::open() {
    auto folder = storage::DataFolder::open(m_folderPath);
    if (!folder) return folder.status();
    m_folder = std::move(folder.value());
    auto path = m_folder->find(m_tableName);
    if (!path) return storage::Status::notFound(m_tableName);
    // Without write permission on the table file the table opens read-only, and add(), edit() and
    // remove() return at once.
    m_readOnly = ::access(path->c_str(), W_OK) != 0;
    storage::OpenOptions opts;
    opts.mode = m_readOnly ? storage::OpenMode::ReadOnly : storage::OpenMode::Shared;
    auto t = m_folder->openTable(m_tableName, opts);
    if (!t) return t.status();
    m_table = std::move(t.value());
    if (m_readOnly) m_dialogs.notice(msg::kReadOnly);
    showRecord(firstVisible().value_or(0));
    navRefresh();
    return {};
}

BarButtons Picbtns::buttons() const {
    // The two end flags date from the last navRefresh(), so a move must call it before the buttons
    // are read.
    return barButtons(m_mode == Mode::Browsing, m_recno != 0, m_topFile, m_endFile, m_readOnly);
}

std::optional<uint32_t> Picbtns::firstVisible() const {
    return visibleNeighbour(*m_table, 0, true);
}

void Picbtns::showRecord(uint32_t recno) {
    storage::Record r = m_table->blank();
    if (recno != 0) {
        auto read = m_table->read(recno);
        if (read) {
            r = *read;
        } else {
            failure(read.status());
            // Blank values go with number 0, which edit() and remove() refuse.
            recno = 0;
        }
    }
    m_recno = recno;
    // m_values takes the user's changes while m_asRead stays as it was, for the comparison in
    // save().
    m_values = r;
    m_asRead = r;
}

void Picbtns::navRefresh() {
    if (m_mode == Mode::Browsing) {
        if (m_recno == 0) {
            m_topFile = m_endFile = true;
        } else {
            // Deleted records do not count: on record 2, with record 1 deleted and 3 present, top
            // is true and end is false.
            m_topFile = !visibleNeighbour(*m_table, m_recno, false);
            m_endFile = !visibleNeighbour(*m_table, m_recno, true);
        }
    } else {
        m_topFile = false;
    }
    if (m_view) m_view->show(m_values);
}

// "Failed to update table: " with the reason: the lock refused, or the
// engine's own text of the error.
void Picbtns::failure(const storage::Status& s) {
    std::string text(msg::kFailedToUpdate);
    if (s.code() == storage::Code::Locked)
        text += msg::kRecordInUse;
    else
        text += std::string(msg::kErrorPrefix) + s.message();
    m_dialogs.message(core::Icon::None, text, msg::kSinTitulo);
}

void Picbtns::top() {
    if (m_mode != Mode::Browsing || !m_table) return;
    showRecord(firstVisible().value_or(0));
    navRefresh();
}

void Picbtns::end() {
    if (m_mode != Mode::Browsing || !m_table) return;
    auto n = m_table->count();
    // The search starts one past the last record: with 5 records it begins at 6 and reads 5 first.
    showRecord(n ? visibleNeighbour(*m_table, *n + 1, false).value_or(0) : 0);
    navRefresh();
}

void Picbtns::next() {
    if (m_mode != Mode::Browsing || !m_table) return;
    // From 0 the search starts at record 1; at the end nothing is found and the record stays.
    if (auto r = visibleNeighbour(*m_table, m_recno, true)) showRecord(*r);
    navRefresh();
}

void Picbtns::prev() {
    if (m_mode != Mode::Browsing || !m_table) return;
    if (m_recno != 0)
        if (auto r = visibleNeighbour(*m_table, m_recno, false)) showRecord(*r);
    navRefresh();
}

void Picbtns::goTo(uint32_t recno) {
    if (m_mode != Mode::Browsing || !m_table) return;
    // A missing or deleted record leaves the current one in place, without a message.
    auto r = m_table->read(recno);
    if (r && !r->deleted) showRecord(recno);
    navRefresh();
}

void Picbtns::find() {
    if (m_mode != Mode::Browsing || !m_table) return;
    if (m_view) m_view->find();
    // The search may have moved the bar or the table may have changed.
    if (m_recno != 0) showRecord(m_recno);
    navRefresh();
}

void Picbtns::print() {
    if (m_mode != Mode::Browsing) return;
    if (m_view) m_view->print();
}

void Picbtns::exit() {
    if (!canClose()) return;
    if (m_view) m_view->close();
}

void Picbtns::addOrSave() {
    if (m_mode == Mode::Browsing)
        add();
    else
        save();
}

void Picbtns::editOrUndo() {
    if (m_mode == Mode::Browsing)
        edit();
    else
        undo();
}

void Picbtns::add() {
    if (m_mode != Mode::Browsing || !m_table || m_readOnly) return;
    // Kept before showRecord(0) clears m_recno, so undo() can come back here.
    m_oldRec = m_recno;
    showRecord(0);
    m_mode = Mode::Adding;
    navRefresh();
}

void Picbtns::edit() {
    if (m_mode != Mode::Browsing || !m_table || m_recno == 0 || m_readOnly) return;
    // The edit starts from the record as stored now; that is what the save
    // compares with.
    showRecord(m_recno);
    m_oldRec = m_recno;
    m_mode = Mode::Editing;
    navRefresh();
}

void Picbtns::undo() {
    if (m_mode == Mode::Browsing) return;
    m_mode = Mode::Browsing;
    uint32_t back = m_oldRec;
    auto n = m_table->count();
    // Either no record was shown before the add or the table is now shorter: with m_oldRec 8 and 5
    // records, the first visible one is shown.
    if (back == 0 || !n || back > *n) back = firstVisible().value_or(0);
    showRecord(back);
    navRefresh();
}

bool Picbtns::save() {
    if (m_mode == Mode::Browsing) return false;
    if (m_view) m_view->collect(m_values);
    auto& t = *m_table;
    const bool adding = m_mode == Mode::Adding;

    // The record stays locked from the comparison to the end of the write.
    Unlock unlock{t};
    if (!adding) {
        if (storage::Status s = t.lockRecord(m_recno, kLockRetryMs); !s) {
            failure(s);
            return false;
        }
        unlock.recno = m_recno;
        auto stored = t.read(m_recno);
        if (!stored) {
            failure(stored.status());
            return false;
        }
        // A deletion elsewhere also counts as a difference; answering yes goes on to overwrite the
        // stored record.
        if (!sameRecord(*stored, m_asRead) &&
            !m_dialogs.ask(msg::kConflicto, msg::kSinTitulo, core::Icon::Exclamation)) {
            // The other workstation's values stay; this edit is dropped.
            m_mode = Mode::Browsing;
            showRecord(m_recno);
            navRefresh();
            return false;
        }
    }

    // Declared after unlock, txn is destroyed before it, so the lock outlasts the transaction.
    auto txn = m_folder->begin();
    if (!txn) {
        failure(txn.status());
        return false;
    }
    storage::Record rec = m_values;
    // Overwriting a record that was deleted elsewhere in the meantime brings it back.
    rec.deleted = false;
    // Both paths end with the number to show: the appended record's, or the unchanged m_recno.
    storage::Result<uint32_t> written = adding ? t.append(rec) : storage::Result<uint32_t>(m_recno);
    if (written && !adding) {
        if (storage::Status s = t.update(m_recno, rec); !s) written = s;
    }
    if (!written) {
        txn->rollback();
        failure(written.status());
        return false;
    }
    if (storage::Status committed = txn->commit(); !committed) {
        failure(committed);
        return false;
    }
    // Left until the commit has succeeded, so a failed write keeps the mode and the typed values.
    m_mode = Mode::Browsing;
    showRecord(*written);
    navRefresh();
    return true;
}

void Picbtns::remove() {
    if (m_mode != Mode::Browsing || !m_table || m_recno == 0 || m_readOnly) return;
    if (!m_dialogs.ask(msg::kAskEliminar, msg::kSinTitulo, core::Icon::Question)) return;
    auto& t = *m_table;
    storage::Status s = deleteRecord(*m_folder, t, m_recno);
    if (!s) {
        failure(s);
        showRecord(m_recno);
        navRefresh();
        return;
    }
    // The deleted record keeps its number, so the search can start from it: with 5 visible
    // records, deleting 3 shows 4 and deleting 5 shows 4; an emptied table shows 0.
    const uint32_t gone = m_recno;
    auto after = visibleNeighbour(t, gone, true);
    if (!after) after = visibleNeighbour(t, gone, false);
    showRecord(after.value_or(0));
    navRefresh();
}

}  // namespace registry
