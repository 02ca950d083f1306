#include "core/startup.h"

#include <system_error>

#include "core/dispatch.h"
#include "core/files.h"
#include "core/maintenance.h"
#include "core/messages.h"

namespace fs = std::filesystem;

namespace core {

std::string accountingBuild(const fs::path& root) {
    if (findInFolder(root, "FALMIR.EXE") || findInFolder(root, "YQ.EXE")) return "WIN";
    return "DOS";
}

bool hasUsers(const fs::path& dataFolder) {
    auto p = findTable(dataFolder, "ICPASSWO");
    if (!p) return false;
    auto t = storage::Table::open(*p, {storage::OpenMode::ReadOnly});
    if (!t) return false;
    return (*t)->scan().valid();
}

bool isValidFolderName(std::string_view name) {
    if (trim(name).empty()) return false;
    for (unsigned char c : name) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                  c == ' ' || c == '_' || c == '-' || c >= 0x80;  // accented letters and Ñ in UTF-8
        if (!ok) return false;
    }
    return true;
}

void Startup::declareSettings() {
    Session& s = m_ctx.session;
    // Step 2: the names without a loaded value.
    s.set("correrproceso", false);
    s.set("g_integrar", "S");
    s.set("g_fec_fac", expr::Date{});
    s.set("g_fechalimite", "");
    s.set("lacorreccion", 0);
    s.set("concepto", "");
    s.set("concepto2", "");
    // Step 7.
    s.set("g_modo", "A");
    s.set("g_ingrbrutos", 0);
    s.set("g_porcenta", 0);
    s.set("G_AÑODESCUENTO", 0);
    s.set("g_autodesc", 0);
    // Step 9.
    for (const char* n :
         {"g_base", "g_rurero", "g_retenido", "g_retefavor", "g_anticipo", "g_periodo_fc"})
        s.set(n, 0);
    s.set("g_titulo", std::string(kTitulo));
    s.set("g_origen", std::string(1, '\x07'));
    s.set("esprescripcion", false);
}

bool Startup::chooseFolders(const std::vector<std::string>& words, const fs::path& currentFolder) {
    InstallSettings defaults;
    const InstallSettings& inst = m_ctx.install ? *m_ctx.install : defaults;
    fs::path root;
    std::string name;
    if (!words.empty()) {
        root = currentFolder;
        name = words[0];
    } else {
        root = inst.defaultRoot.empty() ? currentFolder : fs::path(inst.defaultRoot);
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
    if (rootText.empty() || rootText.back() != '/') rootText += '/';
    m_ctx.session.set("dorumcamino", rootText);
    m_ctx.session.set("g_camino", rootText + name);
    m_ctx.session.set("g__camino", name);
    std::error_code ec;
    if (!fs::is_directory(rootText + name, ec)) {
        m_ctx.dialogs.stop(std::string(msg::kCarpetaNoExiste) + rootText + name);
        return false;
    }
    return true;
}

void Startup::detectAccountingBuild() {
    m_ctx.session.set("g_versiondorum", accountingBuild(m_ctx.session.programRoot()));
}

void Startup::loadSettingsRow() {
    Session& s = m_ctx.session;
    struct Load {
        const char* setting;
        const char* field;
        char kind;  // N number, C text, D date
    };
    static const Load kLoads[] = {
        {"g_redondeo", "redgnral", 'N'},     {"g_liqredondeo", "redlqdar", 'N'},
        {"g_fechaliq", "fechaliq", 'N'},     {"g_prescripcion", "codprscrp", 'C'},
        {"g_anulacion", "codanulac", 'C'},   {"g_fec_extemp", "fec_extemp", 'D'},
        {"g_por_extemp", "por_extemp", 'N'}, {"g_forma_extemp", "liq_extemp", 'N'},
        {"g_liqinteres", "liqinteres", 'N'}, {"g_tipliquida", "tipoliqi", 'N'},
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
                    if (f < 0) continue;
                    expr::Value v = cur.get(f);
                    if (l.kind == 'C' && v.isText()) v = expr::Value(std::string(rtrim(v.text())));
                    s.set(l.setting, v);
                }
            }
        }
    }
    // The liquidation type starts every run as annual.
    s.set("g_tipliquida", 1);
}

bool Startup::run(const std::vector<std::string>& words, const fs::path& currentFolder,
                  bool changeFolder) {
    m_provisioned = false;
    declareSettings();
    if (!chooseFolders(words, currentFolder)) return false;
    detectAccountingBuild();
    const fs::path data = m_ctx.session.dataFolder();
    if (!findTable(data, "ICMAE") || words.size() >= 2) {
        provision(m_ctx);
        m_provisioned = true;
    }
    if (changeFolder) {
        std::error_code ec;
        fs::current_path(data, ec);
    }
    loadSettingsRow();
    m_ctx.workspace.closeAll();
    structureUpgrade(m_ctx);
    if (m_login && hasUsers(data) && !m_login(m_ctx)) return false;
    ALTD();
    return true;
}

}  // namespace core
