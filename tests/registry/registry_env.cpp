#include "registry_env.h"

#include <fstream>
#include <sstream>

#include "core/files.h"
#include "layout_file.h"
#include "storage/folder.h"

namespace fs = std::filesystem;

namespace registry_test {

void crearTabla(const fs::path& folder, std::string_view table) {
    auto l = templates::readLayoutFile(fs::path(VORKA_LAYOUTS_DIR) / (std::string(table) + ".txt"));
    ASSERT_TRUE(l.isOk()) << l.status().message();
    auto t = storage::Table::create(folder / (std::string(table) + ".DBF"), l->fields, l->flavor);
    ASSERT_TRUE(t.isOk()) << t.status().message();
    for (const auto& tag : l->tags) ASSERT_TRUE((*t)->addTag(tag).isOk()) << tag.name;
}

void agregar(const fs::path& folder, std::string_view table, const Fila& fila) {
    auto df = storage::DataFolder::open(folder);
    ASSERT_TRUE(df.isOk());
    auto t = (*df)->openTable(table);
    ASSERT_TRUE(t.isOk()) << t.status().message();
    storage::Record r = (*t)->blank();
    for (const auto& [name, v] : fila) {
        int i = (*t)->fieldIndex(name);
        ASSERT_GE(i, 0) << name;
        r[static_cast<size_t>(i)] = v;
    }
    ASSERT_TRUE((*t)->append(r).isOk());
}

Fila establecimiento(std::string matricula, std::string nombre) {
    return {{"matricula", std::move(matricula)},
            {"nombre_est", std::move(nombre)},
            {"num_ide_es", "800100200-1"},
            {"tipo_idest", 3},
            {"apellidos", "PEREZ"},
            {"nombres", "ANA"},
            {"tipo_ident", 1},
            {"numero_ide", 52123456},
            {"persona", 1},
            {"activo", true}};
}

std::vector<storage::Record> filas(const fs::path& folder, std::string_view table) {
    auto p = storage::findFile(folder, table);
    if (!p) return {};
    return test_support::readRows(*p);
}

std::string campo(const fs::path& folder, std::string_view table, const storage::Record& r,
                  std::string_view field) {
    auto p = storage::findFile(folder, table);
    auto t = storage::Table::open(*p);
    int i = (*t)->fieldIndex(field);
    const expr::Value& v = r[static_cast<size_t>(i)];
    if (v.isText()) return std::string(core::rtrim(v.text()));
    if (v.isNumber()) return v.number().toString();
    if (v.isLogical()) return v.logical() ? ".T." : ".F.";
    return v.isDate() ? v.date().dtos() : std::string();
}

std::string bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ultimoMensaje(const test_support::FakeDialogs& d) {
    auto m = d.messageTexts();
    return m.empty() ? std::string() : m.back();
}

test_support::FakeDialogs::Entry ultimaEntrada(const test_support::FakeDialogs& d) {
    auto m = d.messages();
    return m.empty() ? test_support::FakeDialogs::Entry{} : m.back();
}

Puesto::Puesto(const fs::path& data) {
    session.setClock([] { return *expr::Date::fromYmd(2026, 6, 30); });
    session.set("g_camino", data.string());
    fichas = std::make_unique<registry::Fichas>(ctx, targets, data);
}

void RegisterTest::SetUp() {
    crearTabla(data(), "ICMAE");
    crearTabla(data(), "ICMATDES");
}

std::unique_ptr<Puesto> RegisterTest::puesto(registry::FichasView* view) {
    auto p = std::make_unique<Puesto>(data());
    p->fichas->setView(view);
    storage::Status s = p->fichas->open();
    EXPECT_TRUE(s.isOk()) << s.message();
    return p;
}

std::vector<std::string> RegisterTest::codigos() const {
    std::vector<std::string> out;
    for (const auto& r : filas(data(), "ICMAE"))
        out.push_back(campo(data(), "ICMAE", r, "matricula"));
    return out;
}

}  // namespace registry_test
