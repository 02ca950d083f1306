/*
 * Draws invoice and voucher numbers from temporary ICTRAKEL and ICCONSEC tables and checks the
 * numbers, the questions asked and the folder lock. Each drawing test fills a folder, prepares a
 * session with a working date, registers the expected question where one is due, and only then
 * calls Numerador, which works on the folder path, the session and the dialogs. An abandoned
 * drawing comes back as an ok result whose desenlace is Abandonado, so isOk and desenlace are
 * checked separately. The last two tests look at the lock, first while numerarYEscribir holds it
 * and then when the caller does.
 */
#include <gtest/gtest.h>

#include <optional>

#include "billing/movements.h"
#include "billing/numbering.h"
#include "carpeta.h"
#include "test_support/fake_dialogs.h"

using namespace billing;
using billing_test::D;
using billing_test::fechaDe;
using billing_test::Fila;
using test_support::FakeDialogs;

namespace {

// The question texts are passed to expectAsk as whole strings, so the blanks before line breaks
// and the uneven spacing around colons are part of them. The numbers are fixed in the text: a case
// that reuses one has to arrive at IC000500 for the invoice or IC000200 for the voucher.
const std::string kPreguntaAmbas =
    "Se han modificado las secuencias del número de factura y comprobante \n"
    "Ahora las secuencias comenzarán así: \n"
    "No. Factura : IC000500 y No. Comprobante :IC000200\n"
    "¿Desea continuar?";
const std::string kPreguntaFactura =
    "Se ha modificado la secuencia del número de factura\n"
    "Ahora la secuencia comenzara con: IC000500\n"
    "¿Desea continuar?";
const std::string kPreguntaComprobante =
    "Se ha modificado la secuencia del número de comprobante\n"
    "Ahora la secuencia comenzara con: IC000200\n"
    "¿Desea continuar?";
// Asked when the working year has neither movements nor a series row. A Yes gives IC000001 for
// both numbers and a No abandons the drawing.
const std::string kPreguntaInicio =
    "No se han definido los numeros iniciales de los consecutivos\n"
    "¿Desea que se inicien automáticamente en IC000001?";

// Builds an ICTRAKEL row. The year of emision decides whether a site that searches one year sees
// it. tipoComp differs only for the receipt, passed as "IN", and the amount is constant because no
// check here reads it.
Fila movimiento(const char* numero, const char* comproba, const expr::Date& emision,
                const char* tipoComp = "NC") {
    return {{"apu_dir", std::string("AB123")},    {"numero", std::string(numero)},
            {"comproba", std::string(comproba)},  {"emision", emision},
            {"tipo_comp", std::string(tipoComp)}, {"monto", D("1000")}};
}

// One drawing and its outcome. An empty pregunta means that no dialog may appear at all, and an
// empty esperado that the drawing must end abandoned. titulo is compared only when pregunta is
// set.
struct Caso {
    const char* nombre;
    SitioNumeracion sitio;
    // Without a value the working year has no series row; the row for 2010 is written in either
    // case.
    std::optional<std::pair<const char*, const char*>> serie;  // numfc, numnc
    // When false, ICTRAKEL holds just the 2010 row, which makes 2011 a new year for the sites that
    // search one year.
    bool conMovimientos;
    std::optional<std::string> pregunta;  // expected question, when one is asked
    std::string titulo;
    bool respuesta;
    std::optional<NumerosDocumento> esperado;  // nullopt: abandoned
};

}  // namespace

// Working date 2011. Every case has a row of 2010 with higher numbers, which
// only the sites that search all rows see; the cases "con movimientos" add
// rows of 2011 with greatest invoice IC000099 and greatest voucher IC000140
// (a receipt), and a row whose invoice number is not of the "IC" form.
TEST(Numeracion, CasosDeExtraccion) {
    const std::string tituloSistema(core::kTitulo);
    // A series number is compared with the next number drawn, not with the last one used. With
    // invoices up to IC000099 the draw is IC000100: a series at IC000500 replaces it after a Yes,
    // one at IC000100 still asks, and one at IC000010 is passed over in silence. Invoice and
    // voucher are decided apart, so IC000500 with IC000010 gives IC000500 and IC000141. In the
    // general case the invoice follows IC000900 of 2010, and the voucher follows IC000999, which
    // stands on the row with invoice 00000999.
    const Caso casos[] = {
        {"sin serie: siguientes sin preguntar", SitioNumeracion::Facturacion, std::nullopt, true,
         std::nullopt, "", false, NumerosDocumento{"IC000100", "IC000141"}},
        {"serie de factura mayor", SitioNumeracion::Facturacion, std::pair{"IC000500", "IC000010"},
         true, kPreguntaFactura, tituloSistema, true, NumerosDocumento{"IC000500", "IC000141"}},
        {"serie de comprobante mayor", SitioNumeracion::Facturacion,
         std::pair{"IC000050", "IC000200"}, true, kPreguntaComprobante, tituloSistema, true,
         NumerosDocumento{"IC000100", "IC000200"}},
        {"ambas series mayores", SitioNumeracion::Correcciones, std::pair{"IC000500", "IC000200"},
         true, kPreguntaAmbas, tituloSistema, true, NumerosDocumento{"IC000500", "IC000200"}},
        {"serie igual a la extraida", SitioNumeracion::Facturacion,
         std::pair{"IC000100", "IC000010"}, true,
         "Se ha modificado la secuencia del número de factura\nAhora la secuencia comenzara con: "
         "IC000100\n"
         "¿Desea continuar?",
         tituloSistema, true, NumerosDocumento{"IC000100", "IC000141"}},
        {"No abandona", SitioNumeracion::Facturacion, std::pair{"IC000500", "IC000010"}, true,
         kPreguntaFactura, tituloSistema, false, std::nullopt},
        {"series menores: sin pregunta", SitioNumeracion::Facturacion,
         std::pair{"IC000010", "IC000010"}, true, std::nullopt, "", false,
         NumerosDocumento{"IC000100", "IC000141"}},
        {"general: todas las filas", SitioNumeracion::FacturacionGeneral, std::nullopt, true,
         std::nullopt, "", false, NumerosDocumento{"IC000901", "IC001000"}},
        {"anio nuevo con serie", SitioNumeracion::Facturacion, std::pair{"IC000300", "IC000400"},
         false, std::nullopt, "", false, NumerosDocumento{"IC000300", "IC000400"}},
        {"anio nuevo sin serie", SitioNumeracion::Facturacion, std::nullopt, false, kPreguntaInicio,
         "Videdizuv i Zudavivo", true, NumerosDocumento{"IC000001", "IC000001"}},
        {"anio nuevo sin serie, No", SitioNumeracion::Correcciones, std::nullopt, false,
         kPreguntaInicio, "Videdizuv i Zudavivo", false, std::nullopt},
    };
    // Folder, session and dialogs are built anew in each round, so a series row stored after one
    // Yes cannot reach the next case. A failed ASSERT leaves the whole test, and the trace names
    // the case where it stopped.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        test_support::TempDataFolder carpeta;
        std::vector<Fila> movs;
        // Both numbers exceed the usual ones of 2011, so a yearly search that let this row in
        // would draw IC000901 where IC000100 is expected.
        movs.push_back(movimiento("IC000900", "IC000950", fechaDe(2010, 12, 30)));
        if (c.conMovimientos) {
            movs.push_back(movimiento("IC000099", "IC000120", fechaDe(2011, 2, 1)));
            // The greatest voucher is not beside the greatest invoice: IC000140 stands here, while
            // IC000099 has IC000120. The two maxima have to be searched separately, and the
            // voucher of a receipt counts.
            movs.push_back(movimiento("IC000050", "IC000140", fechaDe(2011, 3, 1), "IN"));
            // rows without an "IC" invoice number do not count
            movs.push_back(movimiento("00000999", "IC000999", fechaDe(2011, 3, 2)));
        }
        carpeta.table("ICTRAKEL", movs);
        std::vector<Fila> series;
        if (c.serie)
            series.push_back({{"periodo", std::string("2011")},
                              {"numfc", std::string(c.serie->first)},
                              {"numnc", std::string(c.serie->second)},
                              {"numin", std::string("IC000001")}});
        // A series of another year with far higher numbers. If periodo were ignored, the first
        // case would ask about IC999000 instead of drawing in silence.
        series.push_back({{"periodo", std::string("2010")},
                          {"numfc", std::string("IC999000")},
                          {"numnc", std::string("IC999000")},
                          {"numin", std::string("IC999000")}});
        carpeta.table("ICCONSEC", series);

        core::Session s;
        billing_test::prepararSesion(s, fechaDe(2011, 6, 15));
        FakeDialogs dialogs;
        // A case without a question registers nothing and relies on the empty log checked at the
        // end of the round.
        if (c.pregunta) dialogs.expectAsk(*c.pregunta, c.respuesta);
        Numerador numerador(carpeta.path(), s, dialogs);
        auto r = numerador.extraer(c.sitio);
        // Reading r-> needs an ok result, so this check ends the test before the lines below could
        // reach for a missing value.
        ASSERT_TRUE(r.isOk()) << r.status().message();
        if (c.esperado) {
            EXPECT_EQ(r->desenlace, Numerador::Desenlace::Hecho);
            EXPECT_EQ(r->numeros, *c.esperado);
        } else {
            EXPECT_EQ(r->desenlace, Numerador::Desenlace::Abandonado);
        }
        if (c.pregunta) {
            // The count is asserted, not just expected, because the next lines index the first
            // entry.
            ASSERT_EQ(dialogs.log().size(), 1u);
            EXPECT_EQ(dialogs.log()[0].title, c.titulo);
            EXPECT_EQ(dialogs.log()[0].icon, core::Icon::Information);
        } else {
            EXPECT_TRUE(dialogs.log().empty());
        }
        // Only the first-number question stores a series row, and only on Yes.
        const bool creaSerie = !c.serie && !c.conMovimientos && c.respuesta;
        // For the new year without a series the table grows from one row to two after a Yes and
        // stays at one after a No. Accepting a changed sequence leaves the number of rows as it
        // was.
        EXPECT_EQ(carpeta.rows("ICCONSEC").size(), series.size() + (creaSerie ? 1 : 0));
    }
}

// With both tables empty, a Yes has to store one row for the working year, here 2012. numin is
// started as well, although a drawing gives back only an invoice and a voucher number.
TEST(Numeracion, SerieCreadaTieneTresNumerosIniciales) {
    test_support::TempDataFolder carpeta;
    carpeta.table("ICTRAKEL");
    carpeta.table("ICCONSEC");
    core::Session s;
    billing_test::prepararSesion(s, fechaDe(2012, 1, 10));
    FakeDialogs dialogs;
    dialogs.expectAsk(kPreguntaInicio, true);
    Numerador numerador(carpeta.path(), s, dialogs);
    auto r = numerador.extraer(SitioNumeracion::FacturacionGeneral);
    ASSERT_TRUE(r.isOk());
    // The title depends on the site: the general one uses kTitulo, while the case table expects
    // another title for this same question at Facturacion and Correcciones.
    EXPECT_EQ(dialogs.log().at(0).title, std::string(core::kTitulo));
    auto filas = carpeta.rows("ICCONSEC");
    ASSERT_EQ(filas.size(), 1u);
    EXPECT_EQ(carpeta.field("ICCONSEC", filas[0], "periodo").text(), "2012");
    for (const char* f : {"numfc", "numnc", "numin"})
        EXPECT_EQ(carpeta.field("ICCONSEC", filas[0], f).text(), "IC000001") << f;
}

// A number has a successor only if it is "IC" with six digits and lies below IC999999. IC12345 has
// five digits and ANULA lacks the form, so both give no value, as does the last number, whose
// successor would need a seventh digit.
TEST(Numeracion, SiguienteNumeroYFinDeSerie) {
    EXPECT_EQ(siguienteNumero("IC000099"), "IC000100");
    EXPECT_EQ(siguienteNumero("IC999998"), "IC999999");
    EXPECT_FALSE(siguienteNumero("IC999999").has_value());
    EXPECT_FALSE(siguienteNumero("IC12345").has_value());
    EXPECT_FALSE(siguienteNumero("ANULA").has_value());

    test_support::TempDataFolder carpeta;
    // The greatest invoice of the year is the last possible one. The voucher could still go on to
    // IC000011, but a drawing gives both numbers or none.
    carpeta.table("ICTRAKEL", {movimiento("IC999999", "IC000010", fechaDe(2011, 2, 1))});
    carpeta.table("ICCONSEC");
    core::Session s;
    billing_test::prepararSesion(s, fechaDe(2011, 6, 15));
    FakeDialogs dialogs;
    Numerador numerador(carpeta.path(), s, dialogs);
    auto r = numerador.extraer(SitioNumeracion::Facturacion);
    ASSERT_TRUE(r.isOk());
    // Running out of numbers is told to the user with a Stop box and returned as an abandoned
    // drawing, not as a failed status.
    EXPECT_EQ(r->desenlace, Numerador::Desenlace::Abandonado);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, std::string(kMensajeNumeracionAgotada));
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Stop);
}

// A series row of the working year without a usable invoice number stops the drawing, even though
// its voucher IC000004 is well formed. It is not taken for a missing row, which would bring up the
// first-number question.
TEST(Numeracion, SerieSinFormaEsRechazada) {
    test_support::TempDataFolder carpeta;
    carpeta.table("ICTRAKEL");
    // The series screen stores what is typed: an empty invoice number.
    carpeta.table("ICCONSEC",
                  {{{"periodo", std::string("2011")}, {"numnc", std::string("IC000004")}}});
    core::Session s;
    billing_test::prepararSesion(s, fechaDe(2011, 6, 15));
    FakeDialogs dialogs;
    Numerador numerador(carpeta.path(), s, dialogs);
    auto r = numerador.extraer(SitioNumeracion::Facturacion);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(r->desenlace, Numerador::Desenlace::Abandonado);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Stop);
}

// Three attempts over one folder: the row IC000007 / IC000008 leads to 8 and 9, the row then
// written leads to 9 and 10, and the third attempt finds the folder locked.
TEST(Numeracion, NumerarYEscribirBajoElBloqueoDeLaCarpeta) {
    test_support::TempDataFolder carpeta;
    carpeta.table("ICTRAKEL", {movimiento("IC000007", "IC000008", fechaDe(2011, 2, 1))});
    carpeta.table("ICCONSEC");
    core::Session s;
    billing_test::prepararSesion(s, fechaDe(2011, 6, 15));
    FakeDialogs dialogs;
    Numerador numerador(carpeta.path(), s, dialogs);

    // The callback gets the numbers while the lock is still held, so drawing and writing are one
    // step for other users. The check inside is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    auto escribir = [&](const NumerosDocumento& n) -> storage::Status {
        // While the numbers are written nobody else can take the lock.
        auto otro = storage::FolderLock::acquire(carpeta.path(), 0);
        EXPECT_FALSE(otro.isOk());
        auto t = carpeta.open("ICTRAKEL");
        // The row is dated in the working year, so a search limited to that year finds it at the
        // next drawing.
        Movimiento m = numeroAnulado(n.factura, n.comprobante, fechaDe(2011, 6, 15), "09:00:00");
        return appendMovimiento(*t, m).status();
    };
    auto r = numerador.numerarYEscribir(SitioNumeracion::Anulacion, escribir);
    ASSERT_TRUE(r.isOk()) << r.status().message();
    EXPECT_EQ(r->numeros, (NumerosDocumento{"IC000008", "IC000009"}));
    // The next drawing goes on from the row written.
    auto r2 = numerador.numerarYEscribir(SitioNumeracion::Anulacion, escribir);
    ASSERT_TRUE(r2.isOk());
    EXPECT_EQ(r2->numeros, (NumerosDocumento{"IC000009", "IC000010"}));

    {
        // ocupado keeps the lock until the closing brace, so the attempt below meets a folder held
        // by somebody else.
        auto ocupado = storage::FolderLock::acquire(carpeta.path(), 0);
        ASSERT_TRUE(ocupado.isOk());
        bool escrito = false;
        auto r3 = numerador.numerarYEscribir(
            SitioNumeracion::Anulacion,
            [&](const NumerosDocumento&) {
                escrito = true;
                return storage::Status{};
            },
            0);
        ASSERT_TRUE(r3.isOk());
        EXPECT_EQ(r3->desenlace, Numerador::Desenlace::Abandonado);
        // Without the lock the callback is not run at all, so no number reaches a table.
        EXPECT_FALSE(escrito);
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_EQ(dialogs.messages().back().text, std::string(kMensajeCarpetaOcupada));
    }
    // The starting row and the two rows written by escribir; the blocked attempt adds none.
    EXPECT_EQ(carpeta.rows("ICTRAKEL").size(), 3u);
}

// bloquearYExtraer returns the lock together with the numbers. A caller has to keep that result
// alive until its rows are written; letting it go earlier would let another user draw the same
// IC000008 and IC000009.
TEST(Numeracion, ElBloqueoPasaAlLlamador) {
    test_support::TempDataFolder carpeta;
    carpeta.table("ICTRAKEL", {movimiento("IC000007", "IC000008", fechaDe(2011, 2, 1))});
    carpeta.table("ICCONSEC");
    core::Session s;
    billing_test::prepararSesion(s, fechaDe(2011, 6, 15));
    FakeDialogs dialogs;
    Numerador numerador(carpeta.path(), s, dialogs);
    {
        auto b = numerador.bloquearYExtraer(SitioNumeracion::Facturacion);
        ASSERT_TRUE(b.isOk());
        ASSERT_TRUE(b->bloqueo.has_value());
        EXPECT_EQ(b->resultado.numeros, (NumerosDocumento{"IC000008", "IC000009"}));
        EXPECT_FALSE(storage::FolderLock::acquire(carpeta.path(), 0).isOk());
    }
    // b has left its scope and released the lock, so an immediate attempt succeeds.
    EXPECT_TRUE(storage::FolderLock::acquire(carpeta.path(), 0).isOk());
}
