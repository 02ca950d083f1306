// The year closing over small movement tables: which movements stay and in
// what order, the account rewrite, the inconsistency report, the question,
// a workstation holding the table, and kills and failed writes at each step.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "entorno.h"
#include "processes/cierre.h"
#include "processes/mensajes_cierre.h"
#include "processes/mensajes_recaudo.h"
#include "storage/folder.h"
#include "storage/transaction.h"
#include "test_support/command.h"
#include "test_support/matar.h"

namespace cierre_test {
namespace {

namespace fs = std::filesystem;
using processes::CierreEjercicio;
using processes::PasoCierre;
using test_support::NamedRow;
namespace msg = processes::msg;

// Runs the year closing over small ICTRAKEL tables in a temporary folder and compares what
// remains, as texts, with the expected rows. Most tests prime the fake dialogs with an answer,
// call aceptar() and then look at the rows, the messages and the files left behind. The failure
// tests share the mezcla() rows, whose state before and after is held in kAntes and kDespues, and
// break the closing through its alPaso hook or by holding the table from a child process. The last
// test calls the account rewrite directly.
const std::string kInforme = "INCONSISTENCIASRURERO.XLS";

// The message carries the folder's path, which is a temporary one, so the expected text has to be
// built at run time.
std::string textoInforme(const fs::path& carpeta) {
    return std::string(msg::kInformeGenerado) + "en " + carpeta.string() +
           " llamado INCONSISTENCIASRURERO.XLS";
}

// Runs the closing, answering Yes.
bool cerrar(Entorno& e) {
    // A new object starts with the default cut-off of 31/12/2007 and the digits "10", on which the
    // expected rows of the callers rest. The answer must be queued before aceptar(), which asks
    // while it runs.
    CierreEjercicio c(e.ctx);
    e.dialogs.expectAsk(true);
    return c.aceptar();
}

struct Caso {
    const char* nombre;
    std::vector<NamedRow> filas;
    // Texts in the form given by movimientos(): account, invoice, amount and accounting code, in
    // table order.
    std::vector<std::string> quedan;
    bool informe;
};

TEST(Cierre, KeepsTheOldInvoicesWithABalanceAndEveryLaterMovementInThatOrder) {
    // An old invoice is dropped when its movements up to the cut-off add up to zero: 100 - 100
    // goes, 100 - 60 keeps both rows. The report looks at each year apart, so D0004 with 100 in
    // 2005 and -100 in 2006 is dropped as settled and still reported for 2006. Kept codes change
    // in positions five and six, 130501 to 130510.
    const std::vector<Caso> casos = {
        {"paid in full across the cut-off year",
         {mov("130501", "A0001", "IC000001", 2006, dia(10, 3, 2006), "100"),
          mov("130501", "A0001", "IC000001", 2006, dia(5, 5, 2007), "-100")},
         {},
         false},
        {"paid in part",
         {mov("130501", "A0001", "IC000001", 2006, dia(10, 3, 2006), "100"),
          mov("130501", "A0001", "IC000001", 2006, dia(5, 5, 2007), "-60")},
         {"A0001 IC000001 100 130510", "A0001 IC000001 -60 130510"},
         false},
        {"paid after the cut-off: the charge stays as old, the payment as later",
         {mov("130501", "A0001", "IC000002", 2007, dia(15, 1, 2008), "-100"),
          mov("130501", "A0001", "IC000002", 2007, dia(1, 6, 2007), "100")},
         {"A0001 IC000002 100 130510", "A0001 IC000002 -100 130510"},
         false},
        {"a credit of one year is reported and kept",
         {mov("130501", "B0002", "IC000003", 2007, dia(1, 2, 2007), "50"),
          mov("130501", "B0002", "IC000003", 2007, dia(1, 3, 2007), "-70")},
         {"B0002 IC000003 50 130510", "B0002 IC000003 -70 130510"},
         true},
        {"a movement without issue date is old",
         {mov("130501", "C0003", "IC000004", 2005, expr::Date{}, "100"),
          mov("130501", "C0003", "IC000004", 2005, dia(1, 3, 2007), "-100")},
         {},
         false},
        {"groups by account and invoice across years and concepts",
         {mov("130501", "D0004", "IC000005", 2005, dia(1, 3, 2005), "100"),
          mov("130501", "D0004", "IC000005", 2006, dia(1, 3, 2006), "-100"),
          mov("130501", "E0005", "IC000005", 2006, dia(1, 3, 2006), "40")},
         {"E0005 IC000005 40 130510"},
         true},
        {"codes shorter than six characters stay as they are",
         {mov("1305", "F0006", "IC000006", 2007, dia(1, 3, 2007), "10"),
          mov("", "F0006", "IC000006", 2007, dia(1, 3, 2007), "5"),
          mov("  2408101 ", "F0006", "IC000007", 2008, dia(1, 3, 2008), "7")},
         {"F0006 IC000006 10 1305", "F0006 IC000006 5 ", "F0006 IC000007 7 2408101"},
         false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case gets its own folder, so a report or a table from an earlier case can't satisfy
        // the checks below.
        Entorno e;
        e.carpeta.table("ICTRAKEL", c.filas);
        ASSERT_TRUE(cerrar(e));
        EXPECT_EQ(e.movimientos(), c.quedan);
        // The order counts: the notice of the report, if there is one, comes before the final
        // message.
        std::vector<std::string> esperado;
        if (c.informe) esperado.push_back(textoInforme(e.carpeta.path()));
        esperado.emplace_back(msg::kProcesoFinalizado);
        EXPECT_EQ(e.dialogs.messageTexts(), esperado);
        EXPECT_EQ(fs::exists(e.carpeta / kInforme), c.informe);
        // Both work tables must be gone after a closing that succeeded.
        EXPECT_FALSE(e.carpeta.has("TmpIctrakel"));
        EXPECT_FALSE(e.carpeta.has("MovAct"));
    }
}

// The rows of a fixture with every kind of movement, a deleted one among
// them; a second run keeps the same rows.
void mezcla(Entorno& e) {
    // A0001 is settled and goes; A0002 keeps 40 open on IC000008. The 2008 invoice stands before
    // that older one, so the closing has to reorder the rows and not just filter them.
    e.carpeta.table("ICTRAKEL", {mov("130501", "A0001", "IC000001", 2006, dia(10, 3, 2006), "100"),
                                 mov("130501", "A0001", "IC000001", 2006, dia(5, 5, 2007), "-100"),
                                 mov("130501", "A0002", "IC000009", 2008, dia(2, 2, 2008), "300"),
                                 mov("130501", "A0002", "IC000008", 2006, dia(10, 3, 2006), "100"),
                                 mov("130501", "A0002", "IC000008", 2006, dia(5, 5, 2007), "-60"),
                                 mov("130501", "A0003", "IC000010", 2006, dia(5, 5, 2006), "999")});
    // Deletes the sixth row, the open charge of 999. It would be kept as an unpaid invoice if the
    // deletion mark were overlooked.
    e.carpeta.remove("ICTRAKEL", 6);
}

TEST(Cierre, DeletedRowsAreGoneAndASecondRunKeepsTheSameRows) {
    Entorno e;
    mezcla(e);
    ASSERT_TRUE(cerrar(e));
    // Old movements first, then those after the cut-off, so IC000009 moves from the front to the
    // end.
    const std::vector<std::string> esperado = {
        "A0002 IC000008 100 130510", "A0002 IC000008 -60 130510", "A0002 IC000009 300 130510"};
    EXPECT_EQ(e.movimientos(), esperado);
    auto t = e.carpeta.open("ICTRAKEL");
    EXPECT_EQ(*t->count(), 3u);  // nothing left marked deleted
    // Lets go of the table before the second closing, which has to rewrite it.
    t.reset();
    ASSERT_TRUE(cerrar(e));
    // Repeating is harmless because the 40 still open keeps IC000008, and putting "10" into 130510
    // gives the same code.
    EXPECT_EQ(e.movimientos(), esperado);
}

TEST(Cierre, TheCutOffAndTheTwoCharactersComeFromTheScreen) {
    Entorno e;
    e.carpeta.table("ICTRAKEL",
                    {mov("130501", "A0001", "IC000001", 2008, dia(10, 3, 2008), "100"),
                     mov("130501", "A0001", "IC000001", 2008, dia(5, 5, 2008), "-100")});
    CierreEjercicio c(e.ctx);
    EXPECT_EQ(c.corte(), dia(31, 12, 2007));
    EXPECT_EQ(c.digitos(), "10");
    // Refused at "Aceptar", before the question.
    for (const char* malo : {"1", "123", "1 2", "/.", ""}) {
        // Clears the messages of the previous attempt, so the exact comparison below sees those of
        // this one.
        e.dialogs.clear();
        c.setDigitos(malo);
        EXPECT_FALSE(c.aceptar()) << malo;
        EXPECT_EQ(e.dialogs.messageTexts(),
                  std::vector<std::string>{std::string(msg::kDigitosInvalidos)});
    }
    // Blanks around the characters are trimmed and letters are raised to capitals before the
    // length counts.
    c.setDigitos(" ab ");
    EXPECT_EQ(c.digitos(), "AB");
    e.dialogs.clear();
    c.setCorte(expr::Date{});
    EXPECT_FALSE(c.aceptar());  // no question without a cut-off date
    EXPECT_EQ(e.dialogs.messageTexts(), std::vector<std::string>{std::string(msg::kDigiteCorte)});
    e.dialogs.clear();

    // With the default cut-off these 2008 movements would count as later and stay. Moving it to
    // the end of 2008 makes them old, and 100 - 100 removes both.
    c.setCorte(dia(31, 12, 2008));
    c.setDigitos("20");
    e.dialogs.expectAsk(
        "¿Desea cerrar el ejercicio al 31/12/2008?\nLos movimientos saldados hasta esa fecha se "
        "eliminarán definitivamente y las cuentas llevarán en las posiciones 5 y 6: 20",
        true);
    ASSERT_TRUE(c.aceptar());
    // The first entry of the log is the question, and "No" must be its default button because the
    // closing deletes rows for good.
    EXPECT_TRUE(e.dialogs.log()[0].defaultNo);
    EXPECT_TRUE(e.movimientos().empty());
    EXPECT_EQ(e.dialogs.messages().back().icon, core::Icon::None);
}

TEST(Cierre, NoChangesNothing) {
    Entorno e;
    mezcla(e);
    // A balance of -5 would produce a report if the closing went ahead, so an unchanged folder
    // also shows that the report isn't written before the answer.
    e.carpeta.table("ICTRAKEL", {mov("130501", "B0002", "IC000003", 2007, dia(1, 2, 2007), "-5")});
    const auto antes = contenido(e.carpeta.path());
    CierreEjercicio c(e.ctx);
    e.dialogs.expectAsk(false);
    EXPECT_FALSE(c.aceptar());
    EXPECT_EQ(contenido(e.carpeta.path()), antes);
    EXPECT_TRUE(e.dialogs.messageTexts().empty());
}

TEST(Cierre, TheReportIsExcelFiveWithItsFourColumns) {
    Entorno e;
    // By year, B0002 has 50 - 70 = -20 in 2007, and A0001 has -20.5 in 2006 and 80 in 2007. The
    // two negative years are reported, with A0001 first although it was added last; the 80 isn't
    // offset against the -20.5.
    e.carpeta.table("ICTRAKEL", {mov("130501", "B0002", "IC000003", 2007, dia(1, 2, 2007), "50"),
                                 mov("130501", "B0002", "IC000003", 2007, dia(1, 3, 2007), "-70"),
                                 mov("130501", "A0001", "IC000002", 2006, dia(1, 3, 2006), "-20.5"),
                                 mov("130501", "A0001", "IC000002", 2007, dia(1, 3, 2007), "80")});
    ASSERT_TRUE(cerrar(e));
    // xlrd reads the file independently of the code that wrote it. It gives 50 as the version for
    // the Excel 5 format and returns numbers as floats, which is why the year reads 2006.0.
    const std::string salida = test_support::runPythonScript(
        "import sys, xlrd\n"
        "b = xlrd.open_workbook(sys.argv[1] + '/INCONSISTENCIASRURERO.XLS')\n"
        "print(b.biff_version, b.sheet_names())\n"
        "s = b.sheet_by_index(0)\n"
        "for r in range(s.nrows): print(s.row_values(r))\n",
        e.carpeta.path());
    EXPECT_EQ(salida,
              "50 ['INCONSISTENCIASRURERO']\n"
              "['Saldo', 'Numero', 'Cuenta', 'Per']\n"
              "[-20.5, 'IC000002', 'A0001', 2006.0]\n"
              "[-20.0, 'IC000003', 'B0002', 2007.0]\n");

    // A profile of its own inside the test folder keeps LibreOffice away from the user's profile
    // and from an instance already running.
    const std::string perfil = (e.carpeta.path() / "perfil").string();
    // The converter's output is discarded and the CSV is printed only if the conversion succeeded,
    // so the captured text is the CSV alone and a failure shows in the status.
    auto conv = test_support::runCommand(
        "cd " + test_support::shellQuoted(e.carpeta.path()) +
        " && timeout 100 soffice -env:UserInstallation=file://" + perfil +
        " --headless --convert-to csv INCONSISTENCIASRURERO.XLS >/dev/null 2>&1 && cat "
        "INCONSISTENCIASRURERO.csv");
    ASSERT_EQ(conv.status, 0) << "LibreOffice did not convert the report";
    EXPECT_NE(conv.out.find("Saldo,Numero,Cuenta,Per"), std::string::npos) << conv.out;
    EXPECT_NE(conv.out.find("-20.5,IC000002,A0001,2006"), std::string::npos) << conv.out;
}

// Holds ICTRAKEL open in a child process (another workstation) while `f`
// runs in this one.
template <class F>
void conOtroPuesto(const fs::path& carpeta, F f) {
    // The child announces on listo that it has tried to open the table; a byte on fin lets it go.
    int listo[2], fin[2];
    ASSERT_EQ(::pipe(listo), 0);
    ASSERT_EQ(::pipe(fin), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened after the fork, so the hold belongs to the child process and not to handles
        // shared with the parent.
        auto folder = storage::DataFolder::open(carpeta);
        auto t = (*folder)->openTable("ICTRAKEL");
        (void)!::write(listo[1], t ? "1" : "0", 1);
        char c;
        (void)!::read(fin[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(listo[0], &c, 1), 1);
    // Stops here if the child couldn't open the table, since running f() then would prove nothing.
    ASSERT_EQ(c, '1');
    f();
    ASSERT_EQ(::write(fin[1], "1", 1), 1);
    ::waitpid(pid, nullptr, 0);
    for (int fd : {listo[0], listo[1], fin[0], fin[1]}) ::close(fd);
}

TEST(Cierre, AnotherWorkstationHoldingTheMovementsStopsItBeforeAnything) {
    Entorno e;
    // The negative balance would call for a report, so the unchanged folder shows that the table
    // is claimed before the report is written.
    e.carpeta.table("ICTRAKEL", {mov("130501", "B0002", "IC000003", 2007, dia(1, 2, 2007), "-5")});
    const auto antes = contenido(e.carpeta.path());
    conOtroPuesto(e.carpeta.path(), [&] { EXPECT_FALSE(cerrar(e)); });
    EXPECT_EQ(e.dialogs.messageTexts(), std::vector<std::string>{std::string(msg::kTablaEnUso)});
    EXPECT_EQ(e.dialogs.messages()[0].icon, core::Icon::Stop);
    EXPECT_EQ(contenido(e.carpeta.path()), antes);
}

// The movements keep their establishment tag, and every tag of the folder
// orders its rows as the same tag rebuilt would.
void indiceAlDia(Entorno& e) {
    EXPECT_EQ(test_support::etiquetasDesfasadas(e.carpeta.path()), std::vector<std::string>{});
    auto tags = e.carpeta.open("ICTRAKEL")->tags();
    // Exactly one tag, so a rewrite that lost the index or added another is caught, besides one
    // whose order no longer fits the rows.
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, "apu_dir");
}

// The rows of mezcla() in file order with their codes untouched; the deleted charge of 999 doesn't
// appear.
const std::vector<std::string> kAntes = {"A0001 IC000001 100 130501", "A0001 IC000001 -100 130501",
                                         "A0002 IC000009 300 130501", "A0002 IC000008 100 130501",
                                         "A0002 IC000008 -60 130501"};
const std::vector<std::string> kDespues = {"A0002 IC000008 100 130510", "A0002 IC000008 -60 130510",
                                           "A0002 IC000009 300 130510"};

void mezclaConIndice(Entorno& e) {
    mezcla(e);
    auto t = e.carpeta.open("ICTRAKEL");
    // Added after the rows and the deletion, so the index is built over the finished table.
    ASSERT_TRUE(t->addTag({"apu_dir", "apu_dir", false}).isOk());
}

TEST(Cierre, AKillAtAnyStepLeavesTheOldTableOrTheNewWithItsIndex) {
    // One run per step the closing reports. Confirmado marks the divide: a kill before it must
    // leave the old rows, a kill at it or later the new ones.
    for (PasoCierre paso : {PasoCierre::Informe, PasoCierre::Trabajo, PasoCierre::Reescritura,
                            PasoCierre::Confirmado, PasoCierre::Compactado}) {
        SCOPED_TRACE(int(paso));
        Entorno e;
        mezclaConIndice(e);
        // The closing runs in a child process because SIGKILL can't be caught and no destructor or
        // cleanup runs, which leaves the folder exactly as it was at that step.
        ASSERT_TRUE(test_support::muerto(test_support::enHijo([&] {
            CierreEjercicio c(e.ctx);
            c.alPaso = [paso](PasoCierre p) {
                if (p == paso) ::kill(::getpid(), SIGKILL);
            };
            // Queued inside the child, whose memory is separate; cerrar() below queues its own
            // answer in the parent.
            e.dialogs.expectAsk(true);
            (void)c.aceptar();
        })));
        indiceAlDia(e);
        const auto filas = e.movimientos();
        // Depends on the declaration order of PasoCierre, in which Confirmado and Compactado must
        // come last; a new step has to be placed accordingly.
        const bool nueva = paso >= PasoCierre::Confirmado;
        EXPECT_EQ(filas, nueva ? kDespues : kAntes);
        // The next run finishes the work and leaves no work table behind.
        ASSERT_TRUE(cerrar(e));
        EXPECT_EQ(e.movimientos(), kDespues);
        EXPECT_FALSE(e.carpeta.has("TmpIctrakel"));
        EXPECT_FALSE(e.carpeta.has("MovAct"));
        indiceAlDia(e);
        // Compares the table's row count with the three expected rows, so leftovers marked as
        // deleted are caught too.
        EXPECT_EQ(*e.carpeta.open("ICTRAKEL")->count(), kDespues.size());
    }
}

TEST(Cierre, AFailedWriteInTheRewriteLeavesTheOldTableAndSaysSo) {
    // Fails an early write and a later one, so the rewrite is interrupted at different depths.
    for (int nth : {1, 2, 5}) {
        SCOPED_TRACE(nth);
        Entorno e;
        mezclaConIndice(e);
        CierreEjercicio c(e.ctx);
        c.alPaso = [nth](PasoCierre p) {
            // Armed when the Trabajo step is reached, so the count starts there and the writes
            // before that step go through.
            if (p == PasoCierre::Trabajo) storage::failNthWriteForTesting(nth);
        };
        e.dialogs.expectAsk(true);
        EXPECT_FALSE(c.aceptar());
        // Zero disarms the failure, so it can't strike the checks below or the next case.
        storage::failNthWriteForTesting(0);
        EXPECT_EQ(e.movimientos(), kAntes);
        indiceAlDia(e);
        auto m = e.dialogs.messages();
        // First the error itself, then the notice that the year wasn't closed. rfind with position
        // 0 tests that the text begins with the prefix, leaving the rest of it free.
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0].title, "Error");
        EXPECT_EQ(m[0].text.rfind("Error Nº: ", 0), 0u) << m[0].text;
        EXPECT_EQ(m[1].text, msg::kNoSeCerro);
        EXPECT_FALSE(e.carpeta.has("TmpIctrakel"));
        EXPECT_FALSE(e.carpeta.has("MovAct"));
    }
}

TEST(Cierre, AccountRewrite) {
    struct {
        // Blanks are trimmed before positions are counted: "  13050199 " becomes 13050199, and
        // replacing characters five and six gives 1305, 10, 99. Codes shorter than six come back
        // unchanged, and the digits may be letters, as in 2408AB1.
        const char *codigo, *digitos, *esperado;
    } casos[] = {{"130501", "10", "130510"},
                 {"130510", "10", "130510"},
                 {"  13050199 ", "10", "13051099"},
                 {"1305", "10", "1305"},
                 {"", "10", ""},
                 {"13050", "10", "13050"},
                 {"2408051", "AB", "2408AB1"}};
    for (auto& c : casos)
        EXPECT_EQ(processes::reescribirCuenta(c.codigo, c.digitos), c.esperado) << c.codigo;
}

}  // namespace
}  // namespace cierre_test
