/*
 * Builds the starting state of the later stages by writing rows straight into the tables, where
 * only the provisioning and the first user go through the program's own classes. The entry point
 * provisions the folder first, then installs the accounting files, the parameters and the
 * establishments. The order counts, because cambiar edits rows that have to exist already, such as
 * the settings row. The helpers share one Escenario and work on the folder under its root; their
 * values come from the scenario's constants.
 */
#include "semilla.h"

#include <gtest/gtest.h>

#include "carpeta.h"
#include "catalog/users.h"
#include "catalog/users_password.h"
#include "core/context.h"
#include "core/install_settings.h"
#include "core/startup.h"
#include "core/workspace.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"

namespace escenario {

namespace {

using billing_test::D;
using billing_test::Fila;
using expr::Value;

std::string s(const char* text) {
    return text;
}

// Cuts the text at fixed positions: the year from 6, the month at 3 and the day at 0, so
// "05/04/2024" gives 2024, 4 and 5. Day and month therefore need both digits.
expr::Date fecha(const char* ddmmyyyy) {
    const std::string t = ddmmyyyy;
    return billing_test::fechaDe(std::stoi(t.substr(6)), std::stoi(t.substr(3, 2)),
                                 std::stoi(t.substr(0, 2)));
}

// Changes fields of row `recno` of a table, its tags kept current.
void cambiar(Escenario& e, std::string_view tabla, uint32_t recno, const Fila& campos) {
    auto t = e.root.open(tabla);
    ASSERT_TRUE(t);
    auto r = t->read(recno);
    ASSERT_TRUE(r.isOk()) << tabla;
    // The edit is made on a copy of the whole row, so fields that `campos` does not name go back
    // with the values they had.
    storage::Record rec = *r;
    for (const auto& [nombre, valor] : campos) {
        const int i = t->fieldIndex(nombre);
        // A misspelt field gives a negative index. Stopping here keeps the cast below from turning
        // it into a huge position, and the row is still unwritten because the update comes after
        // the loop.
        ASSERT_GE(i, 0) << tabla << "." << nombre;
        rec[static_cast<size_t>(i)] = valor;
    }
    ASSERT_TRUE(t->update(recno, rec).isOk()) << tabla;
}

// Runs the real startup over the scenario's root and then adds the first user through the user
// catalogue. The session, dialogs, runner and workspace are local, so none of them outlives this
// call; what remains is what was stored on disk.
void provisionar(Escenario& e) {
    core::Session session;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::InstallSettings install;
    core::Context ctx{session, dialogs, runner, workspace, &install};
    core::Startup startup(ctx);
    ASSERT_TRUE(startup.run({kCarpeta}, e.root.root(), false));
    ASSERT_TRUE(startup.provisioned());

    // The first user: every permission, as the first-user form gives them.
    catalog::Usuarios usuarios(ctx, catalog::PasswordCost::minimal());
    ASSERT_TRUE(usuarios.open());
    auto alta = usuarios.nuevoUsuario();
    ASSERT_TRUE(alta);
    // An EXPECT and not an ASSERT, so the form and the catalogue below are still closed when the
    // user could not be added.
    EXPECT_EQ(alta->aceptar(kUsuario, kClave, kClave), catalog::AgregarUsuario::Outcome::Added);
    usuarios.dialogClosed(*alta);
    usuarios.close();
    workspace.closeAll();
}

void parametros(Escenario& e) {
    // Concepts, their rule tables and their payment priorities after
    // interest, in catalogue order.
    int orden = 0;
    // Interest takes priority 1 before the loop, which is why the concepts below store orden + 1:
    // the first concept gets 2, the second 3.
    e.root.append("ICPRRIDA",
                  {{"codcon", s("INTRS")}, {"descripcio", s("Interéses")}, {"numeprio", 1}});
    for (const Concepto& c : kConceptos) {
        ++orden;
        // The rule letter goes into both cntblzar and generar, so the two fields of a concept
        // start out equal.
        e.root.append("ICCONCEP", {{"codcon", s(c.codigo)},
                                   {"descripcio", s(c.descripcion)},
                                   {"cntblzar", s(c.cntblzar)},
                                   {"generar", s(c.cntblzar)},
                                   {"orden", orden},
                                   {"eliminar", true}});
        billing_test::reglas(e.root, c.codigo,
                             {{.desde = kVigenciaDesde,
                               .hasta = kVigenciaHasta,
                               .porcentaje = c.porcentaje,
                               .valor = c.valor,
                               .condicion = c.condicion,
                               .base = c.base,
                               .descripcio = c.descripcion}});
        e.root.append(
            "ICPRRIDA",
            {{"codcon", s(c.codigo)}, {"descripcio", s(c.descripcion)}, {"numeprio", orden + 1}});
    }

    // The sheet: a row per billed concept with its accounts, then the total.
    int renglon = 0;
    for (const Concepto& c : kConceptos) {
        // The row number grows after this test, so a concept left out of the sheet leaves no gap:
        // with the second of three skipped, the rows are 1 and 2 and the total is 3.
        if (!c.enHoja) continue;
        // The string_view makes == compare characters. A concept marked "F" gets genfac, one
        // marked "P" gets nocntblzar, and another letter leaves both false.
        e.root.append("ICMLQPRV", {{"renglon", ++renglon},
                                   {"actividad", s(c.descripcion)},
                                   {"codcon", s(c.codigo)},
                                   {"cxcvac", s(kCxcVigencia)},
                                   {"cxcvan", s(kCxcAnteriores)},
                                   {"ingvac", s(kIngreso)},
                                   {"descuento", s(kDescuentos)},
                                   {"intvac", s(kIntereses)},
                                   {"intvan", s(kIntereses)},
                                   {"cod_prc", s(kPresupuesto)},
                                   {"cod_prdo", s(kPresupuesto)},
                                   // A concept charged at payment is neither billed
                                   // nor handed over with the bill.
                                   {"genfac", std::string_view(c.cntblzar) == "F"},
                                   {"nocntblzar", std::string_view(c.cntblzar) == "P"}});
    }
    e.root.append("ICMLQPRV", {{"renglon", ++renglon}, {"actividad", s(kTotal)}, {"genfac", true}});

    const std::string anio = std::to_string(kAnio);
    for (const Actividad& a : kActividades)
        e.root.append("ICACTIV", {{"periodo", anio},
                                  {"grupo", s(a.grupo)},
                                  {"codigo", s(a.codigo)},
                                  {"actividad", s(a.nombre)},
                                  {"porcentaje", D(a.tarifa)}});
    // Stops before kAnio: these yearly rates are for earlier years, while the working year gets
    // twelve month rates in ICDIAAC further down.
    for (int y = kPrimerAnioAnterior; y < kAnio; ++y) {
        e.root.append("ICINTEAN", {{"periodo", std::to_string(y)},
                                   {"porcentaje", D(kInteresMensual)},
                                   {"conceptos", s(kConceptosInteres)}});
        e.root.append("ICDESCAN", {{"periodo", std::to_string(y)},
                                   {"porcentaje", D(kDescuento)},
                                   {"conceptos", s(kConceptosInteres)}});
    }

    // The working year's due dates (the template's twelve rows), its month
    // rates and its number series.
    for (uint32_t cuota = 1; cuota <= kVencimientos.size(); ++cuota)
        cambiar(e, "ICFCHVEN", cuota, {{"vence", Value(fecha(kVencimientos[cuota - 1]))}});
    // The month rates of the working year: an establishment that owes an
    // earlier year and the working year is valued with them at a payment
    // date of the working year.
    for (int mes = 1; mes <= 12; ++mes)
        e.root.append("ICDIAAC", {{"periodo", anio},
                                  {"mes", mes},
                                  {"descuento", D("0")},
                                  {"intereses", D(kInteresMensual)},
                                  {"conceptos", s(kConceptosInteres)}});
    e.root.append("ICCONSEC", {{"periodo", anio},
                               {"numfc", s(kNumFactura)},
                               {"numnc", s(kNumNota)},
                               {"numin", s(kNumIngreso)}});
    for (const Banco& b : kBancos)
        e.root.append("ICEBADE", {{"tipo", s(b.tipo)},
                                  {"codigo", s(b.codigo)},
                                  {"nombre", s(b.nombre)},
                                  {"cuenta", s(b.cuenta)}});

    // The settings row: certificates may be printed from the first number;
    // the prescription and annulment accounts. Discounts stay unauthorized.
    cambiar(e, "ICPARAME", 1,
            {{"intepaz", 1},
             {"pazval", D(concepto(kPazSalvo).valor)},
             {"pazsalvo", 1},
             {"codprscrp", s(kCuentaPrescripcion)},
             {"codanulac", s(kCuentaAnulacion)}});
    // The certificates' register starts with its first number available.
    e.root.append("ICCONSEP", {{"numerocon", s(kPrimerPazSalvo)}, {"estado", s("E")}});
}

// Takes the activities from kActividades and not from ICACTIV, so a code has to be in that
// constant even if the table holds it.
void establecimientos(Escenario& e) {
    for (const Establecimiento& m : kEstablecimientos) {
        const Actividad* act = nullptr;
        for (const Actividad& a : kActividades)
            if (std::string_view(a.codigo) == m.actividad) act = &a;
        // Null means that no activity has this code. The ASSERT leaves the function, so this
        // establishment and those after it are not written.
        ASSERT_NE(act, nullptr) << m.actividad;
        // The letter sets at most one of the three flags below: "C" gives industrial false,
        // comercial true, servicios false.
        const std::string_view g = act->grupo;
        // An identification type of 2 is stored as tipo_idest 3 and persona 2; another type gives
        // 1 and 1.
        const bool nit = m.tipoIdent == 2;
        e.root.append("ICMAE", {{"matricula", s(m.matricula)},
                                {"tipo_idest", nit ? 3 : 1},
                                {"num_ide_es", std::to_string(m.numeroIde)},
                                {"nombre_est", s(m.nombre)},
                                {"direccion", s(m.direccion)},
                                {"nombres", s(m.nombres)},
                                {"apellidos", s(m.apellidos)},
                                {"tipo_ident", m.tipoIdent},
                                {"numero_ide", D(std::to_string(m.numeroIde))},
                                {"digveri", m.digito},
                                {"persona", nit ? 2 : 1},
                                {"industrial", g == "I"},
                                {"comercial", g == "C"},
                                {"servicios", g == "S"},
                                {"avisosytab", m.avisos},
                                {"bomberos", m.bomberos},
                                {"activo", true},
                                {"cuotas", m.cuotas}});
        e.root.append("ICMATACT", {{"matricula", s(m.matricula)},
                                   {"cod_activ", s(m.actividad)},
                                   {"grupo", s(act->grupo)}});
    }
}

}  // namespace

// An ASSERT that fails in one step only returns from that step, so the next ones still run. A
// caller has to check HasFatalFailure before going on.
void sembrarHastaEtapa3(Escenario& e) {
    provisionar(e);
    instalarContabilidad(e);
    parametros(e);
    establecimientos(e);
}

}  // namespace escenario
