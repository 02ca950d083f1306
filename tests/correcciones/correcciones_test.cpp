// The corrections screen's logic: the difference each row charges, the
// refusals, the correction's bases and the posting marked with its kind.
#include <gtest/gtest.h>

#include "billing/correcciones.h"
#include "facturacion_env.h"

namespace facturacion_test {
namespace {

namespace tc = billing::textos_correcciones;
using billing::ColumnaIngreso;
using billing::Correcciones;
using billing::TipoCorreccion;

// AB123 billed for 2010: two first-liquidation rows (60,000,000 on 101 at
// 7 per thousand, 40,000,000 on 102 at 5, with their taxes and deductions),
// an earlier voluntary correction row, and the RORAZ charge of
// that liquidation.
class Correccion : public ::testing::Test {
protected:
    Correccion() {
        auto base = [](const char* reg, const char* act, const char* ing, const char* tarifa,
                       const char* imp, const char* corrige) {
            return Fila{{"matricula", std::string("AB123")},
                        {"periodo", std::string("2010")},
                        {"registro", std::string(reg)},
                        {"actividad", std::string(act)},
                        {"ingresosbr", D(ing)},
                        {"basegravab", D(ing)},
                        {"tarifa", D(tarifa)},
                        {"baseimpues", D(imp)},
                        {"deduccione", D("100000")},
                        {"retencion", D("1000")},
                        {"corrige", std::string(corrige)},
                        {"emision", fechaDe(2011, 1, 10)}};
        };
        m_e.carpeta.crear("ICLIQBAS", {base("01", "101", "60000000", "7", "420000", "N"),
                                       base("02", "102", "40000000", "5", "200000", "N"),
                                       base("01", "101", "5000000", "7", "35000", "A")});
        m_e.carpeta.crear("ICTRAKEL", {{{"apu_dir", std::string("AB123")},
                                        {"codcon", std::string("RORAZ")},
                                        {"tipo", std::string("FC")},
                                        {"numero", std::string("IC000010")},
                                        {"comproba", std::string("IC000020")},
                                        {"monto", D("420000")},
                                        {"prdopago", 2010},
                                        {"emision", fechaDe(2011, 1, 10)}}});
        std::vector<Fila> vence;
        for (int m = 1; m <= 12; ++m) vence.push_back({{"vence", fechaDe(2011, m, 28)}});
        m_e.carpeta.crear("ICFCHVEN", vence);
        // RORAZ the whole correction base; CORRE 10% of its distance to the
        // year's billed tax.
        hoja(m_e.carpeta, {{"RORAZ", "", "0", "1"}, {"CORRE", ""}, {"", "TOTAL=RORAZ+CORRE"}});
        m_e.carpeta.reglas("CORRE",
                           {{.porcentaje = "1", .base = "CORRECCION(RORAZ, 1, 1, g_fecha, 10)"}});
    }

    // Opens the screen and loads AB123 for 2010.
    Correcciones& abrir() {
        m_f.reset();
        auto c = Correcciones::abrir(m_e.sesion, m_e.dialogos, m_e.proceso);
        EXPECT_TRUE(c.isOk());
        m_f = std::move(c).value();
        m_f->setPedirVencimientos([this](const billing::PeticionVencimientos& p) {
            m_e.peticiones.push_back(p);
            std::vector<std::string> v;
            for (size_t i = 0; i < p.montos.size(); ++i)
                v.push_back("28/0" + std::to_string(i + 7) + "/2011");
            return std::optional<std::vector<std::string>>(v);
        });
        EXPECT_TRUE(m_f->fijarAnio("2010"));
        m_f->caja().setText("AB123");
        EXPECT_TRUE(m_f->caja().leave());
        return *m_f;
    }

    std::vector<storage::Record> basesDe(const char* corrige) const {
        std::vector<storage::Record> out;
        for (const auto& r : m_e.filas("ICLIQBAS"))
            if (m_e.texto("ICLIQBAS", r, "corrige") == corrige) out.push_back(r);
        return out;
    }
    std::vector<storage::Record> cargosNuevos() const {
        auto kel = m_e.filas("ICTRAKEL");
        return {kel.begin() + 1, kel.end()};
    }

    Entorno m_e;
    std::unique_ptr<Correcciones> m_f;
};

TEST_F(Correccion, LoadsTheFirstLiquidationAndWarnsThatTheYearWasBilled) {
    Correcciones& f = abrir();
    ASSERT_EQ(f.filas().size(), 2u);  // the correction row of "A" is not shown
    EXPECT_EQ(f.vlrLiquidado(), D("100000000"));
    // Each row at no change, its activity and tariff kept: nothing is charged
    // again until a new income is typed.
    for (const auto& b : f.filas()) {
        EXPECT_EQ(b.ingresosbr, D("0"));
        EXPECT_EQ(b.deduccione, D("0"));
        EXPECT_EQ(b.baseimpues, D("0"));
    }
    EXPECT_EQ(f.filas()[1].actividad, "102");
    EXPECT_EQ(f.filas()[1].tarifa, D("5"));
    EXPECT_EQ(f.totales().baseimpues, D("0"));
    // The first liquidation's withholding of 1,000 was credited then: a
    // correction starts with none.
    EXPECT_EQ(f.retenciones(), D("0"));
    EXPECT_EQ(m_e.dialogos.messageTexts(),
              std::vector<std::string>{"El código AB123 ya fue liquidado el 10/01/2011"});
    // The rows stay editable; no move button.
    EXPECT_TRUE(f.ingresosEditables());
    EXPECT_TRUE(f.actividadEditable(0));
    EXPECT_TRUE(f.botones().guardar && f.botones().nuevo && f.botones().eliminar);
    EXPECT_FALSE(f.botones().mover);
    EXPECT_EQ(m_e.sesion.text("F4DE"), "CORRECIONES");
}

// Each retyped income is compared with its own row's first liquidation and
// keeps its sign; a later column does not convert the income again.
TEST_F(Correccion, EachRowChargesItsOwnDifferenceWithItsSign) {
    struct Caso {
        const char* nombre;
        int fila;
        ColumnaIngreso columna;
        const char* valor;
        const char *ingresos, *baseimpues, *totalbase;
    };
    const Caso casos[] = {
        {"higher", 0, ColumnaIngreso::IngresosBr, "70000000", "10000000", "70000", "70000"},
        {"lower", 0, ColumnaIngreso::IngresosBr, "50000000", "-10000000", "-70000", "-70000"},
        {"other activity", 1, ColumnaIngreso::IngresosBr, "45000000", "5000000", "25000", "25000"},
        {"otros only", 0, ColumnaIngreso::OtrosIng, "1000000", "0", "7000", "7000"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Correcciones& f = abrir();
        ASSERT_TRUE(f.editarIngreso(c.fila, c.columna, D(c.valor)));
        const auto& b = f.filas()[static_cast<size_t>(c.fila)];
        EXPECT_EQ(b.ingresosbr, D(c.ingresos));
        EXPECT_EQ(b.baseimpues, D(c.baseimpues));
        EXPECT_EQ(f.totales().baseimpues, D(c.totalbase));
    }
    // Retyped income, then another column: the difference stays.
    Correcciones& f = abrir();
    ASSERT_TRUE(f.editarIngreso(0, ColumnaIngreso::IngresosBr, D("70000000")));
    ASSERT_TRUE(f.editarIngreso(0, ColumnaIngreso::Deducciones, D("2000000")));
    EXPECT_EQ(f.filas()[0].ingresosbr, D("10000000"));
    EXPECT_EQ(f.filas()[0].baseimpues, D("56000"));
}

TEST_F(Correccion, WithoutAKindNothingIsEvaluatedOrStored) {
    Correcciones& f = abrir();
    m_e.dialogos.clear();
    EXPECT_FALSE(f.activarPagina2());
    EXPECT_TRUE(f.hoja().empty());
    EXPECT_FALSE(f.guardar());
    EXPECT_EQ(m_e.dialogos.messageTexts(),
              (std::vector<std::string>{std::string(tc::kEscogerTipoPagina),
                                        std::string(tc::kEscogerTipoGuardar)}));
    EXPECT_EQ(m_e.dialogos.messages()[0].icon, core::Icon::Exclamation);
    EXPECT_EQ(m_e.filas("ICLIQBAS").size(), 3u);
    EXPECT_FALSE(f.terminada());
}

TEST_F(Correccion, SavingPageOneStoresTheBasesOnceAndPostsNothing) {
    for (int vez = 0; vez < 2; ++vez) {
        Correcciones& f = abrir();
        f.fijarTipo(TipoCorreccion::Autocorreccion);
        ASSERT_TRUE(f.editarIngreso(0, ColumnaIngreso::IngresosBr, D("70000000")));
        m_e.dialogos.clear();
        ASSERT_TRUE(f.guardar());
        EXPECT_TRUE(f.terminada());
        EXPECT_TRUE(m_e.dialogos.messages().empty());
    }
    // The first liquidation and the earlier correction stay; this one is
    // stored once, the row not retyped at no change.
    EXPECT_EQ(basesDe("N").size(), 2u);
    auto a = basesDe("A");
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(m_e.numero("ICLIQBAS", a[1], "ingresosbr"), D("10000000"));
    EXPECT_EQ(m_e.numero("ICLIQBAS", a[1], "totalbase"), D("70000"));
    EXPECT_EQ(m_e.numero("ICLIQBAS", a[2], "ingresosbr"), D("0"));
    EXPECT_EQ(m_e.numero("ICLIQBAS", a[2], "baseimpues"), D("0"));
    EXPECT_EQ(m_e.numero("ICLIQBAS", a[2], "totalbase"), D("70000"));
    EXPECT_EQ(m_e.filas("ICTRAKEL").size(), 1u);
    // The screen forgets the kind when it closes.
    m_f.reset();
    EXPECT_EQ(m_e.sesion.text("g_modo"), "");
}

TEST_F(Correccion, AVoluntaryCorrectionPostsTheDifferenceAndItsPenaltyInInstalments) {
    Correcciones& f = abrir();
    f.fijarTipo(TipoCorreccion::Autocorreccion);
    f.fijarRetenciones(D("1000"));
    // 70,000,000 declared on 101: 10,000,000 more at 7 per thousand; 102 not
    // retyped; 1,000 more withheld.
    ASSERT_TRUE(f.editarIngreso(0, ColumnaIngreso::IngresosBr, D("70000000")));
    ASSERT_TRUE(f.activarPagina2());
    ASSERT_EQ(f.hoja().size(), 3u);
    EXPECT_EQ(f.hoja()[0].contribuye, D("70000"));
    // CORRE: |70,000 - 420,000| x 10%.
    EXPECT_EQ(f.hoja()[1].contribuye, D("35000"));
    m_e.dialogos.clear();
    ASSERT_TRUE(f.guardar());
    EXPECT_TRUE(f.terminada());
    EXPECT_EQ(m_e.dialogos.messageTexts(), std::vector<std::string>{std::string(tc::kIntegrada)});

    // RORAZ less the withholding of 1,000, and CORRE, each in three
    // instalments that add up, every one marked "A".
    auto kel = cargosNuevos();
    ASSERT_EQ(kel.size(), 6u);
    const char* montos[] = {"23000", "23000", "23000", "11666", "11667", "11667"};
    for (size_t i = 0; i < kel.size(); ++i) {
        EXPECT_EQ(m_e.numero("ICTRAKEL", kel[i], "monto"), D(montos[i])) << i;
        EXPECT_EQ(m_e.texto("ICTRAKEL", kel[i], "correcion"), "A");
        EXPECT_EQ(m_e.numero("ICTRAKEL", kel[i], "retencion"), D("0"));
        EXPECT_NE(m_e.texto("ICTRAKEL", kel[i], "numero"), "IC000010");
    }
    EXPECT_EQ(m_e.filas("ICTRACON").size(), 12u);
    EXPECT_EQ(m_e.numero("ICMAE", m_e.filas("ICMAE")[0], "cuotas"), D("3"));
    auto a = basesDe("A");
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(m_e.numero("ICLIQBAS", a[1], "baseimpues"), D("70000"));
    EXPECT_EQ(m_e.numero("ICLIQBAS", a[2], "ingresosbr"), D("0"));
}

TEST_F(Correccion, ALowerDeclarationAfterASummonsPostsACredit) {
    m_e.carpeta.crear("ICMAE", {establecimiento("AB123", 1)});
    Correcciones& f = abrir();
    f.fijarTipo(TipoCorreccion::Llamado);
    EXPECT_EQ(m_e.sesion.text("g_modo"), "L");
    f.fijarRetenciones(D("1000"));
    ASSERT_TRUE(f.editarIngreso(0, ColumnaIngreso::IngresosBr, D("50000000")));
    ASSERT_TRUE(f.activarPagina2());
    ASSERT_TRUE(f.guardar());
    auto kel = cargosNuevos();
    ASSERT_GE(kel.size(), 1u);
    // -70,000 of tax less the 1,000 withheld, posted negative; 102, not
    // retyped, adds nothing of its 200,000.
    EXPECT_EQ(m_e.texto("ICTRAKEL", kel[0], "codcon"), "RORAZ");
    EXPECT_EQ(m_e.numero("ICTRAKEL", kel[0], "monto"), D("-71000"));
    EXPECT_EQ(m_e.texto("ICTRAKEL", kel[0], "correcion"), "L");
    EXPECT_EQ(basesDe("L").size(), 2u);
}

TEST_F(Correccion, ElevenDueDatesStopTheSaveAndStoreNothing) {
    std::vector<Fila> vence;
    for (int m = 1; m <= 11; ++m) vence.push_back({{"vence", fechaDe(2011, m, 28)}});
    vence.push_back({{"vence", fechaDe(2012, 1, 28)}});
    m_e.carpeta.crear("ICFCHVEN", vence);
    Correcciones& f = abrir();
    f.fijarTipo(TipoCorreccion::Autocorreccion);
    ASSERT_TRUE(f.editarIngreso(0, ColumnaIngreso::IngresosBr, D("70000000")));
    ASSERT_TRUE(f.activarPagina2());
    m_e.dialogos.clear();
    EXPECT_FALSE(f.guardar());
    EXPECT_FALSE(f.terminada());
    EXPECT_EQ(m_e.dialogos.messageTexts(),
              std::vector<std::string>{std::string(tc::kSinVencimientos)});
    EXPECT_TRUE(m_e.peticiones.empty());
    EXPECT_EQ(m_e.filas("ICLIQBAS").size(), 3u);
    EXPECT_EQ(m_e.filas("ICTRAKEL").size(), 1u);
}

}  // namespace
}  // namespace facturacion_test
