/*
 * Prepares a run: settings get their starting values, the data folder is chosen, unfinished
 * transactions are rolled back, tables are provisioned and upgraded, and a login is asked for
 * where one applies. The steps hand their results on through the session in m_ctx: chooseFolders()
 * stores the root and data paths that detectAccountingBuild() and loadSettingsRow() read, so the
 * order in run() matters. When run() returns false, the folder choice, the journal recovery or the
 * login has ended the start.
 */
#include "core/startup.h"

#include <QList>
#include <QString>
#include <system_error>

#include "core/dispatch.h"
#include "core/engine_messages.h"
#include "core/files.h"
#include "core/maintenance.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/text.h"
#include "storage/transaction.h"

namespace fs = std::filesystem;

namespace core {

// Either executable in the root is enough for "WIN".
std::string accountingBuild(const fs::path& root) {
    if (findInFolder(root, "FALMIR.EXE") || findInFolder(root, "YQ.EXE")) return "WIN";
    return "DOS";
}

// True only when the table is found, opens, and its scan starts on a row; run() asks for a login
// only then.
bool hasUsers(const fs::path& dataFolder) {
    auto p = findTable(dataFolder, "ICPASSWO");
    if (!p) return false;
    auto t = storage::Table::open(*p, {storage::OpenMode::ReadOnly});
    if (!t) return false;
    return (*t)->scan().valid();
}

// A name made of blanks alone passes the character test below, so it is refused here first.
bool isValidFolderName(std::string_view name) {
    if (text::trim(name).empty()) return false;
    // Letters in the Unicode sense (accents and Ñ included), digits, blank,
    // '_' and '-'; text that is not UTF-8 decodes to U+FFFD and is refused.
    const QList<uint> chars =
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toUcs4();
    // Whole code points are tested, so a letter outside the basic plane is judged as one character
    // and not as two surrogates.
    for (uint c : chars) {
        const char32_t u = c;
        bool ok = QChar::isLetter(u) || QChar::isDigit(u) || u == U' ' || u == U'_' || u == U'-';
        if (!ok) return false;
    }
    return true;
}

// Runs at the start of every run(), so values left in the session by an earlier run do not carry
// over for these names.
void Startup::declareSettings() {
    namespace k = settings;
    Session& s = m_ctx.session;
    // Step 2: the names without a loaded value.
    s.set(k::kCorrerproceso, false);
    s.set(k::kIntegrar, "S");
    s.set(k::kFecFac, expr::Date{});
    s.set(k::kFechalimite, "");
    s.set(k::kLacorreccion, 0);
    s.set(k::kConcepto, "");
    s.set(k::kConcepto2, "");
    // Step 7.
    s.set(k::kModo, "A");
    s.set(k::kIngrbrutos, 0);
    s.set(k::kPorcenta, 0);
    s.set(k::kAnoDescuento, 0);
    s.set(k::kAutodesc, 0);
    // Step 9.
    for (std::string_view n :
         {k::kBase, k::kRurero, k::kRetenido, k::kRetefavor, k::kAnticipo, k::kPeriodoFc})
        s.set(n, 0);
    s.set(k::kTitulo, std::string(kTitulo));
    s.set(k::kOrigen, std::string(1, '\x07'));
    s.set(k::kEsprescripcion, false);
}

// With words, the first one names a data folder under the current folder; without words, root and
// name come from the install settings. For example, the word "datos" in /srv/app gives the root
// "/srv/app/" and the data folder "/srv/app/datos".
bool Startup::chooseFolders(const std::vector<std::string>& words, const fs::path& currentFolder) {
    // Stands in when there are no install settings; it is declared at function level because inst
    // may refer to it until the end.
    InstallSettings defaults;
    const InstallSettings& inst = m_ctx.install ? *m_ctx.install : defaults;
    fs::path root;
    std::string name;
    if (!words.empty()) {
        root = currentFolder;
        name = words[0];
    } else {
        root = inst.defaultRoot.empty() ? currentFolder : fs::path(inst.defaultRoot);
        // A relative default root is taken from the folder passed in, not from the process's
        // current one.
        if (root.is_relative()) root = currentFolder / root;
        name = inst.defaultDataName;
    }
    // The name becomes a path: refuse separators, ".." and anything but
    // letters, digits, blanks, '_' and '-'.
    if (!isValidFolderName(name)) {
        m_ctx.dialogs.stop(std::string(msg::kCarpetaInvalida) + name);
        return false;
    }
    std::string rootText = root.lexically_normal().string();
    // The name is joined as plain text below, so the root must end in a slash; a root of "/" is
    // not doubled.
    if (rootText.empty() || rootText.back() != '/') rootText += '/';
    // Stored before the folder is checked, so these settings keep the refused path when the folder
    // turns out not to exist.
    m_ctx.session.set(settings::kDorumcamino, rootText);
    m_ctx.session.set(settings::kCamino, rootText + name);
    m_ctx.session.set(settings::kCaminoNombre, name);
    m_ctx.session.set(settings::kCiudad, inst.ciudad);
    // With the error code overload, a folder that cannot be examined counts as missing instead of
    // throwing.
    std::error_code ec;
    if (!fs::is_directory(rootText + name, ec)) {
        m_ctx.dialogs.stop(std::string(msg::kCarpetaNoExiste) + rootText + name);
        return false;
    }
    return true;
}

// Needs the root that chooseFolders() stores.
void Startup::detectAccountingBuild() {
    m_ctx.session.set(settings::kVersiondorum, accountingBuild(m_ctx.session.programRoot()));
}

// Goes over kLoads twice: first each setting gets a default of its kind, then the first row of
// ICPARAME overwrites those whose field exists. A failure at any point therefore leaves typed
// defaults behind.
void Startup::loadSettingsRow() {
    Session& s = m_ctx.session;
    struct Load {
        std::string_view setting;
        const char* field;
        char kind;  // N number, C text, D date
    };
    static const Load kLoads[] = {
        {settings::kRedondeo, "redgnral", 'N'},     {settings::kLiqredondeo, "redlqdar", 'N'},
        {settings::kFechaliq, "fechaliq", 'N'},     {settings::kPrescripcion, "codprscrp", 'C'},
        {settings::kAnulacion, "codanulac", 'C'},   {settings::kFecExtemp, "fec_extemp", 'D'},
        {settings::kPorExtemp, "por_extemp", 'N'},  {settings::kFormaExtemp, "liq_extemp", 'N'},
        {settings::kLiqinteres, "liqinteres", 'N'}, {settings::kTipliquida, "tipoliqi", 'N'},
    };
    // Defaults when the table, the row or a field is missing.
    for (const Load& l : kLoads) {
        if (l.kind == 'N')
            s.set(l.setting, 0);
        else if (l.kind == 'C')
            s.set(l.setting, "");
        else
            s.set(l.setting, expr::Date{});
    }
    if (auto p = findTable(s.dataFolder(), "ICPARAME")) {
        auto t = storage::Table::open(*p, {storage::OpenMode::ReadOnly});
        if (t) {
            auto cur = (*t)->scan();
            if (cur.valid()) {
                for (const Load& l : kLoads) {
                    int f = (*t)->fieldIndex(l.field);
                    // A table without this field keeps the default set above.
                    if (f < 0) continue;
                    expr::Value v = cur.get(f);
                    if (l.kind == 'C' && v.isText())
                        v = expr::Value(std::string(text::trimRight(v.text())));
                    s.set(l.setting, v);
                }
            }
        }
    }
    // The liquidation type starts every run as annual.
    settings::setTipliquida(s, 1);
}

bool Startup::run(const std::vector<std::string>& words, const fs::path& currentFolder,
                  bool changeFolder) {
    // Cleared first, so the flag speaks of this run even when it ends early.
    m_provisioned = false;
    declareSettings();
    if (!chooseFolders(words, currentFolder)) return false;
    detectAccountingBuild();
    const fs::path data = m_ctx.session.dataFolder();
    // What a process that died inside a transaction (a kill, a power cut)
    // left half written is rolled back before anything reads the folder.
    if (storage::Status st = storage::recoverJournals(data); !st) {
        m_ctx.dialogs.stop(spanishMessage(st));
        return false;
    }
    // A second word forces provisioning even when ICMAE is already there.
    if (!findTable(data, "ICMAE") || words.size() >= 2) {
        provision(m_ctx);
        m_provisioned = true;
    }
    if (changeFolder) {
        // A failed change of folder does not stop the start; loadSettingsRow() takes its path from
        // the session.
        std::error_code ec;
        fs::current_path(data, ec);
    }
    loadSettingsRow();
    // Tables opened through the workspace are released before the structure upgrade begins.
    m_ctx.workspace.closeAll();
    structureUpgrade(m_ctx);
    // The tests run left to right: without a login callback the user table is not opened, and
    // without a user row the callback is not called.
    if (m_login && hasUsers(data) && !m_login(m_ctx)) return false;
    ALTD();
    return true;
}

}  // namespace core
