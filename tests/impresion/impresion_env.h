#pragma once
// The data folder of the print tests, inside a program root that holds the
// shipped layouts: establishment AB123 with one concept (RORAZ) billed for
// 2009, 2010 and twice for 2011 (the working year), paid on 01/04/2011; a
// prompt-payment rate of 10 % on RORAZ for April 2010 and a schedule of
// 2011 rates for the bill; three entities, two of them listed on bills.
#include <filesystem>
#include <memory>

#include "carpeta.h"
#include "core/context.h"
#include "core/settings.h"
#include "payments/impresion.h"
#include "payments/pagos.h"
#include "test_support/data_folder.h"
#include "test_support/fake_dialogs.h"
#include "test_support/fake_report_viewer.h"
#include "test_support/recording_process_runner.h"
#include "test_support/temp_dir.h"

namespace impresion_test {

using billing_test::D;
using billing_test::fechaDe;
using billing_test::Fila;

inline const expr::Date kPago = fechaDe(2011, 4, 1);

inline Fila cargo(const char* numero, int anio, const char* monto, expr::Date vence) {
    return {{"apu_dir", std::string("AB123")},
            {"tipo", std::string("FC")},
            {"numero", std::string(numero)},
            {"codcon", std::string("RORAZ")},
            {"prdopago", anio},
            {"monto", D(monto)},
            {"emision", fechaDe(anio, 3, 1)},
            {"vence", vence},
            {"codigo", std::string("1305RORAZ")},
            {"detalle", std::string("Impuesto")},
            {"base_imp", D("1000")}};
}

inline Fila tasa(const char* periodo, int mes, const char* descuento) {
    return {{"periodo", std::string(periodo)},
            {"mes", mes},
            {"descuento", D(descuento)},
            {"conceptos", std::string("RORAZ")}};
}

// Fills a data folder; `root` is its program root.
inline void llenar(test_support::TempDataFolder& c, core::Session& s) {
    billing_test::prepararSesion(s, fechaDe(2011, 6, 15));
    s.set(core::settings::kDorumcamino, c.root().string() + "/");
    s.set(core::settings::kCamino, c.path().string());
    s.set(core::settings::kCaminoNombre, c.dataName());
    s.set(core::settings::kFechalimite, std::string());  // as the start-up declares it
    s.set("g_liqinteres", 1);
    s.set("g_fechaliq", 2);
    c.table("ICMAE", {{{"matricula", std::string("AB123")},
                       {"cuotas", 1},
                       {"nombre_est", std::string("Tienda La Económica")},
                       {"num_ide_es", std::string("900123456")},
                       {"apellidos", std::string("Peña")},
                       {"nombres", std::string("Ana")},
                       {"direccion", std::string("Calle 5 # 3-20")},
                       {"comercial", true}}});
    std::vector<Fila> bases;
    for (const char* y : {"2009", "2010", "2011"})
        bases.push_back({{"matricula", std::string("AB123")},
                         {"periodo", std::string(y)},
                         {"registro", std::string("01")},
                         {"ingresosbr", D("5000000")},
                         {"emision", fechaDe(2009, 3, 1)}});
    c.table("ICLIQBAS", bases);
    c.table("ICMLQPRV", {{{"renglon", 1},
                          {"actividad", std::string("RORAZ")},
                          {"codcon", std::string("RORAZ")},
                          {"cxcvac", std::string("CXC")}}});
    c.table("ICCONCEP", {{{"codcon", std::string("RORAZ")},
                          {"descripcio", std::string("Impuesto")},
                          {"cntblzar", std::string("F")},
                          {"generar", std::string("F")}}});
    billing_test::reglas(c, "RORAZ", {{.porcentaje = "0"}});
    c.table("ICPARAME", {{{"sdmlv", D("40000")}, {"autodesc", 1}}});
    c.table("ICTRAKEL", {cargo("IC000011", 2009, "100000", fechaDe(2009, 4, 30)),
                         cargo("IC000012", 2010, "200000", fechaDe(2010, 4, 30)),
                         cargo("IC000013", 2011, "300000", fechaDe(2011, 4, 30)),
                         cargo("IC000014", 2011, "400000", fechaDe(2011, 6, 30))});
    c.table("ICINTEAN");
    c.table("ICDESCAN");
    std::vector<Fila> meses;
    for (int m = 1; m <= 12; ++m) meses.push_back(tasa("2010", m, m == 4 ? "10" : "0"));
    // The bill's schedule: April and May one group (May), June, August; July
    // without discount; March is before the payment date.
    for (auto [m, d] : {std::pair{3, "20"}, {4, "10"}, {5, "10"}, {6, "5"}, {7, "0"}, {8, "3"}})
        meses.push_back(tasa("2011", m, d));
    c.table("ICDIAAC", meses);
    c.table("ICMATDES");
    c.table("ICDESESP");
    c.table("ICEBADE", {{{"tipo", std::string("FE")},
                         {"codigo", std::string("110505")},
                         {"nombre", std::string("Caja")},
                         {"recibo", false}},
                        {{"tipo", std::string("DP")},
                         {"codigo", std::string("111005")},
                         {"nombre", std::string("Banco Agrario")},
                         {"cuenta", std::string("4-0123-4567")},
                         {"recibo", true}},
                        {{"tipo", std::string("DP")},
                         {"codigo", std::string("111010")},
                         {"nombre", std::string("Banco de Bogotá")},
                         {"cuenta", std::string("987-65432-1")},
                         {"recibo", true}}});
    c.table("ICCONSEC", {{{"periodo", std::string("2011")},
                          {"numfc", std::string("IC000100")},
                          {"numnc", std::string("IC000200")},
                          {"numin", std::string("IC000300")}}});
    c.table("ICFRMPGO");
    c.table("ICRECIBO");
    // The shipped layouts.
    std::filesystem::copy(std::filesystem::path(IMPRESION_SOURCE_ROOT) / "informes",
                          c.root() / "informes", std::filesystem::copy_options::recursive);
}

// The data folder in its program root, the ports, and the payments screen
// with AB123 loaded at the payment date and its first `marcas` rows marked.
struct Entorno {
    explicit Entorno(int marcas = 3) : carpeta(test_support::TempDataFolder::InProgramRoot{false}) {
        llenar(carpeta, session);
        auto p = payments::Pagos::abrir(session, dialogs, "KEL34");
        EXPECT_TRUE(p.isOk());
        pagos = std::move(p.value());
        EXPECT_TRUE(pagos->cambiarFecha(kPago));
        EXPECT_TRUE(pagos->cargar("AB123"));
        for (int i = 0; i < marcas; ++i) pagos->marcar(i);
        ctx.viewer = &viewer;
        dialogs.clear();
    }

    // The print button with a dialog run by `dialogo`.
    void imprimir(const std::function<void(payments::OpcionesImpresion&)>& dialogo) {
        payments::ImpresionPagos imp(ctx, *pagos);
        payments::ImpresionPagos::Vista v;
        v.opciones = dialogo;
        v.pantalla = [this](bool visible) { pantalla.push_back(visible); };
        imp.imprimir(v);
    }

    test_support::TempDataFolder carpeta;
    core::Session session;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    test_support::TempDir pdfs;
    test_support::FakeReportViewer viewer{pdfs.path()};
    core::Context ctx{session, dialogs, runner, workspace};
    std::unique_ptr<payments::Pagos> pagos;
    std::vector<bool> pantalla;
};

}  // namespace impresion_test
