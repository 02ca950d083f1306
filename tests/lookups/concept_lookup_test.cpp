// The concept lookup: where the chosen code goes and when it is appended.
#include <gtest/gtest.h>

#include <map>

#include "core/lookups/concept_lookup.h"
#include "core/lookups/text_match.h"
#include "core/text.h"
#include "lookup_fixture.h"

using namespace core::lookups;
using lookups_test::DataFolder;

namespace {

class ConceptLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.table("ICCONCEP",
                {{{"codcon", "RORAZ"}, {"descripcio", "IMPUESTO DE INDUSTRIA Y COMERCIO"}},
                 {{"codcon", "XXXXX"}, {"descripcio", "BORRADO"}},
                 {{"codcon", "AVYTA"}, {"descripcio", "  AVISOS Y TABLEROS"}},
                 {{"codcon", "BOMBE"}, {"descripcio", "BOMBERIL"}}});
        f.remove("ICCONCEP", 2);
    }
    // Opens the lookup, moves to the concept with this code, presses Enter.
    void choose(const std::string& code) {
        ConceptLookup l(s, t, f.path());
        ASSERT_TRUE(l.open().isOk());
        for (int p = 0; p < l.rowCount(); ++p)
            if (core::text::trimmedRight(l.row(p).codcon) == code) l.setCurrent(p);
        l.aceptar();
    }
    DataFolder f;
    core::Session s;
    Targets t;
};

}  // namespace

TEST_F(ConceptLookupTest, ListsTheConceptsNotDeletedInStoredOrder) {
    ConceptLookup l(s, t, f.path());
    ASSERT_TRUE(l.open().isOk());
    ASSERT_EQ(l.rowCount(), 3);
    EXPECT_EQ(core::text::trimmedRight(l.row(0).codcon), "RORAZ");
    EXPECT_EQ(core::text::trimmedRight(l.row(1).codcon), "AVYTA");
    EXPECT_EQ(core::text::trimmedRight(l.row(2).codcon), "BOMBE");
}

TEST_F(ConceptLookupTest, ReportBoxByColumnReplacesOrAppendsAfterAComma) {
    std::map<std::string, ValueSlot> boxes;
    for (int c = 2; c <= 11; ++c) {
        std::string name = "TEXT" + std::to_string(c);
        t.bind({std::string(screen::kFrmrecibo), name}, &boxes[name]);
    }
    s.set(var::kF4concepto, true);
    s.set(var::kNomformulario, std::string("FRMRECIBO"));
    struct Case {
        int laposicion;
        const char* box;
        const char* before;
        const char* code;
        const char* after;
    } cases[] = {
        {1, "TEXT2", "RORAZ", "AVYTA", "AVYTA"},
        {1, "TEXT2", "RORAZ,", "AVYTA", "RORAZ,AVYTA"},
        {1, "TEXT2", " RORAZ,AVYTA ", "BOMBE", "RORAZ,AVYTABOMBE"},
        {6, "TEXT3", "", "RORAZ", "RORAZ"},
        {4, "TEXT8", "", "BOMBE", "BOMBE"},
        {10, "TEXT11", "RORAZ,", "RORAZ", "RORAZ,RORAZ"},  // nothing is refused
    };
    for (const auto& c : cases) {
        for (auto& [n, b] : boxes) b.setValue(std::string(n == c.box ? c.before : ""));
        s.set(var::kLaposicion, c.laposicion);
        choose(c.code);
        for (auto& [n, b] : boxes)
            EXPECT_EQ(b.text(), n == c.box ? c.after : "") << c.laposicion << " " << n;
    }
}

TEST_F(ConceptLookupTest, CaptureCellAndUnknownForm) {
    ValueSlot cell;
    t.bind({std::string(screen::kFrmcaptusaldo), captusaldoCell(4)}, &cell);
    s.set(var::kF4concepto, true);
    s.set(var::kNomformulario, std::string("FRMCAPTUSALDO"));
    choose("AVYTA");
    EXPECT_EQ(cell.text(), "AVYTA");
    s.set(var::kNomformulario, std::string("OTRA"));
    cell.setValue(std::string(""));
    choose("BOMBE");
    EXPECT_EQ(cell.text(), "");
}

TEST_F(ConceptLookupTest, SheetFormulaRowGetsTheCodeConceptRowGetsConceptAndDescription) {
    ValueSlot actividad, codcon, column2;
    const std::string tabla(screen::kFrmtabla);
    t.bind({tabla, std::string(ctl::kTemtablaActividad)}, &actividad);
    t.bind({tabla, std::string(ctl::kTemtablaCodcon)}, &codcon);
    t.bind({tabla, gridCell(2)}, &column2);
    s.set(var::kF4concepto, false);

    actividad.setValue(std::string("TOTAL = RORAZ+   "));
    choose("AVYTA");
    EXPECT_EQ(column2.text(), "TOTAL = RORAZ+AVYTA");
    EXPECT_EQ(codcon.text(), "");

    actividad.setValue(std::string("IMPUESTO"));
    choose("AVYTA");
    EXPECT_EQ(codcon.text(), "AVYTA");
    EXPECT_EQ(column2.text(), "AVISOS Y TABLEROS");
}
