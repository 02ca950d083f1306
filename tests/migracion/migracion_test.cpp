// The import from the earlier version: one fixture of three establishments
// (one registered before, one whose movement code differs from its
// registration code), their charge history and catalogues, imported on
// 15/06/2026; then the question, the second runs, the missing tables and a
// run killed or failing midway.
#include "processes/migracion.h"

#include <gtest/gtest.h>

#include "anterior.h"
#include "processes/mensajes_migracion.h"
#include "storage/folder.h"
#include "storage/transaction.h"
#include "test_support/matar.h"

using migracion_test::Entorno;
using test_support::FakeDialogs;

namespace {

// The earlier version's tables, named in mixed case and extension.
const char* kAnterior = R"({
 "icemp.dbf": {"kind": "ICEMP", "rows": [
  {"codpre": "00001", "codemp": "00001", "apellido": "Tienda Uno", "nombre": "PEREZ GOMEZ ANA",
   "tip_doc": "C", "cedula": "12345678", "direc1": "Calle 1", "direc2": "Carrera 2",
   "ubica": "Centro", "ubica2": "Norte", "telef1": "555", "obs_act1": "antigua",
   "fiscri": "2001-02-03", "pnoc": "N", "pmed": "S", "grupo0": "COMR", "grupo1": "101",
   "cla_cat": "101", "est_ic": "A"},
  {"codpre": "00002", "codemp": "90002", "apellido": "Ferreteria", "nombre": "FERRETERIA DOS SAS",
   "tip_doc": "N", "cedula": "900123-4", "pnoc": "S", "pmed": "N", "grupo0": "INDU",
   "grupo1": "C1", "cla_cat": "C1", "est_ic": "I"},
  {"codpre": "00003", "codemp": "00003", "apellido": "Otra", "nombre": "X", "tip_doc": "C",
   "grupo0": "SERV", "grupo1": "102", "cla_cat": "102", "est_ic": "A"}]},
 "ICHIS.DBF": {"kind": "ICHIS", "rows": [
  {"codpre": "00001", "codemp": "00001", "codcon": "A00", "ano": 2025, "monto": 500, "abo_con": 0,
   "variac_3": 10000, "aux_1": "1305", "desde": "2025-03-01", "numero": "IC000010",
   "comproba": "IC000020", "tipo_comp": "NC"},
  {"codpre": "00001", "codemp": "00001", "codcon": "A00", "ano": 2024, "monto": 300, "abo_con": 0,
   "variac_3": 9000, "aux_1": "1305", "desde": "2024-03-01", "numero": "IC000011"},
  {"codpre": "00001", "codemp": "00001", "codcon": "A00", "ano": 2026, "monto": 200, "abo_con": 0,
   "variac_3": 11000, "aux_1": "1399", "desde": "2026-02-01", "numero": "IC000012"},
  {"codpre": "00001", "codemp": "00001", "codcon": "A00", "ano": 2023, "monto": 100,
   "abo_con": 100, "variac_3": 8000, "desde": "2023-03-01"},
  {"codpre": "00001", "codemp": "00001", "codcon": "A07", "ano": 2025, "monto": 50,
   "desde": "2025-03-01"},
  {"codpre": "00001", "codemp": "00001", "codcon": "A21", "ano": 2025, "monto": 50,
   "desde": "2025-03-01"},
  {"codpre": "00002", "codemp": "90002", "codcon": "A15", "ano": 2025, "monto": 80, "abo_con": 30,
   "aux_1": "1306", "desde": "2025-05-05", "numero": "IC000013", "comproba": "IC000021",
   "tipo_comp": "NC"},
  {"codpre": "00002", "codemp": "90002", "codcon": "A00", "ano": 2025, "monto": 700,
   "abo_con": 700, "variac_3": 5000, "desde": "2025-04-01"},
  {"codpre": "00002", "codemp": "90002", "codcon": "A05", "ano": 2025, "monto": 40,
   "aux_1": "1307", "desde": "2025-01-01", "numero": "IC000014"}]},
 "ICNOV.dbf": {"kind": "ICNOV", "rows": [{"codemp": "90002", "avaluo": 1},
                                         {"codemp": "90002", "avaluo": 9999}]},
 "IcTClas.TAB": {"kind": "ICTCLAS", "rows": [
  {"cgru": "COMR", "grcla": "101", "grcld": "Tiendas", "grclp": 7},
  {"cgru": "SERV", "grcla": "102", "grcld": "Servicios", "grclp": 8}]},
 "ictcate.tab": {"kind": "ICTCATE", "rows": [
  {"cano2": "I", "ccate": "C1", "dcate": "Categoria uno", "xmil": 5, "vcate": 1000}]}
})";

const char* kTablas[] = {"ICTRAKEL", "ICMAE", "ICACTIV", "ICMATACT", "ICLIQBAS"};

class Importacion : public ::testing::Test {
protected:
    Importacion() {
        migracion_test::escribirAnterior(e.carpeta.path(), kAnterior);
        e.session.set("g_ciudad", std::string("Villa Prueba"));
        e.carpeta.crear("ICMAE",
                        {{{"matricula", "00003"}, {"nombres", "LUIS TORRES"}, {"tipo_ident", 1}},
                         {{"matricula", "00009"}, {"nombres", "EMPRESA XYZ"}, {"tipo_ident", 2}}});
        e.carpeta.crear("ICTRAKEL", {{{"apu_dir", "00009"}, {"monto", 1}},
                                     {{"apu_dir", "00003"}, {"monto", 2}}});
        e.carpeta.crear("ICACTIV", {{{"periodo", "2026"}, {"codigo", "999"}}});
        e.carpeta.crear("ICMATACT", {{{"matricula", "00009"}, {"cod_activ", "999"}}});
        e.carpeta.crear("ICLIQBAS", {{{"matricula", "00009"}, {"periodo", "2026"}}});
        e.carpeta.crear("ICMLQPRV", {{{"codcon", "RORAZ"},
                                      {"cxcvac", "130501"},
                                      {"cxcvan", "130502"},
                                      {"ingvac", "4101"},
                                      {"cod_prc", "P1"}},
                                     {{"codcon", "AVITA"},
                                      {"cxcvac", "130601"},
                                      {"cxcvan", "130602"},
                                      {"ingvac", "4102"}}});
    }

    // What a run may change, table by table.
    std::vector<std::vector<std::string>> estado() const {
        std::vector<std::vector<std::string>> out;
        for (const char* t : kTablas) out.push_back(e.filas(t));
        return out;
    }

    std::vector<std::string> movimientos() const {
        return e.filas("ICTRAKEL", {"apu_dir", "tipo", "codcon", "monto", "base_imp", "codigo",
                                    "detalle", "prdopago", "emision", "vence", "numero", "comproba",
                                    "rferen", "tipo_comp", "conta_cont", "cod_prc"});
    }

    Entorno e;
};

std::string pregunta(int n) {
    return std::string(processes::msg::kPreguntaImportar1) + std::to_string(n) +
           std::string(processes::msg::kPreguntaImportar2);
}

}  // namespace

TEST_F(Importacion, ImportsTheOpenItemsEstablishmentsActivitiesAndBases) {
    e.dialogs.expectAsk(pregunta(2), true);
    ASSERT_TRUE(processes::traersaldos(e.ctx, processes::kOrigenVersionAnterior));
    ASSERT_EQ(e.dialogs.messages().size(), 1u);
    EXPECT_EQ(e.dialogs.messages()[0].text, "Proceso Finalizado");
    EXPECT_EQ(e.dialogs.messages()[0].icon, core::Icon::None);
    EXPECT_TRUE(e.dialogs.log()[0].defaultNo);

    // Unpaid items are charges: last year's on cxcvac, earlier years' on
    // cxcvan, this year's keep their old account. A partly paid item gives
    // its charge and the payment of what was paid. The movement code 90002
    // reaches the matricula 00002 it registers. A05 is SUELO, which has no
    // sheet row and keeps its old account. Fully paid items and the codes
    // A07 and A21 are not imported.
    EXPECT_EQ(movimientos(),
              (std::vector<std::string>{
                  "00001|FC|RORAZ|500|500|130501|Rerirezar o Zedadeze|2025|01/03/2025|01/03/2025|"
                  "IC000010|IC000020|IC000020|NC|4101|P1",
                  "00001|FC|RORAZ|300|300|130502|Rerirezar o Zedadeze|2024|01/03/2024|01/03/2024|"
                  "IC000011||||4101|P1",
                  "00001|FC|RORAZ|200|200|1399|Rerirezar o Zedadeze|2026|01/02/2026|01/02/2026|"
                  "IC000012||||4101|P1",
                  "00002|FC|SUELO|40|40|1307|Suelo|2025|01/01/2025|01/01/2025|IC000014|||||",
                  "00002|FC|AVITA|80|80|130601|Avisos y Tableros|2025|05/05/2025|05/05/2025|"
                  "IC000013|IC000021|IC000021|NC|4102|",
                  "00002|CA|AVITA|-30|-30|130601|Avisos y Tableros|2025|05/05/2025|05/05/2025|"
                  "IC000013|IC000021|IC000021|NC|4102|"}));
    // The movements of before are gone for good, not only marked.
    EXPECT_EQ(*e.carpeta.abrir("ICTRAKEL")->count(), 6u);
    EXPECT_EQ(e.filas("ICTRAKEL", {"origen", "orden_mov", "cruzar", "autm", "impr", "tipo_oper",
                                   "recorre", "forma_pre", "cta_natu"})[0],
              "\x07|1|S|S|N|FC|1|D|I");

    // The register: new rows for the codes not yet stored, a natural
    // person's name split and a juridical person's whole; the row registered
    // before keeps its data and gets its group flags and its name split; a
    // juridical person registered before keeps its name.
    EXPECT_EQ(
        e.filas("ICMAE",
                {"matricula",  "nombre_est", "apellidos",  "nombres",    "numero_ide", "tipo_idest",
                 "num_ide_es", "tipo_ident", "ciudad",     "direccion",  "direccionn", "urbainizac",
                 "sector",     "telefono1",  "observac01", "fechainscr", "patentenoc", "pesasymedi",
                 "avisosytab", "industrial", "comercial",  "servicios",  "financiero", "activo"}),
        (std::vector<std::string>{
            "00003||LUIS|TORRES|0|0||1|||||||||F|F|F|F|F|T|F|F",
            "00009|||EMPRESA XYZ|0|0||2|||||||||F|F|F|F|F|F|F|F",
            "00001|Tienda Uno|PEREZ GOMEZ|ANA|12345678|1|12345678|1|Villa Prueba|Calle 1|"
            "Carrera 2|Centro|Norte|555|antigua|03/02/2001|F|T|T|F|T|F|F|T",
            "00002|Ferreteria||FERRETERIA DOS SAS|900123|3|900123-4|0|Villa Prueba|||||||"
            "|T|F|T|T|F|F|F|F"}));

    // The catalogue of year 2005: classes, then categories.
    EXPECT_EQ(e.filas("ICACTIV"),
              (std::vector<std::string>{"2005|C|101|Tiendas|7|0|", "2005|S|102|Servicios|8|0|",
                                        "2005|I|C1|Categoria uno|5|1000|"}));
    EXPECT_EQ(e.filas("ICMATACT"),
              (std::vector<std::string>{"00001|101|C", "00002|C1|I", "00003|102|S"}));
    // A base per "A00" item, paid or not, with the tariff of its group's
    // activity; the incomes of ICNOV (its last row) reach 00002 through 90002.
    EXPECT_EQ(
        e.filas("ICLIQBAS", {"matricula", "periodo", "actividad", "ingresosbr", "basegravab",
                             "tarifa", "baseimpues", "totalbase", "avoin", "registro", "corrige"}),
        (std::vector<std::string>{"00001|2025|101|10000|10000|7|500|500|10000||",
                                  "00001|2024|101|9000|9000|7|300|300|9000||",
                                  "00001|2026|101|11000|11000|7|200|200|11000||",
                                  "00001|2023|101|8000|8000|7|100|100|8000||",
                                  "00002|2025|C1|9999|5000|5|700|700|5000||"}));
    // The work tables: open items, unpaid ones, partly paid ones.
    EXPECT_EQ(e.carpeta.rows("ICHIS1").size(), 5u);
    EXPECT_EQ(e.carpeta.rows("TEMICHIS").size(), 4u);
    EXPECT_EQ(e.carpeta.rows("TEMICHIS1").size(), 1u);
}

// A second run asks again, naming the movements now stored; No changes
// nothing, Yes imports the same again and registers no establishment twice.
TEST_F(Importacion, ASecondRunAnsweredNoChangesNothingAndYesRepeatsTheImport) {
    e.dialogs.expectAsk(pregunta(2), true);
    ASSERT_TRUE(processes::traersaldos(e.ctx, 1));
    auto primera = estado();
    const auto primerosMovimientos = movimientos();
    e.carpeta.agregar("ICTRAKEL", {{"apu_dir", "00001"}, {"tipo", "CA"}, {"monto", -5}});
    const auto conPago = estado();
    e.dialogs.clear();
    e.dialogs.expectAsk(pregunta(7), false);
    EXPECT_FALSE(processes::traersaldos(e.ctx, 1));
    EXPECT_TRUE(e.dialogs.messages().empty());
    EXPECT_EQ(estado(), conPago);

    e.dialogs.expectAsk(pregunta(7), true);
    ASSERT_TRUE(processes::traersaldos(e.ctx, 1));
    // The same rows again (but for the time of day they were written).
    EXPECT_EQ(movimientos(), primerosMovimientos);
    auto ahora = estado();
    ahora[0] = primera[0] = {};
    EXPECT_EQ(ahora, primera);
}

TEST_F(Importacion, MissingTablesAndTheOtherOrigin) {
    const auto antes = estado();
    // "Otros programas" has no import behind it.
    EXPECT_FALSE(processes::traersaldos(e.ctx, processes::kOrigenOtrosProgramas));
    EXPECT_TRUE(e.dialogs.log().empty());
    // Any of the three required tables missing: the stop box, nothing changed.
    for (const char* falta : {"icemp.dbf", "ICHIS.DBF", "IcTClas.TAB"}) {
        const auto p = e.carpeta.path() / falta;
        const auto aparte = e.carpeta.path() / "aparte.bin";
        std::filesystem::rename(p, aparte);
        e.dialogs.clear();
        EXPECT_FALSE(processes::traersaldos(e.ctx, 1)) << falta;
        ASSERT_EQ(e.dialogs.log().size(), 1u) << falta;
        EXPECT_EQ(e.dialogs.log()[0].text, "Falta el archivo icemp o el archivo ichis");
        EXPECT_EQ(e.dialogs.log()[0].icon, core::Icon::Stop);
        EXPECT_EQ(estado(), antes);
        std::filesystem::rename(aparte, p);
    }
    // The two optional ones missing: their steps are skipped and the closing
    // box says so.
    std::filesystem::remove(e.carpeta.path() / "ictcate.tab");
    std::filesystem::remove(e.carpeta.path() / "ICNOV.dbf");
    e.dialogs.clear();
    e.dialogs.expectAsk(true);
    ASSERT_TRUE(processes::traersaldos(e.ctx, 1));
    EXPECT_EQ(e.dialogs.messageTexts(),
              (std::vector<std::string>{std::string("Proceso Finalizado\n") +
                                        std::string(processes::msg::kSinIctcate) + "\n" +
                                        std::string(processes::msg::kSinIcnov)}));
    EXPECT_EQ(e.carpeta.rows("ICACTIV").size(), 2u);
    // Without the category C1, 00002's base has no catalogued activity.
    EXPECT_EQ(e.filas("ICLIQBAS", {"matricula", "ingresosbr"}),
              (std::vector<std::string>{"00001|10000", "00001|9000", "00001|11000", "00001|8000"}));
}

TEST(ImportacionCodigos, OldCodesAndIdentityNumbers) {
    struct Caso {
        const char* viejo;
        const char* codcon;
        const char* detalle;
    } casos[] = {{"A00", "RORAZ", "Rerirezar o Zedadeze"},
                 {"a05 ", "SUELO", "Suelo"},
                 {"A14", "USOSU", "Uso Suelo"},
                 {"A15", "AVITA", "Avisos y Tableros"},
                 {"A18", "ESTPR", "Estam. prouniver."},
                 {"A07", nullptr, nullptr},
                 {"A20", nullptr, nullptr}};
    for (const Caso& c : casos) {
        processes::ConceptoAnterior con;
        ASSERT_EQ(processes::conceptoDeCodigoAnterior(c.viejo, &con), c.codcon != nullptr)
            << c.viejo;
        if (!c.codcon) continue;
        EXPECT_EQ(con.codcon, c.codcon);
        EXPECT_EQ(con.detalle, c.detalle);
    }
    EXPECT_EQ(processes::numeroDeIdentidad(" 12345678 "), 12345678);
    EXPECT_EQ(processes::numeroDeIdentidad("900123-4"), 900123);
    EXPECT_EQ(processes::numeroDeIdentidad("NIT 9001"), 0);
    EXPECT_EQ(processes::numeroDeIdentidad(""), 0);
}

// A run that fails on a write, or dies at any of its writes, leaves the
// folder as it was or wholly imported: never half of it.
TEST_F(Importacion, AFaultOrAKillMidwayLeavesAllOfItOrNone) {
    const auto antes = estado();
    e.dialogs.expectAsk(true);
    storage::failNthWriteForTesting(40);
    EXPECT_FALSE(processes::traersaldos(e.ctx, 1));
    storage::failNthWriteForTesting(0);
    ASSERT_EQ(e.dialogs.messages().size(), 1u);
    EXPECT_EQ(e.dialogs.messages()[0].title, "Error");
    EXPECT_EQ(e.dialogs.messages()[0].text.rfind("Error Nº: ", 0), 0u);
    EXPECT_NE(e.dialogs.messages()[0].text.find(processes::msg::kImportacionNoRealizada),
              std::string::npos);
    EXPECT_EQ(estado(), antes);

    bool vioNada = false, vioTodo = false;
    for (int n : {1, 15, 60, 120, 200, 400, 800, 100000}) {
        const int st = test_support::enHijo([&] {
            test_support::morirEnEscritura(n);
            FakeDialogs d;
            d.expectAsk(true);
            core::Context ctx{e.session, d, e.runner, e.workspace};
            _exit(processes::traersaldos(ctx, 1) ? 0 : 1);
        });
        ASSERT_TRUE(test_support::muerto(st) || (WIFEXITED(st) && WEXITSTATUS(st) == 0)) << n;
        // The next user of the folder rolls back what the dead run left.
        ASSERT_TRUE(storage::DataFolder::open(e.carpeta.path()).isOk());
        EXPECT_EQ(test_support::etiquetasDesfasadas(e.carpeta.path()), std::vector<std::string>{})
            << n;
        const auto ahora = estado();
        if (ahora == antes) {
            vioNada = true;
            continue;
        }
        // Wholly imported (the old movements may still wait for their
        // compaction, hidden).
        EXPECT_EQ(ahora[0].size(), 6u) << n;
        EXPECT_EQ(ahora[1].size(), 4u) << n;
        EXPECT_EQ(ahora[2].size(), 3u) << n;
        EXPECT_EQ(ahora[3].size(), 3u) << n;
        EXPECT_EQ(ahora[4].size(), 5u) << n;
        vioTodo = true;
        break;
    }
    EXPECT_TRUE(vioNada);
    EXPECT_TRUE(vioTodo);
}
