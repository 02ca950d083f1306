#include "reemplazo.h"

namespace processes::detail {

storage::Status reemplazarFilas(storage::DataFolder& folder, storage::Table& t,
                                const std::vector<std::string_view>& fuentes,
                                const std::function<void()>& antesDeConfirmar) {
    auto total = t.count();
    if (!total) return total.status();
    auto tx = folder.begin();
    if (!tx) return tx.status();
    uint32_t fila = 0;
    storage::Status st;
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
            bool igual = !actual->deleted && actual->size() == nuevo.size();
            for (size_t i = 0; igual && i < nuevo.size(); ++i) igual = (*actual)[i] == nuevo[i];
            if (igual) continue;
            if (actual->deleted) st = t.setDeleted(fila, false);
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
        if (raw->empty() || (*raw)[0] != '*') st = t.setDeleted(r, true);
    }
    if (!st) {
        tx->rollback();
        return st;
    }
    if (antesDeConfirmar) antesDeConfirmar();
    return tx->commit();
}

}  // namespace processes::detail
