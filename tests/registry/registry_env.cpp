/*
 * Puts together the data folder and the workstations that the register tests run on, and turns
 * what the register leaves behind (stored values, file bytes, dialog entries) into things a test
 * can compare directly. SetUp lays out both tables before a test appends rows, and puesto() then
 * builds a workstation on that folder and opens its register. Rows are read back through the
 * folder, not the workstation, so a check sees what was stored, not what is on screen.
 */
#include "registry_env.h"

#include <fstream>
#include <sstream>

#include "core/settings.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace registry_test {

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

std::string texto(const expr::Value& v) {
    if (v.isText()) return core::text::trimmedRight(v.text());
    if (v.isNumber()) return v.number().toString();
    if (v.isLogical()) return v.logical() ? ".T." : ".F.";
    return v.isDate() ? v.date().dtos() : std::string();
}

std::string bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives the stream nothing to insert, so the result stays "".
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
    // A fixed day keeps date-dependent results the same whenever the tests run.
    session.setClock([] { return *expr::Date::fromYmd(2026, 6, 30); });
    session.set(core::settings::kCamino, data.string());
    fichas = std::make_unique<registry::Fichas>(ctx, targets, data);
}

void RegisterTest::SetUp() {
    m_folder.table(registry::kIcmae, {}, {}, true);
    m_folder.table(registry::kIcmatdes, {}, {}, true);
}

std::unique_ptr<Puesto> RegisterTest::puesto(registry::FichasView* view) {
    auto p = std::make_unique<Puesto>(data());
    p->fichas->setView(view);
    storage::Status s = p->fichas->open();
    // EXPECT, because ASSERT needs a void function; a failed open is reported and the workstation
    // is still returned.
    EXPECT_TRUE(s.isOk()) << s.message();
    return p;
}

std::vector<std::string> RegisterTest::codigos() const {
    std::vector<std::string> out;
    for (const auto& r : m_folder.rows("ICMAE")) out.push_back(campo("ICMAE", r, "matricula"));
    return out;
}

}  // namespace registry_test
