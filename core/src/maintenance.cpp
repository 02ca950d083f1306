/*
 * Brings the tables of the data folder up to date from templates in the program root: absent
 * tables are copied, fields appended, values filled in and index tags rebuilt. provision copies
 * what is absent, then runs reorganize, which upgrades ICMAE, extends the listed tables through
 * crea_fic and calls back to check the tags. KEL52 runs the same reorganize by itself, KEL53
 * compacts and reindexes, and structureUpgrade runs the steps of Upgrade in order. Storage
 * failures are gathered as texts and shown together near the end, so that one bad table does not
 * keep the others from being handled.
 */
#include "core/maintenance.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "core/engine_messages.h"
#include "core/files.h"
#include "core/funciones.h"
#include "core/messages.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace core {

// Tables that provision copies when the data folder lacks them. Some, such as ICMAE, also stand in
// reorganizedTables; a template missing for both is still named once in the message, because both
// passes share one list through addUnique.
const std::vector<std::string_view>& provisionedTables() {
    static const std::vector<std::string_view> k = {
        "ICACTIV",  "ICCAMFAC", "ICCONCEP", "ICCONSEC", "ICDESCAN", "ICDIAAC",  "ICEBADE",
        "ICFCHVEN", "ICFCTRA",  "ICFPARAM", "ICINTEAN", "ICJUEGOS", "ICLIQBAS", "ICMAE",
        "ICMATACT", "ICMATJUE", "ICMLQPRV", "ICOTRSES", "ICPARAME", "ICPRRIDA", "ICTABLAS",
        "ICTRAKEL", "ICCONLIQ", "ICMAECON", "ICPASSWO", "ICUSUARI", "ICREGIST"};
    return k;
}

// Files copied next to the tables under their own names, extension included. Only the .CDX entries
// count as copied indexes in provision.
const std::vector<std::string_view>& provisionedIndexFiles() {
    static const std::vector<std::string_view> k = {
        "icfctra.fpt", "ICCONCEP.CDX", "ICDESCAN.CDX", "ICFCTRA.CDX",  "ICINTEAN.CDX",
        "ICMAE.CDX",   "ICMAECON.CDX", "ICMATACT.CDX", "ICOTRSES.CDX", "ICPRRIDA.CDX"};
    return k;
}

// The second value is createOnly. ICPASSWO, ICUSUARI and ICREGIST carry true, so reorganize
// creates them when absent but never extends them from the template; the others go through
// crea_fic on each run.
const std::vector<ReorgTable>& reorganizedTables() {
    static const std::vector<ReorgTable> k = {
        {"ICMAE", false},    {"ICMLQPRV", false}, {"ICPARAME", false}, {"ICDESESP", false},
        {"ICCONLIQ", false}, {"ICLIQBAS", false}, {"ICRECIBO", false}, {"ICPASSWO", true},
        {"ICUSUARI", true},  {"ICREGIST", true},  {"ICTRAKEL", false}, {"ICFRMPGO", false},
        {"ICMATDES", false}, {"ICACTIV", false},  {"ICDISTRI", false}, {"ICCORRE", false},
        {"ICTABLAS", false}, {"ICTRASAL", false}, {"ICCONSEC", false}, {"ICCONSEP", false}};
    return k;
}

// Created by reorganize when absent and otherwise left as they are: unlike reorganizedTables, they
// do not get new template fields.
const std::vector<std::string_view>& handOverTables() {
    static const std::vector<std::string_view> k = {"ICDIR", "ICTRACON", "ICTRAPRE", "ICTRABAN"};
    return k;
}

// Copied from the program root on each reorganize, over whatever the data folder holds, so changes
// made to the copies there do not survive.
const std::vector<std::string_view>& accountingSuiteFiles() {
    static const std::vector<std::string_view> k = {"FORMATO1.DBF", "FORMATOS.DBF", "FORMATOS.CDX",
                                                    "QXAUTO.PAN"};
    return k;
}

// Table, tag name and key expression. KEL53 builds these tags afresh, while ensureIndexTags adds
// only those a table lacks. Pointers to the entries are handed around by specsOf, so the list has
// to stay a static.
const std::vector<TagSpec>& reindexTags() {
    static const std::vector<TagSpec> k = {
        {"ICMAE", "icmaex1", "matricula"},
        {"ICMAE", "icmaex2", "nombre_est"},
        {"ICMAE", "icmaex5", "numero_ide"},
        {"ICMAE", "icmaex3", "apellidos + nombres"},
        {"ICMAE", "icmaex4", "nombres + apellidos"},
        {"ICMAECON", "icmaeconx1", "matricula"},
        {"ICMAECON", "icmaeconx2", "nombre_est"},
        {"ICMAECON", "icmaeconx5", "numero_ide"},
        {"ICMAECON", "icmaeconx3", "apellidos + nombres"},
        {"ICMAECON", "icmaeconx4", "nombres + apellidos"},
        {"ICPASSWO", "nombreuser", "nombreuser"},
        {"ICUSUARI", "id", "id"},
        {"ICREGIST", "descripcio", "descripcio"},
        {"ICREGIST", "fecha", "fecha"},
        {"ICLIQBAS", "matricula", "matricula"},
        {"ICLIQBAS", "periodo", "periodo"},
        {"ICTRAKEL", "apu_dir", "apu_dir"},
        {"ICTRAKEL", "numero", "numero"},
        {"ICTRAKEL", "comproba", "comproba"},
        {"ICTRAKEL", "prdopago", "prdopago"},
    };
    return k;
}

// Used by ensureIndexTags only. KEL53 does not read this list; it refreshes the tags these tables
// already have through a plain reindex. The fourth value is the unique flag that buildTags passes
// on to addTag.
const std::vector<TagSpec>& templateTags() {
    static const std::vector<TagSpec> k = {
        {"ICCONCEP", "icconcepx1", "codcon", true}, {"ICDESCAN", "icdescanx1", "periodo", true},
        {"ICINTEAN", "icinteanx1", "periodo"},      {"ICMATACT", "icmatactx1", "matricula"},
        {"ICOTRSES", "icotrsesx1", "matricula"},    {"ICPRRIDA", "icrridax1", "numeprio"},
    };
    return k;
}

namespace {

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

// Keeps the order of first insertion and compares exactly, so "ICMAE" and "icmae" would both be
// kept. A linear search is enough for lists this short.
void addUnique(std::vector<std::string>& v, std::string s) {
    if (std::find(v.begin(), v.end(), s) == v.end()) v.push_back(std::move(s));
}

bool sameName(std::string_view a, std::string_view b) {
    return text::upper(a) == text::upper(b);
}

// Zero-based position of a field, ignoring case, or -1 when the layout lacks it. Callers must test
// for a negative result before casting it to size_t, where -1 would become a huge index.
int fieldPos(const storage::Layout& l, std::string_view name) {
    for (size_t i = 0; i < l.size(); ++i)
        if (sameName(l[i].name, name)) return static_cast<int>(i);
    return -1;
}

// ICMAE, for instance, is looked up as ICMAE.ORG; an empty result means that the program root has
// no template for the table.
std::optional<fs::path> templateOf(const fs::path& root, std::string_view table) {
    return findInFolder(root, std::string(table) + ".ORG");
}

// Copies the memo file that stands beside a template (same name, .FPT or
// .DBT) next to a table created from it, when the table has none yet.
void copyTemplateMemo(const fs::path& tmpl, const fs::path& table) {
    for (const char* ext : {".FPT", ".DBT"}) {
        auto memo = findInFolder(tmpl.parent_path(), tmpl.stem().string() + ext);
        if (!memo) continue;
        // A memo file already beside the table is kept: replacing it could leave the table's memo
        // pointers aimed at the wrong blocks.
        if (findInFolder(table.parent_path(), table.stem().string() + ext)) continue;
        copyFileReplacing(*memo, table.parent_path() / (table.stem().string() + ext));
    }
}

// The table goes first, and a failed copy returns before the memo is looked at, so no memo file is
// left beside a table that was not created.
storage::Status copyTemplateTable(const fs::path& tmpl, const fs::path& table) {
    std::string err;
    if (!copyFileReplacing(tmpl, table, &err)) return storage::Status::ioError(err);
    copyTemplateMemo(tmpl, table);
    return {};
}

// Creates a table the data folder lacks from its template of the program
// root. A missing template is noted in `missing`, a failed copy in `errors`;
// true when the table was created.
bool createMissingTable(const fs::path& root, const fs::path& data, std::string_view name,
                        std::vector<std::string>& missing, std::vector<std::string>& errors) {
    // False covers three outcomes: the table exists, it has no template, or the copy failed. Only
    // true lets provision treat the rows as fresh from the template.
    if (findTable(data, name)) return false;
    auto tmpl = templateOf(root, name);
    if (!tmpl) {
        addUnique(missing, std::string(name));
        return false;
    }
    storage::Status st = copyTemplateTable(*tmpl, data / (std::string(name) + ".DBF"));
    if (!st) {
        errors.push_back(std::string(name) + ": " + spanishMessage(st));
        return false;
    }
    return true;
}

// Opens a table for exclusive use, attaches its index and gives the tags
// of `tagDefs` that are missing (all of them when `replace`).
storage::Status buildTags(const fs::path& path, const std::vector<const TagSpec*>& tagDefs,
                          bool pack, bool replace, bool rebuildAll) {
    auto t = storage::Table::open(path, {storage::OpenMode::Exclusive});
    if (!t) return t.status();
    storage::Table& table = **t;
    // Packing a DBF table drops the rows marked deleted and renumbers those behind them, so index
    // entries made before it no longer fit. The one caller that packs, KEL53, also asks for
    // replace and rebuildAll.
    if (pack) STORAGE_TRY(table.pack());
    STORAGE_TRY(table.openIndex());
    // Taken before any tag is added, so that has() and the search for unlisted tags below see what
    // the index file held at the start.
    std::vector<storage::Table::TagDef> have = table.tags();
    auto has = [&](std::string_view name) {
        return std::any_of(have.begin(), have.end(),
                           [&](const auto& d) { return sameName(d.name, name); });
    };
    // Set when the index file holds a tag outside tagDefs. The loop below never touches such a
    // tag, so only a full reindex can refresh it.
    bool othersToRebuild = false;
    for (const auto& d : have) {
        bool listed = std::any_of(tagDefs.begin(), tagDefs.end(),
                                  [&](const TagSpec* s) { return sameName(s->name, d.name); });
        if (!listed) othersToRebuild = true;
    }
    bool built = false;
    for (const TagSpec* s : tagDefs) {
        if (!replace && has(s->name)) continue;
        STORAGE_TRY(table.addTag({std::string(s->name), std::string(s->expression), s->unique}));
        built = true;
    }
    // With replace, the listed tags were just built from the rows, so a full pass is needed only
    // for unlisted tags or when nothing was built. ICMAE with only its five icmaex tags skips it;
    // ICCONCEP under KEL53 has an empty tagDefs, leaves built false and is reindexed. Without
    // replace, existing tags may be out of date, so rebuildAll forces the pass.
    if (rebuildAll && (othersToRebuild || !built || !replace)) STORAGE_TRY(table.reindex());
    return {};
}

// The result points into `list`, so the list must outlive it. The static lists above do; a
// temporary vector would leave dangling pointers.
std::vector<const TagSpec*> specsOf(std::string_view table, const std::vector<TagSpec>& list) {
    std::vector<const TagSpec*> out;
    for (const auto& s : list)
        if (sameName(s.table, table)) out.push_back(&s);
    return out;
}

// Every tag the reindexing names and every template tag, present and
// current: missing ones are built; an index file copied in this run beside
// a table that already has rows, or an index file found beside a table
// copied in this run, is rebuilt rather than trusted.
void ensureIndexTags(Context& ctx, const std::set<std::string>& copiedIndex,
                     const std::set<std::string>& copiedTables, std::vector<std::string>& errors) {
    const fs::path data = ctx.session.dataFolder();
    // Tables named in both lists are visited once, with the tags of both lists joined below.
    std::vector<std::string> tables;
    for (const auto& s : reindexTags()) addUnique(tables, std::string(s.table));
    for (const auto& s : templateTags()) addUnique(tables, std::string(s.table));
    for (const auto& name : tables) {
        auto path = findTable(data, name);
        if (!path) continue;
        std::vector<const TagSpec*> tagDefs = specsOf(name, reindexTags());
        for (const TagSpec* s : specsOf(name, templateTags())) tagDefs.push_back(s);
        // The table is new but its index file was there before, so the entries describe other
        // rows. When neither was copied, rebuild stays false and only missing tags are added.
        bool rebuild = copiedTables.count(name) && !copiedIndex.count(name);
        // An index file from the program root was made for other rows than those of an existing
        // table. An empty table needs no rebuild; one with 300 rows does. The inner block also
        // ends the read-only handle before buildTags asks for exclusive use. If the open fails,
        // rebuild stays false and buildTags reports the trouble.
        if (copiedIndex.count(name)) {
            auto t = storage::Table::open(*path, {storage::OpenMode::ReadOnly});
            if (t) {
                auto n = (*t)->count();
                rebuild = n && *n > 0;
            }
        }
        storage::Status st = buildTags(*path, tagDefs, false, false, rebuild);
        if (!st) errors.push_back(name + ": " + spanishMessage(st));
    }
    // The tags of ICFCTRA come with its template; a copied index file beside
    // rows of its own is rebuilt too.
    if (copiedIndex.count("ICFCTRA") || copiedTables.count("ICFCTRA")) {
        if (auto path = findTable(data, "ICFCTRA")) {
            auto t = storage::Table::open(*path, {storage::OpenMode::Exclusive});
            if (t) {
                auto n = (*t)->count();
                // With a copied index the row count decides, and a count that fails is taken as
                // not stale. Otherwise only the table was copied, so the index file found beside
                // it is older than its rows.
                bool stale = copiedIndex.count("ICFCTRA") ? (n && *n > 0) : true;
                if (stale && findInFolder(data, "ICFCTRA.CDX")) {
                    storage::Status st = (*t)->openIndex();
                    if (st) st = (*t)->reindex();
                    if (!st) errors.push_back("ICFCTRA: " + spanishMessage(st));
                }
            }
        }
    }
}

// The structure upgrade's step for ICMAE (defined with the upgrade below).
void upgradeMae(Context& ctx, std::vector<std::string>& errors);

void reorganize(Context& ctx, bool pregunta, std::vector<std::string> missing,
                const std::function<void(std::vector<std::string>&)>& beforeFinish) {
    // A refusal returns before anything is closed or written. provision passes false and so runs
    // without asking.
    if (pregunta && !ctx.dialogs.ask(msg::kAskReorganizar, kTitulo, Icon::Question)) return;
    const fs::path root = ctx.session.programRoot();
    const fs::path data = ctx.session.dataFolder();
    std::vector<std::string> errors;

    // The fields the structure upgrade adds to ICMAE come with values
    // (persona from tipo_ident, digveri and cuotas for NITs): they are added
    // that way here too, before the table is extended from its template.
    ctx.workspace.closeAll();
    upgradeMae(ctx, errors);

    for (const auto& rt : reorganizedTables()) {
        auto tmpl = templateOf(root, rt.name);
        if (!tmpl) {
            addUnique(missing, std::string(rt.name));
            continue;
        }
        auto dest = findTable(data, rt.name);
        // An existing createOnly table is skipped here; an absent one goes on to crea_fic, which
        // copies the template.
        if (rt.createOnly && dest) continue;
        // The path found on disk is preferred to a newly made name, so that an existing table is
        // extended where it stands.
        storage::Status st =
            crea_fic(ctx.workspace, *tmpl, dest.value_or(data / (std::string(rt.name) + ".DBF")));
        if (!st) errors.push_back(std::string(rt.name) + ": " + spanishMessage(st));
    }

    // The return value is not needed, since no later step here depends on which of these tables
    // are new.
    for (std::string_view name : handOverTables())
        createMissingTable(root, data, name, missing, errors);

    for (std::string_view name : accountingSuiteFiles()) {
        auto src = findInFolder(root, name);
        if (!src) {
            addUnique(missing, std::string(name));
            continue;
        }
        // Reuses the name the file already has in the data folder, if there is one, so the copy
        // lands on that file.
        fs::path dest = findInFolder(data, name).value_or(data / std::string(name));
        std::string err;
        if (!copyFileReplacing(*src, dest, &err))
            errors.push_back(tableError(name, storage::Status::ioError(err)));
    }

    // Runs after the tables have their final fields, because a tag expression can only be built on
    // fields the table has. provision checks its tags here and adds its own copy errors to the
    // same list.
    if (beforeFinish) beforeFinish(errors);
    ctx.workspace.closeAll();
    if (!missing.empty())
        ctx.dialogs.stop(std::string(msg::kFaltanPlantillas) + join(missing, ", "));
    if (!errors.empty()) ctx.dialogs.stop(std::string(msg::kErrorTabla) + join(errors, "\n"));
    // Shown even after the error messages: it tells that the run has ended, not that each table
    // succeeded.
    ctx.dialogs.message(Icon::None, msg::kProcesoFinalizado, kTitulo);
}

}  // namespace

// Creates `destino` from `origen` when absent, then appends the fields it lacks. After a fresh
// copy both layouts have the same length and the loop adds nothing. The workspace is closed first
// because the file itself is about to change.
storage::Status crea_fic(Workspace& ws, const fs::path& origen, const fs::path& destino) {
    ws.closeAll();
    std::error_code ec;
    if (!fs::exists(destino, ec)) STORAGE_TRY(copyTemplateTable(origen, destino));
    auto from = storage::readLayout(origen);
    if (!from) return from.status();
    auto to = storage::readLayout(destino);
    if (!to) return to.status();
    // The table is extended by position: the template's fields past the
    // table's own count are added in order. A field the table already holds
    // under that name (a table laid out by an earlier version, whose fields
    // stand in another order) is not added twice.
    for (size_t i = to->size(); i < from->size(); ++i) {
        storage::FieldDef f = (*from)[i];
        if (fieldPos(*to, f.name) >= 0) continue;
        // Only N and F fields keep a decimal count; for other types whatever the template stores
        // there is cleared before the field is added.
        if (f.type != 'N' && f.type != 'F') f.decimals = 0;
        STORAGE_TRY(storage::addField(destino, f));
    }
    return {};
}

void KEL52(Context& ctx, bool pregunta) {
    reorganize(ctx, pregunta, {}, {});
}

// Returns at once unless `pregunta` is set, so the call in provision touches no table and the tags
// there are left to ensureIndexTags. When it is set, the workspace is closed before the question,
// and stays closed after a refusal.
void KEL53(Context& ctx, bool pregunta) {
    if (!pregunta) return;
    ctx.workspace.closeAll();
    if (!ctx.dialogs.ask(msg::kAskReindexar, kTitulo, Icon::Question)) return;
    const fs::path data = ctx.session.dataFolder();
    struct Job {
        std::string_view table;
        bool pack;
    };
    // The tables with tags of their own first, then those whose tags come
    // with the templates; every one compacted but ICFCTRA.
    static const Job kJobs[] = {
        {"ICMAE", true},    {"ICMAECON", true}, {"ICPASSWO", true}, {"ICUSUARI", true},
        {"ICREGIST", true}, {"ICLIQBAS", true}, {"ICTRAKEL", true}, {"ICCONCEP", true},
        {"ICDESCAN", true}, {"ICFCTRA", false}, {"ICINTEAN", true}, {"ICOTRSES", true},
        {"ICPRRIDA", true}, {"ICMATACT", true},
    };
    std::vector<std::string> errors;
    for (const Job& job : kJobs) {
        auto path = findTable(data, job.table);
        if (!path) continue;
        storage::Status st =
            buildTags(*path, specsOf(job.table, reindexTags()), job.pack, true, true);
        if (!st) errors.push_back(std::string(job.table) + ": " + spanishMessage(st));
    }
    if (!errors.empty()) ctx.dialogs.stop(std::string(msg::kErrorTabla) + join(errors, "\n"));
    ctx.dialogs.message(Icon::None, msg::kProcesoFinalizadoReindexar, msg::kTituloReindexar);
}

// What is copied here is remembered, because the later tag check has to know which index files and
// tables did not grow up together. Files already present in the data folder are not replaced by
// the two loops.
void provision(Context& ctx) {
    const fs::path root = ctx.session.programRoot();
    const fs::path data = ctx.session.dataFolder();
    std::vector<std::string> missing;
    std::vector<std::string> copyErrors;
    std::set<std::string> copiedTables;
    for (std::string_view name : provisionedTables())
        if (createMissingTable(root, data, name, missing, copyErrors))
            copiedTables.insert(std::string(name));
    std::set<std::string> copiedIndex;
    for (std::string_view file : provisionedIndexFiles()) {
        if (findInFolder(data, file)) continue;
        auto src = findInFolder(root, file);
        // An index file absent from the program root is not reported as missing, unlike a table
        // template.
        if (!src) continue;
        std::string err;
        if (!copyFileReplacing(*src, data / std::string(file), &err)) {
            copyErrors.push_back(tableError(file, storage::Status::ioError(err)));
            continue;
        }
        fs::path f(file);
        // Stored in upper case and without extension to match the table names ensureIndexTags
        // looks up: ICMAE.CDX becomes ICMAE. The memo file icfctra.fpt fails the extension test
        // and is not recorded.
        if (sameName(f.extension().string(), ".CDX"))
            copiedIndex.insert(text::upper(f.stem().string()));
    }
    KEL53(ctx, false);
    // The lambda holds references to locals of provision, which is fine because reorganize calls
    // it before returning. The missing names go in too, so that both passes end in a single
    // message.
    reorganize(ctx, false, std::move(missing), [&](std::vector<std::string>& errors) {
        for (auto& e : copyErrors) errors.push_back(std::move(e));
        ensureIndexTags(ctx, copiedIndex, copiedTables, errors);
    });
}

// ---------------------------------------------------------------------------
// Structure upgrade

namespace {

// A character field of width 40 with its name in upper case: "in_prc" is added as IN_PRC, and
// fieldPos still finds it under either spelling.
storage::FieldDef textField(std::string_view name) {
    return {text::upper(name), 'C', 40, 0};
}

// Runs the upgrade steps over one data folder, with a shared error list that the caller shows or
// takes over. A step returns quietly when its table is absent, and looks for its own field, row or
// file before adding it, so running the upgrade again does not repeat finished work. A failure
// ends only the step it happens in.
struct Upgrade {
    Context& ctx;
    fs::path data;
    std::vector<std::string> errors;

    // Notes the failure itself, so callers only have to return on an empty result.
    std::optional<storage::Layout> layoutOf(const fs::path& p) {
        auto l = storage::readLayout(p);
        if (!l) {
            errors.push_back(p.filename().string() + ": " + spanishMessage(l.status()));
            return std::nullopt;
        }
        return *l;
    }

    // Adds each field the table lacks; false when something failed.
    bool addMissing(const fs::path& p, const std::vector<storage::FieldDef>& fields) {
        auto l = layoutOf(p);
        if (!l) return false;
        for (const auto& f : fields) {
            if (fieldPos(*l, f.name) >= 0) continue;
            storage::Status st = storage::addField(p, f);
            if (!st) {
                errors.push_back(p.filename().string() + ": " + spanishMessage(st));
                return false;
            }
            // Keeps the local layout in step with the file, so a name that occurs twice in
            // `fields` is added once. Fields added before a failure remain in the table.
            l->push_back(f);
        }
        return true;
    }

    // Rewrites every row of a table through `change`, which returns true for
    // a row it changed. Deleted rows are rewritten too (keeping their mark),
    // so that a row recalled later is as upgraded as the others.
    bool rewriteRows(const fs::path& p,
                     const std::function<bool(storage::Record&, const storage::Layout&)>& change) {
        auto t = storage::Table::open(p, {storage::OpenMode::Exclusive});
        if (!t) {
            errors.push_back(p.filename().string() + ": " + spanishMessage(t.status()));
            return false;
        }
        storage::Table& table = **t;
        storage::Status st = table.openIndex();
        auto n = table.count();
        // A status already failed by openIndex is kept as the first error. The loop tests `st`
        // before it reads *n, so a count that failed is never dereferenced.
        if (st && !n) st = n.status();
        // Records are numbered from 1 to the count inclusive. Rows for which `change` returns
        // false are not written back, and the first failed read or update ends the pass.
        for (uint32_t i = 1; st && i <= *n; ++i) {
            auto rec = table.read(i);
            if (!rec) {
                st = rec.status();
                break;
            }
            if (change(*rec, table.fields())) st = table.update(i, *rec);
        }
        if (!st) {
            errors.push_back(p.filename().string() + ": " + spanishMessage(st));
            return false;
        }
        return true;
    }

    // The first field stands for all six: with the prefix "in_", an existing in_prc means the step
    // was done, and neither fields nor messages follow. ICTRAKEL gets the same six fields only
    // after ICMLQPRV has them all.
    void stepBudgetFields(const char* prefix, bool showM2) {
        auto mlq = findTable(data, "ICMLQPRV");
        if (!mlq) return;
        auto l = layoutOf(*mlq);
        if (!l) return;
        std::string first = std::string(prefix) + "prc";
        if (fieldPos(*l, first) >= 0) return;
        ctx.dialogs.warn(msg::kM1, "");
        std::vector<storage::FieldDef> six;
        for (const char* s : {"prc", "prdo", "prd", "prdoc", "prco", "prcoc"})
            six.push_back(textField(std::string(prefix) + s));
        if (addMissing(*mlq, six)) {
            if (auto kel = findTable(data, "ICTRAKEL")) addMissing(*kel, six);
        }
        if (showM2) ctx.dialogs.warn(msg::kM2);
    }

    // Copies ICMLQPRV once into a table of its own; if that table exists it is left alone, not
    // refreshed. structureUpgrade calls this after both budget steps, so the copy also has the
    // fields they add.
    void stepSnapshot() {
        if (findTable(data, "TmpIcmlqprv")) return;
        auto mlq = findTable(data, "ICMLQPRV");
        if (!mlq) return;
        auto in = storage::Table::open(*mlq, {storage::OpenMode::ReadOnly});
        if (!in) {
            errors.push_back("ICMLQPRV: " + spanishMessage(in.status()));
            return;
        }
        auto out = storage::Table::create(data / "TmpIcmlqprv.DBF", (*in)->fields());
        if (!out) {
            errors.push_back("TmpIcmlqprv: " + spanishMessage(out.status()));
            return;
        }
        auto cur = (*in)->scan();
        for (; cur.valid(); (void)cur.next()) {
            storage::Record rec = (*out)->blank();
            // The new table was created with the source's layout, so values can be carried over by
            // position.
            for (size_t i = 0; i < rec.size(); ++i) rec[i] = cur.get(static_cast<int>(i));
            auto r = (*out)->append(rec);
            if (!r) {
                errors.push_back("TmpIcmlqprv: " + spanishMessage(r.status()));
                return;
            }
        }
        // The loop ends both at the last row and when a read fails; only the cursor's status tells
        // the two apart.
        if (!cur.status()) errors.push_back("ICMLQPRV: " + spanishMessage(cur.status()));
    }

    // Adds the SDMLV field to ICPARAME and a row with the code SDMLV to ICFPARAM. The message
    // appears only when the row was really appended. Without a codigo field in ICFPARAM there is
    // nothing to search or fill, so the step stops there.
    void stepSdmlv() {
        if (auto p = findTable(data, "ICPARAME")) addMissing(*p, {{"SDMLV", 'N', 8, 2}});
        auto fp = findTable(data, "ICFPARAM");
        if (!fp) return;
        auto t = storage::Table::open(*fp, {storage::OpenMode::Shared});
        if (!t) {
            errors.push_back("ICFPARAM: " + spanishMessage(t.status()));
            return;
        }
        storage::Table& table = **t;
        int codigo = table.fieldIndex("codigo");
        int descripcio = table.fieldIndex("descripcio");
        if (codigo < 0) return;
        auto cur = table.scan();
        for (; cur.valid(); (void)cur.next()) {
            expr::Value v = cur.get(codigo);
            // Character fields are padded with blanks to their width, so the code is trimmed on
            // the right before the comparison.
            if (v.isText() && text::trimRight(v.text()) == "SDMLV") return;
        }
        if (!cur.status()) {
            errors.push_back("ICFPARAM: " + spanishMessage(cur.status()));
            return;
        }
        storage::Status st = table.openIndex();
        storage::Record rec = table.blank();
        rec[static_cast<size_t>(codigo)] = expr::Value("SDMLV");
        if (descripcio >= 0)
            rec[static_cast<size_t>(descripcio)] =
                expr::Value("Salario Diario Minimo Legal Vigente");
        // The row is appended only when the index could be attached; otherwise the failure of
        // openIndex is what gets reported.
        if (st) {
            auto r = table.append(rec);
            if (!r) st = r.status();
        }
        if (!st) {
            errors.push_back("ICFPARAM: " + spanishMessage(st));
            return;
        }
        ctx.dialogs.warn(msg::kM3);
    }

    void stepExtem() {
        auto p = findTable(data, "ICEXTEM");
        if (!p) return;
        auto l = layoutOf(*p);
        if (!l || fieldPos(*l, "por_empl") >= 0) return;
        if (addMissing(*p, {{"POR_EMPL", 'N', 6, 2}})) ctx.dialogs.warn(msg::kM4);
    }

    // Adds emplazam, persona and digveri to ICMAE, and fills persona and digveri only in the run
    // that adds them. A field already there is taken as filled. For that reason reorganize has to
    // run this before crea_fic, which would add the same fields without values.
    void stepMae() {
        auto p = findTable(data, "ICMAE");
        if (!p) return;
        auto l = layoutOf(*p);
        if (!l) return;
        if (fieldPos(*l, "emplazam") < 0 && !addMissing(*p, {{"EMPLAZAM", 'L', 1, 0}})) return;
        if (fieldPos(*l, "persona") < 0) {
            if (!addMissing(*p, {{"PERSONA", 'N', 1, 0}})) return;
            // The callback gets the layout of the reopened table, which includes the new field.
            // `l` was read before the change and would still give -1 for it.
            rewriteRows(*p, [](storage::Record& r, const storage::Layout& lay) {
                int tipo = fieldPos(lay, "tipo_ident"), persona = fieldPos(lay, "persona");
                if (tipo < 0 || persona < 0) return false;
                r[static_cast<size_t>(persona)] = r[static_cast<size_t>(tipo)];
                return true;
            });
        }
        if (fieldPos(*l, "digveri") < 0) {
            if (!addMissing(*p, {{"DIGVERI", 'N', 1, 0}})) return;
            int nits = 0;
            rewriteRows(*p, [&](storage::Record& r, const storage::Layout& lay) {
                int tipo = fieldPos(lay, "tipo_ident"), nit = fieldPos(lay, "numero_ide"),
                    dv = fieldPos(lay, "digveri");
                if (tipo < 0 || nit < 0 || dv < 0) return false;
                const expr::Value& t = r[static_cast<size_t>(tipo)];
                // Only rows whose tipo_ident is the number 2 get a check digit; the rest are
                // returned unchanged and not rewritten.
                if (!t.isNumber() || t.number() != expr::Decimal::fromInt(2)) return false;
                // Only establishments still in the register call for the
                // instalments step; a deleted one gets its digit all the same.
                const expr::Value& n = r[static_cast<size_t>(nit)];
                // A numeric numero_ide is rounded and written without decimals, so 900123456.00 is
                // passed as "900123456". Text is trimmed first, and a value of any other kind is
                // passed as an empty view.
                int digit = n.isNumber() ? nitCheckDigit(n.number().round(0).toString(0))
                                         : nitCheckDigit(n.isText() ? text::trim(n.text())
                                                                    : std::string_view());
                r[static_cast<size_t>(dv)] = expr::Value(digit);
                if (!r.deleted) ++nits;
                return true;
            });
            // A single live row that got a digit is enough to start this pass, which then covers
            // the whole table and not only the rows of type 2. It sets cuotas to 1 where it is
            // zero or holds no number, and leaves other values alone.
            if (nits > 0) {
                rewriteRows(*p, [](storage::Record& r, const storage::Layout& lay) {
                    int cuotas = fieldPos(lay, "cuotas");
                    if (cuotas < 0) return false;
                    const expr::Value& c = r[static_cast<size_t>(cuotas)];
                    if (c.isNumber() && !c.number().isZero()) return false;
                    r[static_cast<size_t>(cuotas)] = expr::Value(1);
                    return true;
                });
            }
        }
    }

    // ICPASSWO: a pass field wide enough for a password hash, and the flag
    // of the special processes. Older versions kept pass at 40 characters.
    void stepPasswo() {
        auto p = findTable(data, "ICPASSWO");
        if (!p) return;
        auto l = layoutOf(*p);
        if (!l) return;
        constexpr int kPassWidth = 128;
        int pass = fieldPos(*l, "pass");
        // Only a character field narrower than 128 is rewritten: one of 40 is widened once, and
        // later runs find 128 and skip it. If widening fails, the flag field is not added either,
        // and the next run tries both again.
        if (pass >= 0 && (*l)[static_cast<size_t>(pass)].type == 'C' &&
            (*l)[static_cast<size_t>(pass)].width < kPassWidth) {
            storage::Status st = widen(*p, static_cast<size_t>(pass), kPassWidth);
            if (!st) {
                errors.push_back(tableError(p->filename().string(), st));
                return;
            }
        }
        addMissing(*p, {{"ESPECIALES", 'L', 1, 0}});
    }

    // Rewrites a table with one text field wider: every row, deleted ones
    // with their mark, goes to a copy that then replaces the table in one
    // rename. Its index file is dropped; the tags are rebuilt from the rows.
    storage::Status widen(const fs::path& p, size_t field, int width) {
        auto in = storage::Table::open(p, {storage::OpenMode::Exclusive});
        if (!in) return in.status();
        storage::Layout layout = (*in)->fields();
        layout[field].width = width;
        // The copy is built beside the table, ICPASSWO.DBF as ~ICPASSWO.DBF, so that the final
        // rename stays within one folder. A leftover from an interrupted run is removed first.
        const fs::path tmp = p.parent_path() / ("~" + p.filename().string());
        std::error_code ec;
        fs::remove(tmp, ec);
        {
            auto out = storage::Table::create(tmp, layout, (*in)->flavor());
            if (!out) return out.status();
            // Passing true brings the deleted rows into the scan as well; their mark is copied by
            // hand below, since a blank record would not carry it.
            auto cur = (*in)->scan(true);
            for (; cur.valid(); (void)cur.next()) {
                storage::Record rec = (*out)->blank();
                for (size_t i = 0; i < rec.size(); ++i) rec[i] = cur.get(static_cast<int>(i));
                rec.deleted = cur.deleted();
                auto r = (*out)->append(rec);
                if (!r) return r.status();
            }
            STORAGE_TRY(cur.status());
        }
        // Both handles must be closed before the swap, as Windows does not let an open file be
        // replaced freely: the copy closes with the inner block, the table here. An error before
        // this point returns with the original table still in place.
        in->reset();
        // The old entries were made for the old file. The tag nombreuser comes back when buildTags
        // next handles the table, as it does under KEL53 or provision.
        if (auto cdx = findInFolder(p.parent_path(), p.stem().string() + ".CDX"))
            fs::remove(*cdx, ec);
        fs::rename(tmp, p, ec);
        if (ec) return storage::Status::ioError(ec.message());
        return {};
    }

    // For tables that need one more field and no values filled in; an absent table is skipped
    // without a message.
    void stepSimple(std::string_view table, storage::FieldDef f) {
        if (auto p = findTable(data, table)) addMissing(*p, {f});
    }
};

// Runs the ICMAE step alone for reorganize and hands its errors to the caller's list, so they are
// shown with those of the other tables.
void upgradeMae(Context& ctx, std::vector<std::string>& errors) {
    Upgrade u{ctx, ctx.session.dataFolder(), {}};
    u.stepMae();
    for (auto& e : u.errors) errors.push_back(std::move(e));
}

}  // namespace

// Unlike reorganize, this does not close the workspace, although rewriteRows and widen open ICMAE
// and ICPASSWO for exclusive use, so callers should have those tables closed. The snapshot step
// must stay behind the two budget steps. Nothing is shown at the end when there are no errors.
void structureUpgrade(Context& ctx) {
    Upgrade u{ctx, ctx.session.dataFolder(), {}};
    u.stepBudgetFields("in_", false);
    u.stepBudgetFields("an_", true);
    u.stepSnapshot();
    u.stepSdmlv();
    u.stepExtem();
    u.stepMae();
    u.stepSimple("ICEBADE", {"RECIBO", 'L', 1, 0});
    u.stepSimple("ICTRASAL", {"FECHASAL", 'D', 8, 0});
    u.stepPasswo();
    if (!u.errors.empty()) ctx.dialogs.stop(std::string(msg::kErrorTabla) + join(u.errors, "\n"));
}

}  // namespace core
