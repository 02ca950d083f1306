// The register over real tables: browsing with the bar's button states, add,
// edit, undo, delete, the required fields and the code box, the check digit
// and the premises' volume, the picture, the special-discount row.
#include <gtest/gtest.h>

#include <fstream>

#include "registry/messages.h"
#include "registry_env.h"
#include "storage/folder.h"

namespace registry_test {
namespace {

using registry::BarButtons;
using registry::Fichas;
namespace msg = registry::msg;

std::string botones(const BarButtons& b) {
    std::string s;
    for (bool on : {b.top, b.prev, b.next, b.end, b.find, b.print, b.add, b.edit, b.del, b.exit})
        s += on ? '1' : '0';
    return s;
}

TEST_F(RegisterTest, BrowsingInStoredOrderSkipsDeletedRowsAndDisablesTheEnds) {
    m_folder.append("ICMAE", establecimiento("B0002", "SEGUNDO"));
    m_folder.append("ICMAE", establecimiento("A0001", "BORRADO"));
    m_folder.append("ICMAE", establecimiento("C0003", "TERCERO"));
    {
        auto df = storage::DataFolder::open(data());
        auto t = (*df)->openTable("ICMAE");
        ASSERT_TRUE((*t)->setDeleted(2, true).isOk());
    }
    auto p = puesto();
    Fichas& f = *p->fichas;
    //                 top prev next end find print add edit del exit
    EXPECT_EQ(f.text("matricula"), "B0002");
    EXPECT_EQ(botones(f.buttons()), "0011111111");
    f.next();
    EXPECT_EQ(f.text("matricula"), "C0003");
    EXPECT_EQ(botones(f.buttons()), "1100111111");
    f.next();  // past the end: stays on the last
    EXPECT_EQ(f.text("matricula"), "C0003");
    f.prev();
    EXPECT_EQ(f.text("matricula"), "B0002");
    EXPECT_TRUE(f.topFile());
    f.end();
    EXPECT_EQ(f.text("matricula"), "C0003");
    EXPECT_TRUE(f.endFile());
    f.top();
    EXPECT_EQ(f.text("matricula"), "B0002");
    EXPECT_EQ(f.heading(), "B0002  -  SEGUNDO");
}

TEST_F(RegisterTest, ButtonsOnAnEmptyTableASingleRecordAndWhileEditing) {
    auto p = puesto();
    Fichas& f = *p->fichas;
    EXPECT_EQ(botones(f.buttons()), "0000111001");  // Nuevo, Buscar, Imprimir, Salir
    f.add();
    EXPECT_EQ(botones(f.buttons()), "0000001100");  // Grabar, Deshacer
    EXPECT_TRUE(f.buttons().addIsSave);
    EXPECT_TRUE(f.buttons().editIsUndo);
    EXPECT_FALSE(f.canClose());
    f.undo();
    EXPECT_TRUE(f.canClose());

    m_folder.append("ICMAE", establecimiento("A0001", "UNO"));
    auto q = puesto();
    EXPECT_EQ(botones(q->fichas->buttons()), "0000111111");  // one record: no moves
}

TEST_F(RegisterTest, RequiredFieldsAreCheckedInOrderWithTheirMessages) {
    VistaGrabada vista;
    auto p = puesto(&vista);
    Fichas& f = *p->fichas;
    f.add();
    // Filling the fields one by one walks through the nine messages.
    const std::vector<std::pair<std::string, expr::Value>> fill{
        {"matricula", "n0001"}, {"num_ide_es", "900123456-8"}, {"nombre_est", "TIENDA"},
        {"tipo_idest", 3},      {"apellidos", "GOMEZ"},        {"nombres", "LUIS"},
        {"tipo_ident", 2},      {"numero_ide", 900123456},     {"persona", 2}};
    for (size_t i = 0; i < msg::kRequeridos.size(); ++i) {
        p->dialogs.clear();
        EXPECT_FALSE(f.save());
        auto m = p->dialogs.messages();
        ASSERT_EQ(m.size(), 1u) << i;
        EXPECT_EQ(m[0].text, std::string(msg::kRequeridos[i].line) + "\nno puede ir vacio");
        EXPECT_EQ(m[0].icon, core::Icon::Stop);
        EXPECT_EQ(m[0].title, "Rerirezar o Zedadeze");
        ASSERT_FALSE(vista.focos.empty());
        EXPECT_EQ(vista.focos.back(), msg::kRequeridos[i].field);
        EXPECT_EQ(f.mode(), Fichas::Mode::Adding);
        f.setValue(fill[i].first, fill[i].second);
    }
    EXPECT_EQ(msg::kRequeridos[0].line, "El campo matricula del Establecimiento");
    EXPECT_EQ(msg::kRequeridos[8].line, "El Tipo de Persona del Propietario");
    p->dialogs.clear();
    EXPECT_TRUE(f.save());
    EXPECT_TRUE(p->dialogs.messages().empty());
    EXPECT_EQ(f.mode(), Fichas::Mode::Browsing);
    auto rows = m_folder.rows("ICMAE");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(campo("ICMAE", rows[0], "matricula"), "N0001");  // upper case as typed
    EXPECT_EQ(campo("ICMAE", rows[0], "activo"), ".F.");       // stored inactive unless ticked
    EXPECT_EQ(f.recno(), 1u);
}

TEST_F(RegisterTest, AnImportedRecordWithoutOwnerKindIsRefusedUntilChosen) {
    Fila e = establecimiento("A0001", "IMPORTADO");
    for (auto& [n, v] : e)
        if (n == "tipo_ident" || n == "persona") v = 0;
    m_folder.append("ICMAE", e);
    auto p = puesto();
    Fichas& f = *p->fichas;
    f.edit();
    EXPECT_FALSE(f.save());
    EXPECT_EQ(ultimoMensaje(p->dialogs),
              "El campo Tipo de Identificación del Propietario\nno puede ir vacio");
    f.chooseTipoIdent(1);
    EXPECT_FALSE(f.save());
    EXPECT_EQ(ultimoMensaje(p->dialogs), "El Tipo de Persona del Propietario\nno puede ir vacio");
    f.setValue("persona", 1);
    EXPECT_TRUE(f.save());
}

TEST_F(RegisterTest, CodeBoxRefusesAnEmptyCodeAndAStoredOne) {
    m_folder.append("ICMAE", establecimiento("A0001", "UNO"));
    m_folder.append("ICMAE", establecimiento("A0002", "DOS"));
    VistaGrabada vista;
    auto p = puesto(&vista);
    Fichas& f = *p->fichas;
    EXPECT_TRUE(f.codeLeft());  // browsing: nothing is checked

    f.add();
    f.codeFocused();
    f.setValue("matricula", "");
    f.setValue("nombre_est", "X");
    f.codeFocused();
    f.setValue("matricula", "A0001");
    EXPECT_FALSE(f.codeLeft());
    EXPECT_EQ(ultimaEntrada(p->dialogs).text, "MATRICULA YA EXISTE");
    EXPECT_EQ(ultimaEntrada(p->dialogs).icon, core::Icon::None);
    EXPECT_EQ(f.text("matricula"), "");  // the remembered value comes back
    f.codeFocused();
    f.setValue("matricula", "A00");  // a prefix of stored codes is a new code
    EXPECT_TRUE(f.codeLeft());
    f.codeFocused();
    f.setValue("matricula", "  ");
    EXPECT_FALSE(f.codeLeft());
    EXPECT_EQ(ultimaEntrada(p->dialogs).text, "Digite una Matrícula");
    ASSERT_FALSE(vista.focos.empty());
    EXPECT_EQ(vista.focos.back(), "matricula");
    f.codeEscape();  // Escape lets the user leave to undo
    EXPECT_TRUE(f.codeLeft());
    f.undo();

    // Editing: changing the code to another stored one brings the old back;
    // leaving with its own code is fine.
    f.top();
    f.edit();
    f.codeFocused();
    f.setValue("matricula", "A0002");
    EXPECT_FALSE(f.codeLeft());
    EXPECT_EQ(f.text("matricula"), "A0001");
    f.setValue("matricula", "A0009");
    f.codeFocused();
    f.setValue("matricula", "A0001");
    EXPECT_TRUE(f.codeLeft());
}

TEST_F(RegisterTest, SaveChecksTheCodeAgainAgainstStoredRows) {
    m_folder.append("ICMAE", establecimiento("A0001", "UNO"));
    VistaGrabada vista;
    auto p = puesto(&vista);
    Fichas& f = *p->fichas;
    f.add();
    for (const auto& [n, v] : establecimiento("A0001", "OTRO")) f.setValue(n, v);
    f.codeEscape();  // the box's own check was bypassed
    EXPECT_FALSE(f.save());
    EXPECT_EQ(ultimoMensaje(p->dialogs), "MATRICULA YA EXISTE");
    EXPECT_EQ(f.mode(), Fichas::Mode::Adding);
    EXPECT_EQ(f.text("nombre_est"), "OTRO");  // the edits stay
    EXPECT_EQ(codigos(), std::vector<std::string>{"A0001"});
}

TEST_F(RegisterTest, TwoWorkstationsCannotStoreOneCodeTwice) {
    auto a = puesto();
    auto b = puesto();
    for (auto* f : {a->fichas.get(), b->fichas.get()}) {
        f->add();
        for (const auto& [n, v] : establecimiento("Z0001", "NUEVO")) f->setValue(n, v);
        f->codeFocused();
        EXPECT_TRUE(f->codeLeft());  // neither is stored yet
    }
    EXPECT_TRUE(a->fichas->save());
    EXPECT_FALSE(b->fichas->save());
    EXPECT_EQ(ultimoMensaje(b->dialogs), "MATRICULA YA EXISTE");
    EXPECT_EQ(codigos(), std::vector<std::string>{"Z0001"});
}

TEST_F(RegisterTest, EditSaveAndUndo) {
    m_folder.append("ICMAE", establecimiento("A0001", "UNO"));
    m_folder.append("ICMAE", establecimiento("A0002", "DOS"));
    auto p = puesto();
    Fichas& f = *p->fichas;
    f.next();
    f.edit();
    EXPECT_TRUE(f.ownerGroupsEnabled());
    f.setValue("nombre_est", "DOS CAMBIADO");
    f.undo();
    EXPECT_FALSE(f.ownerGroupsEnabled());
    EXPECT_EQ(f.text("nombre_est"), "DOS");
    EXPECT_EQ(f.text("matricula"), "A0002");

    f.edit();
    f.setValue("nombre_est", "DOS CAMBIADO");
    EXPECT_TRUE(f.save());
    EXPECT_EQ(campo("ICMAE", m_folder.rows("ICMAE")[1], "nombre_est"), "DOS CAMBIADO");
    EXPECT_EQ(f.mode(), Fichas::Mode::Browsing);

    // "Deshacer" after "Nuevo" returns to the record shown before.
    f.add();
    f.setValue("matricula", "X");
    f.undo();
    EXPECT_EQ(f.text("matricula"), "A0002");
    EXPECT_EQ(m_folder.rows("ICMAE").size(), 2u);
}

TEST_F(RegisterTest, DeleteMovesOnAndAnswerNoKeepsTheRecord) {
    m_folder.append("ICMAE", establecimiento("A0001", "UNO"));
    m_folder.append("ICMAE", establecimiento("A0002", "DOS"));
    m_folder.append("ICMAE", establecimiento("A0003", "TRES"));
    auto p = puesto();
    Fichas& f = *p->fichas;
    p->dialogs.expectAsk("Desea Eliminar el registro?", false);
    f.remove();
    EXPECT_EQ(codigos().size(), 3u);
    EXPECT_EQ(p->dialogs.log().back().title, "");
    EXPECT_EQ(p->dialogs.log().back().icon, core::Icon::Question);
    EXPECT_TRUE(p->dialogs.log().back().defaultNo);  // a blind Enter does not delete

    p->dialogs.expectAsk("Desea Eliminar el registro?", true);
    f.remove();  // the first: the next one is shown
    EXPECT_EQ(f.text("matricula"), "A0002");
    f.end();
    p->dialogs.expectAsk(true);
    f.remove();  // the last: the new last is shown
    EXPECT_EQ(f.text("matricula"), "A0002");
    EXPECT_TRUE(f.endFile());
    p->dialogs.expectAsk(true);
    f.remove();  // the only one: an empty table
    EXPECT_EQ(f.recno(), 0u);
    EXPECT_FALSE(f.buttons().edit);
    EXPECT_FALSE(f.buttons().del);
    EXPECT_TRUE(codigos().empty());
}

TEST_F(RegisterTest, CheckDigitAndVolumeOfThePremises) {
    m_folder.append("ICMAE", establecimiento("A0001", "UNO"));
    auto p = puesto();
    Fichas& f = *p->fichas;
    f.edit();
    EXPECT_FALSE(f.digveriEnabled());
    f.setValue("numero_ide", 900123456);
    f.chooseTipoIdent(2);  // choosing "Nit" computes nothing yet
    EXPECT_TRUE(f.digveriEnabled());
    EXPECT_EQ(f.number("digveri").toInt64(), 0);
    f.numeroIdeLeft();
    EXPECT_EQ(f.number("digveri").toInt64(), 8);
    f.chooseTipoIdent(1);  // nor clears it
    EXPECT_FALSE(f.digveriEnabled());
    EXPECT_EQ(f.number("digveri").toInt64(), 8);
    f.setValue("numero_ide", 900123451);
    f.numeroIdeLeft();  // "C. C.": no digit
    EXPECT_EQ(f.number("digveri").toInt64(), 8);

    f.setValue("largomts", 2);
    f.setValue("anchomts", 3);
    f.setValue("altomts", 4);
    f.altoEnter();
    EXPECT_EQ(f.number("totalmts3").toInt64(), 24);
    EXPECT_TRUE(f.save());
    EXPECT_EQ(campo("ICMAE", m_folder.rows("ICMAE")[0], "totalmts3"), "24");
}

TEST_F(RegisterTest, PictureIsStoredOnlyWhileEditingAStoredRecord) {
    m_folder.append("ICMAE", establecimiento("A0001", "UNO"));
    auto p = puesto();
    Fichas& f = *p->fichas;
    EXPECT_EQ(f.picture(), data() / "casablanca.bmp");
    f.pictureButton();  // browsing: nothing, no picker
    f.add();
    p->dialogs.expectFile("/fotos/nueva.png");
    f.pictureButton();
    EXPECT_EQ(f.picture(), "/fotos/nueva.png");
    EXPECT_EQ(f.text("foto"), "");  // while adding it is only shown
    f.undo();

    f.edit();
    p->dialogs.expectFile("/fotos/tienda.bmp");
    f.pictureButton();
    EXPECT_EQ(f.text("foto"), "/fotos/tienda.bmp");
    p->dialogs.expectFile(std::nullopt);  // none chosen: the default picture of the data folder
    f.pictureButton();
    EXPECT_EQ(f.text("foto"), "casablanca.bmp");
    EXPECT_EQ(f.picture(), data() / "casablanca.bmp");
    p->dialogs.expectFile((data() / "fotos" / "a.bmp").string());  // kept relative to the folder
    f.pictureButton();
    EXPECT_EQ(f.text("foto"), "fotos/a.bmp");

    // A path that does not fit the field is refused, never cut.
    const std::string largo = "/" + std::string(60, 'x') + ".bmp";
    p->dialogs.expectFile(largo);
    f.pictureButton();
    EXPECT_EQ(f.text("foto"), "fotos/a.bmp");
    EXPECT_EQ(ultimoMensaje(p->dialogs),
              "La ruta de la imagen no cabe en el campo foto (50): " + largo);
    EXPECT_TRUE(f.save());
    EXPECT_EQ(campo("ICMAE", m_folder.rows("ICMAE")[0], "foto"), "fotos/a.bmp");
}

TEST_F(RegisterTest, SpecialDiscountRowIsInsertedReplacedAndDeleted) {
    m_folder.append("ICMAE", establecimiento("AB", "CORTO"));
    m_folder.append("ICMAE", establecimiento("AB1", "LARGO"));
    m_folder.append("ICMATDES", {{"matricula", "AB1"}, {"descuentos", "D9"}});
    auto p = puesto();
    Fichas& f = *p->fichas;
    EXPECT_EQ(f.descuentos(), "");  // AB never takes the row of AB1
    f.edit();
    f.setDescuentos(" D1,D2 ");
    ASSERT_TRUE(f.save());
    auto des = [&] {
        std::vector<std::string> out;
        for (const auto& r : m_folder.rows("ICMATDES"))
            out.push_back(campo("ICMATDES", r, "matricula") + ":" +
                          campo("ICMATDES", r, "descuentos"));
        return out;
    };
    EXPECT_EQ(des(), (std::vector<std::string>{"AB1:D9", "AB:D1,D2"}));
    f.edit();
    f.setDescuentos("D3");
    ASSERT_TRUE(f.save());
    EXPECT_EQ(des(), (std::vector<std::string>{"AB1:D9", "AB:D3"}));
    EXPECT_EQ(f.descuentos(), "D3");
    f.edit();
    f.setDescuentos("");
    ASSERT_TRUE(f.save());
    EXPECT_EQ(des(), std::vector<std::string>{"AB1:D9"});
}

TEST_F(RegisterTest, SearchPositionsOnTheFirstCodeInStoredOrder) {
    m_folder.append("ICMAE", establecimiento("AB001", "UNO"));
    m_folder.append("ICMAE", establecimiento("AB000", "CERO"));
    m_folder.append("ICMAE", establecimiento("CD000", "OTRO"));
    auto p = puesto();
    Fichas& f = *p->fichas;
    f.end();
    f.positionOnPrefix("AB");
    f.refresh();
    EXPECT_EQ(f.text("matricula"), "AB001");
    EXPECT_TRUE(f.topFile());
    f.positionOnPrefix("ab");  // no upper-casing here
    EXPECT_EQ(f.text("matricula"), "AB001");
}

TEST_F(RegisterTest, TheSearchDialogMovesTheRegister) {
    m_folder.append("ICMAE", establecimiento("AB001", "UNO"));
    m_folder.append("ICMAE", establecimiento("CD000", "OTRO"));
    auto p = puesto();
    core::lookups::SearchDialog buscar(p->session, p->dialogs, p->targets, *p->fichas, data());
    EXPECT_EQ(p->session.text("F4DE"), "FICHAS");
    buscar.box().setText("ZZ");
    EXPECT_FALSE(buscar.leaveBox());
    EXPECT_EQ(ultimoMensaje(p->dialogs), "MATRICULA NO EXISTE");
    EXPECT_EQ(p->fichas->text("matricula"), "AB001");
    buscar.box().setText("CD");
    EXPECT_TRUE(buscar.leaveBox());
    EXPECT_TRUE(buscar.closed());
    EXPECT_EQ(p->fichas->text("matricula"), "CD000");
    EXPECT_TRUE(p->fichas->endFile());
}

TEST_F(RegisterTest, PrintOffersThePickerWithoutALayoutOfTheTable) {
    VistaGrabada vista;
    auto p = puesto(&vista);
    p->dialogs.expectFile(std::nullopt);
    p->fichas->print();
    EXPECT_EQ(p->dialogs.log().back().text, "Pick report:");
    EXPECT_TRUE(vista.previews.empty());
    p->dialogs.expectFile("/informes/otro.rpt");
    p->fichas->print();
    EXPECT_EQ(vista.previews, std::vector<std::filesystem::path>{"/informes/otro.rpt"});
    { std::ofstream(data() / "icmae.rpt") << "x"; }
    p->fichas->print();  // the table's own layout, no question
    ASSERT_EQ(vista.previews.size(), 2u);
    EXPECT_EQ(vista.previews.back(), data() / "icmae.rpt");
}

// An ICMAE cut short (a copy broken off, a full disk) cannot say that a code
// is free: the code box and the save stop with the reason, nothing is stored.
TEST_F(RegisterTest, ACutShortIcmaeMakesTheCodeCheckFailLoudly) {
    for (const char* m : {"A0001", "A0002", "A0003"})
        m_folder.append("ICMAE", establecimiento(m, "X"));
    auto p = puesto();
    Fichas& f = *p->fichas;
    f.add();
    for (const auto& [n, v] : establecimiento("Z0009", "NUEVO")) f.setValue(n, v);
    const auto file = *storage::findFile(data(), "ICMAE");
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 40);

    f.codeFocused();
    f.setValue("matricula", "A0003");
    EXPECT_FALSE(f.codeLeft());
    auto e = ultimaEntrada(p->dialogs);
    EXPECT_EQ(e.text.rfind("No se pudo comprobar si la matrícula ya existe: ", 0), 0u) << e.text;
    EXPECT_EQ(e.icon, core::Icon::Stop);
    EXPECT_EQ(f.text("matricula"), "Z0009");  // the earlier value is back

    p->dialogs.clear();
    f.codeEscape();  // even with the box's check bypassed, the save checks again
    EXPECT_FALSE(f.save());
    e = ultimaEntrada(p->dialogs);
    EXPECT_EQ(e.text.rfind("No se pudo comprobar si la matrícula ya existe: ", 0), 0u) << e.text;
    EXPECT_EQ(f.mode(), Fichas::Mode::Adding);
}

// "Grabar" clicked straight after typing a code (the bar takes no focus, so
// the box was never left): the box's check runs first and a duplicate puts
// the earlier value back, as leaving the box does.
TEST_F(RegisterTest, GrabarChecksATypedCodeAsLeavingTheBoxDoes) {
    m_folder.append("ICMAE", establecimiento("A0001", "UNO"));
    m_folder.append("ICMAE", establecimiento("A0002", "DOS"));
    auto p = puesto();
    Fichas& f = *p->fichas;
    f.edit();
    f.codeFocused();
    f.setValue("matricula", "A0002");  // typed, the box not left
    EXPECT_FALSE(f.save());
    EXPECT_EQ(ultimoMensaje(p->dialogs), "MATRICULA YA EXISTE");
    EXPECT_EQ(f.text("matricula"), "A0001");
    EXPECT_EQ(f.mode(), Fichas::Mode::Editing);
    EXPECT_EQ(codigos(), (std::vector<std::string>{"A0001", "A0002"}));

    // Another workstation stores the code between the box's check and the
    // save: the save's own check finds it and also puts the earlier value back.
    f.undo();
    f.add();
    for (const auto& [n, v] : establecimiento("B0001", "NUEVO")) f.setValue(n, v);
    f.codeFocused();  // as the box does when it is entered: the value it had
    f.setValue("matricula", "C0001");
    EXPECT_TRUE(f.codeLeft());
    {
        auto otro = puesto();
        otro->fichas->add();
        for (const auto& [n, v] : establecimiento("C0001", "OTRO")) otro->fichas->setValue(n, v);
        ASSERT_TRUE(otro->fichas->save());
    }
    f.codeEscape();
    p->dialogs.clear();
    EXPECT_FALSE(f.save());
    EXPECT_EQ(ultimoMensaje(p->dialogs), "MATRICULA YA EXISTE");
    EXPECT_EQ(f.text("matricula"), "B0001");
}

}  // namespace
}  // namespace registry_test
