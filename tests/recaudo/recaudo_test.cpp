// The bank collection run: our reader of the collection layout, the scratch
// names of its result, the rows valued per payer against the payments
// valuation of the same establishment and date, and every box of the run.
#include "processes/recaudo.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "banco.h"
#include "core/scratch_names.h"
#include "core/text.h"
#include "processes/lector_recaudo.h"
#include "processes/mensajes_recaudo.h"

using namespace processes;
using billing_test::fechaDe;
using recaudo_test::Entorno;
using recaudo_test::Pago;
using test_support::FakeDialogs;

namespace {

// Pads a record with blanks to the full length, so the cases below spell out only the leading
// fields; a longer text would be cut.
std::string linea(std::string r) {
    r.resize(kLargoRegistro, ' ');
    return r;
}

// A file written by hand, for the faults the writer never makes.
void escribir(const std::filesystem::path& p, const std::vector<std::string>& lineas) {
    // Opening truncates the file, so one path serves case after case, and an empty list leaves a
    // file of no bytes. It is closed on return, before the reader opens it.
    std::ofstream f(p, std::ios::binary);
    for (const auto& l : lineas) f << l << "\r\n";
}

// A debt row as the result table or the payments valuation gives it.
std::string texto(const std::string& ctadir, const payments::FilaDeuda& d) {
    return ctadir + " " + std::to_string(d.fila) + " " + d.periodo + " " + d.totalbase.toString(0) +
           " " + d.vlrliq.toString(0) + " " + d.emision.dmy() + " " + d.vence.dmy() + " " +
           d.interes.toString(0) + " " + d.descuen.toString(0) + " " + d.neto.toString(0) + " " +
           std::to_string(d.dias);
}

// Reads the result table in stored order and writes each row with the fields in the order texto
// uses; the two must change together, since the tests compare the texts whole. A table that does
// not open is reported and gives an empty list.
std::vector<std::string> resultado(Entorno& e, const std::string& tabla) {
    std::vector<std::string> out;
    auto t = storage::Table::open(e.carpeta.path() / tabla);
    EXPECT_TRUE(t.isOk());
    if (!t) return out;
    storage::Cursor c = (*t)->scan();
    while (c.valid()) {
        auto num = [&](int i) { return c.get(i).number().toString(0); };
        out.push_back(std::string(core::text::trim(c.get(0).text())) + " " + num(1) + " " +
                      std::string(core::text::trim(c.get(2).text())) + " " + num(3) + " " + num(4) +
                      " " + c.get(5).date().dmy() + " " + c.get(6).date().dmy() + " " + num(7) +
                      " " + num(8) + " " + num(9) + " " + num(10));
        (void)c.next();
    }
    return out;
}

// The payments screen's valuation of an establishment at a date.
std::vector<std::string> valoracionPagos(Entorno& e, const std::string& mat, expr::Date fecha,
                                         int masNeto = 0) {
    // The valuation gets dialogs of its own, so boxes it raises do not enter e.dialogs, whose
    // entries the tests count.
    FakeDialogs d;
    payments::MotorDeuda motor(e.carpeta.path(), e.session, d);
    auto v = motor.valorar({mat, fecha, true, {}});
    EXPECT_TRUE(v.isOk());
    std::vector<std::string> out;
    if (!v) return out;
    for (payments::FilaDeuda f : v->deudas) {
        // f is a copy, so the extra amount touches only the printed row. For AB123 it is 2,000:
        // the run counts 3 instalments from JVMAE, this valuation counts 1, and each is worth
        // 1,000.
        f.neto += expr::Decimal::fromInt(masNeto);
        out.push_back(texto(mat, f));
    }
    return out;
}

std::vector<std::string> mas(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// The first detail has no date of its own and takes the file's, 15/01/2024; the last brings its
// own, a leap day. A detail with an empty key is still returned as a row; skipping it is left to
// the run.
TEST(LectorRecaudo, ReadsEachDetailWithItsKeyValueAndDate) {
    Entorno e;
    const auto p = e.carpeta.path() / "banco.txt";
    recaudo_test::escribirBanco(
        p, "20240115",
        {{{"P1", "1500.25", ""}, {"", "10", ""}}, {{"Ñandú 7", "0.01", "20240229"}}});
    auto filas = leerRecaudo(p);
    ASSERT_TRUE(filas.isOk()) << filas.status().message();
    ASSERT_EQ(filas->size(), 3u);
    EXPECT_EQ((*filas)[0].clave, "P1");
    EXPECT_EQ((*filas)[0].valor.toString(2), "1500.25");
    EXPECT_EQ((*filas)[0].dia, fechaDe(2024, 1, 15));
    // Lines count from 1 over the whole file: file header, lot header, then the first detail.
    EXPECT_EQ((*filas)[0].linea, 3);
    EXPECT_EQ((*filas)[1].clave, "");
    EXPECT_EQ((*filas)[2].clave, "Ñandú 7");
    EXPECT_EQ((*filas)[2].dia, fechaDe(2024, 2, 29));
    EXPECT_EQ((*filas)[2].fecha, "20240229");
}

// Starts from a valid file of one payment (h, l, d, c, f) and breaks one thing per case. The
// message must name the line where the fault shows, which for a wrong total is the control record
// and not the detail.
TEST(LectorRecaudo, RefusesWhatDoesNotFitNamingTheLine) {
    Entorno e;
    const auto p = e.carpeta.path() / "malo.txt";
    const std::string h = linea("01890000000120240115");
    const std::string l = linea("05PREDIAL      0001");
    // The key fills 48 characters after the record type, so the value starts at offset 50 and
    // takes 14 digits, the last two being decimals: 00000000010000 is 100.00.
    const std::string d = linea("06" + std::string("P1").append(46, ' ') + "00000000010000");
    // After the type come 9 digits of count and 18 of value, here 1 and 100.00, then the lot
    // number. They must agree with the details of the lot.
    const std::string c = linea(
        "08000000001000000000000010000"
        "0001");
    const std::string f = linea("09000000001000000000000010000");
    // Overwrites the eight characters of the detail's own date, at offset 97. They are blank in d,
    // which stands for the file's date.
    auto detalleConFecha = [&](const std::string& fecha) {
        std::string x = d;
        x.replace(97, 8, fecha);
        return x;
    };
    struct Caso {
        const char* nombre;
        std::vector<std::string> lineas;
        std::string dice;
    };
    // The text in dice is only a part of the message, looked up with find. The valor case replaces
    // offsets 50 to 63 with a field ending in a letter, and orden brings a detail before any lot
    // is open.
    const Caso casos[] = {
        {"control del lote",
         {h, l, d,
          linea("08000000001000000000000010001"
                "0001"),
          f},
         "línea 4, el control del lote 0001 dice 1 registros por 100.01"},
        {"control del archivo",
         {h, l, d, c, linea("09000000002000000000000010000")},
         "línea 5, el control del archivo dice 2 registros"},
        {"fecha irreal",
         {h, l, detalleConFecha("20240231"), c, f},
         "línea 3, la fecha de recaudo 20240231 no es una fecha válida"},
        {"fecha del archivo", {linea("01890000000120241301"), l, d, c, f}, "línea 1, la fecha"},
        {"largo", {h, l, d.substr(0, 161), c, f}, "línea 3, tiene 161 caracteres"},
        {"valor",
         {h, l, d.substr(0, 50) + "0000000001000X" + d.substr(64), c, f},
         "línea 3, el valor recaudado"},
        {"tipo", {h, l, linea("07"), c, f}, "línea 3, el tipo de registro 07 no existe"},
        {"orden", {h, d, c, f}, "línea 2, registro de tipo 06"},
        {"sin control final", {h, l, d, c}, "línea 4, el archivo termina sin"},
        {"despues del final", {h, l, d, c, f, d}, "línea 6, hay registros después"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        escribir(p, k.lineas);
        auto r = leerRecaudo(p);
        ASSERT_FALSE(r.isOk());
        EXPECT_EQ(r.status().code(), storage::Code::Invalid);
        EXPECT_NE(r.status().message().find(k.dice), std::string::npos) << r.status().message();
    }
    // Nothing at all, or a file of controls only, holds no collection.
    escribir(p, {});
    EXPECT_TRUE(leerRecaudo(p)->empty());
    // The controls say 0 records for 0.00, which agrees with a lot without details, so this is a
    // success with no rows and not a refusal.
    escribir(p, {h, l,
                 linea("08000000000000000000000000000"
                       "0001"),
                 linea("09000000000000000000000000000")});
    EXPECT_TRUE(leerRecaudo(p)->empty());
    EXPECT_EQ(leerRecaudo(e.carpeta.path() / "no-esta.txt").status().code(),
              storage::Code::NotFound);
}

TEST(ScratchNames, DrawnInOrderRecordedAndDroppedOnlyByTheirOwnName) {
    Entorno e;
    const auto& c = e.carpeta.path();
    EXPECT_EQ(*core::arctemp(c), "temp0000.dbf");
    EXPECT_EQ(*core::arctemp(c), "temp0001.dbf");
    // A file of that form standing in the folder is never handed out again.
    std::ofstream(c / "TEMP0007.DBF") << "x";
    // The upper-case name counts too, and numbering goes on after the highest, so 0002 to 0006
    // stay unused.
    EXPECT_EQ(*core::arctemp(c), "temp0008.dbf");
    std::vector<std::string> registrados;
    for (const auto& r : e.carpeta.rows("temporales"))
        registrados.push_back(std::string(core::text::trim(r[0].text())));
    EXPECT_EQ(registrados,
              (std::vector<std::string>{"TEMP0000.DBF", "TEMP0001.DBF", "TEMP0008.DBF"}));

    ASSERT_TRUE(storage::Table::create(c / "temp0001.dbf", layoutResultado()).isOk());
    // Takes the name without its extension and drops both the table file and its record: three
    // records become two.
    EXPECT_TRUE(core::borrartemp(c, "temp0001").isOk());
    EXPECT_FALSE(storage::findFile(c, "temp0001.dbf"));
    EXPECT_EQ(e.carpeta.rows("temporales").size(), 2u);
    // ICMAE is a real table and the next name climbs out of the folder; both are refused as
    // Invalid, and ICMAE is still there afterwards.
    EXPECT_EQ(core::borrartemp(c, "ICMAE").code(), storage::Code::Invalid);
    EXPECT_EQ(core::borrartemp(c, "../temp0000").code(), storage::Code::Invalid);
    EXPECT_TRUE(e.carpeta.existe("ICMAE"));
}

TEST(NombreDeArchivo, OnlyANameOfTheDataFolder) {
    for (const char* bueno : {"recaudo", "RECAUDO 2024-01_b.txt", "banco.TXT  ", "Año"})
        EXPECT_TRUE(nombreDeArchivoValido(bueno)) << bueno;
    // Refused are blank names, path separators, a second dot, a dot with nothing before or after
    // it, quotes, semicolons and tabs. Trailing blanks after a good name are accepted above.
    for (const char* malo : {"", "   ", "../x", "..", "a/b", "a\\b", "/etc/passwd", "a..txt",
                             "a.b.c", ".txt", "a;rm", "a\"b", "a.", "x\ty"})
        EXPECT_FALSE(nombreDeArchivoValido(malo)) << malo;
}

// GoogleTest builds a new fixture for each test, so each starts with its own data folder and its
// first result is temp0000.dbf again.
class Recaudo : public ::testing::Test {
protected:
    // Uses a new screen per call, opened before aceptar. The screen is destroyed on return, but
    // the result table stays in the folder for the caller to read.
    std::string correr(const std::string& nombre) {
        RecaudoBanco r(e.ctx);
        EXPECT_TRUE(r.abrir());
        EXPECT_TRUE(r.aceptar(nombre));
        return r.tablaResultado();
    }
    Entorno e;
};

// Three rows, A, B and A again, each at its own date: the rows of each payer in
// bank order, equal to the payments valuation of its establishment at that
// date (A's instalments of JVMAE, 3, raise its payment-time concept by 2,000).
TEST_F(Recaudo, EachRowValuedAtItsOwnDateAgainstThePaymentsValuation) {
    e.banco("banco.txt", "20240115",
            {{"P1", "150000", ""}, {"P2", "50000", "20240210"}, {"P1", "1", "20240320"}});
    const std::string tabla = correr("banco.txt");
    EXPECT_EQ(tabla, "temp0000.dbf");
    const auto a1 = valoracionPagos(e, "AB123", fechaDe(2024, 1, 15), 2000);
    const auto b = valoracionPagos(e, "CD456", fechaDe(2024, 2, 10));
    const auto a3 = valoracionPagos(e, "AB123", fechaDe(2024, 3, 20), 2000);
    EXPECT_EQ(resultado(e, tabla), mas(mas(a1, b), a3));
    ASSERT_EQ(a1.size(), 2u);
    EXPECT_NE(a1, a3);  // March's rate is not January's
    // January at 1 % a month, 260 days of 120,000 since 30/04/2023.
    EXPECT_EQ(a1[0], "AB123 1 2023 5000000 120000 01/03/2023 30/04/2023 10400 0 133400 260");
    // March charges 3 % a month, 120 a day on 120,000, so 325 days make 39,000. With RECOF's 3,000
    // the net is 120,000 + 39,000 + 3,000 = 162,000.
    EXPECT_EQ(a3[0], "AB123 1 2023 5000000 120000 01/03/2023 30/04/2023 39000 0 162000 325");

    ASSERT_EQ(e.dialogs.log().size(), 1u);
    EXPECT_EQ(e.dialogs.log()[0].icon, core::Icon::None);
    EXPECT_EQ(e.dialogs.log()[0].title, core::kTitulo);
    EXPECT_EQ(e.dialogs.log()[0].text,
              "Proceso Finalizado\nResultado en la tabla " + (e.carpeta.path() / tabla).string());
    // The last payer's tables: its own JVMAE row (not P10's), its debt rows,
    // its concept rows with an empty periodo.
    const auto enc = e.carpeta.rows("Encabezado");
    // One row after three bank rows: the table is rewritten for each payer valued and ends up
    // holding the last, P1 at 20/03/2024.
    ASSERT_EQ(enc.size(), 1u);
    EXPECT_EQ(core::text::trim(e.carpeta.campo("Encabezado", enc[0], "codpre").text()), "P1");
    EXPECT_EQ(e.carpeta.layout("Encabezado").size(), 9u);
    const auto cuerpo = e.carpeta.rows("Cuerpo");
    // AB123's three movements fall on two due dates, hence two rows here, in Campo and in
    // TEMPOPAGOSIC.
    ASSERT_EQ(cuerpo.size(), 2u);
    EXPECT_EQ(e.carpeta.campo("Cuerpo", cuerpo[0], "INTERES").number().toString(0), "39000");
    const auto campo = e.carpeta.rows("Campo");
    ASSERT_EQ(campo.size(), 2u);
    EXPECT_EQ(e.carpeta.campo("Campo", campo[0], "RECOF").number().toString(0), "3000");
    EXPECT_EQ(e.carpeta.campo("Campo", campo[0], "periodo").text(), "    ");
    EXPECT_EQ(e.carpeta.rows("TEMPOPAGOSIC").size(), 2u);
    // Nothing posted, the program root untouched, a fresh name next time.
    EXPECT_EQ(e.carpeta.rows("ICTRAKEL").size(), 5u);
    EXPECT_EQ(e.session.text("dorumcamino"), "/raiz/del/programa/");
    EXPECT_EQ(correr("banco.txt"), "temp0001.dbf");
}

// P2 pays 100 and then 999,999 and gets the same rows both times. Boxes follow bank order: P9, P3
// and the closing one make three.
TEST_F(Recaudo, RowBoxesAndTheValuePaidComparedWithNothing) {
    e.banco("banco.txt", "20240115",
            {{"P9", "1", ""},  // not in JVMAE
             {"", "5", ""},    // no payer: skipped in silence
             {"P2", "100", ""},
             {"P2", "999999", ""},
             {"P3", "1", ""}});  // no debt, last: the tables keep P2's
    const std::string tabla = correr("banco.txt");
    const auto b = valoracionPagos(e, "CD456", fechaDe(2024, 1, 15));
    EXPECT_EQ(resultado(e, tabla), mas(b, b));
    const auto& log = e.dialogs.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].text, "CODIGO NO EXISTE P9");
    EXPECT_EQ(log[0].icon, core::Icon::Stop);
    EXPECT_EQ(log[0].title, "Impuesto Predial");
    EXPECT_EQ(log[1].text, "PREDIO SIN DEUDA P3");
    EXPECT_EQ(log[1].icon, core::Icon::Information);
    EXPECT_EQ(log[1].title, "Impuesto Predial");
    EXPECT_EQ(log[2].text.rfind("Proceso Finalizado\n", 0), 0u);
    EXPECT_EQ(e.carpeta.rows("Cuerpo").size(), 1u);
    EXPECT_EQ(e.carpeta.rows("TEMPOPAGOSIC").size(), 1u);
}

// An empty JVDIAAC does not stop the run: aceptar still returns true, two payers give two boxes
// plus the closing one, and the result table exists with no rows.
TEST(RecaudoSinTasas, EachPayerRowGetsTheBoxAndAddsNothing) {
    Entorno e(0);
    e.banco("banco.txt", "20240115", {{"P1", "1", ""}, {"P2", "1", ""}});
    RecaudoBanco r(e.ctx);
    ASSERT_TRUE(r.abrir());
    EXPECT_TRUE(r.aceptar("banco.txt"));
    const std::string caja =
        "No ha parametrizado la tabla de intereses y descuentos para la vigencia actual, \n"
        "en la opción parametrizar tablas del menu carita";
    ASSERT_EQ(e.dialogs.log().size(), 3u);
    EXPECT_EQ(e.dialogs.log()[0].text, caja);
    EXPECT_EQ(e.dialogs.log()[1].text, caja);
    EXPECT_EQ(e.dialogs.log()[1].title, "Impuesto Predial");
    EXPECT_TRUE(e.carpeta.rows(r.tablaResultado()).empty());
}

// A month without rates stops that payer with its rows so far, as the
// payments valuation stops; the run goes on with the next row.
TEST_F(Recaudo, AMonthWithoutRatesKeepsThePayersRowsSoFar) {
    e.carpeta.remove("ICDIAAC", 3);  // March
    // This 2022 debt, with its base below, gives CD456 a second row, so the test can see what a
    // stop leaves in the row that follows.
    e.carpeta.agregar("ICTRAKEL", {{"apu_dir", std::string("CD456")},
                                   {"tipo", std::string("FC")},
                                   {"numero", std::string("IC000009")},
                                   {"codcon", std::string("RORAZ")},
                                   {"prdopago", 2022},
                                   {"monto", billing_test::D("40000")},
                                   {"emision", fechaDe(2022, 3, 1)},
                                   {"vence", fechaDe(2022, 4, 30)}});
    e.carpeta.agregar("ICLIQBAS", {{"matricula", std::string("CD456")},
                                   {"periodo", std::string("2022")},
                                   {"ingresosbr", billing_test::D("4000000")},
                                   {"emision", fechaDe(2022, 3, 1)}});
    e.banco("banco.txt", "20240320", {{"P2", "1", ""}, {"P1", "1", "20240115"}});
    const std::string tabla = correr("banco.txt");
    const auto b = valoracionPagos(e, "CD456", fechaDe(2024, 3, 20));
    ASSERT_EQ(b.size(), 2u);
    // Due since 30/06/2023, yet with no interest, no days and a net equal to the debt, without
    // RECOF's 1,000: the row keeps the amounts it had before being valued.
    EXPECT_EQ(b[1], "CD456 2 2023 5000000 50000 01/03/2023 30/06/2023 0 0 50000 0");
    EXPECT_EQ(resultado(e, tabla), mas(b, valoracionPagos(e, "AB123", fechaDe(2024, 1, 15), 2000)));
    EXPECT_EQ(e.dialogs.messageTexts()[0], "No ha definido los intereses para el mes 3");
    // The month box comes once and the closing box second; P1, dated in January, needs no March
    // rate.
    EXPECT_EQ(e.dialogs.messageTexts().size(), 2u);
}

TEST_F(Recaudo, RefusalsLeaveNoResultTable) {
    // The last argument puts the lot's control one cent too high: 10.01 against a single payment
    // of 10.00.
    recaudo_test::escribirBanco(e.carpeta.path() / "total.txt", "20240115", {{{"P1", "10", ""}}},
                                1);
    e.banco("fecha.txt", "20240115", {{"P1", "10", "20240231"}});
    e.banco("vacio.txt", "20240115", {});
    struct Caso {
        const char* nombre;
        std::string caja;
        core::Icon icono = core::Icon::Stop;
    };
    const std::string c = e.carpeta.path().string();
    const Caso casos[] = {
        {"total.txt",
         "El archivo " + c +
             "/total.txt no tiene el formato de recaudo: línea 4, "
             "el control del lote 0001 dice 1 registros por 10.01 y el lote tiene 1 por "
             "10.00."},
        {"fecha.txt", "El archivo " + c +
                          "/fecha.txt no tiene el formato de recaudo: línea 3, "
                          "la fecha de recaudo 20240231 no es una fecha válida."},
        {"../x", std::string(msg::kNombreInvalido) + "../x"},
        {"", std::string(msg::kEscribaNombre)},
        {"no-esta.txt", "No existe el archivo " + c + "/no-esta.txt"},
        {"vacio.txt", "No existe Información", core::Icon::None},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        e.dialogs.clear();
        RecaudoBanco r(e.ctx);
        ASSERT_TRUE(r.abrir());
        (void)r.aceptar(k.nombre);
        ASSERT_EQ(e.dialogs.log().size(), 1u);
        EXPECT_EQ(e.dialogs.log()[0].text, k.caja);
        EXPECT_EQ(e.dialogs.log()[0].icon, k.icono);
        EXPECT_TRUE(r.tablaResultado().empty());
    }
    // A result name is drawn only once the file has been read and has rows, so none of these cases
    // even created temporales.
    EXPECT_FALSE(e.carpeta.existe("temporales"));
    EXPECT_FALSE(storage::findFile(e.carpeta.path(), "temp0000.dbf"));
}

// While the screen is open on one workstation, another opening it on the same
// data folder gets a stop message and holds nothing.
TEST(RecaudoOtraEstacion, TheScreenOpenElsewhereIsRefusedWithAMessage) {
    Entorno e;
    // Two pipes order the processes: listo tells the parent that the child has tried to open the
    // screen, fin tells the child it may end. Without them the parent could open first.
    int listo[2], fin[2];
    ASSERT_EQ(pipe(listo), 0);
    ASSERT_EQ(pipe(fin), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child plays the other workstation. It reports S or N through the pipe because a failed
    // EXPECT in a forked process would not count in the parent.
    if (pid == 0) {
        FakeDialogs d;
        core::Context ctx{e.session, d, e.runner, e.workspace};
        RecaudoBanco r(ctx);
        char c = r.abrir() ? 'S' : 'N';
        (void)!write(listo[1], &c, 1);
        (void)!read(fin[0], &c, 1);
        // _exit skips destructors and exit handlers, so the child does not tear down its copy of
        // the Entorno, whose folder the parent still uses.
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(listo[0], &c, 1), 1);
    EXPECT_EQ(c, 'S');
    {
        RecaudoBanco r(e.ctx);
        EXPECT_FALSE(r.abrir());
    }
    (void)!write(fin[1], &c, 1);
    int estado = 0;
    // The child holds the screen until its process ends, so it must be gone before the last abrir.
    waitpid(pid, &estado, 0);
    ASSERT_EQ(e.dialogs.log().size(), 1u);
    EXPECT_EQ(e.dialogs.log()[0].icon, core::Icon::Stop);
    EXPECT_NE(e.dialogs.log()[0].text.find("está en uso en otra estación de trabajo"),
              std::string::npos)
        << e.dialogs.log()[0].text;
    // Once the other workstation has closed it, the screen opens here.
    RecaudoBanco r(e.ctx);
    EXPECT_TRUE(r.abrir());
}

// A stored rule that is no valid expression stops the run with the engine's
// message; the result table drawn for it is dropped with its record.
TEST_F(Recaudo, ARuleThatCannotBeEvaluatedStopsTheRunAndLeavesNoResult) {
    e.carpeta.reglas("RECOF", {{.base = "=XCUOTAS*"}});
    e.banco("banco.txt", "20240115", {{"P2", "1", ""}, {"P1", "1", ""}});
    RecaudoBanco r(e.ctx);
    ASSERT_TRUE(r.abrir());
    // False here, unlike a payer without rates, which lets the run go on and return true. P2 fails
    // first and P1 is not tried, so there is one box and no closing message.
    EXPECT_FALSE(r.aceptar("banco.txt"));
    ASSERT_EQ(e.dialogs.log().size(), 1u);
    EXPECT_EQ(e.dialogs.log()[0].icon, core::Icon::Stop);
    EXPECT_NE(e.dialogs.log()[0].text.find("XCUOTAS*"), std::string::npos)
        << e.dialogs.log()[0].text;
    EXPECT_TRUE(r.tablaResultado().empty());
    EXPECT_FALSE(storage::findFile(e.carpeta.path(), "temp0000.dbf"));
    // temporales exists but is empty: the name had been drawn before the failure, and its record
    // went with the table.
    EXPECT_TRUE(e.carpeta.rows("temporales").empty());
}
