/*
 * Sets up a session on a temporary data folder with a fixed working date, and reads the folder
 * back in two ways: as trimmed text lines of movements, and as raw bytes per file for
 * before-and-after comparisons. Dates and rows come from small builders, so the tests can write
 * them as literals.
 */
#include "entorno.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/text.h"
#include "expr/decimal.h"

namespace cierre_test {

expr::Date dia(int d, int m, int y) {
    // Dereferenced unchecked: the arguments must form a real calendar date.
    return *expr::Date::fromYmd(y, m, d);
}

test_support::NamedRow mov(std::string codigo, std::string apu, std::string numero, int anio,
                           expr::Date emision, std::string monto) {
    return {{"codigo", std::move(codigo)}, {"apu_dir", std::move(apu)},
            {"numero", std::move(numero)}, {"prdopago", anio},
            {"emision", emision},          {"monto", *expr::Decimal::parse(monto)}};
}

Entorno::Entorno() {
    session.set("g_camino", carpeta.path().string());
    session.setWorkingDate(dia(15, 1, 2008));
}

std::vector<std::string> Entorno::movimientos() const {
    std::vector<std::string> out;
    for (const auto& r : carpeta.rows("ICTRAKEL")) {
        auto t = [&](const char* f) {
            // Drops the blanks that pad a character field to its width.
            return std::string(core::text::trimRight(carpeta.field("ICTRAKEL", r, f).text()));
        };
        out.push_back(t("apu_dir") + " " + t("numero") + " " +
                      carpeta.field("ICTRAKEL", r, "monto").number().toString(0) + " " +
                      t("codigo"));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> contenido(const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        out.emplace_back(e.path().filename().string(), s.str());
    }
    // Directory order is unspecified; sorting by name makes two snapshots comparable.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace cierre_test
