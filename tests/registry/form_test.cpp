// The register's forms offscreen: one picture per page, the bar bound to the
// logic, typing into the code box, and the auxiliary picker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "core/dispatch.h"
#include "registry/auxiliares.h"
#include "registry/ui/aux_picker_form.h"
#include "registry/ui/fichas_form.h"
#include "registry/ui/modules.h"
#include "registry_env.h"
#include "test_support/qt_environment.h"

namespace registry_test {
namespace {

using registry::ui::FichasForm;
using registry::ui::RecordBar;

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("registry_ui_test"));

class FormTest : public RegisterTest {
protected:
    void SetUp() override {
        RegisterTest::SetUp();
        Fila a = establecimiento("A0001", "TIENDA LA ESQUINA");
        a.push_back({"direccion", "CALLE 10 # 4-21"});
        a.push_back({"ciudad", "VILLA DEL ROSARIO"});
        a.push_back({"largomts", 2});
        a.push_back({"anchomts", 3});
        a.push_back({"altomts", 4});
        a.push_back({"totalmts3", 24});
        a.push_back({"aux_1", "B01"});
        agregar(data(), "ICMAE", a);
        agregar(data(), "ICMAE", establecimiento("A0002", "FERRETERIA CENTRAL"));
        registry::CamposAux campos;
        campos[0] = {"Barrio", 200, "BARRIO"};
        campos[1] = {"Estrato", 80, ""};
        campos[4] = {"Zona", 150, ""};
        ASSERT_TRUE(registry::writeCamposAux(data(), campos).isOk());
        std::vector<test_support::NamedRow> rows{{{"CODIGO", "B01"}, {"DESCRIPCIO", "CENTRO"}},
                                                 {{"CODIGO", "B02"}, {"DESCRIPCIO", "NORTE"}}};
        ASSERT_TRUE(
            test_support::writeNamedRows(data() / "ICBARRIO.DBF",
                                         {{"CODIGO", 'C', 6, 0}, {"DESCRIPCIO", 'C', 30, 0}}, rows)
                .isOk());
        m_puesto = std::make_unique<Puesto>(data());
        m_form = std::make_unique<FichasForm>(m_puesto->ctx, m_puesto->targets, data());
        ASSERT_TRUE(m_form->load());
        m_form->resize(900, 560);
        m_form->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        m_form.reset();
        m_puesto.reset();
    }
    QLineEdit* line(std::string_view field) {
        return qobject_cast<QLineEdit*>(m_form->control(field));
    }

    std::unique_ptr<Puesto> m_puesto;
    std::unique_ptr<FichasForm> m_form;
};

TEST_F(FormTest, OnePicturePerPage) {
    // Kept in the build tree (the test's working folder) so they can be looked at.
    const std::filesystem::path dir = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(dir);
    const char* names[] = {"establecimiento", "representante", "liquidacion", "auxiliares"};
    for (int i = 0; i < 4; ++i) {
        m_form->pages()->setCurrentIndex(i);
        QApplication::processEvents();
        const std::filesystem::path file = dir / (std::string(names[i]) + ".png");
        QPixmap shot = m_form->grab();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(QString::fromStdString(file.string())));
        std::cout << "page " << names[i] << ": " << file.string() << "\n";
    }
    // The auxiliary page shows the defined fields only, with their widths.
    EXPECT_TRUE(m_form->auxBox(1)->isVisible());
    EXPECT_EQ(m_form->auxCaption(1)->text(), "Barrio");
    EXPECT_EQ(m_form->auxBox(1)->width(), 200);
    EXPECT_EQ(m_form->auxBox(1)->text(), "B01");
    EXPECT_FALSE(m_form->auxBox(3)->isVisible());
    EXPECT_TRUE(m_form->auxBox(5)->isVisible());
}

TEST_F(FormTest, TheBarDrivesTheLogicAndTheControlsFollowTheMode) {
    RecordBar* bar = m_form->bar();
    EXPECT_FALSE(bar->button(RecordBar::kTop)->isEnabled());
    EXPECT_TRUE(bar->button(RecordBar::kNext)->isEnabled());
    EXPECT_TRUE(line("nombre_est")->isReadOnly());
    EXPECT_EQ(bar->button(RecordBar::kAdd)->toolTip(), "Nuevo");

    QTest::mouseClick(bar->button(RecordBar::kNext), Qt::LeftButton);
    EXPECT_EQ(line("matricula")->text(), "A0002");
    EXPECT_FALSE(bar->button(RecordBar::kEnd)->isEnabled());

    QTest::mouseClick(bar->button(RecordBar::kAdd), Qt::LeftButton);
    EXPECT_EQ(bar->button(RecordBar::kAdd)->toolTip(), "Grabar");
    EXPECT_EQ(bar->button(RecordBar::kEdit)->toolTip(), "Deshacer");
    EXPECT_FALSE(bar->button(RecordBar::kExit)->isEnabled());
    EXPECT_FALSE(line("matricula")->isReadOnly());
    EXPECT_EQ(line("matricula")->text(), "");
    QTest::keyClicks(line("matricula"), "ab9");
    EXPECT_EQ(line("matricula")->text(), "AB9");  // upper case as typed
    EXPECT_EQ(m_form->logic().text("matricula"), "AB9");

    // Saving with the other fields empty stops on the establishment number.
    QTest::mouseClick(bar->button(RecordBar::kAdd), Qt::LeftButton);
    ASSERT_FALSE(m_puesto->dialogs.messageTexts().empty());
    EXPECT_EQ(ultimoMensaje(m_puesto->dialogs),
              "El campo No. Indentificación del Establecimiento\nno puede ir vacio");
    EXPECT_TRUE(m_form->logic().addMode());
    m_form->close();  // cannot close while adding
    QApplication::processEvents();
    EXPECT_TRUE(m_form->isVisible());

    QTest::mouseClick(bar->button(RecordBar::kEdit), Qt::LeftButton);  // "Deshacer"
    EXPECT_EQ(line("matricula")->text(), "A0002");
    EXPECT_TRUE(line("matricula")->isReadOnly());
}

TEST_F(FormTest, F4InAnAuxiliaryBoxPicksACode) {
    m_form->pages()->setCurrentIndex(FichasForm::kAuxiliares);
    QTest::mouseClick(m_form->bar()->button(RecordBar::kEdit), Qt::LeftButton);
    QApplication::processEvents();
    QTimer::singleShot(0, [] {
        auto* picker =
            dynamic_cast<registry::ui::AuxPickerForm*>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->windowTitle(), "Tablas Auxiliares");
        ASSERT_EQ(picker->grid()->model()->rowCount(), 2);
        picker->grid()->setCurrentIndex(picker->grid()->model()->index(1, 0));
        picker->aceptar();
    });
    m_form->auxBox(1)->setFocus();
    QTest::keyClick(m_form->auxBox(1), Qt::Key_F4);
    EXPECT_EQ(m_form->auxBox(1)->text(), "B02");
    QTest::mouseClick(m_form->bar()->button(RecordBar::kAdd), Qt::LeftButton);  // "Grabar"
    EXPECT_FALSE(m_form->logic().editMode());
    EXPECT_EQ(campo(data(), "ICMAE", filas(data(), "ICMAE")[0], "aux_1"), "B02");
}

TEST_F(RegisterTest, Kel21OpensTheRegisterAndReturnsWhenItCloses) {
    agregar(data(), "ICMAE", establecimiento("A0001", "UNO"));
    Puesto p(data());
    core::Dispatcher d(p.ctx);
    registry::ui::registerModules(d);
    ASSERT_TRUE(d.hasModule("KEL21"));
    std::string shown;
    QTimer::singleShot(0, [&shown] {
        auto* form = dynamic_cast<FichasForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        shown = form->windowTitle().toStdString() + ":" + form->logic().text("matricula");
        QTest::mouseClick(form->bar()->button(RecordBar::kExit), Qt::LeftButton);
    });
    d.callmodulo("KEL21");
    EXPECT_EQ(shown, "Establecimientos:A0001");
}

}  // namespace
}  // namespace registry_test
