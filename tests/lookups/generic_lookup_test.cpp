// The generic lookup dialog and the lookup text box.
#include <gtest/gtest.h>

#include <memory>

#include "core/lookups/account_charts.h"
#include "core/lookups/generic_lookup.h"
#include "core/lookups/text_match.h"
#include "core/text.h"
#include "lookup_fixture.h"
#include "receivers.h"
#include "test_support/fake_dialogs.h"

using namespace core::lookups;
using lookups_test::DataFolder;
using lookups_test::PickBoxes;
using test_support::FakeDialogs;

namespace {

// Runs lookup lists over small tables in a temporary data folder and checks which rows they show
// and where an accepted row is written. A spec, from txtf4Dialog or a generic:: function, is
// opened as a GenericLookup; aceptar() then sends a value of the current row to a slot bound in
// Targets. The session variables kF4de and kElcodigo steer that choice of slot, so tests set them
// before accepting. Refusals show up as messages in the fake dialogs and leave the slot's text as
// it was.
lookups_test::Row ent(std::string tipo, std::string codigo, std::string nombre) {
    return {{"tipo", tipo}, {"codigo", codigo}, {"nombre", nombre}};
}

class GenericLookupTest : public ::testing::Test {
protected:
    // The rows are chosen to be told apart: two of the four ICEBADE rows are of type TJ, CENTRO
    // occurs in two bank names but beside BANCO in just one, and OPERA is there to be left out of
    // the concept lists.
    void SetUp() override {
        f.table("ICEBADE", {ent("FE", "B01", "BANCO DEL CENTRO"), ent("TJ", "T01", "VISA"),
                            ent("DP", "D01", "BANCO AGRARIO"), ent("TJ", "T02", "MASTER \"ORO\"")});
        f.table(std::string(charts::kQxbanco),
                storage::Layout{{"NOMBRE", 'C', 60, 0}, {"NRO_BANCO", 'C', 5, 0}},
                {{{"nombre", "BANCO CENTRO OCCIDENTE"}, {"nro_banco", "23"}},
                 {{"nombre", "BANCO POPULAR"}, {"nro_banco", "02"}},
                 {{"nombre", "CAJA SOCIAL DEL CENTRO"}, {"nro_banco", "32"}}});
        f.table("ICCONCEP", {{{"codcon", "RORAZ"}, {"descripcio", "IMPUESTO"}},
                             {{"codcon", "OPERA"}, {"descripcio", "OPERACION"}},
                             {{"codcon", "AVYTA"}, {"descripcio", "AVISOS"}}});
    }
    std::unique_ptr<GenericLookup> open(GenericLookupSpec setup) {
        auto l = std::make_unique<GenericLookup>(s, d, t, f.path(), std::move(setup));
        // EXPECT is used since ASSERT cannot stand in a function that returns a value; a failed
        // open is reported and the lookup is still handed back.
        EXPECT_TRUE(l->open().isOk());
        return l;
    }
    // Opens, moves to the row whose column `col` reads `value`, accepts.
    void pick(GenericLookupSpec setup, int col, const std::string& value) {
        auto l = open(std::move(setup));
        // Without a match the row that was current after opening stays and gets accepted, so
        // callers must pass a value the list shows. Cells are compared without their trailing
        // padding.
        for (int p = 0; p < l->rowCount(); ++p)
            if (core::text::trimmedRight(l->cell(p, col)) == value) l->setCurrent(p);
        // A failure here leaves pick() only; the calling test runs on with its slots unwritten.
        ASSERT_TRUE(l->current());
        l->aceptar();
    }
    DataFolder f;
    core::Session s;
    Targets t;
    FakeDialogs d;
};

std::vector<std::string> column(const GenericLookup& l, int c) {
    std::vector<std::string> out;
    for (int p = 0; p < l.rowCount(); ++p) out.push_back(core::text::trimmedRight(l.cell(p, c)));
    return out;
}

}  // namespace

TEST_F(GenericLookupTest, LookupBoxOpensTheListOfItsSelectorOnlyWhenEmpty) {
    // The optional spec is empty when no list should open: either the box already holds text, as
    // with "T01" below, or the selector has no list for that box, as with kPagos.
    auto card = txtf4Dialog(f4de::kTarjetas, ctl::kMitextbox1, "");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->caption, "Tabla de Tarjetas");
    auto l = open(*card);
    // Column 0 is the type and column 1 the code; the FE and DP rows seeded in SetUp must not
    // appear.
    EXPECT_EQ(column(*l, 1), (std::vector<std::string>{"T01", "T02"}));
    EXPECT_EQ(l->setup().columns[0].header, "Tipo");
    EXPECT_EQ(l->setup().columns[1].header, "Código");

    EXPECT_FALSE(txtf4Dialog(f4de::kTarjetas, ctl::kMitextbox1, "T01"));
    EXPECT_FALSE(txtf4Dialog(f4de::kPagos, ctl::kMitextbox1, ""));
    EXPECT_EQ(txtf4Dialog(f4de::kEbade, ctl::kMitextbox1, "")->caption,
              "Entidades Bancarias para Depósito");
    EXPECT_EQ(txtf4Dialog(f4de::kParafact, "Txtf41", "")->caption, "Formatos de Facturación");
    // The control matters as well as the selector: under kBancos the second box opens the bank
    // table, while the first lists entities from ICEBADE.
    auto bank = txtf4Dialog(f4de::kBancos, ctl::kMitextbox2, "");
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->tabla, charts::kQxbanco);
    EXPECT_EQ(txtf4Dialog(f4de::kEfectivo, ctl::kMitextbox1, "")->tabla, "ICEBADE");
}

TEST_F(GenericLookupTest, ChequeDialogBoxesGetEntityCodeAndBankName) {
    ValueSlot box1, box2;
    t.bind({std::string(screen::kLaforma), std::string(ctl::kMitextbox1)}, &box1);
    t.bind({std::string(screen::kLaforma), std::string(ctl::kMitextbox2)}, &box2);
    s.set(var::kF4de, std::string(f4de::kBancos));
    // The same selector feeds both boxes. The entity list gives its code, from column 1, while the
    // bank list gives the name in column 0 and not the number "02".
    pick(*txtf4Dialog(f4de::kBancos, ctl::kMitextbox1, ""), 1, "B01");
    pick(*txtf4Dialog(f4de::kBancos, ctl::kMitextbox2, ""), 0, "BANCO POPULAR");
    EXPECT_EQ(box1.text(), "B01");
    EXPECT_EQ(box2.text(), "BANCO POPULAR");

    s.set(var::kF4de, std::string(f4de::kTarjetas));
    pick(generic::tarjetas(), 1, "T02");
    // These boxes are overwritten, not appended to: "B01" gives way to "T02".
    EXPECT_EQ(box1.text(), "T02");
}

TEST_F(GenericLookupTest, FilterNarrowsByLiteralCaseSensitiveWords) {
    auto l = open(generic::bancos());
    // Words joined by + must all occur in the row. BANCO POPULAR lacks CENTRO and CAJA SOCIAL DEL
    // CENTRO lacks BANCO, so one of three rows is left.
    l->filtrar("BANCO+CENTRO");
    EXPECT_EQ(column(*l, 0), (std::vector<std::string>{"BANCO CENTRO OCCIDENTE"}));
    l->filtrar("POPULAR");  // narrows the list shown
    EXPECT_EQ(l->rowCount(), 0);
    EXPECT_FALSE(l->current());
    l->aceptar();  // an empty list writes nothing
    // A blank filter drops the earlier narrowing and brings back all three rows, so the lower-case
    // search below starts from the full list and still finds nothing.
    l->filtrar("  ");
    EXPECT_EQ(l->rowCount(), 3);
    l->filtrar("centro");
    EXPECT_EQ(l->rowCount(), 0);

    auto cards = open(generic::tarjetas());
    // Quotation marks in the search text are matched as plain characters and must not upset the
    // filter.
    cards->filtrar("\"ORO\"");
    EXPECT_EQ(column(*cards, 1), (std::vector<std::string>{"T02"}));
}

TEST_F(GenericLookupTest, ConceptListsOfTheRateTables) {
    // The table code in kElcodigo picks the grid column: INAAN writes to cell 3, DIAAC to cell 5
    // and DESES to cell 6.
    ValueSlot c3, c5, c6;
    const std::string tabla(screen::kFrmtabla);
    t.bind({tabla, gridCell(3)}, &c3);
    t.bind({tabla, gridCell(5)}, &c5);
    t.bind({tabla, gridCell(6)}, &c6);
    int refreshed = 0;
    t.bindAction({tabla, std::string(ctl::kGridRefresh)}, [&] { ++refreshed; });
    s.set(var::kF4de, std::string(f4de::kConceptos));

    auto l = open(generic::conceptos());
    EXPECT_EQ(column(*l, 0), (std::vector<std::string>{"RORAZ", "AVYTA"}));  // never OPERA

    s.set(var::kElcodigo, std::string("INAAN"));
    // The trailing blank must go before the comma is added: "RORAZ " plus AVYTA gives
    // "RORAZ,AVYTA".
    c3.setValue(std::string("RORAZ "));
    pick(generic::conceptos(), 0, "AVYTA");
    EXPECT_EQ(c3.text(), "RORAZ,AVYTA");
    pick(generic::conceptos(), 0, "RORAZ");
    EXPECT_EQ(c3.text(), "RORAZ,AVYTA");
    ASSERT_EQ(d.messages().size(), 1u);
    EXPECT_EQ(d.messages()[0].text, "Concepto ya fue incluido");
    EXPECT_EQ(d.messages()[0].icon, core::Icon::Stop);

    s.set(var::kElcodigo, std::string("DIAAC"));
    // Cell 3 is emptied and cell 5 has never been written, so the code goes in without a leading
    // comma.
    c3.setValue(std::string(""));
    pick(generic::conceptos(), 0, "RORAZ");
    EXPECT_EQ(c5.text(), "RORAZ");

    s.set(var::kElcodigo, std::string("DESES"));
    c6.setValue(std::string("RORAZ"));
    pick(generic::conceptos(), 0, "RORAZ");
    EXPECT_EQ(c6.text(), "RORAZ,RORAZ");  // no test for a repeated code
    // Four picks were accepted on the list, and the one refused as a duplicate refreshes the grid
    // too.
    EXPECT_EQ(refreshed, 4);
}

// Each table's concept list is its own column, whatever the other holds, and
// a code is "already listed" only as a whole item.
TEST_F(GenericLookupTest, ConceptListOfEachTableMatchesWholeItems) {
    ValueSlot c3, c5;
    const std::string tabla(screen::kFrmtabla);
    t.bind({tabla, gridCell(3)}, &c3);
    t.bind({tabla, gridCell(5)}, &c5);
    s.set(var::kF4de, std::string(f4de::kConceptos));
    // Each case gives both cells before and after one pick. RORAZ is appended after "RORAZX,BOMBE"
    // because RORAZX merely contains it, but refused in "AVYTA, RORAZ " because blanks around an
    // item are ignored. A refusal keeps the old text, blanks included.
    struct Case {
        const char* tabla;
        const char* c3;
        const char* c5;
        const char* pick;
        const char* c3After;
        const char* c5After;
        bool refused;
    } cases[] = {
        {"INAAN", "", "", "RORAZ", "RORAZ", "", false},
        {"DEAAN", "RORAZX,BOMBE", "", "RORAZ", "RORAZX,BOMBE,RORAZ", "", false},
        {"INAAN", "AVYTA, RORAZ ", "", "RORAZ", "AVYTA, RORAZ ", "", true},
        {"DIAAC", "AVYTA", "", "AVYTA", "AVYTA", "AVYTA", false},
        {"DIAAC", "", "BOMBE, RORAZ", "RORAZ", "", "BOMBE, RORAZ", true},
    };
    for (const auto& c : cases) {
        // The fake is shared by all cases, so its log is emptied to let each one check its own
        // messages.
        d.clear();
        s.set(var::kElcodigo, std::string(c.tabla));
        c3.setValue(std::string(c.c3));
        c5.setValue(std::string(c.c5));
        pick(generic::conceptos(), 0, c.pick);
        EXPECT_EQ(c3.text(), c.c3After) << c.tabla << " " << c.c3;
        EXPECT_EQ(c5.text(), c.c5After) << c.tabla << " " << c.c5;
        EXPECT_EQ(d.messageTexts(), c.refused ? std::vector<std::string>{"Concepto ya fue incluido"}
                                              : std::vector<std::string>{})
            << c.tabla << " " << c.pick;
    }
}

TEST_F(GenericLookupTest, SpecialDiscountsAppendAfterAComma) {
    f.table("ICDESESP", {{{"codigo", "D1"}, {"descripcio", "PRONTO PAGO"}},
                         {{"codigo", "D2"}, {"descripcio", "X"}}});
    ValueSlot list;
    t.bind({std::string(screen::kFrmfichas), std::string(ctl::kText3Page3)}, &list);
    s.set(var::kF4de, std::string(f4de::kDesesp));
    pick(generic::descuentosEspeciales(), 0, "D1");
    EXPECT_EQ(list.text(), "D1");
    // A repeated discount is not refused: picking D2 twice after D1 gives "D1,D2,D2". The comma is
    // added only when the list already has text.
    pick(generic::descuentosEspeciales(), 0, "D2");
    pick(generic::descuentosEspeciales(), 0, "D2");
    EXPECT_EQ(list.text(), "D1,D2,D2");
}

TEST_F(GenericLookupTest, BaseCellOfARuleTableGetsTheCodeAfterItsText) {
    // The trailing blanks are dropped and the code follows directly, with no comma: "XCUOTAS*  "
    // becomes "XCUOTAS*RORAZ".
    ValueSlot base(std::string("XCUOTAS*  "));
    t.bind({std::string(screen::kFrmtabla), gridCell(7)}, &base);
    s.set(var::kF4de, std::string());
    // The code passed in is left out of the list along with OPERA, so of the three seeded concepts
    // only RORAZ remains.
    auto setup = generic::conceptosBase("AVYTA");
    EXPECT_EQ(setup.columns[1].header, "Descripcio");
    auto l = open(setup);
    EXPECT_EQ(column(*l, 0), (std::vector<std::string>{"RORAZ"}));
    // No row is chosen here: opening a list that has rows already makes one current, so it can be
    // accepted at once.
    l->aceptar();
    EXPECT_EQ(base.text(), "XCUOTAS*RORAZ");
    // The code is found in the cell even though no comma sets it apart from XCUOTAS*, so the
    // second pick is refused.
    pick(generic::conceptosBase("AVYTA"), 0, "RORAZ");
    EXPECT_EQ(base.text(), "XCUOTAS*RORAZ");
    EXPECT_EQ(d.messageTexts(), (std::vector<std::string>{"Concepto ya fue incluido"}));
}

TEST_F(GenericLookupTest, InvoiceFormatAndFieldTargets) {
    f.table("ICFCTRA", {{{"codigo", "F1"}, {"descripcio", "FACTURA"}}});
    f.table("ICCAMFAC", {{{"campo", "NOMBRE_EST"}, {"descripcio", "Nombre"}}});
    ValueSlot box, campo;
    s.set(var::kF4de, std::string(f4de::kParafact));
    pick(generic::formatosFacturacion(), 0, "F1");  // no format editor open: nothing to write
    // The format editor's format box takes the code, its layout text the field.
    PickBoxes editor(t, f4de::kParafact, [&](std::string_view campo) -> Slot* {
        return campo == "codigo" ? &box : nullptr;
    });
    PickBoxes layout(t, f4de::kCamposfact,
                     [&](std::string_view c) -> Slot* { return c == "campo" ? &campo : nullptr; });
    pick(generic::formatosFacturacion(), 0, "F1");
    // Both receivers exist by now, so kF4de must change before the next pick for the field name to
    // reach the layout slot instead of the format box.
    s.set(var::kF4de, std::string(f4de::kCamposfact));
    pick(generic::camposFacturacion(), 0, "NOMBRE_EST");
    EXPECT_EQ(box.text(), "F1");
    EXPECT_EQ(campo.text(), "NOMBRE_EST");
}
