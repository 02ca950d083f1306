// The special processes over small data folders: the name, the permission
// flag and the question before anything is written, the repairs TIPOS, XXELI
// and Descuentos, and the re-integration of a month's receipts.
#include <gtest/gtest.h>

#include <fstream>

#include "contabilidad.h"
#include "core/text.h"
#include "entorno.h"
#include "processes/especiales.h"
#include "processes/mensajes_especiales.h"
#include "storage/folder.h"
#include "storage/transaction.h"
#include "test_support/matar.h"

namespace cierre_test {
namespace {

namespace msg = processes::msg;
using processes::ProcesosEspeciales;

// Gives a field as text that can be compared directly. Numbers are printed without decimals, so
// -120000.5 reads "-120001"; a test that cares about the fraction has to read the field's number
// itself. Text loses the blanks on its right.
std::string texto(Entorno& e, std::string_view tabla, const storage::Record& r,
                  std::string_view campo) {
    const expr::Value v = e.carpeta.field(tabla, r, campo);
    if (v.isNumber()) return v.number().toString(0);
    return std::string(core::text::trimRight(v.text()));
}

// The name is trimmed before it is looked up and reported. No answer is queued, since an unknown
// name has to be turned away before the question, and the false result is how the caller learns of
// it.
TEST(Especiales, AnUnknownNameRunsNothingAndIsTold) {
    Entorno e;
    // An Access on which nothing was granted lets the processes run, as the tests below rely on.
    // Being refused takes a user who holds other permissions but lacks the flag.
    catalog::Access acceso;
    ProcesosEspeciales p(e.ctx, acceso);
    EXPECT_FALSE(p.ejecutar(" PAGOSANTERIORES ", ""));
    EXPECT_EQ(e.dialogs.messageTexts(),
              std::vector<std::string>{std::string(msg::kProcesoDesconocido) + "PAGOSANTERIORES"});
}

// Three movements that differ in type and voucher kind: a charge with a note, a payment with a
// note and a payment that is already a receipt. TIPOS may change just the middle one.
void pagos(Entorno& e) {
    auto fila = [](const char* tipo, const char* comp, const char* monto) {
        auto r = mov("130501", "A0001", "IC000001", 2007, dia(1, 3, 2007), monto);
        r.push_back({"tipo", std::string(tipo)});
        r.push_back({"tipo_comp", std::string(comp)});
        return r;
    };
    e.carpeta.table("ICTRAKEL",
                    {fila("FC", "NC", "100"), fila("CA", "NC", "-100"), fila("CA", "IN", "-50")});
}

TEST(Especiales, TiposTurnsTheNotesOfPaymentsIntoReceiptsAndLeavesCharges) {
    Entorno e;
    pagos(e);
    catalog::Access acceso;
    ProcesosEspeciales p(e.ctx, acceso);
    // The answer is queued before the call, because the dialog is asked while the process is
    // running.
    e.dialogs.expectAsk(true);
    ASSERT_TRUE(p.ejecutar("tipos", ""));
    std::vector<std::string> comp;
    for (const auto& r : e.carpeta.rows("ICTRAKEL"))
        comp.push_back(texto(e, "ICTRAKEL", r, "tipo_comp"));
    // The charge (FC) keeps NC, the payment (CA) goes from NC to IN, and the payment that was IN
    // stays as it was.
    EXPECT_EQ(comp, (std::vector<std::string>{"NC", "IN", "IN"}));
    EXPECT_EQ(e.dialogs.messageTexts(),
              std::vector<std::string>{std::string(msg::kRealizadoConExito)});
    // The first entry of the log is the question. Its default button has to be No, so that
    // pressing Enter without reading writes nothing.
    EXPECT_TRUE(e.dialogs.log()[0].defaultNo);
}

TEST(Especiales, WithoutTheFlagOrAnsweredNoNothingChanges) {
    Entorno e;
    pagos(e);
    // The folder's content is taken once, before both blocks, so the comparison at the end covers
    // the refused runs and the declined ones together.
    const auto antes = contenido(e.carpeta.path());
    {
        catalog::Access sinFlag;
        // The user is given another permission and not "especiales", which is what makes this a
        // refusal.
        sinFlag.grant("CAJERO", {"conceptos"});
        ProcesosEspeciales p(e.ctx, sinFlag);
        // True even though nothing ran: the result says that the name was known, not that the work
        // was done. Whoever needs the outcome has to look at the messages.
        for (const char* n : {"TIPOS", "XXELI", "Descuentos"}) EXPECT_TRUE(p.ejecutar(n, ""));
        // One message for each of the three names, so no refusal passes in silence.
        EXPECT_EQ(e.dialogs.messages().size(), 3u);
    }
    {
        catalog::Access conFlag;
        conFlag.grant("JEFE", {"especiales"});
        ProcesosEspeciales p(e.ctx, conFlag);
        for (const char* n : {"TIPOS", "XXELI", "Descuentos"}) {
            // One answer per process: each of them has to put its own question.
            e.dialogs.expectAsk(false);
            EXPECT_TRUE(p.ejecutar(n, ""));
        }
    }
    EXPECT_EQ(contenido(e.carpeta.path()), antes);
}

TEST(Especiales, XxeliKeepsRowsThatDifferInAmountOrConceptAndFailsWhole) {
    auto armar = [](Entorno& e) {
        auto con = [](const char* codcon, const char* monto) {
            auto r = mov("130501", "A0001", "IC000001", 2007, dia(1, 3, 2007), monto);
            r.push_back({"codcon", std::string(codcon)});
            return r;
        };
        // Rows 1, 2 and 5 are equal in every field; row 3 differs in the amount and row 4 in the
        // concept. Three different rows are left, so two have to go.
        e.carpeta.table("ICTRAKEL", {con("RORAZ", "100"), con("RORAZ", "100"), con("RORAZ", "90"),
                                     con("AVYTA", "100"), con("RORAZ", "100")});
    };
    {
        Entorno e;
        armar(e);
        catalog::Access acceso;
        ProcesosEspeciales p(e.ctx, acceso);
        e.dialogs.expectAsk(true);
        ASSERT_TRUE(p.XXELI());
        std::vector<std::string> quedan;
        for (const auto& r : e.carpeta.rows("ICTRAKEL"))
            quedan.push_back(texto(e, "ICTRAKEL", r, "codcon") + " " +
                             texto(e, "ICTRAKEL", r, "monto"));
        // The survivors come ordered by concept and then by amount, not as they were entered:
        // AVYTA was the fourth row and is now the first, and 90 comes before 100 as a number, not
        // as text.
        EXPECT_EQ(quedan, (std::vector<std::string>{"AVYTA 100", "RORAZ 90", "RORAZ 100"}));
        // The stored record count has to agree with the rows read, so the table itself shrank from
        // five records to three.
        EXPECT_EQ(*e.carpeta.open("ICTRAKEL")->count(), 3u);
        EXPECT_EQ(e.carpeta.rows("TRAKEL").size(), 3u);  // stays beside it
    }
    {
        Entorno e;
        armar(e);
        catalog::Access acceso;
        ProcesosEspeciales p(e.ctx, acceso);
        e.dialogs.expectAsk(true);
        // Makes the second write fail, when the work has begun but is not finished. This is the
        // point where a process without a transaction would leave half a table.
        storage::failNthWriteForTesting(2);
        EXPECT_FALSE(p.XXELI());
        // Zero switches the failure off. The setting is made through a free function and not
        // through this folder, so leaving it on could break the writes of whatever runs next.
        storage::failNthWriteForTesting(0);
        // All five rows are back, repeated ones included, and the last message tells that nothing
        // was done.
        EXPECT_EQ(e.carpeta.rows("ICTRAKEL").size(), 5u);
        EXPECT_EQ(e.dialogs.messages().back().text, msg::kNoSeRealizo);
    }
}

TEST(Especiales, DescuentosDropsTheEmptyListsAndCompacts) {
    Entorno e;
    // Three ways a list can arrive: filled, blanks only, and not given at all. The last two count
    // as empty and are dropped, which leaves A0001.
    e.carpeta.table("ICMATDES", {{{"matricula", "A0001"}, {"descuentos", "D01"}},
                                 {{"matricula", "A0002"}, {"descuentos", "  "}},
                                 {{"matricula", "A0003"}}});
    catalog::Access acceso;
    ProcesosEspeciales p(e.ctx, acceso);
    e.dialogs.expectAsk(true);
    ASSERT_TRUE(p.Descuentos());
    EXPECT_EQ(*e.carpeta.open("ICMATDES")->count(), 1u);
    EXPECT_EQ(e.dialogs.messages().back().text, msg::kDescuentosCuadrados);
    EXPECT_EQ(e.dialogs.messages().back().icon, core::Icon::Exclamation);
}

// A receipt of March 2024 with every leg, another of March 2023, a note of
// March 2024; without the accounting program, the DOS build's month file of
// March is on line.
void recibos(Entorno& e, bool dos = true) {
    // REINTEGRAR is given a month and no year. The working date places the run in 2024, so the
    // receipt of March 2023 has to stay out.
    e.session.setWorkingDate(dia(20, 3, 2024));
    // The amounts of a receipt balance once each leg has its sign: 95000 at the bank, -100000 of
    // the movement, -5000 of interest and 10000 of discount add up to 0. Change one and the
    // accounting test further down fails too.
    auto recibo = [](expr::Date emision, const char* comp) {
        auto r = mov("130505", "A0001", "", 2023, emision, "-100000");
        for (auto& kv : test_support::NamedRow{{"tipo_comp", std::string(comp)},
                                               {"comproba", std::string("IC000020")},
                                               {"tipo", std::string("CA")},
                                               {"detalle", std::string("Pago")},
                                               {"codigo_ban", std::string("111005")},
                                               {"monto_ban", 95000},
                                               {"tipo_ban", std::string("CG")},
                                               {"numero_ban", std::string("B1")},
                                               {"detall_ban", std::string("Banco")},
                                               {"cod_int", std::string("410505")},
                                               {"interes", 5000},
                                               {"cod_de", std::string("530505")},
                                               {"de", 10000}})
            r.push_back(kv);
        return r;
    };
    // The first and the last row are the same receipt twice, the second is of another year and the
    // third is a note. One receipt is left to stage.
    e.carpeta.table("ICTRAKEL", {recibo(dia(10, 3, 2024), "IN"), recibo(dia(10, 3, 2023), "IN"),
                                 recibo(dia(11, 3, 2024), "NC"), recibo(dia(10, 3, 2024), "IN")});
    e.carpeta.table("ICTRACON");
    e.carpeta.table("ICTRAPRE");
    e.carpeta.table("ICTRABAN");
    if (dos) std::ofstream(e.carpeta.path() / "QXTRACON.03") << "";
}

TEST(Especiales, ReintegrarStagesTheFourLegsOfEachReceiptOnce) {
    Entorno e;
    recibos(e);
    catalog::Access acceso;
    ProcesosEspeciales p(e.ctx, acceso);
    e.dialogs.expectAsk(true);
    // The month comes with blanks around it, which ejecutar has to remove: ReIntegrar accepts two
    // digits and nothing else.
    ASSERT_TRUE(p.ejecutar("REINTEGRAR", " 03 "));
    std::vector<std::string> filas;
    for (const auto& r : e.carpeta.rows("ICTRACON"))
        filas.push_back(texto(e, "ICTRACON", r, "codigo") + " " + texto(e, "ICTRACON", r, "monto") +
                        " " + texto(e, "ICTRACON", r, "tipo") + " " +
                        texto(e, "ICTRACON", r, "numero") + " " +
                        texto(e, "ICTRACON", r, "detalle"));
    // One receipt becomes four rows. The bank leg keeps its own type and number, CG and B1, while
    // the others carry 00000001. Interest is stored as 5000 and staged as -5000; the discount
    // stays positive. Both get the type and the wording that tell them from the payment itself.
    EXPECT_EQ(filas, (std::vector<std::string>{"111005 95000 CG B1 Banco",
                                               "130505 -100000 CA 00000001 Pago",
                                               "410505 -5000 IN 00000001 Interés Pago",
                                               "530505 10000 DE 00000001 Descuento Pago"}));
    EXPECT_TRUE(e.runner.calls().empty());  // no accounting program in the root
    EXPECT_EQ(e.dialogs.messages().back().text, std::string(msg::kReorganice) + "03");
}

// The values cover one digit, nothing, a month past 12, characters that are not digits, and a
// digit with a blank. No answer is queued, so the refusal has to come before the question, and
// nothing may be staged.
TEST(Especiales, ReintegrarRefusesAMonthNotOfTwoDigits) {
    for (const char* mes : {"1", "", "13", "../", "3 "}) {
        SCOPED_TRACE(mes);
        // A new folder for each value, so that the single message counted below belongs to this
        // value alone.
        Entorno e;
        recibos(e);
        catalog::Access acceso;
        ProcesosEspeciales p(e.ctx, acceso);
        EXPECT_FALSE(p.ReIntegrar(mes));
        EXPECT_TRUE(e.carpeta.rows("ICTRACON").empty());
        ASSERT_EQ(e.dialogs.messages().size(), 1u);
        EXPECT_EQ(e.dialogs.messages()[0].icon, core::Icon::Stop);
    }
}

}  // namespace
}  // namespace cierre_test

namespace cierre_test {
namespace {

TEST(Especiales, LiquidarAddsABasePerActivityAndTariffRowAndKeepsTheOldOnes) {
    Entorno e;
    // The one income row: it gives the year 2020, the gross income of 1000000 and the amount of
    // 5000 that the new bases repeat.
    e.carpeta.table(
        "ICTRASAL",
        {{{"prdopago", 2020}, {"matricula", "A0001"}, {"ingresos", 1000000}, {"monto", 5000}}});
    // A0001 has two activities. B0002 shares one of them but has no income row, so no base may
    // appear for it.
    e.carpeta.table("ICMATACT", {{{"matricula", "A0001"}, {"cod_activ", "101"}, {"grupo", "1"}},
                                 {{"matricula", "A0001"}, {"cod_activ", "202"}, {"grupo", "2"}},
                                 {{"matricula", "B0002"}, {"cod_activ", "101"}, {"grupo", "1"}}});
    // Tariffs are matched by group and code together, not by year. Activity 202 of group 2 finds
    // its rows of 2018, 2019 and 2020, while the last row has the right code under group 1 and is
    // passed over.
    e.carpeta.table("ICACTIV",
                    {{{"periodo", "2020"}, {"grupo", "1"}, {"codigo", "101"}, {"porcentaje", 5}},
                     {{"periodo", "2018"}, {"grupo", "2"}, {"codigo", "202"}, {"porcentaje", 7}},
                     {{"periodo", "2019"}, {"grupo", "2"}, {"codigo", "202"}, {"porcentaje", 8}},
                     {{"periodo", "2020"}, {"grupo", "2"}, {"codigo", "202"}, {"porcentaje", 9}},
                     {{"periodo", "2020"}, {"grupo", "1"}, {"codigo", "202"}, {"porcentaje", 3}}});
    e.carpeta.table("ICLIQBAS",
                    {{{"matricula", "A0001"}, {"periodo", "2019"}, {"actividad", "OLD"}}});
    catalog::Access acceso;
    ProcesosEspeciales p(e.ctx, acceso);
    e.dialogs.expectAsk(true);
    ASSERT_TRUE(p.ejecutar("liquidar", ""));
    std::vector<std::string> filas;
    for (const auto& r : e.carpeta.rows("ICLIQBAS"))
        filas.push_back(
            texto(e, "ICLIQBAS", r, "actividad") + " " + texto(e, "ICLIQBAS", r, "tarifa") + " " +
            texto(e, "ICLIQBAS", r, "periodo") + " " + texto(e, "ICLIQBAS", r, "totalbase") + " " +
            texto(e, "ICLIQBAS", r, "ingresosbr") + " " +
            e.carpeta.field("ICLIQBAS", r, "emision").date().dmy());
    // The old row stays first, with its date empty. Then come one base for activity 101 and three
    // for 202, with tariffs 7, 8 and 9: five in all. The new ones carry the year of the income row
    // and are dated on its first of January, whatever the year of the tariff.
    EXPECT_EQ(filas, (std::vector<std::string>{
                         "OLD 0 2019 0 0   /  /    ", "101 5 2020 5000 1000000 01/01/2020",
                         "202 7 2020 5000 1000000 01/01/2020", "202 8 2020 5000 1000000 01/01/2020",
                         "202 9 2020 5000 1000000 01/01/2020"}));
    EXPECT_EQ(e.dialogs.messageTexts(),
              std::vector<std::string>{std::string(msg::kRealizadoConExito)});
}

}  // namespace
}  // namespace cierre_test

namespace cierre_test {
namespace {

// Rows made to overlap on purpose: a charge and a payment share one invoice and voucher, and B0002
// uses the same numbers as A0001. A repair that filters by too few fields would take a row too
// many.
void movimientosDeDos(Entorno& e) {
    auto m = [](const char* apu, const char* numero, const char* comproba, const char* tipo) {
        auto r = mov("130501", apu, numero, 2007, dia(1, 3, 2007), "10");
        r.push_back({"comproba", std::string(comproba)});
        r.push_back({"tipo", std::string(tipo)});
        return r;
    };
    e.carpeta.table(
        "ICTRAKEL",
        {m("A0001", "IC000001", "IC000101", "CA"), m("A0001", "IC000001", "IC000101", "FC"),
         m("A0001", "IC000002", "IC000102", "FC"), m("A0001", "IC000003", "IC000103", "CA"),
         m("B0002", "IC000001", "IC000101", "CA")});
}

// Gives establishment, document and type of each remaining movement in file order. An empty type
// leaves a blank at the end, which the expected texts have to include.
std::vector<std::string> quedan(Entorno& e) {
    std::vector<std::string> out;
    for (const auto& r : e.carpeta.rows("ICTRAKEL"))
        out.push_back(texto(e, "ICTRAKEL", r, "apu_dir") + " " + texto(e, "ICTRAKEL", r, "numero") +
                      " " + texto(e, "ICTRAKEL", r, "tipo"));
    return out;
}

TEST(Especiales, TheRepairsTakeTheirValuesFromTheParametersDialogChecked) {
    Entorno e;
    movimientosDeDos(e);
    catalog::Access acceso;
    ProcesosEspeciales p(e.ctx, acceso);
    // One list for each dialog the test expects, used from the front. Lower case and the blank
    // after "a0001" show that the values are put in order before they are compared with the stored
    // ones.
    std::vector<std::vector<std::string>> respuestas = {
        {"a0001 ", "ic000001", "IC000101", "IC000002", "IC000102"},  // BORRACA
        {"IC00001X"},                                                // malvora: refused
        {"b0002"}};                                                  // malvora
    std::vector<std::string> titulos;
    // Takes the place of the parameters dialog: it notes the title and hands out the next list.
    // The number of lists must cover the number of calls, since front() needs a list that is not
    // empty.
    p.pedirParametros = [&](std::string_view titulo, const std::vector<processes::Parametro>&) {
        titulos.emplace_back(titulo);
        auto r = respuestas.front();
        respuestas.erase(respuestas.begin());
        return std::optional<std::vector<std::string>>(r);
    };
    e.dialogs.expectAsk(true);
    ASSERT_TRUE(p.ejecutar("borraca", ""));
    // The first pair of documents removes the payment of IC000001 but leaves the charge with the
    // same numbers; the second pair removes the charge of IC000002. The row of B0002 has the first
    // pair's numbers and stays, because the establishment is compared as well.
    EXPECT_EQ(quedan(e), (std::vector<std::string>{"A0001 IC000001 FC", "A0001 IC000003 CA",
                                                   "B0002 IC000001 CA"}));
    // "IC00001X" is no valid establishment. The process ends before its question, so no answer is
    // queued for this call.
    EXPECT_FALSE(p.malvora());
    e.dialogs.expectAsk(true);
    ASSERT_TRUE(p.malvora());
    // The second attempt takes "b0002" as B0002 and removes its only movement, leaving the two of
    // A0001.
    EXPECT_EQ(quedan(e), (std::vector<std::string>{"A0001 IC000001 FC", "A0001 IC000003 CA"}));
    EXPECT_EQ(titulos, (std::vector<std::string>{"Parámetros de BORRACA", "Parámetros de malvora",
                                                 "Parámetros de malvora"}));
    EXPECT_EQ(e.dialogs.messageTexts(),
              (std::vector<std::string>{"PROCESO FINALIZADO", std::string(msg::kMatriculaInvalida),
                                        "Proceso finalizado"}));
    // Cancelled, or without a dialog: nothing.
    p.pedirParametros = [](std::string_view, const std::vector<processes::Parametro>&) {
        return std::optional<std::vector<std::string>>();
    };
    // An empty optional means that the dialog was cancelled. The process returns false, and the
    // two rows are still there.
    EXPECT_FALSE(p.malvora());
    EXPECT_EQ(quedan(e).size(), 2u);
}

// Each case gives one typed value to the check, where an empty result means accepted. An
// establishment is made of letters and digits, and six characters are too many. A document is IC
// in either case with six digits. A code may not be blank, and one of 21 characters is refused.
TEST(Especiales, ParameterChecks) {
    using T = processes::Parametro::Tipo;
    // In amounts the comma marks the decimals and dots may group thousands, so "1.500.000" passes
    // but "1.500.00" does not, its last group being short. "1500.25" passes with a dot for
    // decimals. Zero is refused as Monto and accepted as MontoOCero; negatives fail in both. A
    // date needs slashes, a year of four digits and a day that exists: 29/02/2021 fails.
    struct {
        T tipo;
        const char* valor;
        // True when the value has to be accepted, which is when the error text comes back empty.
        bool bien;
    } casos[] = {{T::Matricula, "A0001", true},
                 {T::Matricula, " ab1 ", true},
                 {T::Matricula, "", false},
                 {T::Matricula, "A00011", false},
                 {T::Matricula, "A-01", false},
                 {T::Documento, "IC000001", true},
                 {T::Documento, "ic123456", true},
                 {T::Documento, "IC12345", false},
                 {T::Documento, "XX000001", false},
                 {T::Documento, "IC00000A", false},
                 {T::Monto, "2.000,5", true},
                 {T::Monto, "1500.25", true},
                 {T::Monto, "1.500.000", true},
                 {T::Monto, "1.500.00", false},
                 {T::Monto, "0", false},
                 {T::Monto, "-5", false},
                 {T::Monto, "mil", false},
                 {T::Cuenta, "", false},
                 {T::Texto, "", true},
                 {T::MontoOCero, "0", true},
                 {T::MontoOCero, "-1", false},
                 {T::Codigo, "130505", true},
                 {T::Codigo, " ", false},
                 {T::Codigo, "123456789012345678901", false},
                 {T::Fecha, "31/03/2020", true},
                 {T::Fecha, "1/3/2020", true},
                 {T::Fecha, "29/02/2021", false},
                 {T::Fecha, "31/03/20", false},
                 {T::Fecha, "31-03-2020", false},
                 {T::Fecha, "31/03/2020/1", false},
                 {T::Fecha, "", false}};
    for (auto& c : casos)
        EXPECT_EQ(processes::errorDeParametro({"x", c.tipo}, c.valor).empty(), c.bien) << c.valor;
}

}  // namespace
}  // namespace cierre_test

namespace cierre_test {
namespace {

// An earlier RECOF movement has to disappear before the new ones are recorded, so repeating the
// process does not pile up fees.
TEST(Especiales, QuelvarRecordsTheFeeOncePerPaymentAfterDroppingEveryRecofMovement) {
    Entorno e;
    auto m = [](const char* numero, const char* comproba, const char* tipo, const char* codcon) {
        auto r = mov("130501", "A0001", numero, 2007, dia(1, 3, 2007), "-10");
        r.push_back({"comproba", std::string(comproba)});
        r.push_back({"tipo", std::string(tipo)});
        r.push_back({"codcon", std::string(codcon)});
        return r;
    };
    // A charge, one payment split over two concepts, a second payment, and a RECOF row from
    // before. There are two different payments by invoice and voucher, so two fees are due, not
    // three.
    e.carpeta.table(
        "ICTRAKEL",
        {m("IC000001", "IC000000", "FC", "RORAZ"), m("IC000001", "IC000101", "CA", "RORAZ"),
         m("IC000001", "IC000101", "CA", "AVYTA"), m("IC000002", "IC000102", "CA", "RORAZ"),
         m("IC000001", "IC000101", "CA", "RECOF")});
    // The chart holds a single account. The process looks the typed account up here, which is why
    // 99999999 is refused below.
    e.carpeta.table("QXMAE", storage::Layout{{"CODIGO", 'C', 20, 0}, {"NOMBRE", 'C', 60, 0}},
                    {{{"codigo", "13050510"}, {"nombre", "SISTEMATIZACION"}}});
    catalog::Access acceso;
    ProcesosEspeciales p(e.ctx, acceso);
    int pedidas = 0;
    // The first call answers with an account missing from the chart, the second with valid values.
    // The amount is "2.000,5" so that both the dot and the comma have to be read.
    p.pedirParametros = [&](std::string_view, const std::vector<processes::Parametro>& l) {
        EXPECT_EQ(l.size(), 7u);
        ++pedidas;
        return std::optional<std::vector<std::string>>(
            pedidas == 1
                ? std::vector<std::string>{"2000", "99999999", "", "", "", "", ""}
                : std::vector<std::string>{"2.000,5", "13050510", "P1", "P2", "P3", "P4", "P5"});
    };
    // Returns false before any question, since the answer is queued only after this call.
    EXPECT_FALSE(p.QUELVAR());  // an account the chart lacks
    e.dialogs.expectAsk(true);
    ASSERT_TRUE(p.ejecutar("quelvar", ""));
    std::vector<std::string> recof;
    // The amount is printed with one decimal here, because texto would round the half away.
    for (const auto& r : e.carpeta.rows("ICTRAKEL"))
        if (texto(e, "ICTRAKEL", r, "codcon") == "RECOF")
            recof.push_back(
                texto(e, "ICTRAKEL", r, "numero") + " " + texto(e, "ICTRAKEL", r, "comproba") +
                " " + e.carpeta.field("ICTRAKEL", r, "monto").number().toString(1) + " " +
                texto(e, "ICTRAKEL", r, "codigo") + " " + texto(e, "ICTRAKEL", r, "cod_prdoc") +
                " " + texto(e, "ICTRAKEL", r, "detalle"));
    // The typed 2.000,5 is stored as -2000.5, negative like the payments. Each fee takes the
    // invoice and voucher of its payment, and the last of the five P values ends up in cod_prdoc.
    EXPECT_EQ(recof, (std::vector<std::string>{
                         "IC000001 IC000101 -2000.5 13050510 P5 Pago de Sistematización",
                         "IC000002 IC000102 -2000.5 13050510 P5 Pago de Sistematización"}));
    // Five rows, less the old RECOF one, plus two new ones.
    EXPECT_EQ(e.carpeta.rows("ICTRAKEL").size(), 6u);
    EXPECT_EQ(e.dialogs.messageTexts().back(), "Proceso finalizado");
}

}  // namespace
}  // namespace cierre_test

namespace cierre_test {
namespace {

// Builds three months of the three kinds of accounting tables, nine in all, or eight when TRABAN03
// is left out to test a folder that is not complete.
void mesesContables(Entorno& e, bool sinTraban03 = false) {
    const storage::Layout mes{{"COMPROBA", 'C', 10, 0}, {"CODIGO", 'C', 20, 0}};
    for (const char* k : {"TRACON", "TRAPRE", "TRABAN"})
        for (const char* mm : {"01", "02", "03"}) {
            const std::string n = std::string(k) + mm;
            if (sinTraban03 && n == "TRABAN03") continue;
            // Just the first voucher is of this system's form, IC followed by digits. The others
            // come close on purpose: IC not at the start, IC followed by a letter, and a different
            // prefix. A search for the two letters alone would delete too much.
            e.carpeta.table(n, mes,
                            {{{"comproba", "IC000005"}},
                             {{"comproba", "XIC00001"}},
                             {{"comproba", "ICA00001"}},
                             {{"comproba", "CE000001"}}});
        }
    // One movement of the year to restart and one of the year before, to show that the year limits
    // what is removed.
    e.carpeta.table("ICTRAKEL", {mov("1", "A0001", "IC000001", 2024, dia(2, 1, 2024), "1"),
                                 mov("1", "A0001", "IC000002", 2023, dia(2, 1, 2023), "1")});
    // The row of 2024 has no numnc, so the test also sees a series that was blank get its first
    // number.
    e.carpeta.table("ICCONSEC",
                    {{{"periodo", "2024"}, {"numfc", "IC000090"}, {"numin", "IC000050"}},
                     {{"periodo", "2023"}, {"numfc", "IC000070"}}});
}

TEST(Especiales, ReinicioRestartsTheYearAndDropsOnlyThisSystemsVouchers) {
    Entorno e;
    mesesContables(e);
    catalog::Access acceso;
    ProcesosEspeciales p(e.ctx, acceso);
    p.pedirParametros = [](std::string_view, const std::vector<processes::Parametro>&) {
        return std::optional<std::vector<std::string>>(std::vector<std::string>{"2024"});
    };
    e.dialogs.expectAsk(true);
    ASSERT_TRUE(p.ejecutar("REINICIO", ""));
    // Only the movement of 2023 is left. Its type was not set, hence the blank at the end.
    EXPECT_EQ(quedan(e), std::vector<std::string>{"A0001 IC000002 "});
    // Three of the nine tables are enough to touch every kind and every month once.
    for (const char* n : {"TRACON01", "TRAPRE02", "TRABAN03"}) {
        std::vector<std::string> comp;
        for (const auto& r : e.carpeta.rows(n)) comp.push_back(texto(e, n, r, "comproba"));
        EXPECT_EQ(comp, (std::vector<std::string>{"XIC00001", "ICA00001", "CE000001"})) << n;
    }
    auto series = e.carpeta.rows("ICCONSEC");
    // The three series of 2024 are back at IC000001, the blank one included, while the row of 2023
    // keeps IC000070.
    EXPECT_EQ(texto(e, "ICCONSEC", series[0], "numfc") + texto(e, "ICCONSEC", series[0], "numnc") +
                  texto(e, "ICCONSEC", series[0], "numin"),
              "IC000001IC000001IC000001");
    EXPECT_EQ(texto(e, "ICCONSEC", series[1], "numfc"), "IC000070");
    EXPECT_EQ(
        e.dialogs.messageTexts(),
        (std::vector<std::string>{"Transacción Realizada con Exito",
                                  "Debe Reorganizar y Reindexar Rerirezar o Zedadeze!!!",
                                  "Debe Reorganizar y Reindexar el Módulo de Contabilidad "}));
}

// Eight of the nine tables are there and could have been emptied. The missing one has to be
// noticed before the first deletion, because the whole folder is compared afterwards, movements
// and series included.
TEST(Especiales, ReinicioWithAMonthTableMissingChangesNothing) {
    Entorno e;
    mesesContables(e, true);
    const auto antes = contenido(e.carpeta.path());
    catalog::Access acceso;
    ProcesosEspeciales p(e.ctx, acceso);
    p.pedirParametros = [](std::string_view, const std::vector<processes::Parametro>&) {
        return std::optional<std::vector<std::string>>(std::vector<std::string>{"2024"});
    };
    e.dialogs.expectAsk(true);
    EXPECT_FALSE(p.REINICIO());
    EXPECT_EQ(e.dialogs.messageTexts(), std::vector<std::string>{"No existe la tabla TRABAN03"});
    EXPECT_EQ(contenido(e.carpeta.path()), antes);
}

}  // namespace
}  // namespace cierre_test

namespace cierre_test {
namespace {

// A0001's payments of invoice IC000010 (2020) and its FORMU payment of
// IC000005, with rows that must stay as they are around them; accounts 1305,
// 1310 and 1315; the property-tax movements of property P0001.
void pagosAjuste(Entorno& e) {
    // Every row starts at -10 with its due date on 31 March of its year, so a changed amount or
    // date stands out in the results.
    auto m = [](const char* apu, const char* tipo, const char* codcon, const char* numero, int anio,
                const char* codigo) {
        auto r = mov(codigo, apu, numero, anio, dia(1, 3, anio), "-10");
        r.push_back({"tipo", std::string(tipo)});
        r.push_back({"codcon", std::string(codcon)});
        r.push_back({"vence", dia(31, 3, anio)});
        return r;
    };
    // The first row is the FORMU payment, and the next six are payments of IC000010, one per
    // concept. The last three each differ in one thing, the type, the year or the establishment,
    // and must not be taken for payments of that invoice.
    e.carpeta.table("ICTRAKEL", {m("A0001", "CA", "FORMU", "IC000005", 2019, "1305"),
                                 m("A0001", "CA", "RORAZ", "IC000010", 2020, "1305"),
                                 m("A0001", "CA", "AVITA", "IC000010", 2020, "1310"),
                                 m("A0001", "CA", "BOMBE", "IC000010", 2020, "1315"),
                                 m("A0001", "CA", "RECIB", "IC000010", 2020, "9999"),
                                 m("A0001", "CA", "PATNE", "IC000010", 2020, "1305"),
                                 m("A0001", "CA", "FORMU", "IC000010", 2020, "1305"),
                                 m("A0001", "FC", "RORAZ", "IC000010", 2020, "1305"),
                                 m("A0001", "CA", "RORAZ", "IC000010", 2019, "1305"),
                                 m("B0002", "CA", "RORAZ", "IC000010", 2020, "1305")});
    // Just the first row is a charge of P0001 for 2020. The others miss by the year, the type or
    // the property.
    e.carpeta.table("JVTRAKEL",
                    {m("P0001", "FC", "PREDI", "IC000001", 2020, "1"),
                     m("P0001", "FC", "PREDI", "IC000002", 2019, "1"),
                     m("P0001", "CA", "PREDI", "IC000001", 2020, "1"),
                     m("P0002", "FC", "PREDI", "IC000003", 2020, "1")},
                    "ICTRAKEL");
    // The chart has the accounts that rows are moved to, but not 1305, which is only moved from.
    // The run still succeeds, so an old account does not need to be in the chart.
    e.carpeta.table("QXMAE", storage::Layout{{"CODIGO", 'C', 20, 0}, {"NOMBRE", 'C', 60, 0}},
                    {{{"codigo", "1310"}, {"nombre", "A"}},
                     {{"codigo", "1315"}, {"nombre", "B"}},
                     {{"codigo", "1320"}, {"nombre", "C"}}});
}

// Every value of AJUSTEPAGOS, as a clerk types them; the pairs move 1305 to
// 1310 and 1310 to 1315 (each row by the account it had) and 1315 to 1320.
std::vector<std::string> valoresAjuste() {
    // The position gives each value its meaning, and the test of refused values replaces them by
    // index: 6 is the interest, 11 the due date, 12 the first old account and 17 the last new one.
    // Insert a value and those indexes have to move too.
    return {"a0001", "IC000005", "7.500", "IC000010", "2020",      "120.000,50", "2.500",
            "30000", "4000",     "1000",  "ic000099", "15/4/2020", "1305",       "1310",
            "1310",  "1315",     "1315",  "1320",     "p0001",     "2020",       "30/06/2020"};
}

// Gives the fields that the process may change, one line per row. Amounts pass through texto and
// lose their decimals; the due date comes last.
std::vector<std::string> filasAjuste(Entorno& e, std::string_view tabla) {
    std::vector<std::string> out;
    for (const auto& r : e.carpeta.rows(tabla)) {
        std::string linea;
        for (const char* f :
             {"apu_dir", "tipo", "codcon", "numero", "prdopago", "monto", "interes", "codigo"})
            linea += texto(e, tabla, r, f) + " ";
        out.push_back(linea + e.carpeta.field(tabla, r, "vence").date().dmy());
    }
    return out;
}

TEST(Especiales, AjustepagosCorrectsTheTypedPaymentsAccountsAndPropertyInOneRun) {
    Entorno e;
    pagosAjuste(e);
    catalog::Access acceso;
    ProcesosEspeciales p(e.ctx, acceso);
    size_t pedidos = 0;
    p.pedirParametros = [&](std::string_view titulo, const std::vector<processes::Parametro>& l) {
        EXPECT_EQ(titulo, "Parámetros de AJUSTEPAGOS");
        pedidos = l.size();
        return std::optional<std::vector<std::string>>(valoresAjuste());
    };
    e.dialogs.expectAsk(true);
    ASSERT_TRUE(p.ejecutar(" ajustepagos ", ""));
    EXPECT_EQ(pedidos, 21u);
    // The question has to show the values as understood, not as typed: "120.000,50" appears as
    // 120000.5 and "15/4/2020" as 15/04/2020. A clerk can then see a misread amount before
    // answering.
    const std::string pregunta = e.dialogs.log()[0].text;
    for (const char* parte : {"A0001", "IC000005 quedará en 7500", "RORAZ 120000.5 (interés 2500)",
                              "IC000099 y el vencimiento 15/04/2020", "1305 → 1310",
                              "P0001 del año 2020 vencerán el 30/06/2020"})
        EXPECT_NE(pregunta.find(parte), std::string::npos) << parte << "\n" << pregunta;
    // Ten rows become eight: the PATNE and FORMU payments of IC000010 are gone. Account changes
    // reach every row with an old account, also the charge, the other year and B0002, whose other
    // fields stay. A row moves one step only: the one at 1305 ends at 1310 and does not go on to
    // 1315 and 1320. Account 9999 is in no pair and stays.
    EXPECT_EQ(filasAjuste(e, "ICTRAKEL"),
              (std::vector<std::string>{"A0001 CA FORMU IC000005 2019 -7500 0 1310 31/03/2019",
                                        "A0001 CA RORAZ IC000099 2020 -120001 2500 1310 15/04/2020",
                                        "A0001 CA AVITA IC000099 2020 -30000 0 1315 15/04/2020",
                                        "A0001 CA BOMBE IC000099 2020 -4000 0 1320 15/04/2020",
                                        "A0001 CA RECIB IC000099 2020 -1000 0 9999 15/04/2020",
                                        "A0001 FC RORAZ IC000010 2020 -10 0 1310 31/03/2020",
                                        "A0001 CA RORAZ IC000010 2019 -10 0 1310 31/03/2019",
                                        "B0002 CA RORAZ IC000010 2020 -10 0 1310 31/03/2020"}));
    // The list above shows -120001 because of the rounding, so the exact amount is checked apart.
    EXPECT_EQ(e.carpeta.field("ICTRAKEL", e.carpeta.rows("ICTRAKEL")[1], "monto").number(),
              *expr::Decimal::parse("-120000.5"));
    // Only the due date of the 2020 charge of P0001 moves to 30/06/2020; the three rows that
    // nearly match keep theirs.
    EXPECT_EQ(filasAjuste(e, "JVTRAKEL"),
              (std::vector<std::string>{"P0001 FC PREDI IC000001 2020 -10 0 1 30/06/2020",
                                        "P0001 FC PREDI IC000002 2019 -10 0 1 31/03/2019",
                                        "P0001 CA PREDI IC000001 2020 -10 0 1 31/03/2020",
                                        "P0002 FC PREDI IC000003 2020 -10 0 1 31/03/2020"}));
    EXPECT_EQ(e.dialogs.messages().back().text, msg::kRealizadoConExito);
    EXPECT_EQ(e.dialogs.messages().back().icon, core::Icon::Information);
    EXPECT_EQ(e.dialogs.messages().back().title, core::kTitulo);
}

TEST(Especiales, AjustepagosRefusedValuesAMissingTableOrAFailedWriteChangeNothing) {
    // Takes the valid values and spoils one, so a refusal can only come from that one.
    auto con = [](size_t i, const char* valor) {
        auto v = valoresAjuste();
        v[i] = valor;
        return v;
    };
    struct {
        std::vector<std::string> valores;
        bool sinPredial;
        // Left empty when the text is not compared. Such a case still has to give exactly one
        // message with the stop icon.
        std::string mensaje;
    } casos[] = {{con(11, "31/04/2020"), false, std::string(msg::kFechaDeParametroInvalida)},
                 {con(6, "-1"), false, std::string(msg::kMontoOCeroInvalido)},
                 {con(12, ""), false, std::string(msg::kCodigoInvalido)},
                 {con(17, "7777"), false, ""},  // an account the chart lacks: its own box
                 {valoresAjuste(), true, "No existe la tabla JVTRAKEL"}};
    for (auto& c : casos) {
        SCOPED_TRACE(c.mensaje);
        Entorno e;
        pagosAjuste(e);
        // The table is removed after the folder was built, and before its content is taken, so the
        // comparison does not mistake the removal for a change.
        if (c.sinPredial) std::filesystem::remove(e.carpeta.path() / "JVTRAKEL.DBF");
        const auto antes = contenido(e.carpeta.path());
        catalog::Access acceso;
        ProcesosEspeciales p(e.ctx, acceso);
        p.pedirParametros = [&](std::string_view, const std::vector<processes::Parametro>&) {
            return std::optional<std::vector<std::string>>(c.valores);
        };
        // Refused values have to end the run before the question. The missing table is the one
        // case given an answer, and it must still leave everything as it was.
        if (c.sinPredial) e.dialogs.expectAsk(true);
        EXPECT_FALSE(p.AJUSTEPAGOS());
        EXPECT_EQ(contenido(e.carpeta.path()), antes);
        ASSERT_EQ(e.dialogs.messages().size(), 1u);
        EXPECT_EQ(e.dialogs.messages()[0].icon, core::Icon::Stop);
        if (!c.mensaje.empty()) {
            EXPECT_EQ(e.dialogs.messages()[0].text, c.mensaje);
        }
    }
    // A write failing anywhere undoes both tables.
    for (int n = 1;; ++n) {
        Entorno e;
        pagosAjuste(e);
        const auto antes = filasAjuste(e, "ICTRAKEL");
        // The process changes two tables in one run, so both are compared: a failure in the second
        // must also undo the first.
        const auto antesPredial = filasAjuste(e, "JVTRAKEL");
        catalog::Access acceso;
        ProcesosEspeciales p(e.ctx, acceso);
        p.pedirParametros = [](std::string_view, const std::vector<processes::Parametro>&) {
            return std::optional<std::vector<std::string>>(valoresAjuste());
        };
        e.dialogs.expectAsk(true);
        storage::failNthWriteForTesting(n);
        const bool hecho = p.AJUSTEPAGOS();
        // Switched off before the result is looked at, so the next folder is built with working
        // writes, and the loop also ends with the failure off.
        storage::failNthWriteForTesting(0);
        if (hecho) break;
        EXPECT_EQ(filasAjuste(e, "ICTRAKEL"), antes) << n;
        EXPECT_EQ(filasAjuste(e, "JVTRAKEL"), antesPredial) << n;
        EXPECT_EQ(e.dialogs.messages().back().text, msg::kNoSeRealizo);
        // An upper limit, so that a process that fails for some other reason ends the test instead
        // of repeating for ever.
        ASSERT_LT(n, 200);
    }
}

}  // namespace
}  // namespace cierre_test

namespace cierre_test {
namespace {

// "codigo monto" of each row of a table, in file order.
std::vector<std::string> asientos(Entorno& e, std::string_view tabla) {
    std::vector<std::string> out;
    for (const auto& r : e.carpeta.rows(tabla))
        out.push_back(texto(e, tabla, r, "codigo") + " " + texto(e, tabla, r, "monto"));
    return out;
}

// The same receipt goes through the accounting program twice, once balanced and once not. The
// first has to end up in the month file with nothing left staged; the second has to leave the
// month file empty and keep the staged rows.
TEST(Especiales, ReintegrarThroughTheAccountingProgramPostsBalancedVouchersOrKeepsTheRows) {
    for (bool cuadra : {true, false}) {
        SCOPED_TRACE(cuadra);
        Entorno e;
        // Has to come before the process, since it puts the program's folder into the session and
        // sets up the month files. It also owns the folder with the program, so it must live until
        // the run is over.
        ConContabilidad contabilidad(e);
        // Asks for no DOS month file, because here the month files come from the accounting setup.
        recibos(e, false);
        if (!cuadra) {
            // The bank leg misses the interest: the program refuses the voucher.
            auto t = e.carpeta.open("ICTRAKEL");
            // Records count from 1. With the bank leg at 90000 the legs add up to 90000 - 100000 -
            // 5000 + 10000 = -5000 instead of 0. All four rows get it, so both copies of the
            // receipt stay equal.
            for (uint32_t n = 1; n <= 4; ++n) {
                auto r = t->read(n);
                (*r)[size_t(t->fieldIndex("monto_ban"))] = expr::Value(90000);
                ASSERT_TRUE(t->update(n, *r).isOk());
            }
        }
        // A context of its own, because the program has to be started for real: it differs from
        // the usual one in the runner, which here launches processes instead of recording the
        // calls.
        core::Context ctx{e.session, e.dialogs, contabilidad.runner, e.workspace};
        catalog::Access acceso;
        ProcesosEspeciales p(ctx, acceso);
        e.dialogs.expectAsk(true);
        // True in both cases, also when the program refuses the voucher: the name was known. The
        // icon and the text of the message tell success from failure.
        EXPECT_EQ(p.ejecutar("ReIntegrar", "03"), true);
        const auto mensajes = e.dialogs.messages();
        ASSERT_EQ(mensajes.size(), 1u);
        if (cuadra) {
            EXPECT_EQ(mensajes[0].text, std::string(msg::kReorganice) + "03");
            EXPECT_EQ(mensajes[0].icon, core::Icon::Information);
            EXPECT_EQ(asientos(e, "TRACON03"),
                      (std::vector<std::string>{"111005 95000", "130505 -100000", "410505 -5000",
                                                "530505 10000"}));
            for (const auto& [comprobante, suma] : sumasPorComprobante(e, "TRACON03"))
                EXPECT_EQ(suma.sign(), 0) << comprobante;
            // Posted rows leave the staging table; if they stayed, a later hand-over could post
            // them again.
            EXPECT_TRUE(e.carpeta.rows("ICTRACON").empty());
        } else {
            EXPECT_EQ(mensajes[0].icon, core::Icon::Stop);
            // rfind with position 0 tests for a beginning, so whatever detail follows the fixed
            // sentence does not matter.
            EXPECT_EQ(
                mensajes[0].text.rfind("Falló la integración con contabilidad del mes 03.", 0), 0u)
                << mensajes[0].text;
            EXPECT_TRUE(e.carpeta.rows("TRACON03").empty());
            // The four legs remain staged, so nothing is lost and they can still be handed over
            // later.
            EXPECT_EQ(e.carpeta.rows("ICTRACON").size(), 4u);
        }
        // Another month's file has to stay empty in both cases, which shows that the month chosen
        // is the one written.
        EXPECT_TRUE(e.carpeta.rows("TRACON02").empty());
    }
}

// Twelve movements of which five repeat an earlier one whole, with two tags.
void conDuplicados(Entorno& e) {
    std::vector<test_support::NamedRow> filas;
    for (int i = 0; i < 12; ++i) {
        // For example, row 7 gets k = 0 and repeats row 0 in every field: B0002, IC000000, 100,
        // AVYTA. Seven different rows remain out of the twelve.
        const int k = i < 7 ? i : i - 7;  // rows 7 to 11 repeat rows 0 to 4
        auto r = mov("130501", k % 2 ? "A0001" : "B0002", "IC00000" + std::to_string(k), 2007,
                     dia(1, 3, 2007), std::to_string(100 + k));
        r.push_back({"codcon", std::string(k % 3 ? "RORAZ" : "AVYTA")});
        filas.push_back(r);
    }
    e.carpeta.table("ICTRAKEL", filas);
    auto t = e.carpeta.open("ICTRAKEL");
    // The tags are added once the rows are in. One is on a plain field and the other on two fields
    // joined, so the rebuilt table has both sorts to keep.
    ASSERT_TRUE(t->addTag({"apu_dir", "apu_dir", false}).isOk());
    ASSERT_TRUE(t->addTag({"numero", "numero+codcon", false}).isOk());
}

// ICTRAKEL keeps both its tags, and every tag of the folder orders its rows
// as the same tag rebuilt would.
void etiquetasAlDia(Entorno& e) {
    ASSERT_EQ(e.carpeta.open("ICTRAKEL")->tags().size(), 2u);
    EXPECT_EQ(test_support::etiquetasDesfasadas(e.carpeta.path()), std::vector<std::string>{});
}

// A first run without interruption gives the state before, the state after and the number of
// writes. Then the process is killed at chosen writes, each time on a new folder, and the table
// has to match one of those two states, never a mixture.
TEST(Especiales, XxeliKilledAnywhereLeavesTheTableAsItWasOrWhollyDeduplicated) {
    std::vector<std::string> antes, despues;
    int escrituras = 0;
    {
        Entorno e;
        conDuplicados(e);
        antes = e.movimientos();
        catalog::Access acceso;
        ProcesosEspeciales p(e.ctx, acceso);
        e.dialogs.expectAsk(true);
        escrituras = test_support::escriturasDe([&] { EXPECT_TRUE(p.XXELI()); });
        despues = e.movimientos();
        ASSERT_EQ(despues.size(), 7u);
        etiquetasAlDia(e);
    }
    // With very few writes the chosen positions could not fall both early and late in the work,
    // and the loop would show little.
    ASSERT_GT(escrituras, 10);
    int viejas = 0, nuevas = 0;
    for (int n : test_support::posicionesDeMuerte(escrituras, 5)) {
        SCOPED_TRACE(n);
        Entorno e;
        conDuplicados(e);
        ASSERT_TRUE(test_support::matadoEnEscritura(n, [&] {
            // The killed run gets dialogs of its own. The answer for the second run is queued in
            // e.dialogs further down, so the two do not mix.
            test_support::FakeDialogs d;
            d.expectAsk(true);
            core::Context ctx{e.session, d, e.runner, e.workspace};
            catalog::Access acceso;
            ProcesosEspeciales p(ctx, acceso);
            (void)p.XXELI();
        }));
        // The next user of the folder rolls back what the killed run left.
        ASSERT_TRUE(storage::DataFolder::open(e.carpeta.path()).isOk());
        const auto ahora = e.movimientos();
        ASSERT_TRUE(ahora == antes || ahora == despues) << ::testing::PrintToString(ahora);
        // The conditional picks which counter to raise, so each killed run is counted as undone or
        // as completed.
        ++(ahora == antes ? viejas : nuevas);
        etiquetasAlDia(e);
        // Run again, it ends with the table deduplicated.
        catalog::Access acceso;
        ProcesosEspeciales p(e.ctx, acceso);
        e.dialogs.expectAsk(true);
        // The second run may start from either state. From the undone one it removes the five
        // repeated rows; from the finished one it has nothing to remove and must still succeed
        // with the same seven.
        ASSERT_TRUE(p.XXELI());
        EXPECT_EQ(e.movimientos(), despues);
        etiquetasAlDia(e);
    }
    // Both outcomes have to turn up. If one count were zero, the kills would all have fallen on
    // one side of the moment the change takes hold, and the other side would not have been tested.
    EXPECT_GT(viejas, 0);
    EXPECT_GT(nuevas, 0);
}

}  // namespace
}  // namespace cierre_test
