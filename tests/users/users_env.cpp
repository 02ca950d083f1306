/*
 * Builds the small world the user tests run in and reads back what they stored. Env fixes the
 * date, points the session at a temporary folder and creates the three tables there from their
 * templates. usuario() then hashes a password and appends the row through agregar(), and fila()
 * finds it again through filas(). The helpers open the table anew on each call and close it on
 * return, so they see what is on disk and hold nothing between steps.
 */
#include "users_env.h"

#include "catalog/users_password.h"
#include "core/files.h"
#include "layout_file.h"
#include "storage/folder.h"

namespace fs = std::filesystem;

namespace users_test {

// ASSERT leaves just this function, so the caller goes on after a failure; it needs a void return
// type, which is why agregar() uses EXPECT and returns 0 instead.
void crearTabla(const fs::path& folder, std::string_view table) {
    auto l = templates::readLayoutFile(fs::path(VORKA_LAYOUTS_DIR) / (std::string(table) + ".txt"));
    ASSERT_TRUE(l.isOk()) << l.status().message();
    auto t = storage::Table::create(folder / (std::string(table) + ".DBF"), l->fields, l->flavor);
    ASSERT_TRUE(t.isOk()) << t.status().message();
    for (const auto& tag : l->tags) ASSERT_TRUE((*t)->addTag(tag).isOk()) << tag.name;
}

uint32_t agregar(const fs::path& folder, std::string_view table, const Fila& fila) {
    auto df = storage::DataFolder::open(folder);
    EXPECT_TRUE(df.isOk());
    auto t = (*df)->openTable(table);
    EXPECT_TRUE(t.isOk()) << t.status().message();
    if (!t) return 0;
    // Starts from a blank record so that fields not named keep their empty values. An unknown name
    // fails the test and is skipped, and if a name is repeated the last value stays.
    storage::Record r = (*t)->blank();
    for (const auto& [name, v] : fila) {
        int i = (*t)->fieldIndex(name);
        EXPECT_GE(i, 0) << name;
        if (i >= 0) r[static_cast<size_t>(i)] = v;
    }
    auto recno = (*t)->append(r);
    EXPECT_TRUE(recno.isOk());
    return recno ? *recno : 0;
}

std::vector<std::map<std::string, std::string>> filas(const fs::path& folder,
                                                      std::string_view table) {
    std::vector<std::map<std::string, std::string>> out;
    auto p = storage::findFile(folder, table);
    // A table that is missing or cannot be opened gives the same empty list as one with no visible
    // rows.
    if (!p) return out;
    auto t = storage::Table::open(*p, {storage::OpenMode::ReadOnly});
    if (!t) return out;
    for (auto cur = (*t)->scan(); cur.valid(); (void)cur.next()) {
        std::map<std::string, std::string> row;
        for (size_t i = 0; i < (*t)->fields().size(); ++i) {
            std::string name = (*t)->fields()[i].name;
            // tolower needs a value in the range of unsigned char; a negative char would be
            // undefined behaviour.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            expr::Value v = cur.get(static_cast<int>(i));
            if (v.isText())
                row[name] = std::string(core::text::trim(v.text()));
            else if (v.isLogical())
                row[name] = v.logical() ? "T" : "F";
            else if (v.isDate())
                row[name] = v.date().isEmpty() ? "" : v.date().dtos();
            else if (v.isNumber())
                row[name] = v.number().toString();
        }
        out.push_back(std::move(row));
    }
    return out;
}

Env::Env() {
    // With a fixed date the tests can compare stored dates as text, such as "20261231".
    session.setClock([] { return *expr::Date::fromYmd(2026, 12, 31); });
    session.set("g_camino", tmp.path().string());
    install.pad = kPad;
    install.key = kKey;
    for (const char* t : {"ICPASSWO", "ICUSUARI", "ICREGIST"}) crearTabla(tmp.path(), t);
}

// The name is stored as given, while the login raises what is typed to upper case, so tests pass
// names in upper case.
void Env::usuario(const std::string& nombre, const std::string& pass,
                  const std::vector<std::string>& flags, bool bloqueado) {
    auto hash = catalog::hashPassword(pass, catalog::PasswordCost::minimal());
    ASSERT_TRUE(hash.has_value());
    Fila f = {{"nombreuser", nombre}, {"pass", *hash}, {"lockuser", bloqueado}};
    for (const auto& flag : flags) f.emplace_back(flag, true);
    agregar(data(), "ICPASSWO", f);
}

std::map<std::string, std::string> Env::fila(const std::string& nombre) const {
    // The name must match exactly, including case, and the first matching visible row is returned.
    for (auto& r : filas(data(), "ICPASSWO"))
        if (r["nombreuser"] == nombre) return r;
    return {};
}

}  // namespace users_test
