// The contract every screen test relies on: FakeDialogs records what was
// shown, answers only what the test scripted, and fails the test otherwise.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "test_support/fake_dialogs.h"

using test_support::FakeDialogs;

// Drives the fake through the core::Dialogs port, as a screen would, then reads back what it
// recorded and how it used its script. Answers are queued with expectAsk and expectFile before the
// call that needs them, and log() keeps the calls in the order they were made. The failure cases
// wrap the fake in EXPECT_NONFATAL_FAILURE, so the failure it raises is itself the expected
// result.
TEST(FakeDialogsContract, RecordsEveryMessageWithTextIconAndTitle) {
    FakeDialogs fake;
    core::Dialogs& d = fake;  // screens see the port, with its default titles
    d.stop("Matricula no existe o no esta activa");
    d.info("Proceso finalizado", "Rerirezar O Zedadeze");
    d.message(core::Icon::None, "¡Ha seleccionado una Cuenta Mayor!");
    d.notice("Principio de fichero");
    // A notice enters log() but not messages(), so four calls give three messages and the notice
    // sits at log index 3.
    auto m = fake.messages();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].icon, core::Icon::Stop);
    EXPECT_EQ(m[0].title, "Rerirezar o Zedadeze");
    EXPECT_EQ(m[1].icon, core::Icon::Information);
    EXPECT_EQ(m[1].title, "Rerirezar O Zedadeze");
    EXPECT_EQ(m[2].icon, core::Icon::None);
    EXPECT_EQ(m[2].text, "¡Ha seleccionado una Cuenta Mayor!");
    ASSERT_EQ(fake.log().size(), 4u);
    EXPECT_EQ(fake.log()[3].kind, FakeDialogs::Kind::Notice);
}

TEST(FakeDialogsContract, AnswersScriptedQuestionsInOrder) {
    FakeDialogs fake;
    core::Dialogs& d = fake;
    fake.expectAsk("Desea Reindexar los archivos", true);
    // Scripted without a text, the answer serves whatever question comes next.
    fake.expectAsk(false);
    EXPECT_TRUE(d.ask("Desea Reindexar los archivos"));
    EXPECT_FALSE(d.ask("otra pregunta"));
    EXPECT_EQ(fake.pending(), 0u);
    ASSERT_EQ(fake.log().size(), 2u);
    EXPECT_EQ(fake.log()[0].kind, FakeDialogs::Kind::Question);
    EXPECT_EQ(fake.log()[0].title, "Rerirezar o Zedadeze");
    EXPECT_TRUE(fake.log()[0].answer);
}

TEST(FakeDialogsContract, UnscriptedQuestionFailsTheTestAndAnswersNo) {
    // The macro wants exactly one failure, so the inner EXPECT_FALSE must hold: the fake has to
    // answer no as well as report.
    EXPECT_NONFATAL_FAILURE(
        {
            FakeDialogs fake;
            core::Dialogs& d = fake;
            EXPECT_FALSE(d.ask("¿Desea continuar?"));
        },
        "unscripted question");
}

TEST(FakeDialogsContract, QuestionOtherThanScriptedFails) {
    // Exactly one failure is allowed, so the mismatched question must also use up the scripted
    // answer; otherwise the fake would report it again as never used.
    EXPECT_NONFATAL_FAILURE(
        {
            FakeDialogs fake;
            core::Dialogs& d = fake;
            fake.expectAsk("Desea Reorganizar los archivos?", true);
            d.ask("Desea Reindexar los archivos");
        },
        "was scripted");
}

TEST(FakeDialogsContract, UnusedScriptedAnswerFailsAtTheEnd) {
    // The fake must be destroyed inside the macro's block, because the failure is raised as it
    // goes out of scope.
    EXPECT_NONFATAL_FAILURE(
        {
            FakeDialogs d;
            d.expectAsk("Desea Reorganizar los archivos?", true);
        },
        "never used");
}

TEST(FakeDialogsContract, FilePickersAnswerScriptedOrFail) {
    {
        FakeDialogs d;
        // Open and save pickers draw on one queue in script order, and nullopt scripts a picker
        // that returns no file.
        d.expectFile(std::string("informes/x.frx"));
        d.expectFile(std::nullopt);
        EXPECT_EQ(d.openFile("Reporte", "informes", "Reportes (*.frx)"), "informes/x.frx");
        EXPECT_EQ(d.saveFile("Guardar", ".", "*.xls"), std::nullopt);
    }
    EXPECT_NONFATAL_FAILURE(
        {
            FakeDialogs d;
            d.openFile("Reporte", "informes", "Reportes (*.frx)");
        },
        "unscripted file picker");
}
