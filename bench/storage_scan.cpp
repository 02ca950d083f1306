// A full scan of the table files beside a plain read of the same file (the
// physical limit on this machine), and the cost of an append per row, at
// 10,000, 100,000 and 1,000,000 rows of the movement table ICTRAKEL's shape
// (58 fields, about 1 KB per row). The plain read uses a page-aligned buffer
// of 1 MiB: an unaligned one makes read() several times slower here and would
// flatter the scan. Scan and read alternate which goes first, for several
// repetitions; the share printed is the read's time over the scan's (1 = the
// scan is as fast as reading the bytes), min and median. Before the timed
// repetitions the table is synced (no write-back of the fresh file runs under
// them) and each side runs once untimed: the first scan through the table's
// map takes its page faults, the first read may find pages not yet cached,
// and either would weigh on one side only. Beside the share of wall-clock
// time, the share of the thread's processor time (system time included, so
// the read's copy in the kernel counts): other jobs on the machine stretch
// the wall-clock times of one side or the other, much less the work done.
// Last, the time of a read() and the memory a Record read from the table
// takes while it is held (the Record itself and what it allocates, over up
// to 100,000 rows held at once), beside the row's stored size: as read, and
// with every field decoded.
//
//   build/bench/bench_storage_scan [scales=10000,100000,1000000] [repetitions=7]
#include <fcntl.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "storage/table.h"
#include "storage/transaction.h"

namespace {

using storage::FieldDef;
using storage::Layout;
using storage::OpenMode;
using storage::Record;
using storage::Table;

Layout movementLayout() {
    Layout l = {
        {"apu_dir", 'C', 5},     {"prdopago", 'N', 4},     {"tipo", 'C', 2},
        {"codcon", 'C', 5},      {"numero", 'C', 8},       {"comproba", 'C', 8},
        {"tipo_comp", 'C', 2},   {"emision", 'D', 8},      {"vence", 'D', 8},
        {"fec_fac", 'D', 8},     {"hora", 'C', 8},         {"detalle", 'C', 60},
        {"monto", 'N', 15, 2},   {"base_imp", 'N', 15, 2}, {"interes", 'N', 15, 2},
        {"de", 'N', 15, 2},      {"neto", 'N', 15, 2},     {"retencion", 'N', 15, 2},
        {"codigo", 'C', 20},     {"conta_cont", 'C', 20},  {"cod_int", 'C', 20},
        {"cod_de", 'C', 20},     {"codigo_org", 'C', 20},  {"codigo_ban", 'C', 20},
        {"numero_ban", 'C', 15}, {"tipo_ban", 'C', 2},     {"monto_ban", 'N', 15, 2},
        {"detall_ban", 'C', 40}, {"rferen", 'C', 10},
    };
    for (const char* n : {"cod_prc", "cod_prd", "cod_prdo", "cod_prco", "cod_prdoc", "cod_prcoc"})
        l.push_back({n, 'C', 20});
    for (const char* n : {"in_prc", "in_prd", "in_prdo", "in_prco", "in_prdoc", "in_prcoc"})
        l.push_back({n, 'C', 40});
    for (const char* n : {"an_prc", "an_prd", "an_prdo", "an_prco", "an_prdoc", "an_prcoc"})
        l.push_back({n, 'C', 40});
    for (const char* n : {"origen", "orden_mov", "cruzar", "autm", "impr"})
        l.push_back({n, 'C', 1});
    l.push_back({"tipo_oper", 'C', 2});
    l.push_back({"recorre", 'N', 1});
    l.push_back({"forma_pre", 'C', 1});
    l.push_back({"cta_natu", 'C', 1});
    l.push_back({"nocntblzar", 'L', 1});
    l.push_back({"correcion", 'C', 1});
    return l;
}

Record movement(Table& t, int i) {
    Record r = t.blank();
    auto set = [&](const char* name, expr::Value v) {
        r[size_t(t.fieldIndex(name))] = std::move(v);
    };
    char code[8];
    std::snprintf(code, sizeof code, "%05d", i % 5000);
    set("apu_dir", std::string(code));
    set("prdopago", 2015 + i % 10);
    set("tipo", std::string(i % 3 ? "FC" : "CA"));
    set("codcon", std::string("RORAZ"));
    set("numero", "IC" + std::to_string(100000 + i % 900000));
    set("comproba", "IC" + std::to_string(200000 + i % 800000));
    set("tipo_comp", std::string("NC"));
    set("emision", *expr::Date::fromYmd(2024, 1 + i % 12, 1 + i % 28));
    set("detalle", std::string("Impuesto de industria y comercio"));
    set("monto", *expr::Decimal::parse(std::to_string(i % 100000) + ".25"));
    set("codigo", std::string("13050501"));
    set("cod_prc", std::string("0101"));
    set("in_prc", std::string("01020304"));
    set("origen", std::string("A"));
    set("orden_mov", std::string("1"));
    set("recorre", 1);
    return r;
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Processor time of this thread, in ms.
double cpuMs() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Wall-clock and processor time of one run of `f`.
struct Times {
    double wall, cpu;
};
template <class F>
Times timed(F f) {
    const double c0 = cpuMs();
    const double wall = f();
    return {wall, cpuMs() - c0};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::exit(1);
    }
}

double plainRead(const std::filesystem::path& file, char* buf, size_t size) {
    auto t0 = std::chrono::steady_clock::now();
    int fd = ::open(file.c_str(), O_RDONLY);
    ssize_t n;
    volatile char sink = 0;
    while ((n = ::read(fd, buf, size)) > 0) sink = char(sink + buf[size_t(n) - 1]);
    ::close(fd);
    return msSince(t0);
}

// The sum of the charges' amounts per year: filter on `tipo`, read
// `prdopago` and `monto`.
double scan(Table& t) {
    const int tipo = t.fieldIndex("tipo");
    const int year = t.fieldIndex("prdopago");
    const int monto = t.fieldIndex("monto");
    auto t0 = std::chrono::steady_clock::now();
    expr::Decimal sum;
    int64_t years = 0;
    storage::Cursor c = t.scan();
    for (; c.valid(); (void)c.next()) {
        if (c.get(tipo).text() != "FC") continue;
        years += c.get(year).number().toInt64();
        sum += c.get(monto).number();
    }
    check(c.status().isOk(), "scan");
    volatile int64_t keep = years + sum.toInt64();
    (void)keep;
    return msSince(t0);
}

int g_reps = 7;

// Heap bytes in use by this process.
size_t heapInUse() {
    return mallinfo2().uordblks;
}

// What Records read from `t` cost: the heap bytes each takes while held (the
// Record and what it allocates, averaged over up to 100,000 rows held at
// once), as read and once every field has been asked for, and the time of a
// read() per row (median over the repetitions).
struct RecordCost {
    double heldBytes = 0;
    double decodedBytes = 0;
    double readUs = 0;
};

RecordCost recordCost(Table& t, long rows) {
    const long n = std::min(rows, 100000L);
    RecordCost cost;
    std::vector<double> reads;
    for (int rep = 0; rep < g_reps; ++rep) {
        std::vector<Record> held;
        held.reserve(size_t(n));
        const size_t before = heapInUse();
        auto t0 = std::chrono::steady_clock::now();
        for (long i = 1; i <= n; ++i) {
            auto r = t.read(uint32_t(i));
            check(r.isOk(), "read");
            held.push_back(std::move(*r));
        }
        reads.push_back(msSince(t0) * 1000.0 / double(n));
        cost.heldBytes = double(heapInUse() - before) / double(n) + double(sizeof(Record));
        size_t chars = 0;
        for (const Record& r : held)
            for (size_t f = 0; f < r.size(); ++f)
                if (r[f].isText()) chars += r[f].text().size();
        check(chars > 0, "fields");
        cost.decodedBytes = double(heapInUse() - before) / double(n) + double(sizeof(Record));
    }
    cost.readUs = median(reads);
    return cost;
}

// The machine's load average (1, 5 and 15 minutes), printed beside the
// figures: other jobs running at the same time stretch them.
std::string loadAverage() {
    char text[64] = "unknown";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        float one = 0, five = 0, fifteen = 0;
        if (std::fscanf(f, "%f %f %f", &one, &five, &fifteen) == 3)
            std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
        std::fclose(f);
    }
    return text;
}

void runScale(long rows) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorka-bench-XXXXXX").string();
    std::filesystem::path dir = ::mkdtemp(tmpl.data());
    auto table = dir / "ICTRAKEL.DBF";
    check(Table::create(table, movementLayout()).isOk(), "create");
    double appendMs = 0;
    {
        auto ex = Table::open(table, {OpenMode::Exclusive});
        check(ex.isOk(), "open");
        std::vector<Record> batch;
        for (long i = 0; i < rows; ++i) {
            batch.push_back(movement(**ex, int(i)));
            if (batch.size() == 10000 || i + 1 == rows) {
                auto t0 = std::chrono::steady_clock::now();
                for (const Record& r : batch) check((*ex)->append(r).isOk(), "append");
                appendMs += msSince(t0);
                batch.clear();
            }
        }
    }
    {
        int fd = ::open(table.c_str(), O_RDONLY);
        check(fd >= 0 && ::fsync(fd) == 0, "sync");
        ::close(fd);
    }
    auto t = Table::open(table, {OpenMode::ReadOnly});
    check(t.isOk(), "open");
    char* buf = nullptr;
    const size_t size = 1 << 20;
    check(::posix_memalign(reinterpret_cast<void**>(&buf), 4096, size) == 0, "buffer");
    (void)scan(**t);
    (void)plainRead(table, buf, size);
    std::vector<double> scans, reads, shares, cpuShares;
    for (int rep = 0; rep < g_reps; ++rep) {
        Times s, r;
        if (rep % 2 == 0) {
            s = timed([&] { return scan(**t); });
            r = timed([&] { return plainRead(table, buf, size); });
        } else {
            r = timed([&] { return plainRead(table, buf, size); });
            s = timed([&] { return scan(**t); });
        }
        scans.push_back(s.wall);
        reads.push_back(r.wall);
        shares.push_back(r.wall / s.wall);
        cpuShares.push_back(r.cpu / s.cpu);
    }
    std::free(buf);
    const RecordCost cost = recordCost(**t, rows);
    size_t stored = 1;  // the deletion mark
    for (const FieldDef& f : (*t)->fields()) stored += size_t(f.width);
    std::printf(
        "%9ld rows  scan %9.1f ms  aligned read %9.1f ms  share min %5.2f median %5.2f  "
        "(processor time: min %5.2f median %5.2f)  "
        "append (exclusive) %6.2f us/row  read %5.2f us/row  Record held %6.0f bytes "
        "(row stored %zu, %.1fx; %.1fx with every field decoded)  load average %s\n",
        rows, median(scans), median(reads), *std::min_element(shares.begin(), shares.end()),
        median(shares), *std::min_element(cpuShares.begin(), cpuShares.end()), median(cpuShares),
        appendMs * 1000.0 / double(rows), cost.readUs, cost.heldBytes, stored,
        cost.heldBytes / double(stored), cost.decodedBytes / double(stored), loadAverage().c_str());
    std::fflush(stdout);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> scales;
    std::stringstream list(argc > 1 ? argv[1] : "10000,100000,1000000");
    for (std::string item; std::getline(list, item, ',');)
        scales.push_back(std::atol(item.c_str()));
    if (argc > 2) g_reps = std::max(1, std::atoi(argv[2]));
    std::printf(
        "scan of ICTRAKEL (filter tipo, sum prdopago and monto) against a plain read of "
        "the file; %d repetitions, alternating\n",
        g_reps);
    for (long rows : scales) runScale(rows);
    return 0;
}
