/*
 * Stores memos as runs of fixed-size blocks behind a 512-byte header, in three layouts that differ
 * in byte order and in how a memo's end is found. A block number times the block size gives a file
 * offset, so the number returned by append is what read later takes. Opening derives the block
 * size from the header, and the other methods depend on it. The next-free pointer in the first
 * four header bytes is shared state: append advances it, mark and rewind save and restore it, and
 * reset returns it to the first block past the header.
 */
#include "memo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "file_io.h"

namespace storage::detail {
namespace {

// The first byte is the most significant, so 00 00 01 02 gives 258. Each byte is widened before
// shifting because a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
}
void putBe32(char* p, uint32_t v) {
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}
void putLe32(char* p, uint32_t v) {
    p[0] = char(v);
    p[1] = char(v >> 8);
    p[2] = char(v >> 16);
    p[3] = char(v >> 24);
}

// The string starts zero-filled, so only nonzero fields need setting. The .FPT fields are
// big-endian and the .DBT ones little-endian, matching what open and append decode.
std::string headerFor(MemoKind kind, uint32_t nextFree) {
    std::string h(MemoFile::kHeaderSize, '\0');
    if (kind == MemoKind::Fpt) {
        putBe32(&h[0], nextFree);
        h[6] = char(MemoFile::kFptBlockSize >> 8);
        h[7] = char(MemoFile::kFptBlockSize & 0xFF);
    } else {
        putLe32(&h[0], nextFree);
        if (kind == MemoKind::Dbt3) {
            h[16] = 0x03;
        } else {
            h[20] = char(512 & 0xFF);
            h[21] = char(512 >> 8);
        }
    }
    return h;
}

}  // namespace

Status MemoFile::create(const std::filesystem::path& path, MemoKind kind) {
    // O_EXCL makes an existing file an error, so its memos are never overwritten.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Status::ioError("cannot create " + path.string() + ": " + errnoText());
    // The first free block follows the header: 512 / 64 = 8 for .FPT, and 1 for the 512-byte
    // blocks of .DBT.
    uint32_t next = kind == MemoKind::Fpt ? kHeaderSize / kFptBlockSize : 1;
    std::string h = headerFor(kind, next);
    size_t done = 0;
    Status st;
    // write may accept fewer bytes than asked, so the loop continues from what was taken.
    while (done < h.size()) {
        ssize_t n = ::write(fd, h.data() + done, h.size() - done);
        if (n < 0) {
            st = Status::ioError("cannot write " + path.string() + ": " + errnoText());
            break;
        }
        done += size_t(n);
    }
    ::close(fd);
    return st;
}

Result<std::unique_ptr<MemoFile>> MemoFile::open(const std::filesystem::path& path, MemoKind kind,
                                                 bool writable) {
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return Status::notFound("memo file " + path.filename().string() +
                                " cannot be opened: " + errnoText());
    std::unique_ptr<MemoFile> m(new MemoFile);
    // From here the object owns the descriptor, so the early error returns below close it through
    // the destructor.
    m->m_fd = fd;
    m->m_path = path;
    m->m_kind = kind;
    unsigned char h[32] = {};
    size_t got = 0;
    STORAGE_TRY(readAt(fd, 0, h, sizeof h, &got));
    if (got < 8) return Status::corrupt("memo file " + path.filename().string() + " is truncated");
    const std::string name = path.filename().string();
    uint32_t bs = 512;
    if (kind == MemoKind::Fpt) {
        bs = uint32_t(h[6]) << 8 | h[7];
    } else if (kind == MemoKind::Dbt4) {
        // The size sits in bytes 20 and 21, so a header shorter than 22 bytes counts as size 0 and
        // is marked as damage below.
        bs = got >= 22 ? uint32_t(h[20]) | uint32_t(h[21]) << 8 : 0;
    }
    // Some writers leave the size 0 meaning the old default of 512: read so,
    // but a file whose layout is uncertain is never written.
    m->m_blockSize = bs == 0 ? 512 : bs;
    if (bs == 0)
        m->m_damage = Status::corrupt("memo file " + name + " has a block size of 0");
    else if (kind == MemoKind::Dbt4 && bs % 512 != 0)
        m->m_damage = Status::corrupt("memo file " + name + " has the impossible block size " +
                                      std::to_string(bs));
    if (kind == MemoKind::Fpt && bs != 0) {
        // The next free block must lie past the header.
        uint64_t next = be32(h);
        // With 64-byte blocks, a pointer of 7 gives 448 and is damage, while 8 gives 512 and
        // passes.
        if (next * bs < kHeaderSize)
            m->m_damage = Status::corrupt("memo file " + name +
                                          ": the next free block lies inside the header");
        auto size = fileSize(fd);
        // A file holding just the header is exempt, since a block size larger than 512 is possible
        // before the first memo is stored.
        if (size && *size > kHeaderSize && bs > *size)
            m->m_damage = Status::corrupt("memo file " + name + ": the block size " +
                                          std::to_string(bs) + " does not fit the file");
    }
    return m;
}

MemoFile::~MemoFile() {
    if (m_fd >= 0) ::close(m_fd);
}

Result<std::string> MemoFile::read(uint32_t block) const {
    auto size = fileSize(m_fd);
    if (!size) return size.status();
    const std::string name = m_path.filename().string();
    // The product is taken in 64 bits: block 0x01000000 with 512-byte blocks lies at 8 GiB, beyond
    // 32 bits.
    uint64_t off = uint64_t(block) * m_blockSize;
    uint32_t firstData =
        m_kind == MemoKind::Fpt ? (kHeaderSize + m_blockSize - 1) / m_blockSize : 1;
    // FoxPro files with small blocks may place memos right after the header;
    // a pointer into the header itself is damage.
    if (block == 0 || (m_kind != MemoKind::Fpt && block < firstData) || off < kHeaderSize ||
        off >= *size)
        return Status::corrupt("memo pointer " + std::to_string(block) + " lies outside " + name);
    if (m_kind == MemoKind::Dbt3) {
        // Text up to the 0x1A end mark, bounded by the file.
        std::string out;
        std::vector<char> buf(4096);
        uint64_t pos = off;
        while (pos < *size) {
            size_t got = 0;
            // The last chunk is cut to the size taken at the start, so the text never runs past
            // that end.
            size_t want = size_t(std::min<uint64_t>(buf.size(), *size - pos));
            STORAGE_TRY(readAt(m_fd, pos, buf.data(), want, &got));
            if (got == 0) break;
            auto* end = static_cast<char*>(std::memchr(buf.data(), 0x1A, got));
            if (end) {
                out.append(buf.data(), size_t(end - buf.data()));
                return out;
            }
            out.append(buf.data(), got);
            pos += got;
        }
        return out;  // end of file ends the text too
    }
    unsigned char h[8];
    size_t got = 0;
    STORAGE_TRY(readAt(m_fd, off, h, 8, &got));
    if (got < 8)
        return Status::corrupt("memo block " + std::to_string(block) + " of " + name +
                               " is truncated");
    uint64_t len;
    uint64_t dataOff = off + 8;
    if (m_kind == MemoKind::Fpt) {
        // This length counts the text alone, whereas the .DBT length below includes its 8-byte
        // block header: a 5-byte text is stored as 5 here and as 13 there.
        len = be32(h + 4);
    } else {
        if (!(h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00))
            return Status::corrupt("memo block " + std::to_string(block) + " of " + name +
                                   " has no block header");
        uint32_t total = le32(h + 4);
        // Without this check the unsigned subtraction below would wrap to a huge length.
        if (total < 8)
            return Status::corrupt("memo block " + std::to_string(block) + " of " + name +
                                   " has a bad length");
        len = total - 8;
    }
    // Checked before the buffer is allocated, so a damaged length cannot request up to 4 GiB for a
    // small file.
    if (dataOff + len > *size)
        return Status::corrupt("memo block " + std::to_string(block) + " of " + name +
                               " runs past the end of the file");
    std::string out(size_t(len), '\0');
    STORAGE_TRY(readAt(m_fd, dataOff, out.data(), out.size(), &got));
    if (got != out.size()) return Status::corrupt("memo block of " + name + " is truncated");
    return out;
}

// Places the memo at the highest of the header's pointer, the file's end and the header's end,
// then pads it to whole blocks. In a new .FPT with 64-byte blocks, 100 bytes plus the 8-byte block
// header make 108, padded to 128: the memo goes to block 8, the pointer becomes 10 and 8 is
// returned.
Result<uint32_t> MemoFile::append(std::string_view bytes) {
    unsigned char h[8] = {};
    size_t got = 0;
    STORAGE_TRY(readAt(m_fd, 0, h, 8, &got));
    if (got < 8)
        return Status::corrupt("memo file " + m_path.filename().string() + " is truncated");
    auto size = fileSize(m_fd);
    if (!size) return size.status();
    uint64_t next = m_kind == MemoKind::Fpt ? be32(h) : le32(h);
    // Never trust a next-free pointer that would overwrite stored blocks.
    uint64_t endBlock = (*size + m_blockSize - 1) / m_blockSize;
    // Both divisions round up, so a partly filled last block counts as used: 600 bytes in 64-byte
    // blocks end at block 10.
    uint64_t minBlock = (kHeaderSize + m_blockSize - 1) / m_blockSize;
    if (next < endBlock) next = endBlock;
    if (next < minBlock) next = minBlock;
    std::string data;
    if (m_kind == MemoKind::Fpt) {
        data.resize(8);
        putBe32(&data[0], 1);  // text
        putBe32(&data[4], uint32_t(bytes.size()));
        data.append(bytes);
    } else if (m_kind == MemoKind::Dbt4) {
        data.resize(8);
        data[0] = char(0xFF);
        data[1] = char(0xFF);
        data[2] = 0x08;
        data[3] = 0x00;
        putLe32(&data[4], uint32_t(bytes.size() + 8));
        data.append(bytes);
    } else {
        // read stops at the first 0x1A, so a text containing one would come back cut short.
        if (bytes.find('\x1A') != std::string_view::npos)
            return Status::invalid("a dBase III memo cannot hold the character 0x1A");
        data.append(bytes);
        data.append("\x1A\x1A", 2);
    }
    uint64_t blocks = (data.size() + m_blockSize - 1) / m_blockSize;
    if (blocks == 0) blocks = 1;
    // The pointer written back is a 32-bit field, so the block after this memo must also have a
    // number that fits.
    if (next + blocks > 0xFFFFFFFFull)
        return Status::invalid("memo file " + m_path.filename().string() + " is full");
    data.resize(size_t(blocks * m_blockSize), m_kind == MemoKind::Dbt3 ? '\x1A' : '\0');
    // The data goes before the pointer. If the pointer write fails, the file has already grown,
    // and the next append starts past its end instead of over this memo.
    STORAGE_TRY(writeAt(m_fd, m_path, next * m_blockSize, data));
    char nh[4];
    if (m_kind == MemoKind::Fpt)
        putBe32(nh, uint32_t(next + blocks));
    else
        putLe32(nh, uint32_t(next + blocks));
    STORAGE_TRY(writeAt(m_fd, m_path, 0, std::string_view(nh, 4)));
    return uint32_t(next);
}

Result<MemoFile::Mark> MemoFile::mark() const {
    Mark m;
    size_t got = 0;
    // The pointer is kept as raw bytes, so rewind can put it back without knowing the byte order.
    STORAGE_TRY(readAt(m_fd, 0, m.head, 4, &got));
    if (got < 4)
        return Status::corrupt("memo file " + m_path.filename().string() + " is truncated");
    auto size = fileSize(m_fd);
    if (!size) return size.status();
    m.size = *size;
    return m;
}

// Drops whatever was appended after the mark, so block numbers handed out since then become
// invalid.
Status MemoFile::rewind(const Mark& m) {
    STORAGE_TRY(writeAt(m_fd, m_path, 0, std::string_view(m.head, 4)));
    return resizeTo(m_fd, m_path, m.size);
}

Status MemoFile::reset() {
    uint32_t next = m_kind == MemoKind::Fpt ? kHeaderSize / m_blockSize : 1;
    // Rounds up when the header is not a whole number of blocks: 1024-byte blocks give 0 and then
    // 1, so block 0 is never handed out.
    if (m_kind == MemoKind::Fpt && kHeaderSize % m_blockSize) next++;
    std::string h(8, '\0');
    if (m_kind == MemoKind::Fpt)
        putBe32(&h[0], next);
    else
        putLe32(&h[0], next);
    STORAGE_TRY(resizeTo(m_fd, m_path, kHeaderSize));
    // Just the pointer is rewritten, which leaves the block size in the header as it was and
    // m_blockSize still valid.
    return writeAt(m_fd, m_path, 0, std::string_view(h.data(), 4));
}

}  // namespace storage::detail
