/*
 * Opens the data folder and, in one transaction, appends two charge rows to ICTRAKEL, each built
 * by the billing engine's own builder. The rows differ in concept and amount alone: 1500 for
 * RORAZ, 300 for AVYTA.
 */
#include "facturado.h"

#include <gtest/gtest.h>

#include "billing/movements.h"
#include "storage/folder.h"
#include "storage/transaction.h"

namespace anulacion_test {

void guardarLiquidacion(const std::filesystem::path& dataFolder, const std::string& matricula,
                        const std::string& numero, const std::string& comproba,
                        const expr::Date& emision, int anio) {
    auto df = storage::DataFolder::open(dataFolder);
    ASSERT_TRUE(df.isOk());
    auto t = (*df)->openTable("ICTRAKEL");
    ASSERT_TRUE(t.isOk()) << t.status().message();
    auto tx = (*df)->begin();
    ASSERT_TRUE(tx.isOk());
    for (const char* codcon : {"RORAZ", "AVYTA"}) {
        billing::DatosCargo d;
        d.matricula = matricula;
        d.anio = anio;
        d.codcon = codcon;
        d.numero = numero;
        d.comproba = comproba;
        d.emision = emision;
        d.vence = emision;
        d.monto = *expr::Decimal::parse(std::string(codcon) == "RORAZ" ? "1500" : "300");
        d.hora = "09:00:00";
        d.cuentas.cxcvac = "1305";
        d.cuentas.ingvac = "4105";
        auto added =
            billing::appendMovimiento(**t, billing::cargo(billing::EscritorCargo::Facturacion, d));
        // A fatal assertion returns from this function, ahead of the commit below, but the calling
        // test goes on, so a caller that depends on the rows has to check them itself.
        ASSERT_TRUE(added.isOk()) << added.status().message();
    }
    ASSERT_TRUE(tx->commit().isOk());
}

}  // namespace anulacion_test
