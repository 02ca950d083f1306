#pragma once
// Keeping the tables of a data folder in step with the program:
//  - provisioning copies the standard tables, index and memo files from the
//    templates of the program root into a data folder that lacks them;
//  - the reorganization (KEL52) creates missing tables from their templates
//    and adds the fields their templates have beyond them, creates the
//    accounting hand-over tables and refreshes the accounting suite's files;
//  - the reindexing (KEL53) compacts the main tables and rebuilds their tags;
//  - the structure upgrade adds the fields newer versions need.
// All of them work with full paths from the session (dorumcamino, g_camino).
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "storage/table.h"

namespace core {

// The 27 tables provisioning copies, in order.
const std::vector<std::string_view>& provisionedTables();
// The index and memo files provisioning copies after them, in order.
const std::vector<std::string_view>& provisionedIndexFiles();

struct ReorgTable {
    std::string_view name;
    bool createOnly;  // created when missing, never extended
};
// The 20 tables of the reorganization, in order.
const std::vector<ReorgTable>& reorganizedTables();
// Accounting hand-over tables (created when missing) and the accounting
// suite's files (copied on every run).
const std::vector<std::string_view>& handOverTables();
const std::vector<std::string_view>& accountingSuiteFiles();

struct TagSpec {
    std::string_view table;
    std::string_view name;
    std::string_view expression;
    bool unique = false;
};
// Tags the reindexing builds, in order per table.
const std::vector<TagSpec>& reindexTags();
// Tags that come with the index files of the templates.
const std::vector<TagSpec>& templateTags();

// Creates or extends one table: origen the template's full path, destino the
// table's full path. Fields are matched by position and count, not by name.
storage::Status crea_fic(Workspace& ws, const std::filesystem::path& origen,
                         const std::filesystem::path& destino);

// The reorganization; with pregunta it asks first.
void KEL52(Context& ctx, bool pregunta);
// The reindexing; without pregunta it does nothing at all.
void KEL53(Context& ctx, bool pregunta);

// Provisioning of the data folder (g_camino) from the program root
// (dorumcamino): copies, then the unasked reindexing and reorganization.
// Ends with the reorganization's "Proceso finalizado". Before that message
// it builds every tag the reindexing names and the template tags that are
// missing, and rebuilds an index file it copied beside a table that already
// has rows.
void provision(Context& ctx);

// The structure upgrade, run at every start on the data folder; each step is
// skipped silently once its field or row exists.
void structureUpgrade(Context& ctx);

}  // namespace core
