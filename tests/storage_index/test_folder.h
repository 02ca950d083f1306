/*
 * Creates a uniquely named directory on construction, builds paths inside it, and deletes the
 * whole tree on destruction.
 */
#pragma once
// A temporary data folder removed at the end of the test.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace storage_index_test {

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vkidx-XXXXXX").string();
        // mkdtemp overwrites the six X's inside tmpl's own buffer, so it needs writable data.
        char* p = mkdtemp(tmpl.data());
        m_path = p ? std::filesystem::path(p) : std::filesystem::path();
    }
    ~TempFolder() {
        // With an error code, a failed removal doesn't throw from the destructor, which would
        // terminate the test binary.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

}  // namespace storage_index_test
