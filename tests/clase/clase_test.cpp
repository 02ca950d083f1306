// The earlier payments form: its variant of the debt engine against the
// payments screen's, its accept checks, and its postings end to end through
// the accounting stand-in, its own scratch tables, payment means and print.
#include "payments/clase_pagos.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "billing/accounting.h"
#include "core/ports/posix_process_runner.h"
#include "core/workspace.h"
#include "payments/abonos.h"
#include "payments/aplicacion.h"
#include "registro_env.h"
#include "test_support/command.h"
#include "test_support/fake_dialogs.h"
#include "test_support/fake_report_viewer.h"
#include "test_support/recording_process_runner.h"

using namespace payments;
using namespace registro_test;
using test_support::FakeDialogs;
namespace fs = std::filesystem;

namespace {

// Fixes the establishment, issue date and kind of movement, leaving the number, amount, year and
// due date to vary between cases.
Fila cargo(const char* numero, const char* monto, int anio, Date vence) {
    Fila f = movimiento("AB123", numero, monto, vence, e10, "FC", anio);
    return f;
}

// One row shape serves both the yearly interest table ICINTEAN and the discount table ICDESCAN,
// since both are keyed by period and concept.
Fila tasaAnual(const char* periodo, const char* porcentaje) {
    return {{"periodo", std::string(periodo)},
            {"porcentaje", D(porcentaje)},
            {"conceptos", std::string("RORAZ")}};
}

// Values debts directly on the engine, with no form or accounting involved. The tests rewrite the
// tables they need on top of the defaults from SetUp.
class ValoracionClase : public ::testing::Test {
protected:
    void SetUp() override {
        prepararCarpeta(carpeta, s);
        s.set("g_liqinteres", 2);  // by months
        s.set("g_redondeo", 0);
        // Two different rates are set up for 2010, 2 in the monthly table and 1 in the yearly one,
        // so the amounts reveal which of them a calculation used.
        std::vector<Fila> meses;
        for (int m = 1; m <= 12; ++m)
            meses.push_back({{"periodo", std::string("2010")},
                             {"mes", m},
                             {"intereses", D("2")},
                             {"conceptos", std::string("RORAZ")}});
        carpeta.crear("ICDIAAC", meses);
        carpeta.crear("ICINTEAN", {tasaAnual("2010", "1")});
    }

    // Without the class's policy the engine gets a null pointer and values as the payments screen
    // does. An engine is built per call, so it works on the tables as they stand at that moment.
    // If the valuation fails, the failure is recorded and an empty result returned, which the
    // callers' size checks then catch.
    Valoracion valorar(Date pago, bool clase) {
        std::shared_ptr<const PoliticaValoracion> p;
        if (clase) p = std::make_shared<PoliticaClase>();
        MotorDeuda motor(carpeta.data(), s, dialogs, p);
        auto v = motor.valorar({"AB123", pago, true, {}});
        EXPECT_TRUE(v.isOk()) << v.status().message();
        return v.isOk() ? std::move(v.value()) : Valoracion{};
    }

    Carpeta carpeta;
    core::Session s;
    FakeDialogs dialogs;
};

}  // namespace

// Each case valued by the class and by the payments screen's engine.
TEST_F(ValoracionClase, DiferenciasConElMotorDeLaPantalla) {
    struct Caso {
        const char* nombre;
        int anio;
        Date vence, pago;
        int cuotas;
        bool conTasaAnual, conDescuento;
        // interest, discount, net, message: the class, then the screen.
        const char *interes, *descuento, *neto, *aviso;
        const char *interesPantalla, *descuentoPantalla, *netoPantalla;
    };
    // On a capital of 1,000,000 the class charges 12 months at 1, 120,000, where the screen counts
    // 11 and charges 110,000. In the second case it takes the monthly rate by days, 1,000,000 x 2
    // x 45 / 3000 = 30,000, against one whole month, 20,000. In the last, the discount of 10 gives
    // 1,000,000 + 120,000 - 100,000 = 1,020,000, while the screen grants none.
    const Caso casos[] = {
        {"anio anterior: 15 de marzo a 10 de febrero cuenta 12 meses", 2009, fechaDe(2010, 3, 15),
         fechaDe(2011, 2, 10), 1, true, false, "120000", "0", "1120000", "", "110000", "0",
         "1110000"},
        {"anio del pago: 45 dias son 45/3000", 2010, fechaDe(2011, 5, 1), fechaDe(2011, 6, 15), 1,
         true, false, "30000", "0", "1030000", "", "20000", "0", "1020000"},
        {"sin fila de ICINTEAN se detiene", 2008, fechaDe(2009, 3, 15), fechaDe(2011, 2, 10), 1,
         false, false, "0", "0", "1000000", "no ha definido los intereses para el año 2009", "0",
         "0", "1000000"},
        {"por cuotas conserva el descuento", 2009, fechaDe(2010, 3, 15), fechaDe(2011, 2, 10), 2,
         true, true, "120000", "-100000", "1020000", "", "110000", "0", "1110000"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The tables are written anew for each case, so nothing carries over from the one before.
        carpeta.crear("ICMAE", {establecimiento("AB123", c.cuotas)});
        carpeta.crear("ICLIQBAS", {base("AB123", std::to_string(c.anio).c_str())});
        carpeta.crear("ICTRAKEL", {cargo("IC000001", "1000000", c.anio, c.vence)});
        // An empty table has to be written when the case has no yearly rate; otherwise the row
        // from SetUp or from the previous case would still be found.
        carpeta.crear("ICINTEAN", c.conTasaAnual ? std::vector<Fila>{tasaAnual("2010", "1")}
                                                 : std::vector<Fila>{});
        carpeta.crear("ICDESCAN", c.conDescuento ? std::vector<Fila>{tasaAnual("2010", "10")}
                                                 : std::vector<Fila>{});
        // Cleared so that the message comparison below sees this valuation alone.
        dialogs.clear();
        const Valoracion v = valorar(c.pago, true);
        ASSERT_EQ(v.deudas.size(), 1u);
        EXPECT_EQ(v.deudas[0].interes, D(c.interes));
        EXPECT_EQ(v.deudas[0].descuen, D(c.descuento));
        EXPECT_EQ(v.deudas[0].neto, D(c.neto));
        // A missing rate must be reported twice over, by the flag and by the message; a case
        // without a message must leave both empty.
        EXPECT_EQ(v.faltanTasas, c.aviso[0] != '\0');
        EXPECT_EQ(dialogs.messageTexts(),
                  c.aviso[0] ? std::vector<std::string>{c.aviso} : std::vector<std::string>{});
        // One instalment is reported even in the case whose establishment has two.
        EXPECT_EQ(v.cuotas, 1);

        dialogs.clear();
        // Same tables and payment date, with just the policy changed, so the differences in the
        // amounts come from PoliticaClase.
        const Valoracion w = valorar(c.pago, false);
        ASSERT_EQ(w.deudas.size(), 1u);
        EXPECT_EQ(w.deudas[0].interes, D(c.interesPantalla));
        EXPECT_EQ(w.deudas[0].descuen, D(c.descuentoPantalla));
        EXPECT_EQ(w.deudas[0].neto, D(c.netoPantalla));
        // Holds for the case without rates too: there the screen charges no interest and does not
        // flag it.
        EXPECT_FALSE(w.faltanTasas);
    }
}

// A later row's year without rates stops with the capitalised message.
TEST_F(ValoracionClase, AnioPosteriorSinTasaSeDetiene) {
    // The only yearly rate is for 2008, which serves the first charge, due that year. The
    // valuation therefore gets past it and stops at the second. In the case table above, where the
    // very first charge lacks its rate, the message begins in lower case.
    carpeta.crear("ICLIQBAS", {base("AB123", "2009"), base("AB123", "2008")});
    carpeta.crear("ICINTEAN", {tasaAnual("2008", "1")});
    carpeta.crear("ICTRAKEL", {cargo("IC000001", "1000", 2007, fechaDe(2008, 3, 15)),
                               cargo("IC000002", "1000", 2009, fechaDe(2010, 3, 15))});
    const Valoracion v = valorar(fechaDe(2011, 2, 10), true);
    EXPECT_TRUE(v.faltanTasas);
    EXPECT_EQ(dialogs.messageTexts(),
              std::vector<std::string>{"No ha definido los intereses para el año 2009"});
}

// Two charges of one concept and due date: the breakdown carries both
// capitals (so both can be paid), with the interest of both.
TEST_F(ValoracionClase, DosCargosDeUnConcepto) {
    carpeta.crear("ICLIQBAS", {base("AB123", "2009")});
    carpeta.crear("ICTRAKEL", {cargo("IC000001", "600000", 2009, fechaDe(2010, 3, 15)),
                               cargo("IC000002", "400000", 2009, fechaDe(2010, 3, 15))});
    const Valoracion v = valorar(fechaDe(2011, 2, 10), true);
    // Charges of the same year, concept and due date are merged into one debt.
    ASSERT_EQ(v.deudas.size(), 1u);
    const Desglose* b = v.desglose(v.deudas[0]);
    // The breakdown is looked up from the debt and may be absent, so the pointer is asserted
    // before use.
    ASSERT_NE(b, nullptr);
    // 600,000 + 400,000 of capital, and 12 months at 1 on the sum give 120,000.
    EXPECT_EQ((*b)[0].capital, D("1000000"));
    EXPECT_EQ((*b)[0].interes, D("120000"));
    EXPECT_EQ(v.deudas[0].interes, D("120000"));
}

namespace {

class ClaseRegistro : public ::testing::Test {
protected:
    void SetUp() override {
        prepararRegistro(carpeta, s, ACCOUNTING_STANDIN);
        // Posting needs these accounting files. A fatal failure in SetUp keeps the test body from
        // running without them.
        ASSERT_TRUE(
            billing::setUpAccountingFiles(runner, billing::HandOverContext::fromSession(s)));
    }

    // Opens the form under the given name, sets the payment date, loads the establishment and
    // hooks up the line capture. The callback keeps a pointer to the fixture, so the form must not
    // outlive it. Null comes back if the form cannot be opened, hence the ASSERT_TRUE in the
    // callers.
    std::unique_ptr<ClasePagos> abrir(const char* nombre) {
        auto c = ClasePagos::abrir(s, dialogs, nombre);
        EXPECT_TRUE(c.isOk());
        if (!c.isOk()) return nullptr;
        EXPECT_TRUE((*c)->cambiarFecha(pago));
        EXPECT_TRUE((*c)->cargar("AB123"));
        (*c)->onLineas = [this](std::vector<LineaPago> l) { lineas = std::move(l); };
        return std::move(c.value());
    }

    // Posts the lines through the stand-in and checks that every voucher of
    // the month table balances.
    void registrar(ClasePagos& c) {
        // Takes the captured lines, so the form's aceptar must have run first.
        Abonos abonos(s, dialogs, runner, c.pagos(), lineas);
        dialogs.clear();
        ASSERT_EQ(abonos.aceptar(), Desenlace::Registrado)
            << ::testing::PrintToString(dialogs.messageTexts());
        // Sums are kept by voucher type plus number, so equal numbers of two types are not mixed.
        // Debits and credits carry opposite signs, and a balanced voucher adds up to zero.
        std::map<std::string, double> porComprobante;
        const auto mes = leer(carpeta.data() / "TRACON06.DBF");
        // Without this an empty month table would pass the balance loop unnoticed.
        EXPECT_FALSE(mes.empty());
        for (const FilaDbf& f : mes)
            porComprobante[f.at("TIPO_COMP") + f.at("COMPROBA")] += std::stod(f.at("MONTO"));
        // The amounts are added as doubles, so a small tolerance absorbs the rounding.
        for (const auto& [k, suma] : porComprobante) EXPECT_NEAR(suma, 0.0, 0.001) << k;
        // Nothing may be left in ICTRACON once the posting is done.
        EXPECT_TRUE(carpeta.filas("ICTRACON").empty());
    }

    Carpeta carpeta;
    core::Session s;
    FakeDialogs dialogs;
    core::PosixProcessRunner runner;
    std::vector<LineaPago> lineas;
};

}  // namespace

// Accepting straight after loading must stop with one message and hand over no lines. The name the
// form is opened under decides what is missing: money received for PAGOS, a marked year for
// PRESCRIPCION.
TEST_F(ClaseRegistro, AceptarSinRecibidoNiAnio) {
    auto c = abrir("PAGOS");
    ASSERT_TRUE(c);
    dialogs.clear();
    c->aceptar();
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"No existe Total Recibido"});
    EXPECT_TRUE(lineas.empty());
    // The first form has to be closed before the second opens, because an open form keeps its
    // scratch tables reserved.
    c.reset();

    auto w = abrir("PRESCRIPCION");
    ASSERT_TRUE(w);
    dialogs.clear();
    w->aceptar();
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"No ha seleccionado año"});
    EXPECT_TRUE(lineas.empty());
}

// 60,000 on a 100,000 row pays 60,000 of its capital; the rest stays open.
TEST_F(ClaseRegistro, AbonoParcialSeRegistraCuadrado) {
    auto c = abrir("PAGOS");
    ASSERT_TRUE(c);
    c->pagos().marcar(0);
    EXPECT_EQ(c->totalDeuda(), D("100000"));
    // Cerrar means the amount was taken and the means dialog may close; less than the total owed
    // is accepted.
    EXPECT_EQ(c->pagos().efectivo("110505", D("60000")), Salida::Cerrar);
    c->aceptar();
    ASSERT_EQ(lineas.size(), 1u);
    // The movement reduces the debt and so is negative, while neto holds the same 60,000 as a
    // positive figure.
    EXPECT_EQ(lineas[0].monto, D("-60000"));
    EXPECT_EQ(lineas[0].neto, D("60000"));
    EXPECT_EQ(lineas[0].tipo_comp, "IN");
    registrar(*c);
}

// A write-off of a row that bears interest: totaldeuda is its net, and the
// line writes off the capital to the configured account on an "NC" voucher
// with no interest paid.
TEST_F(ClaseRegistro, PrescripcionConLaCuentaConfigurada) {
    std::vector<Fila> meses;
    for (int m = 1; m <= 12; ++m)
        meses.push_back({{"periodo", std::string("2010")},
                         {"mes", m},
                         {"intereses", D("2")},
                         {"conceptos", std::string("RORAZ")}});
    // Gives the row a monthly rate, so that a write-off has interest to leave out.
    carpeta.crear("ICDIAAC", meses);
    auto c = abrir("PRESCRIPCION");
    ASSERT_TRUE(c);
    // Replaces the date set by abrir with a later one, by which interest has accrued.
    ASSERT_TRUE(c->pagos().cambiarFecha(fechaDe(2010, 6, 15)));
    c->pagos().marcar(0);
    // 46 days at 2 on 100,000.
    EXPECT_EQ(c->totalDeuda(), D("103067"));
    c->aceptar();
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_EQ(lineas[0].tipo_comp, "NC");
    EXPECT_EQ(lineas[0].cod_de, "5810PRESC");
    // The line carries the capital alone; the 3,067 of interest in the total is neither written
    // off nor recorded as paid.
    EXPECT_EQ(lineas[0].monto, D("-100000"));
    EXPECT_TRUE(lineas[0].interes.isZero());
    registrar(*c);
}

// The class's own tables: temtrakel holds the copy, CAMPOCONCEP the empty
// concept layout, temtrakel1 the lines without the interest budget codes and
// Varias_cuo; the payments screen's copy is not written. A second
// workstation is refused while the form is open; closing drops temtrakel.
TEST_F(ClaseRegistro, TablasPropiasReservadas) {
    auto c = abrir("PAGOS");
    ASSERT_TRUE(c);
    EXPECT_TRUE(carpeta.existe("CAMPOCONCEP"));
    EXPECT_FALSE(carpeta.existe("temptrakel"));
    EXPECT_FALSE(carpeta.existe("campoconcepic"));
    const auto copia = leer(carpeta.data() / "temtrakel.DBF");
    ASSERT_EQ(copia.size(), 4u);
    EXPECT_EQ(copia[0].at("APU_DIR"), "AB123");

    // A forked child plays the second workstation, so the refusal is tried between two processes
    // while the parent's form stays open.
    const pid_t hijo = fork();
    if (hijo == 0) {
        FakeDialogs otros;
        auto segunda = ClasePagos::abrir(s, otros, "PAGOS");
        // The verdict travels as the exit code, 0 for a refusal with one Stop message that names
        // the other workstation. _exit skips the destructors and exit handlers inherited from the
        // parent, so the child neither cleans up the shared folder nor goes on with the remaining
        // tests.
        _exit(!segunda.isOk() && otros.messages().size() == 1 &&
                      otros.messages()[0].icon == core::Icon::Stop &&
                      otros.messages()[0].text.find("otra estación de trabajo") != std::string::npos
                  ? 0
                  : 1);
    }
    int estado = 0;
    ASSERT_EQ(waitpid(hijo, &estado, 0), hijo);
    // The exit code means something only after a normal exit; a child killed by a signal fails
    // here as well.
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);

    c->pagos().marcar(0);
    EXPECT_EQ(c->pagos().efectivo("110505", D("100000")), Salida::Cerrar);
    c->aceptar();
    ASSERT_EQ(lineas.size(), 1u);
    // Read after aceptar, which writes the lines there.
    const auto escritas = leer(carpeta.data() / "temtrakel1.DBF");
    ASSERT_EQ(escritas.size(), 1u);
    EXPECT_EQ(escritas[0].at("MONTO"), "-100000");
    // The count tells whether the column exists at all, whatever its value: COD_PRCOC stays in the
    // layout, the two below are left out of it.
    EXPECT_EQ(escritas[0].count("COD_PRCOC"), 1u);
    EXPECT_EQ(escritas[0].count("IN_PRC"), 0u);
    EXPECT_EQ(escritas[0].count("VARIAS_CUO"), 0u);
    EXPECT_FALSE(carpeta.existe("temptrakel1"));

    // Destroying the form is what closes it: the copy is dropped and the reservation released, as
    // the new opening in the last line proves.
    c.reset();
    EXPECT_FALSE(carpeta.existe("temtrakel"));
    EXPECT_TRUE(ClasePagos::abrir(s, dialogs, "PAGOS").isOk());
}

// The payment date box sets the payment date only; the charge date stays.
TEST_F(ClaseRegistro, FechaDePagoSoloGFecCa) {
    auto c = abrir("PAGOS");
    ASSERT_TRUE(c);
    // Remembered before the change, to show afterwards that it did not move.
    const Date cargo = s.date("g_fec_fc");
    ASSERT_TRUE(c->cambiarFecha(fechaDe(2010, 5, 3)));
    EXPECT_EQ(s.date("g_fec_ca"), fechaDe(2010, 5, 3));
    EXPECT_EQ(s.date("g_fec_fc"), cargo);
    // An empty date is refused.
    EXPECT_FALSE(c->cambiarFecha(Date{}));
}

// The means dialogs with the class's captions and proposals.
TEST_F(ClaseRegistro, MediosConSusRotulos) {
    auto c = abrir("PAGOS");
    ASSERT_TRUE(c);
    c->pagos().marcar(0);
    c->pagos().marcar(1);
    // Paying 40,000 by deposit first makes the proposals differ: cash offers the 210,000 still to
    // be paid of the two marked rows, and the deposit dialog offers the 40,000 already entered.
    ASSERT_EQ(c->pagos().deposito("110505", "D1", D("40000")), Salida::Cerrar);
    // Ends the deposit dialog before another means is opened, as the loop does after each of its
    // cases.
    c->pagos().medioCerrado();
    struct Caso {
        Medio medio;
        std::vector<std::string> cajas;
        bool conPropuesta;
        const char* propuesta;
    };
    const Caso casos[] = {
        {Medio::Efectivo, {"Entidad", "Monto"}, true, "210000"},
        {Medio::Tarjeta, {"Entidad", "Número", "Monto"}, false, nullptr},
        {Medio::Cheque, {"Cuenta", "Entidad", "Número de Cheque", "Monto"}, false, nullptr},
        {Medio::Deposito, {"Entidad", "Número del depósito ", "Monto"}, true, "40000"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.cajas.front() + " " + k.cajas.back() + std::to_string(k.cajas.size()));
        const auto d = c->abrirMedio(k.medio);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->cajas, k.cajas);
        EXPECT_EQ(d->conPropuesta, k.conPropuesta);
        // The cases without a proposal hold a null pointer, which must not reach D.
        if (k.propuesta) {
            EXPECT_EQ(d->propuesta, D(k.propuesta));
        }
        c->pagos().medioCerrado();
    }
}

// The template's 19 columns: prdo before prco, the detail before the base.
TEST(PlantillaClase, DiecinueveColumnas) {
    // The six budget codes get distinct texts, so a swapped pair of columns shows up. They go in
    // as prco, prdo and come out of the template as prdo, prco.
    LineaDesglose l;
    l.codcon = "RORAZ";
    l.capital = D("1000");
    l.presupuesto = {"prc", "prd", "prco", "prdo", "prdoc", "prcoc"};
    l.detalle = "Impuesto";
    l.base = D("5000");
    l.vence = fechaDe(2010, 4, 30);
    const auto filas = plantillaClase({l});
    ASSERT_EQ(filas.size(), 1u);
    const FilaPlantilla& f = filas[0];
    EXPECT_EQ(f.size(), 19u);
    EXPECT_EQ(f[0].text(), "RORAZ");
    EXPECT_EQ(f[2].number(), D("1000"));
    // Columns 10 to 15, counted from 0, hold the budget codes; the detail, the base and the due
    // date close the row.
    const std::vector<std::string> codigos = {f[10].text(), f[11].text(), f[12].text(),
                                              f[13].text(), f[14].text(), f[15].text()};
    EXPECT_EQ(codigos, (std::vector<std::string>{"prc", "prd", "prdo", "prco", "prdoc", "prcoc"}));
    EXPECT_EQ(f[16].text(), "Impuesto");
    EXPECT_EQ(f[17].number(), D("5000"));
    EXPECT_EQ(f[18].date(), fechaDe(2010, 4, 30));
}

// The print: the layout "recibo" reads datos and xemision over the marked rows.
TEST_F(ClaseRegistro, ImprimeReciboConDatosYEmision) {
    const fs::path informes = carpeta.data() / "raiz" / "informes";
    fs::create_directories(informes);
    // The layout must be on disk before printing. The stream is a temporary, so the file is
    // flushed and closed at the end of the statement.
    std::ofstream(informes / "recibo.rpt")
        << "titulo Recibo\n"
           "[encabezado]\n"
           "{datos(1)}|{datos(2)}|{datos(3)}|{datos(4)}|{DTOC(xemision)}\n"
           "[detalle]\n"
           "{ANO, 4, sin-miles}|{NETO, 10, d0}\n";
    auto c = abrir("PAGOS");
    ASSERT_TRUE(c);
    c->pagos().marcar(0);
    test_support::FakeReportViewer viewer;
    // A recording runner takes the place of the real one in the print context, and the finished
    // document goes to the fake viewer, where the test can read its lines.
    test_support::RecordingProcessRunner nadie;
    core::Workspace workspace;
    core::Context ctx{s, dialogs, nadie, workspace};
    ctx.viewer = &viewer;
    dialogs.clear();
    c->imprimir(ctx);
    EXPECT_TRUE(dialogs.messageTexts().empty()) << ::testing::PrintToString(dialogs.messageTexts());
    // One document is asserted before its pages are read.
    ASSERT_EQ(viewer.documents().size(), 1u);
    const auto& lineas = viewer.documents()[0].pages.at(0).lines;
    ASSERT_GE(lineas.size(), 2u);
    // The first four parts come from datos and the last from xemision, formatted by DTOC as day,
    // month and year.
    EXPECT_EQ(lineas[0], "AB123|Tienda AB123|Perez|Ana|01/04/2010");
    // The year prints without a thousands separator, as sin-miles in the layout asks.
    EXPECT_NE(lineas[1].find("2010|"), std::string::npos);
    // Printing leaves the payment date in the session as xemision, which is where the layout finds
    // it.
    EXPECT_EQ(s.date("xemision"), pago);
}
