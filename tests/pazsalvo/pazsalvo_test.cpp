// The certificate of no debt and its numbering over small data folders: the
// settled year, the certificate previewed with its number, the print
// permission, the remembered layout name, the numbering screen, and the
// routines that number and hand over a certificate's fee.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/text.h"
#include "entorno.h"
#include "reports/caja.h"
#include "reports/nomreport.h"
#include "reports/pazsalvo.h"
#include "reports/pazsalvo_integracion.h"
#include "test_support/qt_environment.h"

// googletest keeps the environment passed here and deletes it itself, so nothing in this file may
// free it. The initialiser runs before main, which gets the environment registered before the
// tests start; the pointer only exists to make that call happen and is never read.
[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("pazsalvo_test"));

using namespace pazsalvo_test;
namespace ps = reports::pazsalvo;

namespace {

// Reads in binary so that two snapshots compare byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string contenido(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The literals are dereferenced straight out of the parse, so each must be a valid decimal.
// Charges are positive and payments negative: a settled year is one where both add up to zero.
reports::TotalAnio anio(int y, const char* factura, const char* cancela) {
    return {"A0001", y, *Decimal::parse(factura), *Decimal::parse(cancela)};
}

// The rule is checked on totals alone, with no tables. A year of 80 and -80 is settled, but 2023
// with 50 and -10 still owes 40 and blocks it; with 50 and -60 that year is 10 in credit and
// blocks nothing. A year in credit is not settled itself: 100 and -150 give no certificate.
TEST(AnioCertificado, NewestSettledYearWithoutAnOlderDebt) {
    struct Caso {
        const char* nombre;
        std::vector<reports::TotalAnio> totales;
        int esperado;  // 0: no certificate
    };
    const Caso casos[] = {
        {"older settled, newer unpaid", {anio(2024, "100", "-100"), anio(2025, "120", "0")}, 2024},
        {"only year paid above its charges", {anio(2025, "100", "-150")}, 0},
        {"newest settled, an older year owing",
         {anio(2023, "50", "-10"), anio(2025, "80", "-80")},
         0},
        {"newest settled, an older year in credit",
         {anio(2023, "50", "-60"), anio(2025, "80", "-80")},
         2025},
        {"a year of amounts zero", {anio(2024, "0", "0"), anio(2025, "90", "0")}, 2024},
        {"cents count", {anio(2025, "100.01", "-100")}, 0},
        {"no movement", {}, 0},
    };
    for (const Caso& c : casos) {
        const auto got = reports::anioCertificado(c.totales);
        // No result is folded into year 0, so one integer column can express both outcomes. The
        // case name is printed because the loop goes on after a mismatch.
        EXPECT_EQ(got ? got->prdopago : 0, c.esperado) << c.nombre;
    }
}

TEST(AnioCertificado, TotalsSkipDeletedRowsAndFindATypedAccount) {
    Entorno e;
    e.mov("A0001", 2025, "100");
    e.mov("A0001", 2025, "-60");
    e.mov("A0001", 2025, "-40");
    e.mov("A0001", 2025, "-5");  // deleted below
    e.mov("B0002", 2025, "7");
    // Takes out the fourth row appended, the -5. If it still counted, the payments would be -105
    // against a charge of 100 and the year would be in credit, without a certificate.
    e.root.remove("ICTRAKEL", 4);
    // The account is typed with blanks around it and in lower case, yet must find the rows of
    // A0001. The row of B0002 must stay out, hence the single total expected.
    auto t = reports::totalesDeCuenta(e.root.data(), "  a0001 ");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), 1u);
    EXPECT_EQ((*t)[0].factura, *Decimal::parse("100"));
    EXPECT_EQ((*t)[0].cancela, *Decimal::parse("-100"));
    EXPECT_EQ(reports::anioCertificado(*t)->prdopago, 2025);
}

TEST(AnioCertificado, AFeeChargedAtPaymentNeitherOwesNorPays) {
    // The posting writes a fee charged at payment time as a payment row with
    // no charge: an account that paid its year and the stamp is settled.
    Entorno e;
    // The three concepts differ in two columns. ESTAM has P in both and its payments are left out
    // of the totals; AVISO has P in cntblzar only and its payments count; RORAZ has F in both and
    // is the ordinary tax.
    e.root.table("ICCONCEP", std::vector<NamedRow>{
                                 {{"codcon", "RORAZ"}, {"cntblzar", "F"}, {"generar", "F"}},
                                 {{"codcon", "ESTAM"}, {"cntblzar", "P"}, {"generar", "P"}},
                                 {{"codcon", "AVISO"}, {"cntblzar", "P"}, {"generar", "F"}},
                             });
    // The fixture's own mov takes no concept, so these rows are appended directly with their
    // codcon.
    auto mov = [&](const char* codcon, const char* monto) {
        e.root.append("ICTRAKEL", {{"apu_dir", "A0001"},
                                   {"prdopago", 2025},
                                   {"codcon", codcon},
                                   {"monto", dinero(monto)}});
    };
    mov("RORAZ", "100");
    mov("RORAZ", "-100");
    mov("ESTAM", "-20");
    auto t = reports::totalesDeCuenta(e.root.data(), "A0001");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), 1u);
    EXPECT_EQ((*t)[0].factura, *Decimal::parse("100"));
    // The -20 of ESTAM is left out: with it the payments would read -120 and the year would no
    // longer balance.
    EXPECT_EQ((*t)[0].cancela, *Decimal::parse("-100"));
    ASSERT_TRUE(reports::anioCertificado(*t));

    // A concept only posted at payment is not charged at payment: its
    // payment still counts, and the year is in credit.
    mov("AVISO", "-5");
    // The totals are a snapshot, so they are computed again after the new row. The -5 of AVISO now
    // joins the -100.
    t = reports::totalesDeCuenta(e.root.data(), "A0001");
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)[0].cancela, *Decimal::parse("-105"));
    EXPECT_FALSE(reports::anioCertificado(*t));
}

// A certificate screen over the fixture, with an account settled in 2024
// and owing 2025.
struct Certificado : Entorno {
    // The screen is built from the base's ctx, which works because the base is constructed before
    // the members and destroyed after them. The rows below are added once the screen exists but
    // before a test calls abrir.
    reports::PazSalvo p{ctx};
    Certificado() {
        est("A0001", "Tienda La Económica");
        mov("A0001", 2024, "100");
        mov("A0001", 2024, "-100");
        // This newer debt must not stop the 2024 certificate; only a debt older than the settled
        // year does.
        mov("A0001", 2025, "120");
    }
    std::string pdf(size_t n) const { return test_support::pdfText(viewer.pdfs().at(n)); }
};

TEST(PazSalvo, CertificatePreviewedWithItsYearReceiptAndNumber) {
    Certificado c;
    c.numero("PZ000001", "I");
    c.numero("PZ000007", "I");
    c.numero("PZ000008", "E");
    ASSERT_TRUE(c.p.abrir());
    // The proposed name carries trailing blanks, and aceptar still finds the layout with them, as
    // the acceptances below show.
    EXPECT_EQ(c.p.informe(), "MODELO           ");
    c.p.setCuenta("a0001");
    c.p.setRecibo("IC000123");
    c.p.setFechaRecibo("15 de diciembre");
    ASSERT_TRUE(c.p.aceptar()) << testing::PrintToString(c.dialogs.messageTexts());
    // A second acceptance on the same screen, with nothing typed again, issues a certificate of
    // its own. No number is left with state E after the first, so this one takes the highest plus
    // one: 8 gives PZ000009.
    ASSERT_TRUE(c.p.aceptar());
    EXPECT_TRUE(c.dialogs.messages().empty());

    ASSERT_EQ(c.viewer.documents().size(), 2u);
    EXPECT_TRUE(c.viewer.documents()[0].printable);
    const std::string first = c.pdf(0);
    for (const char* text : {"Tienda La Económica", "José Peña", "71234567", "2024", "IC000123",
                             "15 de diciembre", "PZ000008", "27-12-2026"})
        EXPECT_NE(first.find(text), std::string::npos) << text << "\n" << first;
    EXPECT_NE(c.pdf(1).find("PZ000009"), std::string::npos);

    // The lowest available number was issued, then the next one added.
    EXPECT_EQ(c.registro(), "PZ000001 I\nPZ000007 I\nPZ000008 I\nPZ000009 I\n");
    // The parameter keeps the number as a plain integer, PZ000009 as 9, while the session keeps
    // the text with its prefix. Both follow the last certificate, not the first.
    EXPECT_EQ(c.parame("pazsalvo"), Value(9));
    EXPECT_EQ(c.session.text(ps::kElcomprobaespz), "PZ000009");
    EXPECT_EQ(c.session.integer(ps::kUltimoAno), 2024);
    EXPECT_EQ(c.session.text(ps::kReciboCaja), "IC000123");

    // PAZYSALVO: the establishment's fields followed by the year's totals.
    const auto rows = c.root.rows("PAZYSALVO");
    // One row after two acceptances: the table is filled afresh for each certificate instead of
    // growing.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(core::text::trimmed(c.root.field("PAZYSALVO", rows[0], "nombre_est").text()),
              "Tienda La Económica");
    EXPECT_EQ(c.root.field("PAZYSALVO", rows[0], "prdopago"), Value(2024));
    EXPECT_EQ(c.root.field("PAZYSALVO", rows[0], "factura"), dinero("100"));
    EXPECT_EQ(c.root.field("PAZYSALVO", rows[0], "cancela"), dinero("-100"));
}

// The refusal has to come before the numbering, otherwise each enquiry about an account in debt
// would use up a number. The register is therefore compared byte for byte around the call.
TEST(PazSalvo, NoSettledYearOrAnOlderDebtShowsTheBoxAndDrawsNothing) {
    struct Caso {
        const char* nombre;
        std::vector<std::pair<int, const char*>> movs;
    };
    const Caso casos[] = {
        {"paid above its charges", {{2025, "100"}, {2025, "-150"}}},
        {"newest settled, older owing", {{2023, "40"}, {2025, "80"}, {2025, "-80"}}},
        {"no movement", {}},
    };
    for (const Caso& caso : casos) {
        // A new folder for each case, so that the movements, the boxes and the register of one do
        // not reach the next.
        Entorno e;
        e.est("A0001", "Tienda");
        for (const auto& [y, m] : caso.movs) e.mov("A0001", y, m);
        const std::string antes = contenido(e.root.data() / "ICCONSEP.DBF");
        reports::PazSalvo p(e.ctx);
        ASSERT_TRUE(p.abrir());
        p.setCuenta("A0001");
        EXPECT_FALSE(p.aceptar()) << caso.nombre;
        ASSERT_EQ(e.dialogs.messages().size(), 1u) << caso.nombre;
        EXPECT_EQ(e.dialogs.messages()[0].text, ps::kNoEstaAPaz);
        // Being in debt is an answer to the user and gets the information icon; a layout that
        // cannot be used gets the stop icon in a later test.
        EXPECT_EQ(e.dialogs.messages()[0].icon, core::Icon::Information);
        EXPECT_EQ(e.dialogs.messages()[0].title, "Impuesto Rerirezar o Zedadeze");
        EXPECT_TRUE(e.viewer.documents().empty());
        EXPECT_EQ(contenido(e.root.data() / "ICCONSEP.DBF"), antes) << caso.nombre;
    }
}

TEST(PazSalvo, PrintingNotAllowedPreviewsWithoutPrintAndDrawsNoNumber) {
    Certificado c;
    // With intepaz at 2 the preview is made but cannot be printed. The counter starts at 4 so that
    // a number drawn by mistake would show.
    c.root.table("ICPARAME", std::vector<NamedRow>{{{"intepaz", 2}, {"pazsalvo", 4}}});
    // The only number is already issued, so drawing one would add PZ000005 and move the counter to
    // 5. The unchanged bytes and the counter still at 4 rule out both.
    c.numero("PZ000004", "I");
    const std::string antes = contenido(c.root.data() / "ICCONSEP.DBF");
    ASSERT_TRUE(c.p.abrir());
    c.p.setCuenta("A0001");
    ASSERT_TRUE(c.p.aceptar());
    ASSERT_EQ(c.viewer.documents().size(), 1u);
    EXPECT_FALSE(c.viewer.documents()[0].printable);
    EXPECT_EQ(contenido(c.root.data() / "ICCONSEP.DBF"), antes);
    EXPECT_EQ(c.parame("pazsalvo"), Value(4));
    EXPECT_EQ(c.pdf(0).find("PZ0000"), std::string::npos);
}

TEST(PazSalvo, LayoutNameMissingOrRefusedStopsBeforeANumberIsDrawn) {
    // One name with no file behind it, one that climbs out of the layouts folder at once and one
    // that climbs out after a valid first part. All three end in the same way: a stop box, no
    // preview and an untouched register.
    for (const char* nombre : {"NOEXISTE", "../MODELO", "informes/../../x"}) {
        Certificado c;
        const std::string antes = contenido(c.root.data() / "ICCONSEP.DBF");
        ASSERT_TRUE(c.p.abrir());
        c.p.setCuenta("A0001");
        c.p.setInforme(nombre);
        EXPECT_FALSE(c.p.aceptar()) << nombre;
        // The screen also remembers the refusal in this flag, besides returning false.
        EXPECT_TRUE(c.p.informeRechazado());
        ASSERT_EQ(c.dialogs.messages().size(), 1u) << nombre;
        EXPECT_EQ(c.dialogs.messages()[0].icon, core::Icon::Stop);
        EXPECT_TRUE(c.viewer.documents().empty());
        EXPECT_EQ(contenido(c.root.data() / "ICCONSEP.DBF"), antes) << nombre;
    }
}

TEST(PazSalvo, EmptyAccountIsRefused) {
    Certificado c;
    ASSERT_TRUE(c.p.abrir());
    // An account of blanks only counts as empty.
    c.p.setCuenta("   ");
    EXPECT_FALSE(c.p.aceptar());
    EXPECT_EQ(c.dialogs.messageTexts(), std::vector<std::string>{std::string(ps::kFaltaCuenta)});
}

TEST(PazSalvo, TheLayoutNameIsSharedThroughNomreportBothWays) {
    Certificado c;
    // Missing file: "MODELO"; closing without "Aceptar" keeps what it proposed.
    ASSERT_TRUE(c.p.abrir());
    c.p.setInforme("OTRO");
    c.p.cerrar();
    // OTRO was typed but not accepted, so closing stores the name that had been proposed, blanks
    // included.
    EXPECT_EQ(reports::leerNomreport(c.root.data(), "x"), "MODELO           ");

    // A certificate printed with another layout: both screens propose it.
    fs::copy_file(c.root.root() / "informes" / "MODELO.rpt",
                  c.root.root() / "informes" / "certificado.rpt");
    reports::PazSalvo otra(c.ctx);
    ASSERT_TRUE(otra.abrir());
    otra.setCuenta("A0001");
    otra.setInforme("certificado");
    ASSERT_TRUE(otra.aceptar());
    otra.cerrar();
    EXPECT_EQ(contenido(c.root.data() / "nomreport.mem"), "REPORTE=certificado\n");
    // The options screen reads the stored name as soon as it is constructed, so it must be built
    // after the certificate screen has closed.
    reports::OpcionesReporte opciones(c.ctx);
    EXPECT_EQ(opciones.encabezado, "certificado");

    // The statement options screen closed after an "Aceptar" with its header
    // name (refused here for its years): proposed here.
    opciones.encabezado = "ALCALDIA DE PRUEBA";
    // A first year above the last makes aceptar fail. The attempt is still enough for cerrar to
    // store the header name, whereas the certificate screen closed above without any attempt kept
    // the old one.
    opciones.vigenciaDesde = opciones.vigenciaHasta + 1;
    EXPECT_FALSE(opciones.aceptar());
    ASSERT_TRUE(opciones.cerrar());
    reports::PazSalvo tercera(c.ctx);
    ASSERT_TRUE(tercera.abrir());
    EXPECT_EQ(tercera.informe(), "ALCALDIA DE PRUEBA");
}

// The settled year comes from the movements alone, so an account with no establishment row passes
// the check. The data table is then empty and the preview is still shown.
TEST(PazSalvo, AnAccountWithoutEstablishmentPreviewsNoRows) {
    Certificado c;
    c.mov("Z0009", 2025, "10");
    c.mov("Z0009", 2025, "-10");
    ASSERT_TRUE(c.p.abrir());
    c.p.setCuenta("Z0009");
    ASSERT_TRUE(c.p.aceptar());
    EXPECT_TRUE(c.root.rows("PAZYSALVO").empty());
    EXPECT_EQ(c.viewer.documents().size(), 1u);
}

// ---- the numbering screen -------------------------------------------------

struct Numeracion : Entorno {
    Numeracion() {
        // A single fee row of 15000. Tests about an absent fee use the plain Entorno instead.
        root.table("ICPAZSA", std::vector<NamedRow>{{{"valor", dinero("15000")}}}, "RULE");
    }
};

TEST(ConsecutivoPazSalvo, EmptyRegisterIsSeededOnceAndTheFeeCopied) {
    Numeracion n;
    // The second pass opens a new screen over the same folder: it must find the seed row and not
    // add another. While nothing has been issued the current number equals the initial one.
    for (int vez = 0; vez < 2; ++vez) {
        reports::ConsecutivoPazSalvo c(n.ctx);
        ASSERT_TRUE(c.abrir());
        EXPECT_EQ(c.inicial(), "PZ000001");
        EXPECT_EQ(c.actual(), "PZ000001");
        EXPECT_EQ(c.valor(), *Decimal::parse("15000"));
        EXPECT_EQ(c.opcion(), 1);
    }
    EXPECT_EQ(n.registro(), "PZ000001 E\n");
    // Opening the screen is enough to copy the fee into the parameters; aceptar is not called
    // here.
    EXPECT_EQ(n.parame("pazval"), dinero("15000"));
    EXPECT_TRUE(n.dialogs.messages().empty());
}

TEST(ConsecutivoPazSalvo, CurrentNumberIsTheHighestIssued) {
    Numeracion n;
    n.numero("PZ000001", "I");
    n.numero("PZ000007", "I");
    n.numero("PZ000008", "E");
    n.root.table("ICPARAME", std::vector<NamedRow>{{{"intepaz", 2}}});
    reports::ConsecutivoPazSalvo c(n.ctx);
    ASSERT_TRUE(c.abrir());
    EXPECT_EQ(c.actual(), "PZ000007");
    EXPECT_EQ(c.opcion(), 2);
    EXPECT_EQ(n.registro(), "PZ000001 I\nPZ000007 I\nPZ000008 E\n");
}

TEST(ConsecutivoPazSalvo, AceptarStoresTheOptionAndTheNumber) {
    Numeracion n;
    reports::ConsecutivoPazSalvo c(n.ctx);
    ASSERT_TRUE(c.abrir());
    c.setOpcion(2);
    c.setActual("PZ000012");
    ASSERT_TRUE(c.aceptar());
    // The prefix is dropped and the rest stored as a number: PZ000012 becomes 12.
    EXPECT_EQ(n.parame("pazsalvo"), Value(12));
    EXPECT_EQ(n.parame("intepaz"), Value(2));

    // A letter among the digits, no prefix, nothing at all, the prefix alone and another prefix.
    // Each is refused with the same box, and the 12 stored before must survive them all.
    for (const char* malo : {"PZ00A012", "12", "", "PZ", "XX000012"}) {
        // Cleared on each pass so that the comparison sees only the box of this value.
        n.dialogs.clear();
        c.setActual(malo);
        EXPECT_FALSE(c.aceptar()) << malo;
        EXPECT_EQ(n.dialogs.messageTexts(),
                  std::vector<std::string>{std::string(ps::kConsecutivoInvalido)})
            << malo;
    }
    EXPECT_EQ(n.parame("pazsalvo"), Value(12));
}

TEST(ConsecutivoPazSalvo, MissingOrEmptyFeeClosesTheScreenWithItsBox) {
    for (bool tabla : {false, true}) {
        Entorno e;
        // The table without rows and the table that does not exist must give the same box. The
        // seed row is written before the fee is looked up, so it remains in both cases.
        if (tabla) e.root.table("ICPAZSA", {}, "RULE");
        reports::ConsecutivoPazSalvo c(e.ctx);
        EXPECT_FALSE(c.abrir());
        ASSERT_EQ(e.dialogs.messages().size(), 1u);
        EXPECT_EQ(e.dialogs.messages()[0].text,
                  "Debe Crear o Llenar El Concepto de Paz y Salvo (PAZSA) Con Su Respectivo Valor");
        EXPECT_EQ(e.dialogs.messages()[0].icon, core::Icon::Information);
        // The seed row stays.
        EXPECT_EQ(e.registro(), "PZ000001 E\n");
    }
}

TEST(ConsecutivoPazSalvo, FeeClickSaysWhereItIsEdited) {
    Numeracion n;
    reports::ConsecutivoPazSalvo c(n.ctx);
    ASSERT_TRUE(c.abrir());
    // The click changes no value; it only shows where the fee is edited.
    c.clicValor();
    ASSERT_EQ(n.dialogs.messages().size(), 1u);
    EXPECT_EQ(n.dialogs.messages()[0].text, "Para Editar Este Valor Ir a Dodizo/Conceptos");
    EXPECT_EQ(n.dialogs.messages()[0].icon, core::Icon::Information);
}

// ---- numbering and hand-over of the fee -------------------------------------

TEST(Rutinas, ElconsecutivoDrawsFromTheRegisterElconsecutivo2AddsNothing) {
    Entorno e;
    // The rows are out of order on purpose: the lowest number with state E is drawn, not the first
    // in the file.
    e.root.table("JVCONSEP",
                 std::vector<NamedRow>{{{"numerocon", "PZ000003"}, {"estado", "E"}},
                                       {{"numerocon", "PZ000002"}, {"estado", "E"}},
                                       {{"numerocon", "PZ000005"}, {"estado", "I"}}},
                 "ICCONSEP");
    // Runs one of the two routines and returns the number it left in the session, which is how
    // both hand over their result.
    auto drawn = [&](bool segundo) {
        EXPECT_TRUE(segundo ? reports::elconsecutivo2(e.ctx) : reports::elconsecutivo(e.ctx));
        return e.session.text(ps::kElcomprobaespz);
    };
    EXPECT_EQ(drawn(false), "PZ000002");
    EXPECT_EQ(drawn(false), "PZ000003");
    // With 2 and 3 used, no number in state E remains and the highest, 5, gives 6. This routine
    // only proposes it, so the next call gets 6 again and adds it as the fourth row.
    EXPECT_EQ(drawn(true), "PZ000006");  // not added
    EXPECT_EQ(drawn(false), "PZ000006");
    EXPECT_EQ(e.root.rows("JVCONSEP").size(), 4u);

    // Without a JVCONSEP table the routine fails with one box.
    Entorno sin;
    EXPECT_FALSE(reports::elconsecutivo(sin.ctx));
    EXPECT_EQ(sin.dialogs.messages().size(), 1u);
}

struct Integracion : Entorno {
    Integracion() {
        // The date and the number in the session, together with the account passed in, choose
        // which rows of JVTRAKEL are handed over.
        session.set(ps::kLafecha, Value(*Date::fromYmd(2026, 3, 9)));
        session.set(ps::kElcomprobaespz, "PZ000004");
        // An empty file is enough, since the recording runner takes the calls and nothing is
        // executed.
        std::ofstream(root.root() / "FALMIR.EXE") << "";
        root.table("JVTRAKEL", {}, "ICTRAKEL");
        root.table("JVTRACON", {}, "ICTRACON");
        const Value dia(*Date::fromYmd(2026, 3, 9));
        // Every row carries interest of 2 and a bank amount of 60, so the staged totals depend
        // only on which rows were chosen.
        auto fee = [&](const char* codcon, const char* comproba, Value fecha, const char* monto,
                       const char* banco) {
            root.append("JVTRAKEL", {{"apu_dir", "A0001"},
                                     {"emision", fecha},
                                     {"codcon", codcon},
                                     {"comproba", comproba},
                                     {"tipo_comp", "IN"},
                                     {"tipo", "CA"},
                                     {"numero", "IC000001"},
                                     {"codigo", "130505"},
                                     {"monto", dinero(monto)},
                                     {"detalle", "Paz y salvo"},
                                     {"interes", dinero("2")},
                                     {"cod_int", "4210"},
                                     {"codigo_ban", banco},
                                     {"monto_ban", dinero("60")},
                                     {"tipo_ban", "FE"},
                                     {"cod_prd", "P1"}});
        };
        // Only this row and the next qualify. The others fail on the concept, the number or the
        // date, and their -99 would be easy to spot among the staged amounts.
        fee("PAZSA", "PZ000004", dia, "-50", "1105");
        fee("PAZS2", "PZ000004", dia, "-10", "1105");
        fee("RORAZ", "PZ000004", dia, "-99", "1105");                            // not a fee
        fee("PAZSA", "PZ000003", dia, "-99", "1105");                            // another one
        fee("PAZSA", "PZ000004", Value(*Date::fromYmd(2026, 3, 8)), "-99", "");  // another day
    }
    // JVTRACON as "codigo monto tipo origen cta_dir cod_prd" lines.
    std::string staged() const {
        std::string out;
        for (const auto& r : root.rows("JVTRACON")) {
            auto f = [&](const char* n) {
                const Value v = root.field("JVTRACON", r, n);
                // Amounts are printed without decimals and texts without padding, which keeps the
                // expected lines short.
                return v.isText() ? core::text::trimmed(v.text()) : v.number().toString(0);
            };
            out += f("codigo") + " " + f("monto") + " " + f("tipo") + " " + f("origen") + " " +
                   f("cta_dir") + " " + f("cod_prd") + "\n";
        }
        return out;
    }
};

TEST(Rutinas, IntegracionwStagesTheFeeAndEmptiesOnlyAfterSuccess) {
    Integracion f;
    // The check runs inside the runner's action because that is the only moment when the staged
    // rows can be seen: a successful hand-over empties them before integracionw returns. The two
    // bank amounts, 60 and 60, are merged into one row of 120; each fee then gives its amount and
    // its interest of 2 as -2.
    f.runner.setAction([&](const test_support::RecordingProcessRunner::Call&) {
        EXPECT_EQ(f.staged(),
                  "1105 120 FE Predial A0001 P1\n"
                  "130505 -50 CA Predial A0001 P1\n"
                  "4210 -2 IN Predial A0001 P1\n"
                  "130505 -10 CA Predial A0001 P1\n"
                  "4210 -2 IN Predial A0001 P1\n");
        return core::ProcessResult{true, 0, {}};
    });
    EXPECT_EQ(reports::integracionw(f.ctx, "a0001"), billing::HandOverOutcome::Posted);
    ASSERT_EQ(f.runner.calls().size(), 1u);
    const auto& call = f.runner.calls()[0];
    EXPECT_EQ(call.args, (std::vector<std::string>{"JVINTRACON", f.root.data().string(), "03"}));
    // The call must wait for the process, since its result decides whether the staged rows are
    // emptied.
    EXPECT_TRUE(call.wait);
    EXPECT_EQ(f.staged(), "");
    EXPECT_TRUE(f.dialogs.messages().empty());
}

TEST(Rutinas, IntegracionwFailureKeepsTheStagedRows) {
    Integracion f;
    // The process starts but ends with code 3. The five rows, one for the bank and two for each of
    // the two fees, stay in JVTRACON, and the box quotes the code.
    f.runner.setResult({true, 3, {}});
    EXPECT_EQ(reports::integracionw(f.ctx, "A0001"), billing::HandOverOutcome::Failed);
    EXPECT_EQ(f.root.rows("JVTRACON").size(), 5u);
    ASSERT_EQ(f.dialogs.messages().size(), 1u);
    EXPECT_EQ(f.dialogs.messages()[0].icon, core::Icon::Stop);
    EXPECT_NE(f.dialogs.messages()[0].text.find("código 3"), std::string::npos);
}

}  // namespace
