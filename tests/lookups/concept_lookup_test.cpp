// The concept lookup: where the chosen code goes and when it is appended.
#include <gtest/gtest.h>

#include <map>

#include "core/lookups/concept_lookup.h"
#include "core/lookups/text_match.h"
#include "core/text.h"
#include "lookup_fixture.h"
#include "receivers.h"

using namespace core::lookups;
using lookups_test::ConceptBoxes;
using lookups_test::DataFolder;

namespace {

class ConceptLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "XXXXX" is record 2, counted from 1, and is deleted below. The blanks before "AVISOS"
        // show whether the description is trimmed on its way to the sheet.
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
        // A code that no row has leaves the row on which the lookup opened, and that one would be
        // accepted, so callers must pass a code of the table.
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
    // A report definition: one box per report column 1 to 10.
    std::map<int, ValueSlot> boxes;
    // Indexing alone creates the ten empty slots. A map keeps its elements in place, so the
    // pointers handed out by the lambda stay valid.
    for (int c = 1; c <= 10; ++c) boxes[c];
    ConceptBoxes recibo(t, "FRMRECIBO", [&](int laposicion) -> Slot* {
        // Uses find because indexing would create a box for column 11 and hide the case of a
        // missing column.
        auto it = boxes.find(laposicion);
        return it == boxes.end() ? nullptr : &it->second;
    });
    s.set(var::kF4concepto, true);
    // Lower case and a trailing blank: the form is still found under "FRMRECIBO".
    s.set(var::kNomformulario, std::string("frmrecibo "));
    // A comma in the box turns replacing into appending. "RORAZ" has none and gives way to
    // "AVYTA"; " RORAZ,AVYTA " is trimmed and gets "BOMBE" straight after it, because the lookup
    // adds no comma of its own.
    struct Case {
        int laposicion;
        const char* before;
        const char* code;
        const char* after;
    } cases[] = {
        {1, "RORAZ", "AVYTA", "AVYTA"},
        {1, "RORAZ,", "AVYTA", "RORAZ,AVYTA"},
        {1, " RORAZ,AVYTA ", "BOMBE", "RORAZ,AVYTABOMBE"},
        {6, "", "RORAZ", "RORAZ"},
        {4, "", "BOMBE", "BOMBE"},
        {10, "RORAZ,", "RORAZ", "RORAZ,RORAZ"},  // nothing is refused
        {11, "", "RORAZ", ""},                   // no such column: nothing is written
    };
    for (const auto& c : cases) {
        for (auto& [n, b] : boxes) b.setValue(std::string(n == c.laposicion ? c.before : ""));
        s.set(var::kLaposicion, c.laposicion);
        choose(c.code);
        // The other boxes must stay empty; for column 11 no box matches, so all ten must.
        for (auto& [n, b] : boxes)
            EXPECT_EQ(b.text(), n == c.laposicion ? c.after : "") << c.laposicion << " " << n;
    }
}

TEST_F(ConceptLookupTest, CaptureCellAndUnknownForm) {
    ValueSlot cell;  // the capture grid's concept cell, whatever LAPOSICION says
    ConceptBoxes captura(t, "FRMCAPTUSALDO", [&](int) { return &cell; });
    s.set(var::kF4concepto, true);
    s.set(var::kNomformulario, std::string("FRMCAPTUSALDO"));
    choose("AVYTA");
    EXPECT_EQ(cell.text(), "AVYTA");
    s.set(var::kNomformulario, std::string("OTRA"));
    // Emptied so that the "AVYTA" written before cannot pass for a result of the unknown form.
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

    // The formula is read from `actividad`, but the text with the code added goes to column 2.
    // Blanks at its end are dropped first, so the code follows the "+" directly.
    actividad.setValue(std::string("TOTAL = RORAZ+   "));
    choose("AVYTA");
    EXPECT_EQ(column2.text(), "TOTAL = RORAZ+AVYTA");
    EXPECT_EQ(codcon.text(), "");

    // Without a formula the code goes to its own cell, and column 2 is overwritten with the
    // description.
    actividad.setValue(std::string("IMPUESTO"));
    choose("AVYTA");
    EXPECT_EQ(codcon.text(), "AVYTA");
    EXPECT_EQ(column2.text(), "AVISOS Y TABLEROS");
}
