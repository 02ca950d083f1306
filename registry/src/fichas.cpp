/*
 * Runs the establishment register: one record of the main table is browsed, added, edited and
 * saved through the shared record bar, which holds the record being edited and the mode. The bar
 * calls back through the hooks to drop held state, check the code and required fields, and write
 * side rows during the save. Changes to activities, games, other establishments and discounts wait
 * in memory until that save and go in under the code being stored. Lookups write into the record
 * through bound slots. open() must run first, as it takes the folder lock and connects the hooks.
 */
#include "registry/fichas.h"

#include <unistd.h>

#include <charconv>

#include <vector>

#include "core/engine_messages.h"
#include "core/files.h"
#include "core/funciones.h"
#include "core/screen_lock.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/toolbar.h"
#include "registry/messages.h"
#include "storage/folder.h"

namespace fs = std::filesystem;

namespace registry {

namespace {

// Zero counts as empty for a number, so a choice still at 0 fails the required-field check. A
// value that is not text, number or date, such as a logical, never counts as empty.
bool isEmptyValue(const expr::Value& v) {
    if (v.isText()) return core::text::trim(v.text()).empty();
    if (v.isNumber()) return v.number().isZero();
    if (v.isDate()) return v.date().isEmpty();
    return false;
}

// Stored codes are padded to the field width, so both sides of a comparison are trimmed: "123  "
// and "123" are the same code. A value that is not text gives "".
std::string code(const expr::Value& v) {
    return v.isText() ? core::text::trimmed(v.text()) : std::string();
}

}  // namespace

// The register's hooks into the shared bar.
struct Fichas::Hooks : core::RecordBarHooks {
    explicit Hooks(Fichas& f) : f(f) {}
    Fichas& f;
    // The held changes carry no record code, so what is left from the previous record would be
    // saved under the next one. The discounts are reloaded last, from the record now in the bar.
    void loaded() override {
        f.m_shownPicture.clear();
        f.m_digveriEnabled = false;
        f.clearPending();
        f.loadDescuentos();
    }
    // Refreshes the view in each mode but touches the grid only when browsing (refill) or adding
    // (clear). In editing the grid is left alone.
    void show(const storage::Record&) override {
        f.notifyView();
        if (!f.m_view) return;
        if (f.mode() == Mode::Browsing)
            f.m_view->actualizagrid();
        else if (f.mode() == Mode::Adding)
            f.m_view->limpiargrid();
    }
    // The code at this moment becomes the reference for codeLeft(): an unchanged code is not
    // checked against the table, and a refused one is put back to it.
    void started() override {
        f.m_salir = false;
        f.m_oldMatricula = f.text("matricula");
        if (f.mode() == Mode::Adding && f.m_view) f.m_view->showFirstPage();
    }
    // The code box's own check first: "Grabar" takes no focus from the box,
    // so a code typed just before the click has not been checked yet.
    bool checkBeforeSave() override { return f.codeLeft() && f.requiredFieldsPresent(); }
    bool checkInsideSave(const storage::Record&) override { return f.checkCodeInsideSave(); }
    // Both writers use the folder handed in by the save instead of opening their own, so their
    // rows go through the same transaction as the record. The first failure is returned and the
    // rest is not attempted.
    storage::Status writeSideRows(storage::DataFolder& folder, const storage::Record&) override {
        STORAGE_TRY(f.writeDescuentos(folder));
        return f.writeCompanions(folder);
    }
    void find() override {
        if (f.m_view) f.m_view->find();
    }
    void print() override { f.printLayout(); }
    void close() override {
        if (f.m_view) f.m_view->closeScreen();
    }
    void deleteDeclined() override {
        f.loadDescuentos();
        f.notifyView();
        if (f.m_view) f.m_view->actualizagrid();
    }
};

// Member order matters, because destruction runs backwards: the binding goes before the slots it
// points to, the bar before the hooks it calls, and the folder lock last.
struct Fichas::Impl {
    std::unique_ptr<core::ScreenLock> lock;
    std::unique_ptr<Hooks> hooks;
    std::unique_ptr<core::RecordBar> bar;
    std::vector<std::unique_ptr<core::lookups::FunctionSlot>> auxSlots;
    std::unique_ptr<core::lookups::FunctionSlot> descuentosSlot;
    std::unique_ptr<core::lookups::ScreenBinding> binding;

    // Null until the bar has a table. field() then gives -1, which value() and setValue() treat as
    // an unknown field, so they can be called before open().
    storage::Table* icmae() const { return bar ? bar->table() : nullptr; }
    int field(std::string_view name) const { return icmae() ? icmae()->fieldIndex(name) : -1; }
    storage::Record& values() { return bar->record(); }
};

Fichas::Fichas(core::Context& ctx, core::lookups::Targets& targets, fs::path dataFolder,
               FichasView* view)
    : m_ctx(ctx),
      m_targets(targets),
      m_folder(std::move(dataFolder)),
      m_view(view),
      m_impl(std::make_unique<Impl>()) {
    m_impl->hooks = std::make_unique<Hooks>(*this);
    m_impl->bar =
        std::make_unique<core::RecordBar>(ctx.dialogs, m_folder, std::string(kIcmae), nullptr);
    m_impl->bar->setEngineErrorBox(true);
    // The auxiliary picker writes into these boxes through the instance name.
    m_impl->binding = std::make_unique<core::lookups::ScreenBinding>(
        m_targets, std::string(core::lookups::screen::kFrmfichas));
    // Each slot captures its own n by value, since the lambdas run long after the loop ends. The
    // binding gets a raw pointer, so auxSlots has to keep the slot alive.
    for (int n = 1; n <= kCamposAux; ++n) {
        auto slot = std::make_unique<core::lookups::FunctionSlot>(
            [this, n] { return expr::Value(text(auxField(n))); },
            [this, n](const expr::Value& v) {
                // A value that is not text empties the field instead of putting another type into
                // the record.
                setValue(auxField(n), v.isText() ? v : expr::Value(std::string()));
                notifyView();
            });
        m_impl->binding->bind(auxBox(n), slot.get());
        m_impl->auxSlots.push_back(std::move(slot));
    }
    // The special-discount lookup appends its choice to the list.
    m_impl->descuentosSlot = std::make_unique<core::lookups::FunctionSlot>(
        [this] { return expr::Value(m_descuentos); },
        [this](const expr::Value& v) {
            // The write replaces the whole list, so a lookup that appends must first read it
            // through the getter above. Outside edit mode the write is dropped.
            if (editMode()) m_descuentos = v.isText() ? v.text() : std::string();
        });
    m_impl->binding->bind(std::string(core::lookups::ctl::kText3Page3),
                          m_impl->descuentosSlot.get());
}

Fichas::~Fichas() {
    // Unbinding comes first, while the slots and the members their lambdas use still exist.
    m_impl->binding.reset();
}

// Three outcomes: a lock taken is kept for the life of the register; a lock held elsewhere stops
// the opening with a message and sets m_heldElsewhere; another failure to make the lock lets the
// opening go on.
storage::Status Fichas::open() {
    // One register per data folder: its scratch tables (ICF4AUX and the
    // lists' tables) have fixed names, so a second workstation would mix rows.
    auto lock = core::ScreenLock::acquire(m_folder, kLockName);
    if (lock) {
        m_impl->lock = std::move(lock.value());
    } else if (lock.status().code() == storage::Code::Locked) {
        m_heldElsewhere = true;
        m_ctx.dialogs.stop(msg::kRegistroEnUso);
        return lock.status();
    }
    // A folder where the lock file cannot be made (read-only media) can only
    // be browsed: nothing is written there, so nothing can be mixed.
    m_impl->bar->setHooks(m_impl->hooks.get());
    // The hooks are connected before this call, so a callback made during the opening already
    // reaches the register.
    return m_impl->bar->open();
}

core::RecordBar& Fichas::bar() {
    return *m_impl->bar;
}

Fichas::Mode Fichas::mode() const {
    return m_impl->bar->mode();
}
bool Fichas::topFile() const {
    return m_impl->bar->topFile();
}
bool Fichas::endFile() const {
    return m_impl->bar->endFile();
}
bool Fichas::readOnly() const {
    return m_impl->bar->readOnly();
}
uint32_t Fichas::recno() const {
    return m_impl->bar->recno();
}
BarButtons Fichas::buttons() const {
    return m_impl->bar->buttons();
}

// ---- fields -------------------------------------------------------------

const storage::Layout& Fichas::fields() const {
    // An empty layout with static lifetime, so that a reference can be returned while there is no
    // table.
    static const storage::Layout kNone;
    return m_impl->icmae() ? m_impl->icmae()->fields() : kNone;
}

// Reads the record held by the bar, including unsaved edits, not the stored row. Text comes back
// without its trailing padding, and an unknown field or a record too short for it gives empty
// text.
expr::Value Fichas::value(std::string_view field) const {
    int i = m_impl->field(field);
    const storage::Record& values = m_impl->bar->record();
    if (i < 0 || static_cast<size_t>(i) >= values.size()) return expr::Value(std::string());
    const expr::Value& v = values[static_cast<size_t>(i)];
    if (v.isText()) return expr::Value(core::text::trimmedRight(v.text()));
    return v;
}

std::string Fichas::text(std::string_view field) const {
    expr::Value v = value(field);
    return v.isText() ? v.text() : std::string();
}

expr::Decimal Fichas::number(std::string_view field) const {
    expr::Value v = value(field);
    return v.isNumber() ? v.number() : expr::Decimal{};
}

// Changes only the record in memory and does not look at the mode, so callers that must not alter
// a browsed record check that first. Returns false for an unknown field. Text for a field of type
// C is cut to its width, and the matricula is also upper-cased.
bool Fichas::setValue(std::string_view field, expr::Value v) {
    int i = m_impl->field(field);
    if (i < 0 || static_cast<size_t>(i) >= m_impl->values().size()) return false;
    const storage::FieldDef& f = fields()[static_cast<size_t>(i)];
    if (v.isText() && f.type == 'C') {
        std::string s = v.text();
        if (core::text::upper(field) == "MATRICULA") s = core::text::upper(s);
        // Cut at the field's width without splitting a UTF-8 character.
        size_t chars = 0, pos = 0;
        // The lead byte tells how many bytes the character takes. With width 5, "ÑANDÚ1" advances
        // 2+1+1+1+2 = 7 bytes for five characters, leaving "ÑANDÚ".
        while (pos < s.size() && chars < static_cast<size_t>(f.width)) {
            unsigned char c = static_cast<unsigned char>(s[pos]);
            pos += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            ++chars;
        }
        // An incomplete sequence at the end of the text can carry pos past its size; without the
        // limit, resize would pad the text with null bytes.
        s.resize(std::min(pos, s.size()));
        v = expr::Value(std::move(s));
    }
    m_impl->values()[static_cast<size_t>(i)] = std::move(v);
    return true;
}

std::string Fichas::heading() const {
    return text("matricula") + std::string(msg::kSeparadorEncabezado) + text("nombre_est");
}

// A picture just chosen wins over the stored one, so it shows even when it was not put into the
// record. A relative path is resolved against the data folder, and a blank field gives the default
// picture.
fs::path Fichas::picture() const {
    if (!m_shownPicture.empty()) return m_shownPicture;
    std::string foto = text("foto");
    if (core::text::trim(foto).empty()) return m_folder / kFotoDefecto;
    fs::path p(core::text::trimmed(foto));
    return p.is_absolute() ? p : m_folder / p;
}

// ---- the record bar ------------------------------------------------------

void Fichas::loadDescuentos() {
    // Cleared before the early returns, so a missing record, table or column shows an empty list
    // and not that of the previous record.
    m_descuentos.clear();
    if (recno() == 0) return;
    auto t = m_impl->bar->folder()->openTable(kIcmatdes);
    if (!t) return;
    const int iMat = (*t)->fieldIndex("matricula"), iDes = (*t)->fieldIndex("descuentos");
    if (iMat < 0 || iDes < 0) return;
    const std::string mine(core::text::trim(text("matricula")));
    // Shown only: a damaged ICMATDES shows no discounts (a save reads it again).
    for (auto c = (*t)->scan(); c.valid(); (void)c.next()) {
        // The first row with the code counts, and writeDescuentos picks its row the same way, so
        // the list shown is the one replaced.
        if (code(c.get(iMat)) == mine) {
            m_descuentos = code(c.get(iDes));
            return;
        }
    }
}

void Fichas::notifyView() {
    // The view is optional: without one, the refresh and focus calls do nothing and the record
    // logic still runs.
    if (m_view) m_view->refresh();
}

void Fichas::focus(std::string_view field) {
    if (m_view) m_view->focusField(field);
}

// This command and those below it forward to the bar, which comes back through Hooks for the
// register's own steps.
void Fichas::top() {
    m_impl->bar->top();
}
void Fichas::end() {
    m_impl->bar->end();
}
void Fichas::next() {
    m_impl->bar->next();
}
void Fichas::prev() {
    m_impl->bar->prev();
}
void Fichas::addOrSave() {
    m_impl->bar->addOrSave();
}
void Fichas::editOrUndo() {
    m_impl->bar->editOrUndo();
}
void Fichas::add() {
    m_impl->bar->add();
}
bool Fichas::save() {
    return m_impl->bar->save();
}
void Fichas::edit() {
    m_impl->bar->edit();
}
void Fichas::undo() {
    m_impl->bar->undo();
}
void Fichas::remove() {
    m_impl->bar->remove();
}
void Fichas::print() {
    m_impl->bar->print();
}
void Fichas::find() {
    m_impl->bar->find();
}
void Fichas::exit() {
    m_impl->bar->exit();
}

bool Fichas::requiredFieldsPresent() {
    for (const auto& req : msg::kRequeridos) {
        // Stops at the first empty field, with one message and the focus on that field, so the
        // clerk deals with one at a time.
        if (isEmptyValue(value(req.field))) {
            m_ctx.dialogs.stop(std::string(req.line) + "\n" + std::string(msg::kNoPuedeIrVacio));
            focus(req.field);
            return false;
        }
    }
    return true;
}

// Returns an error, not false, when the scan fails, so that callers can tell "free" from
// "unknown". The caller passes a trimmed code, since the stored codes are trimmed before the
// comparison.
storage::Result<bool> Fichas::codeStoredElsewhere(std::string_view wanted) const {
    auto& t = *m_impl->icmae();
    const int iMat = t.fieldIndex("matricula");
    if (iMat < 0) return storage::Status::invalid(std::string(kIcmae) + ": matricula");
    storage::Cursor c = t.scan();
    for (; c.valid(); (void)c.next()) {
        // An edited record may keep its own code, so its row is skipped. While adding no row is
        // skipped, since the new record has none of its own and a row at recno() would belong to
        // another record.
        if (c.recno() == recno() && mode() != Mode::Adding) continue;
        if (code(c.get(iMat)) == wanted) return true;
    }
    // Must come before the final false: a table read only halfway has not shown that the code is
    // free.
    STORAGE_TRY(c.status());
    return false;
}

// ICMAE could not be read to the end: the code cannot be told free, so the
// clerk is stopped with the reason and the code goes back.
void Fichas::codeCheckFailed(const storage::Status& s) {
    m_ctx.dialogs.stop(std::string(msg::kNoSePudoComprobar) + core::spanishMessage(s));
    setValue("matricula", m_oldMatricula);
    notifyView();
    focus("matricula");
}

// Checked again inside the save's transaction, against the stored rows and
// under the lock that serialises the saves of every workstation, so that one
// code is never stored twice. A duplicate puts the code back as the code
// box's own check does.
bool Fichas::checkCodeInsideSave() {
    // The code is compared with the stored rows even if codeLeft() has passed it, since another
    // workstation may have stored the same one in the meantime.
    auto taken = codeStoredElsewhere(core::text::trimmed(text("matricula")));
    if (!taken) {
        codeCheckFailed(taken.status());
        return false;
    }
    if (!*taken) return true;
    m_ctx.dialogs.message(core::Icon::None, msg::kMatriculaYaExiste);
    setValue("matricula", m_oldMatricula);
    notifyView();
    focus("matricula");
    return false;
}

// The special-discount list of the record's code in ICMATDES: an empty list
// deletes the code's row, any other replaces or adds it.
storage::Status Fichas::writeDescuentos(storage::DataFolder& folder) {
    const std::string mine(core::text::trim(text("matricula")));
    const std::string list(core::text::trim(m_descuentos));
    // ICMATDES is provisioned by the reorganization; a folder without it gets
    // it here when the first list is granted.
    if (!folder.exists(kIcmatdes)) {
        // Without a table and without a list there is nothing to delete, so no empty table is
        // created.
        if (list.empty()) return {};
        auto created =
            folder.createTable(kIcmatdes, {{"MATRICULA", 'C', 5, 0}, {"DESCUENTOS", 'C', 250, 0}});
        if (!created) return created.status();
    }
    auto des = folder.openTable(kIcmatdes);
    if (!des) return des.status();
    auto& d = **des;
    const int iMat = d.fieldIndex("matricula"), iDes = d.fieldIndex("descuentos");
    if (iMat < 0 || iDes < 0) return storage::Status::invalid(std::string(kIcmatdes));
    std::optional<uint32_t> row;
    storage::Cursor c = d.scan();
    for (; c.valid(); (void)c.next()) {
        if (code(c.get(iMat)) == mine) {
            row = c.recno();
            break;
        }
    }
    // Here a read error ends the save, whereas loadDescuentos tolerates it: taking "not found"
    // from a partial scan could append a second row for the same code.
    STORAGE_TRY(c.status());
    if (row) {
        if (list.empty()) return d.setDeleted(*row, true);
        // The row is read back first, so that columns other than the discount list keep their
        // values.
        auto r = d.read(*row);
        if (!r) return r.status();
        (*r)[static_cast<size_t>(iDes)] = expr::Value(list);
        return d.update(*row, *r);
    }
    if (list.empty()) return {};
    storage::Record r = d.blank();
    r[static_cast<size_t>(iMat)] = expr::Value(mine);
    r[static_cast<size_t>(iDes)] = expr::Value(list);
    auto a = d.append(r);
    return a ? storage::Status{} : a.status();
}

// A layout named after the main table in the data folder is used without asking. Otherwise the
// clerk picks one, and a cancelled dialog ends the command without a preview.
void Fichas::printLayout() {
    fs::path layout;
    if (auto own = core::findInFolder(m_folder, std::string(kIcmae) + ".rpt")) {
        layout = *own;
    } else {
        auto picked = m_ctx.dialogs.openFile(msg::kPickReport, m_folder.string(),
                                             core::StartupToolbar::kReportFilter);
        if (!picked) return;
        layout = *picked;
    }
    if (m_view) m_view->previewReport(layout);
}

// ---- the register's own controls -----------------------------------------

void Fichas::codeFocused() {
    m_oldMatricula = text("matricula");
}

// True means the focus may move on or the save may proceed. A code equal to the remembered one
// passes without a scan, so an untouched blank code in a new record is left for
// requiredFieldsPresent() to refuse. Passing does not update the remembered code, so the save
// scans again for a changed one.
bool Fichas::codeLeft() {
    if (mode() == Mode::Browsing || m_salir) return true;
    const std::string now = text("matricula");
    if (now == m_oldMatricula) return true;
    // An erased code is not put back: the message asks for one and the focus returns to the box.
    if (core::text::trim(now).empty()) {
        m_ctx.dialogs.message(core::Icon::None, msg::kDigiteMatricula);
        focus("matricula");
        return false;
    }
    auto taken = codeStoredElsewhere(core::text::trimmed(now));
    if (!taken) {
        codeCheckFailed(taken.status());
        return false;
    }
    if (*taken) {
        m_ctx.dialogs.message(core::Icon::None, msg::kMatriculaYaExiste);
        setValue("matricula", m_oldMatricula);
        notifyView();
        focus("matricula");
        return false;
    }
    return true;
}

// Gives only the verdict, with no message or focus change: a blank name is refused unless the
// register is browsing.
bool Fichas::nameLeft() const {
    return mode() == Mode::Browsing || !core::text::trim(text("nombre_est")).empty();
}

void Fichas::chooseTipoIdent(int option) {
    if (mode() == Mode::Browsing) return;
    setValue("tipo_ident", option);
    // Option 2 is the one for which numeroIdeLeft() computes the check digit, so the two
    // conditions have to stay alike.
    m_digveriEnabled = option == 2;
    notifyView();
}

void Fichas::numeroIdeLeft() {
    if (mode() == Mode::Browsing) return;
    if (number("tipo_ident").toInt64() != 2) return;
    setValue("digveri", core::Nit_DV(static_cast<long long>(number("numero_ide").toInt64())));
    notifyView();
}

void Fichas::altoEnter() {
    if (mode() == Mode::Browsing) return;
    // A measure that is not a number counts as zero, so the total stays 0 until all three are
    // filled: 3 by 4 by 10 gives 120.
    setValue("totalmts3", number("altomts") * number("anchomts") * number("largomts"));
    notifyView();
}

void Fichas::pictureButton() {
    if (mode() == Mode::Browsing) return;
    auto picked =
        m_ctx.dialogs.openFile("", m_folder.string(), "Imágenes (*.bmp *.jpg *.jpeg *.png *.gif)");
    // Cancelling the dialog does not keep the current picture but selects the default one.
    fs::path chosen = picked && !picked->empty() ? fs::path(*picked) : m_folder / kFotoDefecto;
    m_shownPicture = chosen;
    // While adding, the chosen picture is shown but not written to the foto field.
    if (mode() == Mode::Editing && !core::text::trim(text("matricula")).empty()) {
        // A picture of the data folder is kept relative to it, so that the
        // path fits the field and the folder can move; a path that still
        // does not fit is refused rather than cut.
        std::error_code ec;
        fs::path stored = chosen;
        fs::path rel = fs::relative(chosen, m_folder, ec);
        // A first component of ".." means the picture lies outside the data folder, so its chosen
        // path is kept. With the folder /data, /data/fotos/a.jpg is stored as fotos/a.jpg, while
        // /img/a.jpg stays as it is.
        if (!ec && !rel.empty() && *rel.begin() != "..") stored = rel;
        const int i = m_impl->field("foto");
        const int width = i < 0 ? 0 : fields()[static_cast<size_t>(i)].width;
        // Counts bytes, which are never fewer than the characters setValue() counts, so a path
        // that passes here is not cut there. Without the field the width is 0 and the path is
        // refused.
        if (static_cast<int>(stored.string().size()) > width) {
            m_ctx.dialogs.stop(std::string(msg::kFotoMuyLarga) + std::to_string(width) +
                               "): " + stored.string());
        } else {
            setValue("foto", stored.string());
        }
    }
    notifyView();
}

// ---- auxiliary fields ------------------------------------------------------

void Fichas::showAuxPage() {
    // The file is read again each time the page is shown, and its values go to the session as well
    // as to m_aux: auxF4() takes the suffix from the session, and auxVisible() the caption from
    // m_aux.
    auto campos = readCamposAux(m_folder);
    publishCamposAux(m_ctx.session, campos);
    m_aux = campos.value_or(CamposAux{});
    notifyView();
}

bool Fichas::auxVisible(int n) const {
    // The range test has to come first, as it guards the array index.
    return n >= 1 && n <= kCamposAux && !m_aux[static_cast<size_t>(n - 1)].caption.empty();
}

// True tells the caller that the scratch table is filled and the picker can be shown. A blank
// suffix means the field has no lookup and is passed over silently, while an invalid suffix, an
// absent table and a failed copy each get their own message.
bool Fichas::auxF4(int n) {
    if (mode() == Mode::Browsing || !auxVisible(n)) return false;
    const std::string suffix = m_ctx.session.text(varAuxSql(n));
    if (core::text::trim(suffix).empty()) return false;
    if (!sufijoValido(suffix)) {
        m_ctx.dialogs.stop(std::string(msg::kSufijoInvalido) + suffix);
        return false;
    }
    storage::Status s = llenarIcf4aux(m_folder, suffix);
    if (s.code() == storage::Code::NotFound) {
        m_ctx.dialogs.stop(std::string(msg::kTablaAuxiliarNoExiste) + core::text::trimmed(suffix));
        return false;
    }
    if (!s) {
        m_ctx.dialogs.stop(std::string(msg::kErrorTabla) + core::tableError(kIcf4aux, s));
        return false;
    }
    // Set only after the copy has succeeded, because AuxPicker::aceptar() uses this number to
    // choose the box it writes to.
    m_ctx.session.set(kCaualaux, n);
    return true;
}

// ---- the "LIQUIDACIÓN" page -------------------------------------------------

void Fichas::clearPending() {
    // An absent entry means "unchanged", which differs from a held empty list, meaning "no rows".
    // Clearing the map and resetting the optionals brings back the first state.
    m_pendActividades.clear();
    m_pendJuegos.reset();
    m_pendOtros.reset();
    m_grupoAntes.clear();
}

// The code of the shown record as stored ("" for a new one).
std::string Fichas::storedCode() const {
    // Read from the table and not from the edited record, so that after the clerk types a new code
    // the companion rows are still looked up under the old one.
    storage::Table* t = m_impl->icmae();
    const int i = m_impl->field("matricula");
    if (!t || i < 0 || recno() == 0 || mode() == Mode::Adding) return {};
    auto r = t->read(recno());
    if (!r || r->deleted) return {};
    return code((*r)[static_cast<size_t>(i)]);
}

bool Fichas::hasPendingCompanions() const {
    return !m_pendActividades.empty() || m_pendJuegos || m_pendOtros;
}

int Fichas::ano() const {
    int year = 0;
    const std::string p = core::text::trimmed(core::settings::periodo(m_ctx.session));
    auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), year);
    // The setting must be a whole positive number to count: "2024" is taken, "2024-1" is not,
    // because characters are left over. Then the working date decides, then today's date, and 0 is
    // the last resort.
    if (ec == std::errc() && ptr == p.data() + p.size() && year > 0) return year;
    const expr::Date d = m_ctx.session.workingDate();
    if (!d.isEmpty()) return d.year();
    const expr::Date today = m_ctx.session.today();
    return today.isEmpty() ? 0 : today.year();
}

// Stored companion rows, with held changes over them, for the code shown.
std::vector<std::string> Fichas::codigosGrupo(char g) const {
    std::vector<std::string> out;
    auto held = m_pendActividades.find(g);
    // A held entry wins even when it is empty; otherwise rows the clerk has just unticked would
    // show again from the table.
    if (held != m_pendActividades.end()) {
        for (const auto& a : held->second) out.push_back(a.codigo);
        return out;
    }
    if (mode() == Mode::Adding) return out;  // nothing is stored under a new record
    auto df = storage::DataFolder::open(m_folder);
    if (!df) return out;
    auto stored = actividadesGuardadas(**df, storedCode(), std::string(1, g));
    if (stored)
        for (const auto& a : *stored) out.push_back(a.codigo);
    return out;
}

bool Fichas::grupoClick(char g) {
    const Grupo* grp = grupo(std::string(1, g));
    if (!grp || !editMode()) return false;
    const bool before = value(grp->field).isLogical() && value(grp->field).logical();
    // Remembers the state before this click, so that cancelarGrupo() can restore it. A second
    // click on the same group overwrites it.
    m_grupoAntes[grp->code] = before;
    setValue(grp->field, !before);
    notifyView();
    return true;
}

// Hands the catalogue the codes from codigosGrupo(), held ones before stored ones, so reopening
// the list reflects choices not yet saved.
storage::Result<std::vector<Actividad>> Fichas::checkListGrupo(char g) {
    auto df = storage::DataFolder::open(m_folder);
    if (!df) return df.status();
    return catalogoGrupo(**df, std::string(1, g), codigosGrupo(g));
}

void Fichas::aceptarGrupo(char g, const std::vector<Actividad>& rows) {
    const Grupo* grp = grupo(std::string(1, g));
    if (!grp || !editMode()) return;
    std::vector<ActividadGuardada> chosen;
    for (const Actividad& a : rows)
        if (a.chequeo && !core::text::trim(a.codigo).empty()) {
            bool seen = false;
            for (const auto& c : chosen) seen = seen || c.codigo == a.codigo;
            if (!seen) chosen.push_back({core::text::trimmed(a.codigo), std::string(1, grp->code)});
        }
    // The group's flag follows the list: set when at least one activity was chosen, cleared when
    // none was. It is set before the list is moved away.
    setValue(grp->field, !chosen.empty());
    m_pendActividades[grp->code] = std::move(chosen);
    // The choice is settled, so the remembered state is dropped and a later cancel cannot undo it.
    m_grupoAntes.erase(grp->code);
    notifyView();
}

void Fichas::cancelarGrupo(char g) {
    const Grupo* grp = grupo(std::string(1, g));
    if (!grp) return;
    auto it = m_grupoAntes.find(grp->code);
    if (it != m_grupoAntes.end()) {
        // Restores the flag that grupoClick() inverted. A list already held for the group is
        // untouched.
        setValue(grp->field, it->second);
        m_grupoAntes.erase(it);
    }
    notifyView();
}

std::vector<Actividad> Fichas::actividades() const {
    std::vector<Actividad> out;
    auto df = storage::DataFolder::open(m_folder);
    if (!df) return out;
    std::vector<ActividadGuardada> all;
    // codigosGrupo() is asked group by group, so one group can show held choices while another
    // shows stored rows.
    for (const Grupo& g : kGrupos)
        for (const std::string& c : codigosGrupo(g.code))
            all.push_back({c, std::string(1, g.code)});
    // Stored rows of another group letter (none in a sound folder) still show.
    if (mode() != Mode::Adding) {
        auto stored = actividadesGuardadas(**df, storedCode());
        if (stored)
            for (const auto& a : *stored)
                if (!grupo(a.grupo)) all.push_back(a);
    }
    auto lines = listaActividades(**df, all);
    return lines ? std::move(lines.value()) : out;
}

std::vector<Juego> Fichas::juegos() const {
    std::vector<Juego> out;
    auto df = storage::DataFolder::open(m_folder);
    if (!df) return out;
    if (m_pendJuegos) {
        // Held games get their description from the catalogue; if it cannot be read, each line
        // keeps the one it carries.
        auto cat = catalogoJuegos(**df, {});
        for (const Juego& j : *m_pendJuegos) {
            if (!j.chequeo) continue;
            Juego line = j;
            if (cat)
                for (const Juego& c : *cat)
                    if (c.codjue == j.codjue) line.descripcio = c.descripcio;
            out.push_back(std::move(line));
        }
        return out;
    }
    if (mode() == Mode::Adding) return out;
    auto lines = listaJuegos(**df, storedCode(), ano());
    return lines ? std::move(lines.value()) : out;
}

std::vector<OtroEstablecimiento> Fichas::otros() const {
    // Same precedence as for the other companions: held rows first, none for a new record, stored
    // rows otherwise. A read error gives an empty list.
    if (m_pendOtros) return *m_pendOtros;
    if (mode() == Mode::Adding) return {};
    auto df = storage::DataFolder::open(m_folder);
    if (!df) return {};
    auto rows = otrosEstablecimientos(**df, storedCode());
    return rows ? std::move(rows.value()) : std::vector<OtroEstablecimiento>{};
}

std::string Fichas::tituloJuegos() const {
    return std::string(msg::kJuegosPermitidos) + core::text::trimmed(text("matricula")) + "   " +
           core::text::trimmed(text("nombre_est"));
}

std::string Fichas::tituloOtros() const {
    return std::string(msg::kOtrosEstablecimientos) + "   " +
           core::text::trimmed(text("matricula")) + "   " + core::text::trimmed(text("nombre_est"));
}

// Errors are returned here, whereas juegos() shows an empty list. The rows accepted from this list
// later replace the stored ones, so opening it with unread choices would lose them.
storage::Result<std::vector<Juego>> Fichas::abrirJuegos() {
    auto df = storage::DataFolder::open(m_folder);
    if (!df) return df.status();
    std::vector<Juego> guardados;
    if (m_pendJuegos) {
        guardados = *m_pendJuegos;
    } else if (mode() != Mode::Adding) {
        auto g = juegosGuardados(**df, storedCode(), ano());
        if (!g) return g.status();
        guardados = std::move(g.value());
    }
    auto rows = catalogoJuegos(**df, guardados);
    if (!rows) return rows.status();
    STORAGE_TRY(escribirTempojueg(**df, *rows));
    return rows;
}

// From browsing the card is edited first; then "Grabar" with its checks.
bool Fichas::storeCard() {
    return save();
}

bool Fichas::aceptarJuegos(const std::vector<Juego>& rows) {
    if (!editMode()) {
        if (recno() == 0) return false;
        // The bar may decline to start the edit, so the mode is tested again before the record is
        // changed.
        edit();
        if (!editMode()) return false;
    }
    std::vector<Juego> ticked;
    for (const Juego& j : rows)
        if (j.chequeo) ticked.push_back(j);
    // Total and flag are taken before the list is moved into m_pendJuegos; afterwards it could no
    // longer be relied on to hold the ticked games.
    setValue("valorjuego", totalJuegos(ticked));
    setValue("juegosazar", !ticked.empty());
    m_pendJuegos = std::move(ticked);
    notifyView();
    return storeCard();
}

// Saves at once only when it started the edit itself. If the clerk was already editing or adding,
// the rows are held until the clerk saves, unlike aceptarJuegos(), which saves in both cases.
bool Fichas::salirOtros(const std::vector<OtroEstablecimiento>& rows) {
    const bool browsing = !editMode();
    if (browsing) {
        if (recno() == 0) return false;
        edit();
        if (!editMode()) return false;
    }
    m_pendOtros = rows;
    notifyView();
    return browsing ? storeCard() : true;
}

void Fichas::activoClick(bool on) {
    if (!editMode()) return;
    setValue("activo", on);
    // An active establishment has an empty inactivity date. Switching it off stamps the session's
    // working date, or today's when that is empty.
    setValue("f_inactivo", on                                      ? expr::Date{}
                           : m_ctx.session.workingDate().isEmpty() ? m_ctx.session.today()
                                                                   : m_ctx.session.workingDate());
    notifyView();
}

void Fichas::numeroLeft(std::string_view field) {
    if (!editMode()) return;
    // A blank or non-numeric value also reads as zero here, so it becomes 1 too.
    if (number(field).isZero()) setValue(field, 1);
    notifyView();
}

bool Fichas::descuentoSi() {
    if (!editMode()) return false;
    setValue("descuenspc", 1);
    // Tells the lookup which list to offer; its choice comes back through the discount slot bound
    // in the constructor. True lets the caller open it.
    m_ctx.session.set(core::settings::kF4de, std::string(core::lookups::f4de::kDesesp));
    notifyView();
    return true;
}

void Fichas::descuentoNo() {
    if (!editMode()) return;
    setValue("descuenspc", 2);
    // An empty list makes writeDescuentos() delete the code's row at the save; until then the
    // stored row stays.
    m_descuentos.clear();
    notifyView();
}

// Inside the save's transaction, after its checks: the held companion rows
// under the code being stored.
storage::Status Fichas::writeCompanions(storage::DataFolder& folder) {
    const std::string mine = core::text::trimmed(text("matricula"));
    // The map holds only groups the clerk accepted, so the stored rows of other groups are not
    // rewritten.
    for (const auto& [g, rows] : m_pendActividades)
        STORAGE_TRY(reemplazarActividades(folder, mine, std::string(1, g), rows));
    if (m_pendJuegos) STORAGE_TRY(reemplazarJuegos(folder, mine, ano(), *m_pendJuegos));
    if (m_pendOtros) STORAGE_TRY(reemplazarOtros(folder, mine, *m_pendOtros));
    return {};
}

// ---- the search dialog -----------------------------------------------------

void Fichas::positionOnPrefix(std::string_view prefix) {
    // Moves only while browsing, so that a search cannot take the bar away from a record with
    // unsaved edits.
    if (mode() != Mode::Browsing || !m_impl->icmae()) return;
    auto& t = *m_impl->icmae();
    const int iMat = t.fieldIndex("matricula");
    if (iMat < 0) return;
    // Only trailing spaces are removed. The comparison is case-sensitive, while setValue()
    // upper-cases codes, so a lower-case prefix does not find them. An empty prefix matches the
    // first row scanned.
    const std::string p(core::text::trimRight(prefix));
    storage::Cursor c = t.scan();
    for (; c.valid(); (void)c.next()) {
        expr::Value v = c.get(iMat);
        if (v.isText() && v.text().compare(0, p.size(), p) == 0) {
            m_impl->bar->goTo(c.recno());
            return;
        }
    }
    // Reached only without a match, where a read error must be reported, or it would look like a
    // code that does not exist.
    if (!c.status()) m_impl->bar->failure(c.status());
}

void Fichas::refresh() {
    m_impl->bar->reload();
}

}  // namespace registry
