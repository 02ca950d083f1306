/*
 * Gives the payment tests one known starting state. The row builders fill in the fields that the
 * cases have in common, and prepararCarpeta writes the tables from those rows and puts the
 * settings into the session. It has to run before the screen is opened; a test that needs other
 * data then adds rows or replaces single tables with the same builders. The amounts are repeated
 * as literals in the tests, so a change here has to be carried over there.
 */
#pragma once
// The small data folder of the payments screen's tests: three establishments
// (AB123 with four open due dates in 2010 of 100,000, 150,000, 30,000 and
// 20,000; CD456 with one of 70,000; PAGAD with all paid), a one-concept sheet,
// discounts authorised and a cash entity.
#include "carpeta.h"
#include "core/session.h"
#include "core/settings.h"

namespace pagos_test {

using billing_test::Carpeta;
using billing_test::D;
using billing_test::fechaDe;
using billing_test::Fila;
using expr::Date;

// Earlier than pago, because a row issued after the payment date cannot be marked.
inline const Date e10 = fechaDe(2010, 3, 1);
inline const Date pago = fechaDe(2010, 4, 1);  // before every due date: no interest

// The amount comes as text and may be negative, as in the "-5000" that cancels a debt.
inline Fila movimiento(const char* matricula, const char* numero, const char* monto, Date vence,
                       Date emision = e10, const char* tipo = "FC", int anio = 2010) {
    return {{"apu_dir", std::string(matricula)},
            {"tipo", std::string(tipo)},
            {"numero", std::string(numero)},
            {"codcon", std::string("RORAZ")},
            {"prdopago", anio},
            {"monto", D(monto)},
            {"emision", emision},
            {"vence", vence},
            {"codigo", std::string("1305RORAZ")},
            {"detalle", std::string("Impuesto")},
            {"base_imp", D("1000")}};
}

inline Fila base(const char* matricula, const char* periodo) {
    return {{"matricula", std::string(matricula)},
            {"periodo", std::string(periodo)},
            {"registro", std::string("01")},
            {"ingresosbr", D("5000000")},
            {"emision", e10}};
}

// With cuotas at 2 the extra discount is refused, as PorCuotasSinDescuento checks.
inline Fila establecimiento(const char* matricula, int cuotas = 1) {
    return {{"matricula", std::string(matricula)},
            {"cuotas", cuotas},
            {"nombre_est", std::string("Tienda ") + matricula},
            {"apellidos", std::string("Perez")},
            {"nombres", std::string("Ana")}};
}

inline void prepararCarpeta(Carpeta& carpeta, core::Session& s) {
    // The session is prepared with a date after every due date, so tests that want no interest
    // move the payment date back to pago.
    billing_test::prepararSesion(s, fechaDe(2011, 6, 15));
    s.set(core::settings::kCamino, carpeta.data().string());
    s.set("g_liqinteres", 1);
    s.set("g_fechaliq", 2);
    carpeta.crear("ICMAE",
                  {establecimiento("AB123"), establecimiento("CD456"), establecimiento("PAGAD")});
    carpeta.crear("ICLIQBAS",
                  {base("AB123", "2010"), base("CD456", "2010"), base("PAGAD", "2010")});
    carpeta.crear("ICMLQPRV", {{{"renglon", 1},
                                {"actividad", std::string("RORAZ")},
                                {"codcon", std::string("RORAZ")},
                                {"cxcvac", std::string("CXC")}}});
    carpeta.crear("ICCONCEP", {{{"codcon", std::string("RORAZ")},
                                {"descripcio", std::string("Impuesto")},
                                {"cntblzar", std::string("F")},
                                {"generar", std::string("F")}}});
    carpeta.reglas("RORAZ", {{.porcentaje = "0"}});
    carpeta.crear("ICPARAME", {{{"sdmlv", D("40000")}, {"autodesc", 1}}});
    // AB123 adds up to 300,000. The two PAGAD rows share a number and cancel out, 5,000 - 5,000 =
    // 0, so loading it finds no debt.
    carpeta.crear("ICTRAKEL",
                  {movimiento("AB123", "IC000001", "100000", fechaDe(2010, 4, 30)),
                   movimiento("AB123", "IC000002", "150000", fechaDe(2010, 6, 30)),
                   movimiento("AB123", "IC000003", "30000", fechaDe(2010, 8, 31)),
                   movimiento("AB123", "IC000004", "20000", fechaDe(2010, 10, 31)),
                   movimiento("CD456", "IC000005", "70000", fechaDe(2010, 4, 30)),
                   movimiento("PAGAD", "IC000006", "5000", fechaDe(2010, 4, 30)),
                   movimiento("PAGAD", "IC000006", "-5000", fechaDe(2010, 4, 30), e10, "CA")});
    carpeta.crear("ICINTEAN");
    carpeta.crear("ICDESCAN");
    std::vector<Fila> meses;
    // One row for each month of 2010. SinTasasDelMesNadaSeMarca replaces the table to leave the
    // payment's month out.
    for (int m = 1; m <= 12; ++m) meses.push_back({{"periodo", std::string("2010")}, {"mes", m}});
    carpeta.crear("ICDIAAC", meses);
    carpeta.crear("ICMATDES");
    carpeta.crear("ICDESESP");
    // The cash dialog needs a row of type FE; codes such as TJ01 are not listed, and the tests
    // record them all the same.
    carpeta.crear("ICEBADE", {{{"tipo", std::string("FE")},
                               {"codigo", std::string("110505")},
                               {"nombre", std::string("Caja")}}});
    carpeta.crear("ICFRMPGO");
    carpeta.crear("ICRECIBO");
}

}  // namespace pagos_test
