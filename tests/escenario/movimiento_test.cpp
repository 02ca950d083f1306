// Stages 4 and 5 alone, on the seeded state that stages 1 to 3 leave: the
// billing, the correction, the reversal, the general billing and the
// annulment, then the payments, the prescription and the printed sheets,
// each through the real program and checked on the stored tables.
#include <gtest/gtest.h>

#include "escenario.h"
#include "semilla.h"

TEST(Movimiento, BillingThenPaymentsThroughTheProgram) {
    escenario::Escenario e;
    escenario::sembrarHastaEtapa3(e);
    if (::testing::Test::HasFatalFailure()) return;
    escenario::etapaMovimiento(e);
    if (::testing::Test::HasFatalFailure()) return;
    escenario::etapaPagos(e);
}
