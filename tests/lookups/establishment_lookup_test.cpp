// The establishment lookup over a small ICMAE: where it opens, its orders,
// the typing search, "BUSCAR", "FILTRAR" and what "ACEPTAR" writes for each
// selector.
#include <gtest/gtest.h>

#include <map>

#include "core/lookups/establishment_lookup.h"
#include "core/lookups/text_match.h"
#include "core/lookups/voucher.h"
#include "core/text.h"
#include "lookup_fixture.h"
#include "receivers.h"

using namespace core::lookups;
using lookups_test::DataFolder;
using lookups_test::est;
using lookups_test::Receivers;

namespace {

std::vector<std::string> codes(const EstablishmentLookup& l) {
    std::vector<std::string> out;
    for (int p = 0; p < l.rowCount(); ++p)
        out.push_back(core::text::trimmedRight(l.row(p).matricula));
    return out;
}

std::string currentCode(const EstablishmentLookup& l) {
    return l.current() ? core::text::trimmedRight(l.row(*l.current()).matricula)
                       : std::string("<none>");
}

}  // namespace

TEST(EstablishmentLookupOpen, PositionsOnLowestCodeBeginningWithTheCallersBox) {
    DataFolder f;
    f.table("ICMAE", {est("AB001"), est("AB000"), est("XY000")});
    core::Session s;
    Targets t;
    Receivers r(t);
    ValueSlot& box = r.bind(screen::kFrmbuscar, ctl::kKelf41);
    s.set(var::kF4de, std::string(f4de::kFichas));

    struct Case {
        const char* box;
        const char* expected;
    } cases[] = {
        {"AB", "AB000"}, {" AB0 ", "AB000"}, {"AB001", "AB001"}, {"ZZ", "<none>"}, {"", "AB001"}};
    for (const auto& c : cases) {
        box.setValue(std::string(c.box));
        EstablishmentLookup l(s, t, f.path());
        ASSERT_TRUE(l.open().isOk());
        EXPECT_EQ(codes(l), (std::vector<std::string>{"AB001", "AB000", "XY000"}))
            << "stored order";
        EXPECT_EQ(currentCode(l), c.expected) << "box " << c.box;
    }
}

TEST(EstablishmentLookupOpen, GeneralBillingUsesTheBoxThatHadTheFocus) {
    DataFolder f;
    f.table("ICMAE", {est("AA000"), est("BB000"), est("CC000")});
    core::Session s;
    Targets t;
    Receivers r(t);
    r.bind(screen::kFrmfacgral, ctl::kElfoco, std::string("KELF42"));
    ValueSlot& desde = r.bind(screen::kFrmfacgral, ctl::kKelf41, std::string("BB"));
    ValueSlot& hasta = r.bind(screen::kFrmfacgral, ctl::kKelf42, std::string("CC"));
    s.set(var::kF4de, std::string(f4de::kFacturacion));
    EstablishmentLookup l(s, t, f.path());
    ASSERT_TRUE(l.open().isOk());
    EXPECT_EQ(currentCode(l), "CC000");
    l.setCurrent(0);
    l.aceptar();
    EXPECT_EQ(hasta.text(), "AA000");
    EXPECT_EQ(desde.text(), "BB");
}

// The orders must be the same whether the index tags serve them or not.
class EstablishmentLookupOrders : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        f.table("ICMAE",
                {est("M0003", "CAFE SOL", "ZAPATA", "BETO", 1234),
                 est("M0001", "BAR LUNA", "ARIAS", "CARLOS", 123),
                 est("M0002", "ALMACEN", "MORA", "ANA", 5)},
                GetParam());
    }
    DataFolder f;
    core::Session s;
    Targets t;
};

TEST_P(EstablishmentLookupOrders, HeaderClicksOrderByTheTagsAndKeepTheCurrentRow) {
    using O = EstablishmentLookup::Order;
    EstablishmentLookup l(s, t, f.path());
    ASSERT_TRUE(l.open().isOk());
    l.setCurrent(0);  // M0003
    struct Case {
        O order;
        std::vector<std::string> codes;
    } cases[] = {
        {O::Matricula, {"M0001", "M0002", "M0003"}},      {O::Nombre, {"M0002", "M0001", "M0003"}},
        {O::Propietario, {"M0001", "M0002", "M0003"}},  // surnames first
        {O::Apellidos, {"M0002", "M0003", "M0001"}},    // given names first
        {O::Identificacion, {"M0002", "M0001", "M0003"}}, {O::None, {"M0003", "M0001", "M0002"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(l.orderBy(c.order).isOk());
        EXPECT_EQ(codes(l), c.codes) << static_cast<int>(c.order);
        EXPECT_EQ(currentCode(l), "M0003");
    }
}

TEST_P(EstablishmentLookupOrders, TypingSearchMatchesTheFirstFieldOfTheCurrentOrder) {
    using O = EstablishmentLookup::Order;
    struct Case {
        O order;
        const char* text;
        const char* expected;
    } cases[] = {
        {O::Identificacion, "123", "M0001"},  // equal, not "begins with"
        {O::Identificacion, "12", "<none>"},
        {O::Identificacion, "5abc", "M0002"},
        {O::Identificacion, "abc", "<none>"},  // reads as 0
        {O::Nombre, "BAR", "M0001"},
        {O::Nombre, "bar", "<none>"},  // case-sensitive
        {O::Nombre, "", "M0002"},      // first row of the order
        {O::Propietario, " MO", "M0002"},
        {O::Propietario, "ANA", "<none>"},  // surnames, not given names
        {O::Apellidos, "CAR", "M0001"},
        {O::Matricula, "M0003", "M0003"},
        {O::None, "M0002", "M0002"},
        {O::None, "X", "<none>"},
    };
    for (const auto& c : cases) {
        EstablishmentLookup l(s, t, f.path());
        ASSERT_TRUE(l.open().isOk());
        ASSERT_TRUE(l.orderBy(c.order).isOk());
        l.searchChanged(c.text);
        EXPECT_EQ(currentCode(l), c.expected) << static_cast<int>(c.order) << " '" << c.text << "'";
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutTags, EstablishmentLookupOrders, ::testing::Bool());

TEST(EstablishmentLookupSearch, BuscarTakesTheExactCodeOnly) {
    DataFolder f;
    f.table("ICMAE", {est("AB1"), est("AB10"), est("AB100")});
    core::Session s;
    Targets t;
    EstablishmentLookup l(s, t, f.path());
    ASSERT_TRUE(l.open().isOk());
    l.buscar(" AB10  ");
    EXPECT_EQ(currentCode(l), "AB10");
    l.buscar("AB");
    EXPECT_EQ(currentCode(l), "<none>");
    l.buscar("ab1");
    EXPECT_EQ(currentCode(l), "<none>");
}

TEST(EstablishmentLookupFilter, EveryWordInAnyOfTheFourFieldsOverTheWholeRegister) {
    DataFolder f;
    f.table("ICMAE", {
                         est("A0001", "TIENDA GARCIA", "LOPEZ", "ANA"),
                         est("A0002", "BAR", "GARCIA", "LUIS"),
                         est("A0003", "garcia lopez", "perez", "ana"),  // stored in lower case
                         est("LOPEZ", "BAR", "RUIZ", "GARCIA"),
                         est("A0005", "GARCIA LOPEZ", "X", "Y"),  // deleted below
                     });
    f.remove("ICMAE", 5);
    core::Session s;
    Targets t;
    EstablishmentLookup l(s, t, f.path());
    ASSERT_TRUE(l.open().isOk());

    ASSERT_TRUE(l.filtrar(" garcia+lopez ").isOk());
    EXPECT_EQ(codes(l), (std::vector<std::string>{"A0001", "LOPEZ"}));
    EXPECT_TRUE(l.filtered());
    EXPECT_EQ(currentCode(l), "A0001");

    ASSERT_TRUE(l.filtrar("luis").isOk());  // the whole register again
    EXPECT_EQ(codes(l), (std::vector<std::string>{"A0002"}));

    ASSERT_TRUE(l.filtrar("").isOk());
    EXPECT_EQ(codes(l), (std::vector<std::string>{"A0001", "A0002", "A0003", "LOPEZ"}));

    l.setCurrent(2);
    l.searchChanged("A0001");  // a filtered list does not move
    EXPECT_EQ(currentCode(l), "A0003");

    ASSERT_TRUE(l.filtrar("NADIE").isOk());
    EXPECT_EQ(l.rowCount(), 0);
    EXPECT_EQ(currentCode(l), "<none>");
}

TEST(EstablishmentLookupFilter, ReadsTheTableAfresh) {
    DataFolder f;
    f.table("ICMAE", {est("A0001", "UNO")});
    core::Session s;
    Targets t;
    EstablishmentLookup l(s, t, f.path());
    ASSERT_TRUE(l.open().isOk());
    {
        auto tab = storage::Table::open(f.path() / "ICMAE.DBF");
        ASSERT_TRUE(tab.isOk());
        storage::Record r = (*tab)->blank();
        r[static_cast<size_t>((*tab)->fieldIndex("matricula"))] = std::string("A0002");
        r[static_cast<size_t>((*tab)->fieldIndex("nombre_est"))] = std::string("DOS");
        ASSERT_TRUE((*tab)->append(r).isOk());
    }
    EXPECT_EQ(l.rowCount(), 1);
    ASSERT_TRUE(l.filtrar("DOS").isOk());
    EXPECT_EQ(codes(l), (std::vector<std::string>{"A0002"}));
}

class EstablishmentLookupAccept : public ::testing::Test {
protected:
    void SetUp() override {
        lookups_test::Row e = est("AB1", "  TIENDA LA 14 ", "PEREZ", "ANA", 77);
        e["cod_barras"] = std::string("770001");
        e["num_ide_es"] = std::string("900123-4");
        e["tipo_idest"] = expr::Value(3);
        e["tipo_ident"] = expr::Value(2);
        e["comercial"] = true;
        e["direccion"] = std::string("CALLE 1");
        f.table("ICMAE", {est("ZZ999"), e});
        s.set(var::kLamatricula, std::string("PREVIO"));
    }
    // Opens the lookup with a selector, takes the second row, accepts.
    void accept(std::string_view selector, Targets& targets) {
        s.set(var::kF4de, std::string(selector));
        EstablishmentLookup l(s, targets, f.path());
        ASSERT_TRUE(l.open().isOk());
        l.setCurrent(1);
        l.aceptar();
    }
    DataFolder f;
    core::Session s;
    Targets t;
    Receivers r{t};
};

TEST_F(EstablishmentLookupAccept, PagosWritesCodeAndCaptions) {
    ValueSlot& box = r.bind(screen::kFrmprescrip, ctl::kMatricula);
    ValueSlot& l5 = r.bind(screen::kFrmprescrip, ctl::kLabel5);
    ValueSlot& l8 = r.bind(screen::kFrmprescrip, ctl::kLabel8);
    accept(f4de::kPagos, t);
    EXPECT_EQ(box.text(), "AB1");
    EXPECT_EQ(s.text(var::kLamatricula), "AB1");
    EXPECT_EQ(l5.text(), " TIENDA LA 14 ");
    EXPECT_EQ(l8.text(), " PEREZ ANA ");
}

TEST_F(EstablishmentLookupAccept, EachSelectorWritesItsOwnReceiverOnly) {
    struct Case {
        std::string_view selector;
        std::string setup;  // opciones and FOCO as the opener left them
        std::string_view screen;
        std::string_view control;
    } cases[] = {
        {f4de::kFichas, "", screen::kFrmbuscar, ctl::kKelf41},
        {f4de::kFichasliq, "", screen::kAnticipopagaliq, ctl::kKelf41},
        {f4de::kNummatricula, "reversal", screen::kFrmreversar, ctl::kNummatricula},
        {f4de::kNummatricula, "foco1", screen::kFrmopcreporte, ctl::kText3},
        {f4de::kNummatricula, "foco2", screen::kFrmopcreporte, ctl::kText4},
        {f4de::kNumcartera, "foco1", screen::kFrmcartera, ctl::kText3},
        {f4de::kNumcartera, "foco2", screen::kFrmcartera, ctl::kText4},
        {f4de::kNumcenso, "foco1", screen::kFrmcenso, ctl::kText3},
        {f4de::kNumcenso, "foco2", screen::kFrmcenso, ctl::kText4},
    };
    const std::vector<std::pair<std::string_view, std::string_view>> all = {
        {screen::kFrmbuscar, ctl::kKelf41},
        {screen::kAnticipopagaliq, ctl::kKelf41},
        {screen::kFrmreversar, ctl::kNummatricula},
        {screen::kFrmopcreporte, ctl::kText3},
        {screen::kFrmopcreporte, ctl::kText4},
        {screen::kFrmcartera, ctl::kText3},
        {screen::kFrmcartera, ctl::kText4},
        {screen::kFrmcenso, ctl::kText3},
        {screen::kFrmcenso, ctl::kText4}};
    for (const auto& c : cases) {
        Targets fresh;
        Receivers rr(fresh);
        std::map<std::pair<std::string_view, std::string_view>, ValueSlot*> slots;
        for (const auto& k : all) slots[k] = &rr.bind(k.first, k.second);
        // A report screen used before leaves opciones true; the reversal sets it false.
        s.set(var::kOpciones, c.setup != "reversal");
        int foco = c.setup == "foco1" ? 1 : 2;
        s.set(var::kFoco, foco);
        s.set(var::kFoco1, foco);
        s.set(var::kFoco2, foco);
        s.set(var::kLamatricula, std::string("PREVIO"));
        accept(c.selector, fresh);
        for (auto& [k, slot] : slots) {
            bool target = k.first == c.screen && k.second == c.control;
            EXPECT_EQ(slot->text(), target ? "AB1" : "")
                << c.selector << " " << c.setup << " " << k.first << "." << k.second;
        }
        EXPECT_EQ(s.text(var::kLamatricula), "AB1") << c.selector;
    }
}

TEST_F(EstablishmentLookupAccept, BillingGetsTheFourteenPage1ControlsAndItsGridRefreshed) {
    int refreshed = 0;
    t.bindAction({std::string(screen::kFrmmvmtos), std::string(ctl::kGrdfctRefresh)},
                 [&] { ++refreshed; });
    std::map<std::string_view, ValueSlot*> c;
    for (auto name : {ctl::kKelf41, ctl::kTxtCodBarras, ctl::kTxtNumIdeEs, ctl::kOptiongroup1,
                      ctl::kTxtNombreEst, ctl::kChkIndustrial, ctl::kChkComercial,
                      ctl::kChkServicios, ctl::kChkFinanciero, ctl::kTxtApellidos, ctl::kTxtNombres,
                      ctl::kOptiongroup2, ctl::kTxtNumero, ctl::kTxtDireccion})
        c[name] = &r.bind(screen::kFrmmvmtos, name);
    ValueSlot& other = r.bind(screen::kFrmcorreciones, ctl::kKelf41);
    accept(f4de::kMovimientos, t);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(c[ctl::kKelf41]->text(), "AB1  ");  // as stored
    EXPECT_EQ(core::text::trimmedRight(c[ctl::kTxtCodBarras]->text()), "770001");
    EXPECT_EQ(core::text::trimmedRight(c[ctl::kTxtNumIdeEs]->text()), "900123-4");
    EXPECT_EQ(c[ctl::kOptiongroup1]->value(), expr::Value(3));
    EXPECT_EQ(trim(c[ctl::kTxtNombreEst]->text()), "TIENDA LA 14");
    EXPECT_EQ(c[ctl::kChkIndustrial]->value(), expr::Value(false));
    EXPECT_EQ(c[ctl::kChkComercial]->value(), expr::Value(true));
    EXPECT_EQ(c[ctl::kChkServicios]->value(), expr::Value(false));
    EXPECT_EQ(c[ctl::kChkFinanciero]->value(), expr::Value(false));
    EXPECT_EQ(core::text::trimmedRight(c[ctl::kTxtApellidos]->text()), "PEREZ");
    EXPECT_EQ(core::text::trimmedRight(c[ctl::kTxtNombres]->text()), "ANA");
    EXPECT_EQ(c[ctl::kOptiongroup2]->value(), expr::Value(2));
    EXPECT_EQ(c[ctl::kTxtNumero]->value(), expr::Value(77));
    EXPECT_EQ(core::text::trimmedRight(c[ctl::kTxtDireccion]->text()), "CALLE 1");
    EXPECT_EQ(other.text(), "");
    EXPECT_EQ(s.text(var::kLamatricula), "PREVIO");  // the box's own check loads it
}

TEST_F(EstablishmentLookupAccept, CaptureCellGetsTheCodeAsStored) {
    ValueSlot& cell = r.bind(screen::kFrmcaptusaldo, captusaldoCell(2));
    accept(f4de::kCaptusaldo, t);
    EXPECT_EQ(cell.text(), "AB1  ");
}

TEST_F(EstablishmentLookupAccept, SelectorWithoutWriterWritesNothing) {
    ValueSlot& paz = r.bind("frmpazsalvo", "Text1", std::string("X"));
    ValueSlot& buscar = r.bind(screen::kFrmbuscar, ctl::kKelf41, std::string("Y"));
    accept(f4de::kPaz, t);
    accept("FICHASX", t);  // compared whole, never as a prefix
    EXPECT_EQ(paz.text(), "X");
    EXPECT_EQ(buscar.text(), "Y");
    EXPECT_EQ(s.text(var::kLamatricula), "PREVIO");
}

TEST(VoucherLookupTarget, CualcajaNamesTheVoucherBox) {
    core::Session s;
    Targets t;
    Receivers r(t);
    ValueSlot& desde = r.bind(screen::kFrmreversar, ctl::kComproba1);
    ValueSlot& hasta = r.bind(screen::kFrmreversar, ctl::kComproba2);
    EXPECT_EQ(voucherSelector(true), "REVERSOS1");
    EXPECT_EQ(voucherSelector(false), "REVERSOS2");
    s.set(var::kCualcaja, 1);
    EXPECT_TRUE(writeVoucher(s, t, "NCIC000001"));
    s.set(var::kCualcaja, 2);
    EXPECT_TRUE(writeVoucher(s, t, "INIC000007"));
    EXPECT_EQ(desde.text(), "NCIC000001");
    EXPECT_EQ(hasta.text(), "INIC000007");
}
