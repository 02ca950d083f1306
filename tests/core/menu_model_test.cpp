// The menu vorka_main, bar by bar, and the start-up toolbar's buttons.
#include <gtest/gtest.h>

#include "core/menu_model.h"

using core::MenuAction;

namespace {

// Compares the menu tree and the toolbar list of core with tables written out here. expectBars
// finds a submenu by name and checks its bars position by position against Bar rows, while the
// pads, the access-letter marks and the toolbar buttons are compared in their own tests. Another
// test walks the whole tree for two targets that must not appear. The menu is read as data and no
// bar is triggered, so a change of order, caption or target in the model needs the same change
// here.
struct Bar {
    const char* caption;
    char access;
    MenuAction action;
    const char* target;
};

// The ASSERT checks leave this helper alone, not the test that calls it: a missing submenu or a
// wrong bar count is reported and the caller goes on with the next submenu.
void expectBars(const char* submenu, const std::vector<Bar>& want) {
    const core::MenuItem* m = core::findSubmenu(submenu);
    ASSERT_NE(m, nullptr) << submenu;
    // Must come before the loop, which indexes m->items by the size of want; it also catches a
    // surplus bar that the loop would never reach.
    ASSERT_EQ(m->items.size(), want.size()) << submenu;
    for (size_t i = 0; i < want.size(); ++i) {
        const core::MenuItem& b = m->items[i];
        // Positions count from 1 in the failure text: index 2 of dodizo reads "dodizo bar 3".
        SCOPED_TRACE(std::string(submenu) + " bar " + std::to_string(i + 1));
        EXPECT_EQ(b.caption, want[i].caption);
        EXPECT_EQ(b.access, want[i].access);
        EXPECT_EQ(b.action, want[i].action);
        // For a bar that opens a submenu the target column holds that submenu's name, so "Otros
        // Informes" is checked for the name "otrosinfor", the same key expectBars is later called
        // with.
        if (b.action == MenuAction::Submenu) {
            EXPECT_EQ(b.name, want[i].target);
        } else {
            EXPECT_EQ(b.target, want[i].target);
        }
        // Shortcut and status text belong to the six pads, such as Alt+C on Dodizo; the bars below
        // them must leave both empty.
        EXPECT_TRUE(b.shortcut.empty());
        EXPECT_TRUE(b.status.empty());
    }
}

}  // namespace

// The access letter and the shortcut are separate values: Procesos marks its r but answers to
// Alt+P. Dodizo has access C, which its caption lacks, so its marked form carries no ampersand.
TEST(MainMenu, SixPadsInOrder) {
    struct Pad {
        const char* name;
        const char* caption;
        char access;
        const char* shortcut;
        const char* status;
        const char* marked;
    } pads[] = {
        {"dodizo", "Dodizo", 'C', "Alt+C", "Permite realizar la parametrización General", "Dodizo"},
        {"fichas", "Fichas", 'F', "Alt+F", "Edición de Matriculas", "&Fichas"},
        {"movimiento", "Movimiento", 'M', "Alt+M", "Liquidación de Predios", "&Movimiento"},
        {"informes", "Informes", 'I', "Alt+I", "", "&Informes"},
        {"procesos", "Procesos", 'r', "Alt+P", "Procesos", "P&rocesos"},
        {"salir", "Salir", 'S', "Alt+S", "", "&Salir"},
    };
    const auto& menu = core::mainMenu();
    // Stops the test before menu[i] could run past the end of a shorter menu.
    ASSERT_EQ(menu.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(pads[i].caption);
        EXPECT_EQ(menu[i].name, pads[i].name);
        EXPECT_EQ(menu[i].caption, pads[i].caption);
        EXPECT_EQ(menu[i].access, pads[i].access);
        EXPECT_EQ(menu[i].shortcut, pads[i].shortcut);
        EXPECT_EQ(menu[i].status, pads[i].status);
        // Salir is a submenu like the other pads; the quit action sits on the one bar inside it.
        EXPECT_EQ(menu[i].action, MenuAction::Submenu);
        EXPECT_EQ(core::markedCaption(menu[i].caption, menu[i].access), pads[i].marked);
    }
}

TEST(MainMenu, BarsOfEverySubmenu) {
    using A = MenuAction;
    // Row order is the order on screen and does not follow the codes: KEL16 stands before KEL15.
    expectBars("dodizo", {{"Conceptos", 'C', A::Dispatch, "KEL11"},
                          {"Edición de Tablas", 'E', A::Dispatch, "KEL12"},
                          {"Parametrizar", 'P', A::Dispatch, "KEL13"},
                          {"Traer Saldos", 'T', A::Dispatch, "KEL14"},
                          {"Cierre de Ejercico", 'j', A::Dispatch, "KEL16"},
                          {"Claves de Acceso", 'A', A::Dispatch, "KEL15"}});
    expectBars("fichas", {{"Establecimientos", 'E', A::Dispatch, "KEL21"}});
    expectBars("movimiento", {{"Facturación Individual", 0, A::Dispatch, "KEL31"},
                              {"Anular Factura", 0, A::Dispatch, "KEL33"},
                              {"Pagos", 0, A::Dispatch, "KEL34"},
                              {"Prescipción de Deuda", 0, A::Dispatch, "KEL35"},
                              {"Anulación de Deuda", 0, A::Dispatch, "KEL36"},
                              {"Correciones", 0, A::Dispatch, "KEL37"}});
    // An access of 0 means the bar has no access letter. A bar with the Nothing action must have
    // an empty target.
    expectBars("informes",
               {{"Imprimir Factura", 'I', A::Nothing, ""},
                {"Distribución de Dinero", 0, A::Direct, "FRMREPORTE"},
                {"Cuadre diario de caja", 0, A::Direct, "frmcaja"},
                {"Otros Informes", 0, A::Submenu, "otrosinfor"},
                {"Liquidaciones Pagadas con Anticipos", 0, A::Direct, "anticipopagaliq"},
                {"Boletín de Deudores del Estado", 0, A::Direct, "deudoresmorosos"}});
    // Preview targets are report paths below informes, without extension, and may contain a blank;
    // Direct targets are names whose letter case is compared as written.
    expectBars("otrosinfor",
               {{"Saldos y Estado de Cuenta", 0, A::Direct, "frmopcreporte"},
                {"Listado de Establecimientos Activos", 0, A::Preview, "informes/establecimientos"},
                {"Listado de Establecimientos Inactivos", 0, A::Preview,
                 "informes/establecimientosinactivos"},
                {"Listado de Establ. segun Tipo Actividad", 0, A::Direct, "frmLISTIPACT"},
                {"Listado de las Tarifas de los Establecimientos", 0, A::Preview,
                 "informes/tarifas establecimiento"},
                {"Informe de Cartera", 0, A::Direct, "frmcartera"},
                {"Informe del Censo por Establecimientos", 0, A::Direct, "frmcenso"},
                {"Informe de Rentas", 0, A::Direct, "frmrentas"},
                {"Paz y Salvo", 0, A::Direct, "frmpazsalvo"}});
    // Three bars share the access letter R, so a bar is identified by its position and not by its
    // letter.
    expectBars("procesos", {{"Reversar Movimiento", 'R', A::Dispatch, "KEL51"},
                            {"Reorganizar", 'R', A::Dispatch, "KEL52"},
                            {"Reindexar", 'R', A::Dispatch, "KEL53"},
                            {"Consultar Tablas", 'C', A::Dispatch, "KEL54"},
                            {"Otros Procesos", 0, A::Submenu, "otrosproce"},
                            {"Reacudo Bancos", 0, A::Direct, "recaudo_banco"}});
    expectBars("otrosproce", {{"Procesos Especiales", 0, A::Direct, "frmprocesos"},
                              {"Captura de Saldos", 0, A::Dispatch, "KEL55"},
                              {"Actualizar ctas presupuestales", 0, A::Dispatch, "KEL56"}});
    expectBars("salir", {{"Salir", 0, A::Quit, ""}});
}

TEST(MainMenu, NoBarNamesKel32OrKel42) {
    // The type is spelled out because a lambda held in auto could not call itself by name; the
    // capture by reference lets the body reach walk once it has been assigned.
    std::function<void(const std::vector<core::MenuItem>&)> walk = [&](const auto& items) {
        for (const auto& m : items) {
            EXPECT_NE(m.target, "KEL32");
            EXPECT_NE(m.target, "KEL42");
            // Pads and nested submenus are covered alike, and a bar with an empty items list ends
            // the recursion.
            walk(m.items);
        }
    };
    walk(core::mainMenu());
}

// The letter is matched with its case: 'A' passes over the small a in "Claves" and marks "Acceso".
// A letter that is not found, or 0, leaves the caption unmarked. An ampersand already in the
// caption is doubled, so that Qt shows it instead of taking it as a mark: "A & B" with 'B' becomes
// "A && &B".
TEST(MarkedCaption, AccessLetterInTheCaptionsCase) {
    struct Case {
        const char* caption;
        char access;
        const char* want;
    } cases[] = {{"Claves de Acceso", 'A', "Claves de &Acceso"},
                 {"Cierre de Ejercico", 'j', "Cierre de E&jercico"},
                 {"Reindexar", 'R', "&Reindexar"},
                 {"Dodizo", 'C', "Dodizo"},
                 {"Pagos", 0, "Pagos"},
                 {"A & B", 'B', "A && &B"}};
    for (const auto& c : cases)
        EXPECT_EQ(core::markedCaption(c.caption, c.access), c.want) << c.caption;
}

TEST(StartupToolbarButtons, PicturesTooltipsAndCodes) {
    const auto& b = core::toolbarButtons();
    // The fixed indexes 0 to 3 below rely on this check stopping the test when there are fewer
    // buttons.
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].picture, "paratabla.bmp");
    EXPECT_EQ(b[0].tooltip, "Parametrizar Tablas");
    EXPECT_EQ(b[0].code, "KEL11");
    EXPECT_EQ(b[1].picture, "predios.bmp");
    EXPECT_EQ(b[1].tooltip, "Establecimientos");
    EXPECT_EQ(b[1].code, "KEL21");
    EXPECT_EQ(b[2].picture, "liquidar.bmp");
    EXPECT_EQ(b[2].tooltip, "Liquidar");
    EXPECT_EQ(b[2].code, "KEL31");
    EXPECT_EQ(b[3].picture, "wzprint.bmp");
    EXPECT_EQ(b[3].tooltip, "");
    // The fourth button has no routine code, unlike the first three, which share theirs with the
    // bars Conceptos, Establecimientos and Facturación Individual.
    EXPECT_EQ(b[3].code, "");
}
