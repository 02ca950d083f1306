#include "registry/fichas.h"

#include <unistd.h>

#include <vector>

#include "core/engine_messages.h"
#include "core/files.h"
#include "core/funciones.h"
#include "core/screen_lock.h"
#include "core/text.h"
#include "core/toolbar.h"
#include "registry/messages.h"
#include "storage/folder.h"

namespace fs = std::filesystem;

namespace registry {

namespace {

bool isEmptyValue(const expr::Value& v) {
    if (v.isText()) return core::text::trim(v.text()).empty();
    if (v.isNumber()) return v.number().isZero();
    if (v.isDate()) return v.date().isEmpty();
    return false;
}

std::string code(const expr::Value& v) {
    return v.isText() ? core::text::trimmed(v.text()) : std::string();
}

}  // namespace

// The register's hooks into the shared bar.
struct Fichas::Hooks : core::RecordBarHooks {
    explicit Hooks(Fichas& f) : f(f) {}
    Fichas& f;
    void loaded() override {
        f.m_shownPicture.clear();
        f.m_digveriEnabled = false;
        f.loadDescuentos();
    }
    void show(const storage::Record&) override {
        f.notifyView();
        if (!f.m_view) return;
        if (f.mode() == Mode::Browsing)
            f.m_view->actualizagrid();
        else if (f.mode() == Mode::Adding)
            f.m_view->limpiargrid();
    }
    void started() override {
        f.m_salir = false;
        f.m_oldMatricula = f.text("matricula");
        if (f.mode() == Mode::Adding && f.m_view) f.m_view->showFirstPage();
    }
    // The code box's own check first: "Grabar" takes no focus from the box,
    // so a code typed just before the click has not been checked yet.
    bool checkBeforeSave() override { return f.codeLeft() && f.requiredFieldsPresent(); }
    bool checkInsideSave(const storage::Record&) override { return f.checkCodeInsideSave(); }
    storage::Status writeSideRows(storage::DataFolder& folder, const storage::Record&) override {
        return f.writeDescuentos(folder);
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

struct Fichas::Impl {
    std::unique_ptr<core::ScreenLock> lock;
    std::unique_ptr<Hooks> hooks;
    std::unique_ptr<core::RecordBar> bar;
    std::vector<std::unique_ptr<core::lookups::FunctionSlot>> auxSlots;
    std::unique_ptr<core::lookups::ScreenBinding> binding;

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
    for (int n = 1; n <= kCamposAux; ++n) {
        auto slot = std::make_unique<core::lookups::FunctionSlot>(
            [this, n] { return expr::Value(text(auxField(n))); },
            [this, n](const expr::Value& v) {
                setValue(auxField(n), v.isText() ? v : expr::Value(std::string()));
                notifyView();
            });
        m_impl->binding->bind(auxBox(n), slot.get());
        m_impl->auxSlots.push_back(std::move(slot));
    }
}

Fichas::~Fichas() {
    m_impl->binding.reset();
}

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
    static const storage::Layout kNone;
    return m_impl->icmae() ? m_impl->icmae()->fields() : kNone;
}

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

bool Fichas::setValue(std::string_view field, expr::Value v) {
    int i = m_impl->field(field);
    if (i < 0 || static_cast<size_t>(i) >= m_impl->values().size()) return false;
    const storage::FieldDef& f = fields()[static_cast<size_t>(i)];
    if (v.isText() && f.type == 'C') {
        std::string s = v.text();
        if (core::text::upper(field) == "MATRICULA") s = core::text::upper(s);
        // Cut at the field's width without splitting a UTF-8 character.
        size_t chars = 0, pos = 0;
        while (pos < s.size() && chars < static_cast<size_t>(f.width)) {
            unsigned char c = static_cast<unsigned char>(s[pos]);
            pos += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            ++chars;
        }
        s.resize(std::min(pos, s.size()));
        v = expr::Value(std::move(s));
    }
    m_impl->values()[static_cast<size_t>(i)] = std::move(v);
    return true;
}

std::string Fichas::heading() const {
    return text("matricula") + std::string(msg::kSeparadorEncabezado) + text("nombre_est");
}

fs::path Fichas::picture() const {
    if (!m_shownPicture.empty()) return m_shownPicture;
    std::string foto = text("foto");
    if (core::text::trim(foto).empty()) return m_folder / kFotoDefecto;
    fs::path p(core::text::trimmed(foto));
    return p.is_absolute() ? p : m_folder / p;
}

// ---- the record bar ------------------------------------------------------

void Fichas::loadDescuentos() {
    m_descuentos.clear();
    if (recno() == 0) return;
    auto t = m_impl->bar->folder()->openTable(kIcmatdes);
    if (!t) return;
    const int iMat = (*t)->fieldIndex("matricula"), iDes = (*t)->fieldIndex("descuentos");
    if (iMat < 0 || iDes < 0) return;
    const std::string mine(core::text::trim(text("matricula")));
    // Shown only: a damaged ICMATDES shows no discounts (a save reads it again).
    for (auto c = (*t)->scan(); c.valid(); (void)c.next()) {
        if (code(c.get(iMat)) == mine) {
            m_descuentos = code(c.get(iDes));
            return;
        }
    }
}

void Fichas::notifyView() {
    if (m_view) m_view->refresh();
}

void Fichas::focus(std::string_view field) {
    if (m_view) m_view->focusField(field);
}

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
        if (isEmptyValue(value(req.field))) {
            m_ctx.dialogs.stop(std::string(req.line) + "\n" + std::string(msg::kNoPuedeIrVacio));
            focus(req.field);
            return false;
        }
    }
    return true;
}

storage::Result<bool> Fichas::codeStoredElsewhere(std::string_view wanted) const {
    auto& t = *m_impl->icmae();
    const int iMat = t.fieldIndex("matricula");
    if (iMat < 0) return storage::Status::invalid(std::string(kIcmae) + ": matricula");
    storage::Cursor c = t.scan();
    for (; c.valid(); (void)c.next()) {
        if (c.recno() == recno() && mode() != Mode::Adding) continue;
        if (code(c.get(iMat)) == wanted) return true;
    }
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
    STORAGE_TRY(c.status());
    if (row) {
        if (list.empty()) return d.setDeleted(*row, true);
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

bool Fichas::codeLeft() {
    if (mode() == Mode::Browsing || m_salir) return true;
    const std::string now = text("matricula");
    if (now == m_oldMatricula) return true;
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

bool Fichas::nameLeft() const {
    return mode() == Mode::Browsing || !core::text::trim(text("nombre_est")).empty();
}

void Fichas::chooseTipoIdent(int option) {
    if (mode() == Mode::Browsing) return;
    setValue("tipo_ident", option);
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
    setValue("totalmts3", number("altomts") * number("anchomts") * number("largomts"));
    notifyView();
}

void Fichas::pictureButton() {
    if (mode() == Mode::Browsing) return;
    auto picked =
        m_ctx.dialogs.openFile("", m_folder.string(), "Imágenes (*.bmp *.jpg *.jpeg *.png *.gif)");
    fs::path chosen = picked && !picked->empty() ? fs::path(*picked) : m_folder / kFotoDefecto;
    m_shownPicture = chosen;
    if (mode() == Mode::Editing && !core::text::trim(text("matricula")).empty()) {
        // A picture of the data folder is kept relative to it, so that the
        // path fits the field and the folder can move; a path that still
        // does not fit is refused rather than cut.
        std::error_code ec;
        fs::path stored = chosen;
        fs::path rel = fs::relative(chosen, m_folder, ec);
        if (!ec && !rel.empty() && *rel.begin() != "..") stored = rel;
        const int i = m_impl->field("foto");
        const int width = i < 0 ? 0 : fields()[static_cast<size_t>(i)].width;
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
    auto campos = readCamposAux(m_folder);
    publishCamposAux(m_ctx.session, campos);
    m_aux = campos.value_or(CamposAux{});
    notifyView();
}

bool Fichas::auxVisible(int n) const {
    return n >= 1 && n <= kCamposAux && !m_aux[static_cast<size_t>(n - 1)].caption.empty();
}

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
    m_ctx.session.set(kCaualaux, n);
    return true;
}

// ---- the search dialog -----------------------------------------------------

void Fichas::positionOnPrefix(std::string_view prefix) {
    if (mode() != Mode::Browsing || !m_impl->icmae()) return;
    auto& t = *m_impl->icmae();
    const int iMat = t.fieldIndex("matricula");
    if (iMat < 0) return;
    const std::string p(core::text::trimRight(prefix));
    storage::Cursor c = t.scan();
    for (; c.valid(); (void)c.next()) {
        expr::Value v = c.get(iMat);
        if (v.isText() && v.text().compare(0, p.size(), p) == 0) {
            m_impl->bar->goTo(c.recno());
            return;
        }
    }
    if (!c.status()) m_impl->bar->failure(c.status());
}

void Fichas::refresh() {
    m_impl->bar->reload();
}

}  // namespace registry
