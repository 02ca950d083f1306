/*
 * Steps through one table a record at a time and adds, edits and deletes records, calling hooks to
 * show, collect and check the values. Until open succeeds the moves do nothing. A move gets a
 * record number from visibleNeighbour, showRecord loads it, and navRefresh works out the two ends
 * and shows the values. Adding or editing refuses the moves until save or undo goes back to
 * browsing. Record number 0 stands for no record, with blank values. A save of an edit locks the
 * record and compares it with the copy loaded when the edit began, so a change made meanwhile is
 * noticed.
 */
#include "core/record_bar.h"

#include <unistd.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace core {

// Records run from 1 to the count, and from itself is left out: 0 going forward finds the first
// live record, count + 1 going back finds the last. Unreadable records are passed over like
// deleted ones, and a failed count gives no neighbour.
std::optional<uint32_t> visibleNeighbour(storage::Table& t, uint32_t from, bool forward) {
    auto n = t.count();
    if (!n) return std::nullopt;
    if (forward) {
        for (uint32_t r = from + 1; r <= *n; ++r) {
            auto rec = t.read(r);
            if (rec && !rec->deleted) return r;
        }
    } else {
        // The start is cut to count + 1: with 3 records, from 9 begins at 4 and reads 3, 2, 1. The
        // test comes before the decrement, so from 0 or 1 reads nothing and record 0 is not
        // reached.
        for (uint32_t r = std::min<uint32_t>(from, *n + 1); r-- > 1;) {
            auto rec = t.read(r);
            if (rec && !rec->deleted) return r;
        }
    }
    return std::nullopt;
}

bool sameRecord(const storage::Record& a, const storage::Record& b) {
    if (a.size() != b.size() || a.deleted != b.deleted) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

BarButtons barButtons(bool browsing, bool onRecord, bool topFile, bool endFile, bool readOnly) {
    BarButtons b;
    b.top = b.prev = browsing && !topFile;
    b.next = b.end = browsing && !endFile;
    b.find = b.print = b.exit = browsing;
    b.add = !readOnly;
    // Outside browsing this button is Undo, so it stays enabled even without a record, as when
    // adding.
    b.edit = browsing ? onRecord && !readOnly : true;
    b.del = browsing && onRecord && !readOnly;
    b.addIsSave = b.editIsUndo = !browsing;
    return b;
}

storage::Status deleteRecord(storage::DataFolder& folder, storage::Table& t, uint32_t recno) {
    storage::Status s = t.lockRecord(recno, kLockRetryMs);
    if (!s) return s;
    auto txn = folder.begin();
    if (!txn) {
        s = txn.status();
    } else {
        s = t.setDeleted(recno, true);
        if (s) s = txn->commit();
    }
    storage::Status u = t.unlockRecord(recno);
    // The unlock's status counts when the delete went through; otherwise the earlier error is the
    // one returned.
    return s ? u : s;
}

namespace {

// Unlocks the record when the write is over, whatever its outcome.
struct Unlock {
    storage::Table& t;
    // 0 means no lock is held, as when a record is being added.
    uint32_t recno = 0;
    // A failed unlock cannot be acted on here: the lock ends with the open.
    ~Unlock() {
        if (recno) (void)t.unlockRecord(recno);
    }
};

}  // namespace

RecordBar::RecordBar(core::Dialogs& dialogs, fs::path dataFolder, std::string table,
                     RecordBarHooks* hooks)
    : m_dialogs(dialogs),
      m_folderPath(std::move(dataFolder)),
      m_tableName(std::move(table)),
      m_hooks(hooks) {}

RecordBar::~RecordBar() {
    if (m_table) m_table->unlockAll();
}

storage::Status RecordBar::open() {
    auto folder = storage::DataFolder::open(m_folderPath);
    if (!folder) return folder.status();
    m_folder = std::move(folder.value());
    auto path = m_folder->find(m_tableName);
    if (!path) return storage::Status::notFound(m_tableName);
    // Without write permission on the file the table is opened read-only, and add, edit and remove
    // then do nothing.
    m_readOnly = ::access(path->c_str(), W_OK) != 0;
    storage::OpenOptions opts;
    opts.mode = m_readOnly ? storage::OpenMode::ReadOnly : storage::OpenMode::Shared;
    auto t = m_folder->openTable(m_tableName, opts);
    if (!t) return t.status();
    m_table = std::move(t.value());
    if (m_readOnly) m_dialogs.notice(barmsg::kReadOnly);
    showRecord(firstVisible().value_or(0));
    navRefresh();
    return {};
}

BarButtons RecordBar::buttons() const {
    return barButtons(m_mode == Mode::Browsing, m_recno != 0, m_topFile, m_endFile, m_readOnly);
}

std::optional<uint32_t> RecordBar::firstVisible() const {
    return visibleNeighbour(*m_table, 0, true);
}

void RecordBar::showRecord(uint32_t recno) {
    storage::Record r = m_table->blank();
    if (recno != 0) {
        auto read = m_table->read(recno);
        if (read) {
            r = *read;
        } else {
            failure(read.status());
            // An unreadable record is reported and leaves the bar on no record, with blanks.
            recno = 0;
        }
    }
    m_recno = recno;
    m_values = r;
    // Stays untouched while m_values takes the edits; save compares it with the stored record.
    m_asRead = r;
    if (m_hooks) m_hooks->loaded();
}

void RecordBar::navRefresh() {
    if (m_mode == Mode::Browsing) {
        if (m_recno == 0) {
            m_topFile = m_endFile = true;
        } else {
            // An end is reached when no live record lies beyond it, which is not the same as being
            // on record 1 or on the last number.
            m_topFile = !visibleNeighbour(*m_table, m_recno, false);
            m_endFile = !visibleNeighbour(*m_table, m_recno, true);
        }
    } else {
        m_topFile = false;
    }
    if (m_hooks) m_hooks->show(m_values);
}

// "Failed to update table: " with the reason: the lock refused, or the
// engine's own text of the error (after a box of its own on bars that show
// engine faults so).
void RecordBar::failure(const storage::Status& s) {
    std::string text(barmsg::kFailedToUpdate);
    if (s.code() == storage::Code::Locked) {
        text += barmsg::kRecordInUse;
    } else {
        if (m_engineErrorBox)
            m_dialogs.stop(std::string(barmsg::kErrorNo) +
                               std::to_string(static_cast<int>(s.code())) +
                               std::string(barmsg::kMensaje) + s.message(),
                           barmsg::kTituloError);
        text += std::string(barmsg::kErrorPrefix) + s.message();
    }
    m_dialogs.message(core::Icon::None, text, barmsg::kSinTitulo);
}

void RecordBar::top() {
    if (m_mode != Mode::Browsing || !m_table) return;
    showRecord(firstVisible().value_or(0));
    navRefresh();
}

void RecordBar::end() {
    if (m_mode != Mode::Browsing || !m_table) return;
    auto n = m_table->count();
    showRecord(n ? visibleNeighbour(*m_table, *n + 1, false).value_or(0) : 0);
    navRefresh();
}

void RecordBar::next() {
    if (m_mode != Mode::Browsing || !m_table) return;
    // Without a current record the search starts at record 1; with nothing further on, the bar
    // stays where it is.
    if (auto r = visibleNeighbour(*m_table, m_recno, true)) showRecord(*r);
    navRefresh();
}

void RecordBar::prev() {
    if (m_mode != Mode::Browsing || !m_table) return;
    if (m_recno != 0)
        if (auto r = visibleNeighbour(*m_table, m_recno, false)) showRecord(*r);
    navRefresh();
}

void RecordBar::goTo(uint32_t recno) {
    if (m_mode != Mode::Browsing || !m_table) return;
    auto r = m_table->read(recno);
    if (r && !r->deleted) showRecord(recno);
    navRefresh();
}

void RecordBar::reload() {
    if (!m_table) return;
    // During an edit the record is not read again, as that would replace both the edits and the
    // copy that save compares with.
    if (m_mode == Mode::Browsing && m_recno != 0) showRecord(m_recno);
    navRefresh();
}

void RecordBar::find() {
    if (m_mode != Mode::Browsing || !m_table) return;
    if (m_hooks) m_hooks->find();
    // The search may have moved the bar or the table may have changed.
    reload();
}

void RecordBar::print() {
    if (m_mode != Mode::Browsing) return;
    if (m_hooks) m_hooks->print();
}

void RecordBar::exit() {
    if (!canClose()) return;
    if (m_hooks) m_hooks->close();
}

void RecordBar::addOrSave() {
    if (m_mode == Mode::Browsing)
        add();
    else
        save();
}

void RecordBar::editOrUndo() {
    if (m_mode == Mode::Browsing)
        edit();
    else
        undo();
}

void RecordBar::add() {
    if (m_mode != Mode::Browsing || !m_table || m_readOnly) return;
    // Taken before showRecord sets m_recno to 0, so that undo can come back here.
    m_oldRec = m_recno;
    showRecord(0);
    m_mode = Mode::Adding;
    if (m_hooks) m_hooks->started();
    navRefresh();
}

void RecordBar::edit() {
    if (m_mode != Mode::Browsing || !m_table || m_recno == 0 || m_readOnly) return;
    // The edit starts from the record as stored now; that is what the save
    // compares with.
    showRecord(m_recno);
    if (m_recno == 0) {  // it could not be read: nothing to edit
        navRefresh();
        return;
    }
    m_oldRec = m_recno;
    m_mode = Mode::Editing;
    if (m_hooks) m_hooks->started();
    navRefresh();
}

void RecordBar::undo() {
    if (m_mode == Mode::Browsing) return;
    m_mode = Mode::Browsing;
    uint32_t back = m_oldRec;
    auto n = m_table->count();
    // The table may have changed since the edit began. A number beyond the count falls back to the
    // first live record; if record 5 has been deleted, the bar goes to the next live one, say 6,
    // or failing that back to 4.
    if (back == 0 || !n || back > *n) back = firstVisible().value_or(0);
    if (back != 0)
        if (auto r = m_table->read(back); r && r->deleted)
            back = visibleNeighbour(*m_table, back, true)
                       .value_or(visibleNeighbour(*m_table, back, false).value_or(0));
    showRecord(back);
    navRefresh();
}

// Returns true once the write is committed. A refused check or a failed step leaves the mode as it
// was, so the user can correct the values and save again; answering No to the conflict question
// drops the edit and goes back to browsing.
bool RecordBar::save() {
    if (m_mode == Mode::Browsing || !m_table) return false;
    if (m_hooks) m_hooks->collect(m_values);
    if (m_hooks && !m_hooks->checkBeforeSave()) return false;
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
        if (stored->deleted) {
            // Another workstation deleted it: writing would store the edit in
            // a row no one sees. The edits stay on screen.
            m_dialogs.stop(barmsg::kRegistroEliminado);
            return false;
        }
        if (!sameRecord(*stored, m_asRead) &&
            !m_dialogs.ask(barmsg::kConflicto, barmsg::kSinTitulo, core::Icon::Exclamation)) {
            // The other workstation's values stay; this edit is dropped.
            m_mode = Mode::Browsing;
            showRecord(m_recno);
            navRefresh();
            return false;
        }
    }

    // txn is declared after unlock and so is destroyed before it: the transaction is over by the
    // time the record lock goes.
    auto txn = m_folder->begin();
    if (!txn) {
        failure(txn.status());
        return false;
    }
    if (m_hooks && !m_hooks->checkInsideSave(m_values)) {
        txn->rollback();
        return false;
    }
    storage::Record rec = m_values;
    rec.deleted = false;
    auto write = [&]() -> storage::Result<uint32_t> {
        // Side rows are written first and in the same transaction, so an error here or in the
        // table's own write rolls back both. The result is the record to show afterwards: the new
        // number from append, or m_recno for an edit.
        if (m_hooks) STORAGE_TRY(m_hooks->writeSideRows(*m_folder, rec));
        if (adding) return t.append(rec);
        STORAGE_TRY(t.update(m_recno, rec));
        return m_recno;
    };
    storage::Result<uint32_t> written = write();
    if (!written) {
        txn->rollback();
        failure(written.status());
        return false;
    }
    if (storage::Status committed = txn->commit(); !committed) {
        failure(committed);
        return false;
    }
    m_mode = Mode::Browsing;
    showRecord(*written);
    navRefresh();
    return true;
}

void RecordBar::remove() {
    if (m_mode != Mode::Browsing || !m_table || m_recno == 0 || m_readOnly) return;
    // Deleting is not undone: a blind Enter answers No.
    if (!m_dialogs.ask(barmsg::kAskEliminar, barmsg::kSinTitulo, core::Icon::Question, true)) {
        if (m_hooks) m_hooks->deleteDeclined();
        return;
    }
    auto& t = *m_table;
    storage::Status s = deleteRecord(*m_folder, t, m_recno);
    if (!s) {
        failure(s);
        showRecord(m_recno);
        navRefresh();
        return;
    }
    const uint32_t gone = m_recno;
    // After deleting 3 of three live records nothing follows, so the bar goes back to 2; once no
    // live record is left it shows blanks.
    auto after = visibleNeighbour(t, gone, true);
    if (!after) after = visibleNeighbour(t, gone, false);
    showRecord(after.value_or(0));
    navRefresh();
}

}  // namespace core
