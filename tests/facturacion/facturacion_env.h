/*
 * Gives each test its own data folder, a session dated 15/06/2011 and the billing logic opened on
 * both. Small functions build single table rows, hoja turns a list of concepts into the sheet with
 * its concept and rule tables, and Entorno puts them together: the constructor fills the folder,
 * abrir returns the screen with the due-date dialog already answered, and cargar brings in an
 * establishment. A test that needs other data writes the table again with carpeta.crear before the
 * step that reads it. The readers go back to the folder, so they show what was stored and not what
 * the screen holds.
 */
#pragma once
// The small data folder of the billing screen's tests: establishment AB123
// (two activities, three instalments), CD456 (no activities), an activity
// catalogue with a fixed-value row, the series of the working year 2011 and
// the staging tables; the sheet is given by each test.
#include <string>
#include <vector>

#include "billing/facturacion.h"
#include "carpeta.h"
#include "core/settings.h"
#include "core/text.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"

namespace facturacion_test {

using billing_test::Carpeta;
using billing_test::D;
using billing_test::fechaDe;
using billing_test::Fila;
using billing_test::Regla;
using expr::Date;
using expr::Decimal;
using test_support::FakeDialogs;

// A concept row of the sheet with a fixed amount (valor), or a percentage
// of the page-1 tax when `porcentaje` is given; or a formula row when
// `codcon` is empty (`actividad` then holds "label=expression").
struct RenglonHoja {
    std::string codcon;
    std::string actividad;
    std::string valor = "0";
    std::string porcentaje = "0";
    // With "P" the concept shows on the sheet but is left out of the posting.
    std::string cntblzar = "F";
};

// `cuotas` is the number of instalments the establishment asks for; a save may write another one
// back. The owner is the same for all codes.
inline Fila establecimiento(const char* matricula, int cuotas, const char* aux4 = "") {
    return {{"matricula", std::string(matricula)},
            {"nombre_est", std::string("Tienda ") + matricula},
            {"nombres", std::string("Ana")},
            {"apellidos", std::string("Ruiz")},
            {"num_ide_es", std::string("900123")},
            {"numero_ide", 4455},
            {"activo", true},
            {"cuotas", cuotas},
            {"aux_4", std::string(aux4)}};
}

// `porcentaje` is a rate per thousand: 7 on a base of 45,000,000 gives 315,000. With rate 0 and a
// `valor` of 120000 the tax is that fixed amount. `factor` is text applied to the product: rate 10
// on 1000 gives 10, and "*2" makes it 20.
inline Fila actividad(const char* codigo, const char* porcentaje, const char* valor = "0",
                      const char* factor = "") {
    return {{"codigo", std::string(codigo)},
            {"grupo", std::string("C")},
            {"actividad", std::string("Actividad ") + codigo},
            {"porcentaje", D(porcentaje)},
            {"valor", D(valor)},
            {"factor", std::string(factor)}};
}

// The group is the "C" that actividad writes, so the pair finds its catalogue row.
inline Fila asignada(const char* matricula, const char* codigo) {
    return {{"matricula", std::string(matricula)},
            {"cod_activ", std::string(codigo)},
            {"grupo", std::string("C")}};
}

// The concept code is appended to each account: RORAZ gets 1305RORAZ, 1310RORAZ and 4105RORAZ. An
// account in a posted row therefore shows both the column it came from and the concept. Calling
// this again replaces the sheet.
inline void hoja(Carpeta& c, const std::vector<RenglonHoja>& renglones) {
    std::vector<Fila> filas, conceptos;
    int n = 0;
    for (const auto& r : renglones) {
        // Formula rows are counted too, so `renglon` follows the order of the list.
        ++n;
        filas.push_back({{"renglon", n},
                         {"actividad", r.actividad.empty() ? r.codcon : r.actividad},
                         {"codcon", r.codcon},
                         {"cxcvac", std::string("1305") + r.codcon},
                         {"cxcvan", std::string("1310") + r.codcon},
                         {"ingvac", std::string("4105") + r.codcon},
                         {"cod_prc", std::string("PRC")},
                         {"an_prc", std::string("ANPRC")}});
        // A formula row belongs to no concept, so it gets neither a concept row nor a rule.
        if (r.codcon.empty()) continue;
        conceptos.push_back({{"codcon", r.codcon},
                             {"descripcio", std::string("Concepto ") + r.codcon},
                             {"cntblzar", r.cntblzar},
                             {"generar", std::string("F")}});
        c.reglas(r.codcon, {{.porcentaje = r.porcentaje, .valor = r.valor}});
    }
    c.crear("ICMLQPRV", filas);
    c.crear("ICCONCEP", conceptos);
}

// RORAZ 500,000, AVYTA 75,000, BOMBE 90,000 and the total row.
inline std::vector<RenglonHoja> hojaBasica() {
    // The total is 665,000. There is no FORMU row, and a save on this sheet makes a single
    // instalment even though AB123 asks for three.
    return {{"RORAZ", "", "500000"},
            {"AVYTA", "", "75000"},
            {"BOMBE", "", "90000"},
            {"", "TOTAL=RORAZ+AVYTA+BOMBE"}};
}

class Entorno {
public:
    // The session comes first, then the tables, including the empty ones a save writes to. A test
    // may replace any of them before it opens the screen.
    Entorno() {
        billing_test::prepararSesion(sesion, fechaDe(2011, 6, 15));
        sesion.set(core::settings::kCamino, carpeta.data().string());
        sesion.set(core::settings::kDorumcamino, carpeta.data().string() + "/");
        carpeta.crear("ICMAE", {establecimiento("AB123", 3), establecimiento("CD456", 2)});
        // Activity 200 is in the catalogue but assigned to nobody, which the tests use to have a
        // code refused.
        carpeta.crear("ICACTIV", {actividad("101", "7"), actividad("102", "5"),
                                  actividad("200", "0", "120000")});
        carpeta.crear("ICMATACT", {asignada("AB123", "101"), asignada("AB123", "102")});
        carpeta.crear("ICLIQBAS");
        carpeta.crear("ICTRAKEL");
        carpeta.crear("ICCONLIQ");
        // Invoice and note numbers start apart, at 10 and 20, so a posted row shows which series
        // each came from.
        carpeta.crear("ICCONSEC", {{{"periodo", std::string("2011")},
                                    {"numfc", std::string("IC000010")},
                                    {"numnc", std::string("IC000020")},
                                    {"numin", std::string("IC000001")}}});
        for (const char* t : {"ICTRACON", "ICTRAPRE", "ICTRABAN", "ICDIR"}) carpeta.crear(t);
        hoja(carpeta, hojaBasica());
    }

    // The dialog callback captures `this`, so the Entorno must outlive the screen and stay in
    // place. A failed opening records a failure and returns null.
    std::unique_ptr<billing::Facturacion> abrir() {
        auto f = billing::Facturacion::abrir(sesion, dialogos, proceso);
        EXPECT_TRUE(f.isOk());
        if (!f) return nullptr;
        auto p = std::move(f).value();
        p->setPedirVencimientos([this](const billing::PeticionVencimientos& pet) {
            // Kept before the answer is worked out, so a cancelled dialog is recorded as well.
            peticiones.push_back(pet);
            if (!respuestaFechas) return std::optional<std::vector<std::string>>();
            std::vector<std::string> v;
            // One date per amount: surplus answers are ignored and missing ones filled in.
            for (size_t i = 0; i < pet.montos.size(); ++i) {
                // Index 0 gives 30/07/2011 and index 3 gives 30/10/2011, without the padding zero.
                // The sixth instalment falls in December, the last month this can fill.
                const int mes = static_cast<int>(i) + 7;
                v.push_back(i < respuestaFechas->size()
                                ? (*respuestaFechas)[i]
                                : (mes < 10 ? "30/0" : "30/") + std::to_string(mes) + "/2011");
            }
            return std::optional<std::vector<std::string>>(v);
        });
        return p;
    }

    // Year, then the code box left: the establishment loaded.
    bool cargar(billing::Facturacion& f, const char* matricula, const char* anio = "2010") {
        // The year goes first, since it decides which stored bases the code box loads; a refused
        // year leaves the code untyped. The default 2010 is the year before the working year.
        if (!f.fijarAnio(anio)) return false;
        f.caja().setText(matricula);
        return f.caja().leave();
    }

    std::vector<storage::Record> filas(const char* tabla) const { return carpeta.filas(tabla); }
    expr::Value campo(const char* tabla, const storage::Record& r, const char* nombre) const {
        return carpeta.campo(tabla, r, nombre);
    }
    // Only the blanks on the right are cut; leading ones stay and make a comparison fail. A value
    // that is not text gives "".
    std::string texto(const char* tabla, const storage::Record& r, const char* nombre) const {
        expr::Value v = campo(tabla, r, nombre);
        return v.isText() ? core::text::trimmedRight(v.text()) : std::string();
    }
    // A value that is not a number reads as zero.
    Decimal numero(const char* tabla, const storage::Record& r, const char* nombre) const {
        expr::Value v = campo(tabla, r, nombre);
        return v.isNumber() ? v.number() : Decimal();
    }

    Carpeta carpeta;
    core::Session sesion;
    FakeDialogs dialogos;
    test_support::RecordingProcessRunner proceso;
    // The dates the dialog answers with (nullopt: cancelled); missing ones
    // are filled with the 30th of July, August ...
    std::optional<std::vector<std::string>> respuestaFechas = std::vector<std::string>{};
    // One entry per dialog opened, in order, with the instalment amounts it was given.
    std::vector<billing::PeticionVencimientos> peticiones;
};

}  // namespace facturacion_test
