/*
 * Builds the data folder and session the collection tests run against, and moves data between them
 * and the Python helpers. The row builders feed the tables the Entorno constructor creates;
 * escribirBanco turns payments into JSON and pipes it to the script that produces the bank file;
 * leerConDbfread reads a table back from another script's output. Paths are quoted before they
 * reach a shell command. Each helper process is waited for, so its work is complete when the call
 * returns.
 */
#include "banco.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace recaudo_test {

using billing_test::D;
using billing_test::fechaDe;
using billing_test::Fila;

namespace {

// Single-quotes a shell argument. An inner quote has to close the string, add an escaped quote and
// reopen it: a'b becomes 'a'\''b'.
std::string comillas(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Puts a backslash before quotes and backslashes and copies other bytes as they are, so a UTF-8
// key such as Ñandú passes unchanged.
std::string json(const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

// The last three columns are the concept code behind a prefix: RORAZ gives CXCRORAZ, INARORAZ and
// INVRORAZ, so no two concepts share a value.
Fila hoja(int renglon, const char* codcon) {
    const std::string c(codcon);
    return {{"renglon", renglon},  {"actividad", c},      {"codcon", c},
            {"cxcvac", "CXC" + c}, {"intvac", "INA" + c}, {"intvan", "INV" + c}};
}

// marca fills cntblzar and generar alike: F for the concepts that have movements, P for RECOF,
// which has none.
Fila concepto(const char* codigo, const char* marca) {
    return {{"codcon", std::string(codigo)},
            {"descripcio", std::string(codigo)},
            {"cntblzar", std::string(marca)},
            {"generar", std::string(marca)}};
}

// Movements of one establishment with the same due date end up in one debt row: AB123's 100,000
// and 20,000 give 120,000.
Fila movimiento(const char* mat, const char* codcon, const char* monto, expr::Date vence) {
    return {{"apu_dir", std::string(mat)},
            {"tipo", std::string("FC")},
            {"numero", std::string("IC000001")},
            {"codcon", std::string(codcon)},
            {"prdopago", 2023},
            {"monto", D(monto)},
            {"emision", fechaDe(2023, 3, 1)},
            {"vence", vence},
            {"codigo", std::string("1305")}};
}

Fila base(const char* mat) {
    return {{"matricula", std::string(mat)},
            {"periodo", std::string("2023")},
            {"registro", std::string("01")},
            {"ingresosbr", D("5000000")},
            {"emision", fechaDe(2023, 3, 1)}};
}

}  // namespace

// Returns void because the ASSERT macros need it. A failed one leaves only this function, and the
// caller runs on.
void escribirBanco(const std::filesystem::path& archivo, const std::string& fecha,
                   const std::vector<std::vector<Pago>>& lotes, int errorTotalLote) {
    std::string j = "{\"fecha\": " + json(fecha) +
                    ", \"error_total_lote\": " + std::to_string(errorTotalLote) + ", \"lotes\": [";
    for (size_t l = 0; l < lotes.size(); ++l) {
        j += l ? ", [" : "[";
        for (size_t i = 0; i < lotes[l].size(); ++i) {
            const Pago& p = lotes[l][i];
            // The value travels as a JSON string, so an amount such as 0.01 never passes through a
            // floating-point number on its way to the script.
            j += (i ? ", [" : "[") + json(p.clave) + ", " + json(p.valor) + ", " + json(p.fecha) +
                 "]";
        }
        j += "]";
    }
    j += "]}";
    const std::string cmd = "/usr/bin/python3 " +
                            comillas(VORKA_RECAUDO_DIR "/escribir_recaudo.py") + " " +
                            comillas(archivo.string());
    FILE* p = popen(cmd.c_str(), "w");
    ASSERT_NE(p, nullptr);
    fputs(j.c_str(), p);
    // pclose ends the script's input, waits for it and gives its exit status; on failure the JSON
    // sent is printed.
    ASSERT_EQ(pclose(p), 0) << j;
}

Entorno::Entorno(int filasDiaac) {
    billing_test::prepararSesion(session, fechaDe(2024, 6, 15));
    session.set("g_liqinteres", 1);  // by days
    session.set("g_fechaliq", 2);    // from the due date
    session.set("g_camino", carpeta.path().string());
    session.set("dorumcamino", std::string("/raiz/del/programa/"));

    carpeta.crear("ICMAE", {{{"matricula", std::string("AB123")}, {"cuotas", 1}},
                            {{"matricula", std::string("CD456")}, {"cuotas", 1}},
                            {{"matricula", std::string("EF789")}, {"cuotas", 1}}});
    carpeta.crear("ICLIQBAS", {base("AB123"), base("CD456")});
    carpeta.crear("ICTRAKEL", {movimiento("AB123", "RORAZ", "100000", fechaDe(2023, 4, 30)),
                               movimiento("AB123", "AVYTA", "20000", fechaDe(2023, 4, 30)),
                               movimiento("AB123", "RORAZ", "30000", fechaDe(2023, 8, 31)),
                               movimiento("CD456", "RORAZ", "50000", fechaDe(2023, 6, 30)),
                               movimiento("EF789", "RORAZ", "1000", fechaDe(2023, 6, 30))});
    carpeta.crear("ICMLQPRV", {hoja(1, "RORAZ"), hoja(2, "AVYTA"), hoja(3, "RECOF")});
    carpeta.crear("ICCONCEP",
                  {concepto("RORAZ", "F"), concepto("AVYTA", "F"), concepto("RECOF", "P")});
    carpeta.reglas("RORAZ", {{.porcentaje = "0"}});
    carpeta.reglas("AVYTA", {{.porcentaje = "0"}});
    // Three instalments give 3,000 and one gives 1,000, so the amount shows which instalment count
    // a valuation used.
    carpeta.reglas("RECOF", {{.base = "=XCUOTAS*1000"}});
    carpeta.crear("ICPARAME", {{{"sdmlv", D("40000")}}});
    carpeta.crear("ICINTEAN");
    carpeta.crear("ICDESCAN");
    std::vector<Fila> meses;
    for (int m = 1; m <= 12; ++m)
        meses.push_back({{"periodo", std::string("2024")},
                         {"mes", m},
                         {"intereses", expr::Decimal::fromInt(m)},
                         {"conceptos", std::string("RORAZ,AVYTA")}});
    carpeta.crear("ICDIAAC", meses);
    carpeta.crear("ICMATDES");
    carpeta.crear("ICDESESP");

    // P1 pays AB123 in three instalments; P10 shares P1's first characters.
    const std::string cmd = "/usr/bin/python3 " + comillas(VORKA_RECAUDO_DIR "/crear_jvmae.py") +
                            " " + comillas(carpeta.path().string()) + " " +
                            std::to_string(filasDiaac) +
                            " P1:AB123:3 P10:CD456:1 P2:CD456:1 P3:EF789:1";
    // A constructor cannot hold an ASSERT, so a failed script is reported and the test goes on.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// Puts the payments in one lot with its total unaltered; tests that need several lots or a false
// total call escribirBanco directly.
std::filesystem::path Entorno::banco(const std::string& nombre, const std::string& fecha,
                                     const std::vector<Pago>& pagos) {
    const auto ruta = carpeta.path() / nombre;
    escribirBanco(ruta, fecha, {pagos});
    return ruta;
}

std::vector<std::string> leerConDbfread(const std::filesystem::path& tabla) {
    const std::string cmd =
        "/usr/bin/python3 " + comillas(VORKA_LEER_DBF) + " " + comillas(tabla.string());
    std::vector<std::string> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::string linea;
    // fgets brings at most 4,095 characters, so a longer row arrives in pieces that pile up in
    // linea until the newline ends it.
    while (fgets(buf, sizeof buf, p)) {
        linea += buf;
        if (!linea.empty() && linea.back() == '\n') {
            linea.pop_back();
            out.push_back(linea);
            linea.clear();
        }
    }
    EXPECT_EQ(pclose(p), 0);
    return out;
}

}  // namespace recaudo_test
