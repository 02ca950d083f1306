/*
 * Prepares the migration tests' data and reads tables back as text for comparison. Tables come in
 * two ways: a Python script writes the earlier ones from JSON, and the Entorno constructor creates
 * the system's own, empty. They are read in two ways as well, through the folder's reader or
 * through python3-dbfread, and both give one line per row with values joined by bars, so the
 * expected strings look alike.
 */
#include "anterior.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/settings.h"
#include "core/text.h"
#include "test_support/command.h"

namespace migracion_test {

using test_support::runCommand;
using test_support::shellQuoted;

void escribirAnterior(const std::filesystem::path& carpeta, const std::string& tablas) {
    const auto json = carpeta / "anterior.json";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(json) << tablas;
    const auto r =
        runCommand("/usr/bin/python3 " +
                   shellQuoted(std::filesystem::path(VORKA_MIGRACION_DIR) / "crear_anterior.py") +
                   " " + shellQuoted(carpeta) + " " + shellQuoted(json) + " 2>&1");
    // A failure returns from this function alone, with the script's output in the message and the
    // JSON left in the folder; the calling test goes on.
    ASSERT_EQ(r.status, 0) << r.out;
    std::filesystem::remove(json);
}

Entorno::Entorno() {
    billing_test::prepararSesion(session, billing_test::fechaDe(2026, 6, 15));
    session.set(core::settings::kCamino, carpeta.path().string());
    for (const char* t : {"ICTRAKEL", "ICMAE", "ICACTIV", "ICMATACT", "ICLIQBAS", "ICMLQPRV",
                          "ICCONSEC", "ICCONCEP", "ICTRASAL"})
        carpeta.crear(t);
}

namespace {
// A blank date gives an empty text, and a value of no known kind gives "?".
std::string texto(const expr::Value& v) {
    if (v.isText()) return core::text::trimmed(v.text());
    if (v.isNumber()) return v.number().toString();
    if (v.isDate()) return v.date().isEmpty() ? std::string() : v.date().dmy();
    if (v.isLogical()) return v.logical() ? "T" : "F";
    return "?";
}
}  // namespace

std::vector<std::string> Entorno::filas(std::string_view tabla) const {
    std::vector<std::string> out;
    for (const auto& r : carpeta.rows(tabla)) {
        std::string l;
        for (size_t i = 0; i < r.size(); ++i) l += (i ? "|" : "") + texto(r[i]);
        out.push_back(l);
    }
    return out;
}

std::vector<std::string> Entorno::filas(std::string_view tabla,
                                        const std::vector<std::string>& campos) const {
    std::vector<std::string> out;
    for (const auto& r : carpeta.rows(tabla)) {
        std::string l;
        for (size_t i = 0; i < campos.size(); ++i)
            l += (i ? "|" : "") + texto(carpeta.field(tabla, r, campos[i]));
        out.push_back(l);
    }
    return out;
}

std::vector<std::string> leerConDbfread(const std::filesystem::path& tabla,
                                        const std::vector<std::string>& campos) {
    std::string lista;
    // Builds the Python list body: fields a and b become 'a', 'b'.
    for (const auto& c : campos) lista += (lista.empty() ? "'" : ", '") + c + "'";
    // Floats are cut to match: 1500.5 prints as 1500.50 and becomes 1500.5, while 100.0 becomes
    // 100, as the zeros stop being stripped at the point.
    const std::string script =
        "import sys, dbfread, datetime\n"
        "t = dbfread.DBF(sys.argv[1], encoding='cp1252', lowernames=True)\n"
        "def v(x):\n"
        "    if x is None: return ''\n"
        "    if isinstance(x, bool): return 'T' if x else 'F'\n"
        "    if isinstance(x, datetime.date): return x.strftime('%d/%m/%Y')\n"
        "    if isinstance(x, float): return ('%.2f' % x).rstrip('0').rstrip('.')\n"
        "    return str(x).strip()\n"
        "for r in t:\n"
        "    print('|'.join(v(r[c]) for c in [" +
        lista + "]))\n";
    std::istringstream in(test_support::runPythonScript(script, tabla));
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace migracion_test
