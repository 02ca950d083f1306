#pragma once
// The memo file beside a table: .FPT (FoxPro, big-endian block headers) or
// .DBT (dBase III text ended by 0x1A, or dBase IV blocks with a length).
// Blocks are appended at the end; pack writes a compacted file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "storage/status.h"

namespace storage::detail {

enum class MemoKind { Fpt, Dbt3, Dbt4 };

class MemoFile {
public:
    static constexpr uint32_t kFptBlockSize = 64;
    static constexpr uint32_t kHeaderSize = 512;

    // Writes an empty memo file (header only) at `path`; fails if it exists.
    static Status create(const std::filesystem::path& path, MemoKind kind);
    static Result<std::unique_ptr<MemoFile>> open(const std::filesystem::path& path, MemoKind kind,
                                                  bool writable);
    ~MemoFile();

    // The stored bytes of the memo starting at `block`. Corrupt when the block
    // or its length lies outside the file.
    Result<std::string> read(uint32_t block) const;
    // Appends a memo and returns its first block. The caller holds the
    // table's append lock when others may write.
    Result<uint32_t> append(std::string_view bytes);
    // Back to an empty file.
    Status reset();
    // The file's end and next-free pointer, to undo appends made after it.
    struct Mark {
        uint64_t size = 0;
        char head[4] = {};
    };
    Result<Mark> mark() const;
    Status rewind(const Mark& m);

    const std::filesystem::path& path() const { return m_path; }
    int fd() const { return m_fd; }
    MemoKind kind() const { return m_kind; }
    uint32_t blockSize() const { return m_blockSize; }
    // Corrupt when the header is damaged (a block size of 0 or one that does
    // not fit the file's layout): memos may still read, nothing is written.
    const Status& damage() const { return m_damage; }

private:
    Status m_damage;
    MemoFile() = default;
    std::filesystem::path m_path;
    int m_fd = -1;
    MemoKind m_kind = MemoKind::Fpt;
    uint32_t m_blockSize = 512;
};

}  // namespace storage::detail
