// The general parameters list: its rows, what choosing each code opens, the
// selector the account codes set, and the toolbars while it is open.
#include <gtest/gtest.h>

#include "catalog/parametros.h"
#include "core/dispatch.h"
#include "core/lookups/targets.h"
#include "params_env.h"

using catalog::Pantalla;
using params_test::Env;

namespace {

// Keeps the opened screens in call order, so a test can check which ones opened and also that none
// did.
struct Vista : catalog::ParametrosView {
    std::vector<Pantalla> abiertas;
    void abrir(Pantalla p) override { abiertas.push_back(p); }
};

// Records the toolbar switches as a sequence. The other overrides exist because the interface
// requires them and do nothing.
struct Shell : core::Shell {
    std::vector<bool> toolbars;
    std::string caption() const override { return "vorka"; }
    void setToolbarsEnabled(bool e) override { toolbars.push_back(e); }
    void setPadEnabled(std::string_view, bool) override {}
    void setBarEnabled(std::string_view, int, bool) override {}
    void quit() override {}
};

// Finds a row by its code, so the tests don't depend on the order of the list. It returns the
// first match, or -1 when no row has the code.
int filaDe(const catalog::Parametros& p, std::string_view codigo) {
    for (size_t i = 0; i < p.filas().size(); ++i)
        if (p.filas()[i].codigo == codigo) return static_cast<int>(i);
    return -1;
}

}  // namespace

TEST(Parametros, ListsTheTemplateRowsAndOpensEachCodesScreen) {
    Env env;
    Shell shell;
    env.ctx.shell = &shell;
    Vista vista;
    {
        // The inner scope ends the life of p before the last check, so that its destructor has run
        // by then.
        catalog::Parametros p(env.ctx, &vista);
        ASSERT_TRUE(p.open().isOk());
        EXPECT_EQ(shell.toolbars, std::vector<bool>{false});
        ASSERT_EQ(p.filas().size(), 16u);
        EXPECT_EQ(p.filas()[0].codigo, "ROUND");
        EXPECT_EQ(p.filas()[0].descripcio, "Parametrizar Redondeos");

        const std::pair<const char*, Pantalla> codes[] = {
            {"ROUND", Pantalla::Redondeo},        {"FEVEN", Pantalla::FechasVencimiento},
            {"PARCO", Pantalla::Consecutivos},    {"EBADE", Pantalla::Bancos},
            {"CINMO", Pantalla::CalculoDias},     {"AUDES", Pantalla::Descuentos},
            {"SANEX", Pantalla::Extemporaneidad}, {"CAUXI", Pantalla::CamposAuxiliares},
            {"CONCE", Pantalla::ConceptosUnaVez}, {"TIPLI", Pantalla::TipoLiquidacion},
            {"SDMLV", Pantalla::Sdmlv},
        };
        for (const auto& [code, screen] : codes) {
            SCOPED_TRACE(code);
            // Emptied on each pass, so the vector compared below can hold nothing but the screen
            // this code opened.
            vista.abiertas.clear();
            // The screen is reported twice, as the return value and through the view, and both
            // must agree.
            EXPECT_EQ(p.elegir(filaDe(p, code)), screen);
            EXPECT_EQ(vista.abiertas, std::vector<Pantalla>{screen});
        }

        // "PAREC" opens nothing; neither does a row out of range.
        vista.abiertas.clear();
        EXPECT_EQ(p.elegir(filaDe(p, "PAREC")), Pantalla::Ninguna);
        EXPECT_EQ(p.elegir(99), Pantalla::Ninguna);
        EXPECT_TRUE(vista.abiertas.empty());

        // The account codes set the selector the account screen reads; it
        // stays set afterwards.
        p.elegir(filaDe(p, "ANUDE"));
        // This is the same session key that holds "PARAFACT" after the invoice format editor
        // opens, so its value depends on which screen set it last.
        EXPECT_EQ(env.session.text("F4DE"), "ANULACION");
        p.elegir(filaDe(p, "PRSDE"));
        EXPECT_EQ(env.session.text("F4DE"), "PRESCRIPCION");
        // Both choices also open their screen. The vector was last cleared before "PAREC", so it
        // holds exactly these two, in order.
        EXPECT_EQ(vista.abiertas,
                  (std::vector<Pantalla>{Pantalla::Anulacion, Pantalla::Prescripcion}));
    }
    // Closing (here by the destructor) gives the toolbars back once.
    EXPECT_EQ(shell.toolbars, (std::vector<bool>{false, true}));
}

TEST(Parametros, ReportScreensOpenThroughTheirDirectOpenersWhenRegistered) {
    Env env;
    // The dispatcher is built on the same context that Parametros receives, and that context is
    // the one link between them here.
    core::Dispatcher dispatcher(env.ctx);
    Vista vista;
    catalog::Parametros p(env.ctx, &vista);
    ASSERT_TRUE(p.open().isOk());
    // Not registered yet: nothing happens.
    EXPECT_EQ(p.elegir(filaDe(p, "INFOR")), Pantalla::Recibo);
    std::vector<std::string> opened;
    dispatcher.registerDirect("frmrecibo", [&](core::Context&) { opened.push_back("frmrecibo"); });
    dispatcher.registerDirect("frmconsesalvo",
                              [&](core::Context&) { opened.push_back("frmconsesalvo"); });
    p.elegir(filaDe(p, "INFOR"));
    p.elegir(filaDe(p, "PAZSA"));
    // One "frmrecibo" although INFOR was chosen twice: the first choice came before the
    // registration and is not replayed later.
    EXPECT_EQ(opened, (std::vector<std::string>{"frmrecibo", "frmconsesalvo"}));
    // Report screens bypass the view entirely, with or without a registered opener.
    EXPECT_TRUE(vista.abiertas.empty());
}
