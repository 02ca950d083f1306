// The budget-codes maintenance over small data folders: the codes of the
// movements rewritten from the sheet by tax year and voucher kind, all or
// nothing; the crossing of the movements and of the month tables 01 to 07,
// committed sheet row by sheet row; the progress window's steps.
#include "processes/presupuesto.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "entorno.h"
#include "processes/especiales.h"
#include "storage/folder.h"
#include "storage/transaction.h"
#include "test_support/matar.h"

namespace cierre_test {
namespace {

namespace pre = processes::presupuesto;
using processes::Presupuesto;

// Numbers come back without decimals and texts trimmed, so the expected values need no padding: an
// amount of 5.00 reads "5".
std::string texto(Entorno& e, std::string_view tabla, const storage::Record& r,
                  std::string_view campo) {
    const expr::Value v = e.carpeta.field(tabla, r, campo);
    if (v.isNumber()) return v.number().toString(0);
    return core::text::trimmed(v.text());
}

// A movement of concept `codcon`, tax year `anio`, voucher kind `kind`, whose
// codes all read "OLD".
test_support::NamedRow movimiento(const char* codcon, int anio, const char* kind) {
    // All eighteen codes start as OLD, so a code that was not rewritten can be told from one that
    // was. The date falls in the same year as the tax year.
    auto r = mov("130501", "A0001", "IC000001", anio, dia(1, 3, anio), "100");
    r.push_back({"codcon", std::string(codcon)});
    r.push_back({"tipo_comp", std::string(kind)});
    for (const char* p : {"cod_", "an_", "in_"})
        for (const char* c : {"prc", "prd", "prdo", "prco", "prdoc", "prcoc"})
            r.push_back({std::string(p) + c, std::string("OLD")});
    return r;
}

// A sheet row: the current codes C-<family>, the earlier-year codes
// A-<family> when `anteriores`, the interest codes I-<family>.
test_support::NamedRow hoja(const char* codcon, bool anteriores) {
    // Only the columns pushed here are filled. Without `anteriores` the earlier-year codes are
    // left out of the row, which is the case where the process falls back on the current codes.
    test_support::NamedRow r{{"codcon", std::string(codcon)},
                             {"actividad", std::string("Industria ") + codcon}};
    for (const char* c : {"prc", "prd", "prdo", "prco", "prdoc", "prcoc"}) {
        r.push_back({std::string("cod_") + c, std::string(" C-") + c + " "});
        if (anteriores) r.push_back({std::string("an_") + c, std::string("A-") + c});
    }
    // Only three interest codes are given. The other columns of a movement share them: prdo takes
    // the one of prc and prdoc the one of prd, while prcoc gets none and keeps OLD.
    for (const char* c : {"prc", "prd", "prco"})
        r.push_back({std::string("in_") + c, std::string("I-") + c});
    return r;
}

// The codes of movement `i` as "col=value" for the columns asked.
std::string codigos(Entorno& e, size_t i, std::initializer_list<const char*> cols) {
    // The table is read again on each call, so the result shows what is stored now and not what a
    // test read before.
    const auto filas = e.carpeta.rows("ICTRAKEL");
    std::string out;
    for (const char* c : cols)
        out += std::string(out.empty() ? "" : " ") + c + "=" + texto(e, "ICTRAKEL", filas.at(i), c);
    return out;
}

// Filled through references held by the progress callbacks, so it must outlive the process it is
// given to.
struct Pasos {
    int pausas = 0;
    std::vector<int> porcientos;
    std::vector<std::string> textos;
};

// The data files of a folder (the transactions' lock file left out).
std::vector<std::pair<std::string, std::string>> datos(const std::filesystem::path& carpeta) {
    // The comparison is by file name and bytes, so a table or index that changes in any way shows
    // up.
    auto c = contenido(carpeta);
    // Lock files and the storage's journal (named after the process) are not data.
    std::erase_if(
        c, [](const auto& f) { return f.first.ends_with(".LCK") || f.first.ends_with(".JNL"); });
    return c;
}

Presupuesto proceso(Entorno& e, Pasos& pasos) {
    Presupuesto p(e.ctx);
    // Replaces the real pause, so the tests do not wait, and checks that each one asked for lasts
    // a second.
    p.termo.dormir = [&](std::chrono::milliseconds ms) {
        EXPECT_EQ(ms, std::chrono::seconds(1));
        ++pasos.pausas;
    };
    p.termo.avance = [&](int pc, std::string_view t) {
        pasos.porcientos.push_back(pc);
        // Repeated texts in a row are kept once, so textos lists the stages, while porcientos
        // keeps each call.
        if (pasos.textos.empty() || pasos.textos.back() != t) pasos.textos.emplace_back(t);
    };
    return p;
}

Entorno& conAnio(Entorno& e) {
    // The working year that tax years are measured against: 2008 is the current one, 2007 the
    // previous one and anything before that is older.
    e.session.set("g_periodo", "2008");
    return e;
}

TEST(Presupuesto, EmptyEarlierYearCodesComeFromTheCurrentOnesOnEveryMovement) {
    Entorno e;
    conAnio(e);
    // The first row has no codcon and must be passed over; the progress texts at the end name only
    // RORAZ.
    e.carpeta.table("ICMLQPRV", {{{"actividad", "= TOTAL"}}, hoja("RORAZ", false)});
    // A receipt, a note, a third voucher kind and another concept, over three tax years. With the
    // earlier-year codes of the sheet empty, the year must make no difference.
    e.carpeta.table("ICTRAKEL", {movimiento("RORAZ", 2008, "IN"), movimiento("RORAZ", 2003, "NC"),
                                 movimiento("RORAZ", 2007, "FC"), movimiento("AVYTA", 2003, "IN")});
    Pasos pasos;
    auto p = proceso(e, pasos);
    ASSERT_TRUE(p.ACTUALIZAR_PRESUPUESTO());
    // Declared with auto, this is an initializer_list, the type that codigos takes. The last two
    // columns are here because they must stay at OLD.
    const auto todas = {"an_prc", "cod_prc", "an_prd", "an_prdoc", "an_prcoc", "cod_prcoc"};
    for (size_t i : {0u, 1u, 2u})
        EXPECT_EQ(codigos(e, i, todas),
                  "an_prc=C-prc cod_prc=OLD an_prd=C-prd an_prdoc=C-prdoc an_prcoc=OLD "
                  "cod_prcoc=OLD")
            << i;
    const auto par = {"cod_prco", "an_prco", "cod_prdo", "an_prdo"};
    // The receipt crossed, the note its own pair, another kind untouched.
    EXPECT_EQ(codigos(e, 0, par), "cod_prco=C-prdo an_prco=C-prdo cod_prdo=C-prco an_prdo=C-prco");
    EXPECT_EQ(codigos(e, 1, par), "cod_prco=C-prco an_prco=C-prco cod_prdo=C-prdo an_prdo=C-prdo");
    EXPECT_EQ(codigos(e, 2, par), "cod_prco=OLD an_prco=OLD cod_prdo=OLD an_prdo=OLD");
    // Interest codes wherever the sheet has them, whatever the year or kind.
    for (size_t i : {0u, 2u})
        EXPECT_EQ(codigos(e, i, {"in_prc", "in_prdo", "in_prd", "in_prdoc", "in_prco", "in_prcoc"}),
                  "in_prc=I-prc in_prdo=I-prc in_prd=I-prd in_prdoc=I-prd in_prco=I-prco "
                  "in_prcoc=OLD");
    // Another concept is not touched.
    EXPECT_EQ(codigos(e, 3, {"an_prc", "cod_prco", "in_prc"}),
              "an_prc=OLD cod_prco=OLD in_prc=OLD");
    // The two boxes come in this order, the second with an exclamation icon.
    EXPECT_EQ(e.dialogs.messageTexts(),
              (std::vector<std::string>{std::string(pre::kRealizado), std::string(pre::kRecont)}));
    EXPECT_EQ(e.dialogs.messages()[1].icon, core::Icon::Exclamation);
    EXPECT_EQ(pasos.textos,
              (std::vector<std::string>{" Tablas de Rerirezar o Zedadeze... RORAZ",
                                        " Códigos Presupuestales Intereses... RORAZ"}));
}

TEST(Presupuesto, FilledEarlierYearCodesGoByTaxYearAndAreStableOnASecondRun) {
    Entorno e;
    conAnio(e);
    e.carpeta.table("ICMLQPRV", {hoja("RORAZ", true)});
    // Receipts and notes of the working, the previous and an older year, since the year decides
    // where the codes come from and the kind decides whether the pair is swapped.
    e.carpeta.table("ICTRAKEL", {movimiento("RORAZ", 2008, "IN"), movimiento("RORAZ", 2007, "IN"),
                                 movimiento("RORAZ", 2007, "NC"), movimiento("RORAZ", 2005, "IN"),
                                 movimiento("RORAZ", 2005, "NC")});
    Pasos pasos;
    auto p = proceso(e, pasos);
    ASSERT_TRUE(p.ACTUALIZAR_PRESUPUESTO());
    const auto cols = {"cod_prc", "an_prc", "cod_prco", "an_prco", "cod_prdo", "cod_prcoc"};
    const std::vector<std::string> esperado = {
        // working year: untouched
        "cod_prc=OLD an_prc=OLD cod_prco=OLD an_prco=OLD cod_prdo=OLD cod_prcoc=OLD",
        // previous year: the earlier-year code from the current one, the pair set
        "cod_prc=OLD an_prc=C-prc cod_prco=C-prdo an_prco=C-prdo cod_prdo=C-prco cod_prcoc=OLD",
        "cod_prc=OLD an_prc=C-prc cod_prco=C-prco an_prco=C-prco cod_prdo=C-prdo cod_prcoc=OLD",
        // older: both from the earlier-year codes
        "cod_prc=A-prc an_prc=A-prc cod_prco=A-prdo an_prco=A-prdo cod_prdo=A-prco "
        "cod_prcoc=A-prcoc",
        "cod_prc=A-prc an_prc=A-prc cod_prco=A-prco an_prco=A-prco cod_prdo=A-prdo "
        "cod_prcoc=A-prcoc",
    };
    for (size_t i = 0; i < esperado.size(); ++i) EXPECT_EQ(codigos(e, i, cols), esperado[i]) << i;
    // Taken after the first run, so that the second must leave the files byte for byte the same.
    // The codes come from the sheet and not from the movement's other column, so a crossed pair is
    // not swapped back.
    const auto antes = datos(e.carpeta.path());
    ASSERT_TRUE(p.ACTUALIZAR_PRESUPUESTO());
    EXPECT_EQ(datos(e.carpeta.path()), antes);
}

TEST(Presupuesto, ActualizarIsAllOrNothingWhicheverWriteFails) {
    // Each pass makes a later write fail, on a new folder, until a run gets through because it has
    // fewer than n writes. That covers each write of the process without knowing how many there
    // are.
    for (int n = 1;; ++n) {
        Entorno e;
        conAnio(e);
        e.carpeta.table("ICMLQPRV", {hoja("RORAZ", false), hoja("AVYTA", true)});
        e.carpeta.table("ICTRAKEL",
                        {movimiento("RORAZ", 2008, "IN"), movimiento("AVYTA", 2003, "NC"),
                         movimiento("RORAZ", 2003, "NC")});
        const auto antes = datos(e.carpeta.path());
        Pasos pasos;
        auto p = proceso(e, pasos);
        // Set only after the tables are built and the snapshot taken, so that the writes of the
        // fixture are not counted.
        storage::failNthWriteForTesting(n);
        const bool hecho = p.ACTUALIZAR_PRESUPUESTO();
        // Turned off before the checks and before the next pass, which has to write its own
        // tables.
        storage::failNthWriteForTesting(0);
        if (hecho) {
            // Ending here with n above 2 means that at least the first two writes were made to
            // fail and undone; otherwise the loop would have proved little.
            EXPECT_GT(n, 2);
            break;
        }
        EXPECT_EQ(datos(e.carpeta.path()), antes) << n;
        ASSERT_EQ(e.dialogs.messages().size(), 1u);
        EXPECT_EQ(e.dialogs.messages()[0].title, "Error");
        EXPECT_EQ(e.dialogs.messages()[0].icon, core::Icon::Stop);
        EXPECT_EQ(e.dialogs.messages()[0].timeoutSeconds, 30);  // closes by itself
        EXPECT_TRUE(e.dialogs.messages()[0].text.ends_with("\nNo se Realizó el Proceso"));
        // Keeps a process that never succeeds from looping without end.
        ASSERT_LT(n, 200);
    }
}

// Every code of every movement, in file order.
std::vector<std::string> todosLosCodigos(Entorno& e) {
    std::vector<std::string> out;
    for (size_t i = 0; i < e.carpeta.rows("ICTRAKEL").size(); ++i) {
        // The column name passed below is built in place; the temporary string lives until the
        // call has finished, which is as long as its pointer is needed.
        std::string fila;
        for (const char* p : {"cod_", "an_", "in_"})
            for (const char* c : {"prc", "prd", "prdo", "prco", "prdoc", "prcoc"})
                fila += codigos(e, i, {(std::string(p) + c).c_str()}) + " ";
        out.push_back(fila);
    }
    return out;
}

TEST(Presupuesto, ActualizarKilledAnywhereLeavesEveryCodeAsItWasOrEveryCodeRewritten) {
    // The same starting folder is built for the reference run and for each killed run, so their
    // codes can be compared.
    auto armar = [](Entorno& e) {
        conAnio(e);
        e.carpeta.table("ICMLQPRV", {hoja("RORAZ", false), hoja("AVYTA", true)});
        e.carpeta.table("ICTRAKEL",
                        {movimiento("RORAZ", 2008, "IN"), movimiento("AVYTA", 2003, "NC"),
                         movimiento("RORAZ", 2003, "NC")});
    };
    std::vector<std::string> antes, despues;
    int escrituras = 0;
    {
        // An undisturbed run gives the two states allowed after a kill and the number of writes to
        // go through.
        Entorno e;
        armar(e);
        antes = todosLosCodigos(e);
        Pasos pasos;
        auto p = proceso(e, pasos);
        escrituras = test_support::escriturasDe([&] { EXPECT_TRUE(p.ACTUALIZAR_PRESUPUESTO()); });
        despues = todosLosCodigos(e);
        // If the run changed nothing, the two states would be equal and the kills below would
        // prove nothing.
        ASSERT_NE(antes, despues);
    }
    ASSERT_GT(escrituras, 1);
    for (int n = 1; n <= escrituras; ++n) {
        SCOPED_TRACE(n);
        Entorno e;
        armar(e);
        // The process is stopped at write n, and the assertion makes sure that this really
        // happened. Whatever the call would have returned is of no interest here.
        ASSERT_TRUE(test_support::matadoEnEscritura(n, [&] {
            Pasos pasos;
            auto p = proceso(e, pasos);
            (void)p.ACTUALIZAR_PRESUPUESTO();
        }));
        // The folder is opened again before the codes are read, as the next start of the program
        // would do; the state that counts is the one found after that.
        ASSERT_TRUE(storage::DataFolder::open(e.carpeta.path()).isOk());
        const auto ahora = todosLosCodigos(e);
        ASSERT_TRUE(ahora == antes || ahora == despues) << ::testing::PrintToString(ahora);
        EXPECT_EQ(test_support::etiquetasDesfasadas(e.carpeta.path()), std::vector<std::string>{});
    }
}

TEST(Presupuesto, TheFaultBoxAndTheProgressSteps) {
    // Both numbers are right-aligned in fields of the same width, so 5 has one more blank before
    // it than 12.
    EXPECT_EQ(processes::textoFallaPresupuesto(5, 12, "Disco lleno"),
              "Error Nº:          5 Linea:         12 Mensaje: Disco lleno\n"
              "No se Realizó el Proceso");
    struct Caso {
        int paso, total, porciento;
    };
    // Percentages are rounded up: 1 of 3 is 33.3 and gives 34, 1 of 16 is 6.25 and gives 7, while
    // 8 of 16 is exactly 50.
    for (const Caso& c : {Caso{1, 3, 34}, Caso{2, 3, 67}, Caso{3, 3, 100}, Caso{1, 16, 7},
                          Caso{8, 16, 50}, Caso{1, 1, 100}})
        EXPECT_EQ(processes::Termo::porcentaje(c.paso, c.total), c.porciento)
            << c.paso << "/" << c.total;
    Pasos pasos;
    std::vector<std::string> ventana;
    // A bare Termo with all four callbacks replaced, so the whole sequence is seen: the window
    // opened with its title, the steps and the window closed.
    processes::Termo t;
    t.abrir = [&](std::string_view titulo) { ventana.emplace_back(titulo); };
    t.cerrar = [&] { ventana.emplace_back("cerrada"); };
    t.avance = [&](int pc, std::string_view texto) {
        pasos.porcientos.push_back(pc);
        pasos.textos.emplace_back(texto);
    };
    t.dormir = [&](std::chrono::milliseconds) { ++pasos.pausas; };
    t(3, "Tablas");
    EXPECT_EQ(pasos.pausas, 3);
    // Three steps give 34, 67 and 100, and a final call repeats 100 before the window closes.
    // There are only three pauses, so that last call has none.
    EXPECT_EQ(pasos.porcientos, (std::vector<int>{34, 67, 100, 100}));
    EXPECT_EQ(pasos.textos.front(), " Tablas");
    EXPECT_EQ(ventana, (std::vector<std::string>{std::string(pre::kTituloTermo), "cerrada"}));
}

// PRESUPUESTO: the sheet rows, a movement for each, and the month tables.
const storage::Layout kMes{{"CODIGO", 'C', 20, 0},
                           {"ORIGEN", 'C', 20, 0},
                           {"COD_PRCO", 'C', 40, 0},
                           {"COD_PRDO", 'C', 40, 0},
                           {"MONTO", 'N', 14, 2}};

// The amount can be left out for the TRACON rows, whose amounts no test looks at.
test_support::NamedRow contable(const char* codigo, const char* origen, const char* monto = "0") {
    return {{"codigo", std::string(codigo)},
            {"origen", std::string(origen)},
            {"cod_prco", std::string("OLD")},
            {"cod_prdo", std::string("OLD")},
            {"monto", *expr::Decimal::parse(monto)}};
}

// cxcvan is 1310 on every sheet row, so the month rows with that code are rewritten by each row
// processed and end with the codes of the last one. An empty code in the pair makes the sheet row
// be skipped.
test_support::NamedRow cruce(const char* codcon, const char* prco, const char* prdo,
                             const char* cxcvac) {
    return {{"codcon", std::string(codcon)}, {"actividad", std::string("Act ") + codcon},
            {"cod_prco", std::string(prco)}, {"cod_prdo", std::string(prdo)},
            {"cxcvac", std::string(cxcvac)}, {"cxcvan", std::string("1310")}};
}

void mesesPresupuesto(Entorno& e) {
    e.carpeta.table(
        "ICMLQPRV",
        {cruce("RORAZ", "P1-CO", "P1-DO", "1305"), cruce("SOBRE", "", "P9-DO", "1305"),
         cruce("AVYTA", "P2-CO", "P2-DO", "1399"), cruce("RECOF", "P3-CO", "P3-DO", "1305")});
    // The movements are not in the order of the sheet: SOBRE is second there and last here, so the
    // tests read it at index 3.
    e.carpeta.table("ICTRAKEL", {movimiento("RORAZ", 2008, "IN"), movimiento("AVYTA", 2008, "IN"),
                                 movimiento("RECOF", 2008, "NC"), movimiento("SOBRE", 2008, "IN")});
    // Month 08 is created only to show that it is left alone.
    for (int mm = 1; mm <= 8; ++mm) {
        const std::string m = "0" + std::to_string(mm);
        // The origin decides which rows are ours. The full name, the shortened one and the
        // shortened one with a blank in front all count; Contabilidad does not, although its code
        // is 1305.
        e.carpeta.table(
            "TRACON" + m, kMes,
            {contable("1305", "Rerirezar o Zedadeze"), contable("1305", "Contabilidad"),
             contable("1310", " Rerirezar o Zed"), contable("1399", "Rerirezar o Zed")});
        // The signs start the wrong way round for the two rows of ours. The third has the code of
        // the second but another origin and must keep its amount.
        e.carpeta.table("TRAPRE" + m, kMes,
                        {contable("P1-CO", "Rerirezar o Zedadeze", "-5"),
                         contable("P1-DO", "Rerirezar o Zedadeze", "7"),
                         contable("P1-DO", "Presupuesto", "7")});
    }
}

std::vector<std::string> filas(Entorno& e, const std::string& tabla, const char* col) {
    std::vector<std::string> out;
    for (const auto& r : e.carpeta.rows(tabla)) out.push_back(texto(e, tabla, r, col));
    return out;
}

TEST(Presupuesto, PresupuestoCrossesOurRowsOfMonthsOneToSevenAndSetsTheBudgetSigns) {
    Entorno e;
    conAnio(e);
    mesesPresupuesto(e);
    // Taken before the run, to compare the files of month 08 with at the end.
    const auto ocho = datos(e.carpeta.path());
    Pasos pasos;
    auto p = proceso(e, pasos);
    // The answer is queued before the run because the question is asked inside it. No is the
    // default button, so yes has to be a deliberate choice.
    e.dialogs.expectAsk(true);
    ASSERT_TRUE(p.PRESUPUESTO());
    EXPECT_EQ(e.dialogs.log()[0].text, pre::kPreguntaExclusivo);
    EXPECT_EQ(e.dialogs.log()[0].icon, core::Icon::Exclamation);
    EXPECT_TRUE(e.dialogs.log()[0].defaultNo);
    EXPECT_EQ(e.dialogs.messageTexts(), std::vector<std::string>{std::string(pre::kElRealizado)});
    EXPECT_EQ(codigos(e, 0, {"cod_prco", "cod_prdo"}), "cod_prco=P1-DO cod_prdo=P1-CO");
    // This movement is a note and is crossed all the same: unlike ACTUALIZAR_PRESUPUESTO, this
    // process does not go by the voucher kind.
    EXPECT_EQ(codigos(e, 2, {"cod_prco", "cod_prdo"}), "cod_prco=P3-DO cod_prdo=P3-CO");
    // A sheet row lacking one of the pair is skipped.
    EXPECT_EQ(codigos(e, 3, {"cod_prco", "cod_prdo"}), "cod_prco=OLD cod_prdo=OLD");
    // The first and the last month of the range stand for those between them.
    for (const char* m : {"01", "07"}) {
        const std::string con = std::string("TRACON") + m, pre = std::string("TRAPRE") + m;
        // The last sheet row (RECOF) set the crossing of the rows of 1305 and 1310.
        EXPECT_EQ(filas(e, con, "cod_prco"),
                  (std::vector<std::string>{"P3-DO", "OLD", "P3-DO", "P2-DO"}))
            << m;
        // The row of P1-CO goes from -5 to 5 and the one of P1-DO from 7 to -7; the last row has
        // another origin and stays at 7.
        EXPECT_EQ(filas(e, pre, "monto"), (std::vector<std::string>{"5", "-7", "7"})) << m;
    }
    // Months 08 on are never touched.
    for (const auto& [nombre, bytes] : datos(e.carpeta.path())) {
        if (nombre.find("08") == std::string::npos) continue;
        EXPECT_NE(std::find(ocho.begin(), ocho.end(), std::make_pair(nombre, bytes)), ocho.end())
            << nombre;
    }
    // Three progress calls per row processed, one step per open table.
    EXPECT_EQ(pasos.pausas, 3 * 3 * 16);
    EXPECT_EQ(pasos.textos.front(), " Tablas de Rerirezar o Zedadeze... Act RORAZ");
}

TEST(Presupuesto, PresupuestoKeepsTheRowsBeforeAFaultAndUndoesTheFaultyOne) {
    Entorno e;
    conAnio(e);
    mesesPresupuesto(e);
    // Only the second row processed (AVYTA) writes TRAPRE03.
    e.carpeta.table("TRAPRE03", kMes, {contable("P2-CO", "Rerirezar o Zed", "-3")});
    // Goes by the start of the file name whatever its case, so the other months are written
    // normally.
    storage::failWritesForTesting([](const std::filesystem::path& f) {
        return core::text::upperTrimmed(f.filename().string()).starts_with("TRAPRE03");
    });
    Pasos pasos;
    auto p = proceso(e, pasos);
    e.dialogs.expectAsk(true);
    const bool hecho = p.PRESUPUESTO();
    // Cleared before the checks, so that a failed assertion cannot leave the fault active for
    // later tests.
    storage::failWritesForTesting({});
    EXPECT_FALSE(hecho);
    EXPECT_EQ(codigos(e, 0, {"cod_prco"}), "cod_prco=P1-DO");
    // AVYTA's change to its movement is undone although the write that failed was in another
    // table. RECOF comes after the fault and is never reached.
    EXPECT_EQ(codigos(e, 1, {"cod_prco"}), "cod_prco=OLD");
    EXPECT_EQ(codigos(e, 2, {"cod_prco"}), "cod_prco=OLD");
    // The rows of 1305 and 1310 keep what RORAZ committed; the one of 1399 belongs to AVYTA and
    // reads OLD.
    EXPECT_EQ(filas(e, "TRACON02", "cod_prco"),
              (std::vector<std::string>{"P1-DO", "OLD", "P1-DO", "OLD"}));
    ASSERT_EQ(e.dialogs.messages().size(), 1u);
    EXPECT_EQ(e.dialogs.messages()[0].title, "Error");
    EXPECT_EQ(e.dialogs.messages()[0].timeoutSeconds, 30);
    EXPECT_TRUE(e.dialogs.messages()[0].text.ends_with("No se Realizó el Proceso"));
}

TEST(Presupuesto, PresupuestoAnsweredNoOrWithoutMonthTablesChangesNothing) {
    for (bool sinMeses : {false, true}) {
        Entorno e;
        conAnio(e);
        mesesPresupuesto(e);
        // A month in the middle is removed, so that a process which looked for its tables only on
        // reaching them would already have changed months 01 to 04.
        if (sinMeses) std::filesystem::remove(e.carpeta / "TRAPRE05.DBF");
        const auto antes = datos(e.carpeta.path());
        Pasos pasos;
        auto p = proceso(e, pasos);
        // The first pass answers no and must end without a box. The second answers yes, so that
        // the run gets as far as the absent table and reports it.
        e.dialogs.expectAsk(sinMeses);
        EXPECT_FALSE(p.PRESUPUESTO());
        EXPECT_EQ(datos(e.carpeta.path()), antes);
        EXPECT_EQ(e.dialogs.messages().size(), sinMeses ? 1u : 0u);
    }
}

}  // namespace
}  // namespace cierre_test

namespace cierre_test {
namespace {

TEST(Presupuesto, ByNameTheyNeedTheFlagAndAQuestion) {
    Entorno e;
    e.session.set("g_periodo", "2008");
    e.carpeta.table("ICMLQPRV", {hoja("RORAZ", false)});
    e.carpeta.table("ICTRAKEL", {movimiento("RORAZ", 2008, "IN")});
    const auto antes = datos(e.carpeta.path());
    catalog::Access sinFlag;
    // A permission other than especiales is granted, so the refusal comes from the one that is
    // lacking and not from an empty list.
    sinFlag.grant("CAJERO", {"conceptos"});
    processes::ProcesosEspeciales sin(e.ctx, sinFlag);
    // The result does not tell whether the process ran: ejecutar also returns true when permission
    // is refused or the question is answered no.
    for (const char* n : {"actualizar_presupuesto", "PRESUPUESTO"})
        EXPECT_TRUE(sin.ejecutar(n, ""));
    EXPECT_EQ(e.dialogs.log().size(), 2u);  // the permission boxes, no question
    catalog::Access conFlag;
    conFlag.grant("JEFE", {"especiales"});
    processes::ProcesosEspeciales con(e.ctx, conFlag);
    int pausas = 0;
    con.termo.dormir = [&](std::chrono::milliseconds) { ++pausas; };
    // The question is queued together with its text, so another one in its place would not pass.
    // After a no the files must be the same byte for byte.
    e.dialogs.expectAsk(std::string(pre::kPreguntaActualizar), false);
    // The name is accepted with blanks around it and in mixed case.
    EXPECT_TRUE(con.ejecutar(" Actualizar_Presupuesto ", ""));
    EXPECT_EQ(datos(e.carpeta.path()), antes);
    e.dialogs.expectAsk(std::string(pre::kPreguntaActualizar), true);
    EXPECT_TRUE(con.ejecutar("ACTUALIZAR_PRESUPUESTO", ""));
    EXPECT_EQ(codigos(e, 0, {"an_prc"}), "an_prc=C-prc");
    // One sheet row goes through two stages, the codes and the interest codes, with two pauses
    // each. The run that was declined adds none.
    EXPECT_EQ(pausas, 2 * 2);
}

}  // namespace
}  // namespace cierre_test
