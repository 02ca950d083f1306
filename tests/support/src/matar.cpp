/*
 * Counts the file writes of a process or kills it at a chosen one, both through the storage
 * layer's write hook, and then checks the indexes of the folder left behind. A test can count the
 * writes of an operation, choose positions from that count, kill a child process at each and
 * compare the stored tags with rebuilt ones.
 */
#include "test_support/matar.h"

#include <algorithm>
#include <system_error>

#include "core/text.h"
#include "storage/folder.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace test_support {

void ContadorDeEscrituras::empezar() {
    m_archivos.clear();
    // The hook holds a pointer to this counter, so terminar must be called before the counter goes
    // away. Returning false lets the write go ahead.
    storage::failWritesForTesting([this](const fs::path& archivo) {
        m_archivos.push_back(archivo.filename().string());
        return false;
    });
}

int ContadorDeEscrituras::terminar() {
    storage::failWritesForTesting({});
    return cuenta();
}

void morirEnEscritura(int n) {
    // The count lives in the hook and starts at 0, so writes made before this call do not matter.
    // SIGKILL cannot be caught, so no destructor or cleanup runs; with n below 1 nothing is
    // killed.
    storage::failWritesForTesting([n, cuenta = 0](const fs::path&) mutable {
        if (++cuenta == n) ::kill(::getpid(), SIGKILL);
        return false;
    });
}

// With 20 writes and entre 3 the result is 1, 5, 10, 15, 19, 20. With 2 writes the repeats and the
// 0 drop out, leaving 1, 2.
std::vector<int> posicionesDeMuerte(int escrituras, int entre) {
    std::vector<int> n = {1};
    for (int i = 1; i <= entre; ++i) n.push_back(escrituras * i / (entre + 1));
    n.push_back(escrituras - 1);
    n.push_back(escrituras);
    // unique removes neighbouring repeats alone, so the sort must come first.
    std::sort(n.begin(), n.end());
    n.erase(std::unique(n.begin(), n.end()), n.end());
    std::erase_if(n, [](int k) { return k < 1; });
    return n;
}

namespace {

// The rows of each tag of `t` in the tag's order, by tag name.
std::vector<std::pair<std::string, std::vector<uint32_t>>> ordenes(storage::Table& t,
                                                                   std::vector<std::string>& mal) {
    std::vector<std::pair<std::string, std::vector<uint32_t>>> r;
    for (const auto& tag : t.tags()) {
        auto o = t.ordered(tag.name);
        if (!o) {
            // A tag that cannot be read in order is reported and left out, so the list may be
            // shorter than the table's tags.
            mal.push_back(tag.name + ": " + o.status().message());
            continue;
        }
        r.emplace_back(tag.name, std::move(*o));
    }
    return r;
}

}  // namespace

std::vector<std::string> etiquetasDesfasadas(const fs::path& carpeta) {
    std::vector<std::string> mal;
    // Opened before any table is read, so that what a dead process left is rolled back first.
    auto folder = storage::DataFolder::open(carpeta);
    if (!folder) return {"the folder does not open: " + folder.status().message()};
    TempDir copias;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(carpeta, ec)) {
        const std::string nombre = e.path().filename().string();
        if (core::text::upper(e.path().extension().string()) != ".DBF") continue;
        auto t = (*folder)->openTable(nombre);
        if (!t) {
            mal.push_back(nombre + ": " + t.status().message());
            continue;
        }
        if ((*t)->tags().empty()) continue;
        std::vector<std::string> fallos;
        const auto guardados = ordenes(**t, fallos);
        // The same tags rebuilt from the table's rows on a copy.
        const fs::path copia = copias.path() / nombre;
        storage::Status s = storage::copyTable(e.path(), copia);
        // Stays null unless the copy was made and opened; s keeps the first failure, so reindex is
        // not reached with a null table.
        std::unique_ptr<storage::Table> c;
        if (s) {
            auto abierta = storage::Table::open(copia);
            if (abierta) c = std::move(*abierta);
            s = abierta ? c->openIndex() : abierta.status();
        }
        if (s) s = c->reindex();
        if (!s) {
            mal.push_back(nombre + ": its tags cannot be rebuilt: " + s.message());
            continue;
        }
        const auto rehechos = ordenes(*c, fallos);
        for (const auto& f : fallos) mal.push_back(nombre + "." + f);
        // The lists are compared by position below, which needs equal lengths.
        if (guardados.size() != rehechos.size()) {
            mal.push_back(nombre + ": " + std::to_string(guardados.size()) + " tags, rebuilt " +
                          std::to_string(rehechos.size()));
            continue;
        }
        // Each comparison covers the tag name and its row numbers in sequence, so equal row counts
        // in a different order are reported too.
        for (size_t i = 0; i < guardados.size(); ++i)
            if (guardados[i] != rehechos[i])
                mal.push_back(nombre + "." + guardados[i].first + ": " +
                              std::to_string(guardados[i].second.size()) +
                              " rows in its order, the rebuilt tag " +
                              std::to_string(rehechos[i].second.size()) + " or another order");
    }
    return mal;
}

}  // namespace test_support
