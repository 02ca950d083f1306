#include "carpeta.h"

#include <gtest/gtest.h>

#include "layout_file.h"
#include "test_support/temp_dir.h"

namespace billing_test {

expr::Decimal D(std::string_view text) {
    auto d = expr::Decimal::parse(text);
    EXPECT_TRUE(d.has_value()) << text;
    return d.value_or(expr::Decimal{});
}

expr::Date fechaDe(int y, int m, int d) {
    return *expr::Date::fromYmd(y, m, d);
}

storage::Layout plantilla(std::string_view tabla) {
    auto l = templates::readLayoutFile(std::filesystem::path(VORKA_LAYOUTS_DIR) /
                                       (std::string(tabla) + ".txt"));
    EXPECT_TRUE(l.isOk()) << l.status().message();
    return l.isOk() ? l->fields : storage::Layout{};
}

Carpeta::Carpeta() = default;

static expr::Value blanco(const storage::FieldDef& f) {
    return templates::blankValue(f);
}

void Carpeta::crear(std::string_view tabla, const std::vector<Fila>& filas,
                    std::string_view plantillaDe) {
    storage::Layout l = plantilla(plantillaDe.empty() ? tabla : plantillaDe);
    if (std::string(tabla) == "ICEXTEM") l.push_back({"POR_EMPL", 'N', 6, 2});
    if (auto viejo = storage::findFile(data(), tabla)) {
        ASSERT_TRUE(storage::dropTable(*viejo).isOk());
    }
    {
        auto t = storage::Table::create(data() / (std::string(tabla) + ".DBF"), l);
        ASSERT_TRUE(t.isOk()) << t.status().message();
    }
    for (const Fila& f : filas) agregar(tabla, f);
}

void Carpeta::agregar(std::string_view tabla, const Fila& fila) {
    auto t = abrir(tabla);
    ASSERT_TRUE(t);
    storage::Record r = t->blank();
    for (size_t i = 0; i < t->fields().size(); ++i) r[i] = blanco(t->fields()[i]);
    for (const auto& [nombre, v] : fila) {
        int i = t->fieldIndex(nombre);
        ASSERT_GE(i, 0) << tabla << " no tiene " << nombre;
        r[static_cast<size_t>(i)] = v;
    }
    auto a = t->append(r);
    ASSERT_TRUE(a.isOk()) << a.status().message();
}

void Carpeta::reglas(std::string_view codigo, const std::vector<Regla>& filas) {
    const std::string tabla = "IC" + std::string(codigo);
    std::vector<Fila> rows;
    for (const Regla& r : filas) {
        Fila f{{"vigenciad", r.desde},          {"vigenciah", r.hasta},
               {"porcentaje", D(r.porcentaje)}, {"valor", D(r.valor)},
               {"condicion", r.condicion},      {"base", r.base},
               {"descripcio", r.descripcio}};
        if (tabla == "ICEXTEM") f.push_back({"por_empl", D(r.porEmpl)});
        rows.push_back(std::move(f));
    }
    crear(tabla, rows, "RULE");
}

std::unique_ptr<storage::Table> Carpeta::abrir(std::string_view tabla) const {
    auto p = storage::findFile(data(), tabla);
    EXPECT_TRUE(p.has_value()) << "falta " << tabla;
    if (!p) return nullptr;
    auto t = storage::Table::open(*p);
    EXPECT_TRUE(t.isOk()) << t.status().message();
    return t.isOk() ? std::move(t.value()) : nullptr;
}

bool Carpeta::existe(std::string_view tabla) const {
    return storage::findFile(data(), tabla).has_value();
}

std::vector<storage::Record> Carpeta::filas(std::string_view tabla) const {
    auto p = storage::findFile(data(), tabla);
    EXPECT_TRUE(p.has_value()) << "falta " << tabla;
    return p ? test_support::readRows(*p) : std::vector<storage::Record>{};
}

storage::Layout Carpeta::layout(std::string_view tabla) const {
    auto t = abrir(tabla);
    return t ? t->fields() : storage::Layout{};
}

expr::Value Carpeta::campo(std::string_view tabla, const storage::Record& r,
                           std::string_view nombre) const {
    storage::Layout l = layout(tabla);
    for (size_t i = 0; i < l.size(); ++i) {
        std::string a = l[i].name, b(nombre);
        for (auto& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (auto& c : b) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (a == b) return r[i];
    }
    ADD_FAILURE() << tabla << " no tiene " << nombre;
    return {};
}

void prepararSesion(core::Session& s, const expr::Date& fechaTrabajo) {
    s.setWorkingDate(fechaTrabajo);
    s.setClock([fechaTrabajo] { return fechaTrabajo; });
    s.set("g_redondeo", 0);
    s.set("g_liqredondeo", 0);
    s.set("g_tipliquida", 1);
    s.set("g_origen", std::string("\x07"));
    s.set("g_ingrbrutos", 0);
    s.set("g_periodo_fc", fechaTrabajo.year());
}

}  // namespace billing_test
