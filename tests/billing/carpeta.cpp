/*
 * Builds the tables and the session that the billing tests run on. Rows given by field name go
 * into tables whose fields come from a template layout, and rule rows are first turned from text
 * into decimals. ICEXTEM needs one field more than its template, POR_EMPL, so both table builders
 * append it before writing.
 */
#include "carpeta.h"

#include <gtest/gtest.h>

#include "core/settings.h"

namespace billing_test {

expr::Decimal D(std::string_view text) {
    auto d = expr::Decimal::parse(text);
    EXPECT_TRUE(d.has_value()) << text;
    return d.value_or(expr::Decimal{});
}

expr::Date fechaDe(int y, int m, int d) {
    // The result is dereferenced unchecked, so the three numbers must form a real calendar date.
    return *expr::Date::fromYmd(y, m, d);
}

storage::Layout plantilla(std::string_view tabla) {
    return test_support::templateLayout(tabla).fields;
}

void Carpeta::crear(std::string_view tabla, const std::vector<Fila>& filas,
                    std::string_view plantillaDe) {
    if (tabla != "ICEXTEM") {
        table(tabla, filas, plantillaDe);
        return;
    }
    test_support::TemplateLayout l =
        test_support::templateLayout(plantillaDe.empty() ? tabla : plantillaDe);
    l.fields.push_back({"POR_EMPL", 'N', 6, 2});
    table(tabla, l.fields, filas, l.flavor);
}

void reglas(test_support::TempDataFolder& carpeta, std::string_view codigo,
            const std::vector<Regla>& filas) {
    const std::string tabla = "IC" + std::string(codigo);
    std::vector<Fila> rows;
    for (const Regla& r : filas) {
        Fila f{{"vigenciad", r.desde},          {"vigenciah", r.hasta},
               {"porcentaje", D(r.porcentaje)}, {"valor", D(r.valor)},
               {"condicion", r.condicion},      {"base", r.base},
               {"descripcio", r.descripcio}};
        // The row may name por_empl only where the layout below gains that field, so the two
        // conditions must stay the same.
        if (tabla == "ICEXTEM") f.push_back({"por_empl", D(r.porEmpl)});
        rows.push_back(std::move(f));
    }
    test_support::TemplateLayout l = test_support::templateLayout("RULE");
    if (tabla == "ICEXTEM") l.fields.push_back({"POR_EMPL", 'N', 6, 2});
    carpeta.table(tabla, l.fields, rows, l.flavor);
}

void prepararSesion(core::Session& s, const expr::Date& fechaTrabajo) {
    namespace k = core::settings;
    s.setWorkingDate(fechaTrabajo);
    // The clock gives the working date itself, so results do not depend on the day the tests run.
    s.setClock([fechaTrabajo] { return fechaTrabajo; });
    k::setRedondeo(s, 0);
    k::setLiqredondeo(s, 0);
    k::setTipliquida(s, 1);
    s.set(k::kOrigen, std::string("\x07"));
    s.set(k::kIngrbrutos, 0);
    k::setPeriodoFc(s, fechaTrabajo.year());
}

}  // namespace billing_test
