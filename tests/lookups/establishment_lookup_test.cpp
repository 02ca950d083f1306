// The establishment lookup over a small ICMAE: where it opens, its orders,
// the typing search, "BUSCAR", "FILTRAR" and what "ACEPTAR" hands to the
// receiver of the selector.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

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

// A calling screen as the lookup sees it: a code box, and what it received.
class RecordingReceiver : public EstablishmentReceiver {
public:
    // Registers itself for the selector at once and withdraws in the destructor, so the Targets
    // must outlive it. The withdrawal clears the selector whoever is bound there, so keep to one
    // receiver for a selector at a time.
    RecordingReceiver(Targets& t, std::string_view selector) : m_targets(t), m_selector(selector) {
        m_targets.bindReceiver(m_selector, this);
    }
    ~RecordingReceiver() override { m_targets.bindReceiver(m_selector, nullptr); }
    std::string callerCode() const override { return box; }
    void lookupOpening() override { ++openings; }
    void receive(const Establecimiento& e) override { received.push_back(e); }

    std::string box;
    int openings = 0;
    std::vector<Establecimiento> received;

private:
    Targets& m_targets;
    std::string m_selector;
};

}  // namespace

TEST(EstablishmentLookupOpen, PositionsOnLowestCodeBeginningWithTheCallersBox) {
    DataFolder f;
    f.table("ICMAE", {est("AB001"), est("AB000"), est("XY000")});
    core::Session s;
    Targets t;
    RecordingReceiver caller(t, f4de::kFacturacion);
    s.set(var::kF4de, std::string(f4de::kFacturacion));

    // Two rows begin with "AB": "AB001" is stored first, but the lowest code, "AB000", is taken.
    // The box is trimmed before comparing. With an empty box the first stored row is current, and
    // a box that matches nothing leaves none.
    struct Case {
        const char* box;
        const char* expected;
    } cases[] = {
        {"AB", "AB000"}, {" AB0 ", "AB000"}, {"AB001", "AB001"}, {"ZZ", "<none>"}, {"", "AB001"}};
    for (const auto& c : cases) {
        // Opening reads the caller's box, so it must be filled before open().
        caller.box = c.box;
        EstablishmentLookup l(s, t, f.path());
        ASSERT_TRUE(l.open().isOk());
        EXPECT_EQ(codes(l), (std::vector<std::string>{"AB001", "AB000", "XY000"}))
            << "stored order";
        EXPECT_EQ(currentCode(l), c.expected) << "box " << c.box;
    }
    EXPECT_EQ(caller.openings, 5);

    // Without a receiver for the selector the list opens on its first row.
    s.set(var::kF4de, std::string(f4de::kPaz));
    EstablishmentLookup l(s, t, f.path());
    ASSERT_TRUE(l.open().isOk());
    EXPECT_EQ(currentCode(l), "AB001");
}

// The orders must be the same whether the index tags serve them or not.
class EstablishmentLookupOrders : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The stored order differs from each of the sorted ones. The numbers 1234, 123 and 5 sort
        // as 5, 123, 1234; compared as text, 5 would come last. The test parameter decides whether
        // the table gets its index tags.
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
    // "M0003" is at position 0 in the stored order only. By Matricula it moves to position 2, so
    // the lookup has to follow the record and not the position.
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
    // One lookup goes through all the orders, so the last case also shows that None returns from a
    // sorted list to the stored order.
    for (const auto& c : cases) {
        ASSERT_TRUE(l.orderBy(c.order).isOk());
        EXPECT_EQ(codes(l), c.codes) << static_cast<int>(c.order);
        EXPECT_EQ(currentCode(l), "M0003");
    }
}

TEST_P(EstablishmentLookupOrders, TypingSearchMatchesTheFirstFieldOfTheCurrentOrder) {
    using O = EstablishmentLookup::Order;
    // By Identificacion the text is turned into a number first: "5abc" reads as 5 and finds
    // "M0002", while 12 is not 123 and finds nothing. The other orders compare the beginning of a
    // text field; None falls back on the code.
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

// Bool() gives false and true, so each test of the suite runs once for each kind of table.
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
    // A search by prefix would find "AB1" here; the whole code has to be equal, after trimming and
    // with its case kept. A miss drops the current row instead of staying on "AB10".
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
    // Record 5, counted from 1, is "A0005"; it holds both words of the first filter and would be
    // listed if deleted records were read.
    f.remove("ICMAE", 5);
    core::Session s;
    Targets t;
    EstablishmentLookup l(s, t, f.path());
    ASSERT_TRUE(l.open().isOk());

    // The words are put in upper case but the fields are not, so the lower-case "A0003" is not
    // found. "A0001" has GARCIA in its name and LOPEZ in the surnames; the row "LOPEZ" has one
    // word in its code and the other in the given names; "A0002" has only GARCIA.
    ASSERT_TRUE(l.filtrar(" garcia+lopez ").isOk());
    EXPECT_EQ(codes(l), (std::vector<std::string>{"A0001", "LOPEZ"}));
    EXPECT_TRUE(l.filtered());
    EXPECT_EQ(currentCode(l), "A0001");

    ASSERT_TRUE(l.filtrar("luis").isOk());  // the whole register again
    EXPECT_EQ(codes(l), (std::vector<std::string>{"A0002"}));

    // An empty filter lists the records not deleted, yet the list still counts as filtered, which
    // is why the typing search below does not move it.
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
        // The inner block ends the use of this table handle before the lookup reads the file
        // again.
        auto tab = storage::Table::open(f.path() / "ICMAE.DBF");
        ASSERT_TRUE(tab.isOk());
        storage::Record r = (*tab)->blank();
        r[static_cast<size_t>((*tab)->fieldIndex("matricula"))] = std::string("A0002");
        r[static_cast<size_t>((*tab)->fieldIndex("nombre_est"))] = std::string("DOS");
        ASSERT_TRUE((*tab)->append(r).isOk());
    }
    // The open lookup keeps the rows it has read; the new one appears only with the next filter.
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
        // "ZZ999" is stored first so that "AB1", at position 1, has to be chosen on purpose.
        f.table("ICMAE", {est("ZZ999"), e});
        s.set(var::kLamatricula, std::string("PREVIO"));
    }
    // Opens the lookup with a selector, takes the second row, accepts.
    void accept(std::string_view selector, Targets& targets) {
        // The selector is set before the lookup opens, as opening already calls the receiver it
        // names.
        s.set(var::kF4de, std::string(selector));
        EstablishmentLookup l(s, targets, f.path());
        ASSERT_TRUE(l.open().isOk());
        l.setCurrent(1);
        l.aceptar();
    }
    DataFolder f;
    core::Session s;
    Targets t;
    // Built from `t`, so it must stay below it: members are initialised in the order of
    // declaration.
    Receivers r{t};
};

TEST_F(EstablishmentLookupAccept, TheReceiverOfTheSelectorGetsTheChosenRowWithItsFields) {
    RecordingReceiver billing(t, f4de::kMovimientos);
    RecordingReceiver other(t, f4de::kCorreciones);
    // Two receivers are bound; the session's selector picks one, and the other is told neither of
    // the opening nor of the choice.
    accept(f4de::kMovimientos, t);
    EXPECT_EQ(billing.openings, 1);
    EXPECT_EQ(other.openings, 0);
    EXPECT_TRUE(other.received.empty());
    ASSERT_EQ(billing.received.size(), 1u);
    const Establecimiento& e = billing.received[0];
    // The code arrives padded to its width of five characters, so a receiver that needs "AB1" has
    // to trim it.
    EXPECT_EQ(e.matricula, "AB1  ");  // as stored
    EXPECT_EQ(core::text::trimmedRight(e.codBarras), "770001");
    EXPECT_EQ(core::text::trimmedRight(e.numIdeEs), "900123-4");
    EXPECT_EQ(e.tipoIdest, expr::Value(3));
    EXPECT_EQ(core::text::trim(e.nombreEst), "TIENDA LA 14");
    EXPECT_FALSE(e.industrial);
    EXPECT_TRUE(e.comercial);
    EXPECT_FALSE(e.servicios);
    EXPECT_FALSE(e.financiero);
    EXPECT_EQ(core::text::trimmedRight(e.apellidos), "PEREZ");
    EXPECT_EQ(core::text::trimmedRight(e.nombres), "ANA");
    EXPECT_EQ(e.tipoIdent, expr::Value(2));
    EXPECT_EQ(e.numeroIde, expr::Value(77));
    EXPECT_EQ(core::text::trimmedRight(e.direccion), "CALLE 1");
    // The receiver decides what the choice fills; the lookup sets nothing.
    EXPECT_EQ(s.text(var::kLamatricula), "PREVIO");
}

TEST_F(EstablishmentLookupAccept, WithoutAReceiverOrACurrentRowNothingIsHanded) {
    RecordingReceiver fichas(t, f4de::kFichas);
    accept(f4de::kPaz, t);
    accept("FICHASX", t);  // compared whole, never as a prefix
    EXPECT_TRUE(fichas.received.empty());

    s.set(var::kF4de, std::string(f4de::kFichas));
    EstablishmentLookup l(s, t, f.path());
    ASSERT_TRUE(l.open().isOk());
    // A receiver is bound this time, so the missing current row alone stops the handover.
    l.setCurrent(std::nullopt);
    l.aceptar();
    EXPECT_TRUE(fichas.received.empty());
    EXPECT_EQ(s.text(var::kLamatricula), "PREVIO");
}

TEST_F(EstablishmentLookupAccept, AReceiverGoneIsNoLongerHandedAnything) {
    { RecordingReceiver gone(t, f4de::kPagos); }
    accept(f4de::kPagos, t);  // must not reach the destroyed receiver
    // The destructor bound null in its place, and accepting a row with that does nothing.
    EXPECT_EQ(t.receiver(f4de::kPagos), nullptr);
}

TEST_F(EstablishmentLookupAccept, TheRangeBoxesTakeTheTrimmedCodeInTheBoxFocoNames) {
    // FOCO 1 is the "from" box; any other value the "to" box.
    for (const auto& [foco, desde, hasta] :
         {std::tuple{1, "AB1", "old"}, std::tuple{2, "old", "AB1"}, std::tuple{0, "old", "AB1"}}) {
        ValueSlot from(std::string("old")), to(std::string("old"));
        // FOCO is set after the receiver is built, so it has to be read when the row is chosen.
        RangeBoxesReceiver boxes(s, var::kFoco, from, to);
        t.bindReceiver(f4de::kNumpredio, &boxes);
        s.set(var::kFoco, foco);
        accept(f4de::kNumpredio, t);
        // This receiver is bound by hand and dies at the end of the pass, so it is unbound here,
        // before `t` is left with a dangling pointer.
        t.bindReceiver(f4de::kNumpredio, nullptr);
        EXPECT_EQ(from.text(), desde) << "FOCO " << foco;
        EXPECT_EQ(to.text(), hasta) << "FOCO " << foco;
    }
    EXPECT_EQ(s.text(var::kLamatricula), "PREVIO");
}

TEST(VoucherLookupTarget, CualcajaNamesTheVoucherBox) {
    core::Session s;
    Targets t;
    ValueSlot desde, hasta;
    // Both screens share these boxes: the selector decides which screen answers and kCualcaja
    // which box is written, 1 for `desde` and 2 for `hasta`.
    auto box = [&](VoucherBox b) { return b == VoucherBox::Desde ? &desde : &hasta; };
    lookups_test::VoucherBoxes liquidacion(t, voucherSelector(true), box);
    lookups_test::VoucherBoxes abono(t, voucherSelector(false), box);
    EXPECT_EQ(voucherSelector(true), "REVERSOS1");
    EXPECT_EQ(voucherSelector(false), "REVERSOS2");
    s.set(var::kF4de, std::string(voucherSelector(true)));
    s.set(var::kCualcaja, 1);
    EXPECT_TRUE(writeVoucher(s, t, "NCIC000001"));
    s.set(var::kF4de, std::string(voucherSelector(false)));
    s.set(var::kCualcaja, 2);
    EXPECT_TRUE(writeVoucher(s, t, "INIC000007"));
    EXPECT_EQ(desde.text(), "NCIC000001");
    EXPECT_EQ(hasta.text(), "INIC000007");
    s.set(var::kF4de, std::string(f4de::kPagos));  // no reversal screen asked
    EXPECT_FALSE(writeVoucher(s, t, "NCIC000002"));
    EXPECT_EQ(desde.text(), "NCIC000001");
}
