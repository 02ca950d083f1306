/*
 * Builds a compound file in one string: a header, then the stream from sector 0, one directory
 * sector, the FAT sectors and, for large files, the DIFAT sectors. The sector counts are settled
 * first, because the FAT also lists its own sectors and those of the DIFAT. Each part is then
 * written at its place in a zero-filled buffer. The put helpers overwrite bytes without a range
 * check, so the buffer must have its full size beforehand.
 */
#include "xls_compound.h"

#include <cstdint>
#include <vector>

namespace core::xls {

namespace {

constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kSector = 512;
constexpr size_t kPerFat = kSector / 4;    // FAT entries per sector
constexpr size_t kPerDifat = kPerFat - 1;  // the last entry links the next DIFAT sector
constexpr size_t kHeaderDifat = 109;       // FAT sector numbers the header holds
constexpr size_t kMiniCutoff = 4096;

void put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Rounds up: 512 bytes take one sector, 513 take two.
size_t sectorsFor(size_t bytes) {
    return (bytes + kSector - 1) / kSector;
}

// One 128-byte directory entry.
void dirEntry(std::string& b, size_t at, std::u16string_view name, uint8_t type, uint32_t child,
              uint32_t start, uint32_t size) {
    for (size_t i = 0; i < name.size(); ++i) put16(b, at + 2 * i, name[i]);
    // The length is in bytes and includes the closing zero: "Workbook" gives (8 + 1) * 2 = 18. The
    // name field has 64 bytes, so a name may have at most 31 units.
    put16(b, at + 64, static_cast<uint16_t>((name.size() + 1) * 2));
    b[at + 66] = static_cast<char>(type);
    b[at + 67] = 1;  // black
    put32(b, at + 68, kNoStream);
    put32(b, at + 72, kNoStream);
    put32(b, at + 76, child);
    put32(b, at + 116, start);
    put32(b, at + 120, size);
}

}  // namespace

std::string compoundDocument(std::string_view streamName, std::string stream) {
    if (stream.size() < kMiniCutoff) stream.resize(kMiniCutoff, '\0');
    const size_t data = sectorsFor(stream.size());
    const size_t dir = 1;
    // FAT and DIFAT sectors must cover every sector, themselves included.
    size_t fat = 1, difat = 0;
    // Adding FAT sectors raises the total, which may call for yet another, so the counts are
    // repeated until they settle. With 127 data sectors the first total is 129, which needs 2 FAT
    // sectors; the next total, 130, still needs 2 and ends the loop.
    for (;;) {
        const size_t total = data + dir + fat + difat;
        const size_t needFat = (total + kPerFat - 1) / kPerFat;
        const size_t needDifat =
            needFat > kHeaderDifat ? (needFat - kHeaderDifat + kPerDifat - 1) / kPerDifat : 0;
        if (needFat == fat && needDifat == difat) break;
        fat = needFat;
        difat = needDifat;
    }
    const size_t total = data + dir + fat + difat;
    const uint32_t dirStart = static_cast<uint32_t>(data);
    const uint32_t fatStart = dirStart + 1;
    const uint32_t difatStart = static_cast<uint32_t>(fatStart + fat);

    // The extra sector is the header, which lies before sector 0.
    std::string out(kSector * (1 + total), '\0');
    // Header.
    static const unsigned char kSig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(kSig[i]);
    put16(out, 24, 0x003E);  // minor version
    put16(out, 26, 0x0003);  // major version 3
    put16(out, 28, 0xFFFE);  // little-endian
    put16(out, 30, 9);       // 512-byte sectors
    put16(out, 32, 6);       // 64-byte mini sectors
    put32(out, 44, static_cast<uint32_t>(fat));
    put32(out, 48, dirStart);
    put32(out, 56, kMiniCutoff);
    put32(out, 60, kEndOfChain);  // no mini FAT
    put32(out, 64, 0);
    put32(out, 68, difat ? difatStart : kEndOfChain);
    put32(out, 72, static_cast<uint32_t>(difat));
    for (size_t i = 0; i < kHeaderDifat; ++i)
        put32(out, 76 + 4 * i, i < fat ? fatStart + static_cast<uint32_t>(i) : kFree);

    auto sectorAt = [](size_t s) { return kSector * (1 + s); };
    // The stream.
    out.replace(sectorAt(0), stream.size(), stream);
    // Directory: the root and the workbook stream; the other two entries empty.
    const size_t d = sectorAt(dirStart);
    dirEntry(out, d, u"Root Entry", 5, 1, kEndOfChain, 0);
    std::u16string name(streamName.begin(), streamName.end());
    dirEntry(out, d + 128, name, 2, kNoStream, 0, static_cast<uint32_t>(stream.size()));
    // The links of unused entries must say "none" explicitly, because the zeros already in the
    // buffer would point to entry 0, the root.
    for (int e = 2; e < 4; ++e) {
        put32(out, d + 128 * e + 68, kNoStream);
        put32(out, d + 128 * e + 72, kNoStream);
        put32(out, d + 128 * e + 76, kNoStream);
    }
    // FAT.
    std::vector<uint32_t> table(fat * kPerFat, kFree);
    // Each entry names the next sector of the stream: with 8 data sectors, entry 0 holds 1 and
    // entry 7 holds the end mark.
    for (size_t s = 0; s < data; ++s)
        table[s] = s + 1 < data ? static_cast<uint32_t>(s + 1) : kEndOfChain;
    table[dirStart] = kEndOfChain;
    for (size_t s = 0; s < fat; ++s) table[fatStart + s] = kFatSector;
    for (size_t s = 0; s < difat; ++s) table[difatStart + s] = kDifatSector;
    // The FAT sectors are adjacent, so the whole table goes out as one run.
    for (size_t i = 0; i < table.size(); ++i) put32(out, sectorAt(fatStart) + 4 * i, table[i]);
    // DIFAT sectors: the FAT sector numbers past the header's 109.
    for (size_t s = 0; s < difat; ++s) {
        const size_t at = sectorAt(difatStart + s);
        for (size_t i = 0; i < kPerDifat; ++i) {
            // The first DIFAT sector starts at FAT sector index 109 and the second at 109 + 127 =
            // 236; slots past the last FAT sector are marked free.
            const size_t f = kHeaderDifat + s * kPerDifat + i;
            put32(out, at + 4 * i, f < fat ? fatStart + static_cast<uint32_t>(f) : kFree);
        }
        put32(out, at + 4 * kPerDifat,
              s + 1 < difat ? difatStart + static_cast<uint32_t>(s + 1) : kEndOfChain);
    }
    return out;
}

}  // namespace core::xls
