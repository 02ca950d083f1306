// The dispatch of module codes, KEL42 and the debug hook.
#include <gtest/gtest.h>

#include "core/dispatch.h"
#include "core/text.h"
#include "core_fixture.h"

using core_test::CoreEnv;

// Checks the table of module codes and the Dispatcher that runs a routine for a code. The
// dispatching tests build a CoreEnv, register recording routines or the core's own modules, and
// only then call callmodulo, openDirect or previewReport. What happened is read from the recorded
// names, the log of the fake dialogs, the session and the tables in the data folder. A code,
// opener or preview with nothing registered is passed over silently.
TEST(Dispatch, EveryCodeOfTheTableIsKnownWithItsWindow) {
    struct Case {
        const char* code;
        const char* instance;
        const char* title;
        bool modal;
    } cases[] = {
        {"KEL11", "frmconcep", "Conceptos", true},
        {"KEL15", "frmaccesomod", "Usuarios y Permisos", true},
        {"KEL16", "frmejercicio", "Cierre del Ejercicio", false},
        {"KEL31", "frmmvmtos", "FACTURACIÓN", true},
        {"KEL34", "frmprescrip", "Pagos", true},
        {"KEL35", "frmprescrip", "Prescripción de Deuda", true},
        {"KEL36", "frmprescrip", "Anulación de Deuda", true},
        {"KEL37", "frmcorreciones", "CORRECIÓN", true},
        {"KEL51", "frmreversar", "Reversar", false},
        {"KEL55", "frmcaptusaldo", "Captura de Saldos", false},
        {"KEL56", "frmactualiza", "Cuentas presupuestales", false},
    };
    for (const auto& c : cases) {
        const core::ModuleInfo* m = core::findModule(c.code);
        ASSERT_NE(m, nullptr) << c.code;
        EXPECT_EQ(m->instance, c.instance) << c.code;
        EXPECT_EQ(m->title, c.title) << c.code;
        EXPECT_EQ(m->modal, c.modal) << c.code;
    }
    // The cases above name eleven codes; the total also catches an entry added or removed among
    // the others.
    EXPECT_EQ(core::moduleTable().size(), 21u);
    EXPECT_EQ(core::findModule("KEL43"), nullptr);
}

// KEL43 has no row in the module table, while KEL11 and KEL31 have one but get no routine from
// registerCoreModules. Both kinds, and the empty code, must end without a message and without
// leaving modulo behind.
TEST(Dispatch, ACodeWithoutAnEntryDoesNothing) {
    CoreEnv env;
    core::Dispatcher d(env.ctx);
    core::registerCoreModules(d);
    for (const char* code : {"KEL43", "KEL11", "KEL31", ""}) d.callmodulo(code);
    EXPECT_TRUE(env.dialogs.log().empty());
    EXPECT_FALSE(env.session.has("modulo"));
}

// These three codes share the instance frmprescrip, so a routine can tell them apart only by
// modulo. The calls are out of numerical order to show that the value is set anew for each.
TEST(Dispatch, ModuloIsReadableOnlyWhileTheRoutineRuns) {
    CoreEnv env;
    core::Dispatcher d(env.ctx);
    std::vector<std::string> seen;
    for (const char* code : {"KEL34", "KEL35", "KEL36"})
        d.registerModule(code, [&](core::Context& c) { seen.push_back(c.session.text("modulo")); });
    d.callmodulo("KEL35");
    d.callmodulo("KEL36");
    d.callmodulo("KEL34");
    EXPECT_EQ(seen, (std::vector<std::string>{"KEL35", "KEL36", "KEL34"}));
    // A modeless screen that looks after its creation finds no value.
    EXPECT_FALSE(env.session.has("modulo"));
}

TEST(Dispatch, AGateRefusesACode) {
    CoreEnv env;
    core::Dispatcher d(env.ctx);
    int runs = 0;
    // The routine is registered so that a count of zero can come only from the gate, which refuses
    // by returning false.
    d.registerModule("KEL21", [&](core::Context&) { ++runs; });
    d.setGate([](std::string_view code) { return code != "KEL21"; });
    d.callmodulo("KEL21");
    EXPECT_EQ(runs, 0);
}

TEST(Dispatch, ReorganizationFromTheMenuAsksFirst) {
    CoreEnv env;
    core::Dispatcher d(env.ctx);
    core::registerCoreModules(d);
    // The answer has to be queued before the call that asks for it.
    env.dialogs.expectAsk("Desea Reorganizar los archivos?", false);
    d.callmodulo("KEL52");
    env.dialogs.expectAsk("Desea Reindexar los archivos", false);
    // The code is written in lower case here and still finds KEL53.
    d.callmodulo("kel53");
    ASSERT_EQ(env.dialogs.log().size(), 2u);
    EXPECT_EQ(env.dialogs.log()[0].icon, core::Icon::Question);
    EXPECT_EQ(env.dialogs.log()[0].title, "Rerirezar o Zedadeze");
    EXPECT_TRUE(std::filesystem::is_empty(env.data()));
}

TEST(Dispatch, Kel42CopiesTheEstablishmentsReplacingTheCopy) {
    CoreEnv env;
    storage::Layout l{{"MATRICULA", 'C', 5, 0}, {"NOMBRE_EST", 'C', 20, 0}};
    ASSERT_TRUE(test_support::writeTable(env.data() / "ICMAE.DBF", l,
                                         {{"00001", "UNO"}, {"00002", "DOS"}}));
    // The old copy has another layout, so KEL42 has to replace the table; appending to it would
    // leave the field VIEJO.
    ASSERT_TRUE(
        test_support::writeTable(env.data() / "ICMAETEMPO.DBF", {{"VIEJO", 'C', 3, 0}}, {{"X"}}));
    core::Dispatcher d(env.ctx);
    core::registerCoreModules(d);
    d.callmodulo("KEL42");
    auto rows = test_support::readRows(env.data() / "ICMAETEMPO.DBF");
    ASSERT_EQ(rows.size(), 2u);
    // Character fields come back padded to their width, here 20, hence the trim.
    EXPECT_EQ(core::text::trimRight(rows[1][1].text()), "DOS");
    EXPECT_EQ(core_test::fieldNames(env.data() / "ICMAETEMPO.DBF"),
              (std::vector<std::string>{"MATRICULA", "NOMBRE_EST"}));
    EXPECT_TRUE(env.dialogs.log().empty());
}

TEST(Dispatch, DirectOpenersAndTheReportPreviewAreHooks) {
    CoreEnv env;
    core::Dispatcher d(env.ctx);
    d.openDirect("FRMREPORTE");  // nothing registered: nothing happens
    d.previewReport("informes/establecimientos");
    std::vector<std::string> opened;
    d.registerDirect("frmcaja", [&](core::Context&) { opened.push_back("frmcaja"); });
    d.setReportPreview([&](core::Context&, const std::string& l) { opened.push_back(l); });
    // Registered in lower case and opened in upper case: the name matches either way.
    d.openDirect("FRMCAJA");
    d.previewReport("informes/establecimientos");
    EXPECT_EQ(opened, (std::vector<std::string>{"frmcaja", "informes/establecimientos"}));
}

// Passes when each form of the call returns; there is no result to compare.
TEST(Altd, DoesNothing) {
    core::ALTD();
    core::ALTD(true);
    core::ALTD(false);
    SUCCEED();
}
