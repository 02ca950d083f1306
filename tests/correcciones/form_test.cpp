// The corrections screen's widgets offscreen: the captions that differ from
// billing, the kind chosen with the option group, and "Guardar" on page 1
// storing the correction's bases and closing the screen.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "billing/ui/correcciones_form.h"
#include "core/workspace.h"
#include "facturacion_env.h"
#include "test_support/qt_environment.h"

[[maybe_unused]] auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new test_support::QtEnvironment("correcciones_form_test"));

namespace facturacion_test {
namespace {

using billing::TipoCorreccion;
namespace tc = billing::textos_correcciones;

// The workspace, context and targets are declared before the form, so they are still alive when
// the form is destroyed at the end of the test.
TEST(CorreccionesForm, TheKindIsChosenOnScreenAndAPageOneSaveClosesIt) {
    Entorno e;
    core::Workspace workspace;
    core::Context ctx{e.sesion, e.dialogos, e.proceso, workspace};
    core::lookups::Targets targets;
    billing::ui::CorreccionesForm form(ctx, targets);
    ASSERT_TRUE(form.load());
    form.show();
    EXPECT_EQ(form.objectName(), "frmcorreciones");
    // fromUtf8 receives only a pointer here and reads to the terminating null, so the caption
    // constants must stay null-terminated.
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8(tc::kCaption.data()));
    QStringList captions;
    for (QLabel* l : form.findChildren<QLabel*>()) captions << l->text();
    EXPECT_TRUE(captions.contains(QString::fromUtf8(tc::kVlrLiquidado.data())));
    EXPECT_FALSE(captions.contains("Anticipos"));
    EXPECT_TRUE(form.vlrLiquidadoBox()->isReadOnly());
    // No kind chosen at first.
    EXPECT_FALSE(form.kindButton(TipoCorreccion::Autocorreccion)->isChecked());
    EXPECT_FALSE(form.kindButton(TipoCorreccion::Llamado)->isChecked());

    ASSERT_TRUE(form.logic().fijarAnio("2010"));
    form.logic().caja().setText("AB123");
    // Leaving the code box is what loads the rows, so the year has to be set before it.
    ASSERT_TRUE(form.logic().caja().leave());
    ASSERT_EQ(form.logic().filas().size(), 2u);
    QTest::mouseClick(form.kindButton(TipoCorreccion::Llamado), Qt::LeftButton);
    EXPECT_EQ(form.correcciones().tipoCorreccion(), TipoCorreccion::Llamado);
    EXPECT_EQ(e.sesion.text("g_modo"), "L");

    QPushButton* guardar = form.button("Guardar");
    ASSERT_NE(guardar, nullptr);
    // A click on a disabled button does nothing, so this check keeps a later failure from being
    // blamed on the save.
    ASSERT_TRUE(guardar->isEnabled());
    QTest::mouseClick(guardar, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // This covers loading too: with no earlier liquidation stored for AB123, no already-billed
    // warning appears, and a page one save announces nothing.
    EXPECT_TRUE(e.dialogos.messages().empty());
    auto bases = e.filas("ICLIQBAS");
    // Both rows are stored although neither income was typed.
    ASSERT_EQ(bases.size(), 2u);
    EXPECT_EQ(e.texto("ICLIQBAS", bases[0], "corrige"), "L");
    // Page 2 was not opened, so the save leaves no charges behind.
    EXPECT_TRUE(e.filas("ICTRAKEL").empty());
}

}  // namespace
}  // namespace facturacion_test
