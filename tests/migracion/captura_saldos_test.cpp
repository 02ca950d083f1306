// The capture of opening balances: the cells checked as they are left, the
// proposed numbers, the buttons, and "Guardar" with its notes, charges and
// bases, its refusals and a fault on its last write.
#include "processes/captura_saldos.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "anterior.h"
#include "processes/mensajes_migracion.h"
#include "storage/transaction.h"

using migracion_test::Entorno;
using processes::CapturaSaldos;
namespace msg = processes::msg;

namespace {

// Stands in for the screen's window and remembers the last cell given the focus and whether
// closing was asked for. The starting focus of -1, -1 is no real cell, so a test can tell that no
// request has come.
struct Vista : processes::CapturaView {
    void focusCell(int row, int column) override { foco = {row, column}; }
    void close() override { cerrada = true; }
    std::pair<int, int> foco{-1, -1};
    bool cerrada = false;
};

// One typed row. The members are in the order of the grid's columns, which tipear() relies on when
// it goes through them by column number.
struct Fila {
    const char* anio;
    const char* matricula;
    const char* ingresos;
    const char* concepto;
    const char* numero;
    const char* monto;
    const char* fecha;  // YYYYMMDD
};

// Opens the capture screen over a small catalogue in which some entries are incomplete on purpose,
// so that the refusals can be provoked by choosing an establishment or a concept.
class Captura : public ::testing::Test {
protected:
    Captura() {
        e.carpeta.crear(
            "ICMAE",
            {{{"matricula", "A0001"}}, {{"matricula", "B0002"}}, {{"matricula", "C0003"}}});
        // C0003 has activity 999, which the catalogue below does not hold; saving a row of that
        // establishment is refused.
        e.carpeta.crear("ICMATACT", {{{"matricula", "A0001"}, {"cod_activ", "101"}},
                                     {{"matricula", "B0002"}, {"cod_activ", "102"}},
                                     {{"matricula", "C0003"}, {"cod_activ", "999"}}});
        // Activity 102 has two tariffs, 8 for 2005 and 9 for 2026, so the stored base shows which
        // of them was picked.
        e.carpeta.crear("ICACTIV", {{{"periodo", "2005"}, {"codigo", "101"}, {"porcentaje", 7}},
                                    {{"periodo", "2005"}, {"codigo", "102"}, {"porcentaje", 8}},
                                    {{"periodo", "2026"}, {"codigo", "102"}, {"porcentaje", 9}}});
        // BOMBE is a known concept, so its cell is accepted, but it has no row in the sheet copy
        // below and is refused at saving.
        e.carpeta.crear("ICCONCEP",
                        {{{"codcon", "RORAZ"}}, {{"codcon", "AVYTA"}}, {{"codcon", "BOMBE"}}});
        // Created with the layout of ICMLQPRV under another name. The two receivable accounts of
        // each concept differ, so a charge shows which year rule it was posted by.
        e.carpeta.crear("TmpIcmlqprv",
                        {{{"codcon", "RORAZ"},
                          {"actividad", "Rerirezar o Zedadeze"},
                          {"cxcvac", "130501"},
                          {"cxcvan", "130502"},
                          {"ingvac", "4101"},
                          {"cod_prc", "P1"}},
                         {{"codcon", "AVYTA"},
                          {"actividad", "Avisos y Tableros"},
                          {"cxcvac", "130601"},
                          {"cxcvan", "130602"},
                          {"ingvac", "4102"}}},
                        "ICMLQPRV");
        e.carpeta.crear("ICCONSEC", {{{"periodo", "2026"}, {"numnc", "IC000040"}}});
        // EXPECT and not ASSERT, since googletest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_TRUE(c.abrir());
    }

    // Enters rows as a user would, adding each at the end and leaving its cells from left to
    // right. It never calls entrarCelda(), so the numbers stored are the ones given here and not
    // proposed ones. A refused cell ends this helper but not the test that called it.
    void tipear(const std::vector<Fila>& filas) {
        for (const Fila& f : filas) {
            c.nuevo();
            const int r = c.filas() - 1;
            const char* v[] = {f.anio,   f.matricula, f.ingresos, f.concepto,
                               f.numero, f.monto,     f.fecha};
            for (int col = 0; col < CapturaSaldos::kColumnas; ++col)
                ASSERT_TRUE(c.dejarCelda(r, col, v[col]).aceptada) << r << " " << col;
        }
    }

    Entorno e;
    core::lookups::Targets targets;
    Vista vista;
    // Declared last because it holds on to the members above, and so is destroyed before them.
    CapturaSaldos c{e.ctx, targets, &vista};
};

}  // namespace

TEST_F(Captura, SavesAChargePerRowANotePerNumberABasePerEstablishmentAndYear) {
    // The rows are typed out of order, with IC000001 in the first and the fourth, so the stored
    // order shows the grouping. A0001 has 500, 70 and 50 for 2025; its base takes the 500 of the
    // first row and not the sum, 620. Three distinct numbers use the notes 41, 42 and 43, and the
    // series moves from 40 to 44.
    tipear({{"2025", "A0001", "1000", "RORAZ", "IC000001", "500", "20251231"},
            {"2024", "B0002", "2000", "RORAZ", "IC000005", "300", "20241231"},
            {"2025", "A0001", "1000", "RORAZ", "IC000002", "70", "20251231"},
            {"2025", "A0001", "1000", "AVYTA", "IC000001", "50", "20251231"}});
    ASSERT_TRUE(c.guardar());
    EXPECT_EQ(e.dialogs.messageTexts(),
              (std::vector<std::string>{"Saldos Cargados Satisfactoriamente"}));
    EXPECT_EQ(e.dialogs.messages()[0].icon, core::Icon::Information);
    EXPECT_TRUE(vista.cerrada);

    // By establishment and number: the two rows of IC000001 share the first
    // note after numnc; the year just before the working one posts on
    // cxcvac, two years back on cxcvan.
    EXPECT_EQ(e.filas("ICTRAKEL", {"apu_dir", "prdopago", "codcon", "numero", "comproba",
                                   "tipo_comp", "tipo", "monto", "base_imp", "codigo", "conta_cont",
                                   "detalle", "emision", "vence", "cod_prc"}),
              (std::vector<std::string>{
                  "A0001|2025|RORAZ|IC000001|IC000041|NC|FC|500|500|130501|4101|"
                  "Rerirezar o Zedadeze|31/12/2025|31/12/2025|",
                  "A0001|2025|AVYTA|IC000001|IC000041|NC|FC|50|50|130601|4102|Avisos y Tableros|"
                  "31/12/2025|31/12/2025|",
                  "A0001|2025|RORAZ|IC000002|IC000042|NC|FC|70|70|130501|4101|"
                  "Rerirezar o Zedadeze|31/12/2025|31/12/2025|",
                  "B0002|2024|RORAZ|IC000005|IC000043|NC|FC|300|300|130502|4101|"
                  "Rerirezar o Zedadeze|31/12/2024|31/12/2024|"}));
    // Checks the fixed values on the first charge. The hex escape in the expected text ends at the
    // bar, which is not a hexadecimal digit.
    EXPECT_EQ(e.filas("ICTRAKEL", {"origen", "cruzar", "autm", "impr", "tipo_oper", "orden_mov",
                                   "recorre", "forma_pre", "cta_natu"})[0],
              "\x06|S|S|N|FC|1|1|D|I");
    // The length alone is checked, eight characters, and not the time itself.
    EXPECT_EQ(e.filas("ICTRAKEL", {"hora"})[0].size(), 8u);
    // The capture is stored as typed but in the order of the charges, by establishment and number:
    // the AVYTA row typed last comes second.
    EXPECT_EQ(e.filas("ICTRASAL"),
              (std::vector<std::string>{"2025|A0001|1000|RORAZ|IC000001|500|31/12/2025",
                                        "2025|A0001|1000|AVYTA|IC000001|50|31/12/2025",
                                        "2025|A0001|1000|RORAZ|IC000002|70|31/12/2025",
                                        "2024|B0002|2000|RORAZ|IC000005|300|31/12/2024"}));
    // One base per establishment and year, with the amount of its first row
    // in number order; B0002's tariff is its activity's latest (2026).
    EXPECT_EQ(
        e.filas("ICLIQBAS", {"registro", "matricula", "actividad", "ingresosbr", "basegravab",
                             "tarifa", "baseimpues", "totalbase", "periodo", "corrige", "emision"}),
        (std::vector<std::string>{"01|A0001|101|1000|1000|7|500|500|2025|N|31/12/2025",
                                  "01|B0002|102|2000|2000|9|300|300|2024|N|31/12/2024"}));
    // The series holds the number after the last note used.
    EXPECT_EQ(e.filas("ICCONSEC", {"numnc"}), (std::vector<std::string>{"IC000044"}));
}

TEST_F(Captura, TheNotesFollowTheHighestNoteOfTheWorkingYearElseTheSeries) {
    // Of these three just the first counts, being both of type NC and dated in 2026. IC000500 is a
    // note of another year and IC000900 belongs to another type, so either would give a wrong next
    // number if its filter were lost.
    e.carpeta.crear("ICTRAKEL", {{{"tipo_comp", "NC"},
                                  {"comproba", "IC000120"},
                                  {"emision", billing_test::fechaDe(2026, 2, 1)}},
                                 {{"tipo_comp", "NC"},
                                  {"comproba", "IC000500"},
                                  {"emision", billing_test::fechaDe(2025, 2, 1)}},
                                 {{"tipo_comp", "IN"},
                                  {"comproba", "IC000900"},
                                  {"emision", billing_test::fechaDe(2026, 3, 1)}}});
    tipear({{"2026", "A0001", "0", "RORAZ", "IC000007", "100", "20260301"}});
    ASSERT_TRUE(c.guardar());
    // The new charge comes after the three planted rows, hence back(). It takes 121, one above the
    // highest note, although the series holds 40. A charge of the working year itself posts on
    // 130501, the same account as the year before.
    EXPECT_EQ(e.filas("ICTRAKEL", {"comproba", "codigo"}).back(), "IC000121|130501");
    // The series jumps from 40 to 122, one past the note used.
    EXPECT_EQ(e.filas("ICCONSEC", {"numnc"}), (std::vector<std::string>{"IC000122"}));
}

TEST_F(Captura, RefusalsStoreNothingAndKeepTheRows) {
    // Each refusal below is reached by mending the cell that caused the one before, so the order
    // of these steps matters. The second row is the one changed; the first is good throughout.
    tipear({{"2025", "A0001", "1000", "RORAZ", "IC000001", "500", "20251231"},
            {"2025", "C0003", "1000", "RORAZ", "IC000002", "500", "20251231"}});
    // An establishment whose activity is not catalogued is named.
    EXPECT_FALSE(c.guardar());
    // Messages count rows from 1, the grid from 0: grid row 1 is "fila 2".
    EXPECT_EQ(e.dialogs.messageTexts().back(),
              "La fila 2 (matrícula C0003)" + std::string(msg::kSinActividad));
    EXPECT_FALSE(vista.cerrada);
    // After a refusal the button stays enabled, so the user can correct the row and try again.
    EXPECT_TRUE(c.guardarHabilitado());
    // A concept missing from the sheet copy is named.
    ASSERT_TRUE(c.dejarCelda(1, CapturaSaldos::kMatricula, "B0002").aceptada);
    // The cell takes BOMBE because leaving it checks the concept table; the sheet copy is
    // consulted at saving.
    ASSERT_TRUE(c.dejarCelda(1, CapturaSaldos::kConcepto, "BOMBE").aceptada);
    EXPECT_FALSE(c.guardar());
    EXPECT_EQ(e.dialogs.messageTexts().back(),
              "La fila 2 (concepto BOMBE)" + std::string(msg::kSinHoja));
    // No series row and no note of the working year: the three-line box.
    ASSERT_TRUE(c.dejarCelda(1, CapturaSaldos::kConcepto, "AVYTA").aceptada);
    // Replaces the series with one for 2025. As no charge has been stored yet, there is no note of
    // 2026 to number from either.
    e.carpeta.crear("ICCONSEC", {{{"periodo", "2025"}, {"numnc", "IC000040"}}});
    EXPECT_FALSE(c.guardar());
    EXPECT_EQ(e.dialogs.messageTexts().back(), msg::kSinConsecutivo);
    EXPECT_EQ(e.dialogs.messages().back().icon, core::Icon::Stop);
    // A cell left empty is named before anything is read.
    ASSERT_TRUE(c.dejarCelda(1, CapturaSaldos::kMonto, "").aceptada);
    // The series for 2026 is still absent at this point, yet the message is about the empty
    // amount: the cells are checked first.
    EXPECT_FALSE(c.guardar());
    EXPECT_EQ(e.dialogs.messageTexts().back(), "Falta el dato de la columna Monto en la fila 2.");
    // The focus goes to the cell to be filled in.
    EXPECT_EQ(vista.foco, std::make_pair(1, static_cast<int>(CapturaSaldos::kMonto)));
    // Checked once after four refusals, as a partial write by any of them would leave rows in one
    // of these tables.
    EXPECT_EQ(e.filas("ICTRAKEL").size(), 0u);
    EXPECT_EQ(e.filas("ICTRASAL").size(), 0u);
    EXPECT_EQ(e.filas("ICLIQBAS").size(), 0u);
    EXPECT_EQ(c.filas(), 2);
}

TEST_F(Captura, AFaultOnTheLastWriteStoresNothingTellsAndKeepsTheGrid) {
    tipear({{"2025", "A0001", "1000", "RORAZ", "IC000001", "500", "20251231"}});
    // Fails writes to the series table alone and lets the others through, so the charges, the
    // capture and the bases must be undone or held back for the checks below to pass.
    storage::failWritesForTesting([](const std::filesystem::path& p) {
        return p.filename().string().find("ICCONSEC") != std::string::npos;
    });
    EXPECT_FALSE(c.guardar());
    // The hook outlives the call, so it is cleared at once, ahead of an ASSERT that could leave
    // the test with it still set and spoil later ones.
    storage::failWritesForTesting({});
    ASSERT_EQ(e.dialogs.messages().size(), 1u);
    const auto m = e.dialogs.messages()[0];
    EXPECT_EQ(m.title, "Error");
    EXPECT_EQ(m.icon, core::Icon::Information);
    // A search from the end limited to position 0 finds the text only if the message starts with
    // it.
    EXPECT_EQ(m.text.rfind("Error Nº: ", 0), 0u) << m.text;
    EXPECT_NE(m.text.find(" Linea: 6 Mensage: "), std::string::npos) << m.text;
    // The expected ending is 20 bytes long, counting the line break and the final blank.
    EXPECT_EQ(m.text.substr(m.text.size() - 20), "\nNo se pudo guardar ");
    EXPECT_EQ(e.filas("ICTRAKEL").size(), 0u);
    EXPECT_EQ(e.filas("ICTRASAL").size(), 0u);
    EXPECT_EQ(e.filas("ICLIQBAS").size(), 0u);
    // The series is still at 40, so the failed attempt used up no number.
    EXPECT_EQ(e.filas("ICCONSEC", {"numnc"}), (std::vector<std::string>{"IC000040"}));
    EXPECT_EQ(c.filas(), 1);
    EXPECT_TRUE(c.guardarHabilitado());
    // Once the disk takes writes again the same rows are saved.
    EXPECT_TRUE(c.guardar());
    // The second attempt takes note 41 and leaves 42, the same result as if the first had never
    // been made.
    EXPECT_EQ(e.filas("ICCONSEC", {"numnc"}), (std::vector<std::string>{"IC000042"}));
}

TEST_F(Captura, EachCellIsCheckedWhenLeft) {
    c.nuevo();
    // The cases run in order on the same row, each leaving its text behind for the next. The last
    // one blanks the establishment accepted earlier, which is why the second field read back at
    // the end is empty.
    struct Caso {
        int columna;
        const char* tecleado;
        bool aceptada;
        std::string mensaje;
        const char* queda;
    } casos[] = {
        {CapturaSaldos::kAnio, "208", false, std::string(msg::kAnioInvalido), "208"},
        {CapturaSaldos::kAnio, "20x8", false, std::string(msg::kAnioInvalido), "20x8"},
        {CapturaSaldos::kAnio, "2008", true, "", "2008"},
        {CapturaSaldos::kMatricula, "ZZ999", false,
         std::string(msg::kMatriculaNoRegistrada) + "ZZ999", "ZZ999"},
        {CapturaSaldos::kMatricula, " b0002", true, "", "B0002"},
        {CapturaSaldos::kIngresos, "1500.5", true, "", "1500.50"},
        {CapturaSaldos::kConcepto, "XXXXX", false, std::string(msg::kConceptoNoExiste) + "XXXXX",
         "XXXXX"},
        {CapturaSaldos::kConcepto, "avyta", true, "", "AVYTA"},
        {CapturaSaldos::kNumero, "IC12", false, std::string(msg::kNumeroInvalido), "IC12"},
        {CapturaSaldos::kNumero, "ic000009", true, "", "IC000009"},
        {CapturaSaldos::kMonto, "0", false, std::string(msg::kMontoCero), "0"},
        {CapturaSaldos::kMonto, "-25", true, "", "-25.00"},
        {CapturaSaldos::kFecha, "20250230", false, std::string(msg::kFechaInvalida), "20250230"},
        {CapturaSaldos::kFecha, "20240229", true, "", "29/02/2024"},
        // Left empty while moving about: taken, and asked for at "Guardar".
        {CapturaSaldos::kMatricula, "", true, "", ""},
    };
    for (const Caso& k : casos) {
        // Empties the log so that each case is judged by its own message.
        e.dialogs.clear();
        auto s = c.dejarCelda(0, k.columna, k.tecleado);
        EXPECT_EQ(s.aceptada, k.aceptada) << k.tecleado;
        // Accepted text comes back in its final form, as " b0002" to "B0002", "1500.5" to
        // "1500.50" and 20240229 to 29/02/2024. Refused text comes back as typed, so the user can
        // correct it.
        EXPECT_EQ(s.texto, k.queda) << k.tecleado;
        if (k.aceptada) {
            EXPECT_TRUE(e.dialogs.log().empty()) << k.tecleado;
        } else {
            // A refusal shows exactly one message, with the stop icon.
            ASSERT_EQ(e.dialogs.messages().size(), 1u) << k.tecleado;
            EXPECT_EQ(e.dialogs.messages()[0].text, k.mensaje);
            EXPECT_EQ(e.dialogs.messages()[0].icon, core::Icon::Stop);
        }
    }
    // What was taken stands in TEMPOTABLA, the grid's table (held by the
    // screen, so read by another reader).
    EXPECT_EQ(migracion_test::leerConDbfread(
                  e.carpeta.path() / "TEMPOTABLA.DBF",
                  {"prdopago", "matricula", "ingresos", "codcon", "numero", "monto", "fechasal"}),
              (std::vector<std::string>{"2008||1500.5|AVYTA|IC000009|-25|29/02/2024"}));
}

TEST_F(Captura, NumbersProposedButtonsAndEliminar) {
    // A row from an earlier capture, to show that deleting in the grid does not reach the stored
    // table.
    e.carpeta.crear("ICTRASAL", {{{"prdopago", 2025}, {"matricula", "A0001"}, {"monto", 9}}});
    EXPECT_TRUE(c.movimientosHabilitados());
    EXPECT_TRUE(c.guardarHabilitado());
    c.nuevo();
    // Adding a row turns the movement buttons off and puts the focus on the first cell of that
    // row.
    EXPECT_FALSE(c.movimientosHabilitados());
    EXPECT_EQ(vista.foco, std::make_pair(0, 0));
    // Entering the number cell is what proposes a number; the row has none until then.
    c.entrarCelda(0, CapturaSaldos::kNumero);
    EXPECT_EQ(c.texto(0, CapturaSaldos::kNumero), "IC000001");
    c.nuevo();
    c.entrarCelda(1, CapturaSaldos::kNumero);
    EXPECT_EQ(c.texto(1, CapturaSaldos::kNumero), "IC000002");
    // Entering a numbered row's cell again gives it the next number.
    c.entrarCelda(0, CapturaSaldos::kNumero);
    EXPECT_EQ(c.texto(0, CapturaSaldos::kNumero), "IC000003");
    // Entering another column proposes nothing, so the number stays at 3.
    c.entrarCelda(0, CapturaSaldos::kMonto);
    EXPECT_EQ(c.texto(0, CapturaSaldos::kNumero), "IC000003");

    c.nuevo();
    ASSERT_EQ(c.filas(), 3);
    // Row 1 holds IC000002 and the third row has no number yet, so the rows left can be told
    // apart: IC000003 and a blank.
    c.setActual(1);
    c.eliminar();
    EXPECT_EQ(c.filas(), 2);
    // The row before the deleted one becomes the current one and takes the focus.
    EXPECT_EQ(c.actual(), 0);
    EXPECT_EQ(vista.foco, std::make_pair(0, 0));
    EXPECT_EQ(c.texto(0, CapturaSaldos::kNumero), "IC000003");
    // The grid row only: the stored capture stays.
    EXPECT_EQ(e.filas("ICTRASAL").size(), 1u);
    // The deletion reaches the grid's table on disk too, as an independent reader sees it.
    EXPECT_EQ(migracion_test::leerConDbfread(e.carpeta.path() / "TEMPOTABLA.DBF", {"numero"}),
              (std::vector<std::string>{"IC000003", ""}));
    c.ultimo();
    EXPECT_EQ(c.actual(), 1);
    c.anterior();
    EXPECT_EQ(c.actual(), 0);
    c.siguiente();
    // The second step has nowhere to go: with two rows the position stays at 1 and does not run
    // past the end.
    c.siguiente();
    EXPECT_EQ(c.actual(), 1);
    c.primero();
    EXPECT_EQ(c.actual(), 0);

    // An empty grid stores nothing and leaves the series as it is.
    c.eliminar();
    // Two calls for the two rows left.
    c.eliminar();
    EXPECT_EQ(c.filas(), 0);
    EXPECT_FALSE(c.guardar());
    // The failure text comes alone, with no detail in front of it as there is after a failed
    // write.
    EXPECT_EQ(e.dialogs.messageTexts(), (std::vector<std::string>{"No se pudo guardar "}));
    EXPECT_EQ(e.filas("ICCONSEC", {"numnc"}), (std::vector<std::string>{"IC000040"}));
}

TEST_F(Captura, TheLookupsWriteIntoTheCurrentRowsCells) {
    c.nuevo();
    // A second row, so that a choice written to the wrong one would show; row 0 is then made the
    // current one.
    c.nuevo();
    c.setActual(0);
    // Enter opens a lookup from an empty establishment or concept cell. A filled cell, or a column
    // without a lookup such as the amount, answers Ninguno.
    EXPECT_EQ(c.lookupDeEnter(0, CapturaSaldos::kMatricula, ""),
              CapturaSaldos::Lookup::Establecimiento);
    EXPECT_EQ(c.lookupDeEnter(0, CapturaSaldos::kMatricula, "A0001"),
              CapturaSaldos::Lookup::Ninguno);
    // A cell holding just a blank counts as empty.
    EXPECT_EQ(c.lookupDeEnter(0, CapturaSaldos::kConcepto, " "), CapturaSaldos::Lookup::Concepto);
    EXPECT_EQ(c.lookupDeEnter(0, CapturaSaldos::kMonto, ""), CapturaSaldos::Lookup::Ninguno);

    // Preparing a lookup sets the session variables and offers a receiver under the same name,
    // here CAPTUSALDO; the receiver is looked up by that name next.
    c.prepararLookup(CapturaSaldos::Lookup::Establecimiento);
    EXPECT_EQ(e.session.text("F4DE"), "CAPTUSALDO");
    core::lookups::Establecimiento est;
    est.matricula = "B0002";
    ASSERT_NE(targets.receiver("CAPTUSALDO"), nullptr);
    // Plays the part of the lookup window handing over its choice, which lands in the current row.
    targets.receiver("CAPTUSALDO")->receive(est);
    EXPECT_EQ(c.texto(0, CapturaSaldos::kMatricula), "B0002");

    // The concept lookup goes by the form's name instead, and its choice is written through a box
    // and not received as a record.
    c.prepararLookup(CapturaSaldos::Lookup::Concepto);
    EXPECT_TRUE(e.session.logical("F4CONCEPTO"));
    EXPECT_EQ(e.session.text("NOMFORMULARIO"), "FRMCAPTUSALDO");
    EXPECT_EQ(e.session.text("LOQUELLEVA"), "FRMCAPTUSALDO.GRId1.COlumn4.Text1.Value");
    ASSERT_NE(targets.conceptReceiver("FRMCAPTUSALDO"), nullptr);
    targets.conceptReceiver("FRMCAPTUSALDO")->conceptBox(0)->setValue(std::string("AVYTA"));
    EXPECT_EQ(c.texto(0, CapturaSaldos::kConcepto), "AVYTA");
    EXPECT_EQ(c.texto(1, CapturaSaldos::kConcepto), "");
}

// While the screen is open on one workstation, another opening it on the
// same data folder gets a stop message instead of sharing TEMPOTABLA.
TEST(CapturaOtraEstacion, TheScreenOpenElsewhereIsRefused) {
    // Built before the fork, so both processes work on the same data folder.
    Entorno e;
    // The first pipe tells the parent that the child has tried to open the screen, the second
    // tells the child to finish. With both, the order of events is fixed without waiting for a set
    // time.
    int listo[2], fin[2];
    ASSERT_EQ(pipe(listo), 0);
    ASSERT_EQ(pipe(fin), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child has its own dialogs, targets and screen, as another workstation would. It
        // makes no assertions, as their failures would not reach the parent's results, and reports
        // through the pipe instead.
        test_support::FakeDialogs d;
        core::Context ctx{e.session, d, e.runner, e.workspace};
        core::lookups::Targets t;
        CapturaSaldos c(ctx, t);
        char k = c.abrir() ? 'S' : 'N';
        (void)!write(listo[1], &k, 1);
        (void)!read(fin[0], &k, 1);
        // Ends the process without running destructors, among them that of the child's copy of
        // Entorno, whose folder the parent is still using.
        _exit(0);
    }
    char k = 0;
    // Blocks until the child has answered, so the attempt below cannot come before the other
    // screen is open.
    ASSERT_EQ(read(listo[0], &k, 1), 1);
    EXPECT_EQ(k, 'S');
    core::lookups::Targets t;
    {
        // The refused screen has a scope of its own, so it is gone before the later one is built.
        CapturaSaldos c(e.ctx, t);
        EXPECT_FALSE(c.abrir());
    }
    (void)!write(fin[1], &k, 1);
    int estado = 0;
    // Waits for the child to end, and with it its hold on the table, before the screen is opened
    // again.
    waitpid(pid, &estado, 0);
    EXPECT_EQ(e.dialogs.messageTexts(),
              (std::vector<std::string>{std::string(msg::kCapturaEnUso)}));
    // With the other process gone the same folder opens, so neither the child's abrupt end nor the
    // refused attempt left it locked.
    CapturaSaldos c(e.ctx, t);
    EXPECT_TRUE(c.abrir());
}
