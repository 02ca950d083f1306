// bench-libs: sqlite3
// The free-table engine against SQLite on movement-shaped rows (ICTRAKEL with
// its four tags apu_dir, numero, comproba, prdopago), at 10,000, 100,000 and
// 1,000,000 rows:
//   1. rebuilding the tags (SQLite: REINDEX);
//   2. 10,000 random seeks of one establishment's rows, summing monto;
//   3. the sum of monto grouped by apu_dir (SQLite: the faster of its index
//      plan and NOT INDEXED, each repetition);
//   4. 100,000 appends in one transaction (both sides sync at commit: our
//      journal and data files with fdatasync, SQLite with synchronous=FULL).
// SQLite runs in the configurations a user would pick, each named in the
// output. Both sides run in this process, alternating which goes first, for
// several repetitions; each line prints the median times and the min and
// median of the ratio ours / SQLite's (below 1: we are faster).
// Usage: bench_storage_index [scales=10000,100000,1000000] [repetitions=5] [folder=/tmp]
//                            [workloads=rebuild,seeks,grouped,appends]
// (the workloads run: those whose name holds one of the given words)
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "storage/folder.h"
#include "storage/query.h"
#include "storage/table.h"
#include "storage/transaction.h"

namespace {

using storage::FieldDef;
using storage::Layout;

// Codes run from 00001 to 50000, for the rows and for the keys sought alike. At 10,000 rows many
// keys find nothing; at 1,000,000 each finds about 20 rows.
constexpr int kEstablishments = 50000;
constexpr int kSeeks = 10000;
constexpr int kAppends = 100000;
int g_reps = 5;
std::string g_workloads = "rebuild,seeks,grouped,appends";

// Whether the workload `what` was asked for: its name holds one of the words.
bool wanted(const std::string& what) {
    // Commas separate the words, so a word cannot contain one. A short word can pick several
    // workloads: "10" is in both "10,000 seeks of one establishment" and "100,000 appends in one
    // transaction". Empty words are skipped because an empty text is found in any name; without
    // that, a trailing comma would select everything.
    std::stringstream words(g_workloads);
    for (std::string w; std::getline(words, w, ',');)
        if (!w.empty() && what.find(w) != std::string::npos) return true;
    return false;
}

// The order of the fields is the order of the bytes in the file: rawRecord walks this same list,
// so a field added here shifts the records without further changes there.
Layout ictrakel() {
    Layout l = {{"APU_DIR", 'C', 5, 0},     {"PRDOPAGO", 'N', 4, 0},    {"TIPO", 'C', 2, 0},
                {"CODCON", 'C', 5, 0},      {"NUMERO", 'C', 8, 0},      {"COMPROBA", 'C', 8, 0},
                {"TIPO_COMP", 'C', 2, 0},   {"EMISION", 'D', 8, 0},     {"VENCE", 'D', 8, 0},
                {"FEC_FAC", 'D', 8, 0},     {"HORA", 'C', 8, 0},        {"DETALLE", 'C', 60, 0},
                {"MONTO", 'N', 16, 2},      {"BASE_IMP", 'N', 16, 2},   {"INTERES", 'N', 16, 2},
                {"DE", 'N', 16, 2},         {"NETO", 'N', 16, 2},       {"RETENCION", 'N', 16, 2},
                {"CODIGO", 'C', 20, 0},     {"CONTA_CONT", 'C', 20, 0}, {"COD_INT", 'C', 20, 0},
                {"COD_DE", 'C', 20, 0},     {"CODIGO_ORG", 'C', 20, 0}, {"CODIGO_BAN", 'C', 20, 0},
                {"NUMERO_BAN", 'C', 15, 0}, {"TIPO_BAN", 'C', 2, 0},    {"MONTO_BAN", 'N', 16, 2},
                {"DETALL_BAN", 'C', 40, 0}, {"RFEREN", 'C', 10, 0}};
    // Three prefixes by six endings give 18 fields, 20 wide for COD_ and 40 for the other two. The
    // longest names have nine characters, within the ten a DBF field name allows.
    for (const char* p : {"COD_", "IN_", "AN_"})
        for (const char* s : {"PRC", "PRD", "PRDO", "PRCO", "PRDOC", "PRCOC"})
            l.push_back({std::string(p) + s, 'C', std::string(p) == "COD_" ? 20 : 40, 0});
    for (const char* f : {"ORIGEN", "ORDEN_MOV", "CRUZAR", "AUTM", "IMPR"})
        l.push_back({f, 'C', 1, 0});
    l.push_back({"TIPO_OPER", 'C', 2, 0});
    l.push_back({"RECORRE", 'N', 1, 0});
    l.push_back({"FORMA_PRE", 'C', 1, 0});
    l.push_back({"CTA_NATU", 'C', 1, 0});
    l.push_back({"NOCNTBLZAR", 'L', 1, 0});
    l.push_back({"CORRECION", 'C', 1, 0});
    return l;
}

// The amount is kept as whole cents, so the raw text, the Decimal and SQLite's double all start
// from one exact number.
struct Mov {
    std::string apuDir, numero, comproba, detalle, codigo;
    int prdopago;
    int64_t montoCents;
};

// Makes row i from the generator and its position. The draws follow a fixed order, so the same
// seed and positions give the same rows; adding or moving a draw changes all the data after it.
Mov movement(std::mt19937& rng, uint64_t i) {
    Mov m;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%05d", int(rng() % kEstablishments) + 1);
    m.apuDir = buf;
    // Four consecutive rows share a number: i = 4 to 7 give IC000001. The remainder keeps it to
    // six digits, so it always fits the eight characters.
    std::snprintf(buf, sizeof buf, "IC%06d", int(i / 4 % 1000000));
    m.numero = buf;
    // Advances by 1.75 per row, so neighbours differ: i = 0 to 4 give 0, 1, 3, 5 and 7. The values
    // start over at i = 571,429, where 7i / 4 reaches 1,000,000.
    std::snprintf(buf, sizeof buf, "IC%06d", int((i * 7 / 4) % 1000000));
    m.comproba = buf;
    m.prdopago = 2000 + int(rng() % 25);
    // From 0.00 to 99,999.99, and about one row in four has 120,000.00 taken off, which always
    // leaves it negative.
    m.montoCents = int64_t(rng() % 10000000) - (rng() % 4 == 0 ? 12000000 : 0);
    m.detalle = "Impuesto de industria y comercio";
    m.codigo = "130505" + std::to_string(rng() % 100);
    return m;
}

// Cuts a long text and pads a short one, so the result has exactly the field's width in bytes.
std::string fieldText(const std::string& s, int width) {
    std::string r = s.substr(0, size_t(width));
    r.resize(size_t(width), ' ');
    return r;
}

// Right-aligns a number in its field. With two decimals the value is in cents, otherwise it is the
// number itself. A text longer than the width is not cut and would push the following fields out
// of place.
std::string numberText(int64_t cents, int width, int decimals) {
    char buf[64];
    // The sign is written apart from the digits because -5 / 100 is 0 and would lose it: -5 gives
    // "-0.05" and -1234507 gives "-12345.07". Cents below ten need the extra zero, or 7 cents
    // would read as 70.
    if (decimals == 2)
        std::snprintf(
            buf, sizeof buf, "%*s", width,
            (std::string(cents < 0 ? "-" : "") + std::to_string(std::llabs(cents) / 100) + "." +
             (std::llabs(cents) % 100 < 10 ? "0" : "") + std::to_string(std::llabs(cents) % 100))
                .c_str());
    else
        std::snprintf(buf, sizeof buf, "%*lld", width, static_cast<long long>(cents));
    return buf;
}

// The stored record of a movement, built straight in the file's layout so
// that loading a million rows does not dominate the run.
std::string rawRecord(const Layout& l, const Mov& m) {
    // A DBF record starts with its deletion mark, and a space means the record is in use.
    std::string r = " ";
    for (auto& f : l) {
        // Named fields are tested before the general cases, so MONTO takes its value and not the
        // zero given to other numbers. What is neither named nor numeric stays blank. Each piece
        // must fill its width exactly, as records have no separators.
        std::string v;
        if (f.name == "APU_DIR")
            v = fieldText(m.apuDir, f.width);
        else if (f.name == "PRDOPAGO")
            v = numberText(m.prdopago, f.width, 0);
        else if (f.name == "NUMERO")
            v = fieldText(m.numero, f.width);
        else if (f.name == "COMPROBA")
            v = fieldText(m.comproba, f.width);
        else if (f.name == "TIPO" || f.name == "TIPO_OPER")
            v = fieldText("FC", f.width);
        else if (f.name == "DETALLE")
            v = fieldText(m.detalle, f.width);
        else if (f.name == "CODIGO")
            v = fieldText(m.codigo, f.width);
        else if (f.name == "MONTO" || f.name == "BASE_IMP")
            v = numberText(m.montoCents, f.width, 2);
        else if (f.name == "EMISION" || f.name == "VENCE")
            v = "20240115";
        else if (f.name == "NOCNTBLZAR")
            v = "F";
        else if (f.type == 'N')
            v = numberText(0, f.width, f.decimals);
        else
            v = std::string(size_t(f.width), ' ');
        r += v;
    }
    return r;
}

// The same movement as a record for the engine's own append. It sets the eight fields that the
// SQLite statement binds by name; the rest keep what blank() gives them.
storage::Record toRecord(storage::Table& t, const Mov& m) {
    storage::Record r = t.blank();
    r[t.fieldIndex("apu_dir")] = expr::Value(m.apuDir);
    r[t.fieldIndex("prdopago")] = expr::Value(m.prdopago);
    r[t.fieldIndex("numero")] = expr::Value(m.numero);
    r[t.fieldIndex("comproba")] = expr::Value(m.comproba);
    r[t.fieldIndex("tipo")] = expr::Value("FC");
    r[t.fieldIndex("detalle")] = expr::Value(m.detalle);
    r[t.fieldIndex("codigo")] = expr::Value(m.codigo);
    r[t.fieldIndex("monto")] =
        expr::Value(expr::Decimal::fromInt(m.montoCents) / expr::Decimal::fromInt(100));
    return r;
}

// The steady clock does not jump when the system time is adjusted, so a difference is never
// negative.
double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Unlike assert it runs in every build, so callers put the work itself in the argument. It ends
// the process at once, which skips the removal at the end of runScale and leaves the temporary
// folder on disk.
void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what.c_str());
        std::exit(1);
    }
}

void sqliteExec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), err ? err : "");
        std::exit(1);
    }
}

struct Config {
    const char* name;
    const char* pragmas;
};
// Every configuration syncs at commit (synchronous=FULL, SQLite's default).
const Config kConfigs[] = {
    {"default", "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"},
    {"cache 1 GiB, temp_store=MEMORY",
     "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA cache_size=-1048576; "
     "PRAGMA temp_store=MEMORY;"},
    {"WAL, synchronous=FULL", "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"},
    {"mmap_size=4 GiB",
     "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA mmap_size=4294967296;"},
};

// Takes a copy because it sorts, and the caller's lists stay in the order of the repetitions. An
// even count averages the middle two: 1, 2, 3, 10 gives 2.5. The list must not be empty, which
// main ensures with at least one repetition.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs both sides g_reps times, alternating which goes first, and prints the
// medians and the min and median of the ratio.
void compare(const std::string& what, const std::string& config,
             const std::function<double()>& ours, const std::function<double()>& theirs) {
    // An unwanted workload returns before either function is called, so the counters they would
    // set stay at zero. The checks after the calls have to accept that.
    if (!wanted(what)) return;
    std::vector<double> a, b, r;
    for (int rep = 0; rep < g_reps; ++rep) {
        double x, y;
        // Our side goes first in repetitions 0, 2 and 4, SQLite in 1 and 3, so neither always
        // meets the caches the other has left.
        if (rep % 2 == 0) {
            x = ours();
            y = theirs();
        } else {
            y = theirs();
            x = ours();
        }
        a.push_back(x);
        b.push_back(y);
        // The ratio pairs the two times of one repetition, so a slow spell that hits both cancels
        // out. Its median can therefore differ from the ratio of the two medians printed beside
        // it.
        r.push_back(x / y);
    }
    std::printf("  %-34s %-32s %10.1f %10.1f %7.2f %7.2f\n", what.c_str(), config.c_str(),
                median(a), median(b), *std::min_element(r.begin(), r.end()), median(r));
    std::fflush(stdout);
}

// Loads both stores with the same rows, builds their indexes, sets a copy of the files aside, and
// then runs the four workloads under each SQLite configuration. The appends come last because they
// grow the tables the others measure.
void runScale(const std::filesystem::path& base, long rows) {
    std::string tmpl = (base / "vk-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X, so the text must be writable and is only a
    // path after this call.
    check(mkdtemp(tmpl.data()) != nullptr, "temporary folder");
    std::filesystem::path dir = tmpl;
    Layout layout = ictrakel();

    // ---- load both stores with the same rows (not timed) ----
    {
        // The engine writes the header of an empty table and lets go of it at the end of the
        // block, before the rows are written straight into the file.
        auto t = storage::Table::create(dir / "ICTRAKEL.DBF", layout);
        check(t.isOk(), "create: " + t.status().message());
    }
    int fd = ::open((dir / "ICTRAKEL.DBF").c_str(), O_RDWR);
    char hdr[32];
    // The DBF header gives its own length at byte 8 and the record length at byte 10, both as
    // 16-bit little-endian numbers. Copying them directly relies on a machine with that same byte
    // order.
    check(pread(fd, hdr, 32, 0) == 32, "header");
    uint16_t headerLen, recLen;
    std::memcpy(&headerLen, hdr + 8, 2);
    std::memcpy(&recLen, hdr + 10, 2);
    std::filesystem::path dbPath = dir / "ictrakel.sqlite";
    sqlite3* db = nullptr;
    check(sqlite3_open(dbPath.c_str(), &db) == SQLITE_OK, "sqlite open");
    sqliteExec(db,
               "CREATE TABLE ictrakel(apu_dir TEXT, prdopago INTEGER, tipo TEXT, numero TEXT, "
               "comproba TEXT, detalle TEXT, codigo TEXT, monto REAL, filler TEXT)");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ictrakel VALUES(?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
    // The rest of the movement's fields (blank texts, zero amounts) go to
    // SQLite as one text of the same size, so that both stores hold as much.
    std::string filler(size_t(recLen) - 150, ' ');
    // Captures the statement variable by reference: the statement is finalized after the load and
    // prepared anew for each configuration, and this function follows whichever is current. The
    // reset comes first because SQLite refuses to bind on a statement that has been stepped and
    // not reset. The filler is bound without a copy, as it lives as long as this function.
    auto bindMov = [&](const Mov& m) {
        sqlite3_reset(ins);
        sqlite3_bind_text(ins, 1, m.apuDir.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 2, m.prdopago);
        sqlite3_bind_text(ins, 3, "FC", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 4, m.numero.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 5, m.comproba.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 6, m.detalle.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 7, m.codigo.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 8, double(m.montoCents) / 100.0);
        sqlite3_bind_text(ins, 9, filler.c_str(), int(filler.size()), SQLITE_STATIC);
        return sqlite3_step(ins) == SQLITE_DONE;
    };
    {
        // One pass over one generator feeds both stores, so row i is the same movement in each.
        std::mt19937 rng(42);
        sqliteExec(db, "BEGIN");
        std::string block;
        uint64_t off = headerLen;
        for (long i = 0; i < rows; ++i) {
            Mov m = movement(rng, uint64_t(i));
            block += rawRecord(layout, m);
            check(bindMov(m), "sqlite insert");
            // Rows are gathered into blocks of about 8 MiB to save system calls. The second
            // condition writes out the last block, which is usually smaller.
            if (block.size() > (8 << 20) || i + 1 == rows) {
                check(pwrite(fd, block.data(), block.size(), off_t(off)) == ssize_t(block.size()),
                      "load");
                off += block.size();
                block.clear();
            }
        }
        // The DBF end mark goes right after the last record, where the running offset stands when
        // the loop ends.
        char eof = 0x1A;
        check(pwrite(fd, &eof, 1, off_t(off)) == 1, "eof");
        // The header still says zero rows, because the records did not go through the engine. The
        // count is a 32-bit number at byte 4.
        uint32_t count = uint32_t(rows);
        check(pwrite(fd, &count, 4, 4) == 4, "count");
        ::close(fd);
        sqliteExec(db, "COMMIT");
    }
    sqlite3_finalize(ins);
    sqlite3_close(db);
    // The folder is opened once the raw writing is over, so the engine reads the finished header
    // and rows.
    auto folder = storage::DataFolder::open(dir);
    check(folder.isOk(), "folder");
    {
        // Tags are added under exclusive use, and the block ends that use before the files are
        // copied and the table is opened shared.
        auto table = (*folder)->openTable("ictrakel", {storage::OpenMode::Exclusive});
        check(table.isOk(), "open: " + table.status().message());
        for (const char* tag : {"apu_dir", "numero", "comproba", "prdopago"})
            check((*table)->addTag({tag, tag, false}).isOk(), tag);
    }
    check(sqlite3_open(dbPath.c_str(), &db) == SQLITE_OK, "sqlite open");
    // The same four keys as our tags, also built after the rows are in, so both sides start from
    // freshly built indexes.
    for (const char* tag : {"apu_dir", "numero", "comproba", "prdopago"})
        sqliteExec(db, "CREATE INDEX " + std::string(tag) + " ON ictrakel(" + tag + ")");
    sqlite3_close(db);

    std::printf("\n%ld ICTRAKEL rows, %u bytes each\n", rows, unsigned(recLen));
    std::printf("  %-34s %-32s %10s %10s %7s %7s\n", "workload", "SQLite configuration", "ours ms",
                "SQLite ms", "min", "median");

    // A fixed seed gives both sides and each configuration the same keys in the same order. A key
    // may repeat.
    std::mt19937 keyRng(7);
    std::vector<std::string> keys;
    for (int i = 0; i < kSeeks; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%05d", int(keyRng() % kEstablishments) + 1);
        keys.push_back(buf);
    }
    // Every configuration starts from the same files: the appends of one do
    // not grow the tables the next one measures.
    const std::filesystem::path pristine = dir / "pristine";
    std::filesystem::create_directory(pristine);
    const char* files[] = {"ICTRAKEL.DBF", "ICTRAKEL.CDX", "ictrakel.sqlite"};
    // copy_file gives the copy a new modification time. Putting the old one back keeps the table
    // and its index file in the order of times they had when the tags were built.
    auto copyKeepingTime = [](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::last_write_time(to, std::filesystem::last_write_time(from));
    };
    // No table and no connection is open here, so the three files are complete when they are
    // copied.
    for (const char* f : files) copyKeepingTime(dir / f, pristine / f);
    bool first = true;
    for (const Config& cfg : kConfigs) {
        // The first configuration uses the files just built; the later ones get them back from the
        // copy. WAL mode is recorded in the database file, so this also undoes it. Its two side
        // files would belong to the replaced database and are removed; a missing one is no error.
        if (!first) {
            for (const char* f : files) copyKeepingTime(pristine / f, dir / f);
            std::error_code gone;
            std::filesystem::remove(dir / "ictrakel.sqlite-wal", gone);
            std::filesystem::remove(dir / "ictrakel.sqlite-shm", gone);
        }
        first = false;
        check(sqlite3_open(dbPath.c_str(), &db) == SQLITE_OK, "sqlite open");
        sqliteExec(db, cfg.pragmas);
        sqlite3_prepare_v2(db, "INSERT INTO ictrakel VALUES(?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
        // The table is opened shared, as the screens and processes open it.
        auto opened = (*folder)->openTable("ictrakel");
        check(opened.isOk(), "open");

        compare(
            "rebuild of the 4 tags", cfg.name,
            [&] {
                // The shared table must be released before the exclusive open, and the shared one
                // is opened again afterwards. The workloads capture "opened" by reference and so
                // see the new table. Only the reindex lies between the two clock readings.
                opened->reset();
                auto ex = (*folder)->openTable("ictrakel", {storage::OpenMode::Exclusive});
                check(ex.isOk(), "exclusive: " + ex.status().message());
                auto t0 = std::chrono::steady_clock::now();
                check((*ex)->reindex().isOk(), "reindex");
                double ms = msSince(t0);
                ex->reset();
                opened = (*folder)->openTable("ictrakel");
                check(opened.isOk(), "reopen");
                return ms;
            },
            [&] {
                // Outside a transaction the statement commits by itself, so its time includes
                // SQLite's sync.
                auto t0 = std::chrono::steady_clock::now();
                sqliteExec(db, "REINDEX ictrakel");
                return msSince(t0);
            });

        long found = 0, found2 = 0;
        compare(
            "10,000 seeks of one establishment", cfg.name,
            [&] {
                storage::Table& s = **opened;
                auto t0 = std::chrono::steady_clock::now();
                // Set back in each repetition, so the count is that of one pass over the keys and
                // can be compared with SQLite's.
                found = 0;
                expr::Decimal total;
                for (auto& k : keys) {
                    // The tag gives the record numbers, and only monto is then read from those
                    // rows. An establishment without rows gives an empty list and adds nothing.
                    auto recnos = s.seek("apu_dir", expr::Value(k));
                    check(recnos.isOk(), "seek");
                    auto rowsOf = storage::query::selectRows(s, *recnos, {"monto"});
                    check(rowsOf.isOk(), "read");
                    for (auto& r : rowsOf->rows) total += r[0].number();
                    found += long(rowsOf->rows.size());
                }
                return msSince(t0);
            },
            [&] {
                // Prepared once before the clock starts, then reset and bound for each key. The
                // keys are bound without a copy because the list outlives the query.
                sqlite3_stmt* q = nullptr;
                sqlite3_prepare_v2(db, "SELECT monto FROM ictrakel WHERE apu_dir = ?", -1, &q,
                                   nullptr);
                auto t0 = std::chrono::steady_clock::now();
                found2 = 0;
                double total2 = 0;
                for (auto& k : keys) {
                    sqlite3_reset(q);
                    sqlite3_bind_text(q, 1, k.c_str(), -1, SQLITE_STATIC);
                    while (sqlite3_step(q) == SQLITE_ROW) {
                        total2 += sqlite3_column_double(q, 0);
                        ++found2;
                    }
                }
                double ms = msSince(t0);
                sqlite3_finalize(q);
                return ms;
            });
        // The two times only compare if both sides read the same rows. When the workload was not
        // asked for, both counts are zero and this holds.
        check(found == found2, "both stores find the same rows");

        size_t groups = 0;
        compare(
            "sum of monto grouped by apu_dir", std::string(cfg.name) + ", best plan",
            [&] {
                auto t0 = std::chrono::steady_clock::now();
                auto g = storage::query::groupTable(**opened, {"apu_dir"},
                                                    {{storage::query::Agg::Sum, "monto", "total"}});
                check(g.isOk(), "group: " + g.status().message());
                groups = g->rows.size();
                return msSince(t0);
            },
            [&] {
                // Starts above any real time, so the first plan always replaces it. Both queries
                // run in each repetition and the faster one stands for SQLite; preparing the
                // statement counts in its time.
                double best = 1e300;
                for (const char* sql :
                     {"SELECT apu_dir, SUM(monto) FROM ictrakel GROUP BY apu_dir",
                      "SELECT apu_dir, SUM(monto) FROM ictrakel NOT INDEXED GROUP BY apu_dir"}) {
                    auto t0 = std::chrono::steady_clock::now();
                    sqlite3_stmt* q = nullptr;
                    sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
                    size_t n = 0;
                    while (sqlite3_step(q) == SQLITE_ROW) ++n;
                    sqlite3_finalize(q);
                    best = std::min(best, msSince(t0));
                    // Our side has run first in repetition 0, so its number of groups is known by
                    // now; zero means there is nothing to compare with.
                    check(n == groups || groups == 0, "same groups");
                }
                return best;
            });

        // Each repetition appends the same rows to both stores.
        int oursRep = 0, theirsRep = 0;
        // The seed depends on the repetition and the positions carry on from the rows already
        // there, so the numbers continue the sequence. With 10,000 rows loaded, repetition 1
        // starts at position 110,000, which is IC027500.
        auto movsOf = [&](int rep) {
            std::mt19937 rng(uint32_t(1000 + rep));
            std::vector<Mov> movs;
            for (int i = 0; i < kAppends; ++i)
                movs.push_back(movement(rng, uint64_t(rows + long(rep) * kAppends + i)));
            return movs;
        };
        compare(
            "100,000 appends in one transaction", cfg.name,
            [&] {
                std::vector<storage::Record> records;
                // Each side counts its own repetitions, so repetition n appends the same rows to
                // both whichever goes first. Making the records stays outside the time.
                for (auto& m : movsOf(oursRep++)) records.push_back(toRecord(**opened, m));
                ::sync();  // nothing else waiting to be written
                auto t0 = std::chrono::steady_clock::now();
                {
                    // The transaction is begun on the folder the table was opened from. The inner
                    // block ends it before the clock is read, so the commit and the release are
                    // both counted.
                    auto txn = (*folder)->begin();
                    check(txn.isOk(), "begin");
                    for (auto& r : records) check((*opened)->append(r).isOk(), "append");
                    auto c = txn->commit();
                    check(c.isOk(), "commit: " + c.message());
                }
                return msSince(t0);
            },
            [&] {
                std::vector<Mov> movs = movsOf(theirsRep++);
                ::sync();
                auto t0 = std::chrono::steady_clock::now();
                sqliteExec(db, "BEGIN");
                for (auto& m : movs) check(bindMov(m), "sqlite insert");
                sqliteExec(db, "COMMIT");
                return msSince(t0);
            });
        // SQLite will not close a connection that still has statements, and an open one would hold
        // the file that the next configuration replaces.
        sqlite3_finalize(ins);
        sqlite3_close(db);
    }
    std::error_code ec;
    // Taking an error code keeps a failed removal from throwing after the results have been
    // printed.
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> scales;
    std::stringstream list(argc > 1 ? argv[1] : "10000,100000,1000000");
    for (std::string item; std::getline(list, item, ',');)
        scales.push_back(std::atol(item.c_str()));
    // At least one repetition, as the median and the minimum need a value; a text that is no
    // number counts as 0 and becomes 1.
    if (argc > 2) g_reps = std::max(1, std::atoi(argv[2]));
    std::filesystem::path base = argc > 3 ? argv[3] : std::filesystem::temp_directory_path();
    if (argc > 4) g_workloads = argv[4];
    std::printf(
        "both sides sync at commit: ours fdatasync of journal and data files, SQLite "
        "synchronous=FULL; %d repetitions, alternating which side runs first\n",
        g_reps);
    // Each scale has its own folder and removes it at the end, so the disk holds the files of one
    // scale at a time.
    for (long rows : scales) runScale(base, rows);
    return 0;
}
