/*
 * Folds payment lines into totals and stores them in a work table. relacion groups the lines by
 * trimmed detail and codes; filasRecibo builds one row per run of lines of the same year and
 * spreads their amounts over seven concept columns; crearIcRecibo empties the table it is given
 * and appends those rows by field position.
 */
#include "payments/recibo.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/text.h"

namespace payments {

using expr::Decimal;
using expr::Value;

std::vector<FilaRelacion> relacion(const std::vector<LineaPago>& lineas) {
    std::map<std::tuple<std::string, std::string, std::string>, FilaRelacion> grupos;
    for (const LineaPago& l : lineas) {
        const std::string detalle = core::text::trimmed(l.detalle);
        FilaRelacion& f = grupos[{detalle, l.codigo, l.codcon}];
        f.detalle = detalle;
        f.codigo = l.codigo;
        f.codcon = l.codcon;
        f.monto += l.monto;
        f.intereses += l.interes;
        f.descuentos += l.de;
        f.neto += l.neto;
    }
    std::vector<FilaRelacion> out;
    for (auto& [k, f] : grupos) {
        f.monto = f.monto.abs().round(0);
        out.push_back(f);
    }
    return out;
}

std::vector<FilaRecibo> filasRecibo(const std::vector<LineaPago>& lineas) {
    std::vector<FilaRecibo> out;
    for (const LineaPago& l : lineas) {
        // Only the last row is compared, so lines of one year must be adjacent to share a row:
        // years 2022, 2023, 2022 give three rows.
        if (out.empty() || out.back().anio != l.prdopago) {
            out.emplace_back();
            out.back().anio = l.prdopago;
        }
        FilaRecibo& f = out.back();
        const std::string c = core::text::trimmedRight(l.codcon);
        for (size_t i = 0; i < 7; ++i)
            if (c == kConceptosRecibo[i]) f.conceptos[i] += l.monto.abs();
        f.interes += l.interes;
        f.descuento += l.de;
        f.neto += l.neto;
    }
    // No lines still give one default row, so crearIcRecibo then appends one record.
    if (out.empty()) out.emplace_back();
    return out;
}

storage::Status crearIcRecibo(const std::vector<LineaPago>& lineas, storage::Table* tb) {
    if (!tb) return {};
    STORAGE_TRY(tb->zap());
    const size_t columnas = tb->fields().size();
    for (const FilaRecibo& f : filasRecibo(lineas)) {
        storage::Record r = tb->blank();
        std::vector<Decimal> valores = {Decimal::fromInt(f.anio)};
        for (const Decimal& d : f.conceptos) valores.push_back(d);
        valores.push_back(f.interes);
        valores.push_back(f.descuento);
        valores.push_back(f.neto);
        // The order of valores must follow the table's fields; values past its last field are
        // dropped.
        for (size_t i = 0; i < valores.size() && i < columnas; ++i) r[i] = Value(valores[i]);
        auto a = tb->append(r);
        if (!a) return a.status();
    }
    return {};
}

}  // namespace payments
