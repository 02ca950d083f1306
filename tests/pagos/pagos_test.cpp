/*
 * Drives the payment logic directly, without a form, against tables that the fixture writes anew
 * for each test. The usual course is to open a Pagos, set the payment date, load an establishment
 * and mark debt rows; means of payment are then entered against the net of those marks, and
 * medioCerrado stands for the closing of the means dialog. Results are read from the getters, from
 * the session settings that the logic shares with its dialogs, and from the messages FakeDialogs
 * has kept.
 */
#include "payments/pagos.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/settings.h"
#include "pagos_env.h"
#include "payments/mensajes.h"
#include "test_support/fake_dialogs.h"

using namespace payments;
using namespace pagos_test;
using test_support::FakeDialogs;
namespace t = payments::textos_pagos;

namespace {

// GoogleTest makes a new object for every test, so marks, settings and messages do not carry over.
// A test's Pagos is a local variable and is destroyed before the session and dialogs it was opened
// with.
class PagosTest : public ::testing::Test {
protected:
    void SetUp() override { prepararCarpeta(carpeta, s); }

    // Opens the screen in the mode of the module code and dates the payment on pago, so that no
    // interest enters the expected amounts. A refused opening records a failure and gives null.
    std::unique_ptr<Pagos> abrir(const char* modulo = "KEL34") {
        auto p = Pagos::abrir(s, dialogs, modulo);
        EXPECT_TRUE(p.isOk()) << p.status().message();
        if (!p.isOk()) return nullptr;
        EXPECT_TRUE((*p)->cambiarFecha(pago));
        // The unique_ptr inside the result cannot be copied, so it is moved out.
        return std::move(p.value());
    }

    // Opens in payment mode, loads AB123 and marks its first `n` rows.
    std::unique_ptr<Pagos> conMarcas(int n) {
        auto p = abrir();
        EXPECT_TRUE(p->cargar("AB123"));
        for (int i = 0; i < n; ++i) p->marcar(i);
        // Drops what loading and marking may have said, so that a test can compare the whole
        // message list with its own steps.
        dialogs.clear();
        return p;
    }

    Carpeta carpeta;
    core::Session s;
    FakeDialogs dialogs;
};

using Texts = std::vector<std::string>;

}  // namespace

// An unknown module code falls back to payments: KEL99 expects the same values as KEL34.
TEST_F(PagosTest, ModosNombreTituloYMedios) {
    struct Caso {
        const char* modulo;
        const char* nombre;
        std::string_view caption;
        bool medios;
    } casos[] = {{"KEL34", "PAGOS", t::kCaptionPagos, true},
                 {"KEL35", "PRESCRIPCION", t::kCaptionPrescripcion, false},
                 {"KEL36", "ANULACION", t::kCaptionAnulacion, false},
                 {"KEL99", "PAGOS", t::kCaptionPagos, true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.modulo);
        auto p = abrir(c.modulo);
        EXPECT_EQ(p->nombre(), c.nombre);
        EXPECT_EQ(p->caption(), c.caption);
        // The session's varprescri is true in payments mode and false in both prescription and
        // annulment.
        EXPECT_EQ(s.logical("varprescri"), c.medios);
        // This setting holds PAGOS in every mode, also where nombre() gives another name.
        EXPECT_EQ(s.text(core::settings::kF4de), "PAGOS");
        EXPECT_FALSE(p->gridHabilitado());
        EXPECT_FALSE(p->botonesMedios());
        // Blanks around the typed code are trimmed before the search, while the two names below
        // come back with a blank on each side.
        ASSERT_TRUE(p->cargar(" AB123 "));
        EXPECT_EQ(p->matricula(), "AB123");
        EXPECT_EQ(p->nombreEstablecimiento(), " Tienda AB123 ");
        EXPECT_EQ(p->propietario(), " Perez Ana ");
        EXPECT_TRUE(p->gridHabilitado());
        EXPECT_EQ(p->botonesMedios(), c.medios);
        // A mark is needed first: without a balance the card dialog would be refused in payments
        // mode too, and the modes could not be told apart.
        p->marcar(0);
        // Prescription and annulment ignore the means keys without a word.
        EXPECT_EQ(p->abrirMedio(Medio::Tarjeta).has_value(), c.medios);
        EXPECT_TRUE(dialogs.log().empty());
    }
}

// Rows are marked strictly from the top and unmarked from the bottom. Arguments count from 0 and
// messages from 1: marcar(2) with nothing marked is answered with row 1, and marcar(1) with three
// rows marked is answered with row 3. A refused call leaves the marks as they were.
TEST_F(PagosTest, MarcaEnOrdenDeFilas) {
    auto p = abrir();
    ASSERT_TRUE(p->cargar("AB123"));
    ASSERT_EQ(p->deudas().size(), 4u);
    EXPECT_EQ(p->deudaTotal(), "300000");
    // The boxes follow the current row while nothing is marked.
    p->moverA(1);
    EXPECT_EQ(p->netoAPagar(), D("150000"));
    ASSERT_NE(p->conceptosActuales(), nullptr);
    EXPECT_EQ(p->conceptosActuales()->vence, fechaDe(2010, 6, 30));

    p->marcar(2);
    p->marcar(0);
    p->marcar(1);
    p->marcar(2);
    p->marcar(1);
    EXPECT_EQ(dialogs.messageTexts(), (Texts{"El Reg a marcar es 1", "El Reg a desmarcar es 3"}));
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Information);
    EXPECT_EQ(p->filasMarcadas(), (Texts{"12010", "22010", "32010"}));
    // 100,000 + 150,000 + 30,000; the fourth row of 20,000 is not marked.
    EXPECT_EQ(p->totalNeto(), D("280000"));
    EXPECT_EQ(p->netoAPagar(), D("280000"));
    EXPECT_EQ(p->saldo(), D("280000"));
    EXPECT_EQ(p->deudaTotal(), "300000");  // every open row, marked or not

    // Unmarking down to nothing leaves no balance and no means.
    p->marcar(2);
    p->marcar(1);
    EXPECT_EQ(p->saldo(), D("100000"));
    p->marcar(0);
    EXPECT_TRUE(p->filasMarcadas().empty());
    EXPECT_EQ(p->saldo(), D("0"));
    EXPECT_TRUE(p->filasMedios().empty());
}

// A discount does not lock the grid, so the row can still be unmarked after it. The 10% taken
// here, 10,000 of 100,000, has to go with the last mark, or a discount would remain with no debt
// under it.
TEST_F(PagosTest, UnicaFilaDesmarcadaVaciaLosMedios) {
    auto p = conMarcas(1);
    ASSERT_TRUE(p->abrirMedio(Medio::Descuento));
    p->descuentoExtra("10%");
    p->medioCerrado();
    p->marcar(0);
    EXPECT_EQ(p->saldo(), D("0"));
    EXPECT_EQ(p->descuentoF9(), D("0"));
    EXPECT_TRUE(p->filasMedios().empty());
}

// An issue date after the payment date; a new payment date values again.
TEST_F(PagosTest, EmisionPosteriorAlPagoYNuevaFecha) {
    // Issued on 1 May 2010, a month after pago, so the second marcar below is refused and one row
    // stays marked.
    carpeta.agregar("ICTRAKEL", movimiento("CD456", "IC000007", "9000", fechaDe(2010, 9, 30),
                                           fechaDe(2010, 5, 1)));
    auto p = abrir();
    ASSERT_TRUE(p->cargar("CD456"));
    ASSERT_EQ(p->deudas().size(), 2u);
    p->marcar(0);
    p->marcar(1);
    EXPECT_EQ(dialogs.messageTexts(), Texts{std::string(t::kFechaEmision)});
    EXPECT_EQ(p->filasMarcadas().size(), 1u);

    // The marks go with the old date; the row is markable at the new one.
    EXPECT_FALSE(p->cambiarFecha(Date{}));
    // The new date equals the added row's issue date, and equality is enough to mark it. An empty
    // date was refused just before.
    ASSERT_TRUE(p->cambiarFecha(fechaDe(2010, 5, 1)));
    EXPECT_EQ(s.date(core::settings::kFecCa), fechaDe(2010, 5, 1));
    EXPECT_TRUE(p->filasMarcadas().empty());
    EXPECT_EQ(p->saldo(), D("0"));
    p->marcar(0);
    p->marcar(1);
    EXPECT_EQ(p->filasMarcadas(), (Texts{"12010", "22010"}));
    // Still the one message from the first round: both rows were marked this time without a word.
    EXPECT_EQ(dialogs.messageTexts().size(), 1u);
}

TEST_F(PagosTest, MatriculaNoExisteSinDeudaYOtroEstablecimiento) {
    auto p = abrir();
    // Counts as success and shows no message, which is why only two messages are expected after
    // the next two loads.
    EXPECT_TRUE(p->cargar("   "));  // an empty box does nothing
    EXPECT_FALSE(p->cargar("ZZ999"));
    EXPECT_FALSE(p->cargar("PAGAD"));
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0].text, t::kMatriculaNoExiste);
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Stop);
    EXPECT_EQ(dialogs.messages()[1].text, kSinDeuda);
    EXPECT_EQ(dialogs.messages()[1].icon, core::Icon::Information);
    EXPECT_EQ(p->matricula(), "");
    EXPECT_FALSE(p->gridHabilitado());

    // A second establishment after marks and means of the first starts clean.
    ASSERT_TRUE(p->cargar("AB123"));
    p->marcar(0);
    ASSERT_TRUE(p->abrirMedio(Medio::Tarjeta));
    p->tarjeta("TJ01", "4444", D("30000"));
    p->medioCerrado();
    EXPECT_FALSE(p->gridHabilitado());
    ASSERT_TRUE(p->cargar("CD456"));
    EXPECT_TRUE(p->filasMarcadas().empty());
    EXPECT_TRUE(p->filasMedios().empty());
    // With no means recorded, medios() still holds one blank entry, while filasMedios() is empty.
    EXPECT_EQ(p->medios().size(), 1u);
    EXPECT_EQ(p->ttalrecibido(), D("0"));
    EXPECT_EQ(p->saldo(), D("0"));
    // The card had locked the grid; loading another establishment unlocks it.
    EXPECT_TRUE(p->gridHabilitado());
    EXPECT_EQ(p->deudaTotal(), "70000");
}

// Cash may exceed the balance. Of 120,000 given for a debt of 100,000, the grid row and the record
// keep 100,000 and the message names the 20,000 of change. The balance counts the whole amount
// given, hence 100,000 - 120,000 = -20,000.
TEST_F(PagosTest, EfectivoConVueltos) {
    auto p = conMarcas(1);
    auto d = p->abrirMedio(Medio::Efectivo);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->caption, "Pago en Efectivo");
    EXPECT_EQ(d->gestion, "PAGOS1");
    // The setting names the open dialog and goes back to PAGOS in medioCerrado, checked below.
    EXPECT_EQ(s.text(core::settings::kF4de), "EFECTIVO");
    EXPECT_EQ(d->propuesta, D("100000"));
    EXPECT_EQ(p->efectivo("110505", D("120000")), Salida::Cerrar);
    p->medioCerrado();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "los vueltos son : 20000");
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::None);
    EXPECT_EQ(dialogs.messages()[0].title, "");
    ASSERT_EQ(p->filasMedios().size(), 1u);
    EXPECT_EQ(p->filasMedios()[0].monto, D("100000"));
    ASSERT_EQ(p->medios().size(), 1u);
    EXPECT_EQ(p->medios()[0].montoBan, D("100000"));
    EXPECT_EQ(p->medios()[0].codigoBan, "110505");
    EXPECT_EQ(p->saldo(), D("-20000"));
    EXPECT_EQ(s.text(core::settings::kF4de), "PAGOS");
    EXPECT_FALSE(p->gridHabilitado());
    // The means grid's table holds the row (read once the screen lets it go).
    p->cerrar();
    auto filas = carpeta.filas("TEMFORMPAGOIC");
    // One row is stored for the payment, of the cash type.
    ASSERT_EQ(filas.size(), 1u);
    EXPECT_EQ(carpeta.campo("TEMFORMPAGOIC", filas[0], "tipo").text(), "FE");
}

TEST_F(PagosTest, TarjetaLuegoEfectivoSinSaldo) {
    auto p = conMarcas(1);
    ASSERT_TRUE(p->abrirMedio(Medio::Tarjeta));
    p->tarjeta("TJ01", "4444", D("30000"));
    p->medioCerrado();
    auto d = p->abrirMedio(Medio::Efectivo);
    ASSERT_TRUE(d);
    // The proposal is the balance left by the card: 100,000 - 30,000.
    EXPECT_EQ(d->propuesta, D("70000"));
    p->efectivo("110505", D("70000"));
    p->medioCerrado();
    EXPECT_EQ(p->saldo(), D("0"));
    // With the balance at 0 no dialog data is returned, and the message says why.
    EXPECT_FALSE(p->abrirMedio(Medio::Efectivo));
    EXPECT_EQ(dialogs.messageTexts(), Texts{std::string(t::kSinSaldo)});
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::None);
    ASSERT_EQ(p->medios().size(), 2u);
    EXPECT_EQ(p->medios()[0].tipoBan, "TJ");
    EXPECT_EQ(p->medios()[0].numeroBan, "4444");
    EXPECT_EQ(p->medios()[1].tipoBan, "FE");
}

TEST_F(PagosTest, ChequeRechazadoDepositoReemplazaTarjetaSuma) {
    auto p = conMarcas(1);
    p->abrirMedio(Medio::Tarjeta);
    p->tarjeta("TJ01", "1", D("60000"));
    p->medioCerrado();
    auto d = p->abrirMedio(Medio::Cheque);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->cajas.size(), 4u);
    // 60,000 by card and 50,000 by cheque make 110,000, over the net of 100,000. Nothing is
    // recorded and the dialog is told to keep the focus; 10,000 fits on the second try.
    EXPECT_EQ(p->cheque("110505", "Banco Uno", "778", D("50000")), Salida::MantenerFoco);
    EXPECT_EQ(dialogs.messageTexts(), Texts{std::string(t::kMontoNeto)});
    EXPECT_EQ(p->cheque("110505", "Banco Uno", "778", D("10000")), Salida::Cerrar);
    // The bank's name goes to the number column of the grid row and to detallBan in the record.
    EXPECT_EQ(p->filasMedios().back().numero, "Banco Uno");
    EXPECT_EQ(p->medios().back().detallBan, "Banco Uno");
    p->medioCerrado();

    // A second card adds a row; a second deposit replaces the first's amount.
    p->tarjeta("TJ02", "2", D("5000"));
    p->medioCerrado();
    dialogs.clear();
    // Received so far are 60,000 + 10,000 + 5,000 = 75,000, so 30,000 more would make 105,000. A
    // first deposit is refused with the debt's message, whereas a replacing one gets the net's
    // message at the end of the test.
    EXPECT_EQ(p->deposito("DP01", "55", D("30000")), Salida::MantenerFoco);
    EXPECT_EQ(dialogs.messageTexts(), Texts{std::string(t::kMontoDeuda)});
    p->deposito("DP01", "55", D("10000"));
    p->medioCerrado();
    // The new amount is measured without the deposit it replaces: 75,000 + 25,000 gives exactly
    // 100,000, which is allowed.
    p->deposito("DP01", "56", D("25000"));
    p->medioCerrado();
    int tarjetas = 0, depositos = 0;
    for (const FilaMedio& f : p->filasMedios()) {
        // A comparison adds 1 when true and 0 when false, so these are counts by type.
        tarjetas += f.tipo == "TJ";
        depositos += f.tipo == "DP";
    }
    EXPECT_EQ(tarjetas, 2);
    EXPECT_EQ(depositos, 1);
    EXPECT_EQ(p->filasMedios().back().monto, D("25000"));
    EXPECT_EQ(p->medios().back().montoBan, D("25000"));
    EXPECT_EQ(p->ttalrecibido(), D("100000"));
    // Replacing above the net is refused with the net's message.
    dialogs.clear();
    // 75,000 + 26,000 is 101,000, just over the net.
    EXPECT_EQ(p->deposito("DP01", "57", D("26000")), Salida::MantenerFoco);
    EXPECT_EQ(dialogs.messageTexts(), Texts{std::string(t::kMontoNeto)});
}

// The steps share one Pagos and their order matters, because a refused text leaves the discount of
// the step before. Discounts replace each other and do not add up: 5% after 10% is 12,500 of the
// full 250,000, not of the 225,000 left. The limits themselves are accepted, 100% and 250,000,
// while 101% and 250,001 are refused.
TEST_F(PagosTest, DescuentoExtra) {
    auto p = conMarcas(2);  // net 250,000
    struct Paso {
        const char* texto;
        const char* descuento;  // descuentoF9 after the step
        const char* mensaje;
    } pasos[] = {{"10%", "-25000", nullptr},
                 {"5%", "-12500", nullptr},
                 {"101%", "-12500", "El descuento debe ser menor al 100%"},
                 {"100%", "-250000", nullptr},
                 {"250001", "-250000", "El descuento debe ser menor al Neto a Pagar"},
                 {"0", "0", nullptr},
                 {"250000", "-250000", nullptr},
                 {"", "-250000", "Debe Llenar el Código de la Entidad Bancaria y/o Caja"}};
    for (const Paso& paso : pasos) {
        SCOPED_TRACE(paso.texto);
        dialogs.clear();
        // This dialog opens even after the 100% step has taken the whole net, where cash would be
        // refused for lack of a balance.
        ASSERT_TRUE(p->abrirMedio(Medio::Descuento));
        // The dialog closes on a refused text too, unlike the cheque and the deposit, which keep
        // the focus.
        EXPECT_EQ(p->descuentoExtra(paso.texto), Salida::Cerrar);
        p->medioCerrado();
        EXPECT_EQ(p->descuentoF9(), D(paso.descuento));
        // The discount is held as a negative number, so it is added: 250,000 + (-25,000) = 225,000
        // after the first step.
        EXPECT_EQ(p->netoAPagar(), D("250000") + D(paso.descuento));
        EXPECT_EQ(p->descuento(), D(paso.descuento));
        EXPECT_EQ(dialogs.messageTexts(), paso.mensaje ? Texts{paso.mensaje} : Texts{});
        EXPECT_TRUE(p->gridHabilitado());
    }
    // Not authorised: nothing at all.
    s.set(core::settings::kAutodesc, 2);
    dialogs.clear();
    // The setting changed while the screen was open, so it has to be looked up at each attempt and
    // not only on opening.
    EXPECT_FALSE(p->abrirMedio(Medio::Descuento));
    EXPECT_TRUE(dialogs.log().empty());
}

// Nothing is marked at first, and the two means answer differently: the card reports that there is
// no balance, the discount asks for a row to be chosen.
TEST_F(PagosTest, PuertaDeLosMedios) {
    auto p = abrir();
    ASSERT_TRUE(p->cargar("AB123"));
    EXPECT_FALSE(p->abrirMedio(Medio::Tarjeta));
    EXPECT_FALSE(p->abrirMedio(Medio::Descuento));
    EXPECT_EQ(dialogs.messageTexts(),
              (Texts{std::string(t::kSinSaldo), std::string(t::kSeleccioneRegistro)}));
    EXPECT_EQ(dialogs.messages()[1].icon, core::Icon::Information);
    p->marcar(0);
    // An empty entity records nothing.
    dialogs.clear();
    // An entity of blanks counts as empty, and the dialog still closes.
    EXPECT_EQ(p->tarjeta(" ", "1", D("10")), Salida::Cerrar);
    EXPECT_EQ(dialogs.messageTexts(), Texts{std::string(t::kLlenarEntidad)});
    EXPECT_EQ(dialogs.messages()[0].title, "");
    EXPECT_TRUE(p->filasMedios().empty());
    // Cash needs a cash entity.
    carpeta.crear("ICEBADE");
    dialogs.clear();
    // The marked row still leaves a balance of 100,000, so the refusal comes from the table
    // without entities.
    EXPECT_FALSE(p->abrirMedio(Medio::Efectivo));
    EXPECT_EQ(dialogs.messageTexts(), Texts{std::string(t::kSinEntidadEfectivo)});
    EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Stop);
}

TEST_F(PagosTest, LimpiarFormaDePago) {
    auto p = conMarcas(1);
    // Means can be recorded without abrirMedio, which only prepares a dialog.
    p->tarjeta("TJ01", "1", D("20000"));
    p->medioCerrado();
    p->deposito("DP01", "9", D("30000"));
    p->medioCerrado();
    p->descuentoExtra("1000");
    p->medioCerrado();
    p->limpiarFormaPago();
    EXPECT_TRUE(p->filasMedios().empty());
    ASSERT_EQ(p->medios().size(), 1u);
    EXPECT_EQ(p->medios()[0].tipoBan, "");
    EXPECT_EQ(p->ttalrecibido(), D("0"));
    EXPECT_EQ(p->descuentoF9(), D("-1000"));  // the extra discount stays
    // 100,000 less the discount of 1,000; the 20,000 by card and the 30,000 of the deposit no
    // longer count.
    EXPECT_EQ(p->saldo(), D("99000"));
    EXPECT_EQ(p->netoAPagar(), D("99000"));
    // Clearing the means does not unlock the debt grid.
    EXPECT_FALSE(p->gridHabilitado());
    p->tarjeta("TJ01", "2", D("5000"));
    // The new card fills the blank entry instead of adding a second one.
    ASSERT_EQ(p->medios().size(), 1u);
    EXPECT_EQ(p->medios()[0].numeroBan, "2");
}

// Esc in a means dialog sets the amount received to 0; closing the dialog
// takes it again from the means entered.
TEST_F(PagosTest, EscEnUnDialogoNoEscondeLosMedios) {
    auto p = conMarcas(1);
    p->tarjeta("TJ01", "1", D("60000"));
    p->medioCerrado();
    ASSERT_TRUE(p->abrirMedio(Medio::Cheque));
    // Stands for the Esc key: the setting is zeroed from outside, as a dialog does it.
    s.set(core::settings::kTtalrecibido, expr::Decimal{});
    p->medioCerrado();
    EXPECT_EQ(p->ttalrecibido(), D("60000"));
    EXPECT_EQ(s.number(core::settings::kTtalrecibido), D("60000"));
    EXPECT_EQ(p->saldo(), D("40000"));
    // Had the amount received stayed at 0, this cheque would fit; with the 60,000 counted it would
    // make 110,000 and is refused.
    EXPECT_EQ(p->cheque("110505", "B", "1", D("50000")), Salida::MantenerFoco);
}

// Payments need a means of payment before accepting, while prescription and annulment need only a
// marked row. The callback's counter shows whether accepting went through, since aceptar returns
// nothing that is checked.
TEST_F(PagosTest, Aceptar) {
    int aplicadas = 0;
    {
        // The inner block destroys this Pagos before the other modes are opened on the same
        // folder.
        auto p = conMarcas(1);
        p->onAplicar = [&](Pagos&) { ++aplicadas; };
        p->aceptar();
        EXPECT_EQ(dialogs.messageTexts(), Texts{std::string(t::kLlenarFormaPago)});
        EXPECT_EQ(dialogs.messages()[0].icon, core::Icon::Stop);
        EXPECT_EQ(aplicadas, 0);
        p->tarjeta("TJ01", "1", D("100000"));
        p->medioCerrado();
        p->aceptar();
        EXPECT_EQ(aplicadas, 1);
        EXPECT_FALSE(s.logical(core::settings::kEsprescripcion));
    }
    dialogs.clear();
    for (const char* modulo : {"KEL35", "KEL36"}) {
        SCOPED_TRACE(modulo);
        auto p = abrir(modulo);
        p->onAplicar = [&](Pagos&) { ++aplicadas; };
        ASSERT_TRUE(p->cargar("AB123"));
        // Reset for each mode, because the counter is shared by the callbacks of the whole test.
        aplicadas = 0;
        p->aceptar();
        EXPECT_EQ(dialogs.messageTexts(), Texts{std::string(t::kSeleccioneRegistro)});
        EXPECT_EQ(aplicadas, 0);
        p->marcar(0);
        p->aceptar();
        EXPECT_EQ(aplicadas, 1);
        // True for annulment as well as for prescription; only payments leave it false.
        EXPECT_TRUE(s.logical(core::settings::kEsprescripcion));
        EXPECT_EQ(p->sumacum(), D("100000"));
        dialogs.clear();
    }
}

TEST_F(PagosTest, PorCuotasSinDescuento) {
    // Written before the screen is opened, and it replaces the whole table, so only AB123 is left
    // in it.
    carpeta.crear("ICMAE", {establecimiento("AB123", 2)});
    auto p = conMarcas(1);
    EXPECT_TRUE(p->sinDescuentos());
    // Refused although discounts are authorised in the parameters: paying in instalments weighs
    // more.
    EXPECT_FALSE(p->abrirMedio(Medio::Descuento));
    EXPECT_EQ(dialogs.messageTexts(), Texts{std::string(t::kCuotasSinDescuento)});
    for (const FilaDeuda& d : p->deudas()) EXPECT_TRUE(d.descuen.isZero());
}

TEST_F(PagosTest, SinTasasDelMesNadaSeMarca) {
    // A later tax year needs the rates of the payment's month.
    carpeta.agregar("ICTRAKEL", movimiento("AB123", "IC000008", "1000", fechaDe(2009, 4, 30),
                                           fechaDe(2009, 3, 1), "FC", 2009));
    carpeta.agregar("ICLIQBAS", base("AB123", "2009"));
    // Leaves a single row, May 2010, so the payment's month, June 2011, has none.
    carpeta.crear("ICDIAAC", {{{"periodo", std::string("2010")}, {"mes", 5}}});
    auto p = abrir();
    // Replaces the date pago that abrir has set; the 6 at the end of the message below is this
    // date's month.
    ASSERT_TRUE(p->cambiarFecha(fechaDe(2011, 6, 15)));
    ASSERT_TRUE(p->cargar("AB123"));
    EXPECT_EQ(dialogs.messageTexts(), Texts{std::string(kFaltanInteresesDelMes) + "6"});
    // The debts are still listed without the rates; it is marking them that is refused.
    EXPECT_FALSE(p->deudas().empty());
    dialogs.clear();
    p->marcar(0);
    EXPECT_TRUE(p->filasMarcadas().empty());
    EXPECT_EQ(dialogs.messageTexts(), Texts{std::string(t::kSinTasasNoMarca)});
}

TEST_F(PagosTest, CerrarYOtraEstacion) {
    auto p = abrir();
    ASSERT_TRUE(p->cargar("AB123"));
    EXPECT_TRUE(carpeta.existe("temptrakel"));
    // The fork happens while p is open, so the child meets the folder as another workstation
    // would. It has its own dialogs and reports through its exit status.
    const pid_t hijo = fork();
    if (hijo == 0) {
        FakeDialogs otros;
        auto segunda = Pagos::abrir(s, otros, "KEL34");
        const bool rechazada =
            !segunda.isOk() && otros.messages().size() == 1 &&
            otros.messages()[0].text.find("otra estación de trabajo") != std::string::npos;
        _exit(rechazada ? 0 : 1);
    }
    int estado = 0;
    // The parent waits before cerrar(); closing earlier would release the folder while the child
    // is still trying to open it.
    ASSERT_EQ(waitpid(hijo, &estado, 0), hijo);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    p->cerrar();
    EXPECT_FALSE(carpeta.existe("temptrakel"));
    // Closing removes temptrakel but leaves this table in the folder.
    EXPECT_TRUE(carpeta.existe("TEMPOPAGOSIC"));
    // Released: the screen opens again.
    EXPECT_TRUE(Pagos::abrir(s, dialogs, "KEL34").isOk());
}
