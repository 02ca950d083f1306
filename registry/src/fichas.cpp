#include "registry/fichas.h"

#include <unistd.h>

#include <vector>

#include "core/files.h"
#include "core/funciones.h"
#include "core/toolbar.h"
#include "registry/messages.h"
#include "storage/folder.h"

namespace fs = std::filesystem;

namespace registry {

namespace {

// How long "Grabar" and "Borrar" wait for a record another workstation is
// writing at that moment.

bool isEmptyValue(const expr::Value& v) {
    if (v.isText()) return core::trim(v.text()).empty();
    if (v.isNumber()) return v.number().isZero();
    if (v.isDate()) return v.date().isEmpty();
    return false;
}

std::string code(const expr::Value& v) {
    return v.isText() ? std::string(core::trim(v.text())) : std::string();
}

}  // namespace

struct Fichas::Impl {
    std::unique_ptr<storage::DataFolder> folder;
    std::unique_ptr<storage::Table> icmae;
    storage::Record values;  // the record shown, with the user's edits
    storage::Record asRead;  // the same record as read when the edit began
    std::vector<std::unique_ptr<core::lookups::FunctionSlot>> auxSlots;
    std::unique_ptr<core::lookups::ScreenBinding> binding;

    int field(std::string_view name) const { return icmae ? icmae->fieldIndex(name) : -1; }
};

Fichas::Fichas(core::Context& ctx, core::lookups::Targets& targets, fs::path dataFolder,
               FichasView* view)
    : m_ctx(ctx),
      m_targets(targets),
      m_folder(std::move(dataFolder)),
      m_view(view),
      m_impl(std::make_unique<Impl>()) {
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
    if (m_impl->icmae) m_impl->icmae->unlockAll();
}

storage::Status Fichas::open() {
    auto folder = storage::DataFolder::open(m_folder);
    if (!folder) return folder.status();
    m_impl->folder = std::move(folder.value());
    auto path = m_impl->folder->find(kIcmae);
    if (!path) return storage::Status::notFound(std::string(kIcmae));
    m_readOnly = ::access(path->c_str(), W_OK) != 0;
    storage::OpenOptions opts;
    opts.mode = m_readOnly ? storage::OpenMode::ReadOnly : storage::OpenMode::Shared;
    auto t = m_impl->folder->openTable(kIcmae, opts);
    if (!t) return t.status();
    m_impl->icmae = std::move(t.value());
    if (m_readOnly) m_ctx.dialogs.notice(msg::kReadOnly);
    showRecord(firstVisible().value_or(0));
    navRefresh();
    return {};
}

// ---- fields -------------------------------------------------------------

const storage::Layout& Fichas::fields() const {
    static const storage::Layout kNone;
    return m_impl->icmae ? m_impl->icmae->fields() : kNone;
}

expr::Value Fichas::value(std::string_view field) const {
    int i = m_impl->field(field);
    if (i < 0 || static_cast<size_t>(i) >= m_impl->values.size()) return expr::Value(std::string());
    const expr::Value& v = m_impl->values[static_cast<size_t>(i)];
    if (v.isText()) return expr::Value(std::string(core::rtrim(v.text())));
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
    if (i < 0 || static_cast<size_t>(i) >= m_impl->values.size()) return false;
    const storage::FieldDef& f = fields()[static_cast<size_t>(i)];
    if (v.isText() && f.type == 'C') {
        std::string s = v.text();
        if (core::upperAscii(field) == "MATRICULA") s = core::upperAscii(s);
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
    m_impl->values[static_cast<size_t>(i)] = std::move(v);
    return true;
}

std::string Fichas::heading() const {
    return text("matricula") + std::string(msg::kSeparadorEncabezado) + text("nombre_est");
}

fs::path Fichas::picture() const {
    if (!m_shownPicture.empty()) return m_shownPicture;
    std::string foto = text("foto");
    if (core::trim(foto).empty()) return m_folder / kFotoDefecto;
    fs::path p(std::string(core::trim(foto)));
    return p.is_absolute() ? p : m_folder / p;
}

// ---- the record bar ------------------------------------------------------

BarButtons Fichas::buttons() const {
    return barButtons(m_mode == Mode::Browsing, m_recno != 0, m_topFile, m_endFile, m_readOnly);
}

std::optional<uint32_t> Fichas::neighbour(uint32_t from, bool forward) const {
    return visibleNeighbour(*m_impl->icmae, from, forward);
}

std::optional<uint32_t> Fichas::firstVisible() const {
    return neighbour(0, true);
}

std::optional<uint32_t> Fichas::lastVisible() const {
    auto n = m_impl->icmae->count();
    return n ? neighbour(*n + 1, false) : std::nullopt;
}

void Fichas::showRecord(uint32_t recno) {
    auto& t = *m_impl->icmae;
    storage::Record r = t.blank();
    if (recno != 0) {
        auto read = t.read(recno);
        if (read) {
            r = *read;
        } else {
            failure(read.status());
            recno = 0;
        }
    }
    m_recno = recno;
    m_impl->values = r;
    m_impl->asRead = r;
    m_shownPicture.clear();
    m_digveriEnabled = false;
    loadDescuentos();
}

void Fichas::loadDescuentos() {
    m_descuentos.clear();
    if (m_recno == 0) return;
    auto t = m_impl->folder->openTable(kIcmatdes);
    if (!t) return;
    const int iMat = (*t)->fieldIndex("matricula"), iDes = (*t)->fieldIndex("descuentos");
    if (iMat < 0 || iDes < 0) return;
    const std::string mine(core::trim(text("matricula")));
    // Shown only: a damaged ICMATDES shows no discounts (a save reads it again).
    for (auto c = (*t)->scan(); c.valid(); (void)c.next()) {
        if (code(c.get(iMat)) == mine) {
            m_descuentos = code(c.get(iDes));
            return;
        }
    }
}

void Fichas::navRefresh() {
    if (m_mode == Mode::Browsing) {
        if (m_recno == 0) {
            m_topFile = m_endFile = true;
        } else {
            m_topFile = !neighbour(m_recno, false);
            m_endFile = !neighbour(m_recno, true);
        }
    } else {
        m_topFile = false;
    }
    notifyView();
    if (m_view) {
        if (m_mode == Mode::Browsing)
            m_view->actualizagrid();
        else if (m_mode == Mode::Adding)
            m_view->limpiargrid();
    }
}

void Fichas::notifyView() {
    if (m_view) m_view->refresh();
}

void Fichas::focus(std::string_view field) {
    if (m_view) m_view->focusField(field);
}

void Fichas::top() {
    if (m_mode != Mode::Browsing) return;
    showRecord(firstVisible().value_or(0));
    navRefresh();
}

void Fichas::end() {
    if (m_mode != Mode::Browsing) return;
    showRecord(lastVisible().value_or(0));
    navRefresh();
}

void Fichas::next() {
    if (m_mode != Mode::Browsing) return;
    if (auto r = neighbour(m_recno, true)) showRecord(*r);
    navRefresh();
}

void Fichas::prev() {
    if (m_mode != Mode::Browsing) return;
    if (m_recno != 0)
        if (auto r = neighbour(m_recno, false)) showRecord(*r);
    navRefresh();
}

void Fichas::addOrSave() {
    if (m_mode == Mode::Browsing)
        add();
    else
        save();
}

void Fichas::editOrUndo() {
    if (m_mode == Mode::Browsing)
        edit();
    else
        undo();
}

void Fichas::add() {
    if (m_mode != Mode::Browsing || m_readOnly) return;
    m_oldRec = m_recno;
    m_salir = false;
    showRecord(0);
    m_mode = Mode::Adding;
    m_ownerGroups = true;
    if (m_view) m_view->showFirstPage();
    navRefresh();
}

void Fichas::edit() {
    if (m_mode != Mode::Browsing || m_recno == 0 || m_readOnly) return;
    // The edit starts from the record as stored now; what was read here is
    // what "Grabar" compares with.
    showRecord(m_recno);
    m_oldRec = m_recno;
    m_salir = false;
    m_mode = Mode::Editing;
    m_ownerGroups = true;
    navRefresh();
}

void Fichas::undo() {
    if (m_mode == Mode::Browsing) return;
    m_ownerGroups = false;
    m_mode = Mode::Browsing;
    uint32_t back = m_oldRec;
    auto n = m_impl->icmae->count();
    if (back == 0 || !n || back > *n) back = firstVisible().value_or(0);
    showRecord(back);
    navRefresh();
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
    auto& t = *m_impl->icmae;
    const int iMat = t.fieldIndex("matricula");
    if (iMat < 0) return false;
    storage::Cursor c = t.scan();
    for (; c.valid(); (void)c.next()) {
        if (c.recno() == m_recno && m_mode != Mode::Adding) continue;
        if (code(c.get(iMat)) == wanted) return true;
    }
    STORAGE_TRY(c.status());
    return false;
}

void Fichas::failure(const storage::Status& s, bool lockMessage) {
    std::string text(msg::kFailedToUpdate);
    if (lockMessage || s.code() == storage::Code::Locked) {
        text += msg::kRecordInUse;
    } else {
        // A fault of the engine: its number and text first, then the bar's
        // own message that the table was not updated.
        m_ctx.dialogs.stop(std::string(msg::kErrorNo) + std::to_string(static_cast<int>(s.code())) +
                               std::string(msg::kMensaje) + s.message(),
                           msg::kTituloError);
        text += std::string(msg::kErrorPrefix) + s.message();
    }
    m_ctx.dialogs.message(core::Icon::None, text, msg::kSinTitulo);
}

bool Fichas::save() {
    if (m_mode == Mode::Browsing) return false;
    if (!requiredFieldsPresent()) return false;
    auto& t = *m_impl->icmae;
    const bool adding = m_mode == Mode::Adding;

    // The record stays locked from the comparison to the end of the write.
    struct Unlock {
        storage::Table& t;
        uint32_t recno = 0;
        // A failed unlock cannot be acted on here: the lock ends with the open.
        ~Unlock() {
            if (recno) (void)t.unlockRecord(recno);
        }
    } unlock{t};
    if (!adding) {
        storage::Status s = t.lockRecord(m_recno, kLockRetryMs);
        if (!s) {
            failure(s, s.code() == storage::Code::Locked);
            return false;
        }
        unlock.recno = m_recno;
        auto stored = t.read(m_recno);
        if (!stored) {
            failure(stored.status());
            return false;
        }
        if (!sameRecord(*stored, m_impl->asRead)) {
            if (!m_ctx.dialogs.ask(msg::kConflicto, msg::kSinTitulo, core::Icon::Exclamation)) {
                // The other workstation's values stay; this edit is dropped.
                m_mode = Mode::Browsing;
                m_ownerGroups = false;
                showRecord(m_recno);
                navRefresh();
                return false;
            }
        }
    }

    const std::string mine(core::trim(text("matricula")));
    const std::string list(core::trim(m_descuentos));

    // ICMATDES is provisioned by the reorganization; a folder without it gets
    // it here when the first list is granted.
    if (!m_impl->folder->exists(kIcmatdes) && !list.empty()) {
        auto created = m_impl->folder->createTable(
            kIcmatdes, {{"MATRICULA", 'C', 5, 0}, {"DESCUENTOS", 'C', 250, 0}});
        if (!created) {
            failure(created.status());
            return false;
        }
    }

    auto txn = m_impl->folder->begin();
    if (!txn) {
        failure(txn.status());
        return false;
    }
    // Checked again here, against the stored rows and under the transaction
    // that serialises the saves of every workstation, so that one code is
    // never stored twice.
    auto taken = codeStoredElsewhere(mine);
    if (!taken) {
        txn->rollback();
        failure(taken.status(), false);
        return false;
    }
    if (*taken) {
        txn->rollback();
        m_ctx.dialogs.message(core::Icon::None, msg::kMatriculaYaExiste);
        focus("matricula");
        return false;
    }

    auto write = [&]() -> storage::Result<uint32_t> {
        if (auto des = m_impl->folder->openTable(kIcmatdes)) {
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
                if (list.empty()) {
                    STORAGE_TRY(d.setDeleted(*row, true));
                } else {
                    auto r = d.read(*row);
                    if (!r) return r.status();
                    (*r)[static_cast<size_t>(iDes)] = expr::Value(list);
                    STORAGE_TRY(d.update(*row, *r));
                }
            } else if (!list.empty()) {
                storage::Record r = d.blank();
                r[static_cast<size_t>(iMat)] = expr::Value(mine);
                r[static_cast<size_t>(iDes)] = expr::Value(list);
                auto a = d.append(r);
                if (!a) return a.status();
            }
        } else if (des.status().code() != storage::Code::NotFound) {
            return des.status();
        }
        storage::Record rec = m_impl->values;
        rec.deleted = false;
        if (adding) return t.append(rec);
        STORAGE_TRY(t.update(m_recno, rec));
        return m_recno;
    };
    auto written = write();
    if (!written) {
        txn->rollback();
        failure(written.status());
        return false;
    }
    storage::Status committed = txn->commit();
    if (!committed) {
        failure(committed);
        return false;
    }

    m_mode = Mode::Browsing;
    m_ownerGroups = false;
    showRecord(*written);
    navRefresh();
    return true;
}

void Fichas::remove() {
    if (m_mode != Mode::Browsing || m_recno == 0 || m_readOnly) return;
    if (!m_ctx.dialogs.ask(msg::kAskEliminar, msg::kSinTitulo, core::Icon::Question)) {
        loadDescuentos();
        notifyView();
        if (m_view) m_view->actualizagrid();
        return;
    }
    auto& t = *m_impl->icmae;
    storage::Status s = deleteRecord(*m_impl->folder, t, m_recno);
    if (!s) {
        failure(s);
        showRecord(m_recno);
        navRefresh();
        return;
    }
    const uint32_t gone = m_recno;
    auto after = neighbour(gone, true);
    if (!after) after = neighbour(gone, false);
    showRecord(after.value_or(0));
    navRefresh();
}

void Fichas::print() {
    if (m_mode != Mode::Browsing) return;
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
    if (m_mode == Mode::Browsing || m_salir) return true;
    const std::string now = text("matricula");
    if (now == m_oldMatricula) return true;
    if (core::trim(now).empty()) {
        m_ctx.dialogs.message(core::Icon::None, msg::kDigiteMatricula);
        focus("matricula");
        return false;
    }
    auto taken = codeStoredElsewhere(std::string(core::trim(now)));
    if (!taken) {
        failure(taken.status(), false);
        setValue("matricula", m_oldMatricula);
        notifyView();
        focus("matricula");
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
    return m_mode == Mode::Browsing || !core::trim(text("nombre_est")).empty();
}

void Fichas::chooseTipoIdent(int option) {
    if (m_mode == Mode::Browsing) return;
    setValue("tipo_ident", option);
    m_digveriEnabled = option == 2;
    notifyView();
}

void Fichas::numeroIdeLeft() {
    if (m_mode == Mode::Browsing) return;
    if (number("tipo_ident").toInt64() != 2) return;
    setValue("digveri", core::Nit_DV(static_cast<long long>(number("numero_ide").toInt64())));
    notifyView();
}

void Fichas::altoEnter() {
    if (m_mode == Mode::Browsing) return;
    setValue("totalmts3", number("altomts") * number("anchomts") * number("largomts"));
    notifyView();
}

void Fichas::pictureButton() {
    if (m_mode == Mode::Browsing) return;
    auto picked =
        m_ctx.dialogs.openFile("", m_folder.string(), "Imágenes (*.bmp *.jpg *.jpeg *.png *.gif)");
    fs::path chosen = picked && !picked->empty() ? fs::path(*picked) : m_folder / kFotoDefecto;
    m_shownPicture = chosen;
    if (m_mode == Mode::Editing && !core::trim(text("matricula")).empty()) {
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
    if (m_mode == Mode::Browsing || !auxVisible(n)) return false;
    const std::string suffix = m_ctx.session.text(varAuxSql(n));
    if (core::trim(suffix).empty()) return false;
    if (!sufijoValido(suffix)) {
        m_ctx.dialogs.stop(std::string(msg::kSufijoInvalido) + suffix);
        return false;
    }
    storage::Status s = llenarIcf4aux(m_folder, suffix);
    if (s.code() == storage::Code::NotFound) {
        m_ctx.dialogs.stop(std::string(msg::kTablaAuxiliarNoExiste) +
                           std::string(core::trim(suffix)));
        return false;
    }
    if (!s) {
        m_ctx.dialogs.stop(std::string(msg::kErrorTabla) + std::string(kIcf4aux) + ": " +
                           s.message());
        return false;
    }
    m_ctx.session.set(kCaualaux, n);
    return true;
}

// ---- the search dialog -----------------------------------------------------

void Fichas::positionOnPrefix(std::string_view prefix) {
    if (m_mode != Mode::Browsing) return;
    auto& t = *m_impl->icmae;
    const int iMat = t.fieldIndex("matricula");
    if (iMat < 0) return;
    const std::string p(core::rtrim(prefix));
    storage::Cursor c = t.scan();
    for (; c.valid(); (void)c.next()) {
        expr::Value v = c.get(iMat);
        if (v.isText() && v.text().compare(0, p.size(), p) == 0) {
            showRecord(c.recno());
            return;
        }
    }
    if (!c.status()) failure(c.status(), false);
}

void Fichas::refresh() {
    if (m_mode == Mode::Browsing && m_recno != 0) showRecord(m_recno);
    navRefresh();
}

}  // namespace registry
