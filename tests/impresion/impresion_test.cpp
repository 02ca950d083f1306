// The print button of the payments screen over a small data folder: the
// options' year filters, the dialog's checks and its kept name, the bill's
// values, the barcode sheet's tables and the runner's command line.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/report/messages.h"
#include "core/text.h"
#include "impresion_env.h"
#include "test_support/command.h"
#include "test_support/qt_environment.h"

using namespace impresion_test;
using payments::OpcionesImpresion;
namespace t = payments::textos_impresion;
namespace fs = std::filesystem;

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("impresion_test"));

namespace {

// The tax years of the rows of a table, in order.
std::vector<int> anios(const test_support::TempDataFolder& c, const char* tabla) {
    std::vector<int> out;
    for (const auto& r : c.rows(tabla))
        out.push_back(static_cast<int>(c.field(tabla, r, "ANO").number().toInt64()));
    return out;
}

// A dialog that takes option `n` (with "Desde" and "Hasta" for option 5),
// names `reporte` and accepts.
std::function<void(OpcionesImpresion&)> acepta(int n, std::string reporte = "recibo",
                                               std::string observacion = "", int desde = 0,
                                               int hasta = 0) {
    return [=](OpcionesImpresion& op) {
        op.elegir(n);
        if (desde) op.setDesde(desde);
        if (hasta) op.setHasta(hasta);
        op.nombre = reporte;
        op.observacion = observacion;
        EXPECT_EQ(op.aceptar(), OpcionesImpresion::Campo::Ninguno);
    };
}

}  // namespace

// Rows of 2009, 2010 and 2011 marked, the second row of 2011 not: each
// option prints its years of the marked rows only.
TEST(Impresion, CadaOpcionImprimeSusAniosDeLasFilasMarcadas) {
    struct Caso {
        int opcion;
        int desde, hasta;
        std::vector<int> anios;
    } casos[] = {{1, 0, 0, {2009, 2010, 2011}},
                 {2, 0, 0, {2011}},
                 {3, 0, 0, {2009}},
                 {4, 0, 0, {2009, 2010, 2011}},
                 {5, 2010, 2011, {2010, 2011}}};
    Entorno e;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.opcion);
        const size_t antes = e.viewer.documents().size();
        e.imprimir(acepta(c.opcion, "recibo", "", c.desde, c.hasta));
        EXPECT_EQ(anios(e.carpeta, "Factura"), c.anios);
        EXPECT_EQ(e.viewer.documents().size(), antes + 1);
        EXPECT_EQ(e.session.integer("G_OpcPagosOpciones"), c.opcion);
    }
    // CamPago holds every marked row, the screen was hidden while previewing.
    EXPECT_EQ(anios(e.carpeta, "CamPago"), (std::vector<int>{2009, 2010, 2011}));
    EXPECT_EQ(e.pantalla,
              (std::vector<bool>{false, true, false, true, false, true, false, true, false, true}));
    EXPECT_TRUE(e.dialogs.messages().empty());
}

// Closing by the window box keeps the filter the last change preset (2:
// the year before the working year); "Cancelar" and an interval the wrong
// way round print nothing.
TEST(Impresion, VentanaCancelarEIntervaloAlReves) {
    Entorno e;
    e.imprimir([](OpcionesImpresion& op) {
        op.elegir(3);
        op.elegir(2);
        op.cerrarVentana();
    });
    EXPECT_EQ(anios(e.carpeta, "Factura"), std::vector<int>{2010});
    ASSERT_EQ(e.viewer.documents().size(), 1u);

    e.imprimir([](OpcionesImpresion& op) { op.cancelar(); });
    e.imprimir([](OpcionesImpresion& op) {
        op.elegir(5);
        op.setDesde(2011);
        op.setHasta(2010);
        EXPECT_EQ(op.aceptar(), OpcionesImpresion::Campo::Desde);
        EXPECT_FALSE(op.cerrado());  // the clerk may mend the years
        op.cerrarVentana();
    });
    EXPECT_EQ(e.viewer.documents().size(), 1u);
    ASSERT_EQ(e.dialogs.messages().size(), 1u);
    EXPECT_EQ(e.dialogs.messages()[0].text, t::kAniosIncorrectos);
    EXPECT_EQ(e.dialogs.messages()[0].icon, core::Icon::Information);
    EXPECT_EQ(e.dialogs.messages()[0].title, core::kTitulo);
}

// The name typed is proposed again, also after "Cancelar"; a name that
// cannot name a layout is refused and not kept.
TEST(Impresion, ElNombreSeGuardaYSePropone) {
    Entorno e;
    auto abrir = [&] { return OpcionesImpresion(e.session, e.dialogs, e.carpeta.path()); };
    {
        auto op = abrir();
        EXPECT_EQ(op.nombre, "recibo");
        EXPECT_EQ(op.opcion(), 2);
        EXPECT_TRUE(op.restriccion().vacia());
        EXPECT_FALSE(op.intervaloHabilitado());
        EXPECT_EQ(op.desde(), 2011);
        op.nombre = " VELDROBANCO ";
        EXPECT_EQ(op.aceptar(), OpcionesImpresion::Campo::Ninguno);
    }
    e.session.set("G_NOMREPORTE", std::string("recibo"));  // a new payments screen
    {
        auto op = abrir();
        EXPECT_EQ(op.nombre, "VELDROBANCO");
        op.nombre = "otro";
        op.cancelar();
    }
    for (const char* malo : {"../../etc/passwd", "informes/../x", "a;b", ""}) {
        SCOPED_TRACE(malo);
        auto op = abrir();
        EXPECT_EQ(op.nombre, "VELDROBANCO");
        op.nombre = malo;
        EXPECT_EQ(op.aceptar(), OpcionesImpresion::Campo::Nombre);
        EXPECT_EQ(e.dialogs.messages().back().text,
                  core::report::msg::nombreInvalido(core::text::trimmed(malo)));
        op.cancelar();
    }
    std::ifstream in(e.carpeta / "nomrepor2.mem");
    std::string linea;
    std::getline(in, linea);
    EXPECT_EQ(linea, "G_NOMREPORTE=VELDROBANCO");
}

TEST(Impresion, FechaLimiteEsElUltimoDiaDelMes) {
    struct Caso {
        int y, m;
        const char* texto;
    } casos[] = {{2024, 2, "29 Febrero 2024"},
                 {2023, 2, "28 Febrero 2023"},
                 {2011, 6, "30 Junio 2011"},
                 {2011, 12, "31 Diciembre 2011"}};
    for (const Caso& c : casos)
        EXPECT_EQ(payments::fechaLimite(fechaDe(c.y, c.m, 10)), c.texto) << c.texto;
}

TEST(Impresion, VencimientoDeLaObservacion) {
    struct Caso {
        const char* obs;
        const char* dtos;  // nullptr: refused
    } casos[] = {{"31/03/2024", "20240331"},
                 {" 29-02-2024 ", "20240229"},
                 {"31032024", "20240331"},
                 {"29/02/2023", nullptr},
                 {"31/3/2024", nullptr},
                 {"pagar el 31/03/2024", nullptr},
                 {"", nullptr}};
    for (const Caso& c : casos) {
        auto d = payments::venceDeObservacion(c.obs);
        EXPECT_EQ(d ? d->dtos() : std::string("-"), c.dtos ? c.dtos : "-") << c.obs;
    }
}

// The bill: the working year's receipt number, the bank values of the
// VELDRO names (only two entities listed: the third empty), g_fechalimite,
// and the prompt-payment discount of the bill's own schedule.
TEST(Impresion, ValoresDeLaFactura) {
    Entorno e;
    e.imprimir(acepta(4, "VELDROBANCO", "Pague a tiempo"));
    EXPECT_EQ(e.session.text("NumeroRecibo"), "IC000300");
    EXPECT_EQ(e.session.text("NombreBco1"), "Banco Agrario");
    EXPECT_EQ(e.session.text("NumeroCta2"), "987-65432-1");
    EXPECT_EQ(e.session.text("NombreBco3"), "");
    EXPECT_EQ(e.session.text("NumeroCta3"), "");
    EXPECT_EQ(e.session.text("g_fechalimite"), "30 Junio 2011");
    EXPECT_EQ(e.session.text("g_observa"), "Pague a tiempo");
    EXPECT_EQ(e.session.text("G_Observacion").size(), 100u);
    ASSERT_EQ(e.viewer.documents().size(), 1u);
    std::string texto;
    for (const auto& l : e.viewer.documents()[0].pages[0].lines) texto += l + "\n";
    // 2009 owes 100,000 (no rate of its own); with the schedule's first row
    // (10 % of RORAZ) it would pay 90,000.
    const size_t fila2009 = texto.find("\n2009 ");
    ASSERT_NE(fila2009, std::string::npos) << texto;
    const std::string linea =
        texto.substr(fila2009 + 1, texto.find('\n', fila2009 + 1) - fila2009 - 1);
    EXPECT_NE(linea.find("100.000"), std::string::npos) << linea;
    EXPECT_EQ(linea.substr(linea.size() - 6), "90.000") << linea;
    EXPECT_NE(texto.find("Banco de Bogotá 987-65432-1"), std::string::npos) << texto;
    // The bill's table as an outside reader sees it: CamPago's columns and
    // the observation.
    EXPECT_EQ(test_support::runPythonScript(R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1] + '/Factura.DBF')
print(' '.join(t.field_names))
for r in t:
    print(r['PERIODO'], r['VENCE_A'], r['NETO'], r['RORAZ'], r['VENCE_B'], r['ANO'], r['MATRICULA'],
          r['OBSERVA'].strip())
)",
                                            e.carpeta.path()),
              "FILA PERIODO TOTALBASE VLRLIQ EMISION VENCE_A INTERES DESCUEN NETO DIAS MARCAR "
              "CODIGO RORAZ VENCE_B ANO APU_DIR MATRICULA OBSERVA\n"
              "2009 2009-04-30 100000 100000 2009-04-30 2009 AB123 Pague a tiempo\n"
              "2010 2010-04-30 180000 200000 2010-04-30 2010 AB123 Pague a tiempo\n"
              "2011 2011-04-30 270000 300000 2011-04-30 2011 AB123 Pague a tiempo\n");
    EXPECT_NE(texto.find("Recibo No. IC000300"), std::string::npos) << texto;
}

TEST(Impresion, SinConsecutivosAvisaYSigue) {
    Entorno e;
    e.carpeta.table("ICCONSEC");
    e.imprimir(acepta(4));
    ASSERT_FALSE(e.dialogs.messages().empty());
    EXPECT_EQ(e.dialogs.messages()[0].text, t::kSinConsecutivos);
    EXPECT_EQ(e.dialogs.messages()[0].icon, core::Icon::Stop);
    EXPECT_EQ(e.viewer.documents().size(), 1u);
}

TEST(Impresion, SinFilasMarcadasNoAbreElDialogo) {
    Entorno e(0);
    bool abierto = false;
    e.imprimir([&](OpcionesImpresion&) { abierto = true; });
    EXPECT_FALSE(abierto);
    EXPECT_EQ(e.dialogs.messageTexts(), std::vector<std::string>{std::string(t::kSinMarcas)});
}

// "VELDROCODBARRA": the tables for the runner, then the runner started from
// the program root, without waiting, with the dates as yyyymmdd; no preview.
TEST(Impresion, HojaDeCodigoDeBarras) {
    Entorno e;
    e.imprimir(acepta(2, "veldrocodbarra", "31/03/2024"));
    EXPECT_TRUE(e.viewer.documents().empty());
    EXPECT_TRUE(e.pantalla.empty());
    ASSERT_EQ(e.runner.calls().size(), 1u);
    const auto& c = e.runner.calls()[0];
    EXPECT_EQ(c.program.filename(), "pelnaco.exe");
    EXPECT_TRUE(fs::equivalent(c.workingFolder, e.carpeta.root()));
    EXPECT_FALSE(c.wait);
    EXPECT_EQ(c.args, (std::vector<std::string>{"veldrobanco_ic", "ejecutar",
                                                e.carpeta.root().string() + "/", "DATOS",
                                                "20110615", "20240331", "AB123.pdf"}));
    // Every marked row, whatever the year filter, read by an outside reader.
    const std::string leido = test_support::runPythonScript(R"(
import sys, dbfread
for nombre in ('ICFACTURA', 'crFactura'):
    t = dbfread.DBF(sys.argv[1] + '/' + nombre + '.DBF')
    print(nombre, ' '.join(t.field_names))
    for r in t:
        print(' '.join(str(r[f]) for f in t.field_names))
)",
                                                            e.carpeta.path());
    EXPECT_EQ(leido,
              "ICFACTURA IDMATRICUL NOMBRE_EST NUM_IDE_ES APELLIDOS NOMBRES DIRECCION INDUSTRIAL "
              "COMERCIAL SERVICIOS FINANCIERO INTERES ANO AVITA BOMBE EXTEM FORMU RECIB RORAZ "
              "JUEGO PATNE RTICA PESAS NUMERORC EMISION NETO DESCUEN MATRICULA SANMI VENCE_A\n"
              "AB123 Tienda La Económica 900123456 Peña Ana Calle 5 # 3-20 False True False False "
              "0 2009 0 0 0 0 0 100000 0 0 0 0 0 2009-03-01 100000 0 AB123 0 2009-04-30\n"
              "AB123 Tienda La Económica 900123456 Peña Ana Calle 5 # 3-20 False True False False "
              "0 2010 0 0 0 0 0 200000 0 0 0 0 0 2010-03-01 200000 -20000 AB123 0 2010-04-30\n"
              "AB123 Tienda La Económica 900123456 Peña Ana Calle 5 # 3-20 False True False False "
              "0 2011 0 0 0 0 0 300000 0 0 0 0 0 2011-03-01 270000 0 AB123 0 2011-04-30\n"
              "crFactura INTERES ANO AVITA BOMBE EXTEM FORMU RECIB RORAZ JUEGO PATNE RTICA PESAS "
              "NETO DESCUEN NUMERORC EMISION MATRICULA SANMI VENCE_A\n"
              "0 2009 0 0 0 0 0 100000 0 0 0 0 100000 0 0 2009-03-01 AB123 0 2009-04-30\n"
              "0 2010 0 0 0 0 0 200000 0 0 0 0 200000 -20000 0 2010-03-01 AB123 0 2010-04-30\n"
              "0 2011 0 0 0 0 0 300000 0 0 0 0 270000 0 0 2011-03-01 AB123 0 2011-04-30\n");
}

TEST(Impresion, HojaSinFechaValidaNoArrancaNada) {
    Entorno e;
    e.imprimir(acepta(4, "VELDROCODBARRA", "hasta el 31 de marzo"));
    EXPECT_TRUE(e.runner.calls().empty());
    EXPECT_TRUE(e.viewer.documents().empty());
    EXPECT_EQ(e.dialogs.messageTexts(), std::vector<std::string>{std::string(t::kFechaLimite)});
}
