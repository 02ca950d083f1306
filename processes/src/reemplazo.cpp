/*
 * Replaces the rows of a table in place with those of the source tables, taken in order, as one
 * transaction. Rows that already match are not written, rows left over are marked deleted, and
 * more source rows than the table holds is an error, since nothing is appended. Guardado has to be
 * asked before each write, so that the row is in the journal first.
 */
#include "reemplazo.h"

#include <algorithm>

namespace processes::detail {

namespace {

// The rows written are saved in the journal ahead, a run of about a
// megabyte at a time with one sync, where row by row every block reached
// would cost a sync of its own.
class Guardado {
public:
    Guardado(storage::Transaction& tx, storage::Table& t) : m_tx(tx), m_t(t) {
        uint32_t ancho = 1;
        for (const auto& f : t.fields()) ancho += uint32_t(std::max(f.width, 0));
        // ancho starts at 1 for the deletion mark. Rows 256 bytes wide give runs of 4096.
        m_tanda = std::max<uint32_t>(1, (uint32_t(1) << 20) / ancho);
    }
    // Row `fila` is about to be written.
    storage::Status antesDe(uint32_t fila) {
        // Relies on row numbers that go up: with runs of 4096, row 1 saves 1 to 4096 and the next
        // save comes at a row past that.
        if (fila <= m_hasta) return {};
        m_hasta = uint32_t(std::min<uint64_t>(uint64_t(fila) + m_tanda - 1, UINT32_MAX));
        return m_tx.saveRows(m_t, fila, m_hasta);
    }

private:
    storage::Transaction& m_tx;
    storage::Table& m_t;
    uint32_t m_tanda = 1;
    uint32_t m_hasta = 0;  // rows up to this one are saved
};

}  // namespace

storage::Status reemplazarFilas(storage::DataFolder& folder, storage::Table& t,
                                const std::vector<std::string_view>& fuentes,
                                const std::function<void()>& antesDeConfirmar) {
    auto total = t.count();
    if (!total) return total.status();
    auto tx = folder.begin();
    if (!tx) return tx.status();
    // Runs on across the sources, so the second continues where the first ended.
    uint32_t fila = 0;
    storage::Status st;
    Guardado guardado(*tx, t);
    for (std::string_view nombre : fuentes) {
        auto origen = folder.openTable(nombre, {storage::OpenMode::ReadOnly, 0});
        if (!origen) {
            st = origen.status();
            break;
        }
        auto c = (*origen)->scan();
        for (; st && c.valid(); (void)c.next()) {
            if (++fila > *total) {
                st = storage::Status::invalid("more rows than the table holds");
                break;
            }
            std::vector<expr::Value> valores;
            valores.reserve(t.fields().size());
            for (size_t i = 0; i < t.fields().size(); ++i) valores.push_back(c.get(int(i)));
            const storage::Record nuevo(std::move(valores));
            auto actual = t.read(fila);
            if (!actual) {
                st = actual.status();
                break;
            }
            // A deleted row counts as different even with equal values, so it is brought back
            // below.
            bool igual = !actual->deleted && actual->size() == nuevo.size();
            for (size_t i = 0; igual && i < nuevo.size(); ++i) igual = (*actual)[i] == nuevo[i];
            if (igual) continue;
            st = guardado.antesDe(fila);
            if (st && actual->deleted) st = t.setDeleted(fila, false);
            if (st) st = t.update(fila, nuevo);
        }
        if (st) st = c.status();
        if (!st) break;
    }
    for (uint32_t r = fila + 1; st && r <= *total; ++r) {
        auto raw = t.readRaw(r);
        if (!raw) {
            st = raw.status();
            break;
        }
        if (!raw->empty() && (*raw)[0] == '*') continue;
        st = guardado.antesDe(r);
        if (st) st = t.setDeleted(r, true);
    }
    if (!st) {
        tx->rollback();
        return st;
    }
    // Runs with every change made and none committed yet.
    if (antesDeConfirmar) antesDeConfirmar();
    return tx->commit();
}

}  // namespace processes::detail
