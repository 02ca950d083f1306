// Engine errors reach the clerk as Spanish sentences: the mapping by kind,
// and a stop message of the reindexing shown by the real message boxes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "core/engine_messages.h"
#include "core/maintenance.h"
#include "core/ui/qt_dialogs.h"
#include "core_fixture.h"
#include "test_support/qt_environment.h"

namespace {

// Checks how storage errors become the Spanish sentences the clerk reads, first as a plain
// mapping, then in the boxes KEL53 opens. The environment prepares Qt and the Spanish texts; it is
// registered before the tests run and belongs to googletest, which deletes it. In the second test
// a table is held open while a timer answers each box and keeps its text.
[[maybe_unused]] auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(
    new test_support::QtEnvironment("core_dialogs_test", [] { core::ui::installSpanish(); }));

using storage::Status;

// The kind alone does not settle the sentence. Corrupt, ioError and invalid each give two, told
// apart by the message of the status, and the field name AUX_8 is taken from that message too.
TEST(SpanishMessage, EachKindOfEngineErrorReadsInSpanish) {
    struct Case {
        const char* name;
        Status status;
        std::string expected;
    };
    const Case cases[] = {
        {"in use", Status::locked("table ICMAE.DBF is in use by another user"),
         "La tabla está en uso por otra estación de trabajo; inténtelo de nuevo cuando la deje "
         "libre."},
        {"damaged table", Status::corrupt("damaged table /d/ICMAE.DBF"),
         "El archivo de la tabla está dañado."},
        {"damaged index", Status::corrupt("damaged index file /d/ICMAE.CDX"),
         "El archivo de índices de la tabla está dañado."},
        {"missing file", Status::notFound("table /d/ICMAE.DBF does not exist"),
         "No se encuentra el archivo de la tabla."},
        {"full disk", Status::ioError("write to ICMAE.DBF failed: No space left on device"),
         "No queda espacio en el disco."},
        {"other disk fault", Status::ioError("read failed: Input/output error"),
         "No se pudo leer o escribir el archivo en el disco."},
        {"field present", Status::invalid("ICMAE.DBF already has a field named AUX_8"),
         "La tabla ya tiene un campo llamado AUX_8."},
        {"other refusal", Status::invalid("bad index tag name: x y"),
         "La tabla no admite la operación pedida."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::spanishMessage(c.status), c.expected) << c.name;
        EXPECT_EQ(core::tableError("ICMAE", c.status), "ICMAE: " + c.expected) << c.name;
    }
    EXPECT_EQ(core::spanishMessage(Status::ok()), "");
}

// Answers every message box as it opens: "Sí" to questions, "Aceptar" to the
// rest, and keeps their texts.
struct BoxAnswerer {
    std::vector<QString> texts;
    // Declared after texts, so it is destroyed first and cannot fire into a list that is gone.
    QTimer timer;
    BoxAnswerer() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The timer also ticks while no box is open.
            if (!box) return;
            texts.push_back(box->text());
            // button() gives null when the box lacks that button, which tells a question from a
            // message.
            if (auto* yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->button(QMessageBox::Ok)->click();
        });
        // Keeps repeating, because KEL53 opens several boxes and each one blocks it until a tick
        // clicks a button.
        timer.start(10);
    }
};

TEST(SpanishMessage, ReindexingATableInUseElsewhereStopsInSpanish) {
    core_test::Provisioned env;
    // Another workstation holds ICMAE for exclusive use.
    auto other = storage::Table::open(env.table("ICMAE"), {storage::OpenMode::Exclusive});
    // The exclusive hold lasts as long as this handle, which must outlive the call to KEL53.
    ASSERT_TRUE(other);

    core::ui::QtDialogs dialogs;
    // Shares the session and workspace of env but shows real boxes in place of its fake dialogs.
    core::Context ctx{env.session, dialogs, env.runner, env.workspace, &env.install};
    BoxAnswerer answers;
    core::KEL53(ctx, true);

    // The question, the stop for ICMAE and the closing message: one refused table does not end the
    // run.
    ASSERT_EQ(answers.texts.size(), 3u);
    EXPECT_EQ(answers.texts[0], "Desea Reindexar los archivos");
    EXPECT_EQ(answers.texts[1],
              "No se pudo procesar la tabla ICMAE: La tabla está en uso por otra estación de "
              "trabajo; inténtelo de nuevo cuando la deje libre.");
    EXPECT_EQ(answers.texts[2], "Proceso Finalizado");
}

}  // namespace
