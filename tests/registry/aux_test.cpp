// The auxiliary page: definitions from ICAMPAUX, F4 over the code table named
// by a checked suffix, the scratch table ICF4AUX and the picker writing into
// the register's box.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "registry/auxiliares.h"
#include "registry/messages.h"
#include "registry_env.h"
#include "storage/folder.h"

namespace registry_test {
namespace {

using registry::AuxPicker;
using registry::CamposAux;
using registry::Fichas;

// A code table of the auxiliary page: CODIGO and DESCRIPCIO.
void tablaCodigos(test_support::TempDataFolder& folder, const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& rows) {
    std::vector<test_support::NamedRow> named;
    for (const auto& [c, d] : rows) named.push_back({{"CODIGO", c}, {"DESCRIPCIO", d}});
    folder.table(name, {{"CODIGO", 'C', 6, 0}, {"DESCRIPCIO", 'C', 30, 0}}, named);
}

TEST(SufijoTest, OnlyNamesThatStayInsideTheFolder) {
    struct Case {
        const char* suffix;
        bool ok;
    };
    for (Case c :
         {Case{"BARRIO", true}, Case{"mi tabla", true}, Case{"A_B-9", true}, Case{" BARRIO ", true},
          Case{"", false}, Case{"   ", false}, Case{"../ICMAE", false}, Case{"..", false},
          Case{"A/B", false}, Case{"A\\B", false}, Case{"A.B", false}, Case{"A:B", false},
          Case{"BARRIO\n", false}})
        EXPECT_EQ(registry::sufijoValido(c.suffix), c.ok) << '"' << c.suffix << '"';
}

TEST_F(RegisterTest, WithoutTheSettingsFileNoAuxiliaryFieldIsShown) {
    auto p = puesto();
    p->session.set("VARAUX1", "viejo");
    p->fichas->showAuxPage();
    for (int n = 1; n <= 10; ++n) EXPECT_FALSE(p->fichas->auxVisible(n)) << n;
    EXPECT_EQ(p->session.text("VARAUX1"), "");  // cleared each time the page is shown
}

TEST_F(RegisterTest, DefinitionsRoundTripThroughTheSettingsFile) {
    CamposAux campos;
    campos[0] = {"Barrio", 200, "BARRIO"};
    campos[9] = {"Último", 150, ""};
    ASSERT_TRUE(registry::writeCamposAux(data(), campos).isOk());
    auto back = registry::readCamposAux(data());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ((*back)[0].caption, "Barrio");
    EXPECT_EQ((*back)[0].width, 200);
    EXPECT_EQ((*back)[0].suffix, "BARRIO");
    EXPECT_EQ((*back)[9].caption, "Último");
    EXPECT_EQ((*back)[4].width, 150);
    EXPECT_EQ(bytes(data() / "ICAMPAUX").find("VARAUXSQL11=BARRIO\n") != std::string::npos, true);
}

TEST_F(RegisterTest, F4FillsTheScratchTableAndThePickerWritesTheCode) {
    m_folder.append("ICMAE", establecimiento("A0001", "UNO"));
    tablaCodigos(m_folder, "ICBARRIO", {{"B01", "CENTRO"}, {"B02", "NORTE"}});
    tablaCodigos(m_folder, "ICVACIA", {});
    CamposAux campos;
    campos[0] = {"Barrio", 220, "BARRIO"};
    campos[1] = {"Libre", 150, ""};
    campos[2] = {"Mala", 150, "../ICMAE"};
    campos[3] = {"Falta", 150, "NADA"};
    campos[4] = {"Vacía", 150, "VACIA"};
    ASSERT_TRUE(registry::writeCamposAux(data(), campos).isOk());

    auto p = puesto();
    Fichas& f = *p->fichas;
    f.showAuxPage();
    EXPECT_TRUE(f.auxVisible(1));
    EXPECT_EQ(f.camposAux()[0].width, 220);
    EXPECT_FALSE(f.auxVisible(6));
    EXPECT_FALSE(f.auxF4(1));  // browsing
    f.edit();
    EXPECT_FALSE(f.auxF4(2));  // no suffix: F4 does nothing
    EXPECT_FALSE(f.auxF4(6));  // not shown
    EXPECT_TRUE(p->dialogs.log().empty());

    EXPECT_FALSE(f.auxF4(3));
    EXPECT_EQ(ultimoMensaje(p->dialogs), std::string(registry::msg::kSufijoInvalido) + "../ICMAE");
    EXPECT_FALSE(f.auxF4(4));
    EXPECT_EQ(ultimoMensaje(p->dialogs), "No existe la tabla auxiliar ICNADA");
    EXPECT_FALSE(storage::findFile(data(), "ICF4AUX").has_value());

    ASSERT_TRUE(f.auxF4(1));
    EXPECT_EQ(p->session.integer("CAUALAUX"), 1);
    AuxPicker picker(p->session, p->targets, data());
    ASSERT_TRUE(picker.load().isOk());
    ASSERT_EQ(picker.rowCount(), 2);
    EXPECT_EQ(picker.row(1).descripcio.substr(0, 5), "NORTE");
    EXPECT_TRUE(picker.aceptar(1));
    EXPECT_EQ(f.text("aux_1"), "B02");

    // An empty code table gives an empty list; "Aceptar" writes an empty code.
    ASSERT_TRUE(f.auxF4(5));
    AuxPicker vacio(p->session, p->targets, data());
    ASSERT_TRUE(vacio.load().isOk());
    EXPECT_EQ(vacio.rowCount(), 0);
    f.setValue("aux_5", "ALGO");
    EXPECT_TRUE(vacio.aceptar(std::nullopt));
    EXPECT_EQ(f.text("aux_5"), "");
    p->session.set("CAUALAUX", 11);
    EXPECT_FALSE(picker.aceptar(0));  // outside 1 to 10 nothing is written

    // The code goes into the pending record and is stored with it.
    ASSERT_TRUE(f.save());
    EXPECT_EQ(campo("ICMAE", m_folder.rows("ICMAE")[0], "aux_1"), "B02");
}

// One register per data folder: a second workstation (its own process)
// opening "Establecimientos" is stopped with a message, the first keeps
// working and the scratch table ICF4AUX stays its own; once the first
// closes, the register opens again.
TEST_F(RegisterTest, ASecondWorkstationCannotOpenTheRegisterOnTheSameFolder) {
    m_folder.append("ICMAE", establecimiento("A0001", "ORIGINAL"));
    tablaCodigos(m_folder, "ICBARRIO", {{"B01", "CENTRO"}});
    registry::CamposAux campos;
    campos[0] = {"Barrio", 200, "BARRIO"};
    ASSERT_TRUE(registry::writeCamposAux(data(), campos).isOk());
    int opened[2], go[2];
    ASSERT_EQ(::pipe(opened), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        bool ok = false;
        {
            Puesto first(data());
            if (first.fichas->open()) {
                (void)!::write(opened[1], "1", 1);
                char c;
                (void)!::read(go[0], &c, 1);
                Fichas& f = *first.fichas;
                f.edit();
                f.showAuxPage();
                f.setValue("nombre_est", "SIGUE");
                ok = f.auxF4(1) && f.save();
            }
        }
        ::_exit(ok ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(opened[0], &c, 1), 1);

    {
        Puesto second(data());
        EXPECT_EQ(second.fichas->open().code(), storage::Code::Locked);
        EXPECT_TRUE(second.fichas->heldElsewhere());
        auto m = second.dialogs.messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].text, registry::msg::kRegistroEnUso);
        EXPECT_EQ(m[0].icon, core::Icon::Stop);
    }
    ASSERT_EQ(::write(go[1], "1", 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);  // the first went on working
    EXPECT_EQ(campo("ICMAE", m_folder.rows("ICMAE")[0], "nombre_est"), "SIGUE");

    auto again = puesto();  // the first closed: the register opens
    EXPECT_FALSE(again->fichas->heldElsewhere());
    for (int fd : {opened[0], opened[1], go[0], go[1]}) ::close(fd);
}

}  // namespace
}  // namespace registry_test
