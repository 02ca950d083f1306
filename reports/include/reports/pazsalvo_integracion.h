#pragma once
// The numbering and accounting hand-over of a certificate's fee against the
// property-tax system's tables that may share the data folder: the number
// register JVCONSEP (ICCONSEP's layout), the movements JVTRAKEL (ICTRAKEL's)
// and the staging table JVTRACON (ICTRACON's). No screen calls them yet.
//
//  - elconsecutivo / elconsecutivo2: draw a number into ELCOMPROBAESPZ under
//    the data-folder lock (sacarNumero's rule; the second one does not add a
//    number made from the highest).
//  - integracionw: stages the fee movements of the certificate ELCOMPROBAESPZ
//    issued on LAFECHA into JVTRACON, starts the accounting program with
//    "JVINTRACON", the data folder and the month of LAFECHA, waits for it and
//    reads its status; JVTRACON is emptied only after it succeeded, and a
//    failure is told with a stop box, the rows kept for the next run.
//  - llenarresto: the common columns of a staging row from its movement.
#include <string>
#include <string_view>

#include "billing/accounting.h"
#include "core/context.h"
#include "storage/status.h"
#include "storage/table.h"

namespace reports {

namespace pazsalvo {
inline constexpr std::string_view kRegistroPredial = "JVCONSEP";
inline constexpr std::string_view kMovimientosPredial = "JVTRAKEL";
inline constexpr std::string_view kIntegracionPredial = "JVTRACON";
inline constexpr std::string_view kVerboPredial = "JVINTRACON";
inline constexpr std::string_view kOrigenPredial = "Predial";
inline constexpr std::string_view kFaltaFecha = "LAFECHA no tiene la fecha de los movimientos.";
}  // namespace pazsalvo

// Draws the next number of JVCONSEP into ELCOMPROBAESPZ; false after a stop
// box (the register missing, the folder busy, the numbers exhausted).
bool elconsecutivo(core::Context& ctx);
bool elconsecutivo2(core::Context& ctx);

// The hand-over of the fee movements of account `cuenta`.
billing::HandOverOutcome integracionw(core::Context& ctx, std::string_view cuenta);

// Fills the common columns of `fila`, a row of `tabla` (a staging table),
// from the movement: its voucher kind and voucher, origen "Predial",
// fecha_com its issue date, tipo, numero, cta_dir its account, detalle,
// tipo_oper, impr "N", vence, the six budget codes, hora, tipo_cta "I",
// forma_pre "D", cta_natu "I", fec_fac its issue date where the table has a
// date field of that name, and codcon. Columns the table lacks are skipped.
void llenarresto(const storage::Table& tabla, storage::Record& fila,
                 const billing::Movimiento& mov);

}  // namespace reports
