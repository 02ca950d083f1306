/*
 * Creates scratch folders for tests and fills or reads the tables in them. TempDir owns one folder
 * from its constructor to its destructor, while the free functions take paths and keep no state
 * between calls. The two writers create a table and append rows, one by position and the other by
 * field name, and return the first failing status. readRows goes the other way and returns the
 * rows not marked as deleted.
 */
#include "test_support/temp_dir.h"

#include "core/text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace test_support {

namespace {

std::string upper(std::string_view s) {
    return core::text::upper(s);
}

}  // namespace

TempDir::TempDir() {
    fs::path base = ::testing::TempDir();
    if (base.empty()) base = fs::temp_directory_path();
    std::string tmpl = (base / "vorka-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it gets a writable, null-terminated
    // copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a temporary folder under " << base;
        // m_path stays empty here, which tells the destructor that there is nothing to remove.
        return;
    }
    m_path = fs::path(buf.data());
}

TempDir::~TempDir() {
    if (m_path.empty()) return;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

fs::path builtProgramRoot() {
#ifdef VORKA_ROOT_DIR
    return fs::path(VORKA_ROOT_DIR);
#else
    return {};
#endif
}

int copyTemplates(const fs::path& fromRoot, const fs::path& toRoot) {
    int n = 0;
    std::error_code ec;
    if (fromRoot.empty() || !fs::is_directory(fromRoot, ec)) return 0;
    for (const auto& e : fs::directory_iterator(fromRoot, ec)) {
        if (!e.is_regular_file()) continue;
        std::string name = e.path().filename().string();
        std::string up = upper(name);
        std::string ext = upper(e.path().extension().string());
        // Names are compared in upper case, so icfctra.fpt matches .FPT, but the copy keeps the
        // original spelling.
        bool take = ext == ".ORG" || ext == ".CDX" || ext == ".FPT" || ext == ".DBT" ||
                    ext == ".PAN" || up == "FORMATO1.DBF" || up == "FORMATOS.DBF";
        if (!take) continue;
        fs::copy_file(e.path(), toRoot / name, fs::copy_options::overwrite_existing, ec);
        if (!ec) ++n;
    }
    return n;
}

storage::Status writeTable(const fs::path& path, const storage::Layout& layout,
                           const std::vector<std::vector<expr::Value>>& rows) {
    auto t = storage::Table::create(path, layout);
    if (!t) return t.status();
    for (const auto& row : rows) {
        storage::Record rec = (*t)->blank();
        // Surplus values are dropped, and fields past the end of a short row keep their blank
        // value.
        for (size_t i = 0; i < row.size() && i < rec.size(); ++i) rec[i] = row[i];
        auto r = (*t)->append(rec);
        if (!r) return r.status();
    }
    return {};
}

storage::Status writeNamedRows(const fs::path& path, const storage::Layout& layout,
                               const std::vector<NamedRow>& rows) {
    auto t = storage::Table::create(path, layout);
    if (!t) return t.status();
    for (const auto& row : rows) {
        storage::Record rec = (*t)->blank();
        for (const auto& [name, value] : row) {
            int i = (*t)->fieldIndex(name);
            if (i < 0) return storage::Status::invalid("no field " + name);
            rec[static_cast<size_t>(i)] = value;
        }
        auto r = (*t)->append(rec);
        if (!r) return r.status();
    }
    return {};
}

std::vector<storage::Record> readRows(const fs::path& path) {
    std::vector<storage::Record> out;
    auto t = storage::Table::open(path, {storage::OpenMode::ReadOnly});
    if (!t) {
        ADD_FAILURE() << "cannot open " << path << ": " << t.status().message();
        return out;
    }
    auto n = (*t)->count();
    if (!n) return out;
    // Record numbers start at 1, so the last one equals the count.
    for (uint32_t i = 1; i <= *n; ++i) {
        auto rec = (*t)->read(i);
        if (rec && !rec->deleted) out.push_back(std::move(*rec));
    }
    return out;
}

}  // namespace test_support
