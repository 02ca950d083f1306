// Table files of the dBase/FoxPro family: header, field codecs, records,
// scans, record and table locks.
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <optional>

#include "file_io.h"
#include "journal.h"
#include "table_impl.h"

namespace storage {

using detail::FieldInfo;

namespace {

uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void putLe16(char* p, uint32_t v) {
    p[0] = char(v);
    p[1] = char(v >> 8);
}
void putLe32(char* p, uint32_t v) {
    p[0] = char(v);
    p[1] = char(v >> 8);
    p[2] = char(v >> 16);
    p[3] = char(v >> 24);
}

constexpr uint32_t kBacklinkSize = 263;
constexpr uint8_t kCodePage1252 = 0x03;
// Julian day number of 0001-01-01, the first day of expr::Date.
constexpr int64_t kJulianOfDayZero = 1721426;

bool isVfpVersion(uint8_t v) {
    return v == 0x30 || v == 0x31 || v == 0x32;
}

std::string fieldLabel(const FieldInfo& f) {
    std::string s = f.def.name + " ";
    s += f.def.type;
    s += "(" + std::to_string(f.def.width);
    if (f.def.decimals) s += "," + std::to_string(f.def.decimals);
    return s + ")";
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return r;
}

// The numbers most fields hold (blanks, an optional sign, at most 18 integer
// digits and at most two decimals) read without the general parser: the
// whole part converted at once, the cents taken from a table. nullopt for
// any other text, which the general parser then reads.
std::optional<expr::Decimal> plainAmount(std::string_view s) {
    size_t i = 0, n = s.size();
    // Numbers are stored right-aligned: most of a wide field is blanks.
    for (uint64_t w; i + 8 <= n; i += 8) {
        std::memcpy(&w, s.data() + i, 8);
        if (w != 0x2020202020202020ull) break;
    }
    while (i < n && s[i] == ' ') ++i;
    while (n > i && s[n - 1] == ' ') --n;
    if (i == n) return expr::Decimal{};
    bool neg = false;
    if (s[i] == '-' || s[i] == '+') neg = s[i++] == '-';
    const size_t wholeFrom = i;
    uint64_t whole = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9' && i - wholeFrom < 18; ++i)
        whole = whole * 10 + uint64_t(s[i] - '0');
    const bool anyWhole = i > wholeFrom;
    unsigned cents = 0;
    size_t decimals = 0;
    if (i < n && s[i] == '.') {
        for (++i; i < n && s[i] >= '0' && s[i] <= '9' && decimals < 2; ++i, ++decimals)
            cents = cents * 10 + unsigned(s[i] - '0');
        if (decimals == 1) cents *= 10;
    }
    if (i != n || (!anyWhole && decimals == 0)) return std::nullopt;
    static const auto kCents = [] {
        std::array<expr::Decimal, 100> a;
        for (int c = 0; c < 100; ++c)
            a[size_t(c)] = *expr::Decimal::parse("0." + std::to_string(100 + c).substr(1));
        return a;
    }();
    expr::Decimal d = expr::Decimal::fromInt(int64_t(whole)) + kCents[cents];
    return neg ? -d : d;
}

// Numeric text of a field: blank reads as 0, and so do the asterisks the
// family's tools store for a number that did not fit; a number with an
// exponent ("1.5E+03") is scaled. Anything else, or a value beyond what an
// amount can hold, cannot be read (nullopt): never a silent 0.
std::optional<expr::Decimal> parseNumber(std::string_view s) {
    if (auto d = plainAmount(s)) return d;
    if (auto d = expr::Decimal::parse(s)) return *d;
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
    if (b == e) return expr::Decimal{};
    if (s.substr(b, e - b).find_first_not_of('*') == std::string_view::npos) return expr::Decimal{};
    std::string_view t = s.substr(b, e - b);
    size_t x = t.find_first_of("eE");
    if (x == std::string_view::npos || x == 0) return std::nullopt;
    auto mantissa = expr::Decimal::parse(t.substr(0, x));
    if (!mantissa) return std::nullopt;
    size_t k = x + 1;
    bool neg = false;
    if (k < t.size() && (t[k] == '-' || t[k] == '+')) neg = t[k++] == '-';
    if (k == t.size()) return std::nullopt;
    int exp = 0;
    for (; k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9' || exp > 100) return std::nullopt;
        exp = exp * 10 + (t[k] - '0');
    }
    expr::Decimal r = *mantissa;
    const expr::Decimal ten = expr::Decimal::fromInt(10);
    for (int i = 0; i < exp && !r.isZero(); ++i) {
        auto n = neg ? expr::Decimal::div(r, ten) : expr::Decimal::mul(r, ten);
        if (!n) return std::nullopt;
        r = *n;
    }
    return r;
}

bool isAscii(std::string_view s);  // defined with the encoders below

std::optional<expr::Decimal> decimalFromDouble(double v, int decimals) {
    char buf[64];
    if (!(v == v) || v > 1e20 || v < -1e20) return std::nullopt;  // NaN, infinite, too big
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 12), v);
    return expr::Decimal::parse(buf);
}

}  // namespace

// ---------------------------------------------------------------- header

namespace detail {

bool plainUnits(std::string_view s, int scale, __int128& out) {
    size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ') ++i;
    while (n > i && s[n - 1] == ' ') --n;
    if (i == n) {
        out = 0;
        return true;
    }
    bool neg = false;
    if (s[i] == '-' || s[i] == '+') neg = s[i++] == '-';
    __int128 v = 0;
    int decimals = -1;
    bool digit = false;
    for (; i < n; ++i) {
        char ch = s[i];
        if (ch == '.') {
            if (decimals >= 0) return false;
            decimals = 0;
            continue;
        }
        if (ch < '0' || ch > '9') return false;
        if (decimals >= 0 && ++decimals > scale) return false;
        v = v * 10 + (ch - '0');
        digit = true;
    }
    if (!digit) return false;
    for (int d = decimals < 0 ? 0 : decimals; d < scale; ++d) v *= 10;
    out = neg ? -v : v;
    return true;
}

void stampDate(char* p) {
    // Every append stamps the date: the local-time conversion is done once
    // per second of the clock.
    thread_local std::time_t last = -1;
    thread_local char date[3];
    std::time_t now = std::time(nullptr);
    if (now != last) {
        std::tm tm{};
        localtime_r(&now, &tm);
        date[0] = char(tm.tm_year % 256);
        date[1] = char(tm.tm_mon + 1);
        date[2] = char(tm.tm_mday);
        last = now;
    }
    std::memcpy(p, date, 3);
}

bool hasMemoField(const std::vector<FieldInfo>& fields) {
    for (auto& f : fields)
        if (f.def.type == 'M') return true;
    return false;
}

MemoKind memoKindFor(const Table::Impl& t) {
    if (t.version == 0x83) return MemoKind::Dbt3;
    if (t.version == 0x8B || t.version == 0xCB) return MemoKind::Dbt4;
    if (t.version == 0x03 && t.flavor == Flavor::DBase3) return MemoKind::Dbt3;
    return MemoKind::Fpt;
}

std::filesystem::path sibling(const std::filesystem::path& table, std::string_view ext) {
    std::string own = table.extension().string();
    bool lower = !own.empty() &&
                 std::any_of(own.begin(), own.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    std::string e(ext);
    if (lower)
        for (char& c : e)
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
    std::filesystem::path p = table;
    p.replace_extension(e);
    return p;
}

std::filesystem::path memoPathFor(const std::filesystem::path& table, MemoKind kind) {
    const char* ext = kind == MemoKind::Fpt ? ".FPT" : ".DBT";
    std::string name = table.stem().string() + ext;
    if (auto found = findFile(table.parent_path(), name)) return *found;
    return sibling(table, ext);
}

bool memoFileInUse(const std::filesystem::path& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return !ec && size > MemoFile::kHeaderSize;
}

void blankField(const Table::Impl& t, const FieldInfo& f, char* out) {
    char type = f.def.type;
    bool binary = type == 'I' || type == 'T' || type == 'Y' || type == '0' ||
                  (type == 'B' && f.def.width == 8) || (type == 'M' && t.binaryMemoPointers);
    std::memset(out, binary ? 0 : ' ', size_t(f.def.width));
}

Status planLayout(const Layout& layout, Flavor flavor, std::vector<FieldInfo>& fields,
                  uint32_t& recordLen) {
    if (layout.empty()) return Status::invalid("a table needs at least one field");
    if (layout.size() > 255) return Status::invalid("a table holds at most 255 fields");
    fields.clear();
    uint32_t off = 1;
    for (const FieldDef& in : layout) {
        FieldInfo f;
        f.def = in;
        f.def.name = upper(in.name);
        f.def.type = char(std::toupper(static_cast<unsigned char>(in.type)));
        const std::string& n = f.def.name;
        bool okName = !n.empty() && n.size() <= 10 && ((n[0] >= 'A' && n[0] <= 'Z') || n[0] == '_');
        for (char c : n)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) okName = false;
        if (!okName)
            return Status::invalid("field name \"" + in.name +
                                   "\" is not 1 to 10 letters, digits or underscores");
        for (auto& g : fields)
            if (g.def.name == n) return Status::invalid("field name " + n + " appears twice");
        int& w = f.def.width;
        int& d = f.def.decimals;
        switch (f.def.type) {
            case 'C':
                if (w < 1 || w > 254)
                    return Status::invalid("field " + n + ": text width must be 1 to 254");
                d = 0;
                break;
            case 'N':
            case 'F':
                if (w < 1 || w > 20)
                    return Status::invalid("field " + n + ": number width must be 1 to 20");
                if (d < 0 || (d > 0 && d > w - 2))
                    return Status::invalid("field " + n + ": " + std::to_string(d) +
                                           " decimals do not fit in width " + std::to_string(w));
                break;
            case 'D':
                w = 8, d = 0;
                break;
            case 'L':
                w = 1, d = 0;
                break;
            case 'M':
                w = flavor == Flavor::VisualFoxPro ? 4 : 10, d = 0;
                break;
            case 'I':
            case 'T':
            case 'Y':
            case 'B':
                if (flavor != Flavor::VisualFoxPro)
                    return Status::invalid(std::string("field ") + n + ": type " + f.def.type +
                                           " exists only in the later FoxPro layout");
                w = f.def.type == 'I' ? 4 : 8;
                if (f.def.type == 'Y') d = 4;
                if (f.def.type != 'B' && f.def.type != 'Y') d = 0;
                break;
            default:
                return Status::invalid("field " + n + ": unknown type '" + std::string(1, in.type) +
                                       "'");
        }
        f.offset = off;
        off += uint32_t(w);
        fields.push_back(f);
    }
    if (off > 65535) return Status::invalid("the record would be longer than 65535 bytes");
    recordLen = off;
    return {};
}

void planFlavor(Table::Impl& t) {
    bool memo = hasMemoField(t.fields);
    switch (t.flavor) {
        case Flavor::DBase3:
            t.version = memo ? 0x83 : 0x03;
            break;
        case Flavor::FoxPro2:
            t.version = memo ? 0xF5 : 0x03;
            break;
        case Flavor::VisualFoxPro:
            t.version = 0x30;
            break;
    }
    t.binaryMemoPointers = t.flavor == Flavor::VisualFoxPro;
    t.headerLen = 32 + 32 * uint32_t(t.fields.size()) + 1 +
                  (t.flavor == Flavor::VisualFoxPro ? kBacklinkSize : 0);
    t.driver = kCodePage1252;
    t.codePage = &CodePage::forDriver(t.driver);
}

std::string buildHeader(const Table::Impl& t, uint32_t count) {
    std::string h(t.headerLen, '\0');
    h[0] = char(t.version);
    stampDate(&h[1]);
    putLe32(&h[4], count);
    putLe16(&h[8], t.headerLen);
    putLe16(&h[10], t.recordLen);
    if (isVfpVersion(t.version)) h[28] = hasMemoField(t.fields) ? 0x02 : 0x00;
    h[29] = char(t.driver);
    size_t pos = 32;
    for (auto& f : t.fields) {
        char* d = &h[pos];
        std::memcpy(d, f.def.name.data(), std::min<size_t>(f.def.name.size(), 10));
        d[11] = f.def.type;
        // The family's FoxPro tools keep each field's displacement here;
        // dBase III leaves it zero.
        if (t.flavor != Flavor::DBase3) putLe32(d + 12, f.offset);
        d[16] = char(f.def.width & 0xFF);
        d[17] = char(f.def.decimals & 0xFF);
        if (f.def.type == 'C' && f.def.width > 255) d[17] = char(f.def.width >> 8);
        pos += 32;
    }
    h[pos] = 0x0D;
    return h;
}

Status parseHeader(Table::Impl& t) {
    const std::string name = t.path.filename().string();
    auto size = fileSize(t.fd);
    if (!size) return size.status();
    unsigned char h[32];
    size_t got = 0;
    STORAGE_TRY(readAt(t.fd, 0, h, 32, &got));
    if (got < 32) return Status::corrupt(name + " is too short to be a table file");
    t.version = h[0];
    switch (t.version) {
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x83:
        case 0x8B:
        case 0xCB:
        case 0xF5:
        case 0xFB:
        case 0x30:
        case 0x31:
        case 0x32:
            break;
        default: {
            char b[8];
            std::snprintf(b, sizeof b, "0x%02X", t.version);
            return Status::corrupt(
                name + " is not a table file of the dBase family (version byte " + b + ")");
        }
    }
    t.headerLen = le16(h + 8);
    t.recordLen = le16(h + 10);
    std::memcpy(t.date, h + 1, 3);
    t.driver = h[29];
    t.codePage = &CodePage::forDriver(t.driver);
    if (t.headerLen < 32 + 32 + 1 || t.headerLen > *size)
        return Status::corrupt(name + ": the header length " + std::to_string(t.headerLen) +
                               " is impossible for this file");
    if (t.recordLen < 2) return Status::corrupt(name + ": the record length is impossible");
    std::string hdr(t.headerLen, '\0');
    STORAGE_TRY(readAt(t.fd, 0, hdr.data(), hdr.size(), &got));
    if (got < hdr.size()) return Status::corrupt(name + " is truncated inside its header");
    auto* u = reinterpret_cast<const unsigned char*>(hdr.data());
    t.fields.clear();
    bool anyDisplacement = false, displacementsMatch = true;
    uint32_t off = 1;
    size_t pos = 32;
    for (; pos + 32 <= hdr.size() && u[pos] != 0x0D; pos += 32) {
        const unsigned char* d = u + pos;
        FieldInfo f;
        size_t n = 0;
        while (n < 11 && d[n] != 0) ++n;
        f.def.name = upper(std::string_view(hdr.data() + pos, n));
        while (!f.def.name.empty() && f.def.name.back() == ' ') f.def.name.pop_back();
        f.def.type = char(std::toupper(d[11]));
        f.def.width = d[16];
        f.def.decimals = d[17];
        if (f.def.type == 'C' && f.def.decimals != 0 && !isVfpVersion(t.version)) {
            // Text wider than 255: the high byte sits in the decimals byte.
            f.def.width += f.def.decimals * 256;
            f.def.decimals = 0;
        }
        uint32_t disp = le32(d + 12);
        if (disp != 0) anyDisplacement = true;
        if (disp != off) displacementsMatch = false;
        f.offset = off;
        const std::string label = name + ": field " + f.def.name;
        if (f.def.name.empty()) return Status::corrupt(label + "has no name");
        int w = f.def.width;
        bool widthOk = true;
        switch (f.def.type) {
            case 'C':
                widthOk = w >= 1;
                break;
            case 'N':
            case 'F':
                widthOk = w >= 1 && w <= 32 && f.def.decimals < w;
                break;
            case 'D':
                widthOk = w == 8;
                break;
            case 'L':
                widthOk = w == 1;
                break;
            case 'M':
            case 'G':
            case 'P':
                widthOk = w == 10 || w == 4;
                if (f.def.type != 'M')
                    return Status::invalid(label + " has type '" + std::string(1, f.def.type) +
                                           "', which this program cannot read");
                break;
            case 'I':
                widthOk = w == 4;
                break;
            case 'T':
            case 'Y':
                widthOk = w == 8;
                break;
            case 'B':
                widthOk = w == 8 || w == 10;
                break;
            case '0':  // the later layout's hidden null flags
                widthOk = w >= 1;
                break;
            default:
                return Status::invalid(label + " has type '" + std::string(1, f.def.type) +
                                       "', which this program cannot read");
        }
        if (!widthOk)
            return Status::corrupt(label + " has the impossible width " + std::to_string(w));
        for (auto& g : t.fields)
            if (g.def.name == f.def.name && f.def.type != '0')
                return Status::corrupt(name + ": field " + f.def.name + " appears twice");
        off += uint32_t(w);
        t.fields.push_back(std::move(f));
    }
    if (t.fields.empty()) return Status::corrupt(name + " has no field descriptors");
    // Descriptors that run past the header length (no end mark inside it):
    // the rows start among them. Read as far as they go; never written.
    t.damage = {};
    if (pos >= hdr.size() || u[pos] != 0x0D ||
        (isVfpVersion(t.version) && pos + 1 + kBacklinkSize > hdr.size()))
        t.damage = Status::corrupt(name + ": the header length " + std::to_string(t.headerLen) +
                                   " is shorter than its field descriptors");
    if (off > t.recordLen)
        return Status::corrupt(name + ": the record length " + std::to_string(t.recordLen) +
                               " is shorter than its fields (" + std::to_string(off) + ")");
    if (isVfpVersion(t.version))
        t.flavor = Flavor::VisualFoxPro;
    else if (t.version == 0xF5 || t.version == 0xFB)
        t.flavor = Flavor::FoxPro2;
    else if (t.version == 0x03 && anyDisplacement && displacementsMatch)
        t.flavor = Flavor::FoxPro2;
    else
        t.flavor = Flavor::DBase3;
    t.binaryMemoPointers = false;
    for (auto& f : t.fields) {
        if (f.def.type == 'M' && f.def.width == 4) t.binaryMemoPointers = true;
        if (f.def.type == 'M' && f.def.width == 10 && t.binaryMemoPointers)
            return Status::corrupt(name + " mixes memo pointer widths");
    }
    t.layout.clear();
    for (auto& f : t.fields) t.layout.push_back(f.def);
    return {};
}

}  // namespace detail

// ---------------------------------------------------------------- Impl

// ---- the end of a table held through a transaction ----

struct Table::Impl::DeferredEnd final : detail::TxnParticipant {
    Table::Impl& t;
    bool held = false;   // the append lock is ours until the transaction ends
    bool dirty = false;  // rows appended since the header was written
    // Held by the table lock outside a transaction (not enlisted): the
    // count goes at the unlock, and the rows are written one by one.
    bool byLock = false;
    uint64_t generation = 0;  // undoGeneration when the count was read
    uint32_t count = 0;
    uint64_t size = 0;  // the file's size with the pending rows
    // Rows appended after the first go out together, in one write, before
    // anything reads the table or writes its header (rawCount, writeHeader).
    std::string pending;
    uint64_t pendingAt = 0;  // where the first pending row goes
    uint64_t written = 0;    // the file's size as written
    static constexpr size_t kPendingMax = size_t(256) << 10;
    explicit DeferredEnd(Table::Impl& owner) : t(owner) {}

    Status flushRows() {
        if (pending.empty()) return {};
        pending.push_back('\x1A');  // the end-of-file mark after the last row
        Status s = detail::writeAt(t.fd, t.path, pendingAt, pending, written);
        pending.clear();
        // Appends that said ok are not stored: the commit rolls back and says so.
        if (!s) detail::failTransaction();
        return s;
    }

    Status writeHeader() {
        STORAGE_TRY(flushRows());
        if (!dirty) return {};
        char hdr[7];
        detail::stampDate(hdr);
        putLe32(hdr + 3, count);
        STORAGE_TRY(detail::writeAt(t.fd, t.path, 1, std::string_view(hdr, 7), size));
        std::memcpy(t.date, hdr, 3);
        dirty = false;
        return {};
    }
    void release();
    Status flushForCommit() override { return writeHeader(); }
    void discard() override {  // the journal restores the files
        dirty = false;
        pending.clear();
    }
    void finished() override { release(); }
    int commitOrder() const override { return 0; }
};

namespace {

// The open of each file (this process) that holds its end through the
// running transaction: the other opens read the count from it.
std::map<std::pair<dev_t, ino_t>, Table::Impl::DeferredEnd*>& heldEnds() {
    static std::map<std::pair<dev_t, ino_t>, Table::Impl::DeferredEnd*> ends;
    return ends;
}

Table::Impl::DeferredEnd* heldEndOf(const Table::Impl& t) {
    auto& ends = heldEnds();
    if (ends.empty()) return nullptr;
    auto it = ends.find({t.dev, t.ino});
    return it == ends.end() ? nullptr : it->second;
}

}  // namespace

void Table::Impl::DeferredEnd::release() {
    if (!held) return;
    held = false;
    dirty = false;
    byLock = false;
    pending.clear();
    heldEnds().erase({t.dev, t.ino});
    // Under the table lock the append lock is the table lock's, kept.
    if (!t.tableLocked) detail::unlockRange(t.fd, detail::kHeaderLockByte, 1);
}

bool Table::Impl::appendsHeld() const {
    return deferred && deferred->held && deferred->byLock;
}

Status Table::Impl::writeHeldCount() {
    return appendsHeld() ? deferred->writeHeader() : Status{};
}

namespace {

// The count kept by the appends under the table lock goes to the header,
// then their index entries to the index file. A kill before leaves the
// rows past the header's count, unseen, and the index stamped for the table
// as it was, which the file's changed time shows: the next open rebuilds it.
Status settleLockedEnd(Table::Impl& t) {
    if (!t.appendsHeld()) return {};
    Status s = t.deferred->writeHeader();
    t.deferred->held = t.deferred->byLock = t.deferred->dirty = false;
    heldEnds().erase({t.dev, t.ino});
    if (t.index) {
        Status tags = t.index->settleAppends();
        if (s) s = tags;
    }
    return s;
}

}  // namespace

namespace detail {

Status settleHeldAppends() {
    std::vector<Table::Impl*> locked;
    for (auto& [file, end] : heldEnds())
        if (end->byLock) locked.push_back(&end->t);
    Status s;
    for (auto* t : locked)
        if (Status one = settleLockedEnd(*t); s) s = one;
    return s;
}

}  // namespace detail

Table::Impl::~Impl() {
    // Closed under the table lock: the count and the index entries go now.
    if (appendsHeld()) (void)settleLockedEnd(*this);
    if (deferred && deferred->held) {
        // Closed inside the transaction: the header goes now, under the
        // journal, so that commit or rollback still covers it.
        if (!deferred->writeHeader()) detail::failTransaction();
        detail::delist(deferred);
        deferred->release();
    }
    delete deferred;
    unmap();
    index.reset();
    memo.reset();
    if (fd >= 0) ::close(fd);
}

namespace {

// The header's row count and the rows the file's size holds (no more than
// the count); the size is handed back for a caller that goes on to write
// under the same lock.
Status rawCount(const Table::Impl& t, uint32_t& count, uint32_t& present, uint64_t& size) {
    if (auto* held = heldEndOf(t); held && held->held) {
        STORAGE_TRY(held->flushRows());  // what is read is in the file
        count = present = held->count;
        size = held->size;
        return {};
    }
    unsigned char b[4];
    size_t got = 0;
    STORAGE_TRY(detail::readAt(t.fd, 4, b, 4, &got));
    if (got < 4) return Status::corrupt(t.path.filename().string() + " is truncated");
    count = le32(b);
    auto now = detail::fileSize(t.fd);
    if (!now) return now.status();
    size = *now;
    uint64_t have = size > t.headerLen ? (size - t.headerLen) / t.recordLen : 0;
    present = uint32_t(std::min<uint64_t>(count, have));
    return {};
}

Status missingRows(const Table::Impl& t, uint32_t count, uint32_t present) {
    return Status::corrupt(t.path.filename().string() + ": the header says " +
                           std::to_string(count) + " rows but the file holds only " +
                           std::to_string(present));
}

// The header's row count, checked against the file's size.
Result<uint32_t> countAndSize(const Table::Impl& t, uint64_t& size) {
    uint32_t count = 0, present = 0;
    STORAGE_TRY(rawCount(t, count, present, size));
    if (present < count) return missingRows(t, count, present);
    return count;
}

}  // namespace

Result<uint32_t> Table::Impl::readCount() const {
    uint64_t size = 0;
    return countAndSize(*this, size);
}

Result<std::string> Table::Impl::readRawRecord(uint32_t recno) const {
    uint32_t count = 0, present = 0;
    uint64_t size = 0;
    STORAGE_TRY(rawCount(*this, count, present, size));
    if (recno < 1 || recno > count)
        return Status::notFound("row " + std::to_string(recno) + " does not exist in " +
                                path.filename().string() + " (" + std::to_string(count) + " rows)");
    // The rows the file still holds read; the missing ones are the damage.
    if (recno > present) return missingRows(*this, count, present);
    std::string raw(recordLen, '\0');
    size_t got = 0;
    STORAGE_TRY(detail::readAt(fd, recordOffset(recno), raw.data(), raw.size(), &got));
    if (got < raw.size())
        return Status::corrupt(path.filename().string() + ": row " + std::to_string(recno) +
                               " is truncated");
    return raw;
}

Status Table::Impl::readRawRecord(uint32_t recno, uint32_t count, std::string& out) const {
    if (recno < 1 || recno > count)
        return Status::notFound("row " + std::to_string(recno) + " does not exist in " +
                                path.filename().string() + " (" + std::to_string(count) + " rows)");
    out.resize(recordLen);
    size_t got = 0;
    STORAGE_TRY(detail::readAt(fd, recordOffset(recno), out.data(), out.size(), &got));
    if (got < out.size())
        return Status::corrupt(path.filename().string() + ": row " + std::to_string(recno) +
                               " is truncated");
    return {};
}

namespace {

// Rows are copied straight out of the read-only map under a guard: should
// another program shorten the file while it is mapped, touching a page past
// its new end raises SIGBUS, and the handler below jumps back out of the copy
// (only for a fault inside the map the copy reads, on the thread copying).
// Every other SIGBUS goes on to the handler that was there before (the
// sanitizer's, or the default one). The caller then drops the map and reads
// the rows with pread, which reports the missing ones.
struct CopyGuard {
    sigjmp_buf jump;
    const char* from = nullptr;  // the map being read
    const char* to = nullptr;
};
thread_local CopyGuard* volatile t_copyGuard = nullptr;
struct sigaction g_previousBus;

void onBus(int sig, siginfo_t* info, void* context) {
    CopyGuard* g = t_copyGuard;
    const char* at = static_cast<const char*>(info ? info->si_addr : nullptr);
    if (g && at >= g->from && at < g->to) {
        t_copyGuard = nullptr;
        siglongjmp(g->jump, 1);
    }
    if (g_previousBus.sa_flags & SA_SIGINFO) {
        if (g_previousBus.sa_sigaction) {
            g_previousBus.sa_sigaction(sig, info, context);
            return;
        }
    } else if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN) {
        g_previousBus.sa_handler(sig);
        return;
    }
    // The default action: put it back and let the signal end the process
    // (a fault raises it again on return; a signal sent is raised here).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGBUS, &dfl, nullptr);
    if (!info || info->si_code <= 0) ::raise(sig);
}

bool installBusGuard() {
    static const bool installed = [] {
        struct sigaction sa {};
        sa.sa_sigaction = onBus;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        return ::sigaction(SIGBUS, &sa, &g_previousBus) == 0;
    }();
    return installed;
}

// Runs `copy` (reads of the map at [base, base + mapLen) and nothing else:
// no allocation, no lock) under the guard; false when a page of the map was
// gone (the file shrank under it). requires: installBusGuard().
template <class Copy>
bool underGuard(const char* base, size_t mapLen, const Copy& copy) {
    CopyGuard guard;
    guard.from = base;
    guard.to = base + mapLen;
    // The signal mask is not saved (that would be a system call per copy):
    // after a jump out of the handler SIGBUS is unblocked by hand.
    if (sigsetjmp(guard.jump, 0) != 0) {
        sigset_t bus;
        sigemptyset(&bus);
        sigaddset(&bus, SIGBUS);
        ::pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
        return false;
    }
    t_copyGuard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    copy();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_copyGuard = nullptr;
    return true;
}

// Where the guard cannot be installed, copies go through the kernel
// (process_vm_readv on this very process), which fails with EFAULT on a page
// past the file's end instead of raising SIGBUS; where that call is not
// allowed either (a sandbox), rows are read with pread.
std::atomic<bool> g_mapCopyAllowed{true};

bool kernelCopy(const char* base, const uint64_t* offs, size_t n, size_t len, char* out) {
    if (!g_mapCopyAllowed.load(std::memory_order_relaxed)) return false;
    constexpr size_t kBatch = 512;  // below IOV_MAX
    iovec remote[kBatch];
    for (size_t done = 0; done < n;) {
        size_t k = std::min(kBatch, n - done);
        for (size_t i = 0; i < k; ++i) {
            remote[i].iov_base = const_cast<char*>(base + offs[done + i]);
            remote[i].iov_len = len;
        }
        iovec local{out + done * len, k * len};
        ssize_t got = ::process_vm_readv(::getpid(), &local, 1, remote, k, 0);
        if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
            g_mapCopyAllowed.store(false, std::memory_order_relaxed);
            return false;
        }
        if (got != ssize_t(k * len)) return false;  // the file shrank under the map
        done += k;
    }
    return true;
}

// Copies `n` rows at the map offsets `offs` into `out`; false when the copy
// could not be made whole (the caller then reads the rows with pread).
bool copyFromMap(const char* base, size_t mapLen, const uint64_t* offs, size_t n, size_t len,
                 char* out) {
    if (installBusGuard())
        return underGuard(base, mapLen, [&] {
            for (size_t i = 0; i < n; ++i) std::memcpy(out + i * len, base + offs[i], len);
        });
    return kernelCopy(base, offs, n, len, out);
}

}  // namespace

Status Table::Impl::readRows(const uint32_t* recnos, size_t n, uint32_t count,
                             std::string& out) const {
    out.resize(n * size_t(recordLen));
    std::string scratch;
    for (size_t i = 0; i < n; ++i)
        if (recnos[i] < 1 || recnos[i] > count)
            return readRawRecord(recnos[i], count, scratch);  // its NotFound
    if (n == 0) return {};
    const uint64_t end = recordOffset(count) + recordLen;
    mapTo(end);
    if (mapped && end <= mappedLen) {
        std::vector<uint64_t> offs(n);
        for (size_t i = 0; i < n; ++i) offs[i] = recordOffset(recnos[i]);
        if (copyFromMap(mapped, mappedLen, offs.data(), n, recordLen, out.data())) return {};
        // Shortened (or not copyable): the map is dropped and the rows are
        // read, so that the missing ones are reported as such.
        unmap();
    }
    for (size_t i = 0; i < n; ++i) {
        size_t got = 0;
        char* row = out.data() + i * size_t(recordLen);
        STORAGE_TRY(detail::readAt(fd, recordOffset(recnos[i]), row, recordLen, &got));
        if (got < recordLen)
            return Status::corrupt(path.filename().string() + ": row " + std::to_string(recnos[i]) +
                                   " is truncated");
    }
    return {};
}

Status Table::Impl::readSpans(uint32_t first, uint32_t n, uint32_t count, const Span* spans,
                              size_t k, std::string& out) const {
    size_t stride = 0;
    for (size_t j = 0; j < k; ++j) stride += spans[j].length;
    out.resize(size_t(n) * stride);
    if (n == 0) return {};
    const uint64_t end = recordOffset(count) + recordLen;
    if (mapTo(end) && installBusGuard()) {
        const char* rows = mapped + recordOffset(first);
        const size_t len = recordLen;
        char* o = out.data();
        if (underGuard(mapped, mappedLen, [&] {
                for (size_t i = 0; i < n; ++i) {
                    const char* r = rows + i * len;
                    for (size_t j = 0; j < k; ++j) {
                        std::memcpy(o, r + spans[j].offset, spans[j].length);
                        o += spans[j].length;
                    }
                }
            }))
            return {};
        unmap();  // shortened: the rows are read, so the missing ones are reported
    }
    constexpr uint32_t kBlockRows = 1024;
    std::string block;
    char* o = out.data();
    for (uint32_t done = 0; done < n;) {
        const uint32_t rows = std::min(kBlockRows, n - done);
        block.resize(size_t(rows) * recordLen);
        size_t got = 0;
        STORAGE_TRY(
            detail::readAt(fd, recordOffset(first + done), block.data(), block.size(), &got));
        if (got < block.size())
            return Status::corrupt(path.filename().string() + " is truncated at row " +
                                   std::to_string(first + done + got / recordLen));
        for (uint32_t i = 0; i < rows; ++i)
            for (size_t j = 0; j < k; ++j) {
                std::memcpy(o, block.data() + size_t(i) * recordLen + spans[j].offset,
                            spans[j].length);
                o += spans[j].length;
            }
        done += rows;
    }
    return {};
}

bool Table::Impl::mapTo(uint64_t end) const {
    if (mapped && mappedFd == fd && end <= mappedLen) return true;
    unmap();
    auto size = detail::fileSize(fd);
    if (!size || *size < end || *size >= (uint64_t(1) << 40)) return false;
    void* p = ::mmap(nullptr, size_t(*size), PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    mapped = static_cast<const char*>(p);
    mappedLen = size_t(*size);
    mappedFd = fd;
    return true;
}

void Table::Impl::unmap() const {
    if (mapped) ::munmap(const_cast<char*>(mapped), mappedLen);
    mapped = nullptr;
    mappedLen = 0;
    mappedFd = -1;
}

namespace {

Result<uint32_t> memoPointer(const Table::Impl& t, std::string_view raw) {
    if (t.binaryMemoPointers || raw.size() == 4) {
        if (raw.size() != 4) return Status::corrupt("bad memo pointer width");
        return le32(reinterpret_cast<const unsigned char*>(raw.data()));
    }
    uint64_t v = 0;
    bool any = false;
    for (char c : raw) {
        if (c == ' ' || c == '\0') {
            if (any) break;
            continue;
        }
        if (c < '0' || c > '9')
            return Status::corrupt("memo pointer \"" + std::string(raw) + "\" is not a number");
        v = v * 10 + uint64_t(c - '0');
        any = true;
        if (v > 0xFFFFFFFFull) return Status::corrupt("memo pointer is out of range");
    }
    return uint32_t(v);
}

}  // namespace

namespace {
// The damage of a number or date field whose stored bytes cannot be read
// (a double field shows what is wrong with it in place of its bytes).
Status unreadable(const Table::Impl& t, const FieldInfo& f, std::string_view bytes) {
    if (f.def.type == 'B') bytes = "a double out of range";
    std::string shown;
    for (char c : bytes) shown += (c >= 32 && c < 127) ? c : '?';
    return Status::corrupt(t.path.filename().string() + ": field " + f.def.name + " holds \"" +
                           shown + "\", which cannot be read as " +
                           (f.def.type == 'D' ? "a date" : "a number"));
}
}  // namespace

namespace {

// Memo fields (M, and the dBase binary memo B) hold a block number: their
// value is read from the memo file.
bool isMemoField(const FieldInfo& f) {
    return f.def.type == 'M' || (f.def.type == 'B' && f.def.width != 8);
}

// Decodes a field that is not a memo from its stored bytes; `ok` false (and
// a blank number returned) when a number, date or double cannot be read.
// The value is returned in place (no Result around it to move it out of):
// a scan decodes fields by the million.
expr::Value decodeFixed(const FieldInfo& f, const detail::CodePage& codePage, std::string_view s,
                        bool& ok) {
    ok = true;
    switch (f.def.type) {
        case 'C':
            // Every code page keeps ASCII as it is: most texts need no
            // conversion.
            if (isAscii(s)) return expr::Value(std::string(s));
            return expr::Value(codePage.toUtf8(s));
        case 'N':
        case 'F': {
            auto n = parseNumber(s);
            if (!n) break;
            return expr::Value(*n);
        }
        case 'D': {
            auto d = expr::Date::fromDtos(s);
            if (!d) break;
            return expr::Value(*d);
        }
        case 'L':
            return expr::Value(s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
        case 'I':
            return expr::Value(
                int64_t(int32_t(le32(reinterpret_cast<const unsigned char*>(s.data())))));
        case 'Y': {
            auto* p = reinterpret_cast<const unsigned char*>(s.data());
            int64_t v = int64_t(uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32);
            auto d = expr::Decimal::div(expr::Decimal::fromInt(v), expr::Decimal::fromInt(10000));
            return expr::Value(d ? *d : expr::Decimal{});
        }
        case 'T': {
            auto* p = reinterpret_cast<const unsigned char*>(s.data());
            int32_t jd = int32_t(le32(p));
            int32_t ms = int32_t(le32(p + 4));
            if (jd <= 0) return expr::Value(expr::DateTime{});
            expr::Date day = expr::Date::fromDays(int32_t(jd - kJulianOfDayZero));
            if (day.isEmpty()) return expr::Value(expr::DateTime{});
            int secs = ms < 0 || ms >= 86400000 ? 0 : ms / 1000;
            return expr::Value(
                expr::DateTime::fromDate(day, secs / 3600, secs / 60 % 60, secs % 60));
        }
        case 'B': {
            if (f.def.width != 8) return expr::Value(std::string());  // a memo: not read here
            double v;
            std::memcpy(&v, s.data(), 8);
            auto d = decimalFromDouble(v, f.def.decimals);
            if (!d) break;
            return expr::Value(*d);
        }
        case 'M':
            return expr::Value(std::string());  // a memo: not read here
        default:
            return expr::Value(std::string(s));
    }
    ok = false;
    return expr::Value();
}

// Blanks, an optional sign, digits with at most one point, and no more
// integer digits than an amount holds: text every number reader takes.
bool plainNumber(std::string_view s) {
    size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ') ++i;
    while (n > i && s[n - 1] == ' ') --n;
    if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
    int digits = 0;
    bool point = false, any = false;
    for (; i < n; ++i) {
        if (s[i] == '.' && !point) {
            point = true;
            continue;
        }
        if (s[i] < '0' || s[i] > '9') return false;
        any = true;
        if (!point && ++digits > 20) return false;
    }
    return any;
}

// Whether decodeFixed reads the field, without building its value for the
// common plain numbers.
bool readableFixed(const FieldInfo& f, const detail::CodePage& codePage, std::string_view s) {
    switch (f.def.type) {
        case 'N':
        case 'F':
            return plainNumber(s) || parseNumber(s).has_value();
        case 'D':
            return expr::Date::fromDtos(s).has_value();
        case 'B': {
            bool ok = false;
            (void)decodeFixed(f, codePage, s, ok);
            return ok;
        }
        default:
            return true;
    }
}

std::string_view fieldBytes(const FieldInfo& f, std::string_view rec) {
    return rec.substr(f.offset, size_t(f.def.width));
}

expr::Value decodeStored(const detail::RowShape& shape, size_t i, std::string_view rec) {
    const FieldInfo& f = shape.fields[i];
    // The row was checked when it was read: every field reads.
    bool ok = false;
    return decodeFixed(f, *shape.codePage, fieldBytes(f, rec), ok);
}

}  // namespace

Result<expr::Value> Table::Impl::decode(size_t field, std::string_view rec) const {
    return decodeField(field, fieldBytes(fields[field], rec));
}

Result<expr::Value> Table::Impl::decodeField(size_t field, std::string_view s) const {
    const FieldInfo& f = fields[field];
    if (!isMemoField(f)) {
        bool ok = false;
        expr::Value v = decodeFixed(f, *codePage, s, ok);
        if (!ok) return unreadable(*this, f, s);
        return v;
    }
    auto block = memoPointer(*this, s);
    if (f.def.type == 'M') {
        if (!block)
            return Status::corrupt(path.filename().string() + ": field " + f.def.name + ": " +
                                   block.status().message());
        if (*block == 0) return expr::Value(std::string());
        if (!memo) return Status::corrupt(path.filename().string() + " has no memo file");
        auto bytes = memo->read(*block);
        if (!bytes) return bytes.status();
        return expr::Value(codePage->toUtf8(*bytes));
    }
    // dBase binary memo: its bytes as text.
    if (!block) return block.status();
    if (*block == 0 || !memo) return expr::Value(std::string());
    auto bytes = memo->read(*block);
    if (!bytes) return bytes.status();
    return expr::Value(std::move(*bytes));
}

const std::shared_ptr<const detail::RowShape>& Table::Impl::rowShape() const {
    if (!shape)
        shape =
            std::make_shared<const detail::RowShape>(detail::RowShape{fields, recordLen, codePage});
    return shape;
}

// ---------------------------------------------------------------- Record

namespace detail {

// The decoded values of eight neighbouring fields of a Record, each built in
// its place the first time it is asked for and never moved after: one
// allocation for eight fields, none for the fields of groups never asked for.
struct ValueGroup {
    static constexpr size_t kValues = 8;
    ValueGroup() = default;
    ValueGroup(const ValueGroup& other) {
        for (size_t k = 0; k < kValues; ++k)
            if (const expr::Value* v = other.find(k)) put(k, *v);
    }
    ValueGroup& operator=(const ValueGroup&) = delete;
    ~ValueGroup() {
        for (size_t k = 0; k < kValues; ++k)
            if (expr::Value* v = find(k)) v->~Value();
    }
    expr::Value* find(size_t k) const { return filled & (1u << k) ? slot(k) : nullptr; }
    expr::Value& put(size_t k, expr::Value v) {  // requires: !find(k)
        expr::Value* p = new (bytes + k * sizeof(expr::Value)) expr::Value(std::move(v));
        filled = uint8_t(filled | (1u << k));
        return *p;
    }

private:
    expr::Value* slot(size_t k) const {
        return std::launder(reinterpret_cast<expr::Value*>(bytes + k * sizeof(expr::Value)));
    }
    uint8_t filled = 0;
    alignas(expr::Value) mutable unsigned char bytes[kValues * sizeof(expr::Value)];
};

}  // namespace detail

namespace {
using detail::ValueGroup;

// The (empty) groups of a Record of `fields` fields.
std::unique_ptr<std::unique_ptr<ValueGroup>[]> makeGroups(size_t fields) {
    return std::unique_ptr<std::unique_ptr<ValueGroup>[]>(
        new std::unique_ptr<ValueGroup>[(fields + ValueGroup::kValues - 1) / ValueGroup::kValues]);
}
}  // namespace

Record::Record() = default;
Record::Record(std::vector<expr::Value> values) : m_values(std::move(values)) {}

Record::Record(const Record& other)
    : deleted(other.deleted), m_values(other.m_values), m_shape(other.m_shape), m_raw(other.m_raw) {
    if (!other.m_groups) return;
    m_groups = makeGroups(other.storedSize());
    for (size_t g = 0; g * ValueGroup::kValues < other.storedSize(); ++g)
        if (other.m_groups[g]) m_groups[g] = std::make_unique<ValueGroup>(*other.m_groups[g]);
}

Record& Record::operator=(const Record& other) {
    if (this != &other) *this = Record(other);
    return *this;
}

Record::Record(Record&&) noexcept = default;
Record& Record::operator=(Record&&) noexcept = default;
Record::~Record() = default;

size_t Record::storedSize() const {
    return m_shape->fields.size();
}

expr::Value& Record::stored(size_t i) const {
    if (!m_groups) m_groups = makeGroups(storedSize());
    std::unique_ptr<ValueGroup>& group = m_groups[i / ValueGroup::kValues];
    if (!group) group = std::make_unique<ValueGroup>();
    const size_t k = i % ValueGroup::kValues;
    if (expr::Value* v = group->find(k)) return *v;
    return group->put(k, decodeStored(*m_shape, i, m_raw));
}

namespace detail {

Record RecordAccess::fromStored(std::shared_ptr<const RowShape> shape, std::string raw) {
    Record r;
    r.deleted = !raw.empty() && raw[0] == '*';
    r.m_shape = std::move(shape);
    r.m_raw = std::move(raw);
    return r;
}

void RecordAccess::setSlot(Record& r, size_t field, expr::Value v) {
    r.stored(field) = std::move(v);
}

const expr::Value& RecordAccess::peek(const Record& r, size_t i, expr::Value& scratch) {
    if (!r.m_shape) return r.m_values[i];
    if (r.m_groups)
        if (const auto& group = r.m_groups[i / ValueGroup::kValues])
            if (expr::Value* v = group->find(i % ValueGroup::kValues)) return *v;
    scratch = decodeStored(*r.m_shape, i, r.m_raw);
    return scratch;
}

}  // namespace detail

namespace {

// The Record of a row read as `raw`: the whole row is checked here, in
// field order, and its memo texts read, so that the Record needs the table
// no more.
Result<Record> recordOf(const Table::Impl& t, std::string raw) {
    std::vector<std::pair<size_t, expr::Value>> memos;
    for (size_t i = 0; i < t.fields.size(); ++i) {
        const FieldInfo& f = t.fields[i];
        std::string_view s = fieldBytes(f, raw);
        if (isMemoField(f)) {
            auto v = t.decodeField(i, s);
            if (!v) return v.status();
            memos.emplace_back(i, std::move(*v));
        } else if (!readableFixed(f, *t.codePage, s)) {
            return unreadable(t, f, s);
        }
    }
    Record r = detail::RecordAccess::fromStored(t.rowShape(), std::move(raw));
    for (auto& [i, v] : memos) detail::RecordAccess::setSlot(r, i, std::move(v));
    return r;
}

}  // namespace

// ---------------------------------------------------------------- encoding

namespace {

struct PendingMemo {
    size_t field;
    std::string bytes;
};

std::string typeName(const expr::Value& v) {
    if (v.isNumber()) return "a number";
    if (v.isText()) return "a text";
    if (v.isDate()) return "a date";
    if (v.isDateTime()) return "a date-time";
    return "a logical";
}

Status mismatch(const Table::Impl& t, const FieldInfo& f, const expr::Value& v) {
    return Status::invalid(t.path.filename().string() + ": field " + fieldLabel(f) +
                           " cannot hold " + typeName(v));
}

Status toCodePage(const Table::Impl& t, const FieldInfo& f, const std::string& text,
                  std::string& out) {
    std::string bad;
    if (!t.codePage->fromUtf8(text, out, &bad))
        return Status::invalid("field " + f.def.name + ": the character " + bad +
                               " cannot be stored in a " + t.codePage->name() + " table");
    return {};
}

void putMemoPointer(const Table::Impl& t, char* out, int width, uint32_t block) {
    if (t.binaryMemoPointers) {
        putLe32(out, block);
        return;
    }
    std::string s = block ? std::to_string(block) : std::string();
    std::memset(out, ' ', size_t(width));
    if (s.size() <= size_t(width)) std::memcpy(out + width - int(s.size()), s.data(), s.size());
}

bool isAscii(std::string_view s) {
    uint64_t bits = 0;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        bits |= w;
    }
    for (; i < s.size(); ++i) bits |= uint8_t(s[i]);
    return (bits & 0x8080808080808080ull) == 0;
}

// Encodes `rec` into `raw` (whole record, deletion byte included). Memo texts
// that differ from those of `oldRaw` are left in `memos` to be written.
Status encodeRecord(const Table::Impl& t, const Record& rec, const std::string* oldRaw,
                    std::string& raw, std::vector<PendingMemo>& memos) {
    if (rec.size() != t.fields.size())
        return Status::invalid(t.path.filename().string() + ": a row of " +
                               std::to_string(rec.size()) + " values for " +
                               std::to_string(t.fields.size()) + " fields");
    raw.reserve(t.recordLen + 1);  // room for the end-of-file mark of an append
    raw.assign(t.recordLen, ' ');
    raw[0] = rec.deleted ? '*' : ' ';
    expr::Value scratch;  // a field of a read row that was never asked for
    for (size_t i = 0; i < t.fields.size(); ++i) {
        const FieldInfo& f = t.fields[i];
        const expr::Value& v = detail::RecordAccess::peek(rec, i, scratch);
        char* out = raw.data() + f.offset;
        const size_t w = size_t(f.def.width);
        switch (f.def.type) {
            case 'C': {
                if (!v.isText()) return mismatch(t, f, v);
                const std::string& text = v.text();
                if (isAscii(text)) {  // every code page keeps ASCII as it is
                    std::memcpy(out, text.data(), std::min(text.size(), w));
                    break;
                }
                // One byte per character, so the cut never splits one.
                std::string bad;
                if (t.codePage->encodeInto(v.text(), out, w, &bad) < 0)
                    return Status::invalid("field " + f.def.name + ": the character " + bad +
                                           " cannot be stored in a " + t.codePage->name() +
                                           " table");
                break;
            }
            case 'N':
            case 'F': {
                if (!v.isNumber()) return mismatch(t, f, v);
                if (v.number().isZero()) {  // most amounts of a row: "0.00" at the right
                    const size_t d = size_t(std::max(f.def.decimals, 0));
                    const size_t len = d ? d + 2 : 1;
                    if (len <= w) {
                        char* p = out + (w - len);
                        p[0] = '0';
                        if (d) {
                            p[1] = '.';
                            std::memset(p + 2, '0', d);
                        }
                        break;
                    }
                }
                auto s = v.number().toField(f.def.width, f.def.decimals);
                if (!s)
                    return Status::invalid("field " + fieldLabel(f) + ": the number " +
                                           v.number().toString() + " does not fit");
                std::memcpy(out, s->data(), w);
                break;
            }
            case 'D': {
                if (!v.isDate()) return mismatch(t, f, v);
                std::string s = v.date().dtos();
                if (s.size() == 8) std::memcpy(out, s.data(), 8);
                break;
            }
            case 'L':
                if (!v.isLogical()) return mismatch(t, f, v);
                out[0] = v.logical() ? 'T' : 'F';
                break;
            case 'M': {
                if (!v.isText()) return mismatch(t, f, v);
                std::string bytes;
                STORAGE_TRY(toCodePage(t, f, v.text(), bytes));
                if (bytes.empty()) {
                    putMemoPointer(t, out, f.def.width, 0);
                    break;
                }
                if (oldRaw) {
                    std::string_view old = std::string_view(*oldRaw).substr(f.offset, w);
                    auto block = memoPointer(t, old);
                    if (block && *block && t.memo) {
                        auto stored = t.memo->read(*block);
                        if (stored && *stored == bytes) {
                            std::memcpy(out, old.data(), w);
                            break;
                        }
                    }
                }
                putMemoPointer(t, out, f.def.width, 0);
                memos.push_back({i, std::move(bytes)});
                break;
            }
            case 'I': {
                if (!v.isNumber()) return mismatch(t, f, v);
                if (!v.number().isInteger() || v.number().toInt64() > INT32_MAX ||
                    v.number().toInt64() < INT32_MIN)
                    return Status::invalid("field " + f.def.name + ": " + v.number().toString() +
                                           " is not a 32-bit whole number");
                putLe32(out, uint32_t(int32_t(v.number().toInt64())));
                break;
            }
            case 'Y': {
                if (!v.isNumber()) return mismatch(t, f, v);
                auto scaled =
                    expr::Decimal::mul(v.number().round(4), expr::Decimal::fromInt(10000));
                if (!scaled)
                    return Status::invalid("field " + f.def.name + ": amount out of range");
                auto u = uint64_t(scaled->toInt64());
                putLe32(out, uint32_t(u));
                putLe32(out + 4, uint32_t(u >> 32));
                break;
            }
            case 'T': {
                if (!v.isDateTime()) return mismatch(t, f, v);
                std::memset(out, 0, 8);
                if (!v.dateTime().isEmpty()) {
                    int64_t secs = v.dateTime().seconds();
                    putLe32(out, uint32_t(secs / 86400 + kJulianOfDayZero));
                    putLe32(out + 4, uint32_t(secs % 86400 * 1000));
                }
                break;
            }
            case 'B': {
                if (w != 8) {  // dBase binary memo: kept as it was
                    if (oldRaw) std::memcpy(out, oldRaw->data() + f.offset, w);
                    break;
                }
                if (!v.isNumber()) return mismatch(t, f, v);
                double d = std::strtod(v.number().toString().c_str(), nullptr);
                std::memcpy(out, &d, 8);
                break;
            }
            default:  // null flags and the like: kept as they were
                if (oldRaw)
                    std::memcpy(out, oldRaw->data() + f.offset, w);
                else
                    detail::blankField(t, f, out);
                break;
        }
    }
    return {};
}

Status writeMemos(Table::Impl& t, std::string& raw, std::vector<PendingMemo>& memos) {
    for (auto& m : memos) {
        if (!t.memo) return Status::corrupt(t.path.filename().string() + " has no memo file");
        auto block = t.memo->append(m.bytes);
        if (!block) return block.status();
        const FieldInfo& f = t.fields[m.field];
        putMemoPointer(t, raw.data() + f.offset, f.def.width, *block);
    }
    return {};
}

Status refuseReadOnly(const Table::Impl& t) {
    return Status::invalid(t.path.filename().string() + " is open read-only");
}

}  // namespace

namespace detail {

Status checkWritable(Table::Impl& t) {
    if (!t.writable()) return refuseReadOnly(t);
    STORAGE_TRY(t.damage);
    if (t.memo) STORAGE_TRY(t.memo->damage());
    return t.indexReady();
}

}  // namespace detail

// ---------------------------------------------------------------- Table

Table::Table(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {
    m_impl->self = this;
}
Table::~Table() = default;

const std::filesystem::path& Table::path() const {
    return m_impl->path;
}
Flavor Table::flavor() const {
    return m_impl->flavor;
}
const Layout& Table::fields() const {
    return m_impl->layout;
}
OpenMode Table::mode() const {
    return m_impl->mode;
}
void Table::setIndexHooks(IndexHooks* hooks) {
    m_impl->hooks = hooks;
}
IndexHooks* Table::indexHooks() const {
    return m_impl->hooks;
}

int Table::fieldIndex(std::string_view name) const {
    for (size_t i = 0; i < m_impl->fields.size(); ++i)
        if (detail::sameName(m_impl->fields[i].def.name, name)) return int(i);
    return -1;
}

Result<uint32_t> Table::count() {
    return m_impl->readCount();
}

Record Table::blank() const {
    std::vector<expr::Value> v;
    v.reserve(m_impl->fields.size());
    for (auto& f : m_impl->fields) {
        switch (f.def.type) {
            case 'C':
                v.emplace_back(std::string(size_t(f.def.width), ' '));
                break;
            case 'M':
            case '0':
                v.emplace_back(std::string());
                break;
            case 'D':
                v.emplace_back(expr::Date{});
                break;
            case 'T':
                v.emplace_back(expr::DateTime{});
                break;
            case 'L':
                v.emplace_back(false);
                break;
            default:
                v.emplace_back(expr::Decimal{});
        }
    }
    return Record(std::move(v));
}

Result<std::string> Table::readRaw(uint32_t recno) {
    return m_impl->readRawRecord(recno);
}

Result<Record> Table::read(uint32_t recno) {
    auto raw = m_impl->readRawRecord(recno);
    if (!raw) return raw.status();
    return recordOf(*m_impl, std::move(*raw));
}

Result<uint32_t> Table::append(const Record& rec) {
    Impl& t = *m_impl;
    STORAGE_TRY(detail::checkWritable(t));
    std::string raw;
    std::vector<PendingMemo> memos;
    STORAGE_TRY(encodeRecord(t, rec, nullptr, raw, memos));
    // Appends of other processes are excluded for the whole step: the count
    // is read again under the lock, so two appends never take one slot.
    // The message is made only when the lock is not free at once. Inside a
    // transaction the lock is kept to its end (DeferredEnd).
    bool takeLock = t.mode == OpenMode::Shared && !t.tableLocked;
    Impl::DeferredEnd* end = nullptr;
    if (t.mode == OpenMode::Shared && detail::inTransaction()) {
        auto* other = heldEndOf(t);
        if (other && &other->t != &t) {
            // Another open of this file holds the end: it writes its header
            // and lets the lock go, and this one takes it.
            STORAGE_TRY(other->writeHeader());
            detail::delist(other);
            other->release();
        }
        if (!t.deferred) t.deferred = new Impl::DeferredEnd(t);
        end = t.deferred;
        if (end->held) takeLock = false;
    } else if (t.mode == OpenMode::Shared && t.tableLocked) {
        // Nobody else appends while the table lock lasts: the count is read
        // once, and written at the unlock.
        if (!t.deferred) t.deferred = new Impl::DeferredEnd(t);
        end = t.deferred;
        if (end->held && end->generation != detail::undoGeneration()) {
            end->held = false;  // files changed behind it: read the count again
            heldEnds().erase({t.dev, t.ino});
        }
    }
    const bool byLock = end && !detail::inTransaction();
    if (takeLock && !detail::tryLock(t.fd, true, detail::kHeaderLockByte, 1))
        STORAGE_TRY(detail::lockWithRetry(t.fd, true, detail::kHeaderLockByte, 1,
                                          detail::kInternalLockMs,
                                          "the end of " + t.path.filename().string()));
    struct Unlock {
        int fd;
        bool on;
        ~Unlock() {
            if (on) detail::unlockRange(fd, detail::kHeaderLockByte, 1);
        }
    } unlock{t.fd, takeLock && !end};
    // Under the lock (or the table lock, or exclusive use) nobody else
    // changes the file's size, so the size read with the count serves both
    // writes below.
    uint64_t size = 0;
    const bool alone = t.mode == OpenMode::Exclusive || t.tableLocked;
    Result<uint32_t> count = uint32_t(0);
    if (end && end->held) {
        count = end->count;
        size = end->size;
    } else if (!end && alone && t.endKnown && t.endGeneration == detail::undoGeneration()) {
        count = t.endCount;
        size = t.endSize;
    } else {
        count = countAndSize(t, size);
        if (end && count) {
            end->held = true;
            end->dirty = false;
            end->byLock = byLock;
            end->generation = detail::undoGeneration();
            end->count = *count;
            end->size = end->written = size;
            heldEnds()[{t.dev, t.ino}] = end;
            if (!byLock) detail::enlist(end);
        }
    }
    t.endKnown = false;  // set again when this append is whole
    if (!count) return count.status();
    if (*count == 0xFFFFFFFFu) return Status::invalid("the table is full");
    std::optional<detail::MemoFile::Mark> memoMark;
    if (!memos.empty() && t.memo) {
        auto m = t.memo->mark();
        if (!m) return m.status();
        memoMark = *m;
    }
    // Whatever fails from here leaves the files as they were: the memo's
    // end, the row's place past the count, the header's date and count.
    auto undoMemo = [&] {
        if (memoMark) (void)t.memo->rewind(*memoMark);  // best effort, see below
    };
    if (Status st = writeMemos(t, raw, memos); !st) {
        undoMemo();
        return st;
    }
    uint32_t recno = *count + 1;
    const uint64_t oldSize = size;
    if (end && !byLock && !end->dirty && recno == end->count + 1) {
        // The first row of the transaction overwrites the end mark, and the
        // commit the header's count: both blocks go to the journal now, with
        // one sync, so the commit's header write needs none of its own.
        const detail::Range ranges[] = {{1, 7}, {t.recordOffset(recno), raw.size() + 1}};
        if (Status st = detail::journalRanges(t.fd, t.path, ranges, 2); !st) {
            undoMemo();
            return st;
        }
    }
    // A row of a transaction after its first waits for one write with the
    // rows that follow it (DeferredEnd::pending).
    const bool buffered = end && !byLock && end->dirty;
    auto undoRow = [&](const Status& why) {
        if (buffered && end->pending.size() >= raw.size() &&
            end->pendingAt + end->pending.size() == t.recordOffset(recno) + raw.size()) {
            end->pending.resize(end->pending.size() - raw.size());
            end->size = oldSize;
            end->count = recno - 1;
            undoMemo();
            return why;
        }
        if (end) {
            // The header was not written: the file's end goes back.
            if (detail::resizeTo(t.fd, t.path, oldSize) && t.recordOffset(recno) < oldSize)
                (void)detail::writeAt(t.fd, t.path, t.recordOffset(recno), "\x1A");  // end mark
            end->size = end->written = oldSize;
            end->count = recno - 1;
            // The index may have written the count already (its pages go
            // after the header): the old one goes back.
            if (byLock) {
                end->dirty = true;
                (void)end->writeHeader();
            }
            undoMemo();
            return why;
        }
        // Should the undo fail too, the table's changed time (and the count
        // the tags hold) tells the next open to rebuild the tags.
        char old[7];
        std::memcpy(old, t.date, 3);
        putLe32(old + 3, recno - 1);
        if (detail::writeAt(t.fd, t.path, 1, std::string_view(old, 7), size) &&
            detail::resizeTo(t.fd, t.path, oldSize) && t.recordOffset(recno) < oldSize)
            (void)detail::writeAt(t.fd, t.path, t.recordOffset(recno), "\x1A");  // the end mark
        undoMemo();
        return why;
    };
    if (buffered) {
        if (end->pending.empty()) end->pendingAt = t.recordOffset(recno);
        end->pending += raw;
        size = t.recordOffset(recno) + raw.size() + 1;
        if (end->pending.size() >= Impl::DeferredEnd::kPendingMax) {
            Status st = end->flushRows();
            if (!st) return st;  // the transaction is failed: its commit rolls back
        }
    } else {
        raw.push_back('\x1A');  // the end-of-file mark after the last row
        Status written = detail::writeAt(t.fd, t.path, t.recordOffset(recno), raw, size);
        raw.pop_back();
        if (!written) return undoRow(written);
        if (end) end->written = size;
    }
    // Only then the count: a kill in between leaves a readable table with
    // the rows it had (bytes past the count are never read). Inside a
    // transaction it is written at commit.
    char hdr[7];
    detail::stampDate(hdr);
    putLe32(hdr + 3, recno);
    if (end) {
        end->count = recno;
        end->size = size;
        end->dirty = true;
    } else if (Status st = detail::writeAt(t.fd, t.path, 1, std::string_view(hdr, 7), size); !st) {
        return undoRow(st);
    }
    if (t.hooks) {
        // The tags could not take the row (a full disk): the row goes again,
        // so that the error is the whole truth.
        if (Status hooked = t.hooks->afterAppend(*this, recno, raw); !hooked)
            return undoRow(hooked);
    }
    std::memcpy(t.date, hdr, 3);
    if (alone) {
        t.endKnown = true;
        t.endCount = recno;
        t.endSize = size;
        t.endGeneration = detail::undoGeneration();
    }
    return recno;
}

namespace {

// Tells the tags of a row written in place; when they cannot take it (a full
// disk), the row gets its old bytes back and the error is the whole truth.
Status tellTags(Table::Impl& t, uint32_t recno, const std::string& old, const std::string& raw) {
    if (!t.hooks) return {};
    Status hooked = t.hooks->afterUpdate(*t.self, recno, old, raw);
    // Should the undo fail too, the table's changed time tells the next
    // open to rebuild the tags.
    if (!hooked) (void)detail::writeAt(t.fd, t.path, t.recordOffset(recno), old);
    return hooked;
}

// Takes the record's lock for one write unless this table already holds it
// (or the table lock, or exclusive use).
class AutoRecordLock {
public:
    AutoRecordLock(Table::Impl& t, uint32_t recno) : m_t(t), m_recno(recno) {}
    Status take() {
        if (m_t.mode != OpenMode::Shared || m_t.tableLocked || m_t.lockedRecords.count(m_recno))
            return {};
        STORAGE_TRY(detail::lockWithRetry(
            m_t.fd, true, detail::kRecordLockBase + m_recno, 1, detail::kInternalLockMs,
            "row " + std::to_string(m_recno) + " of " + m_t.path.filename().string()));
        m_held = true;
        return {};
    }
    ~AutoRecordLock() {
        if (m_held) detail::unlockRange(m_t.fd, detail::kRecordLockBase + m_recno, 1);
    }

private:
    Table::Impl& m_t;
    uint32_t m_recno;
    bool m_held = false;
};

}  // namespace

Status Table::update(uint32_t recno, const Record& rec) {
    Impl& t = *m_impl;
    STORAGE_TRY(detail::checkWritable(t));
    AutoRecordLock lock(t, recno);
    STORAGE_TRY(lock.take());
    auto old = t.readRawRecord(recno);
    if (!old) return old.status();
    std::string raw;
    std::vector<PendingMemo> memos;
    STORAGE_TRY(encodeRecord(t, rec, &*old, raw, memos));
    raw[0] = (*old)[0];  // the deletion mark changes only through setDeleted
    std::optional<detail::MemoFile::Mark> memoMark;
    if (!memos.empty()) {
        // Memo blocks are allocated at the end of the memo file: the same
        // lock as appends.
        bool takeLock = t.mode == OpenMode::Shared && !t.tableLocked;
        if (takeLock)
            STORAGE_TRY(detail::lockWithRetry(t.fd, true, detail::kHeaderLockByte, 1,
                                              detail::kInternalLockMs,
                                              "the memo file of " + t.path.filename().string()));
        Status st;
        if (t.memo) {
            auto m = t.memo->mark();
            if (m)
                memoMark = *m;
            else
                st = m.status();
        }
        if (st) st = writeMemos(t, raw, memos);
        if (!st && memoMark) (void)t.memo->rewind(*memoMark);  // best effort: orphans at worst
        if (takeLock) detail::unlockRange(t.fd, detail::kHeaderLockByte, 1);
        STORAGE_TRY(st);
    }
    if (raw == *old) return {};
    Status st = detail::writeAt(t.fd, t.path, t.recordOffset(recno), raw);
    if (st) st = tellTags(t, recno, *old, raw);
    if (!st && memoMark) {
        // The row has its old bytes again: its new memo blocks go too (under
        // the same lock as their allocation).
        bool takeLock = t.mode == OpenMode::Shared && !t.tableLocked;
        if (!takeLock || detail::tryLock(t.fd, true, detail::kHeaderLockByte, 1)) {
            (void)t.memo->rewind(*memoMark);  // best effort: orphan blocks at worst
            if (takeLock) detail::unlockRange(t.fd, detail::kHeaderLockByte, 1);
        }
    }
    return st;
}

Status Table::setDeleted(uint32_t recno, bool deleted) {
    Impl& t = *m_impl;
    STORAGE_TRY(detail::checkWritable(t));
    AutoRecordLock lock(t, recno);
    STORAGE_TRY(lock.take());
    auto old = t.readRawRecord(recno);
    if (!old) return old.status();
    char mark = deleted ? '*' : ' ';
    if ((*old)[0] == mark) return {};
    std::string raw = *old;
    raw[0] = mark;
    STORAGE_TRY(detail::writeAt(t.fd, t.path, t.recordOffset(recno), std::string_view(&mark, 1)));
    return tellTags(t, recno, *old, raw);
}

// ---------------------------------------------------------------- locks

namespace {

// Gives back the table lock's range between the records still locked,
// keeping those (never a moment without them).
void releaseRecordRange(Table::Impl& t) {
    uint64_t from = detail::kRecordLockBase;
    const uint64_t end = detail::kRecordLockBase + detail::kRecordLockSpan;
    for (uint32_t r : t.lockedRecords) {
        uint64_t b = detail::kRecordLockBase + r;
        if (b >= end) break;
        if (b > from) detail::unlockRange(t.fd, from, b - from);
        from = b + 1;
    }
    if (end > from) detail::unlockRange(t.fd, from, end - from);
}

}  // namespace

Status Table::lockRecord(uint32_t recno, int retryMs) {
    Impl& t = *m_impl;
    if (recno == 0) return Status::invalid("rows are numbered from 1");
    if (t.mode != OpenMode::Shared || t.lockedRecords.count(recno)) {
        t.lockedRecords.insert(recno);
        return {};
    }
    if (!t.tableLocked)
        STORAGE_TRY(detail::lockWithRetry(
            t.fd, true, detail::kRecordLockBase + recno, 1, retryMs,
            "row " + std::to_string(recno) + " of " + t.path.filename().string()));
    t.lockedRecords.insert(recno);
    return {};
}

Status Table::unlockRecord(uint32_t recno) {
    Impl& t = *m_impl;
    if (!t.lockedRecords.erase(recno)) return {};
    if (t.mode == OpenMode::Shared && !t.tableLocked)
        detail::unlockRange(t.fd, detail::kRecordLockBase + recno, 1);
    return {};
}

Status Table::lockTable(int retryMs) {
    Impl& t = *m_impl;
    if (t.tableLocked) return {};
    if (t.mode == OpenMode::Shared) {
        const std::string what = t.path.filename().string();
        STORAGE_TRY(detail::lockWithRetry(t.fd, true, detail::kRecordLockBase,
                                          detail::kRecordLockSpan, retryMs, what));
        // Appends of others wait too, as under the family's table lock.
        Status st = detail::lockWithRetry(t.fd, true, detail::kHeaderLockByte, 1,
                                          std::max(retryMs, 0), what);
        if (!st) {
            releaseRecordRange(t);
            return st;
        }
    } else if (t.mode == OpenMode::ReadOnly) {
        return refuseReadOnly(t);
    }
    t.tableLocked = true;
    return {};
}

Status Table::unlockTable() {
    Impl& t = *m_impl;
    if (!t.tableLocked) return {};
    // The appends' count and index entries go while the lock still holds.
    Status settled = settleLockedEnd(t);
    t.tableLocked = false;
    t.endKnown = false;
    if (t.mode != OpenMode::Shared) return settled;
    // The append lock stays while a transaction holds the table's end.
    if (!(t.deferred && t.deferred->held)) detail::unlockRange(t.fd, detail::kHeaderLockByte, 1);
    releaseRecordRange(t);
    return settled;
}

void Table::unlockAll() {
    Impl& t = *m_impl;
    // Best effort here: a count not written leaves the rows unseen, and the
    // index stamp tells the next open to rebuild.
    (void)settleLockedEnd(t);
    if (t.mode == OpenMode::Shared) {
        detail::unlockRange(t.fd, detail::kRecordLockBase, detail::kRecordLockSpan);
        if (t.tableLocked && !(t.deferred && t.deferred->held))
            detail::unlockRange(t.fd, detail::kHeaderLockByte, 1);
    }
    t.lockedRecords.clear();
    t.tableLocked = false;
    t.endKnown = false;
}

// ---------------------------------------------------------------- open/create

Result<std::unique_ptr<Table>> Table::open(const std::filesystem::path& given, OpenOptions opts) {
    auto t = openUnindexed(given, opts);
    if (!t) return t;
    if (opts.mode != OpenMode::ReadOnly) (void)(*t)->impl().attachIndex();  // a failure is kept
    return t;
}

Result<std::unique_ptr<Table>> Table::openUnindexed(const std::filesystem::path& given,
                                                    OpenOptions opts) {
    std::filesystem::path path = given;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        auto found = findFile(path.parent_path().empty() ? "." : path.parent_path(),
                              path.filename().string());
        if (!found) return Status::notFound("table " + given.string() + " does not exist");
        path = *found;
    }
    const bool exclusive = opts.mode == OpenMode::Exclusive;
    const bool readOnly = opts.mode == OpenMode::ReadOnly;
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto t = std::make_unique<Impl>();
        t->path = path;
        t->mode = opts.mode;
        t->fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        if (t->fd < 0) {
            if (errno == ENOENT)
                return Status::notFound("table " + path.string() + " does not exist");
            return Status::ioError("cannot open " + path.string() + ": " + detail::errnoText());
        }
        STORAGE_TRY(detail::lockWithRetry(t->fd, exclusive, detail::kOpenLockByte, 1, opts.retryMs,
                                          "table " + path.filename().string()));
        // A rewrite may have swapped the file in between: the lock must sit
        // on the file that now carries the name.
        struct stat a, b;
        if (::fstat(t->fd, &a) != 0 || ::stat(path.c_str(), &b) != 0 || a.st_ino != b.st_ino ||
            a.st_dev != b.st_dev)
            continue;
        t->dev = a.st_dev;
        t->ino = a.st_ino;
        bool changed = false;
        STORAGE_TRY(detail::recoverSwap(path, &changed));
        if (changed) continue;
        STORAGE_TRY(detail::parseHeader(*t));
        if (detail::hasMemoField(t->fields)) {
            detail::MemoKind kind = detail::memoKindFor(*t);
            auto mp = detail::memoPathFor(path, kind);
            if (!std::filesystem::exists(mp, ec) && t->version == 0x03) {
                // A table marked without memo that has memo fields anyway.
                kind =
                    kind == detail::MemoKind::Fpt ? detail::MemoKind::Dbt3 : detail::MemoKind::Fpt;
                mp = detail::memoPathFor(path, kind);
            }
            auto memo = detail::MemoFile::open(mp, kind, !readOnly);
            if (!memo) return memo.status();
            t->memo = std::move(*memo);
        }
        return std::unique_ptr<Table>(new Table(std::move(t)));
    }
    return Status::locked("table " + path.filename().string() + " keeps being rewritten");
}

Result<std::unique_ptr<Table>> Table::create(const std::filesystem::path& path,
                                             const Layout& layout, Flavor flavor) {
    Impl t;
    t.path = path;
    t.flavor = flavor;
    STORAGE_TRY(detail::planLayout(layout, flavor, t.fields, t.recordLen));
    detail::planFlavor(t);
    std::error_code ec;
    if (std::filesystem::exists(path, ec) ||
        findFile(path.parent_path().empty() ? "." : path.parent_path(), path.filename().string()))
        return Status::invalid("table " + path.string() + " already exists");
    // The file appears under its name only when complete (link refuses to
    // replace an existing one), the memo file first.
    std::filesystem::path memoPath;
    if (detail::hasMemoField(t.fields)) {
        memoPath = detail::memoPathFor(path, detail::memoKindFor(t));
        // A memo file of that name may belong to a table of the same name
        // under another extension: never overwrite it.
        if (detail::memoFileInUse(memoPath))
            return Status::invalid("memo file " + memoPath.string() +
                                   " already exists and holds memos");
        std::filesystem::remove(memoPath, ec);
        STORAGE_TRY(detail::MemoFile::create(memoPath, detail::memoKindFor(t)));
    }
    std::filesystem::path tmp = path;
    tmp += ".new";
    std::filesystem::remove(tmp, ec);
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return Status::ioError("cannot create " + path.string() + ": " + detail::errnoText());
    std::string bytes = detail::buildHeader(t, 0);
    bytes.push_back('\x1A');
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) break;
        done += size_t(n);
    }
    bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::link(tmp.c_str(), path.c_str()) != 0) {
        std::string why = detail::errnoText();
        ::unlink(tmp.c_str());
        return Status::ioError("cannot create " + path.string() + ": " + why);
    }
    ::unlink(tmp.c_str());
    return open(path);
}

// ---------------------------------------------------------------- Cursor

struct Cursor::Impl {
    Table::Impl* t = nullptr;
    bool includeDeleted = false;
    uint32_t count = 0;
    uint32_t recno = 0;  // current row, 0 before the first
    // Rows are read a block at a time, and of each row only its first
    // `stride` bytes: those of the fields asked for so far (the deletion
    // mark at least), so that a scan reading a few fields copies their
    // bytes and not whole rows. A field past them is read with the whole
    // row, and the block ends there: the next one holds it too. A caller of
    // rawRecord() gets whole rows from then on.
    uint32_t usedTo = 1;    // the bytes of each row the fields asked for lie in [0, usedTo)
    uint32_t stride = 0;    // bytes of each row in block
    uint32_t bufFirst = 1;  // row of the first record in block
    uint32_t bufRows = 0;
    std::string block;
    std::string row;            // the whole current row, once it was needed
    const char* rec = nullptr;  // the current row's bytes: in block or in row
    uint32_t held = 0;          // how many of them
    Status status;              // the error that ended the scan
    Status damage;              // the first field that could not be decoded
    Status missing;             // rows the header counts and the file lacks: told at the end
    bool valid = false;

    // The current row's bytes up to `end`, reading the whole row when the
    // block holds fewer; a row the file no longer holds ends the scan with
    // that error and reads as blanks.
    const char* bytesTo(uint32_t end) {
        usedTo = std::max(usedTo, end);
        if (end > held) {
            const Status st = t->readRows(&recno, 1, count, row);
            if (!st.isOk()) {
                row.assign(t->recordLen, ' ');
                if (status.isOk()) status = st;
            }
            rec = row.data();
            held = t->recordLen;
            bufRows = recno - bufFirst + 1;  // the next block holds the field too
        }
        return rec;
    }
    // Decodes `field` of the current row; when it cannot be read, `damage`
    // says why and a blank number is returned.
    expr::Value decode(size_t field, Status& damage) {
        const FieldInfo& f = t->fields[field];
        const std::string_view bytes(bytesTo(f.offset + uint32_t(f.def.width)) + f.offset,
                                     size_t(f.def.width));
        if (!status.isOk()) {
            damage = status;
            return expr::Value();
        }
        return isMemoField(f) ? decodeMemo(field, bytes, damage) : decodeFixed(f, bytes, damage);
    }
    expr::Value decodeFixed(const FieldInfo& f, std::string_view bytes, Status& damage) const {
        bool ok = false;
        expr::Value v = storage::decodeFixed(f, *t->codePage, bytes, ok);
        if (!ok) damage = unreadable(*t, f, bytes);
        return v;
    }
    expr::Value decodeMemo(size_t field, std::string_view bytes, Status& damage) const {
        auto v = t->decodeField(field, bytes);
        if (v) return std::move(*v);
        damage = v.status();
        return expr::Value();
    }
};

namespace {
constexpr size_t kScanBlock = 1 << 15;
}

Cursor::Cursor(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;
Cursor::~Cursor() = default;

bool Cursor::valid() const {
    return m_impl && m_impl->valid;
}
Status Cursor::status() const {
    if (!m_impl) return {};
    return m_impl->status.isOk() ? m_impl->damage : m_impl->status;
}
uint32_t Cursor::recno() const {
    return m_impl->recno;
}
bool Cursor::deleted() const {
    return m_impl->rec[0] == '*';
}
std::string_view Cursor::rawRecord() const {
    const uint32_t len = m_impl->t->recordLen;
    return std::string_view(m_impl->bytesTo(len), len);
}
std::string_view Cursor::raw(int field) const {
    const FieldInfo& f = m_impl->t->fields[size_t(field)];
    const uint32_t end = f.offset + uint32_t(f.def.width);
    return std::string_view(m_impl->bytesTo(end) + f.offset, size_t(f.def.width));
}
namespace {
expr::Value blankOf(const FieldInfo& f) {
    switch (f.def.type) {
        case 'C':
        case 'M':
            return expr::Value(std::string());
        case 'D':
            return expr::Value(expr::Date{});
        case 'T':
            return expr::Value(expr::DateTime{});
        case 'L':
            return expr::Value(false);
        default:
            return expr::Value(expr::Decimal{});
    }
}
}  // namespace

expr::Value Cursor::get(int field) const {
    Status damage;
    expr::Value v = m_impl->decode(size_t(field), damage);
    if (!damage.isOk()) {
        // A damaged field reads as its blank value here and the damage is
        // kept for status(); value() reports it at once.
        if (m_impl->damage.isOk())
            m_impl->damage =
                Status::corrupt(damage.message() + " (row " + std::to_string(m_impl->recno) + ")");
        v = blankOf(m_impl->t->fields[size_t(field)]);
    }
    return v;
}
Result<expr::Value> Cursor::value(int field) const {
    Status damage;
    expr::Value v = m_impl->decode(size_t(field), damage);
    if (!damage.isOk()) return damage;
    return v;
}

Status Cursor::next() {
    Impl& c = *m_impl;
    if (!c.status.isOk()) {
        c.valid = false;
        return c.status;
    }
    for (;;) {
        if (c.recno >= c.count) {
            c.valid = false;
            c.status = c.missing;
            return c.status;
        }
        ++c.recno;
        if (c.recno >= c.bufFirst + c.bufRows || c.recno < c.bufFirst) {
            c.stride = c.usedTo;
            uint32_t rows = uint32_t(std::max<size_t>(1, kScanBlock / c.stride));
            rows = std::min(rows, c.count - c.recno + 1);
            const Table::Impl::Span prefix{0, c.stride};
            const Status st = c.t->readSpans(c.recno, rows, c.count, &prefix, 1, c.block);
            if (!st.isOk()) {
                c.status = st;
                c.valid = false;
                return st;
            }
            c.bufFirst = c.recno;
            c.bufRows = rows;
        }
        c.rec = c.block.data() + size_t(c.recno - c.bufFirst) * c.stride;
        c.held = c.stride;
        // While the rows of a block are handed out, the same rows of the next
        // block are asked of the memory (into the processor's second-level
        // cache), so that its copy does not wait on the memory row by row.
        // A prefetch never faults: no guard is needed.
        const Table::Impl& t = *c.t;
        const uint32_t ahead = c.recno + c.bufRows;
        if (t.mapped && ahead <= c.count && t.recordOffset(ahead) + c.stride <= t.mappedLen) {
            const char* p = t.mapped + t.recordOffset(ahead);
            for (uint32_t at = 0; at < c.stride; at += 64) __builtin_prefetch(p + at, 0, 2);
            __builtin_prefetch(p + c.stride - 1, 0, 2);
        }
        if (c.includeDeleted || c.rec[0] != '*') {
            c.valid = true;
            return {};
        }
    }
}

Cursor Table::scan(bool includeDeleted) {
    auto c = std::make_unique<Cursor::Impl>();
    c->t = m_impl.get();
    c->includeDeleted = includeDeleted;
    uint32_t count = 0, present = 0;
    uint64_t size = 0;
    c->status = rawCount(*m_impl, count, present, size);
    c->count = present;
    if (present < count) c->missing = missingRows(*m_impl, count, present);
    Cursor cur(std::move(c));
    (void)cur.next();  // an error stays in the cursor's status()
    return cur;
}

}  // namespace storage
